// Verification and repair of a table: its file headers, every record slot
// (record IDs, checksums, BLOB chains, index keys and text-index words),
// the index trees and the header counters. Every finding is a log line;
// repair fixes what it finds, rebuilding the indexes when any key is
// missing. Findings never raise: only a table that cannot be opened, or a
// failure to write the repaired files, does.
//
// Record findings read "<what> physical record # <slot> (logical record ID
// of <id>)", with ", error fixed" after the parenthesis when repaired.

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "db/core/calendar.h"
#include "db/core/format_texts.h"
#include "db/core/index_keys.h"
#include "db/core/string_routines.h"
#include "db/cursor/cursor_internal.h"
#include "db/cursor/cursor_progress.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_header.h"

namespace pictova::db {

namespace {

constexpr std::int32_t LargestID = 0x7FFFFFFF;

std::string NowText() { return FormatDateTimeText("yyyy/mm/dd hh:nn:ss", CurrentDateTime()); }

bool IsAutoIncField(const TFieldDescriptor& field) {
  return field.DataType() == fldInteger && field.Subtype() == fldstAutoInc;
}

}  // namespace

// The work state of one verification or repair.
struct TDataCursor::TRepairState {
  bool VerifyOnly = true;
  bool Upgrading = false;
  bool Force = false;
  bool Valid = true;
  bool IndexesValid = true;
  // A verification leaves a damaged BLOB header as it is: chains judged by
  // its block count would be misjudged, so its findings are the verdict.
  bool BlobsJudged = true;
  // The slot that holds each record ID so far, and what tells which of two
  // holders came first: a live record before a deleted one, then the lower
  // value of the first auto-increment field (handed out in order), then
  // the lower slot.
  struct TIDHolder {
    std::int32_t Slot;
    bool Live;
    bool HasSerial;
    std::int32_t Serial;
    bool KeepsAgainst(const TIDHolder& later) const {
      if (Live != later.Live) return Live;
      if (HasSerial && later.HasSerial && Serial != later.Serial) return Serial < later.Serial;
      return true;
    }
  };
  std::unordered_map<std::int32_t, TIDHolder> IDs;
  // The slot and record ID that hold each auto-increment value so far, by
  // field number and value: of two, the lower record ID came first.
  struct TValueHolder {
    std::int32_t Slot;
    std::int32_t RecordID;
  };
  std::unordered_map<std::int64_t, TValueHolder> AutoIncValues;
  // Every ID the slots hold, gathered at the first invalid one: a fresh ID
  // avoids them, so that mending one record never renumbers later ones.
  std::unordered_set<std::int32_t> Held;
  bool HeldKnown = false;
  std::int32_t HighestID = 0;
  std::int32_t HighestAutoInc = 0;
  // The table's last auto-increment value as the pass found it.
  std::int32_t AutoIncCounter = 0;
  // Slots and field numbers of auto-increment values that take fresh ones:
  // values at the largest that the counter never handed out, and values an
  // earlier record holds.
  struct TFieldOfSlot {
    std::int32_t Slot;
    int Field;
  };
  std::vector<TFieldOfSlot> FreshAutoInc;
  // The BLOB blocks the values hold, by block number.
  std::vector<bool> HeldBlobBlocks;
  std::int32_t Live = 0;
  std::int32_t NextID = 0;
  // Fields whose compression level a verification found the values do not
  // bear out: their values are not judged by that level.
  std::set<int> LevelsNotBorneOut;
  // The stored bytes of the value being judged.
  std::vector<std::uint8_t> Value;

