#pragma once
// The engine-wide settings of TDataEngine with their defaults. The engine
// component writes them while the engine is inactive; afterwards they are
// read without a lock. Texts are at most 255 bytes.

#include <cstdint>
#include <string>

namespace pictova::db {

enum TEngineType : std::uint8_t { etClient, etServer };

struct TDataEngineSettings {
  TEngineType EngineType = etClient;
  bool LargeFileSupport = false;
  std::string LockFileName = "vellum.lck";

  std::string TableDataExtension = ".dat";
  std::string TableIndexExtension = ".idx";
  std::string TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk";
  std::string TableIndexBackupExtension = ".ibk";
  std::string TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup";
  std::string TableIndexUpgradeExtension = ".iup";
  std::string TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat";
  std::string TableIndexTempExtension = ".idx";
  std::string TableBlobTempExtension = ".blb";
  bool CreateTempTablesInDatabase = false;

  std::uint32_t MaxTableDataBufferSize = 0x8000;
  std::uint32_t MaxTableDataBufferCount = 8192;
  std::uint32_t MaxTableIndexBufferSize = 0x10000;
  std::uint32_t MaxTableIndexBufferCount = 8192;
  std::uint32_t MaxTableBlobBufferSize = 0x8000;
  std::uint32_t MaxTableBlobBufferCount = 8192;
  std::uint8_t TableFilterIndexThreshhold = 1;

  std::uint16_t TableReadLockWaitTime = 3;
  std::uint16_t TableReadLockRetryCount = 0x8000;
  std::uint16_t TableWriteLockWaitTime = 3;
  std::uint16_t TableWriteLockRetryCount = 0x8000;
  std::uint16_t TableTransLockWaitTime = 3;
  std::uint16_t TableTransLockRetryCount = 0x8000;
  std::uint16_t TableMaxReadLockCount = 100;
};

// Size limits and the lock layout, derived from LargeFileSupport by
// TDataEngine::Activate.
struct TEngineLimits {
  std::int64_t MaxFileSize = 0;
  std::int32_t MaxRecordCount = 0;

  // Top T of the lock-offset range (lock file and data files).
  std::int64_t LockTop = 0;
  // Fixed sizes of the lock scheme.
  static constexpr std::int64_t LockFileRegionLength = 0xFFFF;
  static constexpr std::int64_t TableSlotCount = 4096;
  static constexpr std::int64_t TableRegionLength = 0xFFFF;
  static constexpr std::int64_t SemaphoreSlotCount = 1024;
  static constexpr std::int64_t AllTablesWriteLength = TableSlotCount * TableRegionLength;
  // Bases computed from the top.
  std::int64_t TransactionBase = 0;  // A = T - 65535
  std::int64_t TableBase = 0;        // B = A - 4096
  std::int64_t RecordLockTop = 0;    // R = T
};

}  // namespace pictova::db
