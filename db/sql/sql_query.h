#pragma once
// TDataQuery: the parsed form of one SQL statement and its executor. The
// parser fills it (sql_parser.cpp), validation completes and checks it
// (sql_validate.cpp, sql_select_list.cpp, sql_conditions.cpp) and the
// executor runs it (sql_select_exec.cpp, sql_aggregates.cpp,
// sql_dml_exec.cpp). IN (SELECT ...) sub-queries and the SELECT of
// INSERT ... SELECT are TDataQuery objects of their own, owned by the query
// they belong to.
//
// Ownership: the statement (TQueryStatement) owns the top query; a query
// owns its clause records, expression trees, source tables (with their
// cursors), sub-queries and a canned result table's cursor. A live result is
// the source table's own cursor and stays with it. Every query of a
// statement tree shares the statement's parser, verifier, database and
// handlers.
//
// Failures: faults of the text are engine error 11949 raised while
// preparing, at the line and column of the offending token; faults found
// while running are 11950 (RaiseExecutionError) or the table layer's
// errors. A query that failed to prepare is only fit to be freed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/core/exp_services.h"
#include "db/core/exp_tree.h"
#include "db/core/locale_id.h"
#include "db/sql/sql_clauses.h"
#include "db/sql/sql_source_table.h"

namespace pictova::db {

class TDataDirectory;
class TDataSession;
class TExpressionParser;
class TExpressionVerifier;
class TQueryStatement;
class TSqlCursor;

// Statement kinds.
inline constexpr std::uint8_t skSelect = 1;
inline constexpr std::uint8_t skInsert = 2;
inline constexpr std::uint8_t skUpdate = 3;
inline constexpr std::uint8_t skDelete = 4;
inline constexpr std::uint8_t skCreateTable = 5;
inline constexpr std::uint8_t skAlterTable = 6;
inline constexpr std::uint8_t skEmptyTable = 7;
inline constexpr std::uint8_t skOptimizeTable = 8;
inline constexpr std::uint8_t skExportTable = 9;
inline constexpr std::uint8_t skImportTable = 10;
inline constexpr std::uint8_t skVerifyTable = 11;
inline constexpr std::uint8_t skRepairTable = 12;
inline constexpr std::uint8_t skUpgradeTable = 13;
inline constexpr std::uint8_t skDropTable = 14;
inline constexpr std::uint8_t skRenameTable = 15;
inline constexpr std::uint8_t skCreateIndex = 16;
inline constexpr std::uint8_t skDropIndex = 17;
inline constexpr std::uint8_t skStartTransaction = 18;
inline constexpr std::uint8_t skRollback = 19;
inline constexpr std::uint8_t skCommit = 20;

// Sub-query kinds.
inline constexpr std::uint8_t sqTopLevel = 0;
inline constexpr std::uint8_t sqInsertSelect = 1;
inline constexpr std::uint8_t sqInSubQuery = 2;

// Limits of a select list and its clauses.
inline constexpr int MaxResultColumns = 1024;
inline constexpr int MaxResultNameLength = 60;

class TDataQuery : public TExpStatement {
 public:
  explicit TDataQuery(TQueryStatement& owner);
  ~TDataQuery() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  TQueryStatement& Owner() const { return owner_; }
  TDataQuery* Parent() const { return parent_; }

  // Parses one statement from the parser's current token (sql_parser.cpp).
  void ParseStatement(TDataQuery* parent);
  // Resolves, type-checks and plans the query tree (sql_validate.cpp).
  void Validate();
  // Runs the statement; a SELECT's result cursor, else null.
  TSqlCursor* Execute();

  void AddSubQuery(std::unique_ptr<TDataQuery> query);
  TSourceTable* FirstSourceTable() const { return sources_.empty() ? nullptr : sources_.front().get(); }
  TDataSession& GetSession() const;
  TDataDirectory& GetDirectory() const;
  bool PlanWanted() const;
  int GetProgressStep() const;
  [[noreturn]] void RaiseExecutionError(const std::string& text) const;

  // What the statement and its readers see.
  std::uint8_t Kind() const { return kind_; }
  std::uint8_t SubQueryKind() const { return subQueryKind_; }
  bool LiveResult() const { return liveResult_; }
  void SetLiveResultRequest(bool live) { requestLive_ = live; }
  void SetMaxRowCount(std::int32_t count) { maxRowCount_ = count; }
  std::int32_t RowsAffected() const { return rowsAffected_; }
  double ExecutionTime() const { return executionTime_; }
  TSqlCursor* ResultCursor() const { return result_; }
  const std::string& StatementText() const { return statementText_; }
  TLocaleID Locale() const { return locale_; }

