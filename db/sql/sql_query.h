#pragma once
// TDataQuery: the parsed form of one SQL statement and its executor. The
// parser fills it (sql_parser.cpp), validation completes and checks it
// (sql_validate.cpp, sql_select_list.cpp, sql_join_structure.cpp) and the
// executor runs it (sql_select_exec.cpp, sql_where.cpp, sql_join_exec.cpp,
// sql_aggregates.cpp, sql_set_operations.cpp, sql_dml_exec.cpp), writing
// its plan text on request (sql_plan.cpp). IN (SELECT ...) sub-queries and the SELECT of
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

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_tree.h"
#include "db/core/locale_id.h"
#include "db/core/string_routines.h"
#include "db/sql/sql_clauses.h"
#include "db/sql/sql_integer_counts.h"
#include "db/sql/sql_source_table.h"
#include "db/sql/sql_table_clauses.h"
#include "db/storage/field_descriptor.h"

namespace pictova::db {

class TDataDirectory;
class TDataSession;
class TExpressionParser;
class TExpressionVerifier;
class TJoin;
class TQueryStatement;
class TSqlCursor;
class TFilter;
class TRowKeySet;
using TSqlFilter = TFilter;
struct TSqlTableDefinition;

// A plan line wrapped at 80 characters (at blanks, commas and hyphens,
// never inside quotes).
std::string WrapPlanText(const std::string& text);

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

// Limits of a table definition.
inline constexpr int MaxTableColumns = 1024;
inline constexpr int MaxTableIndexes = 31;  // the primary and 30 secondary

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
  // The bytes a canned result may take in memory before it moves to disk,
  // for every statement of the process (tests lower it); the old limit.
  static constexpr std::int64_t kDefaultResultMemoryLimit = std::int64_t{256} << 20;
  static std::int64_t SetResultMemoryLimit(std::int64_t bytes);
  static std::int64_t ResultMemoryLimit();
  const std::string& StatementText() const;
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

  // The table statements' clauses.
  bool UniqueIndex() const { return ReadClauses().uniqueIndex_; }
  bool NoCaseIndex() const { return ReadClauses().noCaseIndex_; }
  bool IfExists() const { return ReadClauses().ifExists_; }
  bool IfNotExists() const { return ReadClauses().ifNotExists_; }
  const std::vector<std::unique_ptr<TCreateField>>& CreateFields() const { return ReadClauses().createFields_; }
  const std::vector<std::unique_ptr<TCreateIndex>>& CreateIndexes() const { return ReadClauses().createIndexes_; }
  const TCreateIndex* TextIndexDefinition() const { return ReadClauses().textIndex_.get(); }
  const std::vector<std::string>& StopWords() const { return ReadClauses().stopWords_; }
  bool StopWordsGiven() const { return ReadClauses().stopWordsGiven_; }
  const TCharSet& SpaceChars() const { return ReadClauses().spaceChars_; }
  bool SpaceCharsGiven() const { return ReadClauses().spaceCharsGiven_; }
  const TCharSet& IncludeChars() const { return ReadClauses().includeChars_; }
  bool IncludeCharsGiven() const { return ReadClauses().includeCharsGiven_; }
  const std::string& Description() const { return ReadClauses().description_; }
  bool DescriptionGiven() const { return ReadClauses().descriptionGiven_; }
  std::uint32_t IndexPageSize() const { return ReadClauses().indexPageSize_; }
  bool IndexPageSizeGiven() const { return ReadClauses().indexPageSizeGiven_; }
  std::uint32_t BlobBlockSize() const { return ReadClauses().blobBlockSize_; }
  bool BlobBlockSizeGiven() const { return ReadClauses().blobBlockSizeGiven_; }
  std::uint16_t UserMajorVersion() const { return ReadClauses().userMajorVersion_; }
  bool UserMajorVersionGiven() const { return ReadClauses().userMajorVersionGiven_; }
  std::uint16_t UserMinorVersion() const { return ReadClauses().userMinorVersion_; }
  bool UserMinorVersionGiven() const { return ReadClauses().userMinorVersionGiven_; }
  bool EncryptionGiven() const { return encryptionGiven_; }
  std::int32_t LastAutoIncValue() const { return ReadClauses().lastAutoIncValue_; }
  bool NoBackup() const { return ReadClauses().noBackup_; }
  bool StructureChanged() const { return ReadClauses().structureChanged_; }
  const std::string& RenameTarget() const { return ReadClauses().renameTarget_; }
  bool ExclusiveTransfer() const { return ReadClauses().exclusiveTransfer_; }
  const std::string& IndexName() const { return ReadClauses().indexName_; }
  const std::string& FileName() const { return ReadClauses().fileName_; }
  char Delimiter() const { return ReadClauses().delimiter_; }
  bool WithHeaders() const { return ReadClauses().withHeaders_; }
  // Null when no COLUMNS list was written.
  const std::vector<std::string>* Columns() const { return ReadClauses().columns_.get(); }
  const std::string& DateFormat() const { return ReadClauses().dateFormat_; }
  std::string TimeFormat() const { return ReadClauses().timeFormat_.value_or("hh:mm:ss.zzz ampm"); }
  char DecimalSeparator() const { return ReadClauses().decimalSeparator_; }
  bool ForceIndexRebuild() const { return ReadClauses().forceIndexRebuild_; }
  // START TRANSACTION WITH's tables; empty for all tables.
  const std::vector<std::string>& TransactionTables() const { return ReadClauses().transactionTables_; }
  // The table definition validation built (CREATE TABLE, CREATE INDEX,
  // ALTER TABLE): fields in order, indexes primary first (CREATE INDEX: the
  // new index alone), the text index.
  const std::vector<TFieldDescriptor>& FieldDescriptors() const { return ReadClauses().fieldDescriptors_; }
  const std::vector<TIndexDescriptor>& IndexDescriptors() const { return ReadClauses().indexDescriptors_; }
  const TIndexDescriptor& TextIndexDescriptor() const {
    static const TIndexDescriptor kNone{};
    return ReadClauses().textIndexDescriptor_ != nullptr ? *ReadClauses().textIndexDescriptor_ : kNone;
  }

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

