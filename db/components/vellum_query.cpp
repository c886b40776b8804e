/*
 * Runs a query component's SQL as a script, one statement at a time, and exposes the last result
 * as its dataset. Each statement is cut from the text at position_ into statementText_ and
 * params_, prepared into statement_, and given call-backs through TStatementHandlers. It then
 * receives its parameter values from BuildDescriptors and runs. ExecuteScript loops over the
 * statements, lets OnQueryError retry, continue or abort, and rewinds to the first statement
 * afterwards; ExecSQL and CreateCursor both go through it. A master dataset, linked through
 * TMasterLink, fills unbound parameters by field name and reopens the query when its record
 * changes.
 */
#include "db/components/vellum_query.h"

#include <charconv>

#include "db/components/component_texts.h"
#include "db/components/cursor_link.h"
#include "db/components/database_error.h"
#include "db/components/vellum_database.h"
// The class library's silent abort is shared with the cursor layer.
#include "db/cursor/cursor_types.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_statement.h"

namespace pictova::db {

namespace {

// 24 characters hold any 64-bit integer with its sign.
std::string NumberText(std::int64_t value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

bool IsBlank(const std::string& text) {
  // Empty text counts as blank too.
  return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

}  // namespace

// The statement's call-backs, with the query as their owner.
struct TVellumQuery::TStatementHandlers {
  // The owner pointer is the query that InstallHandlers registered with each Set*Handler call.
  static TVellumQuery& Of(void* owner) { return *static_cast<TVellumQuery*>(owner); }

  static void QueryProgress(void* owner, int percent, bool* abort) {
    TVellumQuery& query = Of(owner);
    // The event's stop flag starts from the incoming abort value and is written back only when the
    // engine supplied a flag.
    bool stop = abort != nullptr && *abort;
    if (query.OnQueryProgress) query.OnQueryProgress(query, percent, stop);
    if (abort != nullptr) *abort = stop;
  }
  static void Progress(void* owner, int percent) {
    TVellumQuery& query = Of(owner);
    const TProgressEvent* event = nullptr;
    // Only the table-maintenance kinds listed here have a progress event; other kinds ignore the
    // report.
    switch (query.statement_->StatementKind()) {
      case skAlterTable: event = &query.OnAlterProgress; break;
      case skOptimizeTable: event = &query.OnOptimizeProgress; break;
      case skExportTable: event = &query.OnExportProgress; break;
      case skImportTable: event = &query.OnImportProgress; break;
      case skCreateIndex: event = &query.OnIndexProgress; break;
      default: break;
    }
    if (event != nullptr && *event) (*event)(query, percent);
  }
  static const TSteppedProgressEvent* SteppedEvent(TVellumQuery& query) {
    switch (query.statement_->StatementKind()) {
      case skVerifyTable: return &query.OnVerifyProgress;
      case skRepairTable: return &query.OnRepairProgress;
      case skUpgradeTable: return &query.OnUpgradeProgress;
      default: return nullptr;
    }
  }
  static const TLogEvent* LogEvent(TVellumQuery& query) {
    switch (query.statement_->StatementKind()) {
      case skVerifyTable: return &query.OnVerifyLog;
      case skRepairTable: return &query.OnRepairLog;
      case skUpgradeTable: return &query.OnUpgradeLog;
      default: return nullptr;
    }
  }
  static void RepairProgress(void* owner, const std::string& step, int percent) {
    TVellumQuery& query = Of(owner);
    const TSteppedProgressEvent* event = SteppedEvent(query);
    if (event != nullptr && *event) (*event)(query, step, percent);
  }
  static void Log(void* owner, const std::string& message) {
    TVellumQuery& query = Of(owner);
    const TLogEvent* event = LogEvent(query);
    if (event != nullptr && *event) (*event)(query, message);
  }
  static void DataLost(void* owner, std::uint8_t cause, const std::string& context, bool& stopAsking,
                       bool& continueWork) {
    TVellumQuery& query = Of(owner);
    // The event receives continueWork before stopAsking, the reverse of the call-back's order, and
    // may set both.
    if (query.OnDataLost) query.OnDataLost(query, cause, context, continueWork, stopAsking);
  }
  // Detaches all five call-backs so the statement no longer calls into the query. This runs after
  // each execution, whether it succeeds or fails.
  static void Remove(TQueryStatement& statement) {
    statement.SetQueryProgressHandler(nullptr, nullptr);
    statement.SetProgressHandler(nullptr, nullptr);
    statement.SetRepairProgressHandler(nullptr, nullptr);
    statement.SetDataLostHandler(nullptr, nullptr);
    statement.SetLogHandler(nullptr, nullptr);
  }
};

// The master link.

void TVellumQuery::TMasterLink::ActiveChanged() {
  // Reopens with the master's new values only while both the link and the query are active.
  if (Active() && query_.Active()) query_.RefreshParams();
}

void TVellumQuery::TMasterLink::RecordChanged() {
  if (Active() && query_.Active()) query_.RefreshParams();
}

void TVellumQuery::TMasterLink::CheckBrowseMode() {
  if (query_.Active()) query_.CheckBrowseMode();
}

// Creation.

TVellumQuery::TVellumQuery(TComponent* owner) : TVellumDBDataSet(owner), params_(this), masterLink_(*this) {
  // Any change to the SQL text rewinds the script, closes the query and reparses.
  sql_.OnChange = [this] { QueryChanged(); };
  AnnounceToOwner();
}

TVellumQuery::~TVellumQuery() {
  // Closing and unpreparing come before the master link and the SQL change handler are removed.
  BeginDestroy();
  CloseForDatabase();
  masterLink_.SetDataSet(nullptr);
  sql_.OnChange = nullptr;
}

// Properties.

void TVellumQuery::SetSQL(const std::vector<std::string>& lines) {
  // Identical lines do nothing, so an open, prepared query stays as it is.
  if (lines == sql_.Lines()) return;
  CloseForDatabase();
  sql_.Assign(lines);
}

void TVellumQuery::SetMaxRowCount(std::int32_t value) {
  if (value == maxRowCount_) return;
  maxRowCount_ = value;
  // A prepared statement gets the new limit too.
  if (statement_ != nullptr) statement_->SetMaxRowCount(value);
}

void TVellumQuery::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  CheckInactive();
  readOnly_ = value;
}

bool TVellumQuery::GetCanModify() { return TVellumDBDataSet::GetCanModify() && !readOnly_; }

void TVellumQuery::SetDataSource(TDataSet* master) {
  // Walks the chain of masters through each query's DataSource. If A's source is B and B's source
  // is then set to A, the walk from A meets B itself. A master that is not a query ends the walk.
  for (TDataSet* step = master; step != nullptr;) {
    if (step == this) DatabaseError(txtCircularDataLink);
    auto* query = dynamic_cast<TVellumQuery*>(step);
    step = query != nullptr ? query->DataSource() : nullptr;
  }
  masterLink_.SetDataSet(master);
}

// Transfers of the result.

std::int32_t TVellumQuery::ImportTable(const std::string& fileName, char delimiter, bool readHeaders,
                                       const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                                       const std::string& timeFormat, char decimalSeparator) {
  CheckActive();
  return ImportFromTextFile(*cursor_, fileName, delimiter, readHeaders, fieldNames, dateFormat, timeFormat,
                            decimalSeparator);
}

std::int32_t TVellumQuery::ExportTable(const std::string& fileName, char delimiter, bool writeHeaders,
                                       const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                                       const std::string& timeFormat, char decimalSeparator) {
  CheckActive();
  return ExportToTextFile(*cursor_, fileName, delimiter, writeHeaders, fieldNames, dateFormat, timeFormat,
                          decimalSeparator);
}

void TVellumQuery::LoadFromStream(TStream& stream) {
  CheckActive();
  LoadFromStreamData(*cursor_, stream);
}

void TVellumQuery::SaveToStream(TStream& stream) {
  CheckActive();
  SaveToStreamData(*cursor_, stream);
}

// The script.

void TVellumQuery::QueryChanged() {
  // Rewinds to the first statement before closing and reparsing.
  position_ = TScriptPosition();
  CloseForDatabase();
  ParseNextStatement(Rebuild());
}

void TVellumQuery::ParseNextStatement(bool rebuild) {
  // Remembers where this statement began so that a retry can parse it again.
  saved_ = position_;
  const std::string text = sql_.Text();
  if (rebuild) {
    TVellumParams parsed(this);
    // A fresh list is parsed, takes the old list's values by name and then replaces it, so values
    // survive reparsing. Without a rebuild the current list parses without adding parameters.
    references_ = parsed.ParseSQL(text, position_, statementText_, true, &unnamedLine_, &unnamedColumn_);
    parsed.AssignValues(params_);
    params_.Clear();
    params_.TakeItems(parsed);
  } else {
    references_ = params_.ParseSQL(text, position_, statementText_, false, &unnamedLine_, &unnamedColumn_);
  }
}

void TVellumQuery::ResetScript() {
  position_ = TScriptPosition();
  ParseNextStatement(Rebuild());
}

// Preparing.

void TVellumQuery::SetPrepared(bool prepared) {
  // While opening, the dataset is not active yet.
  if (Active() && State() != dsOpening) DatabaseError(txtDataSetOpen);
  // Preparing an already prepared query, or unpreparing an unprepared one, does nothing.
  if (prepared == Prepared()) return;
  if (prepared) {
    if (IsBlank(statementText_)) DatabaseError(txtNoSqlStatement);
    PrepareStatement(statementText_);
  } else {
    FreeStatement();
  }
}

void TVellumQuery::Prepare() {
  // On failure, the prepared-use bit is cleared only if this call set it.
  const bool was = SetDatabaseUse(duPrepared, true);
  try {
    SetPrepared(true);
  } catch (...) {
    if (!was) SetDatabaseUse(duPrepared, false);
    throw;
  }
}

void TVellumQuery::UnPrepare() {
  SetPrepared(false);
  SetDatabaseUse(duPrepared, false);
}

void TVellumQuery::PrepareStatement(const std::string& text) {
  TDataDirectory* directory = Database() != nullptr ? Database()->DataDirectory() : nullptr;
  if (directory == nullptr) DatabaseError(txtDatabaseClosed);
  // The statement is fully prepared before it is stored. A failing Prepare therefore leaves
  // statement_ as it was, and the statement is told where it begins in the script.
  auto statement = std::make_unique<TQueryStatement>(*directory);
  statement->RequestLive = requestLive_;
  statement->SetMaxRowCount(maxRowCount_);
  statement->Prepare(text, position_.StartLine, position_.StartColumn);
  statement_ = std::move(statement);
}

void TVellumQuery::FreeStatement() {
  // The result cursor is dropped before the statement that produced it.
  resultCursor_ = nullptr;
  statement_.reset();
}

bool TVellumQuery::SetDatabaseUse(int bit, bool on) {
  if (!on) {
    // Clearing the last remaining use bit unprepares first. With only duPrepared set, clearing it
    // frees the statement; with duOpen also set, the statement stays prepared.
    const std::uint16_t mask = static_cast<std::uint16_t>(1u << bit);
    if ((DatabaseUseBits() & mask) != 0 && (DatabaseUseBits() & ~mask) == 0) SetPrepared(false);
  }
  return TVellumDBDataSet::SetDatabaseUse(bit, on);
}

void TVellumQuery::CloseForDatabase() {
  // Closes first, then unprepares.
  Close();
  UnPrepare();
}

// Running.

void TVellumQuery::ExecSQL() {
  // A SELECT's cursor becomes the dataset through openOnResult_, which CreateCursor reads during
  // Open. Any other statement drops the open use at once, and a failure resets both.
  CheckInactive();
  SetDatabaseUse(duOpen, true);
  try {
    TDataCursor* cursor = ExecuteScript();
    if (statement_ != nullptr && statement_->StatementKind() == skSelect) {
      openOnResult_ = true;
      resultCursor_ = cursor;
      Open();
      openOnResult_ = false;
    } else {
      SetDatabaseUse(duOpen, false);
    }
  } catch (...) {
    openOnResult_ = false;
    SetDatabaseUse(duOpen, false);
    throw;
  }
}

std::unique_ptr<TCursorLink> TVellumQuery::CreateCursor() {
  TDataCursor* cursor = nullptr;
  // During ExecSQL the cursor already produced is reused; a plain Open runs the script itself. A
  // null cursor yields no link.
  if (openOnResult_) {
    cursor = resultCursor_;
  } else {
    if (sql_.Count() == 0) DatabaseError(txtNoSqlStatement);
    cursor = ExecuteScript();
  }
  return cursor != nullptr ? TCursorLink::Borrow(*cursor) : nullptr;
}

bool TVellumQuery::LiveResult() const {
  const TDataQuery* query = statement_ != nullptr ? statement_->Query() : nullptr;
  // Live only for a SELECT whose query reports a live result.
  return query != nullptr && query->Kind() == skSelect && query->LiveResult();
}

void TVellumQuery::InstallHandlers(bool& scriptStartedTransaction, bool& progress, bool& dataLost, bool& log) {
  TQueryStatement& statement = *statement_;
  // The flags report which events are assigned, and Execute receives them.
  progress = dataLost = log = false;
  switch (statement.StatementKind()) {
    case skSelect:
    case skInsert:
    case skUpdate:
    case skDelete:
      statement.SetQueryProgressHandler(this, &TStatementHandlers::QueryProgress);
      progress = static_cast<bool>(OnQueryProgress);
      // OnGetParams runs before the master's values. A parameter given a non-empty value there
      // becomes bound, and SetParamsFromMaster then skips it.
      if (params_.Count() > 0 && OnGetParams) OnGetParams(*this);
      if (DataSource() != nullptr) SetParamsFromMaster();
      break;
    case skAlterTable:
      statement.SetProgressHandler(this, &TStatementHandlers::Progress);
      statement.SetDataLostHandler(this, &TStatementHandlers::DataLost);
      progress = static_cast<bool>(OnAlterProgress);
      dataLost = static_cast<bool>(OnDataLost);
      break;
    case skOptimizeTable:
    case skExportTable:
    case skImportTable:
    case skCreateIndex: {
      statement.SetProgressHandler(this, &TStatementHandlers::Progress);
      const std::uint8_t kind = statement.StatementKind();
      progress = static_cast<bool>(kind == skOptimizeTable ? OnOptimizeProgress
                                   : kind == skExportTable ? OnExportProgress
                                   : kind == skImportTable ? OnImportProgress
                                                           : OnIndexProgress);
      break;
    }
    case skVerifyTable:
    case skRepairTable:
    case skUpgradeTable:
      statement.SetRepairProgressHandler(this, &TStatementHandlers::RepairProgress);
      statement.SetLogHandler(this, &TStatementHandlers::Log);
      // These three kinds always have both a stepped progress event and a log event.
      progress = static_cast<bool>(*TStatementHandlers::SteppedEvent(*this));
      log = static_cast<bool>(*TStatementHandlers::LogEvent(*this));
      break;
    // Tracks whether a transaction the script started is open, so an aborted script can roll back
    // only that one.
    case skStartTransaction: scriptStartedTransaction = true; break;
    case skRollback:
    case skCommit: scriptStartedTransaction = false; break;
    default: break;
  }
}

void TVellumQuery::ExecuteStatement(bool& scriptStartedTransaction) {
  // Events and master values are filled in before BuildDescriptors, so the values sent are the
  // ones they set.
  SetPrepared(true);
  bool progress = false;
  bool dataLost = false;
  bool log = false;
  InstallHandlers(scriptStartedTransaction, progress, dataLost, log);
  RunEvent(BeforeExecute, *this);
  plan_.Clear();
  // Values travel by position: a reference without a name, or any count
  // that differs from the statement's placeholders, would bind values to
  // the wrong columns.
  if (unnamedLine_ != 0) DatabaseErrorFmt(txtUnnamedParam, {NumberText(unnamedLine_), NumberText(unnamedColumn_)});
  const TParamValues values = params_.BuildDescriptors();
  if (statement_->ParamCount() != values.Count())
    DatabaseErrorFmt(txtParamCountMismatch, {NumberText(statement_->ParamCount()), NumberText(values.Count())});
  TDataCursor* cursor = nullptr;
  std::string planText;
  statement_->Execute(cursor, values.Count(), log, dataLost, progress, planText, generatePlan_,
                      values.Buffer.empty() ? nullptr : values.Buffer.data(), 1023,
                      values.Descriptors.empty() ? nullptr : values.Descriptors.data());
  // Rows and time add up over every statement of the script; ExecuteScript resets them.
  rowsAffected_ += statement_->RowsAffected();
  executionTime_ += statement_->ExecutionTime();
  plan_.SetText(planText);
  TStatementHandlers::Remove(*statement_);
  resultCursor_ = cursor;
}

TDataCursor* TVellumQuery::ExecuteScript() {
  // Runs statements until the text ends or an error aborts. The result is the cursor of the last
  // statement run.
  rowsAffected_ = 0;
  executionTime_ = 0;
  TAbortAction action = aaContinue;
  bool scriptStartedTransaction = false;
  bool moreThanOne = false;
  const std::string text = sql_.Text();
  const auto length = static_cast<std::int32_t>(text.size());
  TDataCursor* result = nullptr;
  try {
    while (action != aaAbort) {
      try {
        // Text remaining after the current statement means the script has more than one statement
        // and must be rewound afterwards.
        if (position_.Next < length) moreThanOne = true;
        ExecuteStatement(scriptStartedTransaction);
        result = resultCursor_;
      } catch (const std::exception& error) {
        result = nullptr;
        resultCursor_ = nullptr;
        if (statement_ != nullptr) TStatementHandlers::Remove(*statement_);
        // Without an error handler, a transaction the script started is rolled back and the error
        // passes on.
        if (!OnQueryError) {
          RollbackScriptTransaction(scriptStartedTransaction);
          throw;
        }
        OnQueryError(*this, error, action);
        if (action == aaAbort) {
          RollbackScriptTransaction(scriptStartedTransaction);
          // EAbort is the class library's silent abort.
          throw EAbort();
        }
        // A retry rewinds to the failed statement's start so that the next parse reads it again.
        // Continue moves on to the following statement.
        if (action == aaRetry) position_ = saved_;
      }
      RunEvent(AfterExecute, *this);
      if (position_.Next >= length) break;
      ParseNextStatement(Rebuild());
      // A blank remainder, such as a trailing semicolon, ends the script.
      if (IsBlank(statementText_)) break;
      // The previous statement is released so that ExecuteStatement prepares the new text.
      SetPrepared(false);
    }
  } catch (...) {
    // The script is rewound on failure too, so the next run starts at the first statement.
    if (moreThanOne) ResetScript();
    throw;
  }
  // A read-only result cursor makes the query read-only.
  if (result != nullptr && TCursorLink::Borrow(*result)->ReadOnly()) readOnly_ = true;
  if (moreThanOne) ResetScript();
  return result;
}

void TVellumQuery::RollbackScriptTransaction(bool scriptStartedTransaction) {
  TVellumDatabase* database = Database();
  if (scriptStartedTransaction && database != nullptr && database->InTransaction()) database->Rollback();
}

// The master.

void TVellumQuery::SetParamsFromMaster() {
  TDataSet* master = DataSource();
  if (master == nullptr) return;
  master->FieldDefs().Update();
  for (int i = 0; i < params_.Count(); ++i) {
    TVellumParam& param = params_.Item(i);
    // Bound parameters keep their own values.
    if (param.Bound()) continue;
    param.AssignField(master->FieldByName(param.Name()));
    // AssignField marks the parameter bound, so the flag is reset; the next master record can then
    // supply it again.
    param.SetBound(false);
  }
}

void TVellumQuery::RefreshParams() {
  TDataSet* master = DataSource();
  // Nothing is reopened while the master is inactive or in dsSetKey.
  if (master == nullptr || !master->Active() || master->State() == dsSetKey) return;
  Close();
  Open();
}

}  // namespace pictova::db