  // The parsed clauses, for readers of the model.
  const std::vector<std::unique_ptr<TSourceTable>>& SourceTables() const { return sources_; }
  const std::vector<std::unique_ptr<TResultField>>& SelectList() const { return selectList_; }
  const std::vector<std::unique_ptr<TResultField>>& HiddenColumns() const { return hiddenColumns_; }
  const std::vector<std::unique_ptr<TJoinExpression>>& JoinExpressions() const { return joinExpressions_; }
  const std::vector<std::unique_ptr<TOrderByField>>& OrderBy() const { return orderBy_; }
  const std::vector<std::unique_ptr<TGroupByField>>& GroupBy() const { return groupBy_; }
  const std::vector<std::unique_ptr<TUpdateField>>& UpdateFields() const { return updateFields_; }
  const std::vector<std::unique_ptr<TUpdateValue>>& UpdateValues() const { return updateValues_; }
  const std::vector<std::unique_ptr<TDataQuery>>& SubQueries() const { return subQueries_; }
  const std::vector<std::unique_ptr<TDataQuery>>& SetOperands() const { return setOperands_; }
  const TExpToken* Where() const { return where_.get(); }
  const TExpToken* Having() const { return having_.get(); }
  bool Distinct() const { return distinct_; }
  bool ExactlyStar() const { return exactlyStar_; }
  bool IdentityQuery() const { return identityQuery_; }
  bool OrderByNoCase() const { return orderByNoCase_; }
  bool ImplicitOrderBy() const { return implicitOrderBy_; }
  bool Grouped() const { return grouped_; }
  bool SingleGroup() const { return singleGroup_; }
  bool AggregateShortcut() const { return aggregateShortcut_; }
  bool MoreThanOneSource() const { return moreThanOneSource_; }
  std::uint8_t SetOperation() const { return setOperation_; }
  std::int32_t TopCount() const { return topCount_; }
  const std::string& IntoTable() const { return intoTable_; }
  std::int32_t CommitInterval() const { return commitInterval_; }
  bool CommitIntervalGiven() const { return commitIntervalGiven_; }
  bool Flush() const { return flush_; }
  bool NoJoinOptimize() const { return noJoinOptimize_; }
  bool JoinOptimizeCosts() const { return joinOptimizeCosts_; }
  bool LocaleGiven() const { return localeGiven_; }
  bool Encrypted() const { return encrypted_; }
  const std::string& Password() const { return password_; }

  // Name resolution (sql_select_list.cpp).
  TSourceTable* FindSourceColumn(const std::string& qualifier, const std::string& column, int& fieldNumber,
                                 bool allowStar) const;
  TSourceTable* FindSourceTable(const std::string& correlationName) const;
  TResultField* FindResultColumn(bool includeAggregates, const std::string& column, const std::string& qualifier) const;
  TResultField* FindResultColumnByExpression(const TExpToken* tree) const;
  std::string MakeColumnName(const std::string& column, const std::string& alias, const TResultField& field,
                             std::uint8_t kind) const;

  // Column values for the evaluator: the current source rows, or a result
  // row of this query's result table.
  TExpColumnReader& SourceRowReader();
  TExpColumnReader& ResultRowReader(const std::uint8_t* row);

  // TExpStatement
  TExpStatement* CreateSubQuery(TExpParserOwner* parserOwner) override;
  void ParseStatement(TExpressionParser& parser, TExpStatement* outerQuery) override;
  std::string GetStatementText() override { return statementText_; }
  void ExecuteSubQuery(TExpToken& predicate) override;
  TExpCursor* GetResultCursor() override;
  TExpSource* AddSourceTable(std::string_view tableName) override;

 private:
  class TBinder;
  class TReader;
  class TSubQueryMatches;
  class TRowProgress;
  struct TRowBuffers;

  TExpressionParser& Parser() const;
  TExpressionVerifier& Verifier() const;