  // Plan sections the joins write while rows are joined (sql_plan.cpp).
  void WriteJoinFilterPlan(const TJoin& join, std::uint8_t level, std::int64_t cost, bool rewritten);
  void WriteTargetConditionPlan(const TExpToken& condition);

  // TExpStatement
  TExpStatement* CreateSubQuery(TExpParserOwner* parserOwner) override;
  void ParseStatement(TExpressionParser& parser, TExpStatement* outerQuery) override;
  std::string GetStatementText() override { return StatementText(); }
  void ExecuteSubQuery(TExpToken& predicate) override;
  void MakeSubQueryValues();
  TExpCursor* GetResultCursor() override;
  TExpSource* AddSourceTable(std::string_view tableName) override;

 private:
  class TBinder;
  // Reads a column of the source rows or of a result row, for expressions.
  class TReader : public TExpColumnReader {
   public:
    TReader(TDataQuery& query, bool resultRows) : query_(query), resultRows_(resultRows) {}
    bool GetColumnValue(const void* recordBuffer, TExpToken& column) override;
    const std::uint8_t* Row = nullptr;

   private:
    TDataQuery& query_;
    bool resultRows_;
  };
  // What an IN (SELECT ...) test reads after ExecuteSubQuery: the number of
  // the sub-query's result rows that match the tested value.
  class TSubQueryMatches : public TExpCursor {
   public:
    std::string GetTableName() override { return {}; }
    bool TextSearch(std::int16_t, std::string_view, std::string_view, std::string_view) override { return false; }
    std::int32_t TextOccurs(std::int16_t, std::string_view, std::string_view, std::string_view) override { return 0; }
    std::int32_t GetLastAutoIncValue() override { return 0; }
    std::int32_t GetRecordCount() override { return Count; }
    std::int32_t Count = 0;
  };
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
  // Takes the token after ENCRYPTED or WITH: a failure while it is scanned
  // or checked names no part of what may be a password.
  void NextTokenHidingPassword();
  [[noreturn]] void RaiseExpectedHidingPassword(const std::string& what);
  std::string ParseTableName();
  int CountOpenParens();
  void ExpectEndOfStatement();
  void CheckCorrelationName(const TSourceTable& source);
  void AddImplicitOrderBy();
  std::string HidePasswords(const std::string& text, std::size_t start, std::size_t end) const;
  // A table named in the text must lie in the statement's database (or in
  // the in-memory database): a folder part, "." and ".." are refused.
  void CheckTableNameInside(const std::string& name) const;
  [[noreturn]] void RaiseExpected(const std::string& what, bool atSavedPosition = false) const;
  void ExpectKeyword(const char* word);
  [[noreturn]] void RaiseAtToken(const TExpToken& token, const std::string& message) const;

  // ---- Table, index, maintenance and transaction statements
  // (sql_table_parser.cpp) ----
  void ParseCreateTable();
  void ParseAlterTable();
  // EMPTY, VERIFY, UPGRADE and DROP TABLE: [IF EXISTS] and the table.
  void ParsePlainTableStatement();
  void ParseOptimizeTable();
  // EXPORT and IMPORT TABLE.
  void ParseTextTransfer(const char* direction);
  void ParseRepairTable();
  void ParseRenameTable();
  void ParseCreateIndex();
  void ParseDropIndex();
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommit();
  void ParseColumnDefinition(TCreateField& field, bool typeRequired);
  bool ParseColumnType(TCreateField& field, bool required);
  void ParseColumnOptions(TCreateField& field);
  TTokenTree ParseColumnName();
  void ParseIndexColumn(TCreateIndex& index);
  void ParseIndexColumnList(TCreateIndex& index);
  void ParseIndexFlags(TCreateIndex& index);
  void ParseIndexCompression(TCreateIndex& index);
  // [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY (...) [COMPRESS ...].
  void ParsePrimaryKey(TCreateIndex& index);
  TCreateIndex& NewIndexDefinition();
  std::string ParseConstantValue(const char* what);
  void ParseTableOptions();
  void ParseAlterTableOptions();
  void ParseTextIndex();
  std::string ParseDescription();
  void ParseIndexPageSize();
  void ParseBlobBlockSize();
  // <first> <second> SIZE integer (INDEX PAGE SIZE, BLOB BLOCK SIZE).
  void ParseSizeClause(const char* first, const char* second, std::uint32_t& size, bool& given);
  void ParseUserVersion();
  void ParseLastAutoInc();
  void ParseNoBackup();
  bool ParseIfExists();
  bool ParseIfNotExists();
  void ParseDelimiter();
  void ParseWithHeaders();
  void ParseColumnList();
  void ParseDateTimeFormats();
  std::string ParseStringConstant();
  char ParseCharConstant();
  void VerifyTextConstant(TExpToken& value, bool nullAllowed);
  std::int32_t ParseInteger();
  // A name token (identifier, bracketed or double-quoted name).
  std::string ParseName(const char* what);

