// The lock file of a database and its list of table slots:
//   0  change counter (signed 32-bit, 1 up to 2147483647, then 1 again)
//   4  length L of the name block, counting these 4 bytes
//   8  the table names in slot order, each a length byte and its bytes
// A new lock file is written whole under a temporary name and then renamed
// into place (never replacing one), so a reader never meets a half-written
// file and two processes creating it at once end up sharing one. A damaged
// one is written anew in place, under an exclusive open.

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "db/core/index_keys.h"
#include "db/core/os_errors.h"
#include "db/core/path_names.h"
#include "db/storage/byte_order.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_table.h"
#include "db/storage/lock_scheme.h"

namespace pictova::db {

namespace {

constexpr int OpenAttempts = 11;
constexpr int OpenRetryWaitMilliseconds = 100;
constexpr std::size_t MaxNameLength = 255;

// Counter, L and the names, as the file holds them.
std::vector<std::uint8_t> BuildImage(std::int32_t counter, const std::vector<std::string>& names) {
  std::size_t length = 4;
  for (const std::string& name : names) length += name.size() + 1;
  std::vector<std::uint8_t> image(4 + length);
  PutLittleEndianInt32(image.data(), counter);
  PutLittleEndianInt32(image.data() + 4, static_cast<std::int32_t>(length));
  std::size_t at = 8;
  for (const std::string& name : names) {
    image[at++] = static_cast<std::uint8_t>(name.size());
    std::memcpy(image.data() + at, name.data(), name.size());
    at += name.size();
  }
  return image;
}

bool SameTableName(const std::string& a, const std::string& b) { return SameFileName(a, b); }

// The longest name block a lock file can hold: every slot with a name of
// the longest length.
constexpr std::int64_t MaxNameBlockLength =
    static_cast<std::int64_t>(TEngineLimits::TableSlotCount) * (1 + static_cast<std::int64_t>(MaxNameLength));

enum class TImageRead { irRead, irUnchanged, irDamaged };

// Reads a lock file's counter and, unless the counter is `known` (and not
// 0), its names; irDamaged when the file does not hold them whole. Read
// errors of the file raise as usual.
TImageRead ReadImage(TEngineFile& file, std::int32_t known, std::int32_t& counter, std::vector<std::string>& names) {
  TAccessGuard guard(file);
  const std::int64_t size = file.GetSize();
  if (size < 8) return TImageRead::irDamaged;
  std::uint8_t head[8];
  file.Seek(0, 0);
  file.Read(head, 4);
  counter = GetLittleEndianInt32(head);
  if (counter == known && known != 0) return TImageRead::irUnchanged;
  file.Read(head + 4, 4);
  const std::int32_t length = GetLittleEndianInt32(head + 4);
  // The block must lie inside the file: a damaged lock file is refused
  // rather than read past its end.
  if (length < 4 || length - 4 > MaxNameBlockLength || static_cast<std::int64_t>(length) + 4 > size) {
    return TImageRead::irDamaged;
  }
  std::vector<std::uint8_t> block(static_cast<std::size_t>(length - 4));
  if (!block.empty()) file.Read(block.data(), static_cast<std::int64_t>(block.size()));
  names.clear();
  std::size_t at = 0;
  while (at < block.size()) {
    const std::size_t nameLength = block[at];
    if (at + 1 + nameLength > block.size() || names.size() >= static_cast<std::size_t>(TEngineLimits::TableSlotCount)) {
      return TImageRead::irDamaged;
    }
    names.emplace_back(reinterpret_cast<const char*>(block.data() + at + 1), nameLength);
    at += 1 + nameLength;
  }
  return TImageRead::irRead;
}

// What reading the slot list raises for a file that does not hold one.
bool IsLockFileDamage(const std::exception& error) {
  const auto* engineError = dynamic_cast<const EVellumEngineError*>(&error);
  return engineError != nullptr && engineError->ErrorCode() == errLockFileDamaged;
}

}  // namespace

TDataDirectoryLocks::TDataDirectoryLocks(TDataEngine& engine, std::string directory, bool inMemory,
                                         std::string displayName)
    : engine_(engine),
      directory_(std::move(directory)),
      inMemory_(inMemory),
      displayName_(std::move(displayName)),
      readDraws_(engine.Random(std::minstd_rand::modulus - 1) + 1) {
  lockFileName_ = directory_ + engine_.LockFileName;
  file_ = std::make_unique<TEngineFile>(engine_);
  file_->SetFileName(lockFileName_);
  file_->InMemory = inMemory_;
  file_->Hidden = true;
}

TDataDirectoryLocks::~TDataDirectoryLocks() {
  ReleaseAll();
  file_.reset();
}

void TDataDirectoryLocks::Open() {
  bool loaded = false;
  if (!engine_.FileExists(lockFileName_, inMemory_)) {
    loaded = CreateLockFile();
    // Another process (or session) may have won the race to create it: its
    // file is the one to use, and its slots are read below.
    if (!loaded && !engine_.FileExists(lockFileName_, inMemory_)) {
      lockFileDamaged_ = OtherThanAFileInPlace();
      lockingDisabled_ = true;
      return;
    }
  }
  bool opened = false;
  bool damaged = false;
  TRebuild rebuilt = TRebuild::rbImpossible;
  for (int attempt = 0; attempt < OpenAttempts && !opened; ++attempt) {
    damaged = false;
    try {
      opened = OpenExistingFile();
      if (opened && !loaded) {
        ReadLockFile();
        try {
          ReadSlots();
        } catch (...) {
          ReadUnlockFile();
          throw;
        }
        ReadUnlockFile();
      }
    } catch (const std::exception& e) {
      damaged = IsLockFileDamage(e) || OtherThanAFileInPlace();
      if (file_->IsOpen()) file_->Close();
      ReleaseAll();
      slots_.clear();
      cachedCount_ = 0;
      opened = false;
    }
    if (damaged) {
      rebuilt = RebuildDamagedFile();
      // Made whole: read it at once.
      if (rebuilt == TRebuild::rbRebuilt) continue;
      if (rebuilt == TRebuild::rbImpossible) break;
    }
    if (!opened && attempt + 1 < OpenAttempts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(OpenRetryWaitMilliseconds));
    }
  }
  if (!opened) {
    lockFileDamaged_ = damaged;
    damagedInUse_ = damaged && rebuilt == TRebuild::rbInUse;
    lockingDisabled_ = true;
    return;
  }
  NoteIdentity();
}

