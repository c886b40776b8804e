/*
 * Manages the connection side of a database component: name, folder and session can change only
 * while closed, and connecting turns them into an engine directory from the session's data
 * session. The component registers with a session on construction and moves between sessions
 * through BindSession, which also re-checks that its name is unique there; a clash with an idle
 * temporary database deletes that database instead of failing. Disconnecting closes client
 * datasets before releasing the directory, except an attached one, which is only dropped.
 * Transaction calls require an open connection and forward to the directory.
 */
#include "db/components/vellum_database.h"

#include "db/components/component_texts.h"
#include "db/components/database_error.h"
#include "db/components/dataset.h"
#include "db/components/vellum_db_dataset.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_session.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_session.h"

namespace pictova::db {

namespace {

// Example: "/Memory/" becomes "Memory"; only leading and trailing slashes go.
std::string TrimSlashes(std::string text) {
  while (!text.empty() && text.front() == '/') text.erase(text.begin());
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// Strips spaces and tabs at both ends; an all-blank text gives an empty string.
std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

TVellumDatabase::TVellumDatabase(TComponent* owner) : TCustomConnection(owner) {
  // A session owner is used directly; any other owner, or none, puts the database on the session
  // found for an empty name.
  auto* session = dynamic_cast<TVellumSession*>(owner);
  if (session == nullptr) session = TVellumEngine::Current().FindSession({});
  session_ = session;
  sessionName_ = session->SessionName();
  session->AddDatabase(this);
  WatchSession();
  AnnounceToOwner();
}

TVellumDatabase::~TVellumDatabase() {
  BeginDestroy();
  try {
    Close();
  } catch (...) {
    // A database that is going cannot report; its session frees the rest.
  }
  if (session_ != nullptr) {
    session_->RemoveDatabase(this);
    UnwatchSession();
  }
}

// The default session outlives every database (it goes at the end of the
// process), and databases of every thread start on it: only other sessions
// are watched, so that no thread touches its notification list.
void TVellumDatabase::WatchSession() {
  if (session_ != nullptr && !session_->IsDefault()) FreeNotification(session_);
}

void TVellumDatabase::UnwatchSession() {
  if (session_ != nullptr && !session_->IsDefault()) RemoveFreeNotification(session_);
}

void TVellumDatabase::CheckClosed() const {
  if (Connected()) DatabaseError(txtDatabaseOpen);
}

void TVellumDatabase::CheckOpen() const {
  if (!Connected()) DatabaseError(txtDatabaseClosed);
}

// Properties.

void TVellumDatabase::SetDatabaseName(const std::string& name) {
  const std::string value = ToForwardSlashes(name);
  if (value == databaseName_) return;
  CheckClosed();
  // A path is refused only for a non-temporary database, and the empty name is always accepted so
  // a name can be cleared.
  if (!value.empty() && !temporary_ && IsPathName(value)) DatabaseErrorFmt(txtDatabaseNameInvalid, {value});
  // A clash may delete an idle temporary database of the same name instead of raising.
  CheckUniqueName(value);
  databaseName_ = value;
}

void TVellumDatabase::SetDirectory(const std::string& directory) {
  const std::string value = ToForwardSlashes(directory);
  // The early return compares the untrimmed value, so "data/" against a stored "data" still goes
  // on and stores "data" again.
  if (value == directory_) return;
  CheckClosed();
  std::string trimmed = TrimBlanks(value);
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  directory_ = trimmed;
}

void TVellumDatabase::SetSessionName(const std::string& name) {
  if (name == sessionName_) return;
  CheckClosed();
  sessionName_ = name;
  // Moves to the named session only if it exists now; otherwise the database stays on its current
  // session.
  BindSession(false);
}

void TVellumDatabase::SetKeepConnection(bool keep) {
  if (keep == keepConnection_) return;
  keepConnection_ = keep;
  // With no dataset holding it, dropping the keep flag closes the connection at once.
  if (!keep && openCount_ == 0) Close();
}

void TVellumDatabase::SetKeepTablesOpen(bool keep) {
  CheckClosed();
  keepTablesOpen_ = keep;
}

// Sessions and names.

void TVellumDatabase::BindSession(bool strict) {
  TVellumEngine& engine = TVellumEngine::Current();
  // Strict binding (on connect) goes through GetSession and then activates the session; loose
  // binding accepts a missing session and keeps the current one.
  TVellumSession* found = strict ? &engine.GetSession(sessionName_) : engine.FindSession(sessionName_);
  if (found != nullptr && found != session_) {
    // The old session lets go before the new one registers, so the database sits on one session's
    // list at a time.
    if (session_ != nullptr) {
      session_->RemoveDatabase(this);
      UnwatchSession();
    }
    session_ = found;
    WatchSession();
    found->AddDatabase(this);
  }
  try {
    // The name is checked among the new session's databases; on a clash it is cleared, leaving the
    // database nameless rather than duplicated, and the error goes on.
    CheckUniqueName(databaseName_);
  } catch (...) {
    databaseName_.clear();
    throw;
  }
  if (strict) session_->SetActive(true);
}

void TVellumDatabase::CheckUniqueName(const std::string& name) {
  if (name.empty() || session_ == nullptr) return;
  TVellumDatabase* other = session_->FindDatabase(name);
  if (other == nullptr || other == this) return;
  // Only a temporary database held by no dataset gives way; an explicit one or one in use means
  // the name is taken.
  if (!other->temporary_ || other->openCount_ > 0) DatabaseErrorFmt(txtDatabaseNameExists, {name});
  // A database the session made for datasets that no longer hold it.
  delete other;
}

void TVellumDatabase::Notification(TComponent* component, TOperation operation) {
  TCustomConnection::Notification(component, operation);
  if (operation != opRemove || component != session_) return;
  // When the session goes, the database closes and rebinds to the session found for the empty
  // name.
  Close();
  SetSessionName({});
}

// Connecting.

void TVellumDatabase::DoConnect() {
  if (Connected()) return;
  // A temporary database may connect with no name.
  if (databaseName_.empty() && !temporary_) DatabaseError(txtDatabaseNameMissing);
  BindSession(true);
  session_->SetActive(true);
  const std::string name = TrimSlashes(databaseName_);
  TDataSession& engineSession = *session_->DataSession();
  // Compared without case after stripping slashes, so "/memory" opens the in-memory database and
  // Directory is ignored.
  if (SameText(name, "Memory")) {
    dataDirectory_ = engineSession.OpenDirectory("Memory", "", 0, keepTablesOpen_);
  } else {
    dataDirectory_ = engineSession.OpenDirectory(name, directory_, 0, keepTablesOpen_);
  }
  borrowed_ = false;
}

void TVellumDatabase::DoDisconnect() {
  if (!Connected()) return;
  disconnecting_ = true;
  try {
    // Walks from the end because closing a dataset can take it out of the list; the bounds check
    // skips indexes the list has shrunk past.
    for (int i = DataSetCount() - 1; i >= 0; --i) {
      if (i >= DataSetCount()) continue;
      TDataSet* dataSet = DataSets(i);
      if (auto* dbDataSet = dynamic_cast<TVellumDBDataSet*>(dataSet)) {
        dbDataSet->CloseForDatabase();
      } else {
        dataSet->Close();
      }
    }
  } catch (...) {
    // If a dataset fails to close, the directory stays open and the flag is reset before the error
    // goes on.
    disconnecting_ = false;
    throw;
  }
  // An attached directory is only let go, never closed here.
  if (borrowed_) {
    borrowed_ = false;
  } else if (session_ != nullptr && session_->DataSession() != nullptr) {
    session_->DataSession()->CloseDirectory(dataDirectory_, false);
  }
  dataDirectory_ = nullptr;
  // A closed database is held by no dataset.
  openCount_ = 0;
  disconnecting_ = false;
}

void TVellumDatabase::AttachDirectory(TDataDirectory& directory) {
  // Leaves the database connected without DoConnect; name and folder mirror the engine directory,
  // e.g. folder "x/y/" shows as "x/y".
  dataDirectory_ = &directory;
  borrowed_ = true;
  databaseName_ = directory.DatabaseName();
  std::string path = directory.Directory();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  directory_ = path;
}

// Transactions.

void TVellumDatabase::StartTransaction(const std::vector<std::string>* tables) {
  CheckOpen();
  // One transaction at a time per directory.
  if (dataDirectory_->InTransaction()) DatabaseErrorFmt(txtInTransaction, {databaseName_});
  dataDirectory_->StartTransaction(false, tables);
}

void TVellumDatabase::Commit(bool flush) {
  CheckOpen();
  if (!dataDirectory_->InTransaction()) DatabaseErrorFmt(txtNoTransaction, {databaseName_});
  dataDirectory_->Commit(flush, true, false);
}

void TVellumDatabase::Rollback() {
  CheckOpen();
  if (!dataDirectory_->InTransaction()) DatabaseErrorFmt(txtNoTransaction, {databaseName_});
  dataDirectory_->Rollback(false);
}

// False when closed, without touching the absent directory.
bool TVellumDatabase::InTransaction() const { return Connected() && dataDirectory_->InTransaction(); }

}  // namespace pictova::db
