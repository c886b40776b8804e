/*
 * Owns the process-wide engine component and the default session, and adapts the storage engine's
 * settings and call-backs to component properties and events. A function-local static unit creates
 * both on first use and frees them at process end. Current() takes a lock-free path once the
 * default session is published. Settings may change only while the engine is inactive. Sessions
 * register in a locked list that name lookup, name claiming, deactivation and freeing walk.
 * TEngineDispatch turns the storage engine's raw call-backs, which carry this engine as an untyped
 * owner, into the engine's typed events.
 */
#include "db/components/vellum_engine.h"

#include <algorithm>
#include <atomic>

#include "db/components/component_texts.h"
#include "db/components/cursor_link.h"
#include "db/components/database_error.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_functions.h"
#include "db/components/vellum_record.h"
#include "db/components/vellum_session.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

// Published by NewInstance and cleared by FreeInstance after the engine is deleted.
std::atomic<TVellumEngine*> gEngine{nullptr};
// Set last at start-up. A non-null value tells other threads the unit is complete.
std::atomic<TVellumSession*> gDefaultSession{nullptr};
std::mutex gInstanceLock;
// Counts NewInstance calls not yet matched by FreeInstance; the engine lives while it is above
// zero.
int gInstanceCount = 0;
// Set on the thread that runs the start-up, which reaches the engine before
// the default session exists.
thread_local bool tStartingUp = false;

}  // namespace

// The components' start-up and shut-down: the engine component and the
// default session exist from the first use to the end of the process.
class TComponentsUnit {
 public:
  TComponentsUnit() {
    // The flag is cleared by the destructor, even when the start-up throws.
    struct TStartUp {
      TStartUp() { tStartingUp = true; }
      ~TStartUp() { tStartingUp = false; }
    } startUp;
    TVellumEngine::NewInstance();
    auto* session = new TVellumSession(nullptr);
    session->SetSessionName("Default");
    // Published only after the engine exists, so a thread seeing this pointer can take Current's
    // fast path.
    gDefaultSession = session;
  }
  // This runs at static destruction and drops the unit's own instance count.
  ~TComponentsUnit() { TVellumEngine::FreeInstance(); }
};

namespace {

TComponentsUnit& Unit() {
  // A function-local static is initialised once, and concurrent callers block until that finishes.
  // This is the wait Current relies on.
  static TComponentsUnit unit;
  return unit;
}

}  // namespace

TVellumEngine& TVellumEngine::Current() {
  // The start-up publishes the engine before it makes the default session:
  // until both are there it may still be under way on another thread, and
  // is waited for.
  if (gDefaultSession.load() != nullptr || tStartingUp) {
    // On the starting thread the engine is returned as soon as it is published, before the default
    // session exists.
    if (TVellumEngine* engine = gEngine.load()) return *engine;
  }
  Unit();
  return *gEngine.load();
}

TVellumEngine& GetGlobalEngine() {
  Unit();
  return *gEngine.load();
}

TVellumSession& GetDefaultSession() {
  Unit();
  return *gDefaultSession.load();
}

// The last error context's code is overwritten, so the exception carries this code and its engine
// message with the rest of that context.
void RaiseEngineError(std::uint16_t code) {
  TDataEngine& engine = TVellumEngine::Current().DataEngine();
  TEngineErrorContext context = engine.LastErrorContext();
  context.ErrorCode = code;
  throw EVellumEngineError(context, engine.GetErrorMessage(code));
}

// Instances.

TVellumEngine* TVellumEngine::NewInstance() {
  std::lock_guard guard(gInstanceLock);
  // The first call creates the engine. Later calls share it: the second raises the count to 2, and
  // the third fails with txtEngineExists before counting.
  if (gEngine.load() == nullptr) {
    gEngine = new TVellumEngine();
  } else if (gInstanceCount >= 2) {
    DatabaseError(txtEngineExists);
  }
  ++gInstanceCount;
  return gEngine.load();
}

void TVellumEngine::FreeInstance() {
  TVellumEngine* engine = nullptr;
  {
    std::lock_guard guard(gInstanceLock);
    if (gInstanceCount == 0) return;
    // Only the call that brings the count to zero shuts down. The lock is released before shutdown
    // so the engine is not deactivated under it.
    if (--gInstanceCount > 0) return;
    engine = gEngine.load();
  }
  try {
    engine->SetActive(false);
  } catch (...) {
    // Shutting down: the files are closed below whatever the sessions said.
  }
  // Sessions are freed even if deactivation failed.
  engine->FreeSessions();
  gDefaultSession = nullptr;
  delete engine;
  // The global is still set while the engine's destructor runs and is cleared only afterwards.
  gEngine = nullptr;
}

