#pragma once
// What the expression language asks of the layers above it: the cursor, the
// SQL statement objects and the engine object. Each is a small interface that
// the cursor, SQL and storage libraries implement; the expression code only
// calls through them and never stands in for their answers.
//
// Lifetimes: tokens refer to sources, queries and cursors without owning
// them; the statement or cursor that owns a tree keeps those objects alive as
// long as the tree. The engine hooks are installed once by the engine object
// (SetExpEngineHooks at start-up, null at shut-down); without them there are
// no custom functions and table data files end in ".dat".

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pictova::db {

class TExpToken;
class TExpressionParser;
class TExpStatement;

// A table cursor (TDataCursor) as the evaluator uses it.
class TExpCursor {
 public:
  virtual ~TExpCursor() = default;
  // The cursor's table name.
  virtual std::string GetTableName() = 0;
  // TEXTSEARCH: true when every search word that is not a stop word occurs
  // among the words of the column's text.
  virtual bool TextSearch(std::int16_t fieldNumber, std::string_view columnName, std::string_view text,
                          std::string_view searchText) = 0;
  // TEXTOCCURS: occurrences of the search words in the column's text.
  virtual std::int32_t TextOccurs(std::int16_t fieldNumber, std::string_view columnName, std::string_view text,
                                  std::string_view searchText) = 0;
  virtual std::int32_t GetLastAutoIncValue() = 0;
  // Records visible through the cursor's range and filter.
  virtual std::int32_t GetRecordCount() = 0;
};

// The object a column, TEXTSEARCH, TEXTOCCURS, LASTAUTOINC or IDENT_CURRENT
// token draws on: a statement's source table (TSourceTable) or a cursor.
class TExpSource {
 public:
  virtual ~TExpSource() = default;
  // True for a statement's source table, false for a cursor.
  virtual bool IsSourceTable() const = 0;
  // The cursor to work through (a cursor answers itself); null while a
  // source table has no open cursor.
  virtual TExpCursor* SourceCursor() = 0;
  virtual std::string SourceTableName() = 0;
};

// The object tokens belong to (their Query): an SQL statement, or for a
// filter the cursor.
class TExpQuery {
 public:
  virtual ~TExpQuery() = default;
  virtual TExpStatement* AsStatement() { return nullptr; }
};

// The object that created a parser (a statement or a cursor).
class TExpParserOwner {
 public:
  virtual ~TExpParserOwner() = default;
  // A statement (TQueryStatement) appends the ? token to its parameter list,
  // in the order of the text; other owners ignore it.
  virtual void AddParameterToken(TExpToken& /*token*/) {}
  // The database and the context an error names when the parser's or the
  // verifier's own names are empty: made only once an error is raised, not
  // for every text parsed.
  virtual std::string ErrorDatabaseName() const { return {}; }
  virtual std::string ErrorContextName() const { return {}; }
};

// An SQL statement (TDataQuery).
class TExpStatement : public TExpQuery {
 public:
  TExpStatement* AsStatement() override { return this; }

  // For IN (SELECT ...): a new statement created with the parser's owner,
  // added to this statement's sub-queries (which own it) and flagged as a
  // sub-query with a live result.
  virtual TExpStatement* CreateSubQuery(TExpParserOwner* parserOwner) = 0;
  // Called on the sub-query: parses its SELECT with the parser positioned on
  // SELECT and stops before the closing parenthesis; errors are the parser's.
  virtual void ParseStatement(TExpressionParser& parser, TExpStatement* outerQuery) = 0;
  // The sub-query's statement text.
  virtual std::string GetStatementText() = 0;
  // Called on the sub-query for every evaluation of its IN predicate: filters
  // the result to the rows whose column equals the predicate's tested value.
  virtual void ExecuteSubQuery(TExpToken& predicate) = 0;
  // The sub-query's result cursor; null when it has none.
  virtual TExpCursor* GetResultCursor() = 0;
  // For LASTAUTOINC and IDENT_CURRENT: a new source table of this statement
  // (owned by it) named after the table name.
  virtual TExpSource* AddSourceTable(std::string_view tableName) = 0;
};

// Resolves column tokens for the type verifier: fills DataType, SubType,
// DataSize, Scale, FieldNumber and Source; false when no such column exists.
class TExpColumnBinder {
 public:
  virtual ~TExpColumnBinder() = default;
  virtual bool BindColumn(TExpToken& column) = 0;
  // The statement the binder belongs to, or null (filters).
  virtual TExpStatement* BinderStatement() { return nullptr; }
};

// Reads a column's value for the evaluator: fills the token's value,
// DataSize and IsNull from the record buffer (the cursor's or statement's
// GetColumnValue).
class TExpColumnReader {
 public:
  virtual ~TExpColumnReader() = default;
  virtual bool GetColumnValue(const void* recordBuffer, TExpToken& column) = 0;
};

// A custom function registered with the engine.
struct TExpCustomFunction {
  std::string Name;
  std::uint8_t ResultType = 0;
  std::uint8_t ResultSubType = 0;
  std::int32_t ResultSize = 0;                                // value size of the result type
  std::vector<std::pair<std::uint8_t, std::uint8_t>> Params;  // type, subtype
};

// One argument of a custom function call: its slot in the shared value
// buffer holds an indicator byte (1 = not NULL) followed by the value in its
// effective size (BLOB-like values as a TExpBlobReference).
struct TExpCustomFunctionParam {
  std::string Name;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::int32_t DataSize = 0;
  std::uint8_t Scale = 0;
  std::int32_t Offset = 0;
};

class TExpEngineHooks {
 public:
  virtual ~TExpEngineHooks() = default;
  // The engine's TableDataExtension setting.
  virtual std::string TableDataExtension() { return ".dat"; }
  // The first custom function of that name (any case); false when none.
  virtual bool FindCustomFunction(std::string_view /*name*/, TExpCustomFunction& /*function*/) { return false; }
  // Calls the custom-function handler. True with the value's bytes in result;
  // false when the handler gave no value. May throw.
  virtual bool CallCustomFunction(const TExpCustomFunction& /*function*/, std::uint8_t /*resultType*/,
                                  const std::vector<std::uint8_t>& /*values*/,
                                  const std::vector<TExpCustomFunctionParam>& /*params*/,
                                  std::vector<std::uint8_t>& /*result*/) {
    return false;
  }
};

// Null restores the defaults.
void SetExpEngineHooks(TExpEngineHooks* hooks);
TExpEngineHooks& GetExpEngineHooks();

}  // namespace pictova::db
