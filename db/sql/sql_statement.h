#pragma once
// TQueryStatement: one SQL statement as the dataset layer sees it. The query
// component creates one per statement text, prepares it once, executes it
// with positional parameter values as often as it likes, reads the result
// cursor, the rows affected and the execution time, and frees it.
//
// Ownership: made with `new` on a database (TDataDirectory), with which it
// registers; deleting it unregisters it, and a database frees the
// statements still registered when it is destroyed, so a statement lives on
// the heap and never outlives its database. The statement owns its parser,
// verifier and parsed query (TDataQuery), which owns the source cursors and a
// canned result table. A SELECT's result cursor stays the statement's: the
// caller reads it and never frees it.
//
// Failures: Prepare raises engine error 11949 ("SQL parsing error - %s at
// line %u, column %u") for every fault of the text, at the line and column
// of the offending token in the whole script, before anything is changed;
// a statement whose Prepare failed is only fit to be freed. Execute raises
// 11950 ("SQL execution error - %s") or the table layer's errors. One
// thread uses a statement at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/safe_object.h"
#include "db/sql/sql_query.h"
#include "db/storage/statement_services.h"

namespace pictova::db {

class TDataCursor;
class TDataDirectory;
class TDataSession;
class TExpToken;

// One parameter value: its type and, at Offset in the value buffer, a byte
// that is 1 when the value is present, followed by the value. A BLOB or memo
// value is its 32-bit length followed by a pointer to its bytes (the layout
// of TExpBlobReference).
struct TParamDescriptor {
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::uint16_t Offset = 0;
};

using TQueryProgressEvent = void (*)(void* owner, int percent, bool* abort);
using TStatementProgressEvent = void (*)(void* owner, int percent);
using TStatementRepairProgressEvent = void (*)(void* owner, const std::string& step, int percent);
using TStatementDataLostEvent = void (*)(void* owner, std::uint8_t cause, const std::string& context,
                                         bool& stopAsking, bool& continueWork);
using TStatementLogEvent = void (*)(void* owner, const std::string& message);

class TQueryStatement : public TSafeObject, public TStatementServices, public TExpParserOwner {
 public:
  explicit TQueryStatement(TDataDirectory& directory);
  ~TQueryStatement() override;

  // `line` and `column` place the text's first character in the script the
  // caller holds, so that error positions refer to the script.
  void Prepare(const std::string& text, std::int32_t line = 1, std::int32_t column = 1);
  // The first half of Prepare: reads the text into the statement model
  // without opening any table. A statement only parsed is not run.
  void Parse(const std::string& text, std::int32_t line = 1, std::int32_t column = 1);
  // Runs the prepared statement with `paramCount` values: refused unless it
  // is the number of "?" placeholders. `cursor` is a SELECT's result (null
  // for other kinds); `planText` is the plan text when `generatePlan` asks
  // for it (lines joined by CR LF), else empty.
  void Execute(TDataCursor*& cursor, int paramCount, bool logAssigned, bool dataLostAssigned, bool progressAssigned,
               std::string& planText, bool generatePlan, const std::uint8_t* paramData, int paramHigh,
               const TParamDescriptor* paramDescriptors);

  TDataCursor* GetResultCursor() const;
  void SetMaxRowCount(std::int32_t count);
  std::int32_t MaxRowCount() const { return maxRowCount_; }
  bool RequestLive = false;
  // The folders EXPORT and IMPORT may read and write files in (resolved,
  // links followed); empty: the database's own folder. Set before Prepare.
  std::vector<std::string> FileFolders;
  std::uint8_t StatementKind() const { return statementKind_; }
  std::int32_t ParamCount() const { return paramCount_; }
  std::int32_t RowsAffected() const { return rowsAffected_; }
  double ExecutionTime() const { return executionTime_; }
  bool GeneratePlan() const { return generatePlan_; }
  const std::vector<std::string>& PlanLines() const { return planLines_; }
  // The executor's plan text, one wrapped item at a time.
  void AddPlanLine(std::string line) { planLines_.push_back(std::move(line)); }
  // Plan lines from `count` on go (a run started again writes them anew).
  void DropPlanLinesFrom(std::size_t count) {
    if (count < planLines_.size()) planLines_.resize(count);
  }
  const std::vector<TExpToken*>& Params() const { return params_; }
  // The text last parsed, up to its first zero byte.
  const std::string& Text() const { return parser_.GetText(); }

