#pragma once
// Shared by the SQL engine tests: an active engine, a session whose private
// folder is a scratch folder, a database in a scratch folder (or the
// in-memory database), tables made through the cursor, and statements run
// with positional or named parameters, their result rows read back as
// values.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/cursor/data_cursor.h"
#include "db/sql/sql_join.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_error.h"
#include "support/test_support.h"

namespace pictova::db::sql_test {

using TBytes = std::vector<std::uint8_t>;

// One value of a parameter or result column.
struct TValue {
  enum TKind { vkNull, vkInteger, vkLarge, vkFloat, vkText, vkBoolean, vkBlob, vkMemo, vkTimestamp, vkSmall };
  TKind Kind = vkNull;
  std::int64_t Integer = 0;
  double Float = 0;
  std::string Text;
  TBytes Bytes;

  static TValue Null() { return {}; }
  static TValue Int(std::int64_t v) { return {vkInteger, v, 0, {}, {}}; }
  static TValue Large(std::int64_t v) { return {vkLarge, v, 0, {}, {}}; }
  static TValue Real(double v) { return {vkFloat, 0, v, {}, {}}; }
  static TValue Str(std::string v) { return {vkText, 0, 0, std::move(v), {}}; }
  static TValue Bool(bool v) { return {vkBoolean, v ? 1 : 0, 0, {}, {}}; }
  static TValue Blob(TBytes v) { return {vkBlob, 0, 0, {}, std::move(v)}; }
  static TValue Memo(std::string v) { return {vkMemo, 0, 0, std::move(v), {}}; }
  static TValue Stamp(double v) { return {vkTimestamp, 0, v, {}, {}}; }

  bool IsNull() const { return Kind == vkNull; }
  // A readable form for failure messages and comparisons.
  std::string Show() const;
};

bool operator==(const TValue& a, const TValue& b);
std::ostream& operator<<(std::ostream& out, const TValue& value);

using TRow = std::vector<TValue>;

struct TResult {
  std::vector<std::string> Columns;
  std::vector<TRow> Rows;
  std::int32_t RowsAffected = 0;
  bool Live = false;
};

// What a refused statement raised.
struct TFailure {
  std::uint32_t Code = 0;
  std::string Text;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

TFieldDescriptor Field(const std::string& name, std::uint8_t type, std::uint8_t subtype = 0, std::uint16_t size = 0,
                       bool required = false);
TIndexDescriptor Index(const std::string& name, const std::vector<std::pair<std::int16_t, bool>>& fields, bool unique,
                       bool caseInsensitive = false);

// Text with :Name parameters becomes text with "?" and the names in order.
std::string PositionalText(const std::string& text, std::vector<std::string>& names);

// Sets a process-wide limit for its own life, the old one back after.
template <class T, T (*Set)(T)>
class TScopedLimit {
 public:
  explicit TScopedLimit(T limit) : old_(Set(limit)) {}
  ~TScopedLimit() { Set(old_); }
  TScopedLimit(const TScopedLimit&) = delete;
  TScopedLimit& operator=(const TScopedLimit&) = delete;

 private:
  T old_;
};

// The bytes a canned result may take in memory.
using TResultMemoryLimit = TScopedLimit<std::int64_t, &TDataQuery::SetResultMemoryLimit>;
// The bytes of a join's hash side kept for a statement's next run (and so
// the size from which a join hashes its smaller side).
using TKeptHashLimit = TScopedLimit<std::size_t, &TJoin::SetKeptHashLimit>;

class TSqlFixture : public pictova::test::ScratchTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Switches the fixture's database to the in-memory database.
  void UseMemoryDatabase();
  void CreateTable(const std::string& table, const std::vector<TFieldDescriptor>& fields,
                   const std::vector<TIndexDescriptor>& indexes = {});

  // Prepares and runs a statement; the result rows of a SELECT are read
  // back before the statement is freed.
  TResult Run(const std::string& text, const std::vector<TValue>& params = {}, bool requestLive = false,
              std::int32_t maxRowCount = -1);
  // The same with :Name parameters, as the query component sends them.
  TResult RunNamed(const std::string& text, const std::map<std::string, TValue>& params);
  // The engine error a statement raises (from Prepare or Execute).
  TFailure Fail(const std::string& text, const std::vector<TValue>& params = {});
  std::optional<TFailure> TryRun(const std::string& text, const std::vector<TValue>& params, TResult& result);
  // Parses only (no table is opened) or prepares a statement and hands it
  // to `check`; an engine error fails the test.
  void Check(const std::string& text, bool prepare, const std::function<void(const TQueryStatement&)>& check);

  static void Execute(TQueryStatement& statement, const std::vector<TValue>& params, TDataCursor*& cursor,
                      bool generatePlan = false);
  static std::vector<TRow> ReadRows(TDataCursor& cursor, std::vector<std::string>* columns = nullptr);
  // The plan text of a statement prepared and run once, its timings shown
  // as " in <time> seconds".
  std::string PlanText(const std::string& text);

  std::string Folder() const { return (Root() / "data").string() + "/"; }
  std::string PrivateFolder() const { return (Root() / "private").string() + "/"; }
  std::filesystem::path Root() const { return root_.empty() ? dir_.path() : root_; }
  // Suites that run many statements for their logic alone keep their files
  // in memory (/dev/shm where there is one): every statement flushes its
  // files, which costs far more on a disk than the statement itself.
  bool inMemoryFiles_ = false;

  std::unique_ptr<TDataEngine> engine_;
  TDataSession* session_ = nullptr;
  TDataDirectory* database_ = nullptr;

 private:
  std::filesystem::path root_;
};

}  // namespace pictova::db::sql_test
