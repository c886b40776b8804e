// Validation: what Prepare does after parsing. It opens the tables a
// statement works on, resolves and type-checks its names and expressions,
// decides between a live and a canned SELECT result and creates the result
// table of a canned one. Every fault found is engine error 11949 at the
// line and column of the offending text, raised before anything changes.

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_text.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "db/core/path_names.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_join.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_result_pool.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"

namespace pictova::db {

namespace {

constexpr char kResultQueryText[] = "query";

}  // namespace

void TDataQuery::Validate() {
  for (auto& query : subQueries_) query->Validate();
  for (auto& query : setOperands_) query->Validate();
  switch (kind_) {
    case skSelect: ValidateSelect(); break;
    case skInsert: ValidateInsert(); break;
    case skUpdate: ValidateUpdate(); break;
    case skDelete: ValidateDelete(); break;
    case skCreateTable: ValidateCreateTable(); break;
    case skAlterTable: ValidateAlterTable(); break;
    case skCreateIndex: ValidateCreateIndex(); break;
    case skStartTransaction:
    case skRollback:
    case skCommit: break;
    default: ValidateTargetTable(); break;
  }
}

void TDataQuery::ValidateSelect() {
  if (identityQuery_) {
    OpenResultCursor();
    CreateResultTable();
    return;
  }
  if (distinct_ && !groupBy_.empty()) distinct_ = false;
  OpenSourceTables();
  BuildSelectList();
  if (groupBy_.empty()) {
    if (havingPresent_) {
      const TExpToken* at = EarliestToken(having_.get());
      Verifier().RaiseAt(at->Line, at->Column, "A GROUP BY clause must exist in order to use the HAVING clause");
    }
    singleGroup_ = IsSingleGroup();
    if (singleGroup_) grouped_ = true;
    aggregateShortcut_ = CanUseAggregateShortcut();
  }
  if (!orderBy_.empty()) ResolveOrderBy();
  FindOrderIndex();
  if (CanBeLive()) {
    liveResult_ = true;
    sharedResult_ = true;
    if (where_ != nullptr) VerifyWhere();
    OpenFunctionTables();
    BuildLiveFields();
    TSourceTable& source = *sources_.front();
    source.AllocRecordBuffer();
    result_ = source.Cursor();
    const bool natural = subQueryKind_ == sqInSubQuery || setOperation_ != 0;
    result_->SwitchIndex(natural ? NaturalOrder : orderIndex_);
    return;
  }
  liveResult_ = false;
  sharedResult_ = false;
  AllocSourceBuffers();
  AddCartesianJoins();
  AddJoinClauseConditions();
  NormalizeRightOuterJoins();
  // An index of the one table that gives the rows in the ORDER BY's order
  // is walked rather than the rows sorted, where they are stored as they
  // come (plain and distinct rows): grouping orders through its own index,
  // an IN sub-query's result keeps no order, and the joins of several
  // tables are better driven by the table the join order picks (a walk of
  // the first table's index would keep it the driver). Under TOP the index
  // serves every kind, its first rows being the ones kept.
  FindOrderIndex();
  if (topCount_ < 0 && (grouped_ || subQueryKind_ == sqInSubQuery || sources_.size() > 1)) orderByIndex_ = false;
  if (where_ != nullptr) {
    VerifyWhere();
    SplitWhere();
  }
  if (having_ != nullptr) {
    TBinder arguments(*this, TBinder::bmAggregateArgument);
    VerifyHaving(arguments);
    havingText_ = ExpressionToText(having_.get());
    BindHaving();
    TBinder results(*this, TBinder::bmResult);
    VerifyHaving(results);
  }
  SortSourceTables();
  RenumberSourceTables();
  CheckJoinTargets();
  if (grouped_ && !singleGroup_) {
    ResolveGroupBy();
  } else if (distinct_) {
    CheckDistinct();
  }
  VerifyScanExpression();
  if (sources_.size() > 1) {
    VerifyJoinConditions();
    SplitJoinConditions();
    if (where_ != nullptr) SplitWhere();
  }
  CheckJoinTree();
  if (sources_.size() > 1) CheckJoinConditionOrder();
  // The record count cannot answer COUNT(*) when some condition is tested
  // on the rows themselves.
  if (aggregateShortcut_ && scanExpression_ != nullptr && selectList_.front()->CountStar) aggregateShortcut_ = false;
  // The tables of LASTAUTOINC and IDENT_CURRENT first: a missing one must
  // refuse the statement before an INTO table is made.
  OpenFunctionTables();
  OpenResultCursor();
  CreateResultTable();
}

void TDataQuery::ValidateInsert() {
  // Rows of literal values reuse the target's cursor from the previous such
  // statement; a sub-query would open tables of its own on the way.
  const bool plainValues = subQueries_.empty() && sources_.size() == 1;
  if (plainValues) {
    sources_.front()->ReuseIdleCursor = true;
    sources_.front()->AppendOnly = true;
  }
  OpenSourceTables();
  AllocSourceBuffers();
  if (!subQueries_.empty() && subQueries_.front()->subQueryKind_ == sqInsertSelect) AddSelectValues();
  CheckUpdateColumns(true);
  VerifyUpdateValues();
  OpenFunctionTables();
  if (plainValues) sources_.front()->ParkCursor = true;
}

void TDataQuery::ValidateUpdate() { PrepareChangeConditions(true); }

void TDataQuery::ValidateDelete() { PrepareChangeConditions(false); }

// UPDATE and DELETE change the first table; the others only decide which
// of its records qualify. The changed table stays the driver.
void TDataQuery::PrepareChangeConditions(bool update) {
  // A run of changes by key, statement after statement, reuses the target's
  // cursor from the previous such statement.
  const bool reuse = ReusesTargetCursor();
  if (reuse) sources_.front()->ReuseIdleCursor = true;
  OpenSourceTables();
  target_ = sources_.front().get();
  AllocSourceBuffers();
  AddCartesianJoins();
  AddJoinClauseConditions();
  NormalizeRightOuterJoins();
  if (where_ != nullptr) {
    VerifyWhere();
    SplitWhere();
  }
  SortSourceTables();
  RenumberSourceTables();
  CheckJoinTargets();
  if (update) {
    CheckUpdateColumns(false);
    VerifyUpdateValues();
  }
  VerifyScanExpression();
  if (sources_.size() > 1) {
    VerifyJoinConditions();
    SplitJoinConditions();
    if (where_ != nullptr) SplitWhere();
  }
  CheckJoinTree();
  if (sources_.size() > 1) CheckJoinConditionOrder();
  OpenFunctionTables();
  if (reuse) target_->ParkCursor = true;
}

void TDataQuery::OpenSourceTables() {
  std::int16_t depth = 0;
  for (auto& source : sources_) {
    source->JoinDepth = ++depth;
    source->OpenCursor(requestLive_);
    if (depth == 1 && !localeGiven_) locale_ = source->Cursor()->Locale();
  }
}

void TDataQuery::OpenFunctionTables() {
  for (auto& table : functionTables_) {
    if (!table->IsOpen()) table->OpenCursor(false);
  }
}

void TDataQuery::AllocSourceBuffers() {
  for (auto& source : sources_) source->AllocRecordBuffer();
}

bool TDataQuery::IsSingleGroup() const { return aggregatesPresent_ && !plainColumnsPresent_ && groupBy_.empty(); }

// MIN or MAX of a column that begins an index reads one end of the index;
// COUNT(*) reads the record count through the WHERE filters. Both want the
// query to be that one column over one table.
bool TDataQuery::CanUseAggregateShortcut() {
  if (!singleGroup_ || sources_.size() != 1 || selectList_.size() != 1 || postAggregatePresent_) return false;
  const TResultField& column = *selectList_.front();
  if (column.CountStar) return true;
  if ((column.AggregateKind != akMin && column.AggregateKind != akMax) || column.Computed) return false;
  TSqlCursor& cursor = *sources_.front()->Cursor();
  const bool text = cursor.TableField(column.SourceFieldNumber).DataType() == fldString;
  for (int number = 0; number <= cursor.SecondaryIndexCount(); ++number) {
    const TIndexDescriptor& index = cursor.IndexDefinition(number);
    if (index.FieldCount() < 1 || index.FieldNumber(0) != column.SourceFieldNumber) continue;
    if (text && index.CaseInsensitive()) continue;
    shortcutIndex_ = static_cast<std::uint8_t>(number);
    return true;
  }
  return false;
}

void TDataQuery::FindOrderIndex() {
  orderByIndex_ = false;
  orderByComputed_ = false;
  orderIndex_ = PrimaryIndex;
  if (orderBy_.empty()) return;
  TIndexDescriptor requested;
  int count = 0;
  bool anyDescending = false;
  bool orderByOtherTable = false;
  for (const auto& item : orderBy_) {
    if (item->ResultFieldNumber < 1 || count >= MaxIndexKeyFields) {
      orderByComputed_ = true;
      break;
    }
    const TResultField& column = *selectList_[static_cast<std::size_t>(item->ResultFieldNumber - 1)];
    if (column.Computed || column.AggregateKind != akNone) {
      orderByComputed_ = true;
      break;
    }
    // Only an index of the driving table gives rows in that order.
    if (column.SourceTable != sources_.front().get()) {
      orderByOtherTable = true;
      break;
    }
    requested.SetFieldNumber(count, column.SourceFieldNumber);
    requested.SetFieldDescending(count, item->Descending);
    anyDescending = anyDescending || item->Descending;
    ++count;
  }
  if (!setOperands_.empty() || orderByComputed_ || orderByOtherTable || sources_.empty()) return;
  requested.SetFieldCount(static_cast<std::uint8_t>(count));
  requested.SetDescending(anyDescending);
  requested.SetCaseInsensitive(orderByNoCase_);
  const bool exact = !(subQueryKind_ == sqInSubQuery && implicitOrderBy_);
  TSqlCursor& cursor = *sources_.front()->Cursor();
  for (int number = 0; number <= cursor.SecondaryIndexCount(); ++number) {
    if (!cursor.IndexMatches(requested, number, exact)) continue;
    orderIndex_ = static_cast<std::uint8_t>(number);
    orderByIndex_ = true;
    return;
  }
}

// A live result is a view of the one source table's own cursor. The view
// cannot filter records until the cursor offers filters that its own
// navigation honours, so a WHERE clause gives a canned result for now.
bool TDataQuery::CanBeLive() const {
  if (!requestLive_ || !intoTable_.empty() || distinct_ || sources_.size() != 1 || grouped_ || aggregatesPresent_ ||
      havingPresent_) {
    return false;
  }
  if (!orderBy_.empty() && (!orderByIndex_ || orderByComputed_)) return false;
  if (computedBlobPresent_ || topCount_ >= 0 || !setOperands_.empty() || !subQueries_.empty()) return false;
  switch (subQueryKind_) {
    case sqTopLevel: return true;
    // A live view would show the rows the statement changes as it goes:
    // one over the table the statement changes reads a copy instead.
    case sqInSubQuery: return !computedPresent_ && !ReadsChangedTable();
    case sqInsertSelect: return !ReadsChangedTable();
    default: return false;
  }
}

bool TDataQuery::SameTable(const TSourceTable& a, const TSourceTable& b) {
  return CompareShortText(a.DatabaseName(), b.DatabaseName()) == 0 &&
         CompareShortText(a.TableName(), b.TableName()) == 0;
}

bool TDataQuery::ReadsChangedTable() const {
  const TDataQuery* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  if (top->kind_ != skInsert && top->kind_ != skUpdate && top->kind_ != skDelete) return false;
  const TSourceTable* target = top->FirstSourceTable();
  return target != nullptr && SameTable(*target, *sources_.front());
}

void TDataQuery::BuildLiveFields() {
  TSourceTable& source = *sources_.front();
  std::vector<TFieldDescriptor> fields;
  std::vector<TExpToken*> expressions;
  for (const auto& column : selectList_) {
    TFieldDescriptor field;
    if (column->Computed) {
      field = ComputedFieldDescriptor(*column);
      field.SetCalculated(true);
      // Numbered past the table's fields: the cursor reads a column of its
      // expressions by field number and would take a computed field of the
      // same number for the table's field.
      field.SetFieldNumber(static_cast<std::int16_t>(source.Cursor()->FieldCount() + column->ResultFieldNumber));
      expressions.push_back(column->Expression.get());
    } else {
      field = source.Cursor()->TableField(column->SourceFieldNumber);
      field.SetOrigin(source.TableName(), field.NameView(), source.DatabaseName());
      field.SetInt16(TFieldDescriptor::OriginFieldOffset, column->SourceFieldNumber);
      if (column->SourceFieldNumber != -1) field.SetFieldNumber(column->ResultFieldNumber);
      expressions.push_back(nullptr);
    }
    field.SetName(column->ResultName);
    fields.push_back(field);
  }
  source.Cursor()->SetFieldDefinitions(fields, expressions);
}

void TDataQuery::OpenResultCursor() {
  TDataSession& session = GetSession();
  TDataDirectory& own = GetDirectory();
  if (intoTable_.empty()) {
    // A result is private to its statement: it is held in memory (no
    // files, locks or flushes) until it outgrows it, and then goes to the
    // session's private folder.
    const bool memory = kind_ == skSelect && !resultSpilled_;
    resultInMemory_ = memory;
    resultDirectory_ = session.OpenDirectory(memory ? "Memory" : "", session.GetPrivateDir(), own.OpenFlags, false);
    // One held in memory gets its cursor with its definition: a parked
    // table of the same definition may serve. A table parked in the
    // statement's own database would keep that database from closing.
    pooledResult_ = memory && setOperands_.empty() && !encrypted_ && resultDirectory_ != &own;
    if (!pooledResult_) MakeTempResultCursor();
    return;
  }
  std::string normalized = intoTable_;
  std::replace(normalized.begin(), normalized.end(), '/', '\\');
  const std::string name = ExtractFileBaseName(normalized, own.Engine().TableDataExtension);
  Clauses().targetName_ = name;
  const bool memory = ContainsPathDelimiter(normalized) || own.IsMemoryDatabase();
  resultDirectory_ = memory ? session.OpenDirectory("Memory", "", own.OpenFlags, false)
                            : session.OpenDirectory("", own.Directory(), own.OpenFlags, false);
  MakeResultCursor(name);
}

void TDataQuery::MakeResultCursor(const std::string& name) {
  resultOwned_ = std::make_unique<TSqlCursor>(*resultDirectory_, name);
  result_ = resultOwned_.get();
}

void TDataQuery::MakeTempResultCursor() {
  const std::string name =
      StripFileExtension(resultDirectory_->MakeTempTableName(), GetDirectory().Engine().TableDataExtension);
  MakeResultCursor(name);
  result_->SetDisplayName(std::string(kResultQueryText) + " (" + name + ")");
}

bool TDataQuery::TakePooledResult(const TSqlTableDefinition& definition) {
  if (!TResultTablePool::Parkable(definition)) {
    resultKey_.clear();
    return false;
  }
  std::unique_ptr<TSqlCursor> parked =
      TResultTablePool::Of(GetDirectory(), true)->Take(definition, resultDirectory_, resultKey_);
  if (parked == nullptr) return false;
  resultOwned_ = std::move(parked);
  result_ = resultOwned_.get();
  return true;
}

void TDataQuery::CreateResultTable() {
  TSqlTableDefinition definition;
  definition.Locale = locale_;
  definition.UserMajorVersion = ReadClauses().userMajorVersion_;
  definition.UserMinorVersion = ReadClauses().userMinorVersion_;
  definition.Description = ReadClauses().description_;
  definition.Encrypted = encrypted_;
  definition.Password = password_;
  TIndexDescriptor primary;
  primary.SetUnique(true);
  primary.SetCompression(icFull);
  if (identityQuery_) {
    TFieldDescriptor field;
    field.SetFieldNumber(1);
    field.SetName("Identity");
    field.SetDataType(fldInteger);
    definition.Fields.push_back(field);
    primary.SetFieldCount(1);
    primary.SetFieldNumber(0, kRecordIDField);
    definition.Indexes.push_back(primary);
  } else {
    std::uint32_t blockSize = ReadClauses().blobBlockSize_;
    // Each column's descriptor is made in place rather than copied in.
    definition.Fields.reserve(selectList_.size() + 1);
    for (const auto& column : selectList_) {
      const bool plain = !column->Computed && column->AggregateKind == akNone;
      TFieldDescriptor& field =
          plain ? definition.Fields.emplace_back(column->SourceTable->Cursor()->TableField(column->SourceFieldNumber))
                : definition.Fields.emplace_back(ComputedFieldDescriptor(*column));
      if (plain) {
        TSqlCursor& source = *column->SourceTable->Cursor();
        if (field.DataType() == fldBlob) blockSize = std::max(blockSize, source.BlobBlockSize());
      } else {
        if (column->SourceTable != nullptr && column->SourceTable->Cursor() != nullptr &&
            column->ResultType == fldBlob) {
          blockSize = std::max(blockSize, column->SourceTable->Cursor()->BlobBlockSize());
        }
      }
      field.SetFieldNumber(column->ResultFieldNumber);
      field.SetName(column->ResultName);
      field.SetRequired(false);
      field.SetCharCase(0);
      field.SetMinValue("");
      field.SetMaxValue("");
      field.SetDefaultValue("");
      field.SetCompressionLevel(0);
      field.SetCalculated(false);
      field.Bytes[TFieldDescriptor::CursorFieldOffset] = column->Hidden ? 1 : 0;
      if (plain) {
        field.SetOrigin(column->SourceTable->TableName(), column->ColumnName, column->SourceTable->DatabaseName());
      }
    }
    // The running values of AVG and STDDEV.
    for (const auto& column : selectList_) {
      if (column->AggregateKind != akAvg && column->AggregateKind != akStdDev) continue;
      const auto add = [&](const char* stem, std::uint8_t type, bool hidden) {
        TFieldDescriptor field;
        const auto number = static_cast<std::int16_t>(definition.Fields.size() + 1);
        field.SetFieldNumber(number);
        field.SetName(stem + std::to_string(number));
        field.SetDataType(type);
        field.Bytes[TFieldDescriptor::CursorFieldOffset] = hidden ? 1 : 0;
        definition.Fields.push_back(field);
        return number;
      };
      if (column->AggregateKind == akAvg) {
        column->CountColumn = add("Sys__Avg__Count", fldInteger, false);
      } else {
        column->CountColumn = add("Sys__StdDev__Count", fldInteger, true);
        column->SumColumn = add("Sys__StdDev__Sum", fldFloat, false);
      }
    }
    // INTERSECT marks the rows it keeps in a hidden field, outside the row
    // digests.
    const bool intersect = std::any_of(setOperands_.begin(), setOperands_.end(), [](const auto& operand) {
      return operand->setOperation_ == 3 || operand->setOperation_ == 4;
    });
    if (intersect) {
      TFieldDescriptor field;
      const auto number = static_cast<std::int16_t>(definition.Fields.size() + 1);
      field.SetFieldNumber(number);
      field.SetName("Sys__Intersect__Mark" + std::to_string(number));
      field.SetDataType(fldBoolean);
      field.Bytes[TFieldDescriptor::CursorFieldOffset] = 1;
      definition.Fields.push_back(field);
      intersectMarkField_ = number;
    }
    definition.BlobBlockSize = blockSize;
    int count = 0;
    if (!orderBy_.empty()) {
      bool allDescending = true;
      for (const auto& item : orderBy_) {
        if (count >= 127) break;
        primary.SetFieldNumber(count, item->ResultFieldNumber);
        primary.SetFieldDescending(count, item->Descending);
        allDescending = allDescending && item->Descending;
        ++count;
      }
      primary.SetCaseInsensitive(orderByNoCase_);
      primary.SetDescending(allDescending);
    } else if (!sources_.empty() && sources_.front()->Cursor() != nullptr) {
      const TIndexDescriptor& sourcePrimary = sources_.front()->Cursor()->IndexDefinition(PrimaryIndex);
      for (int k = 0; k < sourcePrimary.FieldCount() && count < 127; ++k) {
        for (const auto& column : selectList_) {
          if (column->Computed || column->AggregateKind != akNone || column->SourceTable != sources_.front().get() ||
              column->SourceFieldNumber != sourcePrimary.FieldNumber(k)) {
            continue;
          }
          primary.SetFieldNumber(count, column->ResultFieldNumber);
          primary.SetFieldDescending(count, sourcePrimary.FieldDescending(k));
          ++count;
          break;
        }
      }
    }
    primary.SetFieldNumber(count, kRecordIDField);
    primary.SetFieldCount(static_cast<std::uint8_t>(count + 1));
    definition.Indexes.push_back(primary);
    if (grouped_ && !groupBy_.empty()) {
      TIndexDescriptor group;
      group.SetName("GroupBy");
      group.SetCompression(icFull);
      int fields = 0;
      for (const auto& item : groupBy_) {
        if (fields >= 128) break;
        group.SetFieldNumber(fields++, item->ResultFieldNumber);
      }
      group.SetFieldCount(static_cast<std::uint8_t>(fields));
      if (orderBy_.empty()) {
        TIndexDescriptor copy = group;
        copy.SetName("");
        copy.SetUnique(true);
        if (fields < MaxIndexKeyFields) {
          copy.SetFieldNumber(fields, kRecordIDField);
          copy.SetFieldCount(static_cast<std::uint8_t>(fields + 1));
        }
        definition.Indexes.front() = copy;
      }
      definition.Indexes.push_back(group);
    } else if (distinct_ && !grouped_) {
      TIndexDescriptor distinct;
      distinct.SetName("Distinct");
      distinct.SetCompression(icDuplicates);
      distinct.SetFieldCount(1);
      distinct.SetFieldNumber(0, kRecordHashField);
      definition.Indexes.push_back(distinct);
    }
  }
  if (pooledResult_) {
    if (TakePooledResult(definition)) return;
    if (ResultOutgrewBefore()) {
      MoveResultToDisk();
    } else {
      MakeTempResultCursor();
    }
  }
  TSqlOpenFlags flags;
  flags.Exclusive = true;
  flags.TemporaryFiles = intoTable_.empty();
  flags.ResultTable = true;
  flags.EngineCursor = false;
  result_->SetOpenFlags(flags);
  CreateTableWithPassword(*result_, definition, true);
}

// An encrypted table is made, and opened, with its password known to the
// session for that time only.
void TDataQuery::CreateTableWithPassword(TSqlCursor& cursor, const TSqlTableDefinition& definition, bool open) {
  WithPasswordKnown(definition, [&] {
    cursor.CreateTable(definition);
    if (open) cursor.Open();
  });
}

void TDataQuery::WithPasswordKnown(const TSqlTableDefinition& definition, const std::function<void()>& work) {
  TDataSession& session = GetSession();
  const bool addPassword = definition.Encrypted && !session.HasPassword(definition.Password);
  if (addPassword) session.AddPassword(definition.Password);
  try {
    work();
  } catch (...) {
    if (addPassword) session.RemovePassword(definition.Password);
    throw;
  }
  if (addPassword) session.RemovePassword(definition.Password);
}

void TDataQuery::VerifyConditions() {
  if (where_ != nullptr) VerifyWhere();
  VerifyScanExpression();
  if (sources_.size() > 1) VerifyJoinConditions();
}

namespace {

// Types whose check reads the type alone: no text converted in place, no
// size the evaluation changes.
bool FixedSizeType(std::uint8_t type) {
  switch (type) {
    case fldBoolean:
    case fldSmallInt:
    case fldWord:
    case fldInteger:
    case fldLargeInt:
    case fldFloat:
    case fldBcd:
    case fldDate:
    case fldTime:
    case fldTimestamp: return true;
    default: return false;
  }
}

}  // namespace

// Kept only for one source table and no sub-query, over operators,
// constants (parameters) and columns of fixed-size types: the check then
// binds each column by its name to the same field and derives every type
// from the operand types alone.
void TDataQuery::KeepVerifiedConditions() {
  verifiedConditions_.clear();
  if (sources_.size() != 1 || !subQueries_.empty() || !setOperands_.empty() || subQueryKind_ != sqTopLevel) return;
  std::vector<TVerifiedToken> kept;
  kept.reserve(8);
  bool keepable = true;
  const auto walk = [&](const auto& self, const TExpToken& token) -> void {
    if (!keepable) return;
    const bool operands = token.Kind == tkUnary || token.Kind == tkBinary;
    if ((!operands && token.Kind != tkColumn && token.Kind != tkConstant) || !token.Arguments.empty() ||
        !FixedSizeType(token.DataType) ||
        (token.Kind == tkBinary && (token.Left == nullptr || token.Right == nullptr)) ||
        (token.Kind == tkUnary && token.Left == nullptr) ||
        (!operands && (token.Left != nullptr || token.Right != nullptr))) {
      keepable = false;
      return;
    }
    if (token.Kind == tkColumn &&
        (token.Source != sources_.front().get() || token.FieldNumber < 1 || token.ColumnName == "*")) {
      keepable = false;
      return;
    }
    TVerifiedToken& entry = kept.emplace_back();
    entry.Token = &token;
    entry.Parent = token.Parent;
    entry.Left = token.Left;
    entry.Right = token.Right;
    entry.Source = token.Source;
    entry.DataSize = token.DataSize;
    entry.FieldNumber = token.FieldNumber;
    entry.Kind = token.Kind;
    entry.Code = token.Code;
    entry.DataType = token.DataType;
    entry.SubType = token.SubType;
    entry.Scale = token.Scale;
    if (token.Kind == tkColumn) {
      const TSqlCursor& cursor = *sources_.front()->Cursor();
      if (token.FieldNumber > cursor.FieldCount() || token.TableName != sources_.front()->CorrelationName()) {
        keepable = false;
        return;
      }
      entry.ColumnName = token.ColumnName;
      std::memcpy(entry.FieldHead.data(), cursor.TableField(token.FieldNumber).Bytes, entry.FieldHead.size());
    }
    if (token.Left != nullptr) self(self, *token.Left);
    if (token.Right != nullptr) self(self, *token.Right);
  };
  if (where_ != nullptr) walk(walk, *where_);
  const std::size_t whereCount = kept.size();
  if (scanExpression_ != nullptr) walk(walk, *scanExpression_);
  if (keepable && !kept.empty()) {
    verifiedConditions_ = std::move(kept);
    verifiedWhereTokens_ = whereCount;
  }
}

bool TDataQuery::ConditionsStillVerified() const {
  const std::size_t count = verifiedConditions_.size();
  if (count == 0 || sources_.size() != 1) return false;
  const TSourceTable& source = *sources_.front();
  const TSqlCursor* cursor = source.Cursor();
  if (cursor == nullptr || !cursor->IsOpen()) return false;
  // The kept tokens are the trees' walk (each token, its left, its right)
  // as it was: with the same roots and every kept token still pointing to
  // the same neighbours, today's walk meets the same tokens in the same
  // order, so each is compared where it stands in the list. A token is
  // read only after the one that points to it matched: none the trees let
  // go of is read.
  const std::size_t whereCount = verifiedWhereTokens_;
  if ((where_ != nullptr) != (whereCount > 0) || (scanExpression_ != nullptr) != (whereCount < count)) return false;
  if (where_ != nullptr && verifiedConditions_[0].Token != where_.get()) return false;
  if (scanExpression_ != nullptr && verifiedConditions_[whereCount].Token != scanExpression_.get()) return false;
  const int fieldCount = cursor->FieldCount();
  // A parameter's types come afresh from each run: each token is compared
  // as it stands.
  for (const TVerifiedToken& kept : verifiedConditions_) {
    const TExpToken& token = *kept.Token;
    if (kept.Parent != token.Parent || kept.Left != token.Left || kept.Right != token.Right ||
        kept.Source != token.Source || kept.DataSize != token.DataSize || kept.FieldNumber != token.FieldNumber ||
        kept.Kind != token.Kind || kept.Code != token.Code || kept.DataType != token.DataType ||
        kept.SubType != token.SubType || kept.Scale != token.Scale || !token.Arguments.empty()) {
      return false;
    }
    // The same name of the same source still names the field it was bound
    // to, described as it was then.
    if (token.Kind == tkColumn &&
        (token.FieldNumber > fieldCount || token.TableName != source.CorrelationName() ||
         token.ColumnName != kept.ColumnName ||
         std::memcmp(cursor->TableField(token.FieldNumber).Bytes, kept.FieldHead.data(), kept.FieldHead.size()) != 0)) {
      return false;
    }
  }
  return true;
}

void TDataQuery::VerifyWhere() {
  TBinder binder(*this, TBinder::bmCondition);
  TExpressionVerifier& verifier = Verifier();
  verifier.SetColumnCallback(&binder);
  verifier.VerifyExpression(*where_, true, true);
  verifier.CheckBooleanOperand(*where_, true);
  verifier.SetColumnCallback(nullptr);
}

void TDataQuery::VerifyHaving(TExpColumnBinder& binder) {
  TExpressionVerifier& verifier = Verifier();
  verifier.SetColumnCallback(&binder);
  verifier.VerifyExpression(*having_, true, true);
  verifier.CheckBooleanOperand(*having_, true);
  verifier.SetColumnCallback(nullptr);
}

}  // namespace pictova::db
