// Index definitions as the cursor reads them, the active index, building
// and comparing keys, and the checks of index definitions.

#include <algorithm>

#include "db/core/char_classes.h"
#include "db/core/index_keys.h"
#include "db/core/locale_text.h"
#include "db/cursor/cursor_internal.h"
#include "db/storage/data_engine.h"
#include "db/storage/definitions_epoch.h"
#include "db/storage/error_codes.h"
#include "db/storage/field_sizes.h"

namespace pictova::db {

namespace {

// Bytes of a key field: 5 for RecordID, 17 for RecordHash, else the
// field's key size and its null byte.
std::int32_t KeyPartLength(const TFieldDescriptor& field) {
  // A RecordID part is its null byte plus the 4 bytes BuildKeyFor encodes; a RecordHash part is
  // its null byte plus the 16 hash bytes copied from the record.
  if (field.FieldNumber() == RecordIDFieldNumber) return 5;
  if (field.FieldNumber() == RecordHashFieldNumber) return 17;
  return static_cast<std::int32_t>(FieldKeySize(field)) + 1;
}

// Searches the definitions passed in, which may not be checked yet, rather than the table's;
// nullptr when no field has the number, and each caller chooses whether to raise or count it as
// zero.
const TFieldDescriptor* FindDefinition(int fieldCount, const TFieldDescriptor* fields, std::int16_t number) {
  for (int i = 0; i < fieldCount; ++i) {
    if (fields[i].FieldNumber() == number) return &fields[i];
  }
  return nullptr;
}

// Locale comparisons may return any magnitude; folding them to -1, 0 or 1 keeps negation for
// descending parts and the callers' result range the same as a byte comparison.
int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

}  // namespace

// Index definitions.

int TDataCursor::GetIndexCount() { return table_->GetIndexCount(); }

void TDataCursor::SetIndexCount(int count) { table_->SetIndexCount(count); }

bool TDataCursor::HasDefaultPrimaryIndex() { return table_->HasNoPrimaryIndex(); }

const TIndexDescriptor& TDataCursor::GetIndexDefinition(int number) { return table_->GetIndexDef(number); }

// The active layout keeps key sizes, offsets and flags taken from the definition, so it is rebuilt
// when the changed index is the active one; otherwise keys would be built with the old offsets.
void TDataCursor::SetIndexDefinition(int number, const TIndexDescriptor& descriptor) {
  table_->SetIndexDef(number, descriptor);
  if (number == active_.Number) LoadActiveIndex(active_.Number);
}

void TDataCursor::UpdateIndexDefText(int number, const TIndexDescriptor& descriptor) {
  table_->UpdateIndexDefText(number, descriptor);
  if (number == active_.Number) LoadActiveIndex(active_.Number);
}

bool TDataCursor::IndexExists(const std::string& name) { return table_->IndexNameExists(name); }

bool TDataCursor::IsUniqueIndex(int number) { return table_->GetIndexDef(number).Unique(); }

// The primary index's stored name is cleared by ValidateIndexDefinitions, so it is shown under a
// fixed name.
std::string TDataCursor::IndexDisplayName(int number) {
  if (number == PrimaryIndex) return "Primary";
  return table_->GetIndexDef(number).Name();
}

// Once any field carries its own descending flag, the per-field flags govern every part; only when
// none is set does the index-wide flag apply, e.g. no field flags and Descending true make each
// part descending.
bool TDataCursor::KeyFieldDescending(const TIndexDescriptor& index, int position) {
  const int count = std::min<int>(index.FieldCount(), MaxIndexKeyFields);
  for (int i = 0; i < count; ++i) {
    if (index.FieldDescending(i)) return index.FieldDescending(position);
  }
  return index.Descending();
}

// With allowLonger, the index may have more fields than requested and matches on its leading ones,
// e.g. requested fields 3,5 match an index on 3,5,7. Case sensitivity matters only for string
// fields, and a field unknown to the table skips that check.
bool TDataCursor::IndexMatchesFields(const TIndexDescriptor& requested, const TIndexDescriptor& index,
                                     bool compareDescending, bool allowLonger) {
  const int wanted = requested.FieldCount();
  const int present = index.FieldCount();
  if (allowLonger ? present < wanted : present != wanted) return false;
  if (compareDescending && requested.Descending() != index.Descending()) return false;
  for (int i = 0; i < wanted; ++i) {
    if (requested.FieldNumber(i) != index.FieldNumber(i)) return false;
    if (compareDescending && requested.FieldDescending(i) != index.FieldDescending(i)) return false;
    const TFieldDescriptor* field = TableField(requested.FieldNumber(i));
    if (field != nullptr && field->DataType() == fldString && requested.CaseInsensitive() != index.CaseInsensitive()) {
      return false;
    }
  }
  return true;
}

// A count outside 1..MaxIndexKeyFields returns false without touching indexNumber. The primary is
// tried first, then each secondary in order, and the first index whose leading fields match wins.
bool TDataCursor::FindIndexForFields(int count, const std::int16_t* fieldNumbers, std::uint8_t& indexNumber,
                                     bool compareDescending, bool caseInsensitive) {
  if (count < 1 || count > MaxIndexKeyFields) return false;
  TIndexDescriptor requested;
  requested.SetFieldCount(static_cast<std::uint8_t>(count));
  requested.SetCaseInsensitive(caseInsensitive);
  for (int i = 0; i < count; ++i) requested.SetFieldNumber(i, fieldNumbers[i]);
  for (int number = 0; number <= table_->GetIndexCount(); ++number) {
    if (IndexMatchesFields(requested, table_->GetIndexDef(number), compareDescending, true)) {
      indexNumber = static_cast<std::uint8_t>(number);
      return true;
    }
  }
  return false;
}

// Normalises the definitions in place before they are stored: the primary loses its name and is
// forced unique, and each secondary's name is trimmed, must start with an identifier character and
// must differ, ignoring case, from every earlier slot's name. Each key must also fit a third of
// the page space that remains after IndexPageHeaderSize.
void TDataCursor::ValidateIndexDefinitions(std::uint32_t pageSize, int secondaryCount, TIndexSlots& indexes,
                                           int fieldCount, const TFieldDescriptor* fields) {
  const std::int32_t third = (static_cast<std::int32_t>(pageSize) - IndexPageHeaderSize) / 3;
  for (int slot = 0; slot <= secondaryCount; ++slot) {
    TIndexDescriptor& index = indexes[static_cast<std::size_t>(slot)];
    const bool primary = slot == 0;
    if (primary) {
      index.SetName("");
      index.SetUnique(true);
      if (index.FieldCount() == 0 || index.FieldNumber(0) == 0) {
        // An empty primary is replaced by the default one and skips the size checks below.
        index = DefaultPrimaryIndexDescriptor();
        continue;
      }
    } else {
      const std::string name = TrimText(index.Name());
      index.SetName(name);
      if (name.empty() || !IsIdentStartChar(name[0])) Raise(errInvalidIndexName, {}, name);
      for (int other = 1; other < slot; ++other) {
        if (SameText(TrimText(indexes[static_cast<std::size_t>(other)].Name()), name)) {
          Raise(errIndexExists, {}, name);
        }
      }
    }
    const std::string indexName = primary ? "Primary" : index.Name();
    int count = 0;
    const std::int32_t length = KeyFieldsLength(index, count, [&](std::int16_t number) {
      const TFieldDescriptor* field = FindDefinition(fieldCount, fields, number);
      if (field == nullptr) Raise(errInvalidIndexField, std::to_string(number), indexName);
      if (field->DataType() == fldBlob) Raise(errInvalidIndexFieldName, field->Name(), indexName);
      return KeyPartLength(*field);
    });
    // The record ID that ends every key of a non-unique index counts
    // against the limits: a key must fit its buffer and a third of a page.
    const std::int32_t total = length + (index.Unique() ? 0 : 4);
    // A zero length means the first field number was 0. For example, a non-unique index on
    // RecordHash alone has length 17 and total 21, and both must stay within MaxKeySize and the
    // third of a page.
    if (length == 0 || total > MaxKeySize || total > third) Raise(errInvalidKeySize, {}, indexName);
    index.SetFieldCount(static_cast<std::uint8_t>(count));
    index.SetKeySize(static_cast<std::uint16_t>(total));
  }
  // The text index sits in its own slot outside 0..secondaryCount. Its fields, up to the first
  // number 0, must be strings or memo BLOBs, and every other property is fixed here whatever the
  // caller passed.
  TIndexDescriptor& text = indexes[TextIndex];
  int count = 0;
  for (int i = 0; i < MaxIndexKeyFields; ++i) {
    const std::int16_t number = text.FieldNumber(i);
    if (number == 0) break;
    const TFieldDescriptor* field = FindDefinition(fieldCount, fields, number);
    if (field == nullptr) Raise(errInvalidIndexField, std::to_string(number), TextIndexName);
    const bool memo = field->DataType() == fldBlob && field->Subtype() == fldstMemo;
    if (field->DataType() != fldString && !memo) Raise(errInvalidIndexFieldName, field->Name(), TextIndexName);
    ++count;
  }
  text.SetName(TextIndexName);
  text.SetKeySize(TextKeySize);
  text.SetCompression(icFull);
  text.SetNoKeyStats(true);
  text.SetUnique(false);
  text.SetFieldCount(static_cast<std::uint8_t>(count));
}

// Sizes each key as ValidateIndexDefinitions would, but on a copy: an unknown field counts 0
// instead of raising. The largest key picks the page, e.g. 300 bytes gives 8192 and anything above
// 512 gives 16384.
std::uint32_t TDataCursor::CalcIndexPageSize(int fieldCount, const TFieldDescriptor* fields, const TIndexSlots& indexes,
                                             int secondaryCount) {
  std::int32_t largest = 0;
  for (int slot = 0; slot <= secondaryCount; ++slot) {
    TIndexDescriptor index = indexes[static_cast<std::size_t>(slot)];
    if (slot == 0 && (index.FieldCount() == 0 || index.FieldNumber(0) == 0)) index = DefaultPrimaryIndexDescriptor();
    int count = 0;
    std::int32_t length = KeyFieldsLength(index, count, [&](std::int16_t number) {
      const TFieldDescriptor* field = FindDefinition(fieldCount, fields, number);
      if (field == nullptr) return 0;
      // Definitions not yet checked carry no physical sizes.
      TFieldDescriptor sized = *field;
      ComputeFieldPhysicalSize(sized);
      return KeyPartLength(sized);
    });
    // The primary is left without the trailing record ID because validation forces it unique.
    if (!(slot == 0 || index.Unique())) length += 4;
    largest = std::max(largest, length);
  }
  if (largest <= 256) return 4096;
  if (largest <= 512) return 8192;
  return 16384;
}

// The active index.

void TDataCursor::LoadActiveIndex(std::uint8_t number) {
  // Built in the spare layout and swapped in whole, so that a failure
  // leaves the active one as it was; the two keep their part storage, and
  // switching between indexes (each write walks all of them) takes nothing
  // from the heap.
  spareWhole_ = false;
  // spareWhole_ stays false while the spare is rebuilt, so RestoreActiveIndex never swaps in a
  // half-built layout if building raises.
  if (!TakeKeptLayout(number, spareIndex_)) {
    // Taken first: a change while the layout is built leaves it unkept.
    const TLayoutStamp stamp = LayoutStampNow();
    BuildLayout(spareIndex_, number);
    KeepLayout(spareIndex_, stamp);
  }
  // layoutLoads_ counts each swap-in, and a TActiveIndexKeeper compares it with its saved count to
  // learn whether the spare holds a layout that was active in its scope.
  active_.Swap(spareIndex_);
  spareWhole_ = true;
  ++layoutLoads_;
}

std::string_view TDataCursor::ActiveIndexName() {
  // An active number at or beyond IndexSlotCount has no definition to name, so an empty view is
  // returned.
  if (table_ == nullptr || active_.Number >= IndexSlotCount) return {};
  return table_->GetIndexDef(active_.Number).NameView();
}

// A kept layout is reused only while the definitions epoch, the table and the locale all match
// those in force when it was built.
TLayoutStamp TDataCursor::LayoutStampNow() const { return {DefinitionsEpoch(), table_, locale_}; }

bool TDataCursor::TakeKeptLayout(std::uint8_t number, TActiveIndex& into) const {
  if (number >= IndexSlotCount || !keptLayouts_) return false;
  const TKeptLayouts& kept = *keptLayouts_;
  // Valid holds one bit per index number, set by KeepLayout.
  if ((kept.Valid >> number & 1u) == 0 || !(kept.Stamp == LayoutStampNow())) return false;
  into = kept.Layouts[number];
  return true;
}

// The store is allocated on first use. A new stamp clears every validity bit before this layout is
// stored, so layouts built under different definitions or locales are never mixed.
void TDataCursor::KeepLayout(const TActiveIndex& layout, const TLayoutStamp& stamp) {
  if (layout.Number >= IndexSlotCount || table_ == nullptr) return;
  if (!keptLayouts_) keptLayouts_ = std::make_unique<TKeptLayouts>();
  TKeptLayouts& kept = *keptLayouts_;
  if (!(kept.Stamp == stamp)) {
    kept.Valid = 0;
    kept.Stamp = stamp;
  }
  kept.Layouts[layout.Number] = layout;
  kept.Valid |= 1u << layout.Number;
}

// Natural order, the opening index and a cursor without a table get a reset layout with no parts
// and no key. A number past the text slot, or a secondary number past the table's count, raises.
void TDataCursor::BuildLayout(TActiveIndex& index, std::uint8_t number) {
  index.Reset(number);
  if (number == NaturalOrder || number == OpeningIndex || table_ == nullptr) {
    return;
  }
  if (number > TextIndex || (number != TextIndex && number > table_->GetIndexCount())) {
    Raise(errInvalidIndexName, {}, std::to_string(number));
  }
  const TIndexDescriptor& descriptor = table_->GetIndexDef(number);
  index.KeyLength = descriptor.KeySize();
  index.Descending = descriptor.Descending();
  index.CaseInsensitive = descriptor.CaseInsensitive();
  // The primary's keys never carry a trailing record ID, whatever its stored flag says.
  index.Unique = descriptor.Unique() || number == PrimaryIndex;
  index.Compression = descriptor.Compression();
  index.NoKeyStats = descriptor.NoKeyStats();
  index.Text = number == TextIndex;
  if (index.Text) {
    // Text keys have a fixed size and no parts; only a zero locale allows byte-wise comparison.
    index.KeyLength = TextKeySize;
    index.PlainCompare = locale_ == 0;
    return;
  }
  // Each part takes its key size plus one null byte. For example, parts of 4 and 10 bytes sit at
  // offsets 0 and 5, and the sum 16 plus 4 for a non-unique index must equal the stored key size
  // of 20.
  std::int32_t offset = 0;
  for (int i = 0; i < MaxIndexKeyFields && i < descriptor.FieldCount(); ++i) {
    const std::int16_t fieldNumber = descriptor.FieldNumber(i);
    if (fieldNumber == 0) break;
    const TFieldDescriptor* field = table_->GetFieldDef(fieldNumber);
    if (field == nullptr || field->DataType() == fldBlob) Raise(errHeaderCorrupt);
    TKeyPart part;
    part.FieldNumber = fieldNumber;
    part.Descending = KeyFieldDescending(descriptor, i);
    part.IsString = field->DataType() == fldString;
    part.IsInt32 = field->DataType() == fldInteger || field->DataType() == fldDate || field->DataType() == fldTime;
    part.Offset = offset;
    part.KeySize = KeyPartLength(*field) - 1;
    part.Field = field;
    offset += part.KeySize + 1;
    // A descending part, or a string part compared through a locale, rules out comparing whole
    // keys byte by byte.
    if (part.Descending || (part.IsString && locale_ != 0)) index.PlainCompare = false;
    index.Parts.push_back(part);
  }
  // A key layout that does not add up to the stored key size cannot be
  // read safely.
  if (index.Parts.empty() || offset + (index.Unique ? 0 : 4) != index.KeyLength ||
      index.KeyLength > static_cast<std::int32_t>(KeyBufferSize)) {
    Raise(errHeaderCorrupt);
  }
}

// Bitmap navigation is updated after every change of layout because it depends on the active
// index.
void TDataCursor::SetActiveIndex(std::uint8_t number) {
  if (number == active_.Number) return;
  LoadActiveIndex(number);
  UpdateBitmapNavigation();
}

// A loads value of all ones means the keeper asked for no swap-back. Otherwise the spare is reused
// only when it is complete, a load has happened since the keeper's count and it holds the wanted
// number; in every other case the layout is loaded again.
void TDataCursor::RestoreActiveIndex(std::uint8_t number, std::uint64_t loads) {
  if (number == active_.Number) return;
  // Loaded since `loads`, the spare holds a layout that was active within
  // the caller's scope, where no definition changes.
  if (spareWhole_ && loads != ~std::uint64_t{0} && layoutLoads_ != loads && spareIndex_.Number == number) {
    active_.Swap(spareIndex_);
    ++layoutLoads_;
    UpdateBitmapNavigation();
    return;
  }
  SetActiveIndex(number);
}

void TDataCursor::SwitchIndex(std::uint8_t number) {
  if (number == active_.Number) return;
  // The range belongs to the old index's key layout, so it is cleared before the switch; filters
  // and range are then applied again and the cursor resettled. Running inside Operation lets a
  // table change restart the whole switch.
  Operation([&] {
    ClearRange();
    SetActiveIndex(number);
    UpdateBitmapNavigation();
    ApplyRangeAndFilters();
    Resettle();
  });
}

// Names are trimmed and compared ignoring case against slots 0 through the index count, with the
// primary's stored name empty, so the text index is never reached by name; an unknown name raises.
void TDataCursor::SetIndexName(const std::string& name) {
  // The primary index named again (a statement's result each run).
  if (name.empty() && active_.Number != NaturalOrder && ActiveIndexName().empty()) return;
  const std::string trimmed = TrimText(name);
  if (active_.Number != NaturalOrder && SameText(trimmed, std::string(ActiveIndexName()))) return;
  for (int number = 0; number <= table_->GetIndexCount(); ++number) {
    if (SameText(TrimText(table_->GetIndexDef(number).Name()), trimmed)) {
      SwitchIndex(static_cast<std::uint8_t>(number));
      return;
    }
  }
  Raise(errInvalidIndexName, {}, trimmed);
}

// In natural order a bookmark is a 4-byte record number; otherwise it is the active key.
std::int32_t TDataCursor::GetBookmarkSize() const { return active_.Number == NaturalOrder ? 4 : active_.KeyLength; }

// Keys.

namespace {

// Most keys are a few bytes long: zeroed by two stores that may overlap
// rather than through a call.
inline void ZeroKey(std::uint8_t* key, std::size_t length) {
  // Length 12 stores bytes 0-7 and 4-11, overlapping in four bytes, and length 5 stores 0-3 and
  // 1-4. Lengths below 4 or above 16 go through memset.
  if (length >= 8 && length <= 16) {
    const std::uint64_t zero = 0;
    std::memcpy(key, &zero, sizeof zero);
    std::memcpy(key + length - sizeof zero, &zero, sizeof zero);
  } else if (length >= 4 && length < 8) {
    const std::uint32_t zero = 0;
    std::memcpy(key, &zero, sizeof zero);
    std::memcpy(key + length - sizeof zero, &zero, sizeof zero);
  } else {
    std::memset(key, 0, length);
  }
}

}  // namespace

// The key is zeroed first, so a null field leaves its null byte and data bytes at 0, while a
// present value gets a null byte of 1 before its encoded bytes. A non-unique index then takes the
// record ID in its last 4 bytes.
void TDataCursor::BuildKeyFor(const TActiveIndex& index, const std::uint8_t* record, std::uint8_t* key) {
  // Natural order has no key: a non-unique layout's record ID would land
  // before the buffer.
  if (index.KeyLength == 0) return;
  ZeroKey(key, static_cast<std::size_t>(index.KeyLength));
  for (const TKeyPart& part : index.Parts) {
    std::uint8_t* at = key + part.Offset;
    if (part.FieldNumber == RecordIDFieldNumber) {
      at[0] = 1;
      EncodeIntegerKey(GetRecordID(record), at + 1);
      continue;
    }
    if (part.FieldNumber == RecordHashFieldNumber) {
      at[0] = 1;
      std::memcpy(at + 1, record + RecordHashWordOffset, 16);
      continue;
    }
    const std::uint8_t* slot = record + part.Field->NullOffset();
    if (slot[0] == 0) continue;
    at[0] = 1;
    if (part.IsInt32) {
      std::int32_t value;
      std::memcpy(&value, slot + 1, sizeof value);
      EncodeIntegerKey(value, at + 1);
      continue;
    }
    BuildFieldIndexKey(*part.Field, slot + 1, at + 1, locale_, index.CaseInsensitive);
  }
  if (!index.Unique) EncodeIntegerKey(GetRecordID(record), key + index.KeyLength - 4);
}

void TDataCursor::BuildKey(const std::uint8_t* record, std::uint8_t* key) { BuildKeyFor(active_, record, key); }

namespace {

// Compares two key texts of at most `count` bytes through a locale.
int CompareKeyText(TLocaleID locale, const std::uint8_t* a, const std::uint8_t* b, std::int32_t count) {
  // CompareTextLocale takes terminated text, so each side is copied and terminated; count must not
  // exceed KeyBufferSize.
  char left[KeyBufferSize + 1];
  char right[KeyBufferSize + 1];
  std::memcpy(left, a, static_cast<std::size_t>(count));
  std::memcpy(right, b, static_cast<std::size_t>(count));
  left[count] = 0;
  right[count] = 0;
  return Sign(CompareTextLocale(locale, left, right, false, 0));
}

}  // namespace

// Only the first length bytes are compared, which lets partial keys match as prefixes. Text keys
// are compared in three regions: raw bytes before the word, the word through the locale, then the
// raw tail up to TextKeySize. Part-by-part comparison compares a locale string's null byte first
// and flips the result for descending parts. Bytes left after the last part, such as a non-unique
// index's record ID, are compared ascending.
int TDataCursor::CompareKeys(const void* left, const void* right, std::int32_t length) {
  const auto* a = static_cast<const std::uint8_t*>(left);
  const auto* b = static_cast<const std::uint8_t*>(right);
  if (length <= 0) return 0;
  length = std::min(length, static_cast<std::int32_t>(KeyBufferSize));
  if (active_.PlainCompare) return CompareBuffers(a, b, static_cast<std::size_t>(length), false);
  if (active_.Text) {
    int result = CompareBuffers(a, b, static_cast<std::size_t>(std::min(length, TextKeyWordOffset)), false);
    if (result != 0 || length <= TextKeyWordOffset) return result;
    const std::int32_t words = std::min(length - TextKeyWordOffset, TextKeyWordSize);
    result = CompareKeyText(locale_, a + TextKeyWordOffset, b + TextKeyWordOffset, words);
    if (result != 0 || length <= TextKeyWordOffset + TextKeyWordSize) return result;
    const std::int32_t tail = TextKeyWordOffset + TextKeyWordSize;
    return CompareBuffers(a + tail, b + tail, static_cast<std::size_t>(std::min(length, TextKeySize) - tail), false);
  }
  std::int32_t remaining = length;
  std::int32_t at = 0;
  for (const TKeyPart& part : active_.Parts) {
    if (remaining <= 0) return 0;
    if (part.IsString && locale_ != 0) {
      int result = CompareBuffers(a + at, b + at, 1, part.Descending);
      if (result != 0) return result;
      --remaining;
      const std::int32_t count = std::min(part.KeySize, remaining);
      if (count > 0) {
        result = CompareKeyText(locale_, a + at + 1, b + at + 1, count);
        if (part.Descending) result = -result;
        if (result != 0) return result;
      }
      remaining -= count;
    } else {
      const std::int32_t count = std::min(part.KeySize + 1, remaining);
      const int result = CompareBuffers(a + at, b + at, static_cast<std::size_t>(count), part.Descending);
      if (result != 0) return result;
      remaining -= count;
    }
    at += part.KeySize + 1;
  }
  if (remaining > 0) return CompareBuffers(a + at, b + at, static_cast<std::size_t>(remaining), false);
  return 0;
}

// Rebuilds the current record's key with the active layout and reports whether its first length
// bytes compare equal.
bool TDataCursor::CompareWithCurrentKey(const std::uint8_t* key, std::int32_t length) {
  TKeyBuffer current{};
  BuildKey(current_.data(), current.data());
  return CompareKeys(current.data(), key, length) == 0;
}

// A cursor that is not placed on an entry answers with the key it was last positioned by.
const std::uint8_t* TDataCursor::GetCurrentKey() const {
  if (page_ == nullptr || active_.Number == NaturalOrder) return nullptr;
  if (unplaced_) return unplacedKey_.data();
  return page_->GetEntryKey(entry_);
}

// The first and last entries of the sort table are the characters that sort lowest and highest;
// PadKey fills string parts with them.
std::uint8_t TDataCursor::LowestChar() const { return sortTable_[0]; }

std::uint8_t TDataCursor::HighestChar() const { return sortTable_[255]; }

// Fills bytes from length to the end of the key, making the lowest or highest key that starts with
// the given prefix. A descending part swaps the fill, string parts use the sort characters and
// other parts use 0x00 or 0xFF. For example, an ascending 5-byte integer part at offset 0, padded
// high from length 0, becomes five 0xFF bytes.
void TDataCursor::PadKey(std::uint8_t* key, std::int32_t length, bool high) {
  const std::int32_t keyLength = active_.KeyLength;
  if (length >= keyLength) return;
  length = std::max(length, 0);
  const std::uint8_t lowChar = LowestChar();
  const std::uint8_t highChar = HighestChar();
  if (active_.Text) {
    for (std::int32_t i = length; i < TextKeySize; ++i) {
      if (i < TextKeyWordOffset) {
        key[i] = high ? 0xFF : 0x00;
      } else if (i < TextKeyWordOffset + TextKeyWordSize) {
        key[i] = high ? highChar : lowChar;
      } else {
        key[i] = high ? 0xFF : 0x00;
      }
    }
    return;
  }
  std::int32_t end = 0;
  for (const TKeyPart& part : active_.Parts) {
    const std::int32_t partEnd = part.Offset + part.KeySize + 1;
    end = partEnd;
    if (partEnd <= length) continue;
    const bool fillHigh = high != part.Descending;
    const std::uint8_t fill = part.IsString ? (fillHigh ? highChar : lowChar) : (fillHigh ? 0xFF : 0x00);
    for (std::int32_t i = std::max(length, part.Offset); i < partEnd; ++i) key[i] = fill;
  }
  // Bytes past the last part, such as a non-unique record ID, follow `high` directly.
  for (std::int32_t i = std::max(length, end); i < keyLength; ++i) key[i] = high ? 0xFF : 0x00;
}

void TDataCursor::PadKeyLow(std::uint8_t* key, std::int32_t length) { PadKey(key, length, false); }

void TDataCursor::PadKeyHigh(std::uint8_t* key, std::int32_t length) { PadKey(key, length, true); }

// Counts the whole leading fields with their null bytes, plus the next field's null byte and
// partialLength bytes, capped at the key length. For example, parts of 4 and 10 bytes, fieldCount
// 1 and partialLength 3 give 5 + 4 = 9.
std::int32_t TDataCursor::PartialKeyLength(int fieldCount, std::int32_t partialLength) const {
  std::int32_t length = 0;
  for (int i = 0; i < fieldCount && i < active_.FieldCount(); ++i) {
    length += active_.Parts[static_cast<std::size_t>(i)].KeySize + 1;
  }
  if (partialLength > 0) length += partialLength + 1;
  return std::min(length, active_.KeyLength);
}

}  // namespace pictova::db