int TVellumEngine::InstanceCount() {
  std::lock_guard guard(gInstanceLock);
  return gInstanceCount;
}

TVellumEngine::TVellumEngine()
    : TComponent(nullptr),
      dataEngine_(std::make_unique<TDataEngine>()),
      functions_(std::make_unique<TVellumFunctions>(*this)) {
  // The constructor installs the dispatchers last; the FunctionList dispatcher reads functions_,
  // which is already built by then.
  dataEngine_->LoadLocales();
  // The component's engine is the process's engine, whatever was made
  // before it.
  SetDataEngine(dataEngine_.get());
  InstallDispatchers();
}

TVellumEngine::~TVellumEngine() {
  // The global engine is cleared only if it is still this one, so an engine made later is left in
  // place.
  if (GetDataEngine() == dataEngine_.get()) SetDataEngine(nullptr);
  dataEngine_.reset();
}

// Activation.

bool TVellumEngine::Active() const { return dataEngine_->Active(); }

void TVellumEngine::SetActive(bool active) {
  // The lock makes activation and deactivation run one at a time.
  std::lock_guard guard(activeLock_);
  if (active == Active()) return;
  if (active) {
    // The handler runs before the engine activates, so it can still change settings. After that,
    // the lock file, the admin server and the main server start in that order.
    if (OnStartup) OnStartup(*this);
    dataEngine_->Activate(lockFileName_);
    dataEngine_->StartAdminServer();
    dataEngine_->StartMainServer();
    return;
  }
  // Sessions are deactivated before the engine they use, and OnShutdown runs after both.
  DeactivateSessions();
  dataEngine_->Deactivate();
  if (OnShutdown) OnShutdown(*this);
}

void TVellumEngine::CheckInactive() const {
  if (Active()) DatabaseError(txtEngineActive);
}

// Settings.

template <class T>
void TVellumEngine::SetSetting(T TDataEngineSettings::*member, T value) {
  // Every setter that uses this helper fails while the engine is active. An equal value writes
  // nothing.
  CheckInactive();
  TDataEngineSettings& settings = *dataEngine_;
  if (settings.*member == value) return;
  settings.*member = value;
}

void TVellumEngine::SetExtension(std::string TDataEngineSettings::*member, const std::string& value) {
  CheckInactive();
  if (value.empty()) DatabaseError(txtExtensionEmpty);
  // "dat" becomes ".dat" and ".dat" stays. The length check counts the added dot, so 255
  // characters without a dot fail. The error message quotes the value as given.
  std::string extension = value.front() == '.' ? value : "." + value;
  if (extension.size() > 255) DatabaseErrorFmt(txtSettingTooLong, {value});
  SetSetting(member, extension);
}

TEngineType TVellumEngine::EngineType() const { return dataEngine_->EngineType; }
void TVellumEngine::SetEngineType(TEngineType type) { SetSetting(&TDataEngineSettings::EngineType, type); }
std::string TVellumEngine::EngineSignature() const { return dataEngine_->EngineSignature(); }

void TVellumEngine::SetEngineSignature(const std::string& signature) {
  CheckInactive();
  if (signature.size() > 255) DatabaseErrorFmt(txtSettingTooLong, {signature});
  if (signature == dataEngine_->EngineSignature()) return;
  dataEngine_->SetEngineSignature(signature);
}

bool TVellumEngine::LargeFileSupport() const { return dataEngine_->LargeFileSupport; }
void TVellumEngine::SetLargeFileSupport(bool value) { SetSetting(&TDataEngineSettings::LargeFileSupport, value); }

void TVellumEngine::SetLockFileName(const std::string& name) {
  CheckInactive();
  if (name.size() > 255) DatabaseErrorFmt(txtSettingTooLong, {name});
  lockFileName_ = name;
}

// Each expansion defines a getter that reads the named setting straight from the data engine.
#define PICTOVA_ENGINE_SETTING(Type, Name)                                       \
  Type TVellumEngine::Name() const { return dataEngine_->Name; }

