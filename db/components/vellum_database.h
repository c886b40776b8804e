#pragma once
// TVellumDatabase: one open database of one session: a folder of table
// files, or the in-memory database "Memory". It holds the engine's
// TDataDirectory from connect to disconnect and runs the database's
// transactions. Datasets find it by DatabaseName through their session,
// which makes a temporary one for a name it does not know (a folder path
// serves as a name) and frees it when no dataset holds it and it is not
// kept connected.
//
// Ownership: a database belongs to its session's list (not owned by it
// unless the session is its owner); disconnecting closes every dataset
// registered as a client first. A directory taken over by AttachDirectory
// (a trigger's) is never released by the component. Not thread-safe: the
// database belongs to its session's thread; transactions keep sessions and
// processes apart through the engine's lock file.
//
// Failures: EDatabaseError with the fixed texts (changes while open,
// transaction calls while closed, names that are paths or taken, a second
// StartTransaction, Commit or Rollback without a transaction);
// EVellumEngineError from the engine (a failed connect leaves it closed).

#include <cstdint>
#include <string>
#include <vector>

#include "db/components/custom_connection.h"

namespace pictova::db {

class TDataDirectory;
class TVellumSession;

class TVellumDatabase : public TCustomConnection {
 public:
  // The session is the owner when the owner is a session, else the
  // default session.
  explicit TVellumDatabase(TComponent* owner);
  ~TVellumDatabase() override;

  static std::string EngineVersion() { return "4.23 Build 2"; }
  const std::string& DatabaseName() const { return databaseName_; }
  // "\" becomes "/"; a name with a folder part is refused unless the
  // session made this database for a path.
  void SetDatabaseName(const std::string& name);
  const std::string& Directory() const { return directory_; }
  // Stored trimmed, without trailing "/"; empty is the current folder.
  void SetDirectory(const std::string& directory);
  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool keep);
  bool KeepTablesOpen() const { return keepTablesOpen_; }
  void SetKeepTablesOpen(bool keep);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);
  TVellumSession* Session() const { return session_; }
  // Binds the database to the session its SessionName names, if that
  // session exists now.
  void RebindSession() { BindSession(false); }

  // Made by a session for a dataset.
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool temporary) { temporary_ = temporary; }
  // Datasets holding the database open through the session.
  std::int32_t OpenCount() const { return openCount_; }
  void SetOpenCount(std::int32_t count) { openCount_ = count; }
  bool Disconnecting() const { return disconnecting_; }
  TDataDirectory* DataDirectory() const { return dataDirectory_; }

  // Null or empty `tables`: every table of the database.
  void StartTransaction(const std::vector<std::string>* tables = nullptr);
  // `flush` writes the changes through to disk.
  void Commit(bool flush);
  void Rollback();
  bool InTransaction() const;

  // Shows an engine database (a trigger's) as a component.
  void AttachDirectory(TDataDirectory& directory);

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return dataDirectory_ != nullptr; }
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void BindSession(bool strict);
  void WatchSession();
  void UnwatchSession();
  void CheckUniqueName(const std::string& name);
  void CheckClosed() const;
  void CheckOpen() const;

  std::int32_t openCount_ = 0;
  bool borrowed_ = false;
  TDataDirectory* dataDirectory_ = nullptr;
  TVellumSession* session_ = nullptr;
  bool temporary_ = false;
  bool disconnecting_ = false;
  std::string databaseName_;
  std::string directory_;
  std::string sessionName_;
  bool keepConnection_ = true;
  bool keepTablesOpen_ = false;
};

}  // namespace pictova::db
