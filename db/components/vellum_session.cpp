/*
 * Wraps one engine data session as a component. Settings are kept in fields, copied into the
 * engine session when Activate creates it, and pushed to the live session by each setter when
 * active and changed. Deactivate closes or deletes the session's databases, newest first, then
 * frees the engine session unless it was only attached. Auto names combine the component name with
 * an engine-allocated number and are copied to sibling datasets and databases. The database list
 * is guarded by databaseLock_, and OpenDatabase and CloseDatabase count opens so that temporary
 * databases can be deleted when no longer used.
 */
#include "db/components/vellum_session.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "db/components/component_texts.h"
#include "db/components/database_error.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_db_dataset.h"
#include "db/components/vellum_engine.h"
#include "db/storage/data_engine.h"
#include "db/storage/private_folder.h"

namespace pictova::db {

namespace {

// Handed to the engine session together with this component as owner; it casts back and returns
// DoPassword's answer.
bool PasswordDispatch(void* owner, TDataSession& /*session*/) {
  return static_cast<TVellumSession*>(owner)->DoPassword();
}

// Strips leading and trailing slashes, then compares without case, so "/memory/" matches.
bool IsMemoryName(const std::string& name) {
  std::string trimmed = name;
  while (!trimmed.empty() && trimmed.front() == '/') trimmed.erase(trimmed.begin());
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  return SameText(trimmed, "Memory");
}

}  // namespace

TVellumSession::TVellumSession(TComponent* owner) : TComponent(owner), engine_(TVellumEngine::Current()) {
  if (owner != nullptr) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TVellumSession*>(owner->Components(i));
      // A second session under an owner whose session uses an auto name is refused at
      // construction.
      if (other != nullptr && other != this && other->AutoSessionName()) DatabaseError(txtAutoSessionExists);
    }
  }
  engine_.AddSession(this);
}

TVellumSession::~TVellumSession() {
  try {
    SetActive(false);
  } catch (...) {
    // A session that is going cannot report; its files are closed anyway.
  }
  // The number goes back to the engine so that a later auto-named session can reuse it.
  if (autoSessionName_) engine_.ReleaseSessionNumber(autoSessionNumber_);
  engine_.RemoveSession(this);
  BeginDestroy();
  std::lock_guard guard(databaseLock_);
  databases_.clear();
}

// The default session is the one the engine returns for an empty name.
bool TVellumSession::IsDefault() const { return engine_.FindSession({}) == this; }

// Activation.

void TVellumSession::SetActive(bool active) {
  if (active) {
    Activate();
  } else {
    Deactivate();
  }
}

void TVellumSession::Activate() {
  if (Active()) return;
  // The engine and the default session first, outside this session's
  // lock: deactivating the engine takes the locks the other way round.
  engine_.SetActive(true);
  if (OnStartup) OnStartup(*this);
  if (sessionName_.empty()) DatabaseError(txtSessionNameMissing);
  if (!IsDefault()) GetDefaultSession().SetActive(true);
  std::lock_guard guard(activeLock_);
  // Checked again under the lock, since another thread may have activated the session between the
  // first check and taking the lock.
  if (Active()) return;
  TDataSession* session = engine_.DataEngine().CreateSession();
  dataSession_ = session;
  try {
    // Appending this object's address keeps engine session names of different live components
    // apart.
    session->SessionName = sessionName_ + "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
    // No folder of its own: the engine session keeps its per-user default
    // rather than falling back to the process's current folder.
    if (!privateDir_.empty()) session->SetPrivateDir(privateDir_);
    session->SetStrictChangeDetection(strictChangeDetection_);
    session->SetForceBufferFlush(forceBufferFlush_);
    session->SetLockRetryCount(lockRetryCount_);
    session->SetLockWaitTime(lockWaitTime_);
    session->SetLockProtocol(lockProtocol_);
    session->SetProgressSteps(progressSteps_);
    session->SetPasswordEvent(this, &PasswordDispatch);
    session->SetInTrigger(true);
    session->SetSessionType(stLocal);
  } catch (...) {
    // Undoes the partial activation before the error passes on.
    Deactivate();
    throw;
  }
}

void TVellumSession::Deactivate() {
  std::lock_guard guard(activeLock_);
  if (!Active()) return;
  // Deleting a database may change databases_, so the loop walks a copy taken under the lock.
  const std::vector<TVellumDatabase*> databases = DatabaseSnapshot();
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    TVellumDatabase* database = *it;
    // Temporary databases are deleted unless already being destroyed; the others are only closed.
    if (database->Temporary()) {
      if (!database->IsDestroying()) delete database;
    } else {
      database->Close();
    }
  }
  // An attached engine session belongs to another component, so it is left alive and only the flag
  // is cleared.
  if (attached_) {
    attached_ = false;
  } else {
    // The component a trigger showed this engine session as goes with it.
    TDataSession* session = dataSession_;
    if (session->ComponentRef != nullptr && session->ComponentRef != this) {
      auto* wrapper = static_cast<TVellumSession*>(session->ComponentRef);
      session->ComponentRef = nullptr;
      delete wrapper;
    }
    engine_.DataEngine().FreeSession(session);
  }
  dataSession_ = nullptr;
  if (OnShutdown) OnShutdown(*this);
}

