#include "db/sql/sql_statement.h"

#include <array>
#include <cstring>
#include <string_view>

#include "db/core/engine_error_hook.h"
#include "db/core/expressions/exp_math_errors.h"
#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_token.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "db/core/string_routines.h"
#include "db/cursor/data_cursor.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/data_table.h"
#include "db/storage/engine_error.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

TQueryStatement::TQueryStatement(TDataDirectory& directory) : directory_(directory) {
  directory_.AddStatement(this);
  verifier_.ErrorNames = this;
  query_.emplace(*this);
}

TQueryStatement::~TQueryStatement() {
  directory_.RemoveStatement(this);
  // The query's trees hold the parameter tokens; the list only refers to
  // them.
  params_.clear();
  query_.reset();
}

TDataSession& TQueryStatement::GetSession() const { return directory_.Session(); }

std::string TQueryStatement::GetDatabaseName() const { return directory_.GetDisplayName(); }

TDataCursor* TQueryStatement::GetResultCursor() const {
  if (!query_ || query_->ResultCursor() == nullptr) return nullptr;
  return query_->ResultCursor()->Cursor();
}

void TQueryStatement::SetMaxRowCount(std::int32_t count) {
  if (count == maxRowCount_) return;
  maxRowCount_ = count;
  if (query_ && query_->Kind() == skSelect) query_->SetMaxRowCount(count);
}

void TQueryStatement::AddParameterToken(TExpToken& token) { params_.push_back(&token); }

std::string TQueryStatement::ErrorDatabaseName() const { return GetDatabaseName(); }

std::string TQueryStatement::ErrorContextName() const {
  const std::string& text = Text();
  if (contextLength_ == 0 || contextStart_ >= text.size()) return StatementContextName;
  const std::string_view words = std::string_view(text).substr(contextStart_, contextLength_);
  return UpperAscii(RemoveLineBreaks(words)) + " " + StatementContextName;
}

void TQueryStatement::SetErrorContextSpan(std::pair<std::size_t, std::size_t> span) {
  contextStart_ = span.first;
  contextLength_ = span.second;
}

std::size_t TQueryStatement::TextOffset(std::int32_t line, std::int32_t column) const {
  std::int32_t currentLine = firstLine_;
  std::size_t lineStart = 0;
  std::int32_t origin = firstColumn_;
  std::size_t i = 0;
  const std::string& text = Text();
  while (currentLine < line && i < text.size()) {
    const char c = text[i++];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
      ++currentLine;
      lineStart = i;
      origin = 1;
    }
  }
  const std::int64_t offset = static_cast<std::int64_t>(lineStart) + column - origin;
  if (offset < 0) return 0;
  return std::min(static_cast<std::size_t>(offset), text.size());
}

void TQueryStatement::Prepare(const std::string& text, std::int32_t line, std::int32_t column) {
  Parse(text, line, column);
  query_->Validate();
  paramCount_ = static_cast<std::int32_t>(params_.size());
  prepared_ = true;
}

void TQueryStatement::Parse(const std::string& text, std::int32_t line, std::int32_t column) {
  prepared_ = false;
  // A statement prepared again starts from an empty model.
  params_.clear();
  HiddenSpans.clear();
  if (query_->Kind() != 0) query_.emplace(*this);
  firstLine_ = line;
  firstColumn_ = column;
  parser_.ErrorCode = errSqlParse;
  // The database and context names of errors come from ErrorDatabaseName
  // and ErrorContextName.
  parser_.DatabaseName.clear();
  parser_.TableName.clear();
  parser_.ContextName.clear();
  parser_.CurrentQuery = Query();
  // The text ends at its first zero byte, as the scanner reads it; the
  // parser's copy is the statement's text from here on.
  parser_.SetText(std::string_view(text).substr(0, text.find('\0')), line, column);
  verifier_.ErrorCode = errSqlParse;
  verifier_.ErrorDatabaseName.clear();
  verifier_.ErrorTableName.clear();
  verifier_.ErrorContext.clear();
  contextStart_ = 0;
  contextLength_ = 0;
  params_.clear();
  // The scanner echoes the rest of an unterminated quoted token, which may
  // hold a password written after ENCRYPTED WITH.
  try {
    parser_.NextToken();
    query_->ParseStatement(nullptr);
  } catch (const EVellumEngineError& error) {
    const TEngineErrorContext& context = error.Context();
    const std::string message = HideWrittenPasswords(context.MessageText);
    if (message == context.MessageText) throw;
    RaiseEngineError({context.ErrorCode, context.DatabaseName, context.TableName, context.FieldName,
                      context.IndexName, message, context.Line, context.Column});
  }
  statementKind_ = query_->Kind();
  if (statementKind_ == skSelect) {
    query_->SetLiveResultRequest(RequestLive);
    query_->SetMaxRowCount(maxRowCount_);
  } else {
    query_->SetLiveResultRequest(true);
    query_->SetMaxRowCount(-1);
  }
  paramCount_ = static_cast<std::int32_t>(params_.size());
}

