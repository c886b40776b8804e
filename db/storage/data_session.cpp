/*
 * Holds one session's settings, private folder and passwords. Passwords move between an active
 * list, searched by text or by encrypted digest, and a removed list that keeps them alive, so
 * contexts that tables borrowed stay valid until the session ends. DoPassword and SetInTrigger
 * manage the callback that lets a caller add passwords when none fits.
 */
#include "db/storage/data_session.h"

#include <algorithm>

#include "db/core/os_layer.h"
#include "db/core/path_names.h"
#include "db/storage/data_engine.h"
#include "db/storage/file_table.h"
#include "db/storage/private_folder.h"

namespace pictova::db {

TDataSession::TDataSession(TDataEngine& engine) : engine_(engine) {
  // Temporary tables go to a folder only this user can enter, never
  // straight into the shared temporary folder.
  privateDir_ = UserPrivateFolder();
}

// Moves every active password to the removed list; all of them are freed when the members are
// destroyed after this body.
TDataSession::~TDataSession() { RemoveAllPasswords(); }

std::string TDataSession::GetPrivateDir() const {
  if (!privateDir_.empty()) return privateDir_;
  // With no folder set, the current directory is fetched, trimmed and given a trailing separator
  // on each call.
  return AppendPathBackslash(TrimBlanks(OSGetCurrentDir()));
}

void TDataSession::SetPrivateDir(const std::string& directory) {
  const std::string value = directory.empty() ? std::string() : AppendPathBackslash(TrimBlanks(directory));
  if (value != privateDir_) privateDir_ = value;
}

void TDataSession::SetProgressSteps(std::uint16_t steps) { progressSteps_ = steps; }

// Integer division: 20 steps gives 5, 3 gives 33, and more than 100 steps gives 0.
int TDataSession::GetProgressPercentStep() const { return progressSteps_ == 0 ? 100 : 100 / progressSteps_; }

void TDataSession::SetForceBufferFlush(bool value) { forceBufferFlush_ = value; }
void TDataSession::SetStrictChangeDetection(bool value) { strictChangeDetection_ = value; }
void TDataSession::SetLockRetryCount(std::uint8_t value) { lockRetryCount_ = value; }
void TDataSession::SetLockWaitTime(std::uint16_t value) { lockWaitTime_ = value; }
void TDataSession::SetLockProtocol(TLockProtocol value) { lockProtocol_ = value; }
void TDataSession::SetSessionType(TSessionType /*value*/) {}

void TDataSession::AddPassword(const std::string& text) {
  if (text.empty() || HasPassword(text)) return;
  // A removed password with the same text is brought back rather than rebuilt, so its context,
  // which open tables may still borrow, keeps the same address.
  const auto removed = std::find_if(removedPasswords_.begin(), removedPasswords_.end(),
                                    [&](const auto& password) { return password->TextEquals(text); });
  if (removed != removedPasswords_.end()) {
    activePasswords_.push_back(std::move(*removed));
    removedPasswords_.erase(removed);
    return;
  }
  auto password = std::make_unique<TDataPassword>(engine_, this);
  password->SetPassword(text);
  activePasswords_.push_back(std::move(password));
}

void TDataSession::RemovePassword(const std::string& text) {
  const auto active = std::find_if(activePasswords_.begin(), activePasswords_.end(),
                                   [&](const auto& password) { return password->TextEquals(text); });
  if (active == activePasswords_.end()) return;
  // Moved to the removed list rather than freed, because tables that borrowed its context through
  // Assign may still use it.
  removedPasswords_.push_back(std::move(*active));
  activePasswords_.erase(active);
}

void TDataSession::RemoveAllPasswords() {
  while (!activePasswords_.empty()) {
    removedPasswords_.push_back(std::move(activePasswords_.back()));
    activePasswords_.pop_back();
  }
}

bool TDataSession::HasPassword(const std::string& text) const { return FindPassword(text) != nullptr; }

TDataPassword* TDataSession::FindPassword(const std::string& text) const {
  for (const auto& password : activePasswords_) {
    if (password->TextEquals(text)) return password.get();
  }
  return nullptr;
}

// Tries each active password in turn and returns the first whose context decrypts the header
// digest into its own digest.
TDataPassword* TDataSession::FindPasswordByDigest(const std::uint8_t* encryptedDigest) const {
  for (const auto& password : activePasswords_) {
    if (password->MatchesEncryptedDigest(encryptedDigest)) return password.get();
  }
  return nullptr;
}

void TDataSession::SetPasswordEvent(void* owner, TPasswordEvent routine) { passwordHandler_ = {owner, routine}; }

bool TDataSession::DoPassword() {
  if (passwordHandler_.Routine == nullptr) return false;
  return passwordHandler_.Routine(passwordHandler_.Owner, *this);
}

void TDataSession::SetInTrigger(bool inTrigger) {
  if (inTrigger == inTrigger_) return;
  inTrigger_ = inTrigger;
  if (inTrigger) {
    // Entering only saves a copy; the live handler stays in force until leaving puts the copy back
    // and clears it.
    savedPasswordHandler_ = passwordHandler_;
  } else {
    passwordHandler_ = savedPasswordHandler_;
    savedPasswordHandler_ = {};
  }
}

}  // namespace pictova::db
