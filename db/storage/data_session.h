#pragma once
// TDataSession: the engine side of one session: the settings that govern
// locking, progress and buffer flushing for everything done through it, the
// private folder for its temporary tables, and the passwords it knows for
// encrypted tables.
//
// Sessions are made and freed only through TDataEngine::CreateSession and
// TDataEngine::FreeSession. A session belongs to one thread at a time and
// holds no lock of its own (every worker thread has a session of its own).
// Every session here is local. Nothing here raises, except what the
// crypto-initialise hook raises through AddPassword.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/storage/data_password.h"

namespace pictova::db {

class TDataDirectory;
class TDataEngine;

enum TLockProtocol : std::uint8_t { lpPessimistic = 0, lpOptimistic = 1 };
enum TSessionType : std::uint8_t { stLocal = 0, stRemote = 1 };

// Asked when a table needs a password none of the session's passwords
// opens; true means "try again with the session's passwords as they are
// now".
using TPasswordEvent = bool (*)(void* owner, TDataSession& session);

class TDataSession {
 public:
  explicit TDataSession(TDataEngine& engine);
  ~TDataSession();
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine& Engine() const { return engine_; }

  // The private folder, or the current folder when none is set; ends in
  // "/".
  std::string GetPrivateDir() const;
  void GetPrivateDir(std::string& directory) const { directory = GetPrivateDir(); }
  // "" is stored as is; another text trimmed and ending in "/".
  void SetPrivateDir(const std::string& directory);
  const std::string& PrivateDir() const { return privateDir_; }

  std::uint16_t ProgressSteps() const { return progressSteps_; }
  void SetProgressSteps(std::uint16_t steps);
  // 100 div ProgressSteps; 100 for 0 steps.
  int GetProgressPercentStep() const;
  bool ForceBufferFlush() const { return forceBufferFlush_; }
  void SetForceBufferFlush(bool value);
  bool StrictChangeDetection() const { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool value);
  std::uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(std::uint8_t value);
  std::uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(std::uint16_t value);
  TLockProtocol LockProtocol() const { return lockProtocol_; }
  void SetLockProtocol(TLockProtocol value);
  TSessionType SessionType() const { return stLocal; }
  // A session of this system stays local.
  void SetSessionType(TSessionType value);
  bool IsServerSession() const { return false; }
  // A hook of server sessions; a local session leaves the path as it is.
  void ResolveDatabasePath(std::string& /*path*/) const {}

  // Passwords: texts compare case-sensitively; empty texts are ignored.
  void AddPassword(const std::string& text);
  void RemovePassword(const std::string& text);
  void RemoveAllPasswords();
  bool HasPassword(const std::string& text) const;
  TDataPassword* FindPassword(const std::string& text) const;
  TDataPassword* FindPasswordByDigest(const std::uint8_t* encryptedDigest) const;
  std::size_t ActivePasswordCount() const { return activePasswords_.size(); }
  std::size_t RemovedPasswordCount() const { return removedPasswords_.size(); }

  void SetPasswordEvent(void* owner, TPasswordEvent routine);
  // False without a routine, else the routine's answer.
  bool DoPassword();

  bool InTrigger() const { return inTrigger_; }
  // Entering saves the password handler; leaving puts it back.
  void SetInTrigger(bool inTrigger);

  // Kept for the layers above: the session component's name for this
  // session, the last auto-increment value a cursor of the session gave
  // out, and the component that wraps the session.
  std::string SessionName;
  std::int32_t LastAutoIncValue = 0;
  void* ComponentRef = nullptr;

  // Databases (session_directories.cpp). The session owns them: one per
  // folder (compared trimmed, byte for byte), counted by opens; the last
  // close frees it, and so does the end of the session. An empty folder is
  // the current one, except for the in-memory database "Memory".
  TDataDirectory* OpenDirectory(const std::string& databaseName, const std::string& directory,
                                bool keepTablesOpen);
  // The same, keeping `openFlags` with the database for the layers above.
  TDataDirectory* OpenDirectory(const std::string& databaseName, const std::string& directory,
                                std::uint8_t openFlags, bool keepTablesOpen);
  void CloseDirectory(TDataDirectory* database);
  // The same with the flag of a remote session's forwarded call (ignored).
  void CloseDirectory(TDataDirectory* database, bool /*forwarded*/) { CloseDirectory(database); }
  const std::vector<TDataDirectory*>& Databases() const { return databases_; }

 private:
  void FreeAllDirectories();

  struct TPasswordHandler {
    void* Owner = nullptr;
    TPasswordEvent Routine = nullptr;
  };

  TDataEngine& engine_;
  std::string privateDir_;
  std::uint16_t progressSteps_ = 20;
  std::vector<std::unique_ptr<TDataPassword>> activePasswords_;
  std::vector<std::unique_ptr<TDataPassword>> removedPasswords_;
  bool forceBufferFlush_ = false;
  bool strictChangeDetection_ = false;
  std::uint8_t lockRetryCount_ = 15;
  std::uint16_t lockWaitTime_ = 100;
  TLockProtocol lockProtocol_ = lpPessimistic;
  bool inTrigger_ = false;
  TPasswordHandler passwordHandler_;
  TPasswordHandler savedPasswordHandler_;
  std::vector<TDataDirectory*> databases_;
};

}  // namespace pictova::db
