// Verification and repair of damaged tables: a sound table (a primary and a
// secondary index, a text index over a string and a memo, BLOB chains of
// several blocks, deleted records on the free list) is made once; each input
// patches bytes of its data, index and BLOB files, then the table is
// verified, repaired and verified again. Every outcome must be a result or
// an engine error, never a crash, a hang or a runaway allocation. An
// ordinary open and the verification change no byte of the files. A repair
// that met nothing it could not fix keeps the files as they were in its
// backups and leaves a table the second verification finds sound and every
// record of it readable; when only the files' 512-byte headers were
// damaged, it keeps every record and every BLOB.
//
// A damaged table that an ordinary open accepts then takes a short ordinary
// workload (appends, a change and a delete of rows with memos and
// graphics, two appends in a transaction) through a shared cursor: each
// write succeeds or is refused with an engine error; every BLOB value that
// read before reads the same bytes afterwards (when only the headers were
// damaged, the whole record too) unless a write that succeeded changed it;
// and no record ID or auto-increment value is held by more live records
// than before. A repair that follows (meeting nothing it could not fix)
// leaves a table the verification finds sound, where no two live records
// share a record ID or an auto-increment value.
//
// Input: patches, each a file byte (0 data, 1 index, 2 BLOB), a 3-byte
// little-endian offset, a count byte and that many bytes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/core/field_types.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_error.h"
#include "db/storage/engine_file.h"
#include "fuzz/db/storage/memory_table_files.h"

namespace {

using namespace pictova::db;
using pictova::db::fuzz::ReadWhole;
using pictova::db::fuzz::WriteMemoryFile;

constexpr std::size_t kMaxInput = 4096;
const char* const kNames[3] = {"Photos.dat", "Photos.idx", "Photos.blb"};
const char* const kBackups[3] = {"Photos.dbk", "Photos.ibk", "Photos.bbk"};
constexpr std::size_t kHeaderSize = 512;
constexpr int kRecords = 40;

TFieldDescriptor Field(const char* name, std::uint8_t type, std::uint8_t subtype, std::uint16_t size) {
  TFieldDescriptor field;
  field.SetName(name);
  field.SetDataType(type);
  field.SetSubtype(subtype);
  field.SetDeclaredSize(size);
  return field;
}

void PutBlob(TDataCursor& cursor, std::vector<std::uint8_t>& record, int field, const std::string& bytes) {
  std::int32_t size = 0;
  cursor.OpenBlob(field, record.data(), false, bomWrite, false, size);
  cursor.TruncateBlob(field, record.data(), false, 0);
  cursor.WriteBlob(field, record.data(), false, static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
}

// The sound table's three files, made once.
const std::vector<std::vector<std::uint8_t>>& BaseFiles() {
  static const std::vector<std::vector<std::uint8_t>> files = [] {
    TDataEngine engine;
    engine.Activate("vellum.lck");
    TDataSession* session = engine.CreateSession();
    TDataDirectory* database = session->OpenDirectory("Memory", "", false);
    const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger, 0, 0), Field("Name", fldString, 0, 16),
                                               Field("Notes", fldBlob, fldstMemo, 0), Field("Photo", fldBlob, 0, 0),
                                               Field("Serial", fldInteger, fldstAutoInc, 0)};
    TIndexSlots slots{};
    slots[0].SetFieldCount(1);
    slots[0].SetFieldNumber(0, 1);
    slots[1].SetName("ByName");
    slots[1].SetFieldCount(1);
    slots[1].SetFieldNumber(0, 2);
    slots[TextIndex].SetFieldCount(2);
    slots[TextIndex].SetFieldNumber(0, 2);
    slots[TextIndex].SetFieldNumber(1, 3);
    TTableOptions options;
    options.IndexPageSize = 1024;
    options.BlobBlockSize = 64;
    auto* cursor = new TDataCursor(*database);
    cursor->SetTableName("Photos");
    cursor->CreateTable(TTableDefinition{{fields.begin(), fields.end()}, slots, 1, options}, true);
    cursor->Exclusive = true;
    cursor->Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordBufferSize()));
    for (int n = 1; n <= kRecords; ++n) {
      cursor->InitRecordDefaults(record.data());
      const std::int32_t id = n * 3;
      cursor->SetFieldData(1, record.data(), &id);
      const std::string name = "photo " + std::to_string(n % 7);
      cursor->SetFieldData(2, record.data(), name.c_str());
      if (n % 3 == 0) PutBlob(*cursor, record, 3, "a garden photo of the " + std::to_string(n) + " roses");
      if (n % 4 == 0) PutBlob(*cursor, record, 4, std::string(static_cast<std::size_t>(20 + n * 5), char(n)));
      cursor->AppendRecord(record.data(), false, true, false, false, false);
      cursor->FreeAllBlobs(true);
    }
    cursor->SetToBegin();
    for (int n = 1; n <= kRecords && cursor->GetNextRecord(record.data()) == crOK; ++n) {
      if (n % 9 == 0) cursor->DeleteRecord(record.data(), false);
    }
    delete cursor;
    std::vector<std::vector<std::uint8_t>> result;
    for (const char* name : kNames) result.push_back(ReadWhole(engine, name));
    engine.FreeSession(session);
    return result;
  }();
  return files;
}