  // ---- Validation of the table statements (sql_table_validate.cpp) ----
  void ValidateCreateTable();
  void ValidateCreateIndex();
  void ValidateAlterTable();
  // EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, DROP, RENAME
  // TABLE and DROP INDEX: the target's cursor, not opened.
  void ValidateTargetTable();
  void OpenTargetForDefinition();
  void FreeFieldDescriptors();
  void FreeIndexDescriptors();
  TFieldDescriptor FieldDescriptorOf(const TCreateField& field) const;
  // Field numbers resolved by `resolve` (0: no such column).
  TIndexDescriptor IndexDescriptorOf(const TCreateIndex& index,
                                     const std::function<std::int16_t(const std::string&)>& resolve) const;
  TIndexDescriptor TextIndexDescriptorOf(const std::function<std::int16_t(const std::string&)>& resolve) const;
  void ApplyColumnItems(std::vector<TFieldDescriptor>& fields, std::int16_t& highest);
  void ApplyIndexItems(const std::vector<TFieldDescriptor>& fields, bool userPrimary);
  // The file of EXPORT or IMPORT must lie in a folder the statement allows.
  void CheckFileName();

  // ---- Execution of the table statements (sql_table_exec.cpp) ----
  void ExecuteTableStatement();
  void ExecuteCreateTable();
  void ExecuteAlterTable();
  void ExecuteEmptyTable();
  void ExecuteDropTable();
  void ExecuteRenameTable();
  void ExecuteCreateIndex();
  void ExecuteDropIndex();
  void ExecuteOptimizeTable();
  TSqlTableDefinition StatementTableDefinition() const;
  void ConnectRewriteHandlers();
  void ExecuteStartTransaction();
  void ExecuteRollback();
  void ExecuteCommit();
  // OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE and a restructuring
  // ALTER TABLE: nothing when IF EXISTS finds no table, else refused.
  void ExecuteTextTransfer(bool import);
  void ExecuteCheckTable();
  bool TargetExists() const;
  void SetTargetOpenFlags(bool exclusive);
  void OpenTarget(bool exclusive);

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
  // The join structure and conditions of UPDATE and DELETE.
  void PrepareChangeConditions(bool update);
  void OpenSourceTables();
  void OpenFunctionTables();
  void AllocSourceBuffers();
  bool IsSingleGroup() const;
  bool CanUseAggregateShortcut();
  void FindOrderIndex();
  bool CanBeLive() const;
  // Whether the only source is the table an enclosing INSERT, UPDATE or
  // DELETE changes (the same database and table name, without case).
  bool ReadsChangedTable() const;
  // Whether a source other than the first is the first one's table.
  bool JoinReadsTarget() const;
  static bool SameTable(const TSourceTable& a, const TSourceTable& b);
  void BuildLiveFields();
  void OpenResultCursor();
  void MakeResultCursor(const std::string& name);
  // A cursor on a new name of the result database.
  void MakeTempResultCursor();
  void CreateResultTable();
  // A parked result table of the same definition, or a new one.
  bool TakePooledResult(const TSqlTableDefinition& definition);
  void CreateTableWithPassword(TSqlCursor& cursor, const TSqlTableDefinition& definition, bool open);
  // Runs the work with the definition's password known to the session.
  void WithPasswordKnown(const TSqlTableDefinition& definition, const std::function<void()>& work);
  void VerifyWhere();
  void VerifyHaving(TExpColumnBinder& binder);
  // WHERE, the scan expression and the join conditions checked again with
  // the parameters' values.
  void VerifyConditions();
  // True when the conditions stand as the last passed check left them and
  // that check read nothing else a run may change: it would pass again and
  // write the same types and bindings.
  bool ConditionsStillVerified() const;
  void KeepVerifiedConditions();
  void CheckUpdateColumns(bool allowStar);
  // Refuses every column (INSERT without a column list) where they are not
  // the target's.
  void CheckAllColumns(bool allowStar);
  // Refuses columns and values that do not pair up.
  void CheckUpdateCount();
  // The columns "*" stands for, written at `line` and `column`, inserted
  // into `into` at `position`.
  void ExpandUpdateColumns(TSourceTable& target, std::size_t position, std::int32_t line, std::int32_t column,
                           std::vector<std::unique_ptr<TUpdateField>>& into);
  // The token of a field "*" for an error at it, made at the first such
  // error: a star has none of its own.
  const TExpToken& StarToken(TUpdateField& field);
  void VerifyUpdateValues();
  // The field's token, or for a column "*" stood for, expandedColumn_
  // filled as the column's token.
  const TExpToken& UpdateColumnToken(const TUpdateField& field);
  // True when every value of an INSERT is a bare parameter with the types
  // the last run's check passed with: the check would pass again unchanged.
  bool InsertValueTypesVerified() const;
  void KeepInsertValueTypes();
  void AddSelectValues();