void TVellumSession::CheckActive() const {
  if (!Active()) DatabaseError(txtSessionInactive);
}

// Settings.

void TVellumSession::SetSessionName(const std::string& name) {
  if (name == sessionName_) return;
  // Auto-named sessions refuse renames from outside; updating_ is set by MakeAutoSessionName to
  // let its own rename through.
  if (autoSessionName_ && !updating_) DatabaseError(txtAutoSessionActive);
  if (Active()) DatabaseError(txtSessionActive);
  if (!engine_.ClaimSessionName(*this, name)) DatabaseErrorFmt(txtSessionNameExists, {name});
}

void TVellumSession::SetPrivateDir(const std::string& directory) {
  const std::string value = ToForwardSlashes(directory);
  // An empty folder hands the engine the user's private folder instead.
  if (Active() && value != privateDir_) dataSession_.load()->SetPrivateDir(value.empty() ? UserPrivateFolder() : value);
  privateDir_ = value;
}

void TVellumSession::SetProgressSteps(std::uint16_t steps) {
  // Values above 100 are ignored: 150 leaves the previous setting in place.
  if (steps > 100) return;
  // The value is stored even while inactive, and Activate copies it into the engine session.
  if (Active() && steps != progressSteps_) dataSession_.load()->SetProgressSteps(steps);
  progressSteps_ = steps;
}

void TVellumSession::SetLockRetryCount(std::uint8_t value) {
  if (Active() && value != lockRetryCount_) dataSession_.load()->SetLockRetryCount(value);
  lockRetryCount_ = value;
}

void TVellumSession::SetLockWaitTime(std::uint16_t value) {
  if (Active() && value != lockWaitTime_) dataSession_.load()->SetLockWaitTime(value);
  lockWaitTime_ = value;
}

void TVellumSession::SetLockProtocol(TLockProtocol value) {
  if (Active() && value != lockProtocol_) dataSession_.load()->SetLockProtocol(value);
  lockProtocol_ = value;
}

void TVellumSession::SetForceBufferFlush(bool value) {
  if (Active() && value != forceBufferFlush_) dataSession_.load()->SetForceBufferFlush(value);
  forceBufferFlush_ = value;
}

void TVellumSession::SetStrictChangeDetection(bool value) {
  if (Active() && value != strictChangeDetection_) dataSession_.load()->SetStrictChangeDetection(value);
  strictChangeDetection_ = value;
}

// Auto-session names (a session named after its component).

void TVellumSession::SetAutoSessionName(bool value) {
  if (value == autoSessionName_) return;
  if (!value) {
    // Turning auto naming off keeps the current session name; only the number is given back.
    engine_.ReleaseSessionNumber(autoSessionNumber_);
    autoSessionNumber_ = -1;
    autoSessionName_ = false;
    return;
  }
  if (Active()) DatabaseError(txtSessionActive);
  if (Owner() != nullptr) {
    for (int i = 0; i < Owner()->ComponentCount(); ++i) {
      TComponent* other = Owner()->Components(i);
      if (other != this && dynamic_cast<TVellumSession*>(other) != nullptr) DatabaseError(txtAutoSessionOnly);
    }
  }
  // The number is allocated before the name is built; if naming fails, the number is released and
  // the flag reset.
  autoSessionNumber_ = engine_.AllocateSessionNumber();
  autoSessionName_ = true;
  try {
    MakeAutoSessionName();
  } catch (...) {
    engine_.ReleaseSessionNumber(autoSessionNumber_);
    autoSessionNumber_ = -1;
    autoSessionName_ = false;
    throw;
  }
}

void TVellumSession::SetName(const std::string& name) {
  TComponent::SetName(name);
  if (autoSessionName_) MakeAutoSessionName();
}

void TVellumSession::MakeAutoSessionName() {
  updating_ = true;
  try {
    // For example, Name "Reports" with number 0 gives "Reports_1".
    SetSessionName(Name() + "_" + std::to_string(autoSessionNumber_ + 1));
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
  UpdateDataSetSessions();
}

void TVellumSession::UpdateDataSetSessions() {
  if (Owner() == nullptr) return;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    TComponent* component = Owner()->Components(i);
    if (auto* dataSet = dynamic_cast<TVellumDBDataSet*>(component)) {
      if (!SameText(dataSet->SessionName(), sessionName_)) dataSet->SetSessionName(sessionName_);
    } else if (auto* database = dynamic_cast<TVellumDatabase*>(component)) {
      if (!SameText(database->SessionName(), sessionName_)) database->SetSessionName(sessionName_);
    }
  }
}