  // ---- Parsing (sql_parser.cpp) ----
  void ParseSelect();
  void ParseSelectColumns();
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseInto();
  void ParseSources(const std::vector<std::string>& stopWords, bool updateTarget);
  TSourceTable& NewSource(std::int32_t line, std::int32_t column);
  void ParseCorrelation(TSourceTable& source, const std::vector<std::string>& stops, bool exclusiveAfterAs);
  void ParseJoinOptimizeWords();
  void ParseNestedQuery(TDataQuery& query);
  void ParseJoins(TSourceTable& source, int openParens);
  void ParseSetOperations();
  void ParseWhere();
  void ParseGroupBy();
  void ParseHaving();
  void ParseOrderBy();
  void ParseOrderItems(std::vector<std::unique_ptr<TOrderByField>>& list, bool orderBy);
  void ParseSelectOptions();
  void ParseTop();
  void ParseLocale();
  void ParseEncryption();
  void ParseCommitClause();
  std::string ParseTableName();
  int CountOpenParens();
  void ExpectEndOfStatement();
  void CheckCorrelationName(const TSourceTable& source);
  void AddImplicitOrderBy();
  void RefuseStatementKind(std::int32_t line, std::int32_t column);
  // A table named in the text must lie in the statement's database (or in
  // the in-memory database): a folder part, "." and ".." are refused.
  void CheckTableNameInside(const std::string& name) const;
  [[noreturn]] void RaiseExpected(const std::string& what, bool atSavedPosition = false) const;
  [[noreturn]] void RaiseAtToken(const TExpToken& token, const std::string& message) const;

  // ---- Select list (sql_select_list.cpp) ----
  void ClassifySelectItem(TResultField& column);
  void SetAggregateKind(TResultField& column, TExpToken& aggregate, const std::string& text);
  void CollectAggregates(TExpToken* tree);
  void BuildSelectList();
  void ExpandStar();
  void ExpandTableColumns(TSourceTable& table, std::size_t position, const TExpToken& star,
                          std::vector<std::unique_ptr<TResultField>>& into);
  void TypeSelectList();
  void BindSelectList();
  void ReplaceAggregates(TExpToken* tree);
  void ResolveOrderBy();
  void ResolveGroupBy();
  void ResolveItems(std::vector<std::unique_ptr<TOrderByField>>& items, bool orderBy);
  void CheckDistinct();
  void BindHaving();
  void BindHavingAggregates(TExpToken* tree);
  TResultField* HiddenColumnOf(const TExpToken* aggregate) const;

  // ---- Validation (sql_validate.cpp) ----
  void ValidateSelect();
  void ValidateInsert();
  void ValidateUpdate();
  void ValidateDelete();
  void RefuseJoinsAndSetOperations();
  void OpenSourceTables();
  void OpenFunctionTables();
  void AllocSourceBuffers();
  bool IsSingleGroup() const;
  bool CanUseAggregateShortcut();
  void FindOrderIndex();
  bool CanBeLive() const;
  void BuildLiveFields();
  void OpenResultCursor();
  void CreateResultTable();
  void VerifyWhere();
  void VerifyHaving(TExpColumnBinder& binder);
  void CheckUpdateColumns(bool allowStar);
  void ExpandUpdateColumns(TSourceTable& target, std::size_t position, const TExpToken& star,
                           std::vector<std::unique_ptr<TUpdateField>>& into);
  void VerifyUpdateValues();
  void AddSelectValues();

  // ---- Execution (sql_select_exec.cpp) ----
  void ExecuteSelect();
  void StartRun();
  void ResetFilters();
  void PrepareConditions();
  void RefreshSourceTables();
  void RefreshFunctionTables();
  bool ConditionsTrue();
  bool ConstantConditionsFalse();
  bool First();
  bool Next();
  bool Resume();
  bool NextMatching(TSourceTable& source);
  void ReportProgress(int percent, bool& abort);
  void LoadResultRow(std::uint8_t* row);
  void WriteResultValue(const TResultField& column, std::uint8_t* row, TExpToken& value);
  void ComputeColumns(std::uint8_t* row);
  void ComputePostAggregateColumns(std::uint8_t* row);
  bool RowLimitReached(std::int32_t stored) const;
  // Walks the candidate rows, calling `store` for each until it answers
  // false; false when the progress handler aborted.
  bool ForEachCandidate(const std::function<bool()>& store);
  void FillPlainRows();
  void FillDistinctRows();
  void FillIdentityRow();
  void InsertTopRow(std::uint8_t* row);
  void ComputeRowHash(std::uint8_t* row) const;

  // ---- Aggregates (sql_aggregates.cpp) ----
  void PrepareAggregateValue(const TResultField& column, TExpToken& value) const;
  void AccumulateRow(const std::uint8_t* row, std::uint8_t* group);
  void FinishAggregates(std::uint8_t* row);
  void FillSingleGroupedRow();
  bool FillByShortcut(std::uint8_t* row);
  void FillGroupedRows();
  bool HavingTrue(const std::uint8_t* row);

