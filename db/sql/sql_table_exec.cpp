// Running the table, index, maintenance and transaction statements: each is
// one operation of the target table's cursor (made, not opened, by
// validation) or a transaction operation of the statement's database. A
// routine that opens the target closes it again, also when it fails.

#include "db/core/path_names.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_directory.h"

namespace pictova::db {

namespace {

// The cursor's handlers reach the statement's.
void ForwardProgress(void* owner, int percent) { static_cast<TQueryStatement*>(owner)->DoProgress(percent); }

// Hands the cursor's data-loss question to the statement. The cause is narrowed to a byte, and
// stopAsking and continueWork are references, so the statement's answers reach the cursor through
// them.
void ForwardDataLost(void* owner, TDataLostCause cause, const std::string& context, bool& stopAsking,
                     bool& continueWork) {
  static_cast<TQueryStatement*>(owner)->DoDataLost(static_cast<std::uint8_t>(cause), context, stopAsking,
                                                   continueWork);
}

// Verify and repair steps arrive as a step text with a percentage; only ExecuteCheckTable connects
// this forwarder.
void ForwardRepairProgress(void* owner, const std::string& step, int percent) {
  static_cast<TQueryStatement*>(owner)->DoRepairProgress(step, percent);
}

void ForwardLog(void* owner, const std::string& message) { static_cast<TQueryStatement*>(owner)->DoLog(message); }

}  // namespace

// rowsAffected_ is reset first, so a statement that returns early reports zero rows, for instance
// when IF EXISTS finds no table.
void TDataQuery::ExecuteTableStatement() {
  rowsAffected_ = 0;
  switch (kind_) {
    case skCreateTable: ExecuteCreateTable(); break;
    case skAlterTable: ExecuteAlterTable(); break;
    case skEmptyTable: ExecuteEmptyTable(); break;
    case skDropTable: ExecuteDropTable(); break;
    case skRenameTable: ExecuteRenameTable(); break;
    case skCreateIndex: ExecuteCreateIndex(); break;
    case skDropIndex: ExecuteDropIndex(); break;
    case skOptimizeTable: ExecuteOptimizeTable(); break;
    case skStartTransaction: ExecuteStartTransaction(); break;
    case skRollback: ExecuteRollback(); break;
    case skCommit: ExecuteCommit(); break;
    case skExportTable: ExecuteTextTransfer(false); break;
    case skImportTable: ExecuteTextTransfer(true); break;
    // VERIFY, REPAIR and UPGRADE share one routine, which tells them apart by kind_.
    case skVerifyTable:
    case skRepairTable:
    case skUpgradeTable: ExecuteCheckTable(); break;
    // Kinds not listed here are not table statements and do nothing in this routine.
    default: break;
  }
}

// The question goes to the result directory and not to the cursor, so these checks leave the
// cursor unopened.
bool TDataQuery::TargetExists() const { return resultDirectory_->TableExists(ReadClauses().targetName_, false, false); }

// Only Exclusive is set; every other open flag keeps the default of TSqlOpenFlags. The flags are
// stored, not applied: routines that do not call OpenTarget leave the opening to the cursor
// operation they call.
void TDataQuery::SetTargetOpenFlags(bool exclusive) {
  TSqlOpenFlags flags;
  flags.Exclusive = exclusive;
  result_->SetOpenFlags(flags);
}

void TDataQuery::OpenTarget(bool exclusive) {
  SetTargetOpenFlags(exclusive);
  result_->Open();
}

// The definition CREATE TABLE and ALTER TABLE give the cursor. Space or
// include characters given alone keep the engine's (or the table's) stop
// words.
TSqlTableDefinition TDataQuery::StatementTableDefinition() const {
  TSqlTableDefinition definition;
  definition.Fields = ReadClauses().fieldDescriptors_;
  definition.Indexes = ReadClauses().indexDescriptors_;
  definition.TextIndex = TextIndexDescriptor();
  definition.Locale = locale_;
  definition.UserMajorVersion = ReadClauses().userMajorVersion_;
  definition.UserMinorVersion = ReadClauses().userMinorVersion_;
  definition.IndexPageSize = ReadClauses().indexPageSize_;
  definition.BlobBlockSize = ReadClauses().blobBlockSize_;
  definition.LastAutoIncValue = ReadClauses().lastAutoIncValue_;
  definition.Description = ReadClauses().description_;
  definition.Encrypted = encrypted_;
  definition.Password = password_;
  // Without STOP WORDS, the definition's list keeps the value it was constructed with.
  if (ReadClauses().stopWordsGiven_) definition.StopWords = ReadClauses().stopWords_;
  definition.SpaceChars = ReadClauses().spaceChars_;
  definition.IncludeChars = ReadClauses().includeChars_;
  return definition;
}

void TDataQuery::ConnectRewriteHandlers() {
  // Progress is forwarded on every rewrite, whether or not a data-lost handler exists.
  result_->SetProgressHandler(&owner_, ForwardProgress);
  // Only a handler the caller set may give up records: without one, a
  // change that would lose them is refused and the table keeps them.
  if (owner_.HasDataLostHandler()) result_->SetDataLostHandler(&owner_, ForwardDataLost);
}

void TDataQuery::ExecuteCreateTable() {
  // With IF NOT EXISTS, an existing table is left as it is and no error is raised.
  if (Clauses().ifNotExists_ && TargetExists()) return;
  SetTargetOpenFlags(true);
  CreateTableWithPassword(*result_, StatementTableDefinition(), false);
}

void TDataQuery::ExecuteAlterTable() {
  // When nothing structural was parsed, for instance only NOBACKUP, the table is not rewritten at
  // all. LAST AUTOINC on its own counts as a change.
  if (!Clauses().structureChanged_) return;
  if (Clauses().ifExists_ && !TargetExists()) return;
  SetTargetOpenFlags(true);
  ConnectRewriteHandlers();
  const TSqlTableDefinition definition = StatementTableDefinition();
  // The definition is built once, so WithPasswordKnown and AlterTable are given the same
  // definition.
  WithPasswordKnown(definition, [&] { result_->AlterTable(definition, Clauses().noBackup_); });
}

void TDataQuery::ExecuteOptimizeTable() {
  if (Clauses().ifExists_ && !TargetExists()) return;
  SetTargetOpenFlags(true);
  result_->SetProgressHandler(&owner_, ForwardProgress);
  // The count OptimizeTable returns becomes the rows affected. indexName_ is set only by an ON
  // clause.
  rowsAffected_ = result_->OptimizeTable(Clauses().indexName_, Clauses().noBackup_);
}

void TDataQuery::ExecuteTextTransfer(bool import) {
  if (Clauses().ifExists_ && !TargetExists()) return;
  // EXCLUSIVE in the statement decides the open mode; without it the transfer opens the table
  // non-exclusively.
  OpenTarget(Clauses().exclusiveTransfer_);
  TCursorUse use(*result_);
  result_->SetProgressHandler(&owner_, ForwardProgress);
  TSqlTextTransfer transfer;
  transfer.FileName = Clauses().filePath_;
  transfer.Delimiter = Clauses().delimiter_;
  transfer.WithHeaders = Clauses().withHeaders_;
  transfer.DecimalSeparator = Clauses().decimalSeparator_;
  transfer.TimeFormat = TimeFormat();
  transfer.DateFormat = Clauses().dateFormat_;
  // A COLUMNS list is copied only when one was written; otherwise transfer.Columns keeps its
  // default.
  if (Clauses().columns_ != nullptr) transfer.Columns = *Clauses().columns_;
  if (!import) {
    rowsAffected_ = result_->ExportTable(transfer);
    return;
  }
  // One transaction of the table for the whole file, unless one runs: one
  // durable commit per record would flush the files for each. The records
  // appended before a failure stay, as they would one by one.
  TDataDirectory& database = result_->Database();
  // own is true only when no transaction is running. Inside the caller's transaction, that
  // transaction's own commit or rollback decides what happens to the imported records.
  const bool own = !database.InTransaction();
  if (own) database.StartTransaction(std::vector<std::string>{Clauses().targetName_});
  try {
    rowsAffected_ = result_->ImportTable(transfer);
  } catch (...) {
    if (own) {
      try {
        // Committing in the handler keeps the records appended before the failure.
        database.Commit(flush_, true);
      } catch (const std::exception&) {
        // The import's own failure is the one reported.
      }
    }
    throw;
  }
  // After a successful import, the table's own transaction commits with the statement's FLUSH
  // choice. A failure of this commit propagates.
  if (own) database.Commit(flush_, true);
}

// VERIFY, REPAIR and UPGRADE TABLE: their findings reach the statement's
// log, their steps its repair progress.
void TDataQuery::ExecuteCheckTable() {
  if (Clauses().ifExists_ && !TargetExists()) return;
  SetTargetOpenFlags(true);
  result_->SetRepairProgressHandler(&owner_, ForwardRepairProgress);
  result_->SetLogHandler(&owner_, ForwardLog);
  // The destructor detaches both handlers on every exit, including an exception from the check, so
  // the cursor keeps no pointers to this statement's callbacks afterwards.
  struct TDisconnect {
    TSqlCursor& Cursor;
    ~TDisconnect() {
      Cursor.SetRepairProgressHandler(nullptr, nullptr);
      Cursor.SetLogHandler(nullptr, nullptr);
    }
  } disconnect{*result_};
  if (kind_ == skUpgradeTable) {
    result_->UpgradeTable();
  } else {
    // The first argument is true only for VERIFY and false for REPAIR; FORCEINDEXREBUILD passes
    // through as the second.
    result_->RepairTable(kind_ == skVerifyTable, Clauses().forceIndexRebuild_);
  }
}

void TDataQuery::ExecuteEmptyTable() {
  if (Clauses().ifExists_ && !TargetExists()) return;
  OpenTarget(true);
  TCursorUse use(*result_);
  // The count is taken before emptying and becomes the rows affected. done, counted by the
  // callback, goes only to the statement transaction.
  const std::int32_t records = result_->RecordCount();
  std::int32_t done = 0;
  TStatementTransaction transaction(*this, *result_, Clauses().targetName_);
  // Each removed record increments done and reports the running count to the statement
  // transaction.
  result_->EmptyTable([&] { transaction.RowDone(++done); });
  transaction.Finish(false, done);
  rowsAffected_ = records;
}

void TDataQuery::ExecuteDropTable() {
  if (Clauses().ifExists_ && !TargetExists()) return;
  // DROP and RENAME act through the cursor without this routine opening it.
  result_->DeleteTable();
}

void TDataQuery::ExecuteRenameTable() {
  if (Clauses().ifExists_ && !TargetExists()) return;
  result_->RenameTable(Clauses().renameTarget_);
}

void TDataQuery::ExecuteCreateIndex() {
  // A non-exclusive open is enough to ask whether the index exists. The table is closed and
  // reopened exclusive only when an index will actually be added.
  OpenTarget(false);
  TCursorUse use(*result_);
  if (Clauses().ifNotExists_ && result_->IndexExists(Clauses().createIndexes_.front()->Name)) return;
  result_->Close();
  OpenTarget(true);
  ConnectRewriteHandlers();
  // The name check above and this call both use the first entry of their lists; CREATE INDEX
  // parses exactly one index definition.
  result_->AddSecondaryIndex(Clauses().indexDescriptors_.front());
}

void TDataQuery::ExecuteDropIndex() {
  OpenTarget(true);
  TCursorUse use(*result_);
  // The name PRIMARY takes the primary-index branch instead of a lookup among the other indexes.
  // With IF EXISTS, nothing is done when HasDefaultPrimaryIndex holds.
  if (CompareShortText(Clauses().indexName_, "PRIMARY") == 0) {
    if (Clauses().ifExists_ && result_->HasDefaultPrimaryIndex()) return;
    result_->DeleteIndex("");
    return;
  }
  if (Clauses().ifExists_ && !result_->IndexExists(Clauses().indexName_)) return;
  result_->DeleteIndex(Clauses().indexName_);
}

void TDataQuery::ExecuteStartTransaction() {
  TDataDirectory& database = GetDirectory();
  if (database.InTransaction()) {
    // Transactions do not nest: a second start is an execution error that names the database.
    RaiseExecutionError("Transaction already in progress for " + owner_.GetDatabaseName() + " database");
  }
  // An empty WITH list passes a null pointer rather than an empty vector.
  database.StartTransaction(Clauses().transactionTables_.empty() ? nullptr : &Clauses().transactionTables_);
}

void TDataQuery::ExecuteRollback() {
  TDataDirectory& database = GetDirectory();
  if (!database.InTransaction()) {
    RaiseExecutionError("No transaction in progress for " + owner_.GetDatabaseName() + " database");
  }
  database.Rollback();
}

void TDataQuery::ExecuteCommit() {
  TDataDirectory& database = GetDirectory();
  if (!database.InTransaction()) {
    RaiseExecutionError("No transaction in progress for " + owner_.GetDatabaseName() + " database");
  }
  // flush_ is set only by COMMIT ... FLUSH.
  database.Commit(flush_, true);
}

}  // namespace pictova::db
