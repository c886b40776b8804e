// SQL statement texts: each input is prepared (parsed and validated)
// against two small tables; a SELECT without parameters is also run and its
// rows read. A table, index, maintenance or transaction statement is run
// too, but only in a scratch database that is made afresh after it. Every
// outcome must be a result or an engine error, never a crash, a hang or a
// runaway allocation; no statement may change the two tables, and no file
// may appear or go anywhere but in the scratch database's folder. A password
// given with ENCRYPTED WITH never shows in an error, a plan or a log line.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// The text as the statement scanner reads it: words, quoted strings and
// names (their text, doubled quotes made single), and single characters;
// blanks and comments are left out. A quote left open runs to the end.
struct TToken {
  enum TKind { tkWord, tkQuoted, tkOther } Kind;
  std::string Text;
  char Quote = 0;
};

bool IsWordChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return std::isalnum(byte) || c == '_' || byte >= 0x80;
}

std::vector<TToken> Tokens(const std::string& text) {
  std::vector<TToken> tokens;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++at;
    } else if (text.compare(at, 2, "--") == 0) {
      while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
    } else if (text.compare(at, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", at + 2);
      at = end == std::string::npos ? text.size() : end + 2;
    } else if (c == '\'' || c == '"' || c == '[') {
      const char closing = c == '[' ? ']' : c;
      TToken token{TToken::tkQuoted, "", c};
      for (++at; at < text.size(); ++at) {
        if (text[at] != closing) {
          token.Text += text[at];
          continue;
        }
        if (c != '[' && at + 1 < text.size() && text[at + 1] == closing) {
          token.Text += closing;
          ++at;
          continue;
        }
        ++at;
        break;
      }
      tokens.push_back(std::move(token));
    } else if (IsWordChar(c)) {
      TToken token{TToken::tkWord, "", 0};
      for (; at < text.size() && IsWordChar(text[at]); ++at) {
        token.Text += static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
      }
      tokens.push_back(std::move(token));
    } else {
      tokens.push_back({TToken::tkOther, std::string(1, c), 0});
      ++at;
    }
  }
  return tokens;
}

// The passwords the statement gives after ENCRYPTED WITH, as the text spells
// them. The words must be the statement's own: inside a quoted string or
// name (a file name the user chose, which messages may quote) or a comment
// they give no password. Short ones, and ones the text spells elsewhere too,
// could fairly show as a name or a word of a message.
std::vector<std::string> Passwords(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<TToken> tokens = Tokens(text);
  std::vector<std::string> passwords;
  for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
    if (tokens[i].Kind != TToken::tkWord || tokens[i].Text != "ENCRYPTED") continue;
    if (tokens[i + 1].Kind != TToken::tkWord || tokens[i + 1].Text != "WITH") continue;
    const TToken& given = tokens[i + 2];
    if (given.Kind != TToken::tkQuoted || given.Quote == '[') continue;
    const std::string& password = given.Text;
    std::string folded = password;
    for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (password.size() >= 6 && upper.find(folded) == upper.rfind(folded)) passwords.push_back(password);
  }
  return passwords;
}

// Every text an engine error carries.
void AddShown(std::string& shown, const std::exception& failure) {
  shown += failure.what();
  if (const auto* error = dynamic_cast<const EVellumEngineError*>(&failure)) {
    const TEngineErrorContext& context = error->Context();
    for (const std::string* text : {&context.DatabaseName, &context.TableName, &context.FieldName,
                                    &context.IndexName, &context.MessageText}) {
      shown += '\n' + *text;
    }
  }
  shown += '\n';
}

void AddLogLine(void* owner, const std::string& message) { *static_cast<std::string*>(owner) += message + '\n'; }

bool IsTableStatement(std::uint8_t kind) { return kind >= skCreateTable && kind <= skCommit; }

// Prepares and runs a table statement in the scratch database, which is
// made afresh when the statement got as far as running.
void RunInScratch(TWorld& world, const std::string& text, std::string& shown) {
  const std::vector<std::string> outside = world.OutsideFiles();
  auto* statement = new TQueryStatement(*world.scratch);
  statement->SetLogHandler(&shown, AddLogLine);
  bool ran = false;
  try {
    statement->Prepare(text);
    ran = true;
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement->Execute(cursor, 0, true, false, false, plan, true, nullptr, 0, nullptr);
    shown += plan;
  } catch (const std::exception& failure) {
    // Engine errors are answers.
    AddShown(shown, failure);
  }
  delete statement;
  if (world.OutsideFiles() != outside) std::abort();
  if (ran) world.NewScratch();
}

// Runs one text and returns every error, plan and log text it showed.
std::string Run(TWorld& world, const std::string& text) {
  std::string shown;
  auto* statement = new TQueryStatement(*world.database);
  try {
    statement->Prepare(text);
    if (statement->StatementKind() == skSelect && statement->ParamCount() == 0) {
      TDataCursor* cursor = nullptr;
      std::string plan;
      statement->Execute(cursor, 0, false, false, false, plan, false, nullptr, 0, nullptr);
      if (cursor != nullptr) ReadAll(*cursor);
    }
  } catch (const std::exception& failure) {
    // Engine errors (and the evaluator's floating-point errors) are answers.
    AddShown(shown, failure);
  }
  const std::uint8_t kind = statement->Query()->Kind();
  delete statement;
  if (IsTableStatement(kind)) RunInScratch(world, text, shown);
  if (world.Rows("T") != kRows || world.Rows("U") != kRows) std::abort();
  return shown;
}

// The same number of bytes, none of them the password's own.
std::string Disguise(const std::string& password) {
  std::string other = password;
  for (char& c : other) c = c == 'x' ? 'y' : 'x';
  return other;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  TWorld& world = World();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string shown = Run(world, text);
  for (const std::string& password : Passwords(text)) {
    if (shown.find(password) == std::string::npos) continue;
    // The password may spell words of the engine's own messages: it leaked
    // only if the same text with another password does not show it too.
    std::string other = text;
    const std::size_t at = other.find(password);
    if (at != std::string::npos) {
      other.replace(at, password.size(), Disguise(password));
      if (Run(world, other).find(password) != std::string::npos) continue;
    }
    std::fprintf(stderr, "password shown in: %s\n", shown.c_str());
    std::abort();
  }
  return 0;
}