  const char* Mode() const { return VerifyOnly ? "verification" : "repair"; }
};

void TDataCursor::LogRecordFinding(const TRepairState& state, const std::string& piece, std::int32_t slot,
                                   std::int32_t recordID) {
  DoLog(piece + std::to_string(slot) + " (logical record ID of " + std::to_string(recordID) +
        (state.VerifyOnly ? ")" : "), error fixed"));
}

bool TDataCursor::RepairTable(bool verifyOnly, bool upgrading, bool forceIndexRebuild, std::uint8_t /*serverFirst*/,
                              std::uint8_t /*serverSecond*/) {
  directory_.CheckWritable(tableName_);
  CheckClosed();
  CheckExclusive();
  if (!verifyOnly) CheckWritable();
  TRepairState state;
  state.VerifyOnly = verifyOnly;
  state.Upgrading = upgrading;
  state.Force = forceIndexRebuild && !verifyOnly;
  // Repair mends a copy: a table it cannot mend, or a crash on the way,
  // leaves the original as it was.
  if (verifyOnly || repairingCopy_ || TemporaryFiles) return RepairInPlace(state);
  return RewriteThroughCopy([&](TDataCursor& work) {
    work.repairingCopy_ = true;
    return work.RepairTable(false, upgrading, forceIndexRebuild);
  });
}

bool TDataCursor::RepairInPlace(TRepairState& state) {
  OpenOnly = true;
  try {
    Open();
    // String keys compare through the table's locale: under one that is not
    // installed no key can be found, so the indexes could be neither checked
    // nor rebuilt. The table is refused as an ordinary open refuses it.
    if (locale_ != 0 && !Engine().IsValidLocaleID(locale_)) Raise(errLocaleNotAvailable);
    RepairOpenTable(state);
    if (!state.VerifyOnly) {
      table_->FlushBuffers(false, true, true, table_->GetBlobFieldCount() > 0, true);
      StoreFileCounters();
    }
  } catch (...) {
    OpenOnly = false;
    UndoAfterFailure([&] { Close(true); });
    throw;
  }
  OpenOnly = false;
  Close(true);
  return state.Valid;
}

void TDataCursor::RepairOpenTable(TRepairState& state) {
  const std::string name = GetDisplayTableName();
  const bool verify = state.VerifyOnly;
  DoLog(std::string(verify ? "Verification of table " : "Repair of table ") + name + " " + "started at " + NowText());

  // Headers.
  DoRepairProgress(verify ? "Verifying headers" : "Repairing headers", 0);
  bool blobSound = true;
  bool indexSound = true;
  bool dataSound = true;
  table_->CheckFileHeaders(this, verify, blobSound, indexSound, dataSound);
  state.Valid = blobSound && indexSound && dataSound;
  state.IndexesValid = indexSound;
  state.BlobsJudged = !verify || blobSound;
  // The header check may have mended field descriptors and the record size.
  tableRecordSize_ = static_cast<std::uint16_t>(table_->GetPhysicalRecordSize());
  LoadFieldDescriptors();
  AllocateRecordBuffers();
  // Values are read only through headers a verification found sound.
  if (!CheckBlobCompressionLevels(state, state.BlobsJudged && (!verify || dataSound))) {
    state.Valid = false;
    LoadFieldDescriptors();
  }
  try {
    LoadTextIndexParams();
  } catch (const std::exception&) {
    state.Valid = false;
    if (verify) {
      DoLog("Invalid or corrupt text indexing parameters in index");
    } else {
      DoLog("Invalid or corrupt text indexing parameters in index, error fixed");
      stopWords_.Clear();
      stopWords_.SetLocale(locale_);
      TDataEngine::GetDefaultTextIndexParams(stopWords_, includeChars_, spaceChars_);
      textParamsLoaded_ = true;
      textParamsChanged_ = true;
      state.IndexesValid = false;
    }
  }
  DoRepairProgress(verify ? "Verifying headers" : "Repairing headers", 100);

  // A verification leaves a damaged data header as it is: records read
  // through its field descriptors could reach past their buffers, so the
  // header's findings are the verdict.
  if (!verify || dataSound) {
    CheckRecordSlots(state);
    CheckBlobFreeChain(state);
    CheckIndexFreeHead(state);
    CheckIndexTrees(state);
    if (state.Force || !state.IndexesValid) RebuildIndexes(state);
    CheckHeaderCounters(state);
  }
  DoLog(std::string(verify ? "Verification of table " : "Repair of table ") + name + " " + "completed at " +
        NowText());
}

void TDataCursor::CheckRecordSlots(TRepairState& state) {
  const bool verify = state.VerifyOnly;
  const std::int32_t slots = table_->GetRecordSlotCount();
  state.IDs.reserve(static_cast<std::size_t>(std::max(slots, 0)));
  state.NextID = table_->GetNextRecordID();
  state.AutoIncCounter = table_->GetLastAutoIncValue();
  // Sized by the blocks the BLOB file holds: a damaged block count in its
  // header would make it as large as the count claims.
  state.HeldBlobBlocks.clear();
  if (state.BlobsJudged && table_->GetBlobFieldCount() > 0) {
    const std::int64_t area = table_->BlobFile().GetSize() - static_cast<std::int64_t>(FileHeaderSize);
    const std::int64_t blocks =
        std::clamp<std::int64_t>(area / std::max<std::int64_t>(table_->GetBlobBlockSize(), 1), 0, LargestID - 1);
    state.HeldBlobBlocks.assign(static_cast<std::size_t>(blocks) + 1, false);
  }
  heldBlobBlocks_ = &state.HeldBlobBlocks;
  struct TForgetHeld {
    std::vector<bool>*& Held;
    ~TForgetHeld() { Held = nullptr; }
  } forget{heldBlobBlocks_};
  const char* message = verify ? "Verifying record, index, and BLOB data" : "Repairing record, index, and BLOB data";
  TProgressSteps progress(GetProgressStep(), [&](int percent) { DoRepairProgress(message, percent); });
  // An ID is fresh when no slot holds it, so that a repaired table never
  // gives one ID twice.
  const auto taken = [&](std::int32_t id) {
    return id == 0 || id == LargestID || state.IDs.count(id) != 0 || state.Held.count(id) != 0;
  };
  const auto freshID = [&] {
    if (!state.HeldKnown) {
      state.HeldKnown = true;
      for (std::int32_t other = 1; other <= slots; ++other) {
        TPinnedRecord held(*this);
        if (held.Fetch(other, rdForward, true)) state.Held.insert(GetRecordID(held->Data()));
      }
    }
    // Bounded: the slots hold fewer IDs than there are. Verification counts
    // on in memory only.
    std::int32_t id = 0;
    do {
      id = verify ? (state.NextID = IncrementWrapped(state.NextID)) : table_->TakeNextRecordID();
    } while (taken(id));
    return id;
  };
  int firstAutoInc = 0;
  for (int n = table_->GetFieldCount(); n >= 1; --n) {
    if (IsAutoIncField(GetTableFieldDescriptor(n))) firstAutoInc = n;
  }
  // Keys that end in a record ID lead elsewhere once it changes.
  bool idsInKeys = false;
  for (int index = 0; index <= table_->GetIndexCount(); ++index) {
    const TIndexDescriptor& definition = table_->GetIndexDef(index);
    for (int at = 0; at < std::min<int>(definition.FieldCount(), MaxIndexKeyFields); ++at) {
      if (definition.FieldNumber(at) == RecordIDFieldNumber) idsInKeys = true;
    }
  }
  std::vector<std::uint8_t> record(recordSize_, 0);
  TKeyBuffer key{};
  for (std::int32_t slot = 1; slot <= slots; ++slot) {
    std::int32_t recordID = 0;
    try {
      TPinnedRecord pinned(*this);
      if (!pinned.Fetch(slot, rdForward, true)) Raise(errRecordBuffersCorrupt);
      std::memcpy(record.data(), pinned->Data(), tableRecordSize_);
      const bool deleted = record[0] == rsDeleted;
      if (!deleted) SetRecordNumberWord(record.data(), slot);
      bool changed = false;

      // Record ID.
      recordID = GetRecordID(record.data());
      TRepairState::TIDHolder holder{slot, !deleted, false, 0};
      if (!deleted && firstAutoInc != 0) {
        const TFieldDescriptor& field = GetTableFieldDescriptor(firstAutoInc);
        holder.HasSerial = !FieldIsNull(field, record.data());
        if (holder.HasSerial) holder.Serial = LoadInt32(FieldSlot(field, record.data()) + 1);
      }
      const auto earlier = state.IDs.find(recordID);
      if (recordID != 0 && recordID != LargestID && earlier != state.IDs.end() &&
          !earlier->second.KeepsAgainst(holder)) {
        // This slot held the ID first: the earlier slot gives it up.
        const std::int32_t other = earlier->second.Slot;
        const std::int32_t fresh = freshID();
        DoLog("Record ID " + std::to_string(recordID) + " for physical record # " + std::to_string(other) +
              (verify ? " is invalid" : " is invalid, error fixed"));
        if (!verify) {
          TPinnedRecord renumbered(*this);
          if (!renumbered.Fetch(other, rdNone, false)) Raise(errRecordBuffersCorrupt);
          renumbered->SetRecordID(fresh);
        }
        const TRepairState::TIDHolder moved = earlier->second;
        state.IDs.erase(earlier);
        state.IDs.emplace(fresh, moved);
        state.HighestID = std::max(state.HighestID, fresh);
        state.Valid = false;
        if (idsInKeys) state.IndexesValid = false;
      }
      // The largest ID leaves the table no next ID to hand out that
      // verification accepts: its record takes a fresh one like an ID of 0.
      if (recordID == 0 || recordID == LargestID || state.IDs.count(recordID) != 0) {
        const std::string before = std::to_string(recordID);
        recordID = freshID();
        DoLog("Record ID " + before + " for physical record # " + std::to_string(slot) +
              (verify ? " is invalid" : " is invalid, error fixed"));
        changed = !verify;
        SetRecordID(record.data(), recordID);
        state.Valid = false;
      }
      state.IDs.emplace(recordID, holder);
      state.HighestID = std::max(state.HighestID, recordID);

      if (deleted) {
        if (!verify) {
          if (changed) std::memcpy(pinned->Data() + RecordIDWordOffset, record.data() + RecordIDWordOffset, 4);
          FreeRecordSlot(*pinned);
          pinned->SetDirty(true);
        }
        ForEachBlobField([&](const TFieldDescriptor& field) {
          std::uint8_t* value = FieldSlot(field, pinned->Data());
          if (LoadInt32(value + 1) == 0) return true;
          LogRecordFinding(state, "Invalid BLOB offset into BLOB file for physical record # ", slot, recordID);
          state.Valid = false;
          if (!verify) {
            std::memset(value, 0, 9);
            pinned->SetDirty(true);
          }
          return true;
        });
        // The slot itself was written above.
        changed = false;
      } else {
        // Checksum.
        TMD5Digest computed;
        TMD5Digest stored;
        CalcRecordHash(record.data(), computed);
        GetRecordHash(record.data(), stored);
        if (!SameDigest(computed, stored)) {
          DoLog("Checksum for physical record # " + std::to_string(slot) + " (logical record ID of " +
                std::to_string(recordID) + ") is invalid and " +
                (verify ? "the data is most likely corrupted" : "the data is most likely corrupted, error fixed"));
          state.Valid = false;
          if (!verify) {
            SetRecordHash(record.data(), computed);
            changed = true;
          }
        }
        ++state.Live;

        // Index keys.
        if (state.IndexesValid && !state.Force) {
          try {
            for (int index = 0; index <= table_->GetIndexCount() && state.IndexesValid; ++index) {
              ForceActiveIndex(static_cast<std::uint8_t>(index));
              BuildKey(record.data(), key.data());
              if (!KeyPointsToRecord(key.data(), slot)) state.IndexesValid = false;
            }
          } catch (const std::exception&) {
            state.IndexesValid = false;
          }
        }

        // Auto-increment values. The engine hands out the largest as the
        // last one, its counter then at the largest too; a largest value
        // the counter never reached would leave the table full, so its
        // record takes a fresh one once the pass has seen them all.
        for (int n = 1; n <= table_->GetFieldCount(); ++n) {
          const TFieldDescriptor& field = GetTableFieldDescriptor(n);
          if (!IsAutoIncField(field) || FieldIsNull(field, record.data())) continue;
          const std::int32_t value = LoadInt32(FieldSlot(field, record.data()) + 1);
          if (value == LargestID && state.AutoIncCounter != LargestID) {
            LogRecordFinding(state, "Invalid auto-increment value of 2147483647 for physical record # ", slot,
                             recordID);
            state.Valid = false;
            state.FreshAutoInc.push_back({slot, n});
            continue;
          }
          state.HighestAutoInc = std::max(state.HighestAutoInc, value);
          // A value two records hold stays with the one that took it first.
          const auto [found, first] = state.AutoIncValues.try_emplace(
              (std::int64_t{n} << 32) | static_cast<std::uint32_t>(value), TRepairState::TValueHolder{slot, recordID});
          if (first) continue;
          TRepairState::TValueHolder later{slot, recordID};
          if (recordID < found->second.RecordID) std::swap(later, found->second);
          LogRecordFinding(state,
                           "Invalid auto-increment value of " + std::to_string(value) + " for physical record # ",
                           later.Slot, later.RecordID);
          state.Valid = false;
          state.FreshAutoInc.push_back({later.Slot, n});
        }

        // BLOBs.
        const std::int32_t blocks = table_->GetBlobBlockCount();
        ForEachBlobField([&](const TFieldDescriptor& field) {
          if (!state.BlobsJudged) return false;
          // Every value of a compressed field is read through its
          // decompression.
          const bool packed = field.CompressionLevel() > 0 && state.LevelsNotBorneOut.count(field.FieldNumber()) == 0;
          std::uint8_t* value = FieldSlot(field, record.data());
          std::int32_t first = LoadInt32(value + 1);
          if (first == 0) return true;
          if (value[0] == 0) {
            LogRecordFinding(state, "Invalid BLOB offset into BLOB file for physical record # ", slot, recordID);
            state.Valid = false;
            if (!verify) {
              std::memset(value, 0, 9);
              changed = true;
            }
            return true;
          }
          bool mended = false;
          if (first < 0 || first > blocks) {
            LogRecordFinding(state, "Invalid BLOB offset into BLOB file for physical record # ", slot, recordID);
            state.Valid = false;
            first = 0;
            mended = true;
          } else if (!CheckBlobChain(verify, first, state.Upgrading, recordID, slot, LoadInt32(value + 5),
                                     packed ? &state.Value : nullptr)) {
            state.Valid = false;
            mended = true;
          } else if (packed &&
                     !Engine().Decompresses(state.Value.data(), static_cast<std::uint32_t>(state.Value.size()))) {
            // Its bytes cannot be read back: repair clears it.
            LogRecordFinding(state, "Invalid compressed BLOB data in BLOB file for physical record # ", slot, recordID);
            state.Valid = false;
            if (!verify) first = 0;
            mended = true;
          }
          // A value the repair clears or cuts keeps its old words in the
          // text index until the index is built anew.
          if (mended && !verify && IsTextIndexedField(field.FieldNumber())) state.IndexesValid = false;
          if (!verify && first != LoadInt32(value + 1)) {
            StoreInt32(value + 1, first);
            if (first == 0) std::memset(value, 0, 9);
            changed = true;
          }
          return true;
        });

        // Text-index words.
        if (state.IndexesValid && !state.Force && HasTextIndex()) {
          try {
            if (!CheckRecordWords(record.data())) state.IndexesValid = false;
          } catch (const std::exception&) {
            state.IndexesValid = false;
          }
        }
      }
      if (changed) {
        std::memcpy(pinned->Data(), record.data(), tableRecordSize_);
        pinned->SetDirty(true);
      }
    } catch (const TTableChanged&) {
      throw;
    } catch (const std::exception& error) {
      DoLog(std::string("Unexpected error '") + error.what() + "'" +
            (verify ? " during verification for physical record # " : " during repair for physical record # ") +
            std::to_string(slot) + " (logical record ID of " + std::to_string(recordID) + "), " +
            (verify ? "continuing with verification" : "continuing with repair"));
      state.Valid = false;
    }
    progress.Update(slot, slots);
  }
  progress.Finish();
  if (!verify) RenumberAutoIncValues(state);
}

void TDataCursor::CheckBlobFreeChain(TRepairState& state) {
  if (!state.BlobsJudged || table_->GetBlobFieldCount() == 0) return;
  const std::int32_t blocks = table_->GetBlobBlockCount();
  const std::vector<bool>& held = state.HeldBlobBlocks;
  if (blocks < 1 || held.size() != static_cast<std::size_t>(blocks) + 1) return;
  // The chain ends at a next block of 0, or at once when the header's first
  // free block is 0 (which reads as the block count + 1).
  std::vector<bool> seen(held.size(), false);
  bool sound = true;
  for (std::int32_t at = table_->GetFreeBlobBlock(); at != 0 && at != blocks + 1;) {
    if (at < 1 || at > blocks || held[static_cast<std::size_t>(at)] || seen[static_cast<std::size_t>(at)]) {
      sound = false;
      break;
    }
    seen[static_cast<std::size_t>(at)] = true;
    TPinnedBlock block(*this);
    if (!block.Fetch(at, 1)) Raise(errBlobBuffersCorrupt);
    // Writes take only a block marked free.
    if (!IsTakableBlobBlock(*block)) {
      sound = false;
      break;
    }
    at = block->GetNextBlock();
  }
  TBlobFile& file = table_->BlobFile();
  if (sound) {
    // A sound chain of an earlier build's file is marked, so that from now
    // on writes check the mark.
    if (state.VerifyOnly || file.FreeBlocksMarked()) return;
    for (std::int32_t at = table_->GetFreeBlobBlock(); at != 0 && at != blocks + 1;) {
      TPinnedBlock block(*this);
      if (!block.Fetch(at, 1)) Raise(errBlobBuffersCorrupt);
      at = block->GetNextBlock();
      MarkBlobBlockFree(*block);
    }
    file.SetFreeBlocksMarked();
    return;
  }
  state.Valid = false;
  DoLog(state.VerifyOnly ? "Invalid free BLOB block pointer in header"
                         : "Invalid free BLOB block pointer in header, error fixed");
  if (state.VerifyOnly) return;
  // From the last block down, so that the chain hands out the first ones
  // first.
  std::int32_t head = 0;
  for (std::int32_t number = blocks; number >= 1; --number) {
    if (held[static_cast<std::size_t>(number)]) continue;
    TPinnedBlock block(*this);
    if (!block.Fetch(number, 1)) Raise(errBlobBuffersCorrupt);
    block->SetNextBlock(head);
    MarkBlobBlockFree(*block);
    head = number;
  }
  table_->SetFreeBlobBlock(head);
  file.SetFreeBlocksMarked();
}

void TDataCursor::CheckIndexFreeHead(TRepairState& state) {
  // A damaged index header is rebuilt whole anyway.
  if (!state.IndexesValid || state.Force) return;
  const std::int32_t head = table_->GetFreeIndexPage();
  if (head < 1 || head > table_->GetIndexPageCount()) return;
  bool free = false;
  try {
    TPinnedPage pinned(*this);
    free = pinned.Fetch(head).GetKeyCount() == 0;
  } catch (const TTableChanged&) {
    throw;
  } catch (const std::exception&) {
    // A page that cannot be read is no free page either.
  }
  if (free) return;
  state.Valid = false;
  state.IndexesValid = false;
  DoLog(state.VerifyOnly ? "Invalid free index page pointer" : "Invalid free index page pointer, error fixed");
}

bool TDataCursor::CheckBlobCompressionLevels(TRepairState& state, bool readValues) {
  const std::map<int, std::uint8_t> borneOut = BorneOutCompressionLevels(readValues);
  for (const auto& [number, level] : borneOut) {
    DoLog("Invalid BLOB compression level for field " + table_->GetFieldDef(number)->Name() +
          (state.VerifyOnly ? " in table header" : " in table header, error fixed"));
    if (state.VerifyOnly) {
      state.LevelsNotBorneOut.insert(number);
      continue;
    }
    table_->DataFile().FieldDef(number)->SetCompressionLevel(level);
    table_->DataFile().MarkFieldDefsChanged();
  }
  return borneOut.empty();
}

std::map<int, std::uint8_t> TDataCursor::BorneOutCompressionLevels(bool readValues) {
  // zlib's own default: the values stored keep the level they were written
  // with, which they do not record.
  constexpr std::uint8_t CompressedLevel = 6;
  struct TJudged {
    int Number;
    std::uint8_t Level;
    // The field's stored bytes as they are, whatever its level says.
    TFieldDescriptor Plain;
    // A value settled it: compressed for a level above 0, stored as it is
    // for level 0.
    bool Settled = false;
    // A value read whole that did not settle it.
    bool Met = false;
  };
  std::vector<TJudged> judged;
  for (int n = 1; n <= table_->GetFieldCount(); ++n) {
    const TFieldDescriptor* field = table_->GetFieldDef(n);
    if (field == nullptr || field->DataType() != fldBlob) continue;
    TJudged item{n, field->CompressionLevel(), *field};
    item.Plain.SetCompressionLevel(0);
    judged.push_back(item);
  }
  // Most fields are settled by their first value, and a value stored as it
  // is mostly by its first two bytes.
  const auto unsettled = [&] {
    return std::any_of(judged.begin(), judged.end(), [](const TJudged& item) { return !item.Settled; });
  };
  std::vector<std::uint8_t> record(recordSize_, 0);
  const std::int32_t slots = table_->GetRecordSlotCount();
  for (std::int32_t slot = 1; readValues && slot <= slots && unsettled(); ++slot) {
    try {
      if (!FetchRecord(slot, rdForward, record.data()) || record[0] == rsDeleted) continue;
    } catch (const TTableChanged&) {
      throw;
    } catch (const std::exception&) {
      continue;
    }
    for (TJudged& item : judged) {
      if (item.Settled) continue;
      try {
        const std::uint8_t* value = FieldSlot(item.Plain, record.data());
        if (value[0] == 0 || LoadInt32(value + 1) == 0) continue;
        const std::int32_t first = LoadInt32(value + 1);
        const std::int32_t owner = LoadInt32(value + 5);
        if (item.Level == 0) {
          std::uint8_t head[2];
          if (!ReadBlobHead(first, owner, head, sizeof head)) continue;
          if (!Engine().BeginsDefaultCompressedForm(head, sizeof head)) {
            item.Settled = true;
            continue;
          }
        }
        TOpenBlob blob;
        blob.Buffer = std::make_unique<TBlobBuffer>(this);
        blob.Buffer->Field = &item.Plain;
        blob.Buffer->FirstBlock = first;
        blob.Buffer->BlobID = owner;
        if (!LoadBlob(blob) || blob.Buffer->Size() == 0) continue;
        const bool packed = Engine().Decompresses(blob.Buffer->Data(), static_cast<std::uint32_t>(blob.Buffer->Size()));
        if (packed == (item.Level != 0)) {
          item.Settled = true;
        } else {
          item.Met = true;
        }
      } catch (const TTableChanged&) {
        throw;
      } catch (const std::exception&) {
        // A value that does not read says nothing; the record pass finds it.
      }
    }
  }
  std::map<int, std::uint8_t> levels;
  for (const TJudged& item : judged) {
    if (item.Level > 9) {
      levels[item.Number] = item.Settled ? CompressedLevel : 0;
    } else if (!item.Settled && item.Met) {
      levels[item.Number] = item.Level == 0 ? CompressedLevel : 0;
    }
  }
  return levels;
}

bool TDataCursor::ReadBlobHead(std::int32_t first, std::int32_t owner, std::uint8_t* bytes, std::int32_t count) {
  if (first < 1 || first > table_->GetBlobBlockCount()) return false;
  TPinnedBlock block(*this);
  if (!block.Fetch(first, 1)) Raise(errBlobBuffersCorrupt);
  if (block->GetOwnerRecord() != owner || block->GetBlobSize() < count) return false;
  return block->ReadData(0, count, bytes) == count;
}

void TDataCursor::RenumberAutoIncValues(TRepairState& state) {
  std::vector<std::uint8_t> record(recordSize_, 0);
  for (const TRepairState::TFieldOfSlot& at : state.FreshAutoInc) {
    // No value is left past the others: the record keeps the largest, and
    // the counter reaches it.
    if (state.HighestAutoInc == LargestID) continue;
    TPinnedRecord pinned(*this);
    if (!pinned.Fetch(at.Slot, rdNone, false)) Raise(errRecordBuffersCorrupt);
    std::memcpy(record.data(), pinned->Data(), tableRecordSize_);
    // Values past every other one, counted on as the table would hand
    // them out.
    ++state.HighestAutoInc;
    StoreInt32(FieldSlot(GetTableFieldDescriptor(at.Field), record.data()) + 1, state.HighestAutoInc);
    TMD5Digest hash;
    CalcRecordHash(record.data(), hash);
    SetRecordHash(record.data(), hash);
    std::memcpy(pinned->Data(), record.data(), tableRecordSize_);
    pinned->SetDirty(true);
    // Keys over the field lead elsewhere now.
    state.IndexesValid = false;
  }
}

bool TDataCursor::CheckBlobChain(bool verifyOnly, std::int32_t& firstBlock, bool upgrading, std::int32_t recordID,
                                 std::int32_t slot, std::int32_t owner, std::vector<std::uint8_t>* bytes) {
  if (bytes != nullptr) bytes->clear();
  if (firstBlock == 0) return true;
  TRepairState state;
  state.VerifyOnly = verifyOnly;
  const auto finding = [&](const char* piece) { LogRecordFinding(state, piece, slot, recordID); };
  const std::int32_t blocks = table_->GetBlobBlockCount();
  const std::int32_t dataSize = static_cast<std::int32_t>(table_->GetBlobBlockSize()) - BlobBlockHeaderSize;
  TPinnedBlock first(*this);
  if (!first.Fetch(firstBlock, 1)) Raise(errBlobBuffersCorrupt);
  if (first->GetOwnerRecord() != owner) {
    if (!upgrading) {
      finding("Invalid BLOB offset in BLOB file for physical record # ");
      if (!verifyOnly) firstBlock = 0;
      return false;
    }
    first->SetOwnerRecord(owner);
    first->SetDirty(true);
  }
  const auto hold = [&](std::int32_t block) {
    if (heldBlobBlocks_ != nullptr && static_cast<std::size_t>(block) < heldBlobBlocks_->size()) {
      (*heldBlobBlocks_)[static_cast<std::size_t>(block)] = true;
    }
  };
  hold(firstBlock);
  const std::int32_t total = first->GetBlobSize();
  if (!verifyOnly && first->GetPrevBlock() != 0) {
    first->SetPrevBlock(0);
    first->SetDirty(true);
  }
  if (total <= 0) {
    finding("BLOB size mismatch in BLOB file for physical record # ");
    if (!verifyOnly) firstBlock = 0;
    return false;
  }
  first.Release();
  bool sound = true;
  std::unordered_set<std::int32_t> visited{firstBlock};
  std::int64_t counted = 0;
  TPinnedBlock current(*this);
  if (!current.Fetch(firstBlock, 1)) Raise(errBlobBuffersCorrupt);
  std::int32_t currentNumber = firstBlock;
  const auto cut = [&](const char* piece) {
    finding(piece);
    sound = false;
    if (!verifyOnly) {
      current->SetNextBlock(0);
      current->SetDirty(true);
    }
  };
  // A used size outside the block cannot be read back, so the block that
  // ends a mended chain keeps only what it can hold.
  const auto clampUsed = [&] {
    const std::int64_t missing = std::max<std::int64_t>(static_cast<std::int64_t>(total) - counted, 0);
    const std::int32_t used = current->GetUsedSize();
    const auto kept = static_cast<std::int32_t>(std::clamp<std::int64_t>(used, 0, std::min<std::int64_t>(dataSize, missing)));
    if (kept == used) return;
    if (!verifyOnly) {
      current->SetUsedSize(kept);
      current->SetDirty(true);
    }
  };
  const auto take = [&] {
    if (bytes == nullptr || !sound) return;
    const std::int32_t used = std::clamp<std::int32_t>(current->GetUsedSize(), 0, dataSize);
    bytes->insert(bytes->end(), current->Data(), current->Data() + used);
  };
  while (current->GetNextBlock() != 0) {
    const std::int32_t next = current->GetNextBlock();
    const std::int64_t missing = static_cast<std::int64_t>(total) - counted;
    if (current->GetUsedSize() != std::min<std::int64_t>(dataSize, missing)) {
      cut("Invalid block size in BLOB file for physical record # ");
      clampUsed();
      break;
    }
    if (next < 1 || next > blocks) {
      cut("Invalid intra-block pointer in BLOB file for physical record # ");
      break;
    }
    if (visited.count(next) != 0) {
      cut("Recursive intra-block pointer in BLOB file for physical record # ");
      break;
    }
    TPinnedBlock following(*this);
    if (!following.Fetch(next, 1)) Raise(errBlobBuffersCorrupt);
    if (following->GetOwnerRecord() != owner) {
      if (!upgrading) {
        cut("Invalid intra-block pointer in BLOB file for physical record # ");
        break;
      }
      following->SetOwnerRecord(owner);
      following->SetDirty(true);
    }
    visited.insert(next);
    hold(next);
    take();
    counted += current->GetUsedSize();
    if (!verifyOnly && following->GetPrevBlock() != currentNumber) {
      following->SetPrevBlock(currentNumber);
      following->SetDirty(true);
    }
    current.Adopt(following.Detach());
    currentNumber = next;
  }
  if (current->GetUsedSize() < 0 || current->GetUsedSize() > dataSize) {
    if (sound) finding("Invalid block size in BLOB file for physical record # ");
    sound = false;
    clampUsed();
  }
  take();
  counted += std::clamp<std::int32_t>(current->GetUsedSize(), 0, dataSize);
  current.Release();
  if (counted != total) {
    finding("BLOB size mismatch in BLOB file for physical record # ");
    sound = false;
    if (!verifyOnly && counted == 0) {
      firstBlock = 0;
    } else if (!verifyOnly) {
      if (!first.Fetch(firstBlock, 1)) Raise(errBlobBuffersCorrupt);
      first->SetBlobSize(static_cast<std::int32_t>(std::min<std::int64_t>(counted, LargestID)));
      first->SetDirty(true);
    }
  }
  return sound;
}

void TDataCursor::CheckIndexTrees(TRepairState& state) {
  if (!state.IndexesValid || state.Force) return;
  const bool verify = state.VerifyOnly;
  const int count = table_->GetIndexCount();
  const char* message = verify ? "Verifying index data" : "Repairing index data";
  for (int index = 0; index <= count && state.IndexesValid; ++index) {
    if (state.Live > 0) {
      try {
        ForceActiveIndex(static_cast<std::uint8_t>(index));
        const std::int32_t root = table_->GetIndexRootPage(index);
        if (root == 0 || !VerifyIndexSubtree(root, nullptr, state.Live)) state.IndexesValid = false;
      } catch (const std::exception&) {
        state.IndexesValid = false;
      }
    }
    if (count > 0) DoRepairProgress(message, index * 100 / count);
  }
  DoRepairProgress(message, 100);
}

void TDataCursor::RebuildIndexes(TRepairState& state) {
  if (state.VerifyOnly) {
    DoLog("Indexes do not match record data and are invalid");
    state.Valid = false;
    return;
  }
  if (!state.Force) DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
  table_->EmptyIndexFile();
  textParamsChanged_ = true;
  const char* message = state.Force ? "Rebuilding indexes" : "Repairing indexes";
  TProgressSteps progress(GetProgressStep(), [&](int percent) { DoRepairProgress(message, percent); });
  const std::int32_t slots = table_->GetRecordSlotCount();
  std::vector<std::uint8_t> record(recordSize_, 0);
  TKeyBuffer key{};
  for (std::int32_t slot = 1; slot <= slots; ++slot) {
    std::int32_t recordID = 0;
    try {
      if (!FetchRecord(slot, rdForward, record.data())) Raise(errRecordBuffersCorrupt);
      if (record[0] != rsDeleted) {
        recordID = GetRecordID(record.data());
        try {
          for (int index = 0; index <= table_->GetIndexCount(); ++index) {
            if (index != PrimaryIndex && !table_->GetIndexDef(index).Unique()) continue;
            ForceActiveIndex(static_cast<std::uint8_t>(index));
            BuildKey(record.data(), key.data());
            if (KeyExists(key.data())) RaiseDuplicateKey();
          }
        } catch (const EVellumEngineError& error) {
          if (error.ErrorCode() != errDuplicateKey) throw;
          DoLog("Error rebuilding index keys for physical record # " + std::to_string(slot) +
                " (logical record ID of " + std::to_string(recordID) + "), " +
                "error fixed but physical record deleted");
          TPinnedRecord pinned(*this);
          if (!pinned.Fetch(slot, rdNone, false)) Raise(errRecordBuffersCorrupt);
          ReleaseRecordWordsAndBlobs(pinned->Data(), slot);
          FreeRecordSlot(*pinned);
          pinned->SetDirty(true);
          --state.Live;
          progress.Update(slot, slots);
          continue;
        }
        for (int index = 0; index <= table_->GetIndexCount(); ++index) {
          ForceActiveIndex(static_cast<std::uint8_t>(index));
          BuildKey(record.data(), key.data());
          InsertKey(key.data(), slot);
        }
        if (HasTextIndex()) IndexRecordWords(record.data());
      }
    } catch (const TTableChanged&) {
      throw;
    } catch (const std::exception& error) {
      DoLog(std::string("Unexpected error '") + error.what() + "'" +
            " during rebuild of index keys for physical record # " + std::to_string(slot) +
            " (logical record ID of " + std::to_string(recordID) + "), " + "continuing with repair");
    }
    progress.Update(slot, slots);
  }
  progress.Finish();
  if (!state.Force) {
    DoLog("Invalid indexes fixed");
    state.Valid = false;
  }
}

void TDataCursor::CheckHeaderCounters(TRepairState& state) {
  const bool verify = state.VerifyOnly;
  const std::string fixed = verify ? "" : ", error fixed";
  if (verify) {
    if (state.NextID < state.HighestID || state.NextID == LargestID) {
      DoLog("Invalid next available record ID of " + std::to_string(state.NextID));
      state.Valid = false;
    }
  } else {
    const std::int32_t next = table_->GetNextRecordID();
    if (next < state.HighestID || state.NextID == LargestID) {
      DoLog("Invalid next available record ID of " + std::to_string(next) + fixed);
      table_->SetNextRecordID(state.HighestID);
      state.Valid = false;
    }
  }
  const std::int32_t autoInc = table_->GetLastAutoIncValue();
  if (autoInc < state.HighestAutoInc) {
    DoLog("Invalid next available auto-increment value of " + std::to_string(autoInc) + fixed);
    if (!verify) table_->SetLastAutoIncValue(state.HighestAutoInc);
    state.Valid = false;
  }
  const std::int32_t count = table_->GetRecordCount();
  if (count != state.Live) {
    DoLog("Invalid total record count of " + std::to_string(count) + fixed);
    if (!verify) table_->SetRecordCount(state.Live);
    state.Valid = false;
  }
}

}  // namespace pictova::db
