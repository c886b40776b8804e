// The data file: records, the data header and the field descriptors. The
// header checks of opening and of a table repair are in data_file_checks.cpp.

#include "db/storage/data_file.h"

#include <algorithm>
#include <cstring>

#include "db/core/calendar.h"
#include "db/core/field_types.h"
#include "db/storage/byte_order.h"
#include "db/storage/data_table.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

// Builds one of the two system-field descriptors the constructor keeps apart from the stored
// descriptor table. Stored() hands them out for positions -1 and -2. Their null offsets are the
// fixed record bytes: the ID at 5 (4 bytes) and the hash at 9 (16 bytes).
TFieldDescriptor MakeSystemField(std::int16_t number, const char* name, std::uint8_t type, std::uint8_t subtype,
                                 std::uint16_t size, std::uint16_t physicalSize, std::uint16_t offset) {
  TFieldDescriptor descriptor;
  descriptor.SetFieldNumber(number);
  descriptor.SetName(name);
  descriptor.SetDataType(type);
  descriptor.SetSubtype(subtype);
  descriptor.SetDeclaredSize(size);
  descriptor.SetPhysicalSize(physicalSize);
  descriptor.SetNullOffset(offset);
  return descriptor;
}

}  // namespace

// Records.

void TRecord::LoadFromBuffer(const std::uint8_t* image) {
  // Takes exactly the record length in bytes from the disk image. When the table is encrypted, it
  // deciphers them in place in the record's own area.
  auto& file = static_cast<TDataFile&>(Owner());
  const std::uint32_t size = file.GetBlockDataSize();
  LoadBytes(image, size);
  if (file.Table().IsEncrypted()) file.Table().DecryptBuffer(Data(), size);
}

// The load fills only the first record-length bytes, so only a larger area's tail is zeroed. For
// example, with a record length of 48 in a 64-byte area, bytes 48 to 63 are cleared.
void TRecord::ClearForLoad(std::uint8_t /*indexNumber*/) {
  const std::uint32_t size = static_cast<TDataFile&>(Owner()).GetBlockDataSize();
  if (AllocatedSize() > size) std::memset(Data() + size, 0, AllocatedSize() - size);
  SetDirty(false);
}

// MakeRecordImage pads with zeros from the copied length to the block's end.
void TRecord::SaveToBuffer(std::uint8_t* image) {
  auto& file = static_cast<TDataFile&>(Owner());
  // A data area smaller than the block (freed) saves as zeros.
  file.MakeRecordImage(Data(), std::min<std::size_t>(file.GetBlockDataSize(), AllocatedSize()), image);
  SetDirty(false);
}

// A record's load deciphers the copy when the table is encrypted.
bool TDataFile::LoadCopiesData() const { return !table_.IsEncrypted(); }

// Precondition: length is at most the block data size. For example, a length of 0 gives an
// all-zero block. Enciphering always covers the whole block, padding included.
void TDataFile::MakeRecordImage(const std::uint8_t* data, std::size_t length, std::uint8_t* image) {
  const std::size_t blockData = GetBlockDataSize();
  if (length > 0) std::memcpy(image, data, length);
  if (length < blockData) std::memset(image + length, 0, blockData - length);
  if (table_.IsEncrypted()) table_.EncryptBuffer(image, static_cast<std::uint32_t>(blockData));
}

// Byte 0 holds rsActive or rsDeleted. It marks the record dirty so the pool writes it back.
void TRecord::SetStatus(std::uint8_t status) {
  Data()[RecordStatusOffset] = status;
  SetDirty(true);
}

// Bytes 1 to 4 are read as a free-chain link only when the status byte says deleted.
std::int32_t TRecord::GetNextFreeRecord() const {
  return GetStatus() == rsDeleted ? GetLittleEndianInt32(Data() + RecordNextFreeOffset) : 0;
}

void TRecord::SetNextFreeRecord(std::int32_t record) {
  PutNextFreeRecord(record);
  SetDirty(true);
}