void TDataDirectoryLocks::RaiseLockFileDamaged() const {
  TEngineErrorContext context;
  context.TableName = lockFileName_;
  context.DatabaseName = displayName_;
  engine_.RaiseError(errLockFileDamaged, std::move(context));
}

bool TDataDirectoryLocks::OtherThanAFileInPlace() const {
  if (inMemory_) return false;
  TFileIdentity identity;
  return !GetPathIdentity(lockFileName_, identity) && OSGetLastError() == EISDIR;
}

TDataDirectoryLocks::TRebuild TDataDirectoryLocks::RebuildDamagedFile() {
  if (file_->IsOpen()) file_->Close();
  if (OtherThanAFileInPlace()) return TRebuild::rbImpossible;
  TEngineFile own(engine_);
  own.SetFileName(lockFileName_);
  own.InMemory = inMemory_;
  own.Hidden = true;
  // Refused while a process or another session has the file open: their
  // slots stay as they are.
  own.Exclusive = true;
  try {
    own.Open();
  } catch (const std::exception&) {
    return TRebuild::rbInUse;
  }
  try {
    if (own.ReadOnly) {
      own.Close();
      return TRebuild::rbImpossible;
    }
    std::int32_t counter = 0;
    std::vector<std::string> names;
    // Another process may have rebuilt it between the reading and this open.
    if (ReadImage(own, 0, counter, names) != TImageRead::irRead) {
      const std::vector<std::uint8_t> image = BuildImage(IncrementWrapped(0), DataFileNames());
      {
        TAccessGuard guard(own);
        own.Seek(0, 0);
        own.Write(image.data(), static_cast<std::int64_t>(image.size()));
        own.Write(nullptr, 0);
      }
      own.Flush();
    }
    own.Close();
  } catch (const std::exception&) {
    if (own.IsOpen()) own.Close();
    return TRebuild::rbImpossible;
  }
  return TRebuild::rbRebuilt;
}

bool TDataDirectoryLocks::OpenExistingFile() {
  file_->Exclusive = false;
  file_->ReadOnly = false;
  file_->Open();
  // A lock file nobody may write cannot carry locks: the database becomes
  // read-only instead.
  if (file_->ReadOnly && file_->ReadOnlyAttribute) lockingDisabled_ = true;
  return true;
}

std::vector<std::string> TDataDirectoryLocks::DataFileNames() {
  std::vector<std::string> names;
  // Every data file of the directory gets a slot, in the order the platform
  // lists them.
  engine_.ListFiles(inMemory_, directory_ + "*" + engine_.TableDataExtension, names, false);
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (name.size() <= MaxNameLength && kept.size() < static_cast<std::size_t>(TEngineLimits::TableSlotCount)) {
      kept.push_back(name);
    }
  }
  return kept;
}

