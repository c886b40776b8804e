#pragma once
// TBenchCursor: the least a table cursor must answer for the storage
// benchmarks' reads and appends: no other process changes the table, read
// ahead as far as allowed, keys compared as bytes, nothing logged. The
// session must outlive the cursor.

#include <cstring>
#include <string>

#include "db/storage/cursor_services.h"

namespace pictova::db {

class TBenchCursor : public TCursorServices {
 public:
  explicit TBenchCursor(TDataSession* session) : session_(session) {}
  bool ReadLockAndCheckChanges() override { return false; }
  std::int32_t GetReadAheadCount(std::int32_t ceiling, int) override { return ceiling; }
  std::int32_t GetBlobReadAheadCount(std::int32_t ceiling) override { return ceiling; }
  TDataSession* GetSession() override { return session_; }
  void DoLog(const std::string&) override {}
  int CompareKeys(const void* left, const void* right, std::int32_t length) override {
    return std::memcmp(left, right, static_cast<std::size_t>(length));
  }
  std::int32_t GetCurrentKeyLength() override { return 0; }

 private:
  TDataSession* session_;
};

}  // namespace pictova::db
