// Checks of the index header and descriptors: the check on opening (8961 at
// the first fault) and the check of a verification or repair (every fault
// logged through the cursor; a repair fixes what it can and removes indexes
// whose keys cannot be right).

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "db/core/char_classes.h"
#include "db/core/field_types.h"
#include "db/storage/data_table.h"
#include "db/storage/error_codes.h"
#include "db/storage/field_sizes.h"
#include "db/storage/header_names.h"
#include "db/storage/index_file.h"

namespace pictova::db {

namespace {

constexpr std::size_t MaxIndexNameLength = 60;
constexpr std::uint16_t TextIndexKeySize = 68;

std::uint8_t RawNameLength(const TIndexDescriptor& slot) { return slot.Bytes[TIndexDescriptor::NameOffset]; }

// The key fields of a slot as the checks read them: up to a 0 followed by
// another 0, or the 128th entry. `gap` is set when a 0 is followed by a
// field number.
std::vector<int> KeyFieldPositions(const TIndexDescriptor& slot, bool& gap) {
  std::vector<int> positions;
  gap = false;
  for (int i = 0; i < MaxIndexKeyFields; ++i) {
    if (slot.FieldNumber(i) != 0) {
      positions.push_back(i);
      continue;
    }
    if (i + 1 >= MaxIndexKeyFields || slot.FieldNumber(i + 1) == 0) break;
    gap = true;
  }
  return positions;
}

bool IsTextIndexField(const TFieldDescriptor& field) {
  return field.DataType() == fldString || (field.DataType() == fldBlob && field.Subtype() == fldstMemo);
}

}  // namespace

bool TIndexFile::IsClaimedPage(std::int32_t page, int except) const {
  if (page == 0) return false;
  const int count = SecondaryCount();
  for (int slot = 0; slot < IndexSlotCount; ++slot) {
    if (slot > count && slot != TextIndexSlot) continue;
    if ((slot != except && RootPage(slot) == page) || SecondPointer(slot) == page) return true;
  }
  return false;
}

bool TIndexFile::RootCannotHoldKeys(int slot, std::int32_t records) const {
  const std::int32_t root = RootPage(slot);
  if (root == 0) return slot != TextIndexSlot && records > 0;
  return IsClaimedPage(root, slot) || root == GetInt32Item(indexhdr::FirstFreePage);
}

int TIndexFile::BorneOutSecondaryCount() const {
  int count = std::min(SecondaryCount(), MaxSecondaryIndexes);
  const auto empty = [](const TIndexDescriptor& slot) {
    return std::all_of(std::begin(slot.Bytes), std::end(slot.Bytes), [](std::uint8_t byte) { return byte == 0; });
  };
  while (count > 0 && empty(descriptors_[static_cast<std::size_t>(count)])) --count;
  return count;
}

bool TIndexFile::DefinitionsHold(int count) {
  const std::int32_t pageDataSize = static_cast<std::int32_t>(GetBlockDataSize());
  std::set<std::string> names;
  for (int slot = 0; slot <= count; ++slot) {
    const TIndexDescriptor& index = descriptors_[static_cast<std::size_t>(slot)];
    if (slot > 0) {
      const std::string name = index.Name();
      if (RawNameLength(index) == 0 || !IsIdentStartChar(name[0]) || RawNameLength(index) > MaxIndexNameLength ||
          !names.insert(HeaderNameKey(name)).second) {
        return false;
      }
    } else if (RawNameLength(index) != 0 || !index.Unique() || index.FieldNumber(0) == 0) {
      return false;
    }
    bool gap = false;
    const std::vector<int> positions = KeyFieldPositions(index, gap);
    if (gap) return false;
    std::int32_t keySize = 0;
    for (int position : positions) {
      const std::int16_t number = index.FieldNumber(position);
      if (number == RecordIDFieldNumber) {
        keySize += 5;
        continue;
      }
      if (number == RecordHashFieldNumber) {
        keySize += 17;
        continue;
      }
      const TFieldDescriptor* field = number >= 1 ? table_.GetFieldDef(number) : nullptr;
      if (field == nullptr || field->DataType() == fldBlob) return false;
      keySize += static_cast<std::int32_t>(FieldKeySize(*field)) + 1;
    }
    if (keySize < 1 || keySize > MaxKeySize || keySize > pageDataSize / 3) return false;
  }
  const TIndexDescriptor& text = descriptors_[TextIndexSlot];
  if (text.FieldCount() > MaxIndexKeyFields || HeaderNameKey(text.Name()) != HeaderNameKey(TextIndexName) ||
      text.KeySize() != TextIndexKeySize || text.Compression() != icFull || !text.NoKeyStats()) {
    return false;
  }
  bool gap = false;
  for (int position : KeyFieldPositions(text, gap)) {
    const std::int16_t number = text.FieldNumber(position);
    const TFieldDescriptor* field = number >= 1 ? table_.GetFieldDef(number) : nullptr;
    if (field == nullptr || !IsTextIndexField(*field)) return false;
  }
  return !gap;
}

void TIndexFile::VerifyHeader() {
  // Page numbers are judged against the page count, so the count first (the
  // page size was checked with the data header).
  CheckBlockCountMatchesFile();
  if (!IsValidPageNumber(GetInt32Item(indexhdr::FirstFreePage))) RaiseFileError(errHeaderCorrupt);
  const int count = SecondaryCount();
  if (!DefinitionsHold(count)) RaiseFileError(errHeaderCorrupt);
  // A root a table with records lacks is the cursor's open to refuse: the
  // records reach the indexes only through cursors.
  for (int slot = 0; slot <= count; ++slot) {
    if (!IsValidPageNumber(RootPage(slot)) || !IsValidPageNumber(SecondPointer(slot)) || RootCannotHoldKeys(slot, 0)) {
      RaiseFileError(errHeaderCorrupt);
    }
  }
  if (!IsValidPageNumber(RootPage(TextIndexSlot)) || !IsValidPageNumber(SecondPointer(TextIndexSlot)) ||
      RootCannotHoldKeys(TextIndexSlot, 0)) {
    RaiseFileError(errHeaderCorrupt);
  }
}

bool TIndexFile::RepairHeader(TCursorServices* cursor, bool verifyOnly) {
  const TDefinitionsChange change;
  bool sound = true;
  const auto log = [&](const std::string& text) {
    sound = false;
    if (cursor != nullptr) cursor->DoLog(text);
  };
  const auto fixed = [&](const std::string& text) { log(verifyOnly ? text : text + ", error fixed"); };
  if (!verifyOnly) {
    for (auto& descriptor : descriptors_) descriptor.SetToBeRemoved(false);
  }
  MendVersionAndSignature("index", verifyOnly, fixed);
  // Slots past the last descriptor are no indexes: the definitions read
  // up to it.
  const int count = BorneOutSecondaryCount();
  if (count != SecondaryCount()) {
    fixed("Invalid secondary index count of " + std::to_string(SecondaryCount()) + " in index header");
    if (!verifyOnly) SetSecondaryCount(count);
  }

  // Pointer faults change nothing here: the repair of the table empties and
  // rebuilds the index file afterwards.
  // A head that an index holds would hand out a live page.
  const std::int32_t firstFree = GetInt32Item(indexhdr::FirstFreePage);
  if (!IsValidPageNumber(firstFree) || IsClaimedPage(firstFree)) fixed("Invalid free index page pointer");
  // A page count the file does not hold exactly keeps the table from
  // opening; the rebuild counts the pages anew.
  if (GetBlockCount() < 0 || GetExpectedFileSize() != GetSize()) fixed("Physical index page count not correct");

  const std::int32_t pageDataSize = static_cast<std::int32_t>(GetBlockDataSize());
  // Removes bad key fields; returns the summed key size of what is left and
  // the number of key fields found.
  const auto checkKeyFields = [&](TIndexDescriptor& index, bool textIndex, int& found) {
    const std::string name = index.Name();
    std::int32_t keySize = 0;
    found = 0;
    for (int i = 0; i < MaxIndexKeyFields;) {
      const std::int16_t number = index.FieldNumber(i);
      bool valid = true;
      if (number == 0) {
        if (i + 1 >= MaxIndexKeyFields || index.FieldNumber(i + 1) == 0) break;
        valid = false;
      } else if (number == RecordIDFieldNumber && !textIndex) {
        keySize += 5;
      } else if (number == RecordHashFieldNumber && !textIndex) {
        keySize += 17;
      } else {
        const TFieldDescriptor* field = number >= 1 ? table_.GetFieldDef(number) : nullptr;
        // As the open checks: a BLOB has no key but in the text index.
        valid = field != nullptr && (textIndex ? IsTextIndexField(*field) : field->DataType() != fldBlob);
        if (valid) keySize += static_cast<std::int32_t>(FieldKeySize(*field)) + 1;
      }
      if (valid) {
        ++found;
        ++i;
        continue;
      }
      const std::string text = "Invalid field number " + std::to_string(number) + " in index " + name;
      log(verifyOnly ? text : text + ", error fixed and field removed from index");
      if (verifyOnly) {
        ++i;
        continue;
      }
      for (int j = i; j + 1 < MaxIndexKeyFields; ++j) {
        index.SetFieldNumber(j, index.FieldNumber(j + 1));
        index.SetFieldDescending(j, index.FieldDescending(j + 1));
      }
      index.SetFieldNumber(MaxIndexKeyFields - 1, 0);
      index.SetFieldDescending(MaxIndexKeyFields - 1, false);
    }
    return keySize;
  };
  const auto checkFieldCount = [&](TIndexDescriptor& index, int found) {
    if (index.FieldCount() == found) return;
    fixed("Invalid key field count of " + std::to_string(index.FieldCount()) + " for index " + index.Name());
    if (!verifyOnly) index.SetFieldCount(static_cast<std::uint8_t>(found));
  };
  const auto checkPointers = [&](int slot) {
    const std::string name = descriptors_[static_cast<std::size_t>(slot)].Name();
    // (A root a table with records lacks shows in the records' keys.)
    if (!IsValidPageNumber(RootPage(slot)) || RootCannotHoldKeys(slot, 0)) {
      fixed("Invalid root page pointer for index " + name);
    }
    if (!IsValidPageNumber(SecondPointer(slot))) fixed("Invalid data root page pointer for index " + name);
  };

  std::set<std::string> names;
  for (int slot = 0; slot <= count; ++slot) {
    TIndexDescriptor& index = descriptors_[static_cast<std::size_t>(slot)];
    if (slot > 0) {
      if (RawNameLength(index) == 0 || !IsIdentStartChar(index.Name()[0])) {
        fixed("Invalid index name for index " + index.Name());
        if (!verifyOnly) index.SetName(PrefixedHeaderName("_", index.Name(), MaxIndexNameLength));
      }
      if (RawNameLength(index) > MaxIndexNameLength) {
        fixed("Invalid index name (too long) for index " + index.Name());
        if (!verifyOnly) index.SetName(index.Name());
      }
      if (!names.insert(HeaderNameKey(index.Name())).second) {
        fixed("Duplicate index name for index " + index.Name());
        if (!verifyOnly) {
          index.SetName(UniqueHeaderName("_", index.Name(), MaxIndexNameLength, names));
          names.insert(HeaderNameKey(index.Name()));
        }
      }
    } else if (RawNameLength(index) != 0 || !index.Unique() || index.FieldNumber(0) == 0) {
      fixed("Invalid primary index definition");
      if (!verifyOnly) {
        if (index.FieldNumber(0) == 0) {
          index = DefaultPrimaryIndexDescriptor();
        } else {
          index.SetName("");
          index.SetUnique(true);
        }
      }
    }
    const std::string name = index.Name();
    int found = 0;
    const std::int32_t keySize = checkKeyFields(index, false, found);
    if (keySize < 1 || keySize > MaxKeySize || keySize > pageDataSize / 3) {
      const std::string text = "Invalid key size of " + std::to_string(keySize) + " for index " + name;
      log(verifyOnly ? text : text + ", error fixed and index removed");
      if (!verifyOnly) index.SetToBeRemoved(true);
    } else {
      const std::int32_t expected = keySize + (index.Unique() ? 0 : 4);
      if (index.KeySize() != expected) {
        fixed("Invalid key size of " + std::to_string(index.KeySize()) + " for index " + name);
        if (!verifyOnly) index.SetKeySize(static_cast<std::uint16_t>(expected));
      }
    }
    checkFieldCount(index, found);
    checkPointers(slot);
  }

  TIndexDescriptor& text = descriptors_[TextIndexSlot];
  if (HeaderNameKey(text.Name()) != HeaderNameKey(TextIndexName) || text.KeySize() != TextIndexKeySize ||
      text.Compression() != icFull || !text.NoKeyStats()) {
    fixed("Invalid index definition for index " + text.Name());
    if (!verifyOnly) {
      text.SetName(TextIndexName);
      text.SetKeySize(TextIndexKeySize);
      text.SetCompression(icFull);
      text.SetNoKeyStats(true);
    }
  }
  int textFields = 0;
  checkKeyFields(text, true, textFields);
  checkFieldCount(text, textFields);
  checkPointers(TextIndexSlot);

  if (!verifyOnly) {
    for (int slot = count; slot >= 0; --slot) {
      if (descriptors_[static_cast<std::size_t>(slot)].ToBeRemoved()) table_.DeleteIndexDef(slot, true);
    }
    Header()[HeaderVersionOffset] = CurrentTableVersion;
    SetPendingChange();
    descriptorsChanged_ = true;
  }
  return sound;
}

}  // namespace pictova::db