  // ---- Join structure (sql_join_structure.cpp) ----
  struct TConditionTables {
    bool Multiple = false;
    std::vector<TSourceTable*> Tables;
  };
  TSourceTable* ColumnTable(const TExpToken& column) const;
  void CollectTables(const TExpToken* tree, std::vector<TSourceTable*>& tables, bool& subQuery) const;
  TSourceTable* SingleTableOf(const TExpToken* tree) const;
  TConditionTables TablesOfCondition(const TExpToken* tree) const;
  bool RefersToSeveralTables(const TExpToken* tree) const;
  bool HasCrossTableComparison(const TExpToken* tree) const;
  TSourceTable* JoinSourceOf(std::uint8_t type, const TSourceTable& table) const;
  bool IsJoinTarget(const TSourceTable& table) const;
  bool IsInOuterJoinChain(const TSourceTable& table) const;
  TSourceTable* RootOf(TSourceTable& table) const;
  bool IsTargetOfAnotherJoin(const TJoin& join, const TSourceTable& table) const;
  bool Reaches(const TSourceTable& from, const TSourceTable& to, const TSourceTable* adopted) const;
  bool IsJoinTree() const;
  // Refuses a join structure that is no tree rooted at the driver.
  void CheckJoinTree() const;
  bool CanBecomeRoot(const TSourceTable& table) const;
  bool CanTurnRoundTo(const TSourceTable& table) const;
  // The tables in the order the walk over the joined rows reaches them.
  std::vector<TSourceTable*> WalkOrder() const;
  // The first table the tree reads that the walk reaches after `at`.
  TSourceTable* LaterTableRead(const TExpToken* tree, const std::vector<TSourceTable*>& order,
                               const TSourceTable& at) const;
  bool ConditionsReadStandingRows() const;
  void CheckJoinConditionOrder();
  void AddCartesianJoins();
  TSourceTable* FindJoinSourceTable(TExpToken* tree, const TSourceTable& joined);
  TSourceTable* DeeperTableIn(const TExpToken* tree, const TSourceTable& table) const;
  void AddJoinClauseConditions();
  void NormalizeRightOuterJoins();
  std::size_t SourcePosition(const TSourceTable& table) const;
  void MoveSourceTable(TSourceTable& table, TSourceTable& place);
  void MakeJoinRoot(std::uint8_t type, TSourceTable& table);
  void MakeJoinRootWithin(std::uint8_t type, TSourceTable& table, std::size_t budget);
  void SortSourceTables();
  void RenumberSourceTables();
  void CheckJoinTargets();
  void AddScanCondition(TTokenTree condition);
  void AddWhereCondition(TTokenTree condition);
  void SplitWhere();
  bool MoveToScan(TExpToken*& slot);
  bool SplitWhereNode(TExpToken*& slot);
  bool SplitJoinComparison(TExpToken*& slot);
  void VerifyJoinConditions();
  void VerifyScanExpression();
  void SplitJoinConditions();
  bool NeedsRowCondition(const TExpToken* node) const;
  bool SplitJoinNode(TJoin& join, TExpToken*& slot, bool insideOr);

