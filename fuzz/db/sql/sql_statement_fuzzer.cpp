// SQL statement texts: each input is prepared (parsed and validated)
// against two small tables; a SELECT without parameters is also run and its
// rows read. A table, index, maintenance or transaction statement is run
// too, but only in a scratch database that is made afresh after it. Every
// outcome must be a result or an engine error, never a crash, a hang or a
// runaway allocation; no statement may change the two tables, and no file
// may appear or go anywhere but in the scratch database's folder.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "db/core/field_types.h"
#include "db/cursor/data_cursor.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_error.h"

namespace {

using namespace pictova::db;

constexpr std::size_t kMaxInput = 4096;
constexpr int kRows = 6;

TFieldDescriptor Field(const char* name, std::uint8_t type, std::uint8_t subtype = 0, std::uint16_t size = 0) {
  TFieldDescriptor field;
  field.SetName(name);
  field.SetDataType(type);
  field.SetSubtype(subtype);
  field.SetDeclaredSize(size);
  return field;
}

std::vector<std::string> FileNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct TWorld {
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* database = nullptr;
  // The database the table statements run in.
  TDataDirectory* scratch = nullptr;
  std::string root;
  std::string scratchFolder;

  TWorld() {
    char pattern[] = "/tmp/pictova-sql-fuzz-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (folder == nullptr) std::abort();
    root = std::string(folder) + "/";
    scratchFolder = root + "scratch/";
    engine.Activate("vellum.lck");
    session = engine.CreateSession();
    session->SetPrivateDir(root);
    database = session->OpenDirectory("Data", root, false);
    CreateTables(*database);
    NewScratch();
  }

  void CreateTables(TDataDirectory& where) {
    Create(where, "T",
           {Field("Id", fldInteger), Field("Name", fldString, 0, 20), Field("Flag", fldBoolean),
            Field("Amount", fldFloat), Field("Note", fldBlob, fldstMemo), Field("Pic", fldBlob, fldstGraphic),
            Field("Day", fldDate)},
           true);
    Create(where, "U", {Field("Id", fldInteger), Field("X", fldLargeInt), Field("Name", fldString, 0, 10)}, false);
  }

  // A fresh scratch database with the two tables.
  void NewScratch() {
    if (scratch != nullptr) session->CloseDirectory(scratch);
    std::filesystem::remove_all(scratchFolder);
    std::filesystem::create_directories(scratchFolder);
    scratch = session->OpenDirectory("", scratchFolder, false);
    CreateTables(*scratch);
  }

  // The files outside the scratch folder.
  std::vector<std::string> OutsideFiles() {
    std::vector<std::string> outside;
    for (std::string& name : FileNames(root)) {
      if (name.rfind(scratchFolder, 0) != 0 && name + "/" != scratchFolder) outside.push_back(std::move(name));
    }
    return outside;
  }

  void Create(TDataDirectory& where, const char* name, const std::vector<TFieldDescriptor>& fields, bool indexed) {
    TDataCursor cursor(where);
    cursor.SetTableName(name);
    TIndexSlots slots{};
    slots[0] = DefaultPrimaryIndexDescriptor();
    int secondary = 0;
    if (indexed) {
      slots[1].SetName("ById");
      slots[1].SetFieldCount(1);
      slots[1].SetFieldNumber(0, 1);
      secondary = 1;
    }
    TTableDefinition definition;
    definition.Fields = fields;
    definition.Indexes = slots;
    definition.SecondaryCount = secondary;
    cursor.CreateTable(definition, false);
    cursor.Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()), 0);
    for (int row = 1; row <= kRows; ++row) {
      cursor.InitRecordDefaults(record.data());
      const std::int32_t id = row % 4 == 0 ? -row : row;
      cursor.SetFieldData(1, record.data(), row == 5 ? nullptr : &id);
      const std::string text = "name" + std::to_string(row % 3);
      cursor.SetFieldData(fields[1].DataType() == fldString ? 2 : 3, record.data(), text.c_str());
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
  }

  std::int32_t Rows(const char* table) {
    TDataCursor cursor(*database);
    cursor.SetTableName(table);
    cursor.Open();
    return cursor.GetRecordCount();
  }
};

TWorld& World() {
  static TWorld* world = new TWorld();
  return *world;
}

void ReadAll(TDataCursor& cursor) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()), 0);
  cursor.SetToBegin();
  for (int guard = 0; guard < 10000 && cursor.GetNextRecord(record.data()) == crOK; ++guard) {
  }
}

bool IsTableStatement(std::uint8_t kind) { return kind >= skCreateTable && kind <= skCommit; }

// Prepares and runs a table statement in the scratch database, which is
// made afresh when the statement got as far as running.
void RunInScratch(TWorld& world, const std::string& text) {
  const std::vector<std::string> outside = world.OutsideFiles();
  auto* statement = new TQueryStatement(*world.scratch);
  bool ran = false;
  try {
    statement->Prepare(text);
    ran = true;
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement->Execute(cursor, 0, false, false, false, plan, false, nullptr, 0, nullptr);
  } catch (const std::exception&) {
    // Engine errors are answers.
  }
  delete statement;
  if (world.OutsideFiles() != outside) std::abort();
  if (ran) world.NewScratch();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  TWorld& world = World();
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto* statement = new TQueryStatement(*world.database);
  std::uint8_t kind = 0;
  try {
    statement->Prepare(text);
    if (statement->StatementKind() == skSelect && statement->ParamCount() == 0) {
      TDataCursor* cursor = nullptr;
      std::string plan;
      statement->Execute(cursor, 0, false, false, false, plan, false, nullptr, 0, nullptr);
      if (cursor != nullptr) ReadAll(*cursor);
    }
  } catch (const std::exception&) {
    // Engine errors (and the evaluator's floating-point errors) are answers.
  }
  kind = statement->Query()->Kind();
  delete statement;
  if (IsTableStatement(kind)) RunInScratch(world, text);
  if (world.Rows("T") != kRows || world.Rows("U") != kRows) std::abort();
  return 0;
}
