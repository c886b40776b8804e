// The table stream: the records a cursor shows, written into one block of
// memory with the field definitions by name, and appended from such a block
// to a table whose fields may differ in order, type and size.
//
// Layout (integers little-endian): the 16-byte signature digest, the engine
// version (8 bytes), the field count (2), per field its type (1), physical
// size (2; 1 below version 40200), physical scale (1), name length (1) and
// name; then the records to the end: in copy mode a header of the record
// number word (4), record ID (4), record hash (16, from version 41800 on)
// and flag (1); per field a null byte (1 when a value follows), then a BLOB
// as its 4-byte length and bytes, any other value in the field's physical
// size.
//
// A stream is read twice: first only checked, value by value, so that a
// truncated or damaged block is refused before any record is appended;
// then appended.

#include <algorithm>

#include "db/core/field_convert.h"
#include "db/cursor/cursor_internal.h"
#include "db/cursor/cursor_progress.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

constexpr std::int64_t StreamVersion = 42300;
constexpr std::int64_t WideSizesVersion = 40200;
constexpr std::int64_t HashedRecordsVersion = 41800;
constexpr int MaxStreamFields = 1024;

void PutBytes(std::vector<std::uint8_t>& out, const void* bytes, std::size_t count) {
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  out.insert(out.end(), from, from + count);
}

template <class T>
void PutValue(std::vector<std::uint8_t>& out, T value) {
  std::uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  PutBytes(out, bytes, sizeof(T));
}

struct TStreamField {
  std::uint8_t Type = 0;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::string Name;
  // The cursor field it goes into (position from 1) and its descriptor.
  int Position = 0;
  const TFieldDescriptor* Target = nullptr;
};

// Bounded reading of the block: each take names the error it fails with.
class TStreamReader {
 public:
  TStreamReader(const std::uint8_t* data, std::int64_t length) : data_(data), length_(length) {}
  std::int64_t Offset() const { return offset_; }
  bool AtEnd() const { return offset_ >= length_; }
  bool Has(std::int64_t count) const { return count >= 0 && length_ - offset_ >= count; }
  const std::uint8_t* Take(std::int64_t count) {
    const std::uint8_t* at = data_ + offset_;
    offset_ += count;
    return at;
  }
  void Seek(std::int64_t offset) { offset_ = offset; }

 private:
  const std::uint8_t* data_;
  std::int64_t length_;
  std::int64_t offset_ = 0;
};

}  // namespace

// Saving.

void TDataCursor::SaveToStream(std::vector<std::uint8_t>& out, bool /*progress*/, std::uint8_t mode) {
  out.clear();
  std::vector<std::uint8_t> block;
  const TMD5Digest& signature = Engine().SignatureDigest();
  PutBytes(block, signature.data(), signature.size());
  PutValue<std::int64_t>(block, StreamVersion);
  PutValue<std::uint16_t>(block, static_cast<std::uint16_t>(fields_.size()));
  for (const auto& field : fields_) {
    const std::string name = field->Name();
    PutValue<std::uint8_t>(block, field->DataType());
    PutValue<std::uint16_t>(block, field->PhysicalSize());
    PutValue<std::uint8_t>(block, field->StoredScale());
    PutValue<std::uint8_t>(block, static_cast<std::uint8_t>(name.size()));
    PutBytes(block, name.data(), name.size());
  }
  TProgressSteps progress(GetProgressStep(), [&](int percent) { DoProgress(percent); });
  const std::int64_t total = GetRecordCount();
  std::int64_t written = 0;
  std::vector<std::uint8_t> record(recordSize_, 0);
  std::vector<std::uint8_t> bytes;
  SetToBegin();
  while (GetNextRecord(record.data()) == crOK) {
    SetRecordNumberWord(record.data(), GetCurrentRecordNumber());
    if (mode == 1) {
      PutBytes(block, record.data() + RecordNumberWordOffset, 4);
      PutBytes(block, record.data() + RecordIDWordOffset, 4);
      PutBytes(block, record.data() + RecordHashWordOffset, 16);
      PutValue<std::uint8_t>(block, record[0]);
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const TFieldDescriptor& field = *fields_[i];
      bool isNull = true;
      GetFieldData(static_cast<int>(i) + 1, record.data(), isNull, nullptr);
      PutValue<std::uint8_t>(block, isNull ? 0 : 1);
      if (isNull) continue;
      if (field.DataType() == fldBlob) {
        ReadBlobValue(field, record.data(), bytes);
        PutValue<std::int32_t>(block, static_cast<std::int32_t>(bytes.size()));
        PutBytes(block, bytes.data(), bytes.size());
        continue;
      }
      const std::size_t at = block.size();
      block.resize(at + field.PhysicalSize(), 0);
      GetFieldData(static_cast<int>(i) + 1, record.data(), isNull, block.data() + at);
    }
    ++written;
    progress.Update(written, total);
  }
  progress.Finish();
  out.swap(block);
}