PICTOVA_ENGINE_SETTING(std::uint32_t, MaxTableDataBufferSize)
PICTOVA_ENGINE_SETTING(std::uint32_t, MaxTableDataBufferCount)
PICTOVA_ENGINE_SETTING(std::uint32_t, MaxTableIndexBufferSize)
PICTOVA_ENGINE_SETTING(std::uint32_t, MaxTableIndexBufferCount)
PICTOVA_ENGINE_SETTING(std::uint32_t, MaxTableBlobBufferSize)
PICTOVA_ENGINE_SETTING(std::uint32_t, MaxTableBlobBufferCount)
PICTOVA_ENGINE_SETTING(std::string, TableDataExtension)
PICTOVA_ENGINE_SETTING(std::string, TableIndexExtension)
PICTOVA_ENGINE_SETTING(std::string, TableBlobExtension)
PICTOVA_ENGINE_SETTING(std::string, TableDataBackupExtension)
PICTOVA_ENGINE_SETTING(std::string, TableIndexBackupExtension)
PICTOVA_ENGINE_SETTING(std::string, TableBlobBackupExtension)
PICTOVA_ENGINE_SETTING(std::string, TableDataUpgradeExtension)
PICTOVA_ENGINE_SETTING(std::string, TableIndexUpgradeExtension)
PICTOVA_ENGINE_SETTING(std::string, TableBlobUpgradeExtension)
PICTOVA_ENGINE_SETTING(std::string, TableDataTempExtension)
PICTOVA_ENGINE_SETTING(std::string, TableIndexTempExtension)
PICTOVA_ENGINE_SETTING(std::string, TableBlobTempExtension)
PICTOVA_ENGINE_SETTING(bool, CreateTempTablesInDatabase)
PICTOVA_ENGINE_SETTING(std::uint8_t, TableFilterIndexThreshhold)
PICTOVA_ENGINE_SETTING(std::uint16_t, TableReadLockWaitTime)
PICTOVA_ENGINE_SETTING(std::uint16_t, TableWriteLockWaitTime)
PICTOVA_ENGINE_SETTING(std::uint16_t, TableTransLockWaitTime)
PICTOVA_ENGINE_SETTING(std::uint16_t, TableReadLockRetryCount)
PICTOVA_ENGINE_SETTING(std::uint16_t, TableWriteLockRetryCount)
PICTOVA_ENGINE_SETTING(std::uint16_t, TableTransLockRetryCount)
PICTOVA_ENGINE_SETTING(std::uint16_t, TableMaxReadLockCount)
#undef PICTOVA_ENGINE_SETTING

void TVellumEngine::SetMaxTableDataBufferSize(std::uint32_t value) {
  // Values below the floor are raised to it. For example, 4096 is stored as 8192; the other buffer
  // setters use floors of 16, 32768, 8 and 32.
  SetSetting(&TDataEngineSettings::MaxTableDataBufferSize, std::max<std::uint32_t>(value, 8192));
}
void TVellumEngine::SetMaxTableDataBufferCount(std::uint32_t value) {
  SetSetting(&TDataEngineSettings::MaxTableDataBufferCount, std::max<std::uint32_t>(value, 16));
}
void TVellumEngine::SetMaxTableIndexBufferSize(std::uint32_t value) {
  SetSetting(&TDataEngineSettings::MaxTableIndexBufferSize, std::max<std::uint32_t>(value, 32768));
}
void TVellumEngine::SetMaxTableIndexBufferCount(std::uint32_t value) {
  SetSetting(&TDataEngineSettings::MaxTableIndexBufferCount, std::max<std::uint32_t>(value, 8));
}
void TVellumEngine::SetMaxTableBlobBufferSize(std::uint32_t value) {
  SetSetting(&TDataEngineSettings::MaxTableBlobBufferSize, std::max<std::uint32_t>(value, 8192));
}
void TVellumEngine::SetMaxTableBlobBufferCount(std::uint32_t value) {
  SetSetting(&TDataEngineSettings::MaxTableBlobBufferCount, std::max<std::uint32_t>(value, 32));
}

