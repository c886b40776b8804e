#pragma once
// TVellumQuery: the dataset through which the application runs SQL text
// against one database of one session. SQL holds a script of statements
// separated by ";"; a colon and a name stand for a parameter (Params), set
// by name before the run. ExecSQL runs the script; when its last statement
// is a SELECT the query is then open on the result rows. Opening the query
// runs the script the same way and fails when the last statement has no
// rows.
//
// Each statement of the script becomes one TQueryStatement on the
// database, prepared when it is reached and freed when the next one is
// reached or the query closes; its parameter values travel positionally,
// so a reference without a name, or a count of values that differs from
// the statement's placeholders, is refused before anything runs.
//
// Ownership: the query owns its statement, its parameter list, its SQL and
// plan lists; a SELECT's result cursor belongs to the statement. The master
// dataset (DataSource) must outlive the link or be unlinked first. Not
// thread-safe: a query belongs to the thread of its session.
//
// Failures: EDatabaseError with the fixed texts ("No SQL statement
// available", "Cannot perform this operation on an open dataset", "Error
// creating table handle", "Parameter '%s' not found", "Circular data links
// are not allowed", ...); EVellumEngineError from the SQL engine (11949 for
// the text, 11950 while running); OnQueryError may continue, retry or end
// the run silently (EAbort).

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/components/string_list.h"
#include "db/components/vellum_db_dataset.h"
#include "db/components/vellum_params.h"

namespace pictova::db {

class TQueryStatement;
class TDataCursor;

enum TAbortAction : std::uint8_t { aaContinue, aaRetry, aaAbort };

class TVellumQuery;
using TAbortProgressEvent = std::function<void(TVellumQuery& sender, int percentDone, bool& abort)>;
using TAbortErrorEvent = std::function<void(TVellumQuery& sender, const std::exception& error, TAbortAction& action)>;

class TVellumQuery : public TVellumDBDataSet {
 public:
  explicit TVellumQuery(TComponent* owner);
  ~TVellumQuery() override;

  static std::string EngineVersion() { return "4.23 Build 2"; }

  // The script. Changing it closes and unprepares the query and reads the
  // parameters of its first statement again (values kept by name).
  TStringList& SQL() { return sql_; }
  void SetSQL(const std::vector<std::string>& lines);
  TVellumParams& Params() { return params_; }
  // Copies values by name; the list's structure stays.
  void SetParams(const TVellumParams& source) { params_.AssignValues(source); }
  TVellumParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool value) { paramCheck_ = value; }
  bool RequestLive() const { return requestLive_; }
  void SetRequestLive(bool value) { requestLive_ = value; }
  std::int32_t MaxRowCount() const { return maxRowCount_; }
  void SetMaxRowCount(std::int32_t value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // The master dataset whose fields fill parameters that were not set.
  TDataSet* DataSource() const { return masterLink_.DataSet(); }
  void SetDataSource(TDataSet* master);

  bool Prepared() const { return statement_ != nullptr; }
  // Prepares the first statement and keeps the database held until
  // UnPrepare.
  void Prepare();
  void UnPrepare();
  void SetPrepared(bool prepared);
  bool GeneratePlan() const { return generatePlan_; }
  void SetGeneratePlan(bool value) { generatePlan_ = value; }
  const TStringList& Plan() const { return plan_; }
  std::int32_t RowsAffected() const { return rowsAffected_; }
  double ExecutionTime() const { return executionTime_; }
  // The current statement with each parameter reference replaced by "?".
  const std::string& StatementText() const { return statementText_; }

  void ExecSQL();
  // Runs the script again with the master's current values.
  void RefreshParams();

  TAbortProgressEvent OnQueryProgress;
  TDataSetNotifyEvent OnGetParams, BeforeExecute, AfterExecute;
  TAbortErrorEvent OnQueryError;

  bool SetDatabaseUse(int bit, bool on) override;
  void CloseForDatabase() override;

  // The transfers of TVellumDataSet on the open query's result ("Cannot
  // perform this operation on a closed dataset" otherwise).
  std::int32_t ImportTable(const std::string& fileName, char delimiter, bool readHeaders,
                           const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                           const std::string& timeFormat, char decimalSeparator) override;
  std::int32_t ExportTable(const std::string& fileName, char delimiter, bool writeHeaders,
                           const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                           const std::string& timeFormat, char decimalSeparator) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

 protected:
  std::unique_ptr<TCursorLink> CreateCursor() override;
  bool LiveResult() const override;
  bool GetCanModify() override;
  void BeforeBindingChange() override { UnPrepare(); }

 private:
  class TMasterLink : public TDataLink {
   public:
    explicit TMasterLink(TVellumQuery& query) : query_(query) {}

   protected:
    void ActiveChanged() override;
    void RecordChanged() override;
    void CheckBrowseMode() override;

   private:
    TVellumQuery& query_;
  };
  struct TStatementHandlers;

  void QueryChanged();
  void ParseNextStatement(bool rebuild);
  void ResetScript();
  void PrepareStatement(const std::string& text);
  void FreeStatement();
  TDataCursor* ExecuteScript();
  void ExecuteStatement(bool& scriptStartedTransaction);
  void InstallHandlers(bool& scriptStartedTransaction, bool& progress, bool& dataLost, bool& log);
  void SetParamsFromMaster();
  void RollbackScriptTransaction(bool scriptStartedTransaction);
  bool Rebuild() const { return paramCheck_; }

  TStringList sql_;
  TVellumParams params_;
  TStringList plan_;
  std::unique_ptr<TQueryStatement> statement_;
  std::string statementText_;
  // References of the current statement that became "?", and the first
  // one without a name (line 0: none).
  int references_ = 0;
  std::int32_t unnamedLine_ = 0;
  std::int32_t unnamedColumn_ = 0;
  TScriptPosition position_;
  TScriptPosition saved_;
  TMasterLink masterLink_;
  bool paramCheck_ = true;
  bool requestLive_ = false;
  std::int32_t maxRowCount_ = -1;
  bool readOnly_ = false;
  bool generatePlan_ = false;
  std::int32_t rowsAffected_ = 0;
  double executionTime_ = 0;
  // Set only while ExecSQL opens the dataset on the cursor it has.
  bool openOnResult_ = false;
  TDataCursor* resultCursor_ = nullptr;
};

}  // namespace pictova::db