struct TLog {
  bool Unfixable = false;
};

void OnLog(void* owner, const std::string& line) {
  if (line.find("cannot be fixed") != std::string::npos || line.find("Unexpected error") != std::string::npos) {
    static_cast<TLog*>(owner)->Unfixable = true;
  }
}

// Verifies (or repairs) through a fresh exclusive cursor; false when the
// table could not be opened for it.
bool Check(TDataDirectory& database, bool verifyOnly, bool& valid, TLog& log) {
  auto* cursor = new TDataCursor(database);
  bool ran = true;
  try {
    cursor->SetTableName("Photos");
    cursor->Exclusive = true;
    cursor->SetLogHandler(&log, OnLog);
    valid = cursor->RepairTable(verifyOnly, false, false);
  } catch (const EVellumEngineError&) {
    ran = false;
  }
  delete cursor;
  return ran;
}

struct TCounts {
  int Records = 0;
  int Blobs = 0;
  bool operator==(const TCounts&) const = default;
};

// Every record and BLOB of the table read in natural order: how many.
TCounts ReadEverything(TDataDirectory& database) {
  TCounts counts;
  auto* cursor = new TDataCursor(database);
  cursor->SetTableName("Photos");
  cursor->Open();
  cursor->SwitchIndex(NaturalOrder);
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordBufferSize()));
  cursor->SetToBegin();
  for (int steps = 0; steps < 4 * kRecords && cursor->GetNextRecord(record.data()) == crOK; ++steps) {
    ++counts.Records;
    for (int field : {3, 4}) {
      // A repaired field definition may no longer be a BLOB, or be gone.
      if (field > cursor->Table()->GetFieldCount() || cursor->FieldByNumber(field).DataType() != fldBlob) continue;
      bool isNull = true;
      cursor->GetFieldData(field, record.data(), isNull, nullptr);
      if (isNull) continue;
      std::int32_t size = 0;
      cursor->OpenBlob(field, record.data(), false, bomRead, true, size);
      cursor->FreeBlob(field, record.data(), false);
      if (size > 0) ++counts.Blobs;
    }
  }
  // Repair may have dropped a secondary index whose definition was broken.
  for (int index = 1; index <= cursor->GetIndexCount(); ++index) {
    cursor->SwitchIndex(static_cast<std::uint8_t>(index));
    cursor->SetToBegin();
    for (int steps = 0; steps < 4 * kRecords && cursor->GetNextRecord(record.data()) == crOK; ++steps) {
    }
  }
  delete cursor;
  return counts;
}

// An ordinary open of the table, which may refuse it.
void TryOpen(TDataDirectory& database) {
  auto* cursor = new TDataCursor(database);
  try {
    cursor->SetTableName("Photos");
    cursor->Open();
  } catch (const EVellumEngineError&) {
    // A damaged table is refused.
  }
  delete cursor;
}

