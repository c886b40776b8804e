#pragma once
// The backup file of a set of tables (integers little-endian; a short text
// is a length byte and that many bytes):
//   16  signature digest of the engine
//    8  engine version in ten-thousandths: 42300
//    8  time of the backup (double, days since 30 December 1899)
//  1+n  description
//    4  table count N, then N table names (short texts, no extension)
// then per table, in the same order: the data file's name (short text, with
// its extension), the number of BLOB fields (4), the data file's length (8)
// and its copy (plain, or compressed: see compressed_copy_format.h); the
// index file's name, length and copy; and, with BLOB fields, the BLOB file's
// name, length and copy.
//
// TBackupReader reads the items of an open backup file with every length
// checked against what is left of the file: a backup cut short or carrying
// impossible lengths raises 9217 / 12036 with the backup file's name.

#include <cstdint>
#include <string>

#include "db/storage/engine_file.h"

namespace pictova::db {

inline constexpr std::int64_t BackupEngineVersion = 42300;
inline constexpr std::int32_t MaxBackupTables = 4096;
inline constexpr std::int32_t MaxBackupBlobFields = 128;

class TBackupReader {
 public:
  explicit TBackupReader(TEngineFile& file);

  void ReadBytes(void* buffer, std::int64_t count);
  std::int32_t ReadInt32();
  std::int64_t ReadInt64();
  double ReadDouble();
  std::string ReadShortText();
  // Bytes from the current position to the end of the file.
  std::int64_t Remaining();
  [[noreturn]] void RaiseInvalid() const;

 private:
  TEngineFile& file_;
  std::int64_t size_;
};

class TBackupWriter {
 public:
  explicit TBackupWriter(TEngineFile& file) : file_(file) {}

  void WriteBytes(const void* buffer, std::int64_t count);
  void WriteInt32(std::int32_t value);
  void WriteInt64(std::int64_t value);
  void WriteDouble(double value);
  // A text longer than 255 bytes cannot be stored: 12036, never cut.
  void WriteShortText(const std::string& text);

 private:
  TEngineFile& file_;
};

// True for a name that can only name a file inside the database's folder:
// not empty, no folder delimiters, not "." or "..", no NUL byte.
bool IsBareTableFileName(const std::string& name);

}  // namespace pictova::db