  // ---- WHERE at run time and the join order (sql_where.cpp) ----
  void ApplyWhereConditions(int pass);
  void ApplyWhereNode(int pass, TExpToken* node);
  void ApplyTableCondition(int pass, TExpToken& condition, TSourceTable& table);
  TTokenTree FoldCondition(TExpToken& condition);
  void AddTableFilter(TExpToken& condition, TTokenTree folded, TSourceTable& table);
  // Counts the filter's cost (`costed`: estimated when it was made, else
  // when CostTotal first needs it) and writes its plan lines; Activate...
  // also makes it mark its records.
  void NoteTableFilter(TExpToken& condition, TSourceTable& table, TSqlFilter* filter, bool costed);
  void ActivateTableFilter(TExpToken& condition, TSourceTable& table, TSqlFilter* filter, bool costed);
  bool TableFilterCosts(const TExpToken& folded) const;
  // The costs of the table filters applied so far in the run.
  std::int64_t CostTotal();
  // Filters of conditions an index answers may serve the statement's next
  // run (TSourceTable::KeepFilter).
  bool KeepsTableFilters() const;
  bool AdoptKeptFilter(TExpToken& condition, const TExpToken& folded, TSourceTable& table);
  void AddKeptTableFilter(TExpToken& condition, TTokenTree folded, TSourceTable& table);
  // Kept filters no condition of this run took go.
  void DropUnadoptedFilters();
  void AddDeferredCondition(TExpToken& condition, TTokenTree folded, TSourceTable& table, bool outerJoin,
                            std::uint8_t level);
  bool ScanConditionsTrue();
  bool ConstantConditionsFalse();
  std::uint8_t GetJoinOptimizeLevel();
  TSourceTable* BestDriverCandidate(std::int32_t& count);
  bool JoinConditionsValid() const;
  void OrderJoins();
  void RestoreJoinOrder(const std::vector<const TSourceTable*>& sourceOrder,
                        const std::vector<std::vector<const TSourceTable*>>& targetOrder);

  // ---- Plan text (sql_plan.cpp) ----
  void WritePlanLine(const std::string& text = {});
  void WritePlanHead();
  void WritePlanFoot();
  void WriteTablesInvolved();
  void WriteOrderLine();
  void WriteResultSetGeneration();
  void WriteNotes(const TExpToken* tree);
  void WriteWhereHeading();
  void WriteTableFilterPlan(const TExpToken& condition, const TSourceTable& table, const TSqlCursor& cursor,
                            const TSqlFilter* filter);
  void WriteDeferredConditionPlan(const TExpToken& condition, const TSourceTable& table, bool outerJoin,
                                  std::uint8_t level);
  std::string JoinOrderText() const;
  void WriteJoinOrderingHeading();
  void WriteJoinOrderingOutcome(bool attempted, bool reordered);
  void WriteScanExpressionSection();
  void WriteJoinExecutionSection();
  void WriteSubQueryPlan(const TExpToken& condition, std::uint8_t level, std::int64_t cost, bool rewritten);

  // ---- A canned result held in memory until it outgrows it
  // (sql_result_spill.cpp) ----
  void ExecuteSelectSpilling();
  void SpillResult();
  void MoveResultToDisk();
  bool ResultOutgrewBefore() const;

  // ---- Execution (sql_select_exec.cpp) ----
  void ExecuteSelect();
  void StartRun();
  void ResetFilters();
  void RefreshSourceTables();
  void RefreshFunctionTables();
  // The WHERE passes and the join order of SELECT, UPDATE and DELETE.
  void ApplyConditions(bool orderJoins);
  bool First();
  bool Next();
  bool Resume();
  // Sets TJoin::ReadsEarlierJoins for the join structure as it stands.
  void MarkJoinsReadingEarlierJoins();
  void ReportProgress(int percent, bool& abort);
  void LoadResultRow(std::uint8_t* row);
  void WriteResultValue(const TResultField& column, std::uint8_t* row, TExpToken& value);
  // `constantsOnly`: only the columns that read no column (a row of no
  // source rows).
  void ComputeColumns(std::uint8_t* row, bool constantsOnly = false);
  void ComputePostAggregateColumns(std::uint8_t* row);
  bool RowLimitReached(std::int32_t stored) const;
  // Walks the candidate rows, calling `store` for each until it answers
  // false; false when the progress handler aborted.
  bool ForEachCandidate(const std::function<bool()>& store);
  // The same walk calling `store` directly: a plain fill's row takes no
  // call through a function wrapper.
  template <typename TStore>
  bool WalkCandidates(TStore& store);
  // The walk may give its joined rows in any order (a plain or distinct
  // fill that neither keeps an index's order nor stops at a count) and the
  // driver's one join may hash the driver (TJoin::StartSourceHash).
  bool MayHashSource() const;
  // WHERE that only compares the one table's single-field primary key with
  // a value: the field number and the folded condition, else 0.
  std::int16_t PrimaryKeyLookup(TTokenTree& folded);
  bool LookUpCandidate(const std::function<bool()>& store);
  // `inBatch`: the result is filled in a batch of its own, undone whole
  // on a failure.
  // `distinctRows`: when given, a row whose key it holds is left out and
  // every stored row's key goes into it.
  void FillPlainRows(bool inBatch, TRowKeySet* distinctRows = nullptr);
  // Appends the held rows to the bulk fill in the result's order.
  void PutHeldRows(std::size_t count, std::size_t rowSize);
  // The held rows' memory kept for the next run, or released when large.
  void TrimHeldRows();
  // Orders heldOrder_ by the held rows' keys (stable); their IDs cleared.
  void SortHeldRows(std::size_t count, std::size_t rowSize);
  void ReleaseHeldRows();
  // `inBatch` as for FillPlainRows.
  void FillDistinctRows(bool inBatch);
  void FillIdentityRow();
  void InsertTopRow(std::uint8_t* row);
  void ComputeRowHash(std::uint8_t* row) const;
  // The digest ComputeRowHash stores, of a row in the result's layout.
  std::array<std::uint8_t, 16> RowDigest(const std::uint8_t* row) const;
  // The bytes that digest is made of.
  void RowKey(const std::uint8_t* row, std::string& key) const;

