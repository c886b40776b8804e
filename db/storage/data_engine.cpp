/*
 * Implements the engine's lifetime: the process-wide registration kept in an atomic pointer,
 * construction with its two file tables and three critical sections, activation, and the session
 * list. The first engine made claims the registration; the destructor frees every session before
 * it deactivates and drops the file tables, and clears the registration only if it still holds it.
 * Activate seeds the random generator and works out the lock-region limits from LargeFileSupport;
 * Deactivate empties both file tables, each under its own lock.
 */
#include "db/storage/data_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "db/core/os_system.h"
#include "db/core/safe_object.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_core_services.h"
#include "db/storage/file_table.h"

namespace pictova::db {

namespace {

std::atomic<TDataEngine*> gDataEngine{nullptr};

}  // namespace

TDataEngine* GetDataEngine() { return gDataEngine.load(); }
void SetDataEngine(TDataEngine* engine) {
  gDataEngine.store(engine);
  // The expression language raises and finds custom functions through the
  // registered engine; without one it falls back to its own defaults.
  InstallEngineCoreServices(engine);
}

TDataEngine::TDataEngine() : physicalFiles_(std::make_unique<TFileTable>()), memoryFiles_(std::make_unique<TFileTable>()) {
  engineLock_ = OSAllocCriticalSection();
  OSInitCriticalSection(engineLock_);
  errorLock_ = OSAllocCriticalSection();
  OSInitCriticalSection(errorLock_);
  sessionLock_ = OSAllocCriticalSection();
  OSInitCriticalSection(sessionLock_);
  SetEngineSignature(DefaultEngineSignature);
  // The first engine of the process is the process's engine until it goes
  // or the engine component registers another; further engines that tests
  // make stay private.
  TDataEngine* none = nullptr;
  // compare_exchange_strong stores this only while the slot is still null, so only the first of
  // several engines made at once claims it.
  if (gDataEngine.compare_exchange_strong(none, this)) InstallEngineCoreServices(this);
}

TDataEngine::~TDataEngine() {
  // Sessions close their databases and so their files: they go before the
  // file tables are emptied.
  FreeAllSessions();
  Deactivate();
  locales_.clear();
  physicalFiles_.reset();
  memoryFiles_.reset();
  // A private test engine leaves the process's registered engine in place.
  if (GetDataEngine() == this) SetDataEngine(nullptr);
  for (TCriticalSection** lock : {&engineLock_, &errorLock_, &sessionLock_}) {
    OSDeleteCriticalSection(*lock);
    OSFreeCriticalSection(*lock);
  }
}

void TDataEngine::Activate(const std::string& lockFileName) {
  {
    std::lock_guard guard(randomLock_);
    // Seeded from the low 31 bits of the steady clock's tick count.
    random_.seed(static_cast<std::minstd_rand::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count() & 0x7FFFFFFF));
  }
  runsOnWindows95_ = OSGetVersionNumber() == 4 * 10000 && OSGetPlatformId() == 1;
  LockFileName = lockFileName;

  // Reset first, so that a later activation with LargeFileSupport changed does not keep the old
  // values.
  limits_ = TEngineLimits{};
  if (LargeFileSupport) {
    limits_.MaxFileSize = 128000000000LL;
    limits_.MaxRecordCount = 1000000000;
    limits_.LockTop = 0x7FFFFFFFFFFFFFFFLL;
  } else {
    limits_.MaxFileSize = 4000000000LL;
    limits_.MaxRecordCount = 200000000;
    limits_.LockTop = 0xFFFFFFFFLL;
  }
  // The lock file region sits at the top of the lockable range, with the table slots just below
  // it. Without large files, LockTop is 0xFFFFFFFF, so TransactionBase is 0xFFFFFFFF minus the
  // region length and TableBase lies TableSlotCount below that.
  limits_.TransactionBase = limits_.LockTop - TEngineLimits::LockFileRegionLength;
  limits_.TableBase = limits_.TransactionBase - TEngineLimits::TableSlotCount;
  limits_.RecordLockTop = limits_.LockTop;

  LoadCustomFunctions();
  active_ = true;
}

void TDataEngine::Deactivate() {
  FreeCustomFunctions();
  for (TFileTable* table : {physicalFiles_.get(), memoryFiles_.get()}) {
    TCriticalSectionGuard guard(table->Lock);
    table->Clear();
  }
  active_ = false;
}

std::uint32_t TDataEngine::Random(std::uint32_t range) {
  // A range of 0 would mean taking a remainder by zero, so it answers 0.
  if (range == 0) return 0;
  std::lock_guard guard(randomLock_);
  // The generator's output is reduced into 0 .. range - 1: with range 6, an output of 20 gives 2.
  return static_cast<std::uint32_t>(random_() % range);
}

void TDataEngine::SetEngineSignature(const std::string& signature) {
  engineSignature_ = signature;
  MD5DigestString(signature, signatureDigest_);
}

const TMD5Digest& TDataEngine::DefaultSignatureDigest() {
  static const TMD5Digest digest = [] {
    TMD5Digest value{};
    MD5DigestString(DefaultEngineSignature, value);
    return value;
  }();
  return digest;
}

bool TDataEngine::IsKnownTableVersion(std::uint8_t version) { return version < 7; }

std::string TDataEngine::GetTableVersionText(std::uint8_t version) {
  static const char* const texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  // Version 4 gives "2.00"; version 7 or above gives an empty text.
  return version < 7 ? texts[version] : std::string();
}

TDataSession* TDataEngine::CreateSession() {
  // The session is put in a unique_ptr and released only after push_back succeeds, so a failed
  // push_back frees it.
  auto session = std::make_unique<TDataSession>(*this);
  TCriticalSectionGuard guard(sessionLock_);
  sessions_.push_back(session.get());
  return session.release();
}

void TDataEngine::FreeSession(TDataSession* session) {
  TCriticalSectionGuard guard(sessionLock_);
  const auto it = std::find(sessions_.begin(), sessions_.end(), session);
  // A session that is not in the list, or was already freed, is left alone.
  if (it == sessions_.end()) return;
  sessions_.erase(it);
  delete session;
}

void TDataEngine::FreeAllSessions() {
  TCriticalSectionGuard guard(sessionLock_);
  while (!sessions_.empty()) {
    TDataSession* last = sessions_.back();
    // Popped before it is deleted, so the list never holds a freed pointer.
    sessions_.pop_back();
    delete last;
  }
}

std::size_t TDataEngine::SessionCount() const {
  TCriticalSectionGuard guard(sessionLock_);
  return sessions_.size();
}

}  // namespace pictova::db
