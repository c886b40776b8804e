#pragma once
// TStream: the class library's byte stream as the components use it: read
// and write at a position, seek from the start, the position or the end,
// and a size that can be set. TMemoryStream keeps its bytes in memory; the
// application writes thumbnails and photos into one and hands it to a
// parameter, and reads BLOB fields through TVellumBlobStream.
//
// Positions are 64-bit; Read answers the bytes it read (fewer at the end),
// Write the bytes it wrote. Not thread-safe.

#include <cstdint>
#include <vector>

namespace pictova::db {

enum TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t size) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
  // Everything from the start.
  std::vector<std::uint8_t> ReadAll();
  // Copies `count` bytes (0: the whole stream from its start) from `source`.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);

 protected:
  // The position a seek from `position` leads to (no bounds applied).
  std::int64_t SeekTarget(std::int64_t position, std::int64_t offset, TSeekOrigin origin);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
  void SetSize(std::int64_t size) override;
  void Clear();
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};

}  // namespace pictova::db
