// What cursors read and write of a table: header items, field and index
// descriptors, and the buffers of records, pages and blocks.

#include <algorithm>
#include <cstring>
#include <limits>

#include "db/core/char_classes.h"
#include "db/core/field_types.h"
#include "db/core/index_keys.h"
#include "db/core/path_names.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_table.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_table.h"

namespace pictova::db {

namespace {

// Names match when they compare equal under CompareShortText once blanks are trimmed from both, so
// "Idx " and "Idx" are the same name; index name checks use this.
bool SameName(const std::string& a, const std::string& b) { return CompareShortText(TrimBlanks(a), TrimBlanks(b)) == 0; }

}  // namespace

// Data header.

void TDataTable::SetRecordCount(std::int32_t count) { dataFile_.SetInt32Item(datahdr::RecordCount, count); }

// A damaged count stays within `most` (an append passes the slots, its own
// already taken: an open refuses a count past them), and a delete never
// takes it below 0; verification reports it.
void TDataTable::IncRecordCount(std::int32_t most) {
  // Example with most = 10: a count of 9 becomes 10, and a count already at 10 stays 10.
  const std::int32_t count = GetRecordCount();
  // The header is written in place and then flagged pending, so the new count is written by the
  // next flush.
  SetHeaderInt32(dataFile_.Header(), datahdr::RecordCount, count < most ? count + 1 : count);
  dataFile_.SetPendingChange();
}

void TDataTable::DecRecordCount() {
  const std::int32_t count = GetRecordCount();
  // A count of 0 stays 0 instead of going to -1.
  SetHeaderInt32(dataFile_.Header(), datahdr::RecordCount, count > 0 ? count - 1 : count);
  dataFile_.SetPendingChange();
}

std::int32_t TDataTable::GetFreeRecord() const {
  const std::int32_t first = dataFile_.GetInt32Item(datahdr::FirstFreeRecord);
  // A first free record of 0 means the free list is empty, so the next fresh record number is
  // returned instead. Example: free 0 and next 57 give 57; free 12 gives 12.
  return first != 0 ? first : dataFile_.GetInt32Item(datahdr::NextRecordNumber);
}

void TDataTable::SetFreeRecord(std::int32_t record) { dataFile_.SetInt32Item(datahdr::FirstFreeRecord, record); }

std::int32_t TDataTable::GetNextRecordID() const { return dataFile_.GetInt32Item(datahdr::LastRecordID); }

void TDataTable::SetNextRecordID(std::int32_t id) { dataFile_.SetInt32Item(datahdr::LastRecordID, id); }

std::int32_t TDataTable::TakeNextRecordID() {
  // The header item holds the last ID handed out, so each call stores and returns the ID after it.
  const std::int32_t id = IncrementWrapped(GetNextRecordID());
  SetNextRecordID(id);
  return id;
}

std::int32_t TDataTable::GetLastAutoIncValue() const { return dataFile_.GetInt32Item(datahdr::LastAutoIncValue); }

void TDataTable::SetLastAutoIncValue(std::int32_t value) { dataFile_.SetInt32Item(datahdr::LastAutoIncValue, value); }

std::int32_t TDataTable::TakeNextBlobID() {
  // BLOB IDs are handed out the same way as record IDs, from their own header item.
  const std::int32_t id = IncrementWrapped(dataFile_.GetInt32Item(datahdr::LastBlobID));
  dataFile_.SetInt32Item(datahdr::LastBlobID, id);
  return id;
}

// These header items are stored as unsigned 16-bit values and widened here.
int TDataTable::GetFieldCount() const { return dataFile_.GetUInt16Item(datahdr::FieldCount); }

int TDataTable::GetBlobFieldCount() const { return dataFile_.GetUInt16Item(datahdr::BlobFieldCount); }

std::int32_t TDataTable::GetPhysicalRecordSize() const { return dataFile_.GetUInt16Item(datahdr::RecordLength); }

std::uint32_t TDataTable::GetBlobBlockSize() const {
  // The block size is stored as a signed 32-bit item and read back as unsigned.
  return static_cast<std::uint32_t>(dataFile_.GetInt32Item(datahdr::BlobBlockSize));
}

TLocaleID TDataTable::GetLocaleID() const { return static_cast<TLocaleID>(dataFile_.GetInt32Item(datahdr::LocaleID)); }

std::uint16_t TDataTable::GetUserMajorVersion() const { return dataFile_.GetUInt16Item(datahdr::UserMajorVersion); }

std::uint16_t TDataTable::GetUserMinorVersion() const { return dataFile_.GetUInt16Item(datahdr::UserMinorVersion); }

std::string TDataTable::GetDescription() const {
  const std::uint8_t* header = dataFile_.Header();
  // The byte at the description offset holds its length. It is clamped to 100 so a damaged length
  // never reads past the stored characters.
  const std::size_t length = std::min<std::size_t>(header[datahdr::Description], 100);
  // The characters follow the length byte directly.
  return std::string(reinterpret_cast<const char*>(header + datahdr::Description + 1), length);
}

double TDataTable::GetLastUpdated() const {
  double stored = 0;
  // The double is copied out byte by byte because the header offset need not be aligned for a
  // double; the stored value is shifted by LastUpdateBias.
  std::memcpy(&stored, dataFile_.Header() + datahdr::LastUpdate, sizeof stored);
  return stored + LastUpdateBias;
}

void TDataTable::SetTableInfo(const TTableInfo& info, const std::uint8_t* encryptedDigest) {
  // The header holds 100 characters of description; a longer one is
  // refused, never cut.
  if (info.Description.size() > 100) RaiseTableError(errHeaderCorrupt);
  std::uint8_t* header = dataFile_.Header();
  SetHeaderInt32(header, datahdr::LocaleID, static_cast<std::int32_t>(info.LocaleID));
  SetHeaderUInt16(header, datahdr::UserMajorVersion, info.UserMajorVersion);
  // A negative last auto-increment value is stored as 0.
  SetHeaderInt32(header, datahdr::LastAutoIncValue, info.LastAutoIncValue < 0 ? 0 : info.LastAutoIncValue);
  SetHeaderInt32(header, datahdr::BlobBlockSize, static_cast<std::int32_t>(info.BlobBlockSize));
  SetHeaderInt32(header, datahdr::IndexPageSize, static_cast<std::int32_t>(info.IndexPageSize));
  // The length byte and all 100 characters are cleared, so no tail of a longer old description is
  // left behind.
  std::memset(header + datahdr::Description, 0, 101);
  // The length fits in one byte because longer descriptions were refused above.
  header[datahdr::Description] = static_cast<std::uint8_t>(info.Description.size());
  std::memcpy(header + datahdr::Description + 1, info.Description.data(), info.Description.size());
  // Without a digest the change is one in place: the table stays as its
  // data is, encrypted or not, under the same password.
  if (encryptedDigest != nullptr) {
    header[datahdr::Encrypted] = info.Encrypted ? 1 : 0;
    // The digest is 16 bytes, copied as given.
    std::memcpy(header + datahdr::PasswordDigest, encryptedDigest, 16);
  }
  SetHeaderUInt16(header, datahdr::UserMinorVersion, info.UserMinorVersion);
  // Header items written directly through Header() are only flagged here and reach the file at the
  // next flush.
  dataFile_.SetPendingChange();
}

TTableContents TDataTable::Contents() {
  // Takes a snapshot of the change counters and record counts together with this table.
  return {
      this, GetDataChangeCount(), GetIndexChangeCount(), GetBlobChangeCount(), GetRecordCount(), GetRecordSlotCount()};
}

// A table without a BLOB file reports 0 blocks and, below, a size of 0.
std::int32_t TDataTable::GetBlobBlockCount() { return HasBlobFile() ? blobFile_.GetBlockCount() : 0; }

std::int64_t TDataTable::GetDataFileSize() { return dataFile_.GetExpectedFileSize(); }

std::int64_t TDataTable::GetIndexFileSize() { return indexFile_.GetExpectedFileSize(); }

std::int64_t TDataTable::GetBlobFileSize() { return HasBlobFile() ? blobFile_.GetExpectedFileSize() : 0; }

// The caller's buffer must hold FileHeaderSize bytes; the same holds for the index and BLOB header
// copies.
void TDataTable::GetDataHeader(std::uint8_t* header) const { std::memcpy(header, dataFile_.Header(), FileHeaderSize); }

void TDataTable::GetIndexHeader(std::uint8_t* header) const { std::memcpy(header, indexFile_.Header(), FileHeaderSize); }

void TDataTable::GetBlobHeader(std::uint8_t* header) const { std::memcpy(header, blobFile_.Header(), FileHeaderSize); }

// Field descriptors.

const TFieldDescriptor* TDataTable::FindFieldDefByNumber(int number) {
  const TDataFile& file = dataFile_;
  // The record ID and record hash fields are taken straight by number, without the search by
  // position.
  if (number == RecordIDFieldNumber || number == RecordHashFieldNumber) return file.FieldDef(number);
  const int count = GetFieldCount();
  // User fields sit at positions 1 through the field count.
  for (int position = 1; position <= count; ++position) {
    // Positions with no descriptor are skipped.
    TFieldDescriptor* field = dataFile_.FieldDefToNote(position);
    if (field != nullptr && field->FieldNumber() == number) {
      // The position is stored on the descriptor so callers such as GetFieldNumber can read it
      // back.
      field->SetPosition(static_cast<std::uint16_t>(position));
      return field;
    }
  }
  return nullptr;
}

const TFieldDescriptor* TDataTable::FindFieldDefByName(const std::string& name) {
  // Only names of the same length can match: the others are passed without
  // comparing their letters.
  const auto same = [&](const TFieldDescriptor& field) {
    const std::string_view own = field.NameView();
    return own.size() == name.size() && CompareShortText(own, name) == 0;
  };
  const TDataFile& file = dataFile_;
  // The system fields are checked first, so a user field with the same name is never found by
  // name.
  for (int system : {RecordIDFieldNumber, RecordHashFieldNumber}) {
    const TFieldDescriptor* field = file.FieldDef(system);
    if (same(*field)) return field;
  }
  const int count = GetFieldCount();
  for (int position = 1; position <= count; ++position) {
    TFieldDescriptor* field = dataFile_.FieldDefToNote(position);
    if (field != nullptr && same(*field)) {
      field->SetPosition(static_cast<std::uint16_t>(position));
      return field;
    }
  }
  return nullptr;
}

// Returns 0 when no field has the name, the field number itself when it is negative, and otherwise
// the field's 1-based position as recorded by the search.
int TDataTable::GetFieldNumber(const std::string& name) {
  const TFieldDescriptor* field = FindFieldDefByName(name);
  if (field == nullptr) return 0;
  if (field->FieldNumber() < 0) return field->FieldNumber();
  return field->Position();
}

void TDataTable::SetFieldDef(int position, const TFieldDescriptor& source) {
  // A position below 1, or one without a descriptor, changes nothing.
  TFieldDescriptor* target = position >= 1 ? dataFile_.FieldDef(position) : nullptr;
  if (target == nullptr) return;
  // The edit is made on a copy so it can be compared with the stored descriptor before anything is
  // written.
  TFieldDescriptor changed = *target;
  TFieldDescriptor* field = &changed;
  // Only the number, name, subtype, description, required flag and the min, max and default texts
  // come from the source. Every other byte, such as the data type, keeps the stored value.
  field->SetFieldNumber(source.FieldNumber());
  std::memcpy(field->Bytes + TFieldDescriptor::NameOffset, source.Bytes + TFieldDescriptor::NameOffset, 61);
  field->SetSubtype(source.Subtype());
  std::memcpy(field->Bytes + TFieldDescriptor::DescriptionOffset, source.Bytes + TFieldDescriptor::DescriptionOffset,
              101);
  field->SetRequired(source.Required());
  for (std::size_t offset : {TFieldDescriptor::MinValueOffset, TFieldDescriptor::MaxValueOffset,
                             TFieldDescriptor::DefaultValueOffset}) {
    std::memcpy(field->Bytes + offset, source.Bytes + offset, 101);
  }
  // Descriptors that stay as they are are not written again.
  if (std::memcmp(changed.Bytes, target->Bytes, sizeof changed.Bytes) == 0) return;
  *target = changed;
  // Flags the descriptors so the data file's WriteFieldDefs writes them during FlushOne.
  dataFile_.MarkFieldDefsChanged();
}

// Index header and descriptors.

std::int32_t TDataTable::GetFreeIndexPage() const {
  const std::int32_t first = indexFile_.GetInt32Item(indexhdr::FirstFreePage);
  // The same free-list rule applies as for records: 0 means no freed page, so the next new page
  // number is used.
  return first != 0 ? first : indexFile_.GetInt32Item(indexhdr::NextPageNumber);
}

void TDataTable::SetFreeIndexPage(std::int32_t page) { indexFile_.SetInt32Item(indexhdr::FirstFreePage, page); }

// Slot 0 is the primary index, and slots 1 through the index count are the secondary indexes.
std::int32_t TDataTable::GetIndexRootPage(int slot) const { return indexFile_.RootPage(slot); }

void TDataTable::SetIndexRootPage(int slot, std::int32_t page) { indexFile_.SetRootPage(slot, page); }

std::int32_t TDataTable::GetIndexDataRootPage(int slot) const { return indexFile_.SecondPointer(slot); }

void TDataTable::SetIndexDataRootPage(int slot, std::int32_t page) { indexFile_.SetSecondPointer(slot, page); }

// A verification reads a damaged count it leaves as it is: never past the
// last secondary slot.
int TDataTable::GetIndexCount() const { return std::min(indexFile_.SecondaryCount(), MaxSecondaryIndexes); }

void TDataTable::SetIndexCount(int count) {
  // Definitions are noted as changed before the new count is stored.
  NoteDefinitionsChanged();
  indexFile_.SetSecondaryCount(count);
}

const TIndexDescriptor& TDataTable::GetIndexDef(int slot) const { return indexFile_.Descriptor(slot); }

// A primary slot whose first key field is the record ID field counts as having no primary index of
// its own.
bool TDataTable::HasNoPrimaryIndex() const { return indexFile_.Descriptor(0).FieldNumber(0) == RecordIDFieldNumber; }

bool TDataTable::IndexNameExists(const std::string& name) const {
  const int count = GetIndexCount();
  // Slot 0 is included, so the primary index's name counts as well.
  for (int slot = 0; slot <= count; ++slot) {
    if (SameName(indexFile_.Descriptor(slot).Name(), name)) return true;
  }
  return false;
}

void TDataTable::RaiseIndexDefError(std::uint16_t code, const std::string& field, const std::string& index) const {
  // The error context carries the table, database, field and index names.
  TEngineErrorContext context;
  context.TableName = GetMessageName();
  context.DatabaseName = database_.GetDisplayName();
  context.FieldName = field;
  context.IndexName = index;
  Engine().RaiseError(code, std::move(context));
}

namespace {

// Copies the key definition of an index descriptor into a slot.
void CopyKeyDefinition(TIndexDescriptor& slot, const TIndexDescriptor& definition) {
  slot.SetKeySize(definition.KeySize());
  slot.SetDescending(definition.Descending());
  slot.SetCaseInsensitive(definition.CaseInsensitive());
  slot.SetNoKeyStats(definition.NoKeyStats());
  slot.SetCompression(definition.Compression());
  slot.SetFieldCount(definition.FieldCount());
  // Every key field entry is copied, not just FieldCount of them, so unused entries also take the
  // definition's values. The name and unique flag are left for the caller.
  for (int i = 0; i < MaxIndexKeyFields; ++i) {
    slot.SetFieldNumber(i, definition.FieldNumber(i));
    slot.SetFieldDescending(i, definition.FieldDescending(i));
  }
}

}  // namespace

void TDataTable::AddPrimaryIndexDef(const TIndexDescriptor& definition) {
  const TIndexDescriptor& current = indexFile_.Descriptor(0);
  // A slot with no first key field and no name is treated as never defined.
  const bool empty = current.FieldNumber(0) == 0 && current.Name().empty();
  // A primary index may replace an empty slot or one keyed on the record ID; any other existing
  // primary is refused.
  if (!empty && !HasNoPrimaryIndex()) RaiseTableError(errPrimaryIndexExists);
  if (definition.FieldCount() > MaxIndexKeyFields) RaiseTableError(errIndexLimits);
  for (int i = 0; i < MaxIndexKeyFields; ++i) {
    // Only positive field numbers are looked up, so system fields and unused entries pass without
    // a lookup.
    const TFieldDescriptor* field = definition.FieldNumber(i) > 0 ? FindFieldDefByNumber(definition.FieldNumber(i)) : nullptr;
    // BLOB fields cannot be key fields; the error names the index "Primary".
    if (field != nullptr && field->DataType() == fldBlob) RaiseIndexDefError(errInvalidIndexFieldName, field->Name(), "Primary");
  }
  TIndexDescriptor slot;
  CopyKeyDefinition(slot, definition);
  // A primary index is always unique, whatever the definition says.
  slot.SetUnique(true);
  indexFile_.Descriptor(0) = slot;
  // Both page pointers are cleared, so the index holds no pages until it is built.
  indexFile_.SetRootPage(0, 0);
  indexFile_.SetSecondPointer(0, 0);
  indexFile_.SetPendingChange();
  // Flags the definitions so the index file's WriteIndexDefs writes them during FlushOne.
  indexFile_.MarkIndexDefsChanged();
}

void TDataTable::AddSecondaryIndexDef(const TIndexDescriptor& definition) {
  const int count = GetIndexCount();
  // A definition is refused when every secondary slot is taken or it has too many key fields.
  if (count >= MaxSecondaryIndexes || definition.FieldCount() > MaxIndexKeyFields) RaiseTableError(errIndexLimits);
  const std::string name = definition.Name();
  if (TrimBlanks(name).empty()) RaiseTableError(errIndexNameMissing);
  // Only the first character of the untrimmed name is checked.
  if (!IsIdentStartChar(name[0])) RaiseIndexDefError(errInvalidIndexName, "", name);
  // Only secondary slots are compared here, unlike IndexNameExists, which also checks slot 0.
  for (int slot = 1; slot <= count; ++slot) {
    if (SameName(indexFile_.Descriptor(slot).Name(), name)) RaiseIndexDefError(errIndexExists, "", name);
  }
  for (int i = 0; i < MaxIndexKeyFields; ++i) {
    const TFieldDescriptor* field = definition.FieldNumber(i) > 0 ? FindFieldDefByNumber(definition.FieldNumber(i)) : nullptr;
    if (field != nullptr && field->DataType() == fldBlob) RaiseIndexDefError(errInvalidIndexFieldName, field->Name(), name);
  }
  TIndexDescriptor slot;
  slot.SetName(name);
  CopyKeyDefinition(slot, definition);
  slot.SetUnique(definition.Unique());
  // The new index takes the slot after the last one; for example, with 2 indexes it goes to slot 3
  // and the count becomes 3.
  indexFile_.SetSecondaryCount(count + 1);
  indexFile_.Descriptor(count + 1) = slot;
  indexFile_.SetRootPage(count + 1, 0);
  indexFile_.SetSecondPointer(count + 1, 0);
  indexFile_.SetPendingChange();
  indexFile_.MarkIndexDefsChanged();
}

void TDataTable::SetIndexDef(int slot, const TIndexDescriptor& definition) {
  TIndexDescriptor& target = indexFile_.Descriptor(slot);
  // The descriptor is built from a blank one, so no byte of the old definition survives.
  TIndexDescriptor filled;
  filled.SetName(definition.Name());
  CopyKeyDefinition(filled, definition);
  filled.SetUnique(definition.Unique());
  target = filled;
  // Only the root page is cleared here; the second pointer is kept.
  indexFile_.SetRootPage(slot, 0);
  indexFile_.SetPendingChange();
  indexFile_.MarkIndexDefsChanged();
}

void TDataTable::UpdateIndexDefText(int slot, const TIndexDescriptor& definition) {
  // Only the name and key field entries change. The key size, flags and both page pointers are
  // kept.
  TIndexDescriptor& target = indexFile_.Descriptor(slot);
  target.SetName(definition.Name());
  for (int i = 0; i < MaxIndexKeyFields; ++i) {
    target.SetFieldNumber(i, definition.FieldNumber(i));
    target.SetFieldDescending(i, definition.FieldDescending(i));
  }
  indexFile_.SetPendingChange();
  indexFile_.MarkIndexDefsChanged();
}

void TDataTable::DeleteIndexDef(int slot, bool remove) {
  const int count = GetIndexCount();
  // A removal shifts every slot above the given one down by one.
  if (slot >= 1 && slot <= MaxSecondaryIndexes && remove) {
    for (int s = slot; s < MaxSecondaryIndexes; ++s) {
      indexFile_.Descriptor(s) = indexFile_.Descriptor(s + 1);
      indexFile_.SetRootPage(s, indexFile_.RootPage(s + 1));
      indexFile_.SetSecondPointer(s, indexFile_.SecondPointer(s + 1));
    }
    // The top slot is emptied after the shift so it does not duplicate its neighbour.
    indexFile_.Descriptor(MaxSecondaryIndexes).Clear();
    indexFile_.SetRootPage(MaxSecondaryIndexes, 0);
    indexFile_.SetSecondPointer(MaxSecondaryIndexes, 0);
    // The count drops only if the removed slot was in use.
    if (slot <= count) indexFile_.SetSecondaryCount(count - 1);
  } else if (slot == 0) {
    // A primary keyed on the record ID is left as it is; any other primary is reset to the default
    // descriptor.
    if (!HasNoPrimaryIndex()) {
      indexFile_.SetRootPage(0, 0);
      indexFile_.Descriptor(0) = DefaultPrimaryIndexDescriptor();
    }
  } else {
    // Without a removal, or for a slot out of range, only the root page is cleared and the
    // definition stays.
    indexFile_.SetRootPage(slot, 0);
  }
  indexFile_.SetPendingChange();
  indexFile_.MarkIndexDefsChanged();
}

// BLOB header.

std::int32_t TDataTable::GetFreeBlobBlock() const {
  const std::int32_t first = blobFile_.GetInt32Item(blobhdr::FirstFreeBlock);
  // A first free block of 0 means no freed block, so the next new block number is used.
  return first != 0 ? first : blobFile_.GetInt32Item(blobhdr::NextBlockNumber);
}

void TDataTable::SetFreeBlobBlock(std::int32_t block) { blobFile_.SetInt32Item(blobhdr::FirstFreeBlock, block); }

// Buffers.

void TDataTable::ReleaseRecordBuffer(TRecord* buffer) {
  if (buffer != nullptr) buffer->Unpin();
}

std::unique_ptr<TRecord> TDataTable::NewRecordBuffer() {
  // The new buffer belongs to the caller, is tied to the data file, and starts cleared.
  auto buffer = std::make_unique<TRecord>(dataFile_);
  buffer->Clear();
  return buffer;
}

bool TDataTable::GetIndexPage(TCursorServices* cursor, std::uint8_t indexNumber, std::int32_t page, TPage*& buffer) {
  // A pooled page is GetBuffer's hit, taken here without its call.
  TBuffer* found = indexFile_.PinPooled(page, indexFile_.GetBlockCount());
  // GetBuffer is called only when the pool has no such page.
  const bool ok = found != nullptr || indexFile_.GetBuffer(cursor, indexNumber, found, rdNone, false, page);
  buffer = static_cast<TPage*>(found);
  // A page flagged corrupt is unpinned and not handed out before the error is raised.
  if (buffer != nullptr && buffer->IsCorrupt()) {
    buffer->Unpin();
    buffer = nullptr;
    indexFile_.RaiseBuffersCorrupt();
  }
  return ok;
}

void TDataTable::ReleaseIndexPage(TPage* page) {
  if (page != nullptr) page->Unpin();
}

std::unique_ptr<TPage> TDataTable::NewPage(std::uint8_t indexNumber) {
  // NewCursorPage differs from NewPage only in the TUnzeroedArea tag it passes to the TPage
  // constructor.
  return std::make_unique<TPage>(indexFile_, indexNumber);
}

std::unique_ptr<TPage> TDataTable::NewCursorPage(std::uint8_t indexNumber) {
  return std::make_unique<TPage>(indexFile_, indexNumber, TBuffer::TUnzeroedArea{});
}

bool TDataTable::GetBlobBlock(TCursorServices* cursor, std::int32_t block, bool readAheadAllowed, TBlock*& buffer) {
  TBuffer* found = nullptr;
  // BLOB blocks are read with index number 0 and forward read-ahead, when the caller allows it; no
  // corruption check is made here.
  const bool ok = blobFile_.GetBuffer(cursor, 0, found, rdForward, readAheadAllowed, block);
  buffer = static_cast<TBlock*>(found);
  return ok;
}

void TDataTable::ReleaseBlobBlock(TBlock* block) {
  if (block != nullptr) block->Unpin();
}

bool TDataTable::PinIndexPage(TCursorServices* cursor, std::uint8_t indexNumber, std::int32_t page, TPagePin& pin) {
  // The old pin is released first, so after a failed read the pin holds nothing.
  pin.Release();
  TPage* buffer = nullptr;
  if (!GetIndexPage(cursor, indexNumber, page, buffer)) return false;
  // The pin takes over the pinned page, so the caller does not unpin it separately.
  pin.Adopt(buffer);
  return true;
}

bool TDataTable::PinBlobBlock(TCursorServices* cursor, std::int32_t block, bool readAheadAllowed, TBlockPin& pin) {
  pin.Release();
  TBlock* buffer = nullptr;
  if (!GetBlobBlock(cursor, block, readAheadAllowed, buffer)) return false;
  // The same order of steps applies to BLOB blocks: release the old pin, read the block, then
  // adopt it.
  pin.Adopt(buffer);
  return true;
}

}  // namespace pictova::db