// The caller must mark the record dirty itself if the change is to be written.
void TRecord::PutNextFreeRecord(std::int32_t record) { PutLittleEndianInt32(Data() + RecordNextFreeOffset, record); }

std::int32_t TRecord::GetRecordID() const { return GetLittleEndianInt32(Data() + RecordIDOffset); }

void TRecord::SetRecordID(std::int32_t id) {
  PutLittleEndianInt32(Data() + RecordIDOffset, id);
  SetDirty(true);
}

// Exactly 16 bytes are copied into bytes 9 to 24, ending where the first field's NULL byte starts
// (25).
void TRecord::SetRecordHash(const std::uint8_t* hash) {
  std::memcpy(Data() + RecordHashOffset, hash, 16);
  SetDirty(true);
}

// The data file.

TDataFile::TDataFile(TDataEngine& engine, TDataTable& table)
    : TBufferedFile(engine, table),
      table_(table),
      recordIDField_(MakeSystemField(RecordIDFieldNumber, "RecordID", fldInteger, 0, 0, 4, RecordIDOffset)),
      recordHashField_(MakeSystemField(RecordHashFieldNumber, "RecordHash", fldBytes, 100, 16, 16, RecordHashOffset)) {}

TDataFile::~TDataFile() = default;

// Notes the definitions change before dropping the descriptors, since pointers from FieldDef die
// here. Clearing the flag leaves no descriptor write pending.
void TDataFile::ResetDescriptors() {
  NoteDefinitionsChanged();
  descriptors_.clear();
  descriptorsChanged_ = false;
}

// Starts with no descriptors and next record number 1. The pending-change flag marks the header as
// unwritten.
void TDataFile::CreateNew() {
  TEngineFile::CreateNew();
  InitHeader();
  ResetDescriptors();
  SetHeaderInt32(Header(), datahdr::NextRecordNumber, 1);
  SetPendingChange();
}

// The header must be read before the field count is trusted. The password must be found before
// ReadFieldDefs, because the descriptors are enciphered with it.
void TDataFile::Open() {
  TBufferedFile::Open();
  ResetDescriptors();
  ReadAndCheckHeader();
  if (GetUInt16Item(datahdr::FieldCount) > MaxFieldCount) RaiseFileError(errHeaderCorrupt);
  if (IsTableEncrypted()) table_.FindTablePassword(Header() + datahdr::PasswordDigest);
  ReadFieldDefs();
  ResetBufferStats();
}

// Descriptors go before the base close, so no descriptor pointer outlives the open file.
void TDataFile::Close() {
  ResetDescriptors();
  TBufferedFile::Close();
}

// Record length is 25 plus, for each non-calculated field, its physical size plus a NULL byte,
// rounded up to 8. For example, fields of 4 and 8 bytes give 25+5+9=39, which rounds to 40. The
// BLOB count is checked as each descriptor is copied.
void TDataFile::SetFieldDefs(int count, const TFieldDescriptor* descriptors) {
  if (count < 0 || count > MaxFieldCount) RaiseFileError(errFieldLimits);
  const TDefinitionsChange change;
  ResetDescriptors();
  SetUInt16Item(datahdr::FieldCount, static_cast<std::uint16_t>(count));
  SetUInt16Item(datahdr::BlobFieldCount, 0);
  SetPendingChange();
  int blobFields = 0;
  std::int64_t length = RecordFieldsOffset;
  for (int i = 0; i < count; ++i) {
    descriptors_.push_back(std::make_unique<TFieldDescriptor>(descriptors[i]));
    const TFieldDescriptor& field = *descriptors_.back();
    if (field.DataType() == fldBlob) {
      if (blobFields >= MaxBlobFieldCount) RaiseFileError(errBlobFieldsOrBlockSize);
      ++blobFields;
    }
    if (!field.Calculated()) length += field.PhysicalSize() + 1;
  }
  SetUInt16Item(datahdr::BlobFieldCount, static_cast<std::uint16_t>(blobFields));
  length = (length + 7) / 8 * 8;
  if (length >= 65535) RaiseFileError(errMaxRecordSize);
  SetUInt16Item(datahdr::RecordLength, static_cast<std::uint16_t>(length));
  descriptorsChanged_ = true;
}