  // ---- Set operations (sql_set_operations.cpp) ----
  // `kept`: the keys of the result's rows when `keptComplete`.
  void MergeSetOperations(TRowKeySet& kept, bool keptComplete);
  // True when the first merge is a UNION: the first query's rows may be
  // made distinct as they are stored.
  bool FirstMergeIsUnion() const;
  void CreateMergeIndex(std::uint8_t operation);
  // UNION: drops the result's duplicate rows, the first of each staying,
  // and appends the operand's rows that are new.
  void MergeUnion(TDataQuery& operand, TRowBuffers& rows, TRowKeySet& kept, bool complete);
  // Each row of the operand's result, built into `merged` in the result's
  // layout, handed to `take`.
  void ForEachOperandRow(TDataQuery& operand, std::uint8_t* merged, const std::function<void()>& take);
  void ReadOperandColumn(TDataQuery& operand, std::size_t position, const std::uint8_t* row, TExpToken& value);
  void BuildMergedRow(TDataQuery& operand, const std::uint8_t* row, std::uint8_t* merged);
  void MarkIntersected(const std::uint8_t* incoming, std::uint8_t* found, bool all);
  void KeepIntersected(std::uint8_t* row);
  // Deletes the last rows in result order beyond `count`.
  void TrimTo(std::int32_t count, std::uint8_t* row);

  // ---- Aggregates (sql_aggregates.cpp) ----
  void PrepareAggregateValue(const TResultField& column, TExpToken& value) const;
  void AccumulateRow(const std::uint8_t* row, std::uint8_t* group);
  void FinishAggregates(std::uint8_t* row);
  void FillSingleGroupedRow();
  bool FillByShortcut(std::uint8_t* row);
  void FillGroupedRows(bool inBatch);
  // A group's aggregates and the columns computed from them, once it is
  // complete.
  void FinishGroup(std::uint8_t* row);
  bool HavingTrue(const std::uint8_t* row);
  [[noreturn]] void RaiseAggregateOverflow(const TResultField& column) const;

  // ---- INSERT, UPDATE, DELETE (sql_dml_exec.cpp) ----
  void ExecuteInsert();
  // Whether a change statement's target may take and leave a parked cursor.
  bool ReusesTargetCursor() const;
  void ExecuteUpdate();
  void ExecuteDelete();
  void ExecuteInsertValues();
  void ExecuteInsertSelect();
  void StoreUpdateValue(const TUpdateField& field, const TUpdateValue& value, TSourceTable& target,
                        std::uint8_t* record, bool update);
  // A VALUES or SET value as written, line breaks removed.
  std::string UpdateValueText(const TUpdateValue& value) const;
  // The value does not fit the column: 11950, naming both.
  [[noreturn]] void RaiseStoreMismatch(const TUpdateField& field, const TUpdateValue& value, bool update) const;
  void StoreConvertedValue(const TUpdateField& field, const TUpdateValue& value, TSqlCursor& cursor,
                           std::uint8_t* record, bool update);
  std::int32_t ComputeCommitInterval(const TSqlCursor& target) const;
  class TStatementTransaction;
  class TTargetKeyLookup;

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
  // The join whose target this walk walks, its source hashed; null: the
  // driver is walked.
  TJoin* sourceHashJoin_ = nullptr;
  TDataDirectory* resultDirectory_ = nullptr;
  // A result private to the statement and held in memory: its cursor is
  // made with its definition, and parked for reuse when the query goes.
  bool pooledResult_ = false;
  std::string resultKey_;
  // The result is held in memory; it went to disk for good once it
  // outgrew memory.
  bool resultInMemory_ = false;
  bool resultSpilled_ = false;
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