void TVellumEngine::SetTableDataExtension(const std::string& value) {
  SetExtension(&TDataEngineSettings::TableDataExtension, value);
}
void TVellumEngine::SetTableIndexExtension(const std::string& value) {
  SetExtension(&TDataEngineSettings::TableIndexExtension, value);
}
void TVellumEngine::SetTableBlobExtension(const std::string& value) {
  SetExtension(&TDataEngineSettings::TableBlobExtension, value);
}
void TVellumEngine::SetTableDataBackupExtension(const std::string& value) {
  SetExtension(&TDataEngineSettings::TableDataBackupExtension, value);
}
void TVellumEngine::SetTableIndexBackupExtension(const std::string& value) {
  SetExtension(&TDataEngineSettings::TableIndexBackupExtension, value);
}
void TVellumEngine::SetTableBlobBackupExtension(const std::string& value) {
  SetExtension(&TDataEngineSettings::TableBlobBackupExtension, value);
}
void TVellumEngine::SetTableDataUpgradeExtension(const std::string& value) {
  SetExtension(&TDataEngineSettings::TableDataUpgradeExtension, value);
}
void TVellumEngine::SetTableIndexUpgradeExtension(const std::string& value) {
  SetExtension(&TDataEngineSettings::TableIndexUpgradeExtension, value);
}
void TVellumEngine::SetTableBlobUpgradeExtension(const std::string& value) {
  SetExtension(&TDataEngineSettings::TableBlobUpgradeExtension, value);
}
void TVellumEngine::SetTableDataTempExtension(const std::string& value) {
  SetExtension(&TDataEngineSettings::TableDataTempExtension, value);
}
void TVellumEngine::SetTableIndexTempExtension(const std::string& value) {
  SetExtension(&TDataEngineSettings::TableIndexTempExtension, value);
}
void TVellumEngine::SetTableBlobTempExtension(const std::string& value) {
  SetExtension(&TDataEngineSettings::TableBlobTempExtension, value);
}

void TVellumEngine::SetCreateTempTablesInDatabase(bool value) {
  SetSetting(&TDataEngineSettings::CreateTempTablesInDatabase, value);
}

void TVellumEngine::SetTableFilterIndexThreshhold(std::uint8_t value) {
  // The activity check comes first, so an active engine fails even for a value that would be
  // ignored. Values above 100 are dropped silently.
  CheckInactive();
  if (value > 100) return;
  SetSetting(&TDataEngineSettings::TableFilterIndexThreshhold, value);
}

void TVellumEngine::SetTableReadLockWaitTime(std::uint16_t value) {
  SetSetting(&TDataEngineSettings::TableReadLockWaitTime, value);
}
void TVellumEngine::SetTableWriteLockWaitTime(std::uint16_t value) {
  SetSetting(&TDataEngineSettings::TableWriteLockWaitTime, value);
}
void TVellumEngine::SetTableTransLockWaitTime(std::uint16_t value) {
  SetSetting(&TDataEngineSettings::TableTransLockWaitTime, value);
}
void TVellumEngine::SetTableReadLockRetryCount(std::uint16_t value) {
  SetSetting(&TDataEngineSettings::TableReadLockRetryCount, value);
}
void TVellumEngine::SetTableWriteLockRetryCount(std::uint16_t value) {
  SetSetting(&TDataEngineSettings::TableWriteLockRetryCount, value);
}
void TVellumEngine::SetTableTransLockRetryCount(std::uint16_t value) {
  SetSetting(&TDataEngineSettings::TableTransLockRetryCount, value);
}

void TVellumEngine::SetTableMaxReadLockCount(std::uint16_t value) {
  CheckInactive();
  // Zero is ignored, and the previous count stays.
  if (value == 0) return;
  SetSetting(&TDataEngineSettings::TableMaxReadLockCount, value);
}

// Sessions.

void TVellumEngine::AddSession(TVellumSession* session) {
  std::lock_guard guard(sessionLock_);
  sessions_.push_back(session);
}

void TVellumEngine::RemoveSession(TVellumSession* session) {
  std::lock_guard guard(sessionLock_);
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
}

TVellumSession* TVellumEngine::FindSession(const std::string& name) {
  // An empty name means the default session. This is read without the list lock.
  if (name.empty()) return gDefaultSession.load();
  std::lock_guard guard(sessionLock_);
  for (TVellumSession* session : sessions_) {
    // Names are compared with SameText, and the first match in registration order is returned.
    if (SameText(session->sessionName_, name)) return session;
  }
  return nullptr;
}