// Concatenates all descriptors and enciphers them as one buffer, the same single stream
// ReadFieldDefs deciphers. With no descriptors nothing is written, but the table is still marked
// written and the flag cleared.
bool TDataFile::WriteFieldDefs() {
  if (!descriptorsChanged_) return false;
  std::vector<std::uint8_t> image(descriptors_.size() * TFieldDescriptor::Size);
  for (std::size_t i = 0; i < descriptors_.size(); ++i) {
    std::memcpy(image.data() + i * TFieldDescriptor::Size, descriptors_[i]->Bytes, TFieldDescriptor::Size);
  }
  if (IsTableEncrypted() && !image.empty())
    table_.EncryptBuffer(image.data(), static_cast<std::uint32_t>(image.size()));
  if (!image.empty()) WriteAt(FileHeaderSize, image.data(), static_cast<std::int64_t>(image.size()));
  table_.SetWritten();
  FlushIfForced();
  descriptorsChanged_ = false;
  return true;
}

// Checks the count again, since RepairHeader sets a new header count and then calls this. The
// descriptors are read in one piece right after the fixed header.
void TDataFile::ReadFieldDefs() {
  const TDefinitionsChange change;
  const int count = GetUInt16Item(datahdr::FieldCount);
  if (count > MaxFieldCount) RaiseFileError(errHeaderCorrupt);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(count) * TFieldDescriptor::Size);
  if (!image.empty()) {
    TAccessGuard guard(*this);
    Seek(0, FileHeaderSize);
    Read(image.data(), static_cast<std::int64_t>(image.size()));
  }
  if (IsTableEncrypted() && !image.empty())
    table_.DecryptBuffer(image.data(), static_cast<std::uint32_t>(image.size()));
  descriptors_.clear();
  for (int i = 0; i < count; ++i) {
    auto descriptor = std::make_unique<TFieldDescriptor>();
    std::memcpy(descriptor->Bytes, image.data() + static_cast<std::size_t>(i) * TFieldDescriptor::Size,
                TFieldDescriptor::Size);
    descriptors_.push_back(std::move(descriptor));
  }
  descriptorsChanged_ = false;
}

// An unchanged value neither rewrites the header nor raises the pending-change flag.
void TDataFile::SetInt32Item(std::size_t offset, std::int32_t value) {
  if (GetInt32Item(offset) == value) return;
  SetHeaderInt32(Header(), offset, value);
  SetPendingChange();
}

void TDataFile::SetUInt16Item(std::size_t offset, std::uint16_t value) {
  if (GetUInt16Item(offset) == value) return;
  SetHeaderUInt16(Header(), offset, value);
  SetPendingChange();
}

// Each record buffer's data area is one record length.
std::unique_ptr<TBuffer> TDataFile::NewBuffer() { return TBuffer::NewWithData<TRecord>(*this, GetBlockDataSize()); }

void TDataFile::RaiseBuffersCorrupt() { RaiseFileError(errRecordBuffersCorrupt); }

// Raises errTableFull from the current block count and the file size it gives, checked against the
// engine's limits.
void TDataFile::CheckCanGrow() {
  const TEngineLimits& limits = engine_.Limits();
  // Asked for every record appended: the getters here are this type's own.
  const std::int64_t expected = FileSizeFor(GetHeaderAreaSize(), GetBlockCount(), GetBlockSize());
  if (GetBlockCount() >= limits.MaxRecordCount || expected > limits.MaxFileSize) {
    RaiseFileError(errTableFull);
  }
}