namespace {

// The source tables of a SELECT (its sub-queries' and set operands' too)
// keep the read lock their first read takes until the run ends: each
// look-up of the run then reads without locking and checking the headers
// again. Nothing is written to a source table during such a run.
class TSourceReadHolds {
 public:
  explicit TSourceReadHolds(const TDataQuery& query) {
    if (query.Kind() == skSelect && query.IntoTable().empty()) Add(query);
  }
  ~TSourceReadHolds() {
    // INSERT, UPDATE and DELETE hold nothing.
    if (count_ == 0) return;
    if (more_.empty()) {
      TDataTable::ReleaseReadHolds({first_.data(), count_});
      return;
    }
    std::vector<TDataTable*> all(first_.begin(), first_.begin() + static_cast<std::ptrdiff_t>(count_));
    all.insert(all.end(), more_.begin(), more_.end());
    TDataTable::ReleaseReadHolds(all);
  }
  TSourceReadHolds(const TSourceReadHolds&) = delete;
  TSourceReadHolds& operator=(const TSourceReadHolds&) = delete;

 private:
  void Add(const TDataQuery& query) {
    for (const auto& source : query.SourceTables()) {
      const TSqlCursor* sql = source->Cursor();
      TDataTable* table = sql != nullptr && sql->Cursor() != nullptr ? sql->Cursor()->Table() : nullptr;
      if (table == nullptr || !table->HoldReads()) continue;
      if (count_ < first_.size()) {
        first_[count_++] = table;
      } else {
        more_.push_back(table);
      }
    }
    for (const auto& sub : query.SubQueries()) Add(*sub);
    for (const auto& operand : query.SetOperands()) Add(*operand);
  }

  // The few tables of a statement are held without taking memory from the
  // heap on every run; more go in the list.
  std::array<TDataTable*, 4> first_{};
  std::size_t count_ = 0;
  std::vector<TDataTable*> more_;
};

}  // namespace

void TQueryStatement::Execute(TDataCursor*& cursor, int paramCount, bool /*logAssigned*/, bool /*dataLostAssigned*/,
                              bool /*progressAssigned*/, std::string& planText, bool generatePlan,
                              const std::uint8_t* paramData, int paramHigh,
                              const TParamDescriptor* paramDescriptors) {
  cursor = nullptr;
  planText.clear();
  generatePlan_ = generatePlan;
  planLines_.clear();
  if (!prepared_) RaiseExecutionError("The statement is not prepared");
  // A value missing or left over would run the statement on a stale or a
  // NULL value without a word.
  if (paramCount != paramCount_) {
    RaiseExecutionError("The statement has " + std::to_string(paramCount_) + " parameter" +
                        (paramCount_ == 1 ? "" : "s") + " but " + std::to_string(paramCount) +
                        (paramCount == 1 ? " value was" : " values were") + " given");
  }
  if (paramCount != 0) SetParamValues(paramCount, paramData, paramHigh, paramDescriptors);
  TSqlCursor* result = nullptr;
  try {
    TSourceReadHolds holds(*query_);
    result = query_->Execute();
  } catch (const EMathError& error) {
    // An arithmetic result its type cannot hold (the run has undone what
    // it did by now) fails the statement as any fault found running it.
    RaiseExecutionError(error.what());
  }
  cursor = result != nullptr ? result->Cursor() : nullptr;
  executionTime_ = query_->ExecutionTime();
  rowsAffected_ = query_->RowsAffected();
  if (generatePlan_) {
    for (const std::string& line : planLines_) planText += line + "\r\n";
  }
}

