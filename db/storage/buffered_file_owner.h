#pragma once
// TBufferedFileOwner: what a buffered file needs of the table that owns it
// (TDataTable implements it). The owner outlives its files.

#include <cstdint>
#include <string>

namespace pictova::db {

class TBufferedFile;
class TDataSession;

class TBufferedFileOwner {
 public:
  virtual ~TBufferedFileOwner() = default;

  // The table's name for messages.
  virtual std::string GetMessageName() const = 0;
  virtual bool IsExclusive() const = 0;
  virtual bool InTransaction() const = 0;
  // Whether a header or block of the table was written since it was opened.
  virtual bool HasWritten() const = 0;
  virtual void SetWritten() = 0;
  // The session of the table's database (its ForceBufferFlush setting).
  virtual TDataSession* GetSession() const = 0;
  // Encryption of buffers and headers with the table password's context,
  // whole 8-byte blocks in place.
  virtual bool IsEncrypted() const = 0;
  virtual void EncryptBuffer(void* buffer, std::uint32_t length) = 0;
  virtual void DecryptBuffer(void* buffer, std::uint32_t length) = 0;
  // Told before a file changes the bytes [offset, offset + count) on disk,
  // or (count < 0) cuts itself at `offset`: the owner keeps what it needs
  // to undo the change. The change does not happen when this raises.
  virtual void BeforeFileChange(TBufferedFile& /*file*/, std::int64_t /*offset*/, std::int64_t /*count*/) {}
};

}  // namespace pictova::db