  TDataDirectory& Directory() const { return directory_; }
  TDataSession& GetSession() const;
  std::string GetDatabaseName() const;
  TExpressionParser& Parser() const { return parser_; }
  TExpressionVerifier& Verifier() const { return verifier_; }
  TDataQuery* Query() const { return query_ ? &*query_ : nullptr; }

  void SetQueryProgressHandler(void* owner, TQueryProgressEvent handler);
  void SetProgressHandler(void* owner, TStatementProgressEvent handler);
  void SetRepairProgressHandler(void* owner, TStatementRepairProgressEvent handler);
  void SetDataLostHandler(void* owner, TStatementDataLostEvent handler);
  void SetLogHandler(void* owner, TStatementLogEvent handler);
  void DoQueryProgress(int percent, bool* abort);
  void DoProgress(int percent);
  void DoRepairProgress(const std::string& step, int percent);
  void DoDataLost(std::uint8_t cause, const std::string& context, bool& stopAsking, bool& continueWork);
  void DoLog(const std::string& message);
  bool HasDataLostHandler() const { return dataLost_ != nullptr; }

  [[noreturn]] void RaiseExecutionError(const std::string& text) const;

  // TExpParserOwner: the parser reports every "?" it makes.
  void AddParameterToken(TExpToken& token) override;
  std::string ErrorDatabaseName() const override;
  std::string ErrorContextName() const override;
  // The words naming the statement's kind, as a span of the text: errors
  // name them in their context ("INSERT SQL statement").
  void SetErrorContextSpan(std::pair<std::size_t, std::size_t> span);

  // The offset in the prepared text of a line and column of it; the end of
  // the text when beyond it.
  std::size_t TextOffset(std::int32_t line, std::int32_t column) const;
  // Where the last query that began a statement text began (nested queries
  // each begin one).
  std::size_t LastSpanStart = 0;
  // Offsets and lengths of the passwords in the prepared text: they are
  // masked wherever the text is shown.
  std::vector<std::pair<std::size_t, std::size_t>> HiddenSpans;

 private:
  void SetParamValues(int paramCount, const std::uint8_t* paramData, int paramHigh,
                      const TParamDescriptor* descriptors);

  TDataDirectory& directory_;
  // The query, parser and verifier lie within the statement: one made for
  // each use takes no allocation for each of them.
  mutable std::optional<TDataQuery> query_;
  std::vector<TExpToken*> params_;
  mutable TExpressionParser parser_{this};
  mutable TExpressionVerifier verifier_{this};
  std::vector<std::string> planLines_;
  std::int32_t paramCount_ = 0;
  std::uint8_t statementKind_ = 0;
  double executionTime_ = 0;
  std::int32_t maxRowCount_ = -1;
  std::int32_t rowsAffected_ = 0;
  bool generatePlan_ = false;
  bool prepared_ = false;
  std::int32_t firstLine_ = 1;
  std::int32_t firstColumn_ = 1;
  std::size_t contextStart_ = 0;
  std::size_t contextLength_ = 0;

  void* queryProgressOwner_ = nullptr;
  TQueryProgressEvent queryProgress_ = nullptr;
  void* progressOwner_ = nullptr;
  TStatementProgressEvent progress_ = nullptr;
  void* repairProgressOwner_ = nullptr;
  TStatementRepairProgressEvent repairProgress_ = nullptr;
  void* dataLostOwner_ = nullptr;
  TStatementDataLostEvent dataLost_ = nullptr;
  void* logOwner_ = nullptr;
  TStatementLogEvent log_ = nullptr;
};

}  // namespace pictova::db