// Loading.

void TDataCursor::LoadFromStream(const std::uint8_t* buffer, std::int64_t length, std::int32_t /*reserved*/,
                                 bool /*progress*/, std::uint8_t mode) {
  TProgressSteps progress(GetProgressStep(), [&](int percent) { DoProgress(percent); });
  if (length < 1 || buffer == nullptr) {
    progress.Finish();
    return;
  }
  const bool copyMode = mode == 1;
  const bool keptIDs = KeepRecordIDs;
  try {
    if (copyMode) KeepRecordIDs = true;
    LoadStreamRecords(buffer, length, copyMode, true, progress);
    LoadStreamRecords(buffer, length, copyMode, false, progress);
  } catch (...) {
    FreeAllBlobs(true);
    KeepRecordIDs = copyMode ? false : keptIDs;
    if (!copyMode) UndoAfterFailure([&] { Reinitialize(); });
    throw;
  }
  KeepRecordIDs = copyMode ? false : keptIDs;
  progress.Finish();
  if (!copyMode) Reinitialize();
}

void TDataCursor::LoadStreamRecords(const std::uint8_t* buffer, std::int64_t length, bool copyMode, bool checkOnly,
                                    TProgressSteps& progress) {
  TStreamReader reader(buffer, length);
  const auto fail = [&](const char* text, const std::string& field = {}) {
    RaiseWithText(errLoadStream, text, field);
  };
  if (!reader.Has(16)) fail("Invalid signature in stream data");
  TMD5Digest digest;
  std::memcpy(digest.data(), reader.Take(16), digest.size());
  if (!SameDigest(digest, Engine().SignatureDigest()) && !SameDigest(digest, TDataEngine::DefaultSignatureDigest())) {
    fail("Invalid signature in stream data");
  }
  if (!reader.Has(8)) fail("Invalid engine version number in stream data");
  std::int64_t version;
  std::memcpy(&version, reader.Take(8), sizeof version);
  if (!reader.Has(2)) fail("Invalid field count in stream data");
  std::uint16_t count;
  std::memcpy(&count, reader.Take(2), sizeof count);
  if (count > MaxStreamFields) fail("Invalid field count in stream data");

  std::vector<TStreamField> fields(count);
  const std::int64_t sizeBytes = version < WideSizesVersion ? 1 : 2;
  for (TStreamField& field : fields) {
    if (!reader.Has(3 + sizeBytes)) fail("Invalid field definitions in stream data");
    field.Type = *reader.Take(1);
    if (sizeBytes == 1) {
      field.Size = *reader.Take(1);
    } else {
      std::memcpy(&field.Size, reader.Take(2), sizeof field.Size);
    }
    field.Scale = *reader.Take(1);
    const std::uint8_t nameLength = *reader.Take(1);
    if (!reader.Has(nameLength)) fail("Invalid field definitions in stream data");
    field.Name.assign(reinterpret_cast<const char*>(reader.Take(nameLength)), nameLength);
    field.Target = &FieldByName(field.Name);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].get() == field.Target) field.Position = static_cast<int>(i) + 1;
    }
    if (!checkOnly) progress.Update(reader.Offset(), length);
  }
  // Without fields a plain record takes no bytes and could not be told
  // from the next one.
  if (count == 0 && !copyMode) return;

  const std::int64_t headerBytes = 4 + 4 + (version >= HashedRecordsVersion ? 16 : 0) + 1;
  std::vector<std::uint8_t> record(recordSize_, 0);
  std::vector<std::uint8_t> value;
  while (!reader.AtEnd()) {
    std::int32_t numberWord = 0;
    std::int32_t recordID = 0;
    TMD5Digest hash{};
    bool hasHash = false;
    if (copyMode) {
      if (!reader.Has(headerBytes)) fail("Invalid record header in stream data");
      numberWord = LoadInt32(reader.Take(4));
      recordID = LoadInt32(reader.Take(4));
      if (version >= HashedRecordsVersion) {
        std::memcpy(hash.data(), reader.Take(16), hash.size());
        hasHash = true;
      }
      reader.Take(1);
    }
    InitRecordDefaults(record.data());
    for (const TStreamField& field : fields) {
      const TFieldDescriptor& target = *field.Target;
      const std::string name = target.Name();
      if (!reader.Has(1)) fail("Invalid NULL byte in stream data", name);
      const bool present = *reader.Take(1) != 0;
      if (!present) {
        if (!checkOnly && target.DataType() != fldBlob) SetFieldData(field.Position, record.data(), nullptr);
        continue;
      }
      if (field.Type == fldBlob) {
        if (target.DataType() != fldBlob) fail("Invalid data value in stream data", name);
        if (!reader.Has(4)) fail("Invalid BLOB field size in stream data", name);
        const std::int32_t size = LoadInt32(reader.Take(4));
        if (size < 0) fail("Invalid BLOB field size in stream data", name);
        if (!reader.Has(size)) fail("Invalid BLOB data value in stream data", name);
        const std::uint8_t* bytes = reader.Take(size);
        if (checkOnly || size == 0) continue;
        std::int32_t opened = 0;
        OpenBlob(field.Position, record.data(), false, bomWrite, false, opened);
        TruncateBlob(field.Position, record.data(), false, 0);
        WriteBlob(field.Position, record.data(), false, size, bytes, 0);
        continue;
      }
      if (!reader.Has(field.Size)) fail("Invalid data value in stream data", name);
      const std::uint8_t* bytes = reader.Take(field.Size);
      if (target.DataType() == fldBlob) fail("Invalid data value in stream data", name);
      const std::size_t targetSize = target.FieldNumber() == RecordIDFieldNumber     ? 4
                                     : target.FieldNumber() == RecordHashFieldNumber ? 16
                                                                                     : target.PhysicalSize();
      value.assign(std::max<std::size_t>({field.Size, targetSize, 1}) + 1, 0);
      std::memcpy(value.data(), bytes, field.Size);
      if (field.Type != target.DataType() || field.Size != targetSize) {
        if (ConvertFieldValueChecked(field.Type, field.Size, target.DataType(), targetSize, target.StoredScale(),
                                     value.data()) != cvConverted) {
          fail("Invalid data value in stream data", name);
        }
      }
      if (!checkOnly) SetFieldData(field.Position, record.data(), value.data());
    }
    if (checkOnly) continue;
    if (copyMode) {
      SetRecordNumberWord(record.data(), numberWord);
      SetRecordID(record.data(), recordID);
      if (!hasHash) CalcRecordHash(record.data(), hash);
      SetRecordHash(record.data(), hash);
      AppendRecord(record.data(), false, false, false, false, true);
    } else {
      AppendRecord(record.data(), false, true, false, false, false);
    }
    FreeAllBlobs(true);
    progress.Update(reader.Offset(), length);
  }
}

// Copying to the linked cursor.

void TDataCursor::CopyToLinkedCursor() {
  if (linked_ == nullptr) return;
  TDataCursor& linked = *linked_;
  // The linked table is emptied: it must be open, exclusively, and not be
  // the table whose records are copied.
  if (!linked.IsOpen() || linked.Table() == table_) linked.RaiseError(errTableInUse);
  const bool keptFreeList = linked.KeepFreeList;
  linked.KeepFreeList = false;
  try {
    std::vector<std::uint8_t> block;
    SaveToStream(block, false, 1);
    linked.EmptyTable();
    linked.LoadFromStream(block.data(), static_cast<std::int64_t>(block.size()), 0, false, 1);
  } catch (...) {
    linked.KeepFreeList = keptFreeList;
    UndoAfterFailure([&] { linked.Reinitialize(); });
    throw;
  }
  linked.KeepFreeList = keptFreeList;
  linked.Reinitialize();
}

}  // namespace pictova::db