bool TDataDirectoryLocks::CreateLockFile() {
  const std::vector<std::string> kept = DataFileNames();
  const std::int32_t counter = IncrementWrapped(0);
  const std::vector<std::uint8_t> image = BuildImage(counter, kept);
  const std::string temporary = engine_.MakeUniqueFileName(directory_, ".lck~", inMemory_);
  TEngineFile scratch(engine_);
  scratch.SetFileName(temporary);
  scratch.InMemory = inMemory_;
  scratch.Hidden = true;
  try {
    scratch.CreateNew();
    {
      TAccessGuard guard(scratch);
      scratch.Seek(0, 0);
      scratch.Write(image.data(), static_cast<std::int64_t>(image.size()));
    }
    scratch.Flush();
    scratch.Close();
  } catch (const std::exception&) {
    if (scratch.IsOpen()) scratch.Close();
    engine_.DeleteFile(temporary, inMemory_);
    return false;
  }
  if (engine_.RenameFile(temporary, inMemory_, lockFileName_) < 0) {
    engine_.DeleteFile(temporary, inMemory_);
    return false;
  }
  slots_.clear();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    slots_.push_back(std::make_unique<TDataTableLocks>(*this, static_cast<std::int32_t>(i + 1), kept[i]));
  }
  cachedCount_ = counter;
  return true;
}

void TDataDirectoryLocks::NoteIdentity() {
  identityKnown_ = !inMemory_ && GetOpenFileIdentity(*file_, identity_);
  linksSettled_ = false;
  settlesAt_ = {};
  stale_ = false;
}

namespace {

std::chrono::nanoseconds WallClockNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
}

}  // namespace

void TDataDirectoryLocks::NoteLinkState(const TFileLinkState& links) {
  linkState_ = links;
  // A status-change time the file system may give again to the next change
  // (within its granularity of the last one, or a clock behind it) would
  // hide that change: such a state is not relied on before it is old enough.
  settlesAt_ = std::chrono::seconds(links.changeSeconds) + std::chrono::nanoseconds(links.changeNanoseconds) +
               std::chrono::seconds(SettledLinkSeconds);
  linksSettled_ = links.links > 0 && WallClockNow() >= settlesAt_;
}

bool TDataDirectoryLocks::EnsureCurrentFile() {
  if (inMemory_ || lockingDisabled_ || !heldRanges_.empty()) return true;
  if (!stale_) {
    if (!identityKnown_) return true;
    // Unlinking, renaming or linking the open file moves its link state:
    // while that stays as it was when the name last led to it, the name
    // still does, and looking it up (the dearer call) is saved.
    // Before the state noted can settle, asking for it again is no use.
    TFileLinkState links;
    bool examined = false;
    if (linksSettled_ || WallClockNow() >= settlesAt_) {
      examined = GetOpenFileLinkState(*file_, links);
      if (examined && linksSettled_ && links == linkState_) return true;
    }
    if (!examined || links.links > 0) {
      TFileIdentity onDisk;
      if (GetPathIdentity(lockFileName_, onDisk) && onDisk == identity_) {
        // Taken before the name was looked up: a change in between shows
        // at the next check.
        if (examined) NoteLinkState(links);
        return true;
      }
    }
  }
  // The file on disk is not the one held open (deleted, or deleted and
  // made again): locks on the old one would exclude nobody. Move to the
  // file on disk, creating it when it is missing.
  stale_ = true;
  foundDamaged_ = false;
  if (file_->IsOpen()) file_->Close();
  try {
    if (!engine_.FileExists(lockFileName_, false)) {
      std::vector<std::unique_ptr<TDataTableLocks>> kept;
      kept.swap(slots_);
      const bool created = CreateLockFile();
      // The new file's slots come from the directory; the tables this
      // object knows are found there again below.
      slots_.swap(kept);
      if (!created && !engine_.FileExists(lockFileName_, false)) return false;
    }
    OpenExistingFile();
  } catch (const std::exception&) {
    if (file_->IsOpen()) file_->Close();
    return false;
  }
  TFileIdentity opened;
  TFileIdentity onDisk;
  // Another session of this process may still hold the old file open
  // through the shared file object; then the new one cannot be had yet.
  if (!GetOpenFileIdentity(*file_, opened) || !GetPathIdentity(lockFileName_, onDisk) || !(opened == onDisk)) {
    file_->Close();
    return false;
  }
  identity_ = opened;
  identityKnown_ = true;
  linksSettled_ = false;
  settlesAt_ = {};
  stale_ = false;
  try {
    RemapSlots();
  } catch (const std::exception& e) {
    foundDamaged_ = IsLockFileDamage(e);
    stale_ = true;
    if (file_->IsOpen()) file_->Close();
    return false;
  }
  return true;
}

