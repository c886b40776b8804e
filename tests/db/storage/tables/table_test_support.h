#pragma once
// Shared by the table tests: an engine with quick lock retries, sessions and
// databases in a scratch folder, the field layout of a small photo table,
// and a row writer and reader that do with records and BLOB chains what the
// cursor layer does (append a row with its BLOB inside the table's write
// lock, read every row back and check its chain).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/data_table.h"
#include "db/storage/storage_test_util.h"
#include "support/test_support.h"

namespace pictova::db::tables_test {

using test_util::RaisedCode;
using test_util::TTestCursor;

// Field positions of the photo table.
inline constexpr int IdField = 1;
inline constexpr int NameField = 2;
inline constexpr int PhotoField = 3;

// Id integer, Name string(20), Photo BLOB (graphic).
std::vector<TFieldDescriptor> PhotoFields();
// Id and Name only (no BLOB file).
std::vector<TFieldDescriptor> PlainFields();
// Fills physical sizes, NULL offsets and numbers of the descriptors in order.
void LayOut(std::vector<TFieldDescriptor>& fields);
TFieldDescriptor Field(const std::string& name, std::uint8_t type, std::uint8_t subtype, std::uint16_t size);
// The text index slot as the cursor layer creates it.
TIndexDescriptor TextIndex();

// An active engine; its table and transaction locks try 1 + `retries`
// times, `wait` milliseconds apart.
std::unique_ptr<TDataEngine> MakeEngine(std::uint16_t retries = 0x8000, std::uint16_t wait = 3,
                                        bool largeFiles = false);

struct TRow {
  std::int32_t Id = 0;
  std::string Name;
  std::vector<std::uint8_t> Blob;
  std::int32_t RecordNumber = 0;
  std::int32_t RecordID = 0;
  std::int32_t FirstBlock = 0;
  std::int32_t BlobID = 0;
};

// Appends a row (inside the table's write lock; flushed unless the table is
// in a transaction).
TRow AppendRow(TDataTable& table, TCursorServices* cursor, std::int32_t id, const std::string& name,
               const std::vector<std::uint8_t>& blob);
// Every active row by Id; a broken BLOB chain fails the test.
std::map<std::int32_t, TRow> ReadRows(TDataTable& table, TCursorServices* cursor);
// Deterministic bytes for a BLOB of a row.
std::vector<std::uint8_t> BlobFor(std::int32_t id, std::size_t size);

// One session with one database in `folder`.
struct TDatabaseFixture {
  TDatabaseFixture(TDataEngine& engine, const std::string& folder, const std::string& name = "Data");
  ~TDatabaseFixture();
  TDataTable& Create(const std::string& table, const std::vector<TFieldDescriptor>& fields,
                     std::uint32_t blobBlockSize = 512);
  TDataTable& Open(const std::string& table);
  void Close(TDataTable& table);

  TDataEngine& Engine;
  TDataSession* Session;
  TDataDirectory* Database;
  TTestCursor Cursor;
};

using pictova::test::SpawnSelf;
using pictova::test::WaitFor;
// Reads what a helper wrote to its pipe and hands each whole line's number
// to `take`; false at the end of the pipe. `pending` keeps a part line.
bool ReadNumberLines(int fd, std::string& pending, const std::function<void(std::int32_t)>& take);
std::string EnvironmentValue(const char* name);

std::vector<std::uint8_t> FileBytes(const std::string& path);
// Whether a journal file is missing or holds no commit (a commit of one
// table wiped its header and kept it for the next).
bool JournalHoldsNoCommit(const std::string& path);

// A process outside the engine holds a byte range of a file with a classic
// POSIX lock (which OFD locks conflict with) until Release or destruction:
// an exclusive lock, or with `shared` a shared one (a reader's lock, or at
// ShareModeLockOffset a process that has the file open).
class TOutsideHolder {
 public:
  TOutsideHolder(const std::string& file, std::int64_t start, std::int64_t length, bool shared = false);
  ~TOutsideHolder();
  TOutsideHolder(const TOutsideHolder&) = delete;
  TOutsideHolder& operator=(const TOutsideHolder&) = delete;
  void Release();

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
};

}  // namespace pictova::db::tables_test
