#pragma once
// Shared by the cursor tests: an active engine with quick lock retries, a
// session and database in a scratch folder (or the in-memory database),
// cursors owned by the fixture, field and index descriptors, and reading
// and writing field values of record buffers.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/core/os_layer.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_error.h"
#include "support/test_support.h"

namespace pictova::db::cursor_test {

TFieldDescriptor Field(const std::string& name, std::uint8_t type, std::uint8_t subtype = 0, std::uint16_t size = 0);

struct TKeyField {
  std::int16_t Number = 0;
  bool Descending = false;
};

TIndexDescriptor Index(const std::string& name, const std::vector<TKeyField>& fields, bool unique,
                       std::uint8_t compression = 0, bool caseInsensitive = false);

// The engine error code an action raises (0 when it raises none).
std::uint32_t RaisedCode(const std::function<void()>& action);

// One engine; sessions and databases on demand. Cursors made through the
// fixture are deleted before their databases.
class TCursorFixture : public pictova::test::ScratchTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A further session with its own database on the same folder (or the
  // in-memory database when `folder` is "Memory").
  TDataDirectory& OpenDatabase(TDataSession*& session, const std::string& folder);
  TDataDirectory& MemoryDatabase();

  TDataCursor& NewCursor(const std::string& table, bool exclusive = false, TDataDirectory* database = nullptr);
  // Deletes a cursor made by NewCursor.
  void Drop(TDataCursor& cursor);

  // Creates a table and leaves it closed.
  void CreateTable(const std::string& table, const std::vector<TFieldDescriptor>& fields,
                   const std::vector<TIndexDescriptor>& indexes = {}, const TTableOptions& options = {},
                   TDataDirectory* database = nullptr, const TIndexDescriptor* textIndex = nullptr);

  std::string Folder() const { return dir_.path().string() + "/"; }
  // Table locks tried long enough that another process's commit (three
  // files flushed) is waited for rather than failed.
  void WaitForCommits() {
    engine_->TableReadLockRetryCount = 5000;
    engine_->TableWriteLockRetryCount = 5000;
    engine_->TableTransLockRetryCount = 5000;
  }

  std::unique_ptr<TDataEngine> engine_;
  TDataSession* session_ = nullptr;
  TDataDirectory* database_ = nullptr;

 private:
  std::vector<TDataSession*> sessions_;
  std::vector<TDataCursor*> cursors_;
};

// Record buffers and field values (fields by cursor position).
std::vector<std::uint8_t> NewRecord(TDataCursor& cursor);
void SetInt(TDataCursor& cursor, std::vector<std::uint8_t>& record, int field, std::int32_t value);
std::int32_t GetInt(TDataCursor& cursor, const std::vector<std::uint8_t>& record, int field);
void SetText(TDataCursor& cursor, std::vector<std::uint8_t>& record, int field, const std::string& value);
std::string GetText(TDataCursor& cursor, const std::vector<std::uint8_t>& record, int field);
void SetNull(TDataCursor& cursor, std::vector<std::uint8_t>& record, int field);
bool IsNull(TDataCursor& cursor, const std::vector<std::uint8_t>& record, int field);

// Writes a whole BLOB value into the record's field (opened for writing).
void PutBlob(TDataCursor& cursor, std::vector<std::uint8_t>& record, int field, const std::vector<std::uint8_t>& bytes);
// Reads a whole BLOB value of the record's field (opened and freed).
std::vector<std::uint8_t> TakeBlob(TDataCursor& cursor, std::vector<std::uint8_t>& record, int field);

// Every record in the cursor's order, from the beginning.
std::vector<std::vector<std::uint8_t>> ReadAll(TDataCursor& cursor);

std::vector<std::uint8_t> FileBytes(const std::string& path);

// The default OS layer, knowing which open handles are of files whose
// names end in `suffix` (".idx", ".dat"), for a fault of those files alone.
class TSuffixWatchingOSLayer : public TForwardingOSLayer {
 public:
  explicit TSuffixWatchingOSLayer(std::string suffix)
      : TForwardingOSLayer(DefaultOSLayer()), suffix_(std::move(suffix)) {}

  TFileHandle OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary, bool hidden) override {
    const TFileHandle handle = target().OpenFile(name, readOnly, exclusive, temporary, hidden);
    if (handle != InvalidFileHandle && name.size() > suffix_.size() &&
        name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) == 0) {
      watched_.insert(handle);
    }
    return handle;
  }
  bool CloseFile(TFileHandle handle) override {
    watched_.erase(handle);
    return target().CloseFile(handle);
  }

 protected:
  bool Watched(TFileHandle handle) const { return watched_.count(handle) != 0; }

 private:
  std::string suffix_;
  std::set<TFileHandle> watched_;
};

}  // namespace pictova::db::cursor_test