TVellumSession& TVellumEngine::GetSession(const std::string& name) {
  TVellumSession* session = FindSession(name);
  if (session == nullptr) DatabaseErrorFmt(txtSessionNameInvalid, {name});
  return *session;
}

bool TVellumEngine::ClaimSessionName(TVellumSession& session, const std::string& name, bool always) {
  std::lock_guard guard(sessionLock_);
  // With `always`, or for an empty name, the name is taken without the duplicate check. Otherwise
  // a match on another session refuses it and returns false.
  if (!name.empty() && !always) {
    for (TVellumSession* other : sessions_) {
      if (other != &session && SameText(other->sessionName_, name)) return false;
    }
  }
  session.sessionName_ = name;
  return true;
}

int TVellumEngine::AllocateSessionNumber() {
  std::lock_guard guard(numberLock_);
  // The lowest free number is returned. With 0, 1 and 3 taken, this gives 2.
  int number = 0;
  while (sessionNumbers_.count(number) != 0) ++number;
  sessionNumbers_.insert(number);
  return number;
}

void TVellumEngine::ReleaseSessionNumber(int number) {
  // Negative numbers are ignored.
  if (number < 0) return;
  std::lock_guard guard(numberLock_);
  sessionNumbers_.erase(number);
}

void TVellumEngine::DeactivateSessions() {
  std::vector<TVellumSession*> sessions;
  {
    std::lock_guard guard(sessionLock_);
    // The code works on a copy. The lock is therefore free while sessions deactivate, and the loop
    // stays valid if the list changes meanwhile.
    sessions = sessions_;
  }
  // Sessions deactivate newest first.
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) (*it)->SetActive(false);
}

void TVellumEngine::FreeSessions() {
  // The loop ends only when the list is empty. Each deleted session must leave the list, or the
  // same pointer is taken again.
  for (;;) {
    TVellumSession* last = nullptr;
    {
      std::lock_guard guard(sessionLock_);
      if (sessions_.empty()) return;
      last = sessions_.back();
    }
    delete last;
  }
}

// The engine's call-backs.

struct TEngineDispatch {
  // The owner is the `this` passed when each dispatcher was installed.
  static TVellumEngine& Of(void* owner) { return *static_cast<TVellumEngine*>(owner); }

  static void CryptoInit(void* owner, const void* key, std::uint32_t keyLength, std::uint32_t& contextSize,
                         void*& context) {
    // The handler receives the context before its size, the reverse of the call-back's order.
    Of(owner).onCryptoInit_(Of(owner), key, keyLength, context, contextSize);
  }
  static void EncryptBlock(void* owner, void* context, void* block) {
    Of(owner).onEncryptBlock_(Of(owner), context, block);
  }
  static void DecryptBlock(void* owner, void* context, void* block) {
    Of(owner).onDecryptBlock_(Of(owner), context, block);
  }
  static void CryptoReset(void* owner, void* context) { Of(owner).onCryptoReset_(Of(owner), context); }
  static void Compress(void* owner, const void* buffer, std::uint32_t length, int level,
                       std::vector<std::uint8_t>& result) {
    Of(owner).onCompress_(Of(owner), buffer, length, level, result);
  }
  static void Decompress(void* owner, const void* buffer, std::uint32_t length, std::vector<std::uint8_t>& result) {
    Of(owner).onDecompress_(Of(owner), buffer, length, result);
  }
  static void TextIndexFilter(void* owner, const std::string& tableName, const std::string& fieldName,
                              std::string& text) {
    Of(owner).onTextIndexFilter_(Of(owner), tableName, fieldName, text);
  }
  static void FunctionList(void* owner, std::vector<TCustomFunctionDef>& functions) {
    Of(owner).functions_->BuildDescriptors(functions);
  }
  static void CustomFunction(void* owner, const TCustomFunctionCall& call, std::vector<std::uint8_t>& result) {
    DispatchCustomFunction(Of(owner), call, result);
  }
  static void TextIndexTokenFilter(void* owner, const std::string& tableName, const std::string& fieldName,
                                   const std::string& word, bool& accept) {
    Of(owner).onTextIndexTokenFilter_(Of(owner), tableName, fieldName, word, accept);
  }

