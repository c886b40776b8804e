#pragma once
// Byte streams that images are read from and written to.
//
// TStream is the interface every format class works on: Read and Write move
// up to `count` bytes and return how many moved (a short count is the end of
// the data, not an error); ReadBuffer and WriteBuffer insist on the whole
// count and throw EReadError / EWriteError otherwise. Seek throws
// EStreamError for a position before the start. TMemoryStream owns a byte
// buffer that grows on writes; TFileStream (file_stream.h) wraps a file.
// A stream is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace pictova::imaging {

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;

  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // Returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
  virtual std::int64_t Size();

  void ReadBuffer(void* buffer, std::size_t count);         // EReadError "Stream read error"
  void WriteBuffer(const void* buffer, std::size_t count);  // EWriteError "Stream write error"
  // Copies `count` bytes from `source`'s position (all the rest when count is
  // 0) to this stream's position; returns the number copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }

  void SetSize(std::int64_t size);
  void Clear();
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::uint8_t* Memory() { return bytes_.data(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};

}  // namespace pictova::imaging
