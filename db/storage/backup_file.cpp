/*
 * Reads and writes the items of a backup file in the layout its header describes. Integers are
 * built from bytes arithmetically, so the file is the same on any host byte order, and a double
 * travels as its 64 raw bits. The reader takes the file's size once, at construction, and checks
 * each length against the bytes left past the current position before reading. A backup that is
 * cut short or damaged therefore raises an engine error instead of giving partial values.
 */
#include "db/storage/backup_file.h"

#include <cstring>

#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

// Byte i carries the bits from 8*i up, so the bytes 3C A5 00 00 00 00 00 00 give 42300.
std::uint64_t GetLittleEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return value;
}

void PutLittleEndian(std::uint8_t* bytes, std::uint64_t value, int count) {
  // The cast keeps only the low eight bits of each shifted value.
  for (int i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TBackupReader::TBackupReader(TEngineFile& file) : file_(file), size_(file.GetSize()) {}

// Seeking 0 from the current position leaves the position where it is and returns it.
std::int64_t TBackupReader::Remaining() { return size_ - file_.Seek(1, 0); }

void TBackupReader::RaiseInvalid() const { file_.Engine().RaiseError(errInvalidTableFile, file_.FileName()); }

void TBackupReader::ReadBytes(void* buffer, std::int64_t count) {
  if (count < 0) RaiseInvalid();
  // A backup cut short is an error, never a shorter table.
  if (count > Remaining()) file_.Engine().RaiseError(errReadError, file_.FileName());
  if (count > 0) file_.Read(buffer, count);
}

std::int32_t TBackupReader::ReadInt32() {
  std::uint8_t bytes[4];
  ReadBytes(bytes, 4);
  // A 4-byte value of 0x80000000 or more comes back negative, as two's complement.
  return static_cast<std::int32_t>(GetLittleEndian(bytes, 4));
}

std::int64_t TBackupReader::ReadInt64() {
  std::uint8_t bytes[8];
  ReadBytes(bytes, 8);
  return static_cast<std::int64_t>(GetLittleEndian(bytes, 8));
}

double TBackupReader::ReadDouble() {
  std::uint8_t bytes[8];
  ReadBytes(bytes, 8);
  const std::uint64_t bits = GetLittleEndian(bytes, 8);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string TBackupReader::ReadShortText() {
  std::uint8_t length = 0;
  ReadBytes(&length, 1);
  // One length byte allows at most 255 bytes, and a length of 0 reads nothing more.
  std::string text(length, '\0');
  ReadBytes(text.data(), length);
  return text;
}

void TBackupWriter::WriteBytes(const void* buffer, std::int64_t count) {
  if (count > 0) file_.Write(buffer, count);
}

void TBackupWriter::WriteInt32(std::int32_t value) {
  std::uint8_t bytes[4];
  PutLittleEndian(bytes, static_cast<std::uint32_t>(value), 4);
  WriteBytes(bytes, 4);
}

void TBackupWriter::WriteInt64(std::int64_t value) {
  std::uint8_t bytes[8];
  PutLittleEndian(bytes, static_cast<std::uint64_t>(value), 8);
  WriteBytes(bytes, 8);
}

void TBackupWriter::WriteDouble(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::uint8_t bytes[8];
  PutLittleEndian(bytes, bits, 8);
  WriteBytes(bytes, 8);
}

void TBackupWriter::WriteShortText(const std::string& text) {
  if (text.size() > 255) file_.Engine().RaiseError(errInvalidTableFile, file_.FileName());
  const auto length = static_cast<std::uint8_t>(text.size());
  WriteBytes(&length, 1);
  WriteBytes(text.data(), static_cast<std::int64_t>(text.size()));
}

bool IsBareTableFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 3 keeps the NUL in the set of forbidden characters; built from the literal alone,
  // the string would end before it.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace pictova::db