  // ---- INSERT, UPDATE, DELETE (sql_dml_exec.cpp) ----
  void ExecuteInsert();
  void ExecuteUpdate();
  void ExecuteDelete();
  void ExecuteInsertValues();
  void ExecuteInsertSelect();
  void StoreUpdateValue(const TUpdateField& field, const TUpdateValue& value, TSourceTable& target,
                        std::uint8_t* record, bool update);
  std::int32_t ComputeCommitInterval(const TSourceTable& target) const;
  class TStatementTransaction;

  TQueryStatement& owner_;
  TDataQuery* parent_ = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> subQueries_;
  std::vector<std::unique_ptr<TDataQuery>> setOperands_;
  bool resultProduced_ = false;

  std::uint8_t kind_ = 0;
  bool openedWithParen_ = false;
  std::uint8_t subQueryKind_ = sqTopLevel;
  std::uint8_t setOperation_ = 0;

  double executionTime_ = 0;
  bool requestLive_ = false;
  std::int32_t rowsAffected_ = 0;
  std::int32_t maxRowCount_ = -1;
  TSqlCursor* result_ = nullptr;
  std::unique_ptr<TSqlCursor> resultOwned_;
  TDataDirectory* resultDirectory_ = nullptr;
  bool liveResult_ = false;
  bool sharedResult_ = false;

  bool distinct_ = false;
  std::vector<std::unique_ptr<TResultField>> selectList_;
  std::vector<std::unique_ptr<TResultField>> hiddenColumns_;
  // Aggregate nodes of post-aggregate expressions and their hidden columns.
  std::vector<std::pair<const TExpToken*, TResultField*>> aggregateLinks_;
  bool exactlyStar_ = false;
  bool identityQuery_ = false;
  std::string intoTable_;

  std::vector<std::unique_ptr<TSourceTable>> sources_;
  std::vector<std::unique_ptr<TJoinExpression>> joinExpressions_;
  std::vector<std::unique_ptr<TSourceTable>> functionTables_;
  bool moreThanOneSource_ = false;

  bool wherePresent_ = false;
  TTokenTree where_;
  bool grouped_ = false;
  std::vector<std::unique_ptr<TGroupByField>> groupBy_;
  bool havingPresent_ = false;
  TTokenTree having_;
  bool orderByPresent_ = false;
  bool implicitOrderBy_ = false;
  bool orderByNoCase_ = false;
  std::vector<std::unique_ptr<TOrderByField>> orderBy_;

  std::int32_t topCount_ = -1;
  TLocaleID locale_ = 0;
  bool localeGiven_ = false;
  bool noJoinOptimize_ = false;
  bool joinOptimizeCosts_ = false;
  bool encrypted_ = false;
  bool encryptionGiven_ = false;
  std::string password_;
  std::int32_t commitInterval_ = 0;
  bool commitIntervalGiven_ = false;
  bool flush_ = false;
  std::uint32_t blobBlockSize_ = 512;
  std::uint16_t userMajorVersion_ = 1;
  std::uint16_t userMinorVersion_ = 0;
  std::string description_;

  std::vector<std::unique_ptr<TUpdateField>> updateFields_;
  std::vector<std::unique_ptr<TUpdateValue>> updateValues_;
  bool updateBlobColumns_ = false;
  std::vector<std::string> transactionTables_;

  std::string statementText_;
  std::size_t textStart_ = 0;

  // Select-list facts.
  bool aggregatesPresent_ = false;
  bool plainColumnsPresent_ = false;
  bool avgPresent_ = false;
  bool stdDevPresent_ = false;
  bool runSumPresent_ = false;
  bool computedPresent_ = false;
  bool postAggregatePresent_ = false;
  bool blobColumnsPresent_ = false;
  bool computedBlobPresent_ = false;
  bool singleGroup_ = false;
  bool aggregateShortcut_ = false;
  std::uint8_t shortcutIndex_ = 0;
  bool orderByIndex_ = false;
  std::uint8_t orderIndex_ = 0;
  bool orderByComputed_ = false;

  // Per execution: the WHERE conditions folded for this run, evaluated on
  // every candidate row.
  TTokenTree conditions_;
  int lastReported_ = 0;
  // A value read from a source row on its way into a result row.
  TTokenTree scratch_;

  std::unique_ptr<TReader> sourceReader_;
  std::unique_ptr<TReader> resultReader_;
  std::unique_ptr<TSubQueryMatches> subQueryMatches_;
};

}  // namespace pictova::db
