#pragma once
// TMemoryFile: a file of the in-memory database, held in blocks of 65528
// bytes for as long as the engine's in-memory file table keeps it. Each
// handle has its own position; byte-range locks are kept in the held-range
// list, so sessions and threads of one process exclude each other as they
// do on disk. Contract as TBaseFile; nothing fails short of memory.

#include <memory>
#include <vector>

#include "db/storage/base_file.h"

namespace pictova::db {

class TMemoryFile final : public TBaseFile {
 public:
  static constexpr std::int64_t BlockSize = 0xFFF8;

  TMemoryFile(TDataEngine& engine, const std::string& name);

  std::int32_t CreateNew() override;
  std::int64_t Read(std::int32_t handle, void* buffer, std::int64_t count) override;
  std::int64_t Write(std::int32_t handle, const void* buffer, std::int64_t count) override;
  std::int64_t SeekAndWrite(std::int32_t handle, std::int64_t offset, const void* buffer, std::int64_t count,
                            std::int64_t& position) override;

  std::size_t BlockCount() const { return blocks_.size(); }
  std::int64_t AllocatedBytes() const { return allocated_; }
  std::int64_t HeldMemory() override;
  void ReleaseSpareMemory() override;
  std::span<const std::uint8_t> HeldBytes(std::int64_t offset, std::int64_t length) override;
  std::span<std::uint8_t> RoomPastEnd(std::int64_t offset) override;

 private:
  void ResizeBlocks(std::int64_t size);
  // Where the byte at `position` (within the blocks) lies.
  std::uint8_t* At(std::int64_t position) const {
    return blocks_[static_cast<std::size_t>(position / BlockSize)].get() + position % BlockSize;
  }
  void CopyOut(std::int64_t position, std::uint8_t* buffer, std::int64_t count) const;
  void CopyIn(std::int64_t position, const std::uint8_t* buffer, std::int64_t count);
  void ZeroRange(std::int64_t from, std::int64_t to);
  // Write at the position of the handle at `index`, the access lock held:
  // the base file's bookkeeping and the bytes in one pass.
  std::int64_t WriteHeld(int index, const void* buffer, std::int64_t count);

  // Bytes at or beyond the size hold anything (new blocks are not zeroed:
  // most are written over at once); a file that grows over a gap has the
  // gap zeroed then, so it reads zeros there, as a file on disk does. A cut
  // keeps the blocks past the new end (a result table is emptied and
  // filled again) until ReleaseSpareMemory.
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::int64_t allocated_ = 0;
};

}  // namespace pictova::db