  // The clauses of table, index, maintenance and transaction statements,
  // made with the first of them that a statement sets: the other statements
  // neither build nor destroy them.
  struct TTableClauses {
    bool uniqueIndex_ = false;
    bool noCaseIndex_ = false;
    bool ifExists_ = false;
    bool ifNotExists_ = false;
    std::vector<std::unique_ptr<TCreateField>> createFields_;
    std::vector<std::unique_ptr<TCreateIndex>> createIndexes_;
    std::unique_ptr<TCreateIndex> textIndex_;
    std::vector<std::string> stopWords_;
    bool stopWordsGiven_ = false;
    TCharSet spaceChars_;
    bool spaceCharsGiven_ = false;
    TCharSet includeChars_;
    bool includeCharsGiven_ = false;
    std::uint32_t indexPageSize_ = 4096;
    bool indexPageSizeGiven_ = false;
    std::uint32_t blobBlockSize_ = 512;
    bool blobBlockSizeGiven_ = false;
    std::uint16_t userMajorVersion_ = 1;
    bool userMajorVersionGiven_ = false;
    std::uint16_t userMinorVersion_ = 0;
    bool userMinorVersionGiven_ = false;
    std::string description_;
    bool descriptionGiven_ = false;
    std::int32_t lastAutoIncValue_ = -1;
    bool noBackup_ = false;
    bool structureChanged_ = false;
    std::string renameTarget_;
    bool exclusiveTransfer_ = false;
    std::string indexName_;
    std::string fileName_;
    // The file's full path, resolved when it was checked.
    std::string filePath_;
    std::int32_t fileLine_ = 0;
    std::int32_t fileColumn_ = 0;
    char delimiter_ = ',';
    bool withHeaders_ = false;
    std::unique_ptr<std::vector<std::string>> columns_;
    std::string dateFormat_ = "yyyy-mm-dd";
    // Unset: the default; kept apart so that a statement without a format
    // takes no memory for the default's text.
    std::optional<std::string> timeFormat_;
    char decimalSeparator_ = '.';
    bool forceIndexRebuild_ = false;
    // The definition built by validation.
    std::vector<TFieldDescriptor> fieldDescriptors_;
    std::vector<TIndexDescriptor> indexDescriptors_;
    // Null while empty: most statements define no text index, and the
    // descriptor is large.
    std::unique_ptr<TIndexDescriptor> textIndexDescriptor_;
    // The target table of a table statement and its database.
    std::string targetName_;
    std::vector<std::string> transactionTables_;
  };
  std::unique_ptr<TTableClauses> tableClauses_;
  TTableClauses& Clauses() {
    if (tableClauses_ == nullptr) tableClauses_ = std::make_unique<TTableClauses>();
    return *tableClauses_;
  }
  // Read only: the defaults when the statement set none.
  const TTableClauses& ReadClauses() const { return tableClauses_ != nullptr ? *tableClauses_ : NoClauses(); }
  static const TTableClauses& NoClauses();

  std::vector<std::unique_ptr<TUpdateField>> updateFields_;
  // INSERT without a column list: the target's columns, made into fields
  // when checked; the place the list would be written, for an error there.
  bool allColumns_ = false;
  std::int32_t allColumnsLine_ = 0;
  std::int32_t allColumnsColumn_ = 0;
  std::vector<std::unique_ptr<TUpdateValue>> updateValues_;
  // The token of a column "*" stood for, filled for an error at it.
  TTokenTree expandedColumn_;
  bool updateBlobColumns_ = false;
  // Type and subtype of each INSERT value at its last passed check; empty
  // when the values must be checked on every run.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> verifiedValueTypes_;
  // Each token of WHERE and the scan expression, in walk order, as the last
  // passed check left it; empty when the conditions are checked on every
  // run.
  static constexpr std::size_t kBoundFieldHeadSize = TFieldDescriptor::MinValueOffset;
  struct TVerifiedToken {
    const TExpToken* Token = nullptr;
    const TExpToken* Parent = nullptr;
    const TExpToken* Left = nullptr;
    const TExpToken* Right = nullptr;
    const TExpSource* Source = nullptr;
    std::int32_t DataSize = 0;
    std::int16_t FieldNumber = 0;
    std::uint8_t Kind = 0;
    std::uint8_t Code = 0;
    std::uint8_t DataType = 0;
    std::uint8_t SubType = 0;
    std::uint8_t Scale = 0;
    // A column's name and the head of its field's descriptor (number, name,
    // types, sizes) when it was bound.
    std::string ColumnName;
    std::array<std::uint8_t, kBoundFieldHeadSize> FieldHead{};
  };
  std::vector<TVerifiedToken> verifiedConditions_;
  // How many of them the WHERE tree gave; the scan expression's follow.
  std::size_t verifiedWhereTokens_ = 0;
  // Runs that checked the conditions, counted up to 2.
  int conditionChecks_ = 0;

  // The statement's text, passwords masked: made from the span at its
  // first use (plans, result reuse, sub-query names), not at every parse.
  mutable std::string statementText_;
  mutable bool statementTextMade_ = false;
  std::size_t textEnd_ = 0;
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

