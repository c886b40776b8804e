#pragma once
// TVellumEngine: the one engine component of the process. It owns the
// engine object (TDataEngine), carries the engine-wide settings (written
// through to the engine object, only while the engine is inactive), keeps
// the list of session components and the auto-session numbers, and turns
// the engine's call-backs (cipher, compression, text indexing, triggers,
// write errors) into the component's events.
//
// GetGlobalEngine and GetDefaultSession make the engine component and the
// default session ("Default") on first use; both live until the process
// ends, when the engine deactivates, frees every session still registered
// and closes its files. NewInstance hands out the same component again (at
// most two live instances: the unit's own and one more); FreeInstance
// gives one back.
//
// Threads: the component is shared by all threads. The session list is
// guarded by a lock of its own, the auto-session numbers by another, and
// activation by a third; settings change only while the engine is inactive.
// Events run on the thread that triggered them.
//
// Failures: EDatabaseError with the fixed texts (a setting changed while
// active, a third instance, an unknown session name); EVellumEngineError for
// the engine's own failures (RaiseEngineError builds one from the engine's
// last-error context).

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "db/components/component.h"
#include "db/storage/engine_error.h"
#include "db/storage/engine_settings.h"

namespace pictova::db {

class TDataEngine;
class TVellumDatabase;
class TVellumFunctions;
class TVellumParams;
class TVariant;
class TVellumRecord;
class TVellumSession;

enum TDataAction : std::uint8_t { daFail, daAbort, daRetry };

class TVellumEngine : public TComponent {
 public:
  // Engine behaviour the application may replace.
  using TCryptoInitEvent = std::function<void(TVellumEngine& sender, const void* key, std::uint32_t keyLength,
                                              void*& outData, std::uint32_t& outDataBytes)>;
  using TEncryptBlockEvent = std::function<void(TVellumEngine& sender, void* data, void* blockBuffer)>;
  using TDecryptBlockEvent = TEncryptBlockEvent;
  using TCryptoResetEvent = std::function<void(TVellumEngine& sender, void* data)>;
  using TCompressEvent = std::function<void(TVellumEngine& sender, const void* inBuffer, std::uint32_t inBytes,
                                            int level, std::vector<std::uint8_t>& out)>;
  using TDecompressEvent = std::function<void(TVellumEngine& sender, const void* inBuffer, std::uint32_t inBytes,
                                              std::vector<std::uint8_t>& out)>;
  using TTextIndexFilterEvent = std::function<void(TVellumEngine& sender, const std::string& tableName,
                                                   const std::string& fieldName, std::string& textToIndex)>;
  using TTextIndexTokenFilterEvent =
      std::function<void(TVellumEngine& sender, const std::string& tableName, const std::string& fieldName,
                         const std::string& textIndexToken, bool& include)>;
  // A custom SQL function's call: its arguments in, its value out (left
  // Null for SQL NULL).
  using TCustomFunctionEvent = std::function<void(TVellumEngine& sender, const std::string& functionName,
                                                  TVellumParams& functionParams, TVariant& result)>;
  // Triggers and write errors.
  using TTriggerEvent = std::function<void(TVellumEngine& sender, TVellumSession& triggerSession,
                                           TVellumDatabase& triggerDatabase, const std::string& tableName,
                                           TVellumRecord& currentRecord)>;
  using TErrorEvent = std::function<void(TVellumEngine& sender, TVellumSession& errorSession,
                                         TVellumDatabase& errorDatabase, const std::string& tableName,
                                         TVellumRecord& currentRecord, const std::exception& error,
                                         TDataAction& action)>;

  static TVellumEngine* NewInstance();
  static void FreeInstance();
  // The live instances (0 after the unit's shut-down).
  static int InstanceCount();
  // The engine component for the components themselves: the live one, made
  // first when there is none (never re-made while the process ends).
  static TVellumEngine& Current();

  TDataEngine& DataEngine() const { return *dataEngine_; }

  bool Active() const;
  void SetActive(bool active);
  static std::string EngineVersion() { return "4.23 Build 2"; }

  TEngineType EngineType() const;
  void SetEngineType(TEngineType type);
  std::string EngineSignature() const;
  void SetEngineSignature(const std::string& signature);
  bool LargeFileSupport() const;
  void SetLargeFileSupport(bool value);
  bool FilterRecordCounts() const { return filterRecordCounts_; }
  void SetFilterRecordCounts(bool value) { filterRecordCounts_ = value; }
  const std::string& LockFileName() const { return lockFileName_; }
  void SetLockFileName(const std::string& name);

  std::uint32_t MaxTableDataBufferSize() const;
  void SetMaxTableDataBufferSize(std::uint32_t value);
  std::uint32_t MaxTableDataBufferCount() const;
  void SetMaxTableDataBufferCount(std::uint32_t value);
  std::uint32_t MaxTableIndexBufferSize() const;
  void SetMaxTableIndexBufferSize(std::uint32_t value);
  std::uint32_t MaxTableIndexBufferCount() const;
  void SetMaxTableIndexBufferCount(std::uint32_t value);
  std::uint32_t MaxTableBlobBufferSize() const;
  void SetMaxTableBlobBufferSize(std::uint32_t value);
  std::uint32_t MaxTableBlobBufferCount() const;
  void SetMaxTableBlobBufferCount(std::uint32_t value);