// The block count is derived from the next record number, so bumping it appends one record slot.
void TDataFile::IncBlockCount() {
  SetHeaderInt32(Header(), datahdr::NextRecordNumber, GetInt32Item(datahdr::NextRecordNumber) + 1);
  SetPendingChange();
}

std::int32_t TDataFile::GetMaxBufferCount() {
  return BufferCountWithin(engine_.MaxTableDataBufferCount, engine_.MaxTableDataBufferSize, sizeof(TRecord),
                           GetBlockDataSize());
}

// Half the pool, but never 0. For example, a maximum of 10 gives 5, and a maximum of 1 gives 1.
std::int32_t TDataFile::GetBufferReserve() { return std::max(GetMaxBufferCount() / 2, 1); }

// Records start right after the fixed header and one descriptor per field.
std::int64_t TDataFile::GetHeaderAreaSize() {
  return static_cast<std::int64_t>(FileHeaderSize) +
         static_cast<std::int64_t>(TFieldDescriptor::Size) * GetUInt16Item(datahdr::FieldCount);
}

// At most the pool's reserve of records is loaded at once; the window that
// reaches them may pass over records the cursor does not want (a sparse
// filter), up to the bytes one read keeps for the next.
std::int32_t TDataFile::GetReadAheadCount(TCursorServices* cursor, int direction) {
  // A null cursor reads one record. The span is the larger of the reserve and 256 KiB divided by
  // the record size. For example, 64-byte records give 4096, while 8000-byte records give 32
  // unless the reserve is larger. The max with 1 guards a zero record length.
  if (cursor == nullptr) return 1;
  constexpr std::int64_t kWindowBytes = 256 * 1024;
  const std::int32_t ceiling = std::max(Reserve(), 1);
  const auto span = static_cast<std::int32_t>(
      std::max<std::int64_t>(ceiling, kWindowBytes / std::max<std::uint32_t>(GetBlockSize(), 1)));
  return std::clamp(cursor->GetReadAheadSpan(ceiling, span, direction), 1, span);
}

bool TDataFile::NextReadAheadWanted(TCursorServices* cursor, std::int32_t& blockNumber, std::int32_t last) {
  // With no cursor, every block up to the last is wanted.
  return cursor == nullptr ? blockNumber <= last : cursor->NextReadAheadWanted(blockNumber, last);
}

void TDataFile::StampHeader() {
  // Stored as the host's double bytes: the current date-time less the bias.
  const double lastUpdate = CurrentDateTime() - LastUpdateBias;
  std::memcpy(Header() + datahdr::LastUpdate, &lastUpdate, sizeof lastUpdate);
  TBufferedFile::StampHeader();
}

// Same condition as HasPendingWrites, and the same region WriteFieldDefs writes at FileHeaderSize.
void TDataFile::AddPendingRegions(std::vector<TFileRegion>& regions) {
  TBufferedFile::AddPendingRegions(regions);
  if (descriptorsChanged_ && !descriptors_.empty()) {
    regions.push_back({static_cast<std::int64_t>(FileHeaderSize),
                       static_cast<std::int64_t>(descriptors_.size() * TFieldDescriptor::Size)});
  }
}

// Descriptors, record length and description stay. The free chain, record numbering, IDs,
// auto-increment and record count restart.
void TDataFile::EmptyFile() {
  TBufferedFile::EmptyFile();
  // The change counter keeps rising: set back to 0 it could meet a value
  // another process still holds, which would then miss the change.
  SetHeaderInt32(Header(), datahdr::FirstFreeRecord, 0);
  SetHeaderInt32(Header(), datahdr::NextRecordNumber, 1);
  SetHeaderInt32(Header(), datahdr::LastRecordID, 0);
  SetHeaderInt32(Header(), datahdr::LastAutoIncValue, 0);
  SetHeaderInt32(Header(), datahdr::RecordCount, 0);
  SetPendingChange();
}

}  // namespace pictova::db
