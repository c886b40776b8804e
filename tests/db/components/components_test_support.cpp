/*
 * Helpers for the component tests: field definitions added to a table one call at a time, table
 * creation that skips tables already there, wrappers that turn a thrown error into its message or
 * code, another process's output split into lines, and a raw read of a data file's header. Before
 * each test, TComponentsTest's SetUp makes the global engine inactive and sets short lock retry
 * counts, and TearDown makes it inactive again. The queries the fixture builds name the test's
 * scratch folder as their database.
 */
#include "components_test_support.h"

#include <cstring>

#include "db/components/database_error.h"
#include "db/components/vellum_engine.h"
#include "db/storage/engine_error.h"

namespace pictova::db::components_test {

void AddFieldDef(TVellumTable& table, const std::string& name, TFieldType type, bool required, int size) {
  TVellumFieldDef& def = table.FieldDefs().AddFieldDef();
  def.SetName(name);
  def.SetDataType(type);
  def.SetRequired(required);
  // The size argument is applied only when def.Size() is already above zero once the type is set;
  // otherwise it is ignored.
  if (def.Size() > 0) def.SetSize(size);
}

// Any name other than "Albums" or "Collections" gets the photo fields, which is how "Photos3" and
// other photo tables are built.
void AddCatalogueFields(TVellumTable& table, const std::string& tableName) {
  if (tableName == "Albums") {
    AddFieldDef(table, "Id", ftInteger, true);
    AddFieldDef(table, "IsLocked", ftBoolean, true);
    AddFieldDef(table, "LastModified", ftDateTime, true);
    AddFieldDef(table, "Name", ftString, true, 15);
    AddFieldDef(table, "Note", ftMemo, false);
    AddFieldDef(table, "Password", ftString, false, 15);
    AddFieldDef(table, "SortIndex", ftInteger, true);
  } else if (tableName == "Collections") {
    AddFieldDef(table, "Id", ftInteger, true);
    AddFieldDef(table, "AlbumId", ftInteger, true);
    AddFieldDef(table, "IsLocked", ftBoolean, true);
    AddFieldDef(table, "LastModified", ftDateTime, true);
    AddFieldDef(table, "Name", ftString, true, 30);
    AddFieldDef(table, "Note", ftMemo, false);
    AddFieldDef(table, "ParentId", ftInteger, true);
    AddFieldDef(table, "Password", ftString, false, 15);
    AddFieldDef(table, "SortIndex", ftInteger, true);
  } else {
    AddFieldDef(table, "Id", ftInteger, true);
    AddFieldDef(table, "CollectionId", ftInteger, true);
    AddFieldDef(table, "AudioFilename", ftString, false, 255);
    AddFieldDef(table, "Author", ftString, false, 50);
    AddFieldDef(table, "Caption", ftString, false, 20);
    AddFieldDef(table, "Date", ftDateTime, false);
    AddFieldDef(table, "FileDate", ftDateTime, true);
    AddFieldDef(table, "FileName", ftString, true, 255);
    AddFieldDef(table, "FileSize", ftFloat, true);
    AddFieldDef(table, "Footer", ftString, false, 64);
    AddFieldDef(table, "Graphic", ftGraphic, false);
    AddFieldDef(table, "Header", ftString, false, 64);
    AddFieldDef(table, "Height", ftInteger, true);
    AddFieldDef(table, "IsLocked", ftBoolean, true);
    AddFieldDef(table, "IsStored", ftBoolean, true);
    AddFieldDef(table, "Keywords", ftString, false, 64);
    AddFieldDef(table, "Note", ftMemo, false);
    AddFieldDef(table, "Password", ftString, false, 15);
    AddFieldDef(table, "Path", ftString, true, 255);
    AddFieldDef(table, "Rating", ftInteger, false);
    AddFieldDef(table, "SortIndex", ftInteger, true);
    AddFieldDef(table, "Thumbnail", ftGraphic, false);
    AddFieldDef(table, "Width", ftInteger, true);
  }
}

void EnsureTable(const std::string& folder, const std::string& tableName, const std::string& sessionName) {
  TVellumTable table(nullptr);
  table.SetSessionName(sessionName);
  table.SetDatabaseName(folder);
  table.SetTableName(tableName);
  // Returns before any field is added when the table exists, so rows already in it are kept and
  // repeated calls do nothing.
  if (table.Exists()) return;
  AddCatalogueFields(table, tableName);
  table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
}

// EDatabaseError is caught before std::exception, so its message comes back without the "other
// exception: " prefix; an exception outside std::exception is not caught and leaves this function.
std::string DatabaseErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& error) {
    return error.what();
  } catch (const std::exception& error) {
    return std::string("other exception: ") + error.what();
  }
  return {};
}

// Only EVellumEngineError is caught; any other exception passes through, so a test fails instead
// of reading 0.
std::uint32_t EngineErrorCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVellumEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// Splits stdout on '\n'. A trailing newline adds no empty line, so "a\nrows 1\n" gives two lines.
// A failed run is reported through a non-fatal EXPECT, and its output is still split.
std::vector<std::string> ReadInOtherProcess(const std::string& folder, const std::string& table) {
  const pictova::test::RunResult result = pictova::test::Run({PICTOVA_TABLE_READER, folder, table});
  EXPECT_TRUE(result.ok()) << result.err;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < result.out.size()) {
    const std::size_t end = result.out.find('\n', start);
    lines.push_back(result.out.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::int32_t HeaderRecordCount(const std::string& dataFile) {
  const std::vector<std::uint8_t> bytes = pictova::test::ReadBytes(dataFile);
  if (bytes.size() < 45) return -1;
  std::int32_t count = 0;
  // Copies the four bytes at offsets 41 to 44 in host byte order; a file shorter than 45 bytes
  // gives -1.
  std::memcpy(&count, bytes.data() + 41, 4);
  return count;
}

void TComponentsTest::SetUp() {
  TVellumEngine& engine = GetGlobalEngine();
  // Deactivated first, as TearDown does, so each test starts without databases the default session
  // kept from an earlier test.
  engine.SetActive(false);
  // Lock conflicts in these tests are meant to fail fast.
  engine.SetTableReadLockRetryCount(200);
  engine.SetTableWriteLockRetryCount(200);
  engine.SetTableTransLockRetryCount(2000);
}

// The caller owns the query. No session name is set, and its database name is the scratch folder.
std::unique_ptr<TVellumQuery> TComponentsTest::NewQuery(const std::string& text) const {
  auto query = std::make_unique<TVellumQuery>(nullptr);
  query->SetDatabaseName(Folder());
  query->SQL().SetText(text);
  return query;
}

// The temporary query is freed at the end of the statement, also when ExecSQL throws.
void TComponentsTest::Exec(const std::string& text) const { NewQuery(text)->ExecSQL(); }

void TComponentsTest::TearDown() {
  // Closes every database the default session kept for the tests' tables.
  GetGlobalEngine().SetActive(false);
}

}  // namespace pictova::db::components_test