  // File extensions; a value without a leading "." gets one.
  std::string TableDataExtension() const;
  void SetTableDataExtension(const std::string& value);
  std::string TableIndexExtension() const;
  void SetTableIndexExtension(const std::string& value);
  std::string TableBlobExtension() const;
  void SetTableBlobExtension(const std::string& value);
  std::string TableDataBackupExtension() const;
  void SetTableDataBackupExtension(const std::string& value);
  std::string TableIndexBackupExtension() const;
  void SetTableIndexBackupExtension(const std::string& value);
  std::string TableBlobBackupExtension() const;
  void SetTableBlobBackupExtension(const std::string& value);
  std::string TableDataUpgradeExtension() const;
  void SetTableDataUpgradeExtension(const std::string& value);
  std::string TableIndexUpgradeExtension() const;
  void SetTableIndexUpgradeExtension(const std::string& value);
  std::string TableBlobUpgradeExtension() const;
  void SetTableBlobUpgradeExtension(const std::string& value);
  std::string TableDataTempExtension() const;
  void SetTableDataTempExtension(const std::string& value);
  std::string TableIndexTempExtension() const;
  void SetTableIndexTempExtension(const std::string& value);
  std::string TableBlobTempExtension() const;
  void SetTableBlobTempExtension(const std::string& value);

  bool CreateTempTablesInDatabase() const;
  void SetCreateTempTablesInDatabase(bool value);
  std::uint8_t TableFilterIndexThreshhold() const;
  void SetTableFilterIndexThreshhold(std::uint8_t value);
  std::uint16_t TableReadLockWaitTime() const;
  void SetTableReadLockWaitTime(std::uint16_t value);
  std::uint16_t TableWriteLockWaitTime() const;
  void SetTableWriteLockWaitTime(std::uint16_t value);
  std::uint16_t TableTransLockWaitTime() const;
  void SetTableTransLockWaitTime(std::uint16_t value);
  std::uint16_t TableReadLockRetryCount() const;
  void SetTableReadLockRetryCount(std::uint16_t value);
  std::uint16_t TableWriteLockRetryCount() const;
  void SetTableWriteLockRetryCount(std::uint16_t value);
  std::uint16_t TableTransLockRetryCount() const;
  void SetTableTransLockRetryCount(std::uint16_t value);
  std::uint16_t TableMaxReadLockCount() const;
  void SetTableMaxReadLockCount(std::uint16_t value);

  // Events that replace engine behaviour: assigning one installs the
  // engine's call into it; an empty one gives the engine its own way back.
  void SetOnCryptoInit(TCryptoInitEvent handler);
  void SetOnEncryptBlock(TEncryptBlockEvent handler);
  void SetOnDecryptBlock(TDecryptBlockEvent handler);
  void SetOnCryptoReset(TCryptoResetEvent handler);
  void SetOnCompress(TCompressEvent handler);
  void SetOnDecompress(TDecompressEvent handler);
  void SetOnTextIndexFilter(TTextIndexFilterEvent handler);
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler);
  // Runs on the thread of the statement that calls the function, possibly
  // on several at once; set it while no statement runs.
  void SetOnCustomFunction(TCustomFunctionEvent handler);
  const TCustomFunctionEvent& OnCustomFunction() const { return onCustomFunction_; }

  // The custom SQL functions; definitions change while inactive only.
  TVellumFunctions& Functions() { return *functions_; }
  void SetFunctions(const TVellumFunctions& functions);

  TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger, BeforeUpdateTrigger, AfterUpdateTrigger;
  TTriggerEvent BeforeDeleteTrigger, AfterDeleteTrigger;
  TErrorEvent OnInsertError, OnUpdateError, OnDeleteError;
  TNotifyEvent OnStartup, OnShutdown;

  // Sessions.
  void AddSession(TVellumSession* session);
  void RemoveSession(TVellumSession* session);
  // Empty name: the default session. Null when none has the name.
  TVellumSession* FindSession(const std::string& name);
  // The same, raising "Session name '%s' is not valid" for null.
  TVellumSession& GetSession(const std::string& name);
  // Stores `name` as the session's name unless another session holds it
  // (compared without case), all under the list's lock; false when taken.
  // `always` stores it even then (a trigger's view of an engine session).
  bool ClaimSessionName(TVellumSession& session, const std::string& name, bool always = false);
  int AllocateSessionNumber();
  void ReleaseSessionNumber(int number);
  void CheckInactive() const;

 private:
  TVellumEngine();
  ~TVellumEngine() override;
  void DeactivateSessions();
  void FreeSessions();
  template <class T>
  void SetSetting(T TDataEngineSettings::*member, T value);
  void SetExtension(std::string TDataEngineSettings::*member, const std::string& value);
  void InstallDispatchers();

  friend struct TEngineDispatch;
  friend class TComponentsUnit;

  std::unique_ptr<TDataEngine> dataEngine_;
  bool filterRecordCounts_ = true;
  std::string lockFileName_ = "vellum.lck";
  TCryptoInitEvent onCryptoInit_;
  TEncryptBlockEvent onEncryptBlock_;
  TDecryptBlockEvent onDecryptBlock_;
  TCryptoResetEvent onCryptoReset_;
  TCompressEvent onCompress_;
  TDecompressEvent onDecompress_;
  TTextIndexFilterEvent onTextIndexFilter_;
  TTextIndexTokenFilterEvent onTextIndexTokenFilter_;
  TCustomFunctionEvent onCustomFunction_;
  std::unique_ptr<TVellumFunctions> functions_;

  mutable std::recursive_mutex sessionLock_;
  std::vector<TVellumSession*> sessions_;
  std::mutex numberLock_;
  std::set<int> sessionNumbers_;
  std::recursive_mutex activeLock_;
};

TVellumEngine& GetGlobalEngine();
TVellumSession& GetDefaultSession();

// Raises an EVellumEngineError for `code` with the engine's last-error
// context.
[[noreturn]] void RaiseEngineError(std::uint16_t code);

}  // namespace pictova::db
