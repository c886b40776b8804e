#pragma once
// TVellumSession: one session of the database engine as a component. While
// active it owns one engine TDataSession; it carries the session's settings
// (private folder, lock retries and wait, lock protocol, progress steps),
// the passwords of encrypted tables, and the list of its database
// components. Datasets and databases name their session by SessionName; an
// empty name is the default session.
//
// Names are unique among all sessions of the process without regard to
// case; the check and the renaming happen under the engine component's
// session-list lock, so two threads cannot take one name. A session and
// what was opened through it belong to one thread at a time; its list of
// databases has a lock of its own because a database made on a worker
// thread first joins the default session's list. Activation is guarded, so
// worker threads activating the default session at once make one engine
// session.
//
// Failures: EDatabaseError with the fixed texts (renaming while active,
// a taken name, activating without a name, passwords while inactive,
// auto-session misuse); EVellumEngineError from the engine.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "db/components/component.h"
#include "db/storage/data_session.h"

namespace pictova::db {

class TVellumDatabase;
class TVellumEngine;

class TVellumSession : public TComponent {
 public:
  using TPasswordEvent = std::function<void(TVellumSession& sender, bool& continueAsking)>;

  explicit TVellumSession(TComponent* owner);
  ~TVellumSession() override;

  static std::string EngineVersion() { return "4.23 Build 2"; }
  bool Active() const { return dataSession_ != nullptr; }
  void SetActive(bool active);
  bool AutoSessionName() const { return autoSessionName_; }
  void SetAutoSessionName(bool value);
  bool ForceBufferFlush() const { return forceBufferFlush_; }
  void SetForceBufferFlush(bool value);
  bool KeepConnections() const { return keepConnections_; }
  void SetKeepConnections(bool value) { keepConnections_ = value; }
  std::uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(std::uint8_t value);
  std::uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(std::uint16_t value);
  TLockProtocol LockProtocol() const { return lockProtocol_; }
  void SetLockProtocol(TLockProtocol value);
  const std::string& PrivateDir() const { return privateDir_; }
  void SetPrivateDir(const std::string& directory);
  std::uint16_t ProgressSteps() const { return progressSteps_; }
  // Values above 100 are ignored.
  void SetProgressSteps(std::uint16_t steps);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);
  bool StrictChangeDetection() const { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool value);
  void SetName(const std::string& name) override;

  TPasswordEvent OnPassword;
  TNotifyEvent OnStartup, OnShutdown;

  // Opens (making a temporary one when none has the name) the database of
  // that name for a dataset and counts the dataset's hold on it.
  TVellumDatabase& OpenDatabase(const std::string& name);
  // One hold less; at none a database not kept connected is closed, or
  // freed when the session made it.
  void CloseDatabase(TVellumDatabase& database);
  // Names compare without case; folder paths exactly.
  TVellumDatabase* FindDatabase(const std::string& name);
  int DatabaseCount();
  TVellumDatabase* Databases(int index);
  void AddDatabase(TVellumDatabase* database);
  void RemoveDatabase(TVellumDatabase* database);

  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();

  // Shows an engine session that the engine owns (a trigger's) as a
  // component; deactivating it leaves the engine session alone.
  void AttachSession(TDataSession& session);
  TDataSession* DataSession() const { return dataSession_; }
  // The engine's request for a password: whether to try again.
  bool DoPassword();
  bool IsDefault() const;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TVellumEngine;
  void Activate();
  void Deactivate();
  void MakeAutoSessionName();
  void UpdateDataSetSessions();
  void CheckActive() const;
  std::vector<TVellumDatabase*> DatabaseSnapshot();

  TVellumEngine& engine_;
  // Read by other threads when they activate the default session.
  std::atomic<TDataSession*> dataSession_{nullptr};
  bool attached_ = false;
  int autoSessionNumber_ = -1;
  bool updating_ = false;
  bool autoSessionName_ = false;
  bool forceBufferFlush_ = false;
  bool keepConnections_ = true;
  std::uint8_t lockRetryCount_ = 15;
  std::uint16_t lockWaitTime_ = 100;
  TLockProtocol lockProtocol_ = lpPessimistic;
  std::string privateDir_;
  std::uint16_t progressSteps_ = 20;
  std::string sessionName_;
  bool strictChangeDetection_ = false;
  std::recursive_mutex activeLock_;
  std::recursive_mutex databaseLock_;
  std::vector<TVellumDatabase*> databases_;
};

}  // namespace pictova::db