// The sound table's counts of records and BLOBs.
const TCounts& BaseCounts() {
  static const TCounts counts = [] {
    TDataEngine engine;
    engine.Activate("vellum.lck");
    TDataSession* session = engine.CreateSession();
    TDataDirectory* database = session->OpenDirectory("Memory", "", false);
    for (int i = 0; i < 3; ++i) WriteMemoryFile(engine, kNames[i], BaseFiles()[static_cast<std::size_t>(i)]);
    const TCounts read = ReadEverything(*database);
    engine.FreeSession(session);
    return read;
  }();
  return counts;
}

// Every record that reads whole in natural order, by record ID: its bytes
// after the record number and its BLOBs' bytes. IDs met twice are left out.
struct TSnapshot {
  struct TRecord {
    std::string Bytes;
    std::string Blobs;
  };
  std::map<std::int32_t, TRecord> Records;
  std::set<std::int32_t> Twice;
};

// How many live records hold each record ID and each auto-increment value,
// when every record of the table could be read (a damaged record count the
// open accepts can make a walk stop short).
struct THeld {
  bool Whole = false;
  std::map<std::int32_t, int> IDs;
  std::map<std::int32_t, int> Serials;
};

THeld CountHeld(TDataDirectory& database) {
  THeld held;
  auto* cursor = new TDataCursor(database);
  try {
    cursor->SetTableName("Photos");
    cursor->Open();
    cursor->SwitchIndex(NaturalOrder);
    // A repaired field definition may no longer be the serial.
    const TFieldDescriptor& serial = cursor->FieldByNumber(5);
    const bool serials = serial.DataType() == fldInteger && serial.Subtype() == fldstAutoInc;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordBufferSize()));
    cursor->SetToBegin();
    int steps = 0;
    for (; steps < 4 * kRecords && cursor->GetNextRecord(record.data()) == crOK; ++steps) {
      ++held.IDs[TDataCursor::GetRecordID(record.data())];
      bool isNull = true;
      std::int32_t value = 0;
      if (serials) cursor->GetFieldData(5, record.data(), isNull, &value);
      if (!isNull) ++held.Serials[value];
    }
    held.Whole = steps < 4 * kRecords && steps == cursor->GetTableRecordCount();
  } catch (const EVellumEngineError&) {
    // Not every record could be read.
  }
  delete cursor;
  return held;
}

// Whether some value is held by more than one record, and by more than
// `before` counted.
bool MoreShared(const std::map<std::int32_t, int>& after, const std::map<std::int32_t, int>& before) {
  for (const auto& [value, count] : after) {
    const auto earlier = before.find(value);
    if (count > 1 && count > (earlier == before.end() ? 0 : earlier->second)) return true;
  }
  return false;
}

TSnapshot TakeSnapshot(TDataDirectory& database) {
  TSnapshot snapshot;
  auto* cursor = new TDataCursor(database);
  try {
    cursor->SetTableName("Photos");
    cursor->Open();
    cursor->SwitchIndex(NaturalOrder);
    const std::size_t size = static_cast<std::size_t>(cursor->RecordBufferSize());
    std::vector<std::uint8_t> record(size);
    cursor->SetToBegin();
    for (int steps = 0; steps < 4 * kRecords && cursor->GetNextRecord(record.data()) == crOK; ++steps) {
      const std::int32_t id = TDataCursor::GetRecordID(record.data());
      const std::string bytes(record.begin() + 5, record.end());
      std::string blobs;
      bool whole = true;
      for (int field : {3, 4}) {
        if (field > cursor->Table()->GetFieldCount() || cursor->FieldByNumber(field).DataType() != fldBlob) continue;
        try {
          std::int32_t length = 0;
          cursor->OpenBlob(field, record.data(), false, bomRead, false, length);
          std::string value(static_cast<std::size_t>(std::max(length, 0)), '\0');
          if (length > 0) cursor->ReadBlob(field, record.data(), false, length, value.data(), 0);
          cursor->FreeBlob(field, record.data(), false);
          blobs += "|" + value;
        } catch (const EVellumEngineError&) {
          whole = false;
        }
      }
      if (!whole) continue;
      if (!snapshot.Records.emplace(id, TSnapshot::TRecord{bytes, blobs}).second) snapshot.Twice.insert(id);
    }
  } catch (const EVellumEngineError&) {
    // What read before the failure is the snapshot.
  }
  delete cursor;
  return snapshot;
}