  // The engine session and database shown as components, each made once
  // and kept on the engine object it shows.
  static TVellumSession& WrapSession(TDataSession& session) {
    // The wrapper is created on first use and kept in ComponentRef, so later call-backs for the
    // same engine session get the same component.
    if (session.ComponentRef == nullptr) {
      auto* wrapper = new TVellumSession(nullptr);
      wrapper->AttachSession(session);
      session.ComponentRef = wrapper;
    }
    return *static_cast<TVellumSession*>(session.ComponentRef);
  }
  static TVellumDatabase& WrapDatabase(TVellumSession& session, TDataDirectory& directory) {
    if (directory.ComponentRef == nullptr) {
      auto* wrapper = new TVellumDatabase(&session);
      wrapper->AttachDirectory(directory);
      directory.ComponentRef = wrapper;
    }
    return *static_cast<TVellumDatabase*>(directory.ComponentRef);
  }

  // A failure of a handler that is not the engine's own becomes the
  // engine's trigger error, naming the table.
  [[noreturn]] static void RaiseTriggerError(TVellumEngine& engine, const std::string& tableName,
                                             const std::exception& error) {
    TEngineErrorContext context;
    context.TableName = tableName;
    context.MessageText = error.what();
    // Raised through the data engine, so the error reaches the engine as its trigger error and
    // does not propagate as the handler's own exception.
    engine.DataEngine().RaiseError(errTrigger, std::move(context));
  }

  static void Trigger(void* owner, int kind, TDataSession* session, const void* oldRecord, const void* newRecord,
                      std::int32_t recordNumber, TCursorServices* cursor, TDataDirectory* database) {
    TVellumEngine& engine = Of(owner);
    // Kinds index this table. Even kinds are the before-triggers, odd kinds the after-triggers;
    // for example, kind 2 is BeforeUpdateTrigger and kind 3 is AfterUpdateTrigger.
    const TVellumEngine::TTriggerEvent* events[] = {&engine.BeforeInsertTrigger, &engine.AfterInsertTrigger,
                                     &engine.BeforeUpdateTrigger, &engine.AfterUpdateTrigger,
                                     &engine.BeforeDeleteTrigger, &engine.AfterDeleteTrigger};
    // Out-of-range kinds, missing handlers, and call-backs without a session or database return
    // without doing anything.
    if (kind < 0 || kind > 5 || !*events[kind] || session == nullptr || database == nullptr) return;
    const std::unique_ptr<TCursorLink> link = TCursorLink::BorrowServices(cursor);
    if (link == nullptr) return;
    TVellumSession& triggerSession = WrapSession(*session);
    TVellumDatabase& triggerDatabase = WrapDatabase(triggerSession, *database);
    const std::string tableName = link->TableName();
    // The record about to be written is the cursor's own buffer, which a
    // before-trigger may change.
    auto* current = static_cast<std::uint8_t*>(const_cast<void*>(newRecord));
    auto* previous = static_cast<std::uint8_t*>(const_cast<void*>(oldRecord));
    TVellumRecord record;
    // The record reads the old and new buffers in place through the borrowed cursor link.
    record.Attach(*link, recordNumber, true, previous, current);
    const bool before = kind % 2 == 0;
    try {
      // Only a before-trigger puts the record in edit, so only its changes reach the buffer being
      // written.
      if (before) record.Edit();
      (*events[kind])(engine, triggerSession, triggerDatabase, tableName, record);
      // EndEdit runs on every path shown, so the record is released even when the handler fails.
      record.EndEdit();
    } catch (const EVellumEngineError&) {
      record.EndEdit();
      // Engine errors are passed on unchanged; any other std::exception becomes a trigger error.
      throw;
    } catch (const std::exception& error) {
      record.EndEdit();
      RaiseTriggerError(engine, tableName, error);
    }
  }