void TQueryStatement::SetParamValues(int paramCount, const std::uint8_t* paramData, int paramHigh,
                                     const TParamDescriptor* descriptors) {
  const int count = std::min({paramCount, static_cast<int>(params_.size()), paramHigh + 1});
  for (int i = 0; i < count; ++i) {
    const TParamDescriptor& descriptor = descriptors[i];
    TExpToken& token = *params_[static_cast<std::size_t>(i)];
    const std::uint8_t* at = paramData + descriptor.Offset;
    const bool present = at[0] == 1;
    token.DataType = descriptor.DataType;
    token.SubType = descriptor.SubType;
    token.IsNull = !present;
    if (descriptor.DataType != fldBlob) {
      // A parameter mostly keeps its size from run to run: the buffer is
      // then left as it is without a call.
      if (descriptor.Size != token.DataSize || token.Data == nullptr || descriptor.Size > token.DataCapacity) {
        token.SetDataSize(descriptor.Size);
      }
      token.Scale = descriptor.Scale;
      if (present) {
        std::memcpy(token.Data, at + 1, descriptor.Size);
      } else {
        token.ClearValue();
      }
      continue;
    }
    TExpBlobReference reference{0, nullptr};
    if (present) std::memcpy(&reference, at + 1, sizeof reference);
    const bool memo = descriptor.SubType == fldstMemo;
    token.Scale = 0;
    token.SetDataSize(static_cast<std::int64_t>(reference.Length) + (memo ? 1 : 0));
    if (reference.Length > 0 && reference.Data != nullptr) std::memcpy(token.Data, reference.Data, reference.Length);
    if (memo) token.Data[reference.Length] = 0;
  }
}

void TQueryStatement::SetQueryProgressHandler(void* owner, TQueryProgressEvent handler) {
  queryProgressOwner_ = owner;
  queryProgress_ = handler;
}

void TQueryStatement::SetProgressHandler(void* owner, TStatementProgressEvent handler) {
  progressOwner_ = owner;
  progress_ = handler;
}

void TQueryStatement::SetRepairProgressHandler(void* owner, TStatementRepairProgressEvent handler) {
  repairProgressOwner_ = owner;
  repairProgress_ = handler;
}

void TQueryStatement::SetDataLostHandler(void* owner, TStatementDataLostEvent handler) {
  dataLostOwner_ = owner;
  dataLost_ = handler;
}

void TQueryStatement::SetLogHandler(void* owner, TStatementLogEvent handler) {
  logOwner_ = owner;
  log_ = handler;
}

void TQueryStatement::DoQueryProgress(int percent, bool* abort) {
  if (queryProgress_ != nullptr) queryProgress_(queryProgressOwner_, percent, abort);
}

void TQueryStatement::DoProgress(int percent) {
  if (progress_ != nullptr) progress_(progressOwner_, percent);
}

void TQueryStatement::DoRepairProgress(const std::string& step, int percent) {
  if (repairProgress_ != nullptr) repairProgress_(repairProgressOwner_, step, percent);
}

void TQueryStatement::DoDataLost(std::uint8_t cause, const std::string& context, bool& stopAsking,
                                 bool& continueWork) {
  if (dataLost_ != nullptr) dataLost_(dataLostOwner_, cause, context, stopAsking, continueWork);
}

void TQueryStatement::DoLog(const std::string& message) {
  if (log_ != nullptr) log_(logOwner_, message);
}

void TQueryStatement::RaiseExecutionError(const std::string& text) const {
  TEngineErrorContext context;
  context.DatabaseName = GetDatabaseName();
  context.MessageText = text.substr(0, 255);
  directory_.Engine().RaiseError(errSqlExecution, std::move(context));
}

}  // namespace pictova::db