void TDataDirectoryLocks::RemapSlots() {
  if (!file_->SetRegionLock(true, LockFileBase(), TEngineLimits::LockFileRegionLength)) {
    throw std::runtime_error("lock file busy");
  }
  struct TUnlock {
    TDataDirectoryLocks& self;
    ~TUnlock() { self.file_->SetRegionLock(false, self.LockFileBase(), TEngineLimits::LockFileRegionLength); }
  } unlock{*this};

  std::vector<std::unique_ptr<TDataTableLocks>> known;
  known.swap(slots_);
  const std::int32_t knownCount = cachedCount_;
  cachedCount_ = 0;
  try {
    ReadSlots();
  } catch (...) {
    // Tables hold these objects: they stay as they were for the next try.
    slots_.swap(known);
    cachedCount_ = knownCount;
    throw;
  }
  bool appended = false;
  for (auto& slot : known) {
    const std::int32_t found = FindSlot(slot->tableName_);
    if (found > 0) {
      // The object stays (tables hold it); it takes the place of the one
      // just read.
      slot->slot_ = found;
      slots_[static_cast<std::size_t>(found - 1)] = std::move(slot);
    } else if (slots_.size() < static_cast<std::size_t>(TEngineLimits::TableSlotCount)) {
      slot->slot_ = static_cast<std::int32_t>(slots_.size() + 1);
      slots_.push_back(std::move(slot));
      appended = true;
    }
  }
  if (appended) WriteSlots();
}

void TDataDirectoryLocks::ReadSlots() {
  if (!file_->IsOpen()) return;
  std::int32_t counter = 0;
  std::vector<std::string> names;
  const TImageRead read = ReadImage(*file_, cachedCount_, counter, names);
  if (read == TImageRead::irDamaged) RaiseLockFileDamaged();
  if (read == TImageRead::irUnchanged) return;
  for (std::size_t index = slots_.size(); index < names.size(); ++index) {
    slots_.push_back(std::make_unique<TDataTableLocks>(*this, static_cast<std::int32_t>(index + 1), names[index]));
  }
  cachedCount_ = counter;
}

void TDataDirectoryLocks::WriteSlots() {
  std::vector<std::string> names;
  names.reserve(slots_.size());
  for (const auto& slot : slots_) names.push_back(slot->tableName_);
  const std::int32_t counter = IncrementWrapped(cachedCount_);
  const std::vector<std::uint8_t> image = BuildImage(counter, names);
  {
    TAccessGuard guard(*file_);
    file_->Seek(0, 0);
    file_->Write(image.data(), static_cast<std::int64_t>(image.size()));
    file_->Write(nullptr, 0);
  }
  file_->Flush();
  cachedCount_ = counter;
}

std::int32_t TDataDirectoryLocks::FindSlot(const std::string& tableName) const {
  for (const auto& slot : slots_) {
    if (SameTableName(slot->tableName_, tableName)) return slot->slot_;
  }
  return 0;
}

TDataTableLocks* TDataDirectoryLocks::AppendSlot(const std::string& tableName) {
  slots_.push_back(
      std::make_unique<TDataTableLocks>(*this, static_cast<std::int32_t>(slots_.size() + 1), tableName));
  return slots_.back().get();
}

TDataTableLocks* TDataDirectoryLocks::GetTableLocks(const std::string& tableName) {
  if (tableName.size() > MaxNameLength) engine_.RaiseError(errInvalidTableFile, tableName);
  // A slot stays its table's for as long as the lock file exists, and a
  // known table's object survives a move to a lock file made anew (each
  // lock first checks the file and renumbers the slots, RemapSlots): a
  // table known here needs no look at the file. Tables are opened again at
  // every transaction, and this look took three system calls.
  if (const std::int32_t known = FindSlot(tableName); known > 0) {
    return slots_[static_cast<std::size_t>(known - 1)].get();
  }
  WriteLockFile();
  TDataTableLocks* result = nullptr;
  try {
    ReadSlots();
    const std::int32_t found = FindSlot(tableName);
    if (found > 0) {
      result = slots_[static_cast<std::size_t>(found - 1)].get();
    } else {
      if (slots_.size() >= static_cast<std::size_t>(TEngineLimits::TableSlotCount)) {
        RaiseDatabaseError(errDatabaseFull);
      }
      result = AppendSlot(tableName);
      // Without locking nothing is written: the slot only has to be known
      // here.
      if (!lockingDisabled_) {
        try {
          WriteSlots();
        } catch (...) {
          slots_.pop_back();
          throw;
        }
      }
    }
  } catch (...) {
    WriteUnlockFile();
    throw;
  }
  WriteUnlockFile();
  return result;
}

}  // namespace pictova::db
