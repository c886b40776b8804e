#pragma once
// Byte streams of the archive writer: the abstract `TStream`, a POSIX file
// stream and a growable memory stream.
//
// Read and Write move up to `count` bytes and return how many moved; a short
// count is how a stream reports the end or a failure. ReadBuffer and
// WriteBuffer demand the full count and raise EReadError / EWriteError.
// Positions and sizes are 64-bit; the zip format's 32-bit limits are checked
// where records are written.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zip/object.h"

namespace pictova::zip {

// Seek origins.
inline constexpr int soFromBeginning = 0;
inline constexpr int soFromCurrent = 1;
inline constexpr int soFromEnd = 2;

// File open modes (the low bits; the sharing bits 0x10..0x40 are accepted
// and have no effect on POSIX systems).
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;
inline constexpr std::uint16_t fmCreate = 0xFFFF;

class TStream : public TObject {
 public:
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
  virtual void SetSize(std::int64_t size) = 0;
  virtual std::int64_t Size();

  std::int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, soFromBeginning); }

  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies `count` bytes from the source's position; 0 copies the whole
  // source from its start. Returns the bytes copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);

 protected:
  // Seek for a stream that keeps its own position: any origin other than
  // the start or the current position counts from Size(); the result is
  // never below 0.
  std::int64_t MovePosition(std::int64_t& position, std::int64_t offset, int origin);
  // Read for a stream over `size` bytes in memory at `data`.
  static std::int64_t ReadBytes(const std::uint8_t* data, std::int64_t size, std::int64_t& position, void* buffer,
                                std::int64_t count);
};

// A file opened by name. Mode fmCreate creates (or empties) the file;
// otherwise the low two bits choose read, write or read-write access.
// Raises EFCreateError / EFOpenError with the OS reason. Small reads that go
// on from the last one are served from a read-ahead of
// 256 KB; others read what they ask for. A read that came back short
// marks the end of the file (both dropped by every write and resize), so
// reading a file through takes no call after its end. Writes go straight
// to the file.
class TFileStream : public TStream {
 public:
  static constexpr std::int64_t kReadAhead = 256 * 1024;

  TFileStream(const std::string& file_name, std::uint16_t mode);
  // Takes ownership of an open descriptor.
  TFileStream(int fd, const std::string& file_name);
  ~TFileStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override;

  // fsync; raises EInOutError when the data cannot be made durable.
  void Flush();
  int Handle() const { return fd_; }
  const std::string& FileName() const { return name_; }
  // errno of the last failed Read or Write (0 when none failed).
  int LastError() const { return last_error_; }

 private:
  std::int64_t ReadFrom(std::uint8_t* out, std::int64_t count, bool read_ahead);

  int fd_ = -1;
  std::string name_;
  std::int64_t pos_ = 0;
  int last_error_ = 0;
  std::unique_ptr<std::uint8_t[]> ahead_;  // ahead_length_ file bytes from ahead_at_ on
  std::int64_t ahead_at_ = 0;
  std::int64_t ahead_length_ = 0;
  // Where a read came back short: the file ends there (-1: not known).
  std::int64_t end_seen_ = -1;
  // Where the last read ended: a read from there on is read ahead.
  std::int64_t next_sequential_ = -1;
};

// The part of another stream from `start` on, seen as a stream of its own:
// positions count from `start`, the size is what lies beyond it, and
// setting the size cuts or extends the other stream there. The other
// stream must outlive the window; its position is the window's business
// while the window is used.
class TStreamWindow : public TStream {
 public:
  TStreamWindow(TStream& base, std::int64_t start) : base_(base), start_(start) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override { return MovePosition(pos_, offset, origin); }
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override { return std::max<std::int64_t>(0, base_.Size() - start_); }

 private:
  TStream& base_;
  std::int64_t start_;
  std::int64_t pos_ = 0;
};

// Bytes held elsewhere, seen as a read-only stream; they must outlive it.
// Writes move nothing.
class TBytesStream : public TStream {
 public:
  TBytesStream(const std::uint8_t* data, std::int64_t size) : data_(data), size_(size) {}

  std::int64_t Read(void* buffer, std::int64_t count) override { return ReadBytes(data_, size_, pos_, buffer, count); }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, int origin) override { return MovePosition(pos_, offset, origin); }
  void SetSize(std::int64_t) override {}
  std::int64_t Size() override { return size_; }

 private:
  const std::uint8_t* data_;
  std::int64_t size_;
  std::int64_t pos_ = 0;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

  const std::vector<std::uint8_t>& Data() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
  std::int64_t pos_ = 0;
};

}  // namespace pictova::zip
