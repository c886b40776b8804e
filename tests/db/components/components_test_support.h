#pragma once
// Shared by the component tests: a scratch data folder with the engine's
// lock waits kept short, the catalogue's field definitions as the
// application adds them, a second process that reads a table, and the text
// of the error an action raises.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/components/vellum_query.h"
#include "db/components/vellum_table.h"
#include "support/test_support.h"

namespace pictova::db::components_test {

// Adds one field definition the way the application does: name, type (its
// default size), required, and the size when the type has one.
void AddFieldDef(TVellumTable& table, const std::string& name, TFieldType type, bool required, int size = 0);
// The definitions of "Albums", "Collections" or a photo table.
void AddCatalogueFields(TVellumTable& table, const std::string& tableName);
// Creates the table with the application's arguments unless it exists.
void EnsureTable(const std::string& folder, const std::string& tableName, const std::string& sessionName = {});

// The message of the EDatabaseError an action raises ("" when none, the
// exception's class otherwise).
std::string DatabaseErrorText(const std::function<void()>& action);
// The engine error code an action raises (0 when none).
std::uint32_t EngineErrorCode(const std::function<void()>& action);

// The reader's lines ("rows <n>" last); fails the test when it fails.
std::vector<std::string> ReadInOtherProcess(const std::string& folder, const std::string& table);

// The record count in a data file's header.
std::int32_t HeaderRecordCount(const std::string& dataFile);

class TComponentsTest : public pictova::test::ScratchTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Folder() const { return dir_.path().string(); }
  // A query on the folder's database with the statement text, and the same
  // run at once.
  std::unique_ptr<TVellumQuery> NewQuery(const std::string& text) const;
  void Exec(const std::string& text) const;
};

}  // namespace pictova::db::components_test