// Appends a row with a memo and a graphic; false when refused.
bool TryAppend(TDataCursor& cursor, std::int32_t id, int size) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  try {
    cursor.InitRecordDefaults(record.data());
    cursor.SetFieldData(1, record.data(), &id);
    cursor.SetFieldData(2, record.data(), "work");
    PutBlob(cursor, record, 3, "workload notes " + std::to_string(id));
    PutBlob(cursor, record, 4, std::string(static_cast<std::size_t>(size), char(id)));
    cursor.AppendRecord(record.data(), false, true, false, false, false);
    cursor.FreeAllBlobs(true);
    return true;
  } catch (const EVellumEngineError&) {
    cursor.FreeAllBlobs(true);
    return false;
  }
}

// The `nth` record in natural order made current in `record`; false when
// there is none or it cannot be read.
bool ReadNth(TDataCursor& cursor, std::vector<std::uint8_t>& record, int nth) {
  cursor.SwitchIndex(NaturalOrder);
  cursor.SetToBegin();
  for (int n = 0; n <= nth; ++n) {
    if (cursor.GetNextRecord(record.data()) != crOK) return false;
  }
  return true;
}

// The workload; answers the IDs of earlier records a write that succeeded
// changed or deleted.
std::set<std::int32_t> RunWorkload(TDataDirectory& database) {
  std::set<std::int32_t> touched;
  auto* cursor = new TDataCursor(database);
  try {
    cursor->SetTableName("Photos");
    cursor->Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordBufferSize()));
    TryAppend(*cursor, 900001, 130);
    try {
      if (ReadNth(*cursor, record, 0)) {
        const std::int32_t id = TDataCursor::GetRecordID(record.data());
        cursor->SetFieldData(2, record.data(), "changed");
        PutBlob(*cursor, record, 3, std::string(300, 'm'));
        PutBlob(*cursor, record, 4, std::string(10, 'g'));
        cursor->ModifyRecord(record.data(), true, false, false);
        touched.insert(id);
      }
    } catch (const EVellumEngineError&) {
      cursor->CancelRecord();
    }
    cursor->FreeAllBlobs(true);
    try {
      if (ReadNth(*cursor, record, 1)) {
        const std::int32_t id = TDataCursor::GetRecordID(record.data());
        cursor->DeleteRecord(record.data(), false);
        touched.insert(id);
      }
    } catch (const EVellumEngineError&) {
      // Refused: nothing changed.
    }
    try {
      database.StartTransaction();
      if (TryAppend(*cursor, 900002, 70) && TryAppend(*cursor, 900003, 400)) {
        database.Commit(false, true);
      } else {
        database.Rollback();
      }
    } catch (const EVellumEngineError&) {
      // Refused as a whole.
      if (database.InTransaction()) database.Rollback();
    }
  } catch (const EVellumEngineError&) {
    // The table refused the workload.
  }
  delete cursor;
  return touched;
}

bool SameFiles(TDataEngine& engine, const char* const* names, const std::vector<std::vector<std::uint8_t>>& files) {
  for (int i = 0; i < 3; ++i) {
    if (!engine.FileExists(names[i], true) || ReadWhole(engine, names[i]) != files[static_cast<std::size_t>(i)]) {
      return false;
    }
  }
  return true;
}