  // Join structure and conditions: the conditions over several tables
  // evaluated on every joined row, and (per run) the conditions on one
  // table evaluated there instead of becoming filters.
  TTokenTree scanExpression_;
  std::vector<TTokenTree> deferred_;
  bool joinsPresent_ = false;
  // The table UPDATE and DELETE change.
  TSourceTable* target_ = nullptr;
  // Per run: the tables tried as driver, and the costs of the table filters
  // applied so far.
  std::vector<TSourceTable*> triedDrivers_;
  std::int64_t costTotal_ = 0;
  bool filterApplied_ = false;
  // Per run: filters made without a cost estimate, not yet in costTotal_.
  std::vector<std::pair<TSqlCursor*, TSqlFilter*>> uncostedFilters_;
  // Per run: the WHERE conditions the first pass found an index serves; the
  // second pass, which leaves them alone, need not fold and rate them again.
  std::vector<const TExpToken*> indexedConditions_;
  // The tables of the WHERE condition being applied; its memory serves
  // every run.
  std::vector<TSourceTable*> conditionTables_;
  // The field INTERSECT marks the rows it keeps in (0: none).
  int intersectMarkField_ = 0;
  // HAVING as written, for the plan.
  std::string havingText_;
  int lastReported_ = 0;
  // By select-list position: a plain column whose value goes into the result
  // row as the field stores it, copied from its record's bytes (Size 0:
  // through a value token). Made at the first row and kept: the sources,
  // their record buffers, the select list and the result table are all
  // fixed once the statement is validated.
  struct TColumnCopy {
    TSourceTable* Table = nullptr;
    std::size_t From = 0;
    std::size_t FromSize = 0;
    std::size_t To = 0;
    std::size_t Size = 0;
    bool Text = false;
    bool KeepBlanks = false;
  };
  // Every column read from its table is a copy: a row is the copies in
  // order (and then the computed columns).
  bool onlyCopies_ = false;
  bool columnCopiesMade_ = false;
  // A fresh result row is all zeros (no field has a default): the copies
  // then write only the bytes of values, into a row cleared in place.
  bool zeroedRows_ = false;
  std::size_t resultRecordSize_ = 0;
  // The result's first key field where it is an integer column copied
  // byte for byte from a source record: its place in that record and in a
  // result row, its type and whether it descends; null when it is not.
  struct TKeyLead {
    const std::uint8_t* Slot = nullptr;
    std::size_t Offset = 0;
    std::uint8_t Type = 0;
    bool Descending = false;
  };
  TKeyLead CopiedKeyLead();
  void MakeColumnCopies();
  template <bool Cleared>
  static void CopyColumn(const TColumnCopy& copy, std::uint8_t* row);
  // Per run: the primary key field the one candidate row is looked up by
  // (0: the rows are walked); the folded condition holding its value is
  // keyLookup_.
  std::int16_t keyLookupField_ = 0;
  // The look-up's value: the condition's own token when it needed no
  // folding (a parameter or constant of the key's type), else in keyLookup_.
  const TExpToken* keyLookupValue_ = nullptr;
  // The record a change by key builds its key in, kept from run to run.
  std::vector<std::uint8_t> changeKey_;

  // What a SELECT's runs keep from row to row and from run to run, made at
  // the first run that needs it: the other statements, an INSERT of a load
  // above all, neither build nor free it.
  struct TSelectRun {
    // A plain fill's rows held back to be stored in the result's order, their
    // keys, and that order (each row's key's first eight bytes as a number,
    // then its place among the held rows); kept for the next run while small.
    std::vector<std::uint8_t> heldRows_;
    std::vector<std::uint8_t> heldKeys_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> heldOrder_;
    // A value read from a source row on its way into a result row.
    TTokenTree scratch_;
    // By select-list position, as described at TColumnCopy, and the copies
    // a row is made of.
    std::vector<TColumnCopy> columnCopies_;
    std::vector<TColumnCopy> rowCopies_;
    TTokenTree keyLookup_;
    // The look-up's key record and a plain fill's row, whose memory serves
    // every run.
    std::vector<std::uint8_t> lookupKey_;
    std::vector<std::uint8_t> plainRow_;
    std::string rowKey_;
    // The value an IN test of this sub-query tests (see subQueryFilter_).
    std::unique_ptr<TExpToken> testedValue_;
    // The sub-query's counted integer values (see subQueryValuesMade_).
    std::optional<TIntegerCounts> subQueryValues_;
  };
  std::unique_ptr<TSelectRun> selectRun_;
  TSelectRun& SelectRun() {
    if (selectRun_ == nullptr) selectRun_ = std::make_unique<TSelectRun>();
    return *selectRun_;
  }

  // Within the query: a statement made for each use takes no allocation
  // for them.
  TReader sourceReader_{*this, false};
  TReader resultReader_{*this, true};
  TSubQueryMatches subQueryMatches_;
  // The IN test's filter on this sub-query's result (null until the run's
  // first test) and the value it tests, which its constant is made from
  // (made at the first test that needs it: every statement would otherwise
  // set up its value buffer).
  TSqlFilter* subQueryFilter_ = nullptr;
  // An integer column's values in this sub-query's result, counted (the
  // NULLs apart), so that testing an integer needs no filter: made at the
  // run's first test. Made only then: most queries are no such sub-query
  // and need not build or free it.
  bool subQueryValuesMade_ = false;
  bool subQueryValuesUsable_ = false;
  std::int32_t subQueryNulls_ = 0;
  // A scan expression that is one IN (SELECT ...) test of a stored integer
  // column, answered from the sub-query's counted values with the value
  // read straight from its table's record buffer (null: evaluated).
  // Prepared for each walk.
  TDataQuery* integerInQuery_ = nullptr;
  const std::uint8_t* integerInSlot_ = nullptr;
  std::uint8_t integerInType_ = 0;
  bool integerInNegated_ = false;
  void PrepareIntegerInTest();
  bool IntegerInTestTrue() const;
};

}  // namespace pictova::db
