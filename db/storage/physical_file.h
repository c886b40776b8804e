#pragma once
// TPhysicalFile: a file on disk, opened once at the operating-system level
// however many engine handles it has. All handles share the one system
// handle and its position; the system handle closes with the last engine
// handle. Contract and failure reporting as TBaseFile.

#include "db/core/os_layer.h"
#include "db/storage/base_file.h"

namespace pictova::db {

class TPhysicalFile final : public TBaseFile {
 public:
  TPhysicalFile(TDataEngine& engine, const std::string& name);
  ~TPhysicalFile() override;

  std::int64_t GetSize() override;
  std::int32_t CreateNew() override;
  std::int32_t OpenHandle() override;
  void ReleaseHandle(std::int32_t handle) override;
  std::int32_t Rename(const std::string& newName) override;
  std::int32_t Delete() override;
  std::int64_t Read(std::int32_t handle, void* buffer, std::int64_t count) override;
  std::int64_t Write(std::int32_t handle, const void* buffer, std::int64_t count) override;
  std::int64_t SeekAndRead(std::int32_t handle, std::int64_t offset, void* buffer, std::int64_t count,
                           std::int64_t& position) override;
  bool ReadRanges(std::span<const TReadRange> ranges) override;
  bool Flush() override;
  void StartFlush(std::int64_t offset, std::int64_t length) override;
  std::int64_t Seek(std::int32_t handle, int origin, std::int64_t offset) override;
  bool LockRange(std::int64_t offset, std::int64_t length) override;
  bool UnlockRange(std::int64_t offset, std::int64_t length) override;
  bool UnlockRangesTogether(std::span<const TFileRange> ranges) override;
  bool WidenRangeLock(std::span<const TFileRange> held, std::int64_t offset, std::int64_t length) override;
  bool NarrowRangeLock(std::int64_t offset, std::int64_t length, std::span<const TFileRange> kept) override;

  TFileHandle SystemHandle() const override { return systemHandle_; }

 private:
  std::int32_t Failure();
  void CloseSystemHandle();

  TFileHandle systemHandle_ = InvalidFileHandle;
};

}  // namespace pictova::db