  static void Error(void* owner, int kind, TDataSession* session, std::uint8_t& action, const std::exception& error,
                    const void* record, std::int32_t recordNumber, TCursorServices* cursor,
                    TDataDirectory* database) {
    TVellumEngine& engine = Of(owner);
    // Kinds 0, 1 and 3 map to insert, update and delete. Any other kind gets no event.
    const TVellumEngine::TErrorEvent* event = kind == 0   ? &engine.OnInsertError
                               : kind == 1 ? &engine.OnUpdateError
                               : kind == 3 ? &engine.OnDeleteError
                                           : nullptr;
    if (event == nullptr || !*event || session == nullptr || database == nullptr) return;
    const std::unique_ptr<TCursorLink> link = TCursorLink::BorrowServices(cursor);
    if (link == nullptr) return;
    TVellumSession& errorSession = WrapSession(*session);
    TVellumDatabase& errorDatabase = WrapDatabase(errorSession, *database);
    auto* buffer = static_cast<std::uint8_t*>(const_cast<void*>(record));
    TVellumRecord current;
    // One buffer serves as both old and new record, so the handler edits the failing record
    // directly.
    current.Attach(*link, recordNumber, true, buffer, buffer);
    current.Edit();
    // The action stays daFail unless the handler changes it.
    TDataAction answer = daFail;
    try {
      (*event)(engine, errorSession, errorDatabase, link->TableName(), current, error, answer);
    } catch (...) {
      current.EndEdit();
      // When the handler throws, `action` is not written.
      throw;
    }
    action = static_cast<std::uint8_t>(answer);
    // With daRetry the record is left in edit; every other answer ends the edit.
    if (answer != daRetry) current.EndEdit();
  }
};

void TVellumEngine::InstallDispatchers() {
  // These three dispatchers are always installed. The rest are installed only while a handler is
  // set.
  dataEngine_->SetFunctionListEvent(this, &TEngineDispatch::FunctionList);
  dataEngine_->SetTriggerEvent(this, &TEngineDispatch::Trigger);
  dataEngine_->SetErrorEvent(this, &TEngineDispatch::Error);
}

void TVellumEngine::SetOnCryptoInit(TCryptoInitEvent handler) {
  onCryptoInit_ = std::move(handler);
  // The handler is stored before the dispatcher is installed. An empty handler removes the
  // call-back by passing nullptr.
  dataEngine_->SetCryptoInitEvent(this, onCryptoInit_ ? &TEngineDispatch::CryptoInit : nullptr);
}
void TVellumEngine::SetOnEncryptBlock(TEncryptBlockEvent handler) {
  onEncryptBlock_ = std::move(handler);
  dataEngine_->SetEncryptBlockEvent(this, onEncryptBlock_ ? &TEngineDispatch::EncryptBlock : nullptr);
}
void TVellumEngine::SetOnDecryptBlock(TDecryptBlockEvent handler) {
  onDecryptBlock_ = std::move(handler);
  dataEngine_->SetDecryptBlockEvent(this, onDecryptBlock_ ? &TEngineDispatch::DecryptBlock : nullptr);
}
void TVellumEngine::SetOnCryptoReset(TCryptoResetEvent handler) {
  onCryptoReset_ = std::move(handler);
  dataEngine_->SetCryptoResetEvent(this, onCryptoReset_ ? &TEngineDispatch::CryptoReset : nullptr);
}
void TVellumEngine::SetOnCompress(TCompressEvent handler) {
  onCompress_ = std::move(handler);
  dataEngine_->SetCompressEvent(this, onCompress_ ? &TEngineDispatch::Compress : nullptr);
}
void TVellumEngine::SetOnDecompress(TDecompressEvent handler) {
  onDecompress_ = std::move(handler);
  dataEngine_->SetDecompressEvent(this, onDecompress_ ? &TEngineDispatch::Decompress : nullptr);
}
void TVellumEngine::SetOnTextIndexFilter(TTextIndexFilterEvent handler) {
  onTextIndexFilter_ = std::move(handler);
  dataEngine_->SetTextIndexFilterEvent(this, onTextIndexFilter_ ? &TEngineDispatch::TextIndexFilter : nullptr);
}
void TVellumEngine::SetOnCustomFunction(TCustomFunctionEvent handler) {
  onCustomFunction_ = std::move(handler);
  // The dispatcher calls DispatchCustomFunction with the engine rather than invoking
  // onCustomFunction_ directly.
  dataEngine_->SetCustomFunctionEvent(this, onCustomFunction_ ? &TEngineDispatch::CustomFunction : nullptr);
}

// The given functions are assigned into the engine's own object, which the FunctionList call-back
// builds its descriptors from.
void TVellumEngine::SetFunctions(const TVellumFunctions& functions) { functions_->Assign(functions); }

void TVellumEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler) {
  onTextIndexTokenFilter_ = std::move(handler);
  dataEngine_->SetTextIndexTokenFilterEvent(
      this, onTextIndexTokenFilter_ ? &TEngineDispatch::TextIndexTokenFilter : nullptr);
}

}  // namespace pictova::db