// The workload on a fresh copy of the damaged files: a repair then leaves a
// sound table, and, when only headers were damaged, nothing read before the
// workload is lost by it (damaged records and blocks may share blocks no
// open can see).
void RunWorkloadOn(const std::vector<std::vector<std::uint8_t>>& files, bool headersOnly) {
  TDataEngine engine;
  engine.Activate("vellum.lck");
  TDataSession* session = engine.CreateSession();
  TDataDirectory* database = session->OpenDirectory("Memory", "", false);
  for (int i = 0; i < 3; ++i) WriteMemoryFile(engine, kNames[i], files[static_cast<std::size_t>(i)]);
  bool opens = true;
  {
    auto* cursor = new TDataCursor(*database);
    try {
      cursor->SetTableName("Photos");
      cursor->Open();
    } catch (const EVellumEngineError&) {
      opens = false;
    }
    delete cursor;
  }
  if (opens) {
    const TSnapshot before = TakeSnapshot(*database);
    const THeld heldBefore = CountHeld(*database);
    const std::set<std::int32_t> touched = RunWorkload(*database);
    const TSnapshot after = TakeSnapshot(*database);
    for (const auto& [id, record] : before.Records) {
      if (before.Twice.count(id) != 0 || touched.count(id) != 0) continue;
      const auto found = after.Records.find(id);
      if (found == after.Records.end() || found->second.Blobs != record.Blobs) __builtin_trap();
      if (headersOnly && found->second.Bytes != record.Bytes) __builtin_trap();
    }
    const THeld heldAfter = CountHeld(*database);
    if (heldBefore.Whole && heldAfter.Whole &&
        (MoreShared(heldAfter.IDs, heldBefore.IDs) || MoreShared(heldAfter.Serials, heldBefore.Serials))) {
      __builtin_trap();
    }
    TLog repairLog;
    bool repaired = false;
    if (Check(*database, false, repaired, repairLog) && !repairLog.Unfixable) {
      TLog second;
      bool sound = false;
      if (!Check(*database, true, sound, second) || !sound) __builtin_trap();
      const THeld mended = CountHeld(*database);
      if (mended.Whole && (MoreShared(mended.IDs, {}) || MoreShared(mended.Serials, {}))) __builtin_trap();
    }
  }
  engine.FreeSession(session);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const TCounts& base = BaseCounts();
  std::vector<std::vector<std::uint8_t>> files = BaseFiles();
  bool headersOnly = true;
  for (std::size_t at = 0; at + 5 <= size;) {
    const std::size_t file = data[at] % 3;
    const std::size_t offset = data[at + 1] | (data[at + 2] << 8) | (data[at + 3] << 16);
    const std::size_t count = data[at + 4];
    at += 5;
    for (std::size_t i = 0; i < count && at < size; ++i, ++at) {
      if (offset + i >= files[file].size() || files[file][offset + i] == data[at]) continue;
      files[file][offset + i] = data[at];
      if (offset + i >= kHeaderSize) headersOnly = false;
    }
  }
  TDataEngine engine;
  engine.Activate("vellum.lck");
  TDataSession* session = engine.CreateSession();
  TDataDirectory* database = session->OpenDirectory("Memory", "", false);
  for (int i = 0; i < 3; ++i) WriteMemoryFile(engine, kNames[i], files[static_cast<std::size_t>(i)]);
  TryOpen(*database);
  if (!SameFiles(engine, kNames, files)) __builtin_trap();
  bool valid = false;
  TLog log;
  const bool verified = Check(*database, true, valid, log);
  if (!SameFiles(engine, kNames, files)) __builtin_trap();
  if (verified) {
    TLog repairLog;
    bool repaired = false;
    if (Check(*database, false, repaired, repairLog) && !repairLog.Unfixable) {
      if (!SameFiles(engine, kBackups, files)) __builtin_trap();
      TLog second;
      bool sound = false;
      if (!Check(*database, true, sound, second) || !sound) __builtin_trap();
      TCounts kept;
      try {
        kept = ReadEverything(*database);
      } catch (const EVellumEngineError&) {
        __builtin_trap();
      }
      if (headersOnly && !(kept == base)) __builtin_trap();
      const THeld mended = CountHeld(*database);
      if (mended.Whole && (MoreShared(mended.IDs, {}) || MoreShared(mended.Serials, {}))) __builtin_trap();
    }
  }
  engine.FreeSession(session);
  RunWorkloadOn(files, headersOnly);
  return 0;
}
