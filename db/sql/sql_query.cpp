// TDataQuery as a model: construction, the statement tree, the statement's
// shared services, the column readers, and what the expression language
// asks of a statement.

#include "db/sql/sql_query.h"

#include <algorithm>

#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "db/core/path_names.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_result_pool.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_session.h"

namespace pictova::db {

// String and byte fields take their physical size, a BLOB takes MaxStringDataSize, and any other
// type takes its type's fixed value size.
std::int32_t FieldTokenSize(const TFieldDescriptor& field) {
  switch (field.DataType()) {
    case fldString:
    case fldBytes:
    case fldVarBytes: return field.PhysicalSize();
    case fldBlob: return MaxStringDataSize;
    default: return TypeValueSize(field.DataType());
  }
}

// Points the token at a source table's field; TableName is set to the correlation name, not the
// table name.
void BindToField(TExpToken& token, TSourceTable& table, int fieldNumber, const TFieldDescriptor& field) {
  token.Source = &table;
  token.FieldNumber = static_cast<std::int16_t>(fieldNumber);
  token.TableName = table.CorrelationName();
  token.DataType = field.DataType();
  token.SubType = field.Subtype();
  token.DataSize = FieldTokenSize(field);
  token.Scale = field.Scale();
}

void MakeResultReference(TExpToken& token, const TResultField& column) {
  // The argument subtrees are freed first, turning an expression token into a plain reference to a
  // result column.
  for (TExpToken*& argument : token.Arguments) FreeTokenTree(argument);
  token.Arguments.clear();
  token.Kind = tkColumn;
  token.Code = 0;
  token.ColumnName = column.ResultName;
  token.TableName.clear();
  token.FieldNumber = column.ResultFieldNumber;
  // A null Source with a positive FieldNumber is what the result-row reader reads through the
  // result cursor.
  token.Source = nullptr;
  token.DataType = column.ResultType;
  token.SubType = column.ResultSubType;
  token.DataSize = column.ResultSize;
  token.Scale = column.ResultScale;
}

TFieldDescriptor ComputedFieldDescriptor(const TResultField& column) {
  TFieldDescriptor field;
  field.SetDataType(column.ResultType);
  field.SetSubtype(column.ResultSubType);
  // A string result's size includes one extra byte, so the declared size is one less: a ResultSize
  // of 31 declares 30.
  if (column.ResultType == fldString) field.SetDeclaredSize(static_cast<std::uint16_t>(column.ResultSize - 1));
  if (column.ResultType == fldBytes || column.ResultType == fldVarBytes) {
    field.SetDeclaredSize(static_cast<std::uint16_t>(column.ResultSize));
  }
  // Only a BCD column carries a scale into its descriptor.
  if (column.ResultType == fldBcd) field.SetScale(column.ResultScale);
  return field;
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Trims bytes up to 32 from both ends; text made only of such bytes gives an empty string.
std::string TrimSpaces(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
  return std::string(text.substr(first, last - first));
}

TDataQuery::TDataQuery(TQueryStatement& owner) : owner_(owner) {}

const TDataQuery::TTableClauses& TDataQuery::NoClauses() {
  // One shared set of default clauses, returned by ReadClauses when the statement never built its
  // own.
  static const TTableClauses kNone;
  return kNone;
}

TDataQuery::~TDataQuery() {
  // Joins first (their filters lie on other tables' cursors), then trees:
  // their tokens refer to the sources and sub-queries.
  for (auto& source : sources_) source->Joins.clear();
  deferred_.clear();
  scanExpression_.reset();
  where_.reset();
  having_.reset();
  TKeptCapacity<decltype(updateValues_)>::Give(updateValues_);
  TKeptCapacity<decltype(updateFields_)>::Give(updateFields_);
  orderBy_.clear();
  groupBy_.clear();
  selectList_.clear();
  hiddenColumns_.clear();
  joinExpressions_.clear();
  // A live result is the first source's cursor and goes with it.
  result_ = nullptr;
  // Only a pooled result with a key and an owned cursor is offered to the pool; when Park accepts
  // it, the directory goes with it and is not closed below.
  if (pooledResult_ && !resultKey_.empty() && resultOwned_ != nullptr) {
    TResultTablePool* pool = TResultTablePool::Of(GetDirectory(), false);
    if (pool != nullptr && pool->Park(resultKey_, resultOwned_, resultDirectory_)) resultDirectory_ = nullptr;
  }
  resultOwned_.reset();
  if (resultDirectory_ != nullptr) GetSession().CloseDirectory(resultDirectory_);
  TKeptCapacity<decltype(sources_)>::Give(sources_);
  functionTables_.clear();
  subQueries_.clear();
  setOperands_.clear();
}

TExpressionParser& TDataQuery::Parser() const { return owner_.Parser(); }
TExpressionVerifier& TDataQuery::Verifier() const { return owner_.Verifier(); }

void TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> query) { subQueries_.push_back(std::move(query)); }

TDataSession& TDataQuery::GetSession() const { return owner_.GetSession(); }
TDataDirectory& TDataQuery::GetDirectory() const { return owner_.Directory(); }
bool TDataQuery::PlanWanted() const { return owner_.GeneratePlan(); }
int TDataQuery::GetProgressStep() const { return GetSession().GetProgressPercentStep(); }

void TDataQuery::RaiseExecutionError(const std::string& text) const { owner_.RaiseExecutionError(text); }

TExpColumnReader& TDataQuery::SourceRowReader() { return sourceReader_; }

TExpColumnReader& TDataQuery::ResultRowReader(const std::uint8_t* row) {
  // Every call retargets the same reader, so only one result row can be read through it at a time.
  resultReader_.Row = row;
  return resultReader_;
}

bool TDataQuery::TReader::GetColumnValue(const void* /*recordBuffer*/, TExpToken& column) {
  if (resultRows_) {
    // Always answers true: a missing result cursor, a missing row or a field number of 0 or less
    // gives NULL.
    if (query_.result_ == nullptr || Row == nullptr || column.FieldNumber <= 0) {
      column.SetNullValue();
      return true;
    }
    query_.result_->ReadColumn(Row, column, column.FieldNumber);
    return true;
  }
  TExpSource* source = column.Source;
  // A source-row read needs the token's source to be a source table with a cursor and a record
  // buffer; otherwise the value is NULL.
  if (source == nullptr || !source->IsSourceTable()) {
    column.SetNullValue();
    return true;
  }
  auto& table = static_cast<TSourceTable&>(*source);
  if (table.Cursor() == nullptr || !table.HasRecordBuffer()) {
    column.SetNullValue();
    return true;
  }
  table.Cursor()->ReadColumn(table.RecordBuffer(), column, column.FieldNumber);
  return true;
}

// What the expression language asks of a statement.

TExpStatement* TDataQuery::CreateSubQuery(TExpParserOwner* /*parserOwner*/) {
  // The new sub-query asks for a live result, is marked as an IN sub-query and is owned by this
  // query; the pointer returned is valid while this query lives.
  auto query = std::make_unique<TDataQuery>(owner_);
  query->requestLive_ = true;
  query->subQueryKind_ = sqInSubQuery;
  TDataQuery* created = query.get();
  AddSubQuery(std::move(query));
  return created;
}

void TDataQuery::ParseStatement(TExpressionParser& /*parser*/, TExpStatement* outerQuery) {
  // The outer query is assumed to be a TDataQuery.
  ParseStatement(static_cast<TDataQuery*>(outerQuery));
}

// An IN test reads its match count as this cursor's record count.
TExpCursor* TDataQuery::GetResultCursor() { return &subQueryMatches_; }

TExpSource* TDataQuery::AddSourceTable(std::string_view tableName) {
  // Function tables are matched by name through CompareShortText, so naming the same table twice
  // gives back the one source already made.
  for (const auto& table : functionTables_) {
    if (CompareShortText(table->TableName(), tableName) == 0) return table.get();
  }
  auto table = std::make_unique<TSourceTable>(*this);
  table->SetTableName(std::string(tableName));
  TSourceTable* added = table.get();
  functionTables_.push_back(std::move(table));
  return added;
}

}  // namespace pictova::db