void TVellumSession::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Only insertions of components with the same owner follow the name, and only while auto naming
  // is on.
  if (operation != opInsert || !autoSessionName_ || component->Owner() != Owner()) return;
  if (auto* dataSet = dynamic_cast<TVellumDBDataSet*>(component)) {
    dataSet->SetSessionName(sessionName_);
  } else if (auto* database = dynamic_cast<TVellumDatabase*>(component)) {
    database->SetSessionName(sessionName_);
  }
}

// Databases.

std::vector<TVellumDatabase*> TVellumSession::DatabaseSnapshot() {
  std::lock_guard guard(databaseLock_);
  return databases_;
}

void TVellumSession::AddDatabase(TVellumDatabase* database) {
  std::lock_guard guard(databaseLock_);
  // Adding a database already in the list has no effect.
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end()) databases_.push_back(database);
}

void TVellumSession::RemoveDatabase(TVellumDatabase* database) {
  std::lock_guard guard(databaseLock_);
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

int TVellumSession::DatabaseCount() {
  std::lock_guard guard(databaseLock_);
  return static_cast<int>(databases_.size());
}

TVellumDatabase* TVellumSession::Databases(int index) {
  std::lock_guard guard(databaseLock_);
  // A bad index throws std::out_of_range from at().
  return databases_.at(static_cast<std::size_t>(index));
}

TVellumDatabase* TVellumSession::FindDatabase(const std::string& name) {
  const std::string wanted = ToForwardSlashes(name);
  std::lock_guard guard(databaseLock_);
  for (TVellumDatabase* database : databases_) {
    const std::string& own = database->DatabaseName();
    // Folders differ by case on this system's file systems.
    const bool same = IsPathName(wanted) || IsPathName(own) ? own == wanted : SameText(own, wanted);
    if (same) return database;
  }
  return nullptr;
}

TVellumDatabase& TVellumSession::OpenDatabase(const std::string& name) {
  SetActive(true);
  TVellumDatabase* database = FindDatabase(name);
  // The unique_ptr deletes a newly made database if Open throws; it is released only after the
  // open and count succeed.
  std::unique_ptr<TVellumDatabase> created;
  if (database == nullptr) {
    created = std::make_unique<TVellumDatabase>(this);
    created->SetTemporary(true);
    created->SetDatabaseName(name);
    const std::string path = ToForwardSlashes(name);
    // Path names become the database directory, except names of the Memory kind.
    if (IsPathName(path) && !IsMemoryName(path)) created->SetDirectory(path);
    created->SetKeepConnection(keepConnections_);
    database = created.get();
  }
  database->Open();
  database->SetOpenCount(database->OpenCount() + 1);
  created.release();
  return *database;
}

void TVellumSession::CloseDatabase(TVellumDatabase& database) {
  // The count never goes below zero, and the database stays open while opens remain, while it
  // keeps its connection, or while it is disconnecting.
  if (database.OpenCount() > 0) database.SetOpenCount(database.OpenCount() - 1);
  if (database.OpenCount() > 0 || database.KeepConnection() || database.Disconnecting()) return;
  if (!database.Temporary()) {
    database.Close();
  } else if (!database.IsDestroying()) {
    delete &database;
  }
}

// Passwords.

void TVellumSession::AddPassword(const std::string& password) {
  CheckActive();
  dataSession_.load()->AddPassword(password);
}

void TVellumSession::RemovePassword(const std::string& password) {
  CheckActive();
  dataSession_.load()->RemovePassword(password);
}

void TVellumSession::RemoveAllPasswords() {
  CheckActive();
  dataSession_.load()->RemoveAllPasswords();
}

bool TVellumSession::DoPassword() {
  if (OnPassword) {
    // The handler sets continueAsking; without a handler, or if it leaves false, the engine stops
    // asking.
    bool continueAsking = false;
    OnPassword(*this, continueAsking);
    return continueAsking;
  }
  return false;
}

void TVellumSession::AttachSession(TDataSession& session) {
  // Marking the session attached keeps Deactivate from freeing it; the copied settings let later
  // setters compare against the engine session's actual values.
  dataSession_ = &session;
  attached_ = true;
  engine_.ClaimSessionName(*this, session.SessionName, true);
  privateDir_ = session.PrivateDir();
  strictChangeDetection_ = session.StrictChangeDetection();
  forceBufferFlush_ = session.ForceBufferFlush();
  lockRetryCount_ = session.LockRetryCount();
  lockWaitTime_ = session.LockWaitTime();
  lockProtocol_ = session.LockProtocol();
  progressSteps_ = session.ProgressSteps();
  // The password request stays with the component that made the engine
  // session: a trigger's view of it must not take it over for good.
}

}  // namespace pictova::db
