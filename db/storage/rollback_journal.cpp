#include "db/storage/rollback_journal.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <random>

#include "db/core/os_layer.h"
#include "db/storage/commit_list.h"
#include "db/storage/error_codes.h"
#include "db/storage/lock_retry.h"
#include "platform/crc32.h"

namespace pictova::db {

namespace {

constexpr std::uint8_t JournalSignature[8] = {'V', 'L', 'M', 'J', 'R', 'N', 'L', '1'};
// Signature, salt and the three lengths; the list's name length follows.
constexpr std::size_t FixedHeaderSize = 8 + 8 + 8 * JournalFileCount;
constexpr std::size_t RecordHeaderSize = 1 + 8 + 4;
constexpr std::size_t ChecksumSize = 4;
// Kept bytes are written out (not yet flushed) each time this many wait,
// so a large region never sits whole in memory.
constexpr std::size_t PendingLimit = std::size_t{256} << 10;
// A large journal asks the device to start on each stretch of this many
// bytes as soon as it is written: the device then works while the rest is
// read and written instead of all of it waiting for the flush. Fewer,
// larger stretches than the areas: each start is a system call.
constexpr std::int64_t StartFlushBytes = std::int64_t{1} << 20;

void StoreUInt(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutUInt(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(bytes));
  StoreUInt(out.data() + at, value, bytes);
}

void PutUInt64(std::vector<std::uint8_t>& out, std::uint64_t value) { PutUInt(out, value, 8); }

void PutUInt32(std::vector<std::uint8_t>& out, std::uint32_t value) { PutUInt(out, value, 4); }

std::uint64_t GetUInt64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return value;
}

std::uint32_t GetUInt32(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return value;
}

std::uint32_t Checksum(const std::uint8_t* bytes, std::size_t length, std::uint32_t crc = 0) {
  // zlib's crc32 value, from the raw register.
  return ~platform::Crc32Update(~crc, bytes, length);
}

std::uint32_t SaltChecksum(std::uint64_t salt) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(salt >> (8 * i));
  return Checksum(bytes, sizeof bytes);
}

std::uint64_t DrawSalt() {
  // Made once per thread: setting a device up costs more than a commit's
  // other bookkeeping.
  thread_local std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// With `allowShort`, fewer bytes than asked are no error; the count read.
std::int64_t ReadAt(TEngineFile& file, std::int64_t offset, void* buffer, std::int64_t count,
                    bool allowShort = false) {
  TAccessGuard guard(file);
  file.Seek(0, offset);
  return file.Read(buffer, count, allowShort);
}

void WriteAt(TEngineFile& file, std::int64_t offset, const void* buffer, std::int64_t count) {
  file.SeekAndWrite(offset, buffer, count);
}

std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool IsOpenFile(const TEngineFile* file) { return file != nullptr && file->IsOpen(); }

// Opens (or makes) a journal under its table's write lock. No other writer
// can hold it then, but a process that forks on another thread lends its
// child, until that child's exec, every open file description, share-mode
// lock included: such a hold goes within moments and is waited out.
// `found`: the caller has just seen the journal exist.
void OpenUnderWriteLock(TEngineFile& journal, bool create, bool found = false) {
  std::exception_ptr refused;
  // 500 tries, 1 ms apart.
  const bool opened = RetryLock(499, 1, [&] {
    try {
      if (create) {
        journal.CreateNew();
      } else if (found) {
        journal.OpenFound();
      } else {
        journal.Open();
      }
      return true;
    } catch (const EVellumEngineError& error) {
      if (error.ErrorCode() != errAccessDenied) throw;
      refused = std::current_exception();
      return false;
    }
  });
  if (!opened) std::rethrow_exception(refused);
}

}  // namespace

TRollbackJournal::TRollbackJournal(TDataEngine& engine, std::string fileName, TJournalFiles files,
                                   std::string messageName)
    : engine_(engine), fileName_(std::move(fileName)), files_(files), messageName_(std::move(messageName)) {}

TRollbackJournal::~TRollbackJournal() { Close(); }

void TRollbackJournal::Begin(const std::string& commitList, std::unique_ptr<TEngineFile> kept) {
  salt_ = DrawSalt();
  commitList_ = commitList;
  journal_ = std::move(kept);
  for (int file = 0; file < JournalFileCount; ++file) {
    TEngineFile* target = files_[static_cast<std::size_t>(file)];
    oldLengths_[static_cast<std::size_t>(file)] = IsOpenFile(target) ? target->GetSize() : -1;
  }
  if (!pending_) pending_ = std::make_unique_for_overwrite<std::uint8_t[]>(PendingLimit);
  pendingSize_ = 0;
  startedTo_ = 0;
  // The header leads the first write; the records follow it in the same
  // area, so nothing is copied to put them together.
  const std::vector<std::uint8_t> header = HeaderBytes();
  Put(header.data(), header.size());
}

void TRollbackJournal::Keep(int file, std::int64_t offset, std::int64_t length) {
  const auto index = static_cast<std::size_t>(file);
  const std::int64_t oldLength = oldLengths_[index];
  if (oldLength < 0) return;
  const std::int64_t start = std::max<std::int64_t>(offset, 0);
  const std::int64_t end = length < 0 ? oldLength : std::min(oldLength, offset + length);
  if (start >= end) return;

  auto& kept = kept_[index];
  // The gaps between the ranges kept already.
  std::int64_t cursor = start;
  auto next = kept.upper_bound(cursor);
  if (next != kept.begin()) cursor = std::max(cursor, std::prev(next)->second);
  while (cursor < end) {
    const std::int64_t gapEnd = next == kept.end() ? end : std::min(end, next->first);
    if (cursor < gapEnd) AppendRecord(file, cursor, gapEnd - cursor);
    if (next == kept.end() || next->first >= end) break;
    cursor = std::max(cursor, next->second);
    ++next;
  }
  // The new range joins every range it touches.
  std::int64_t mergedStart = start;
  std::int64_t mergedEnd = end;
  auto first = kept.upper_bound(start);
  if (first != kept.begin() && std::prev(first)->second >= start) --first;
  auto last = first;
  while (last != kept.end() && last->first <= end) {
    mergedStart = std::min(mergedStart, last->first);
    mergedEnd = std::max(mergedEnd, last->second);
    ++last;
  }
  kept.erase(first, last);
  kept.emplace(mergedStart, mergedEnd);
}

void TRollbackJournal::AppendRecord(int file, std::int64_t offset, std::int64_t length) {
  TEngineFile& source = *files_[static_cast<std::size_t>(file)];
  const std::uint32_t saltCrc = SaltChecksum(salt_);
  while (length > 0) {
    const std::int64_t piece = std::min(length, JournalRecordLimit);
    std::uint8_t head[RecordHeaderSize];
    head[0] = static_cast<std::uint8_t>(file);
    StoreUInt(head + 1, static_cast<std::uint64_t>(offset), 8);
    StoreUInt(head + 9, static_cast<std::uint64_t>(piece), 4);
    Put(head, sizeof head);
    std::uint32_t crc = Checksum(head, sizeof head, saltCrc);
    // The kept bytes are read straight into the area, as much at a time as
    // it has room for.
    for (std::int64_t done = 0; done < piece;) {
      if (pendingSize_ == PendingLimit) WritePending();
      const auto count = static_cast<std::size_t>(
          std::min<std::int64_t>(piece - done, static_cast<std::int64_t>(PendingLimit - pendingSize_)));
      std::uint8_t* to = pending_.get() + pendingSize_;
      ReadAt(source, offset + done, to, static_cast<std::int64_t>(count));
      crc = Checksum(to, count, crc);
      pendingSize_ += count;
      done += static_cast<std::int64_t>(count);
    }
    std::uint8_t sum[ChecksumSize];
    StoreUInt(sum, crc, ChecksumSize);
    Put(sum, sizeof sum);
    offset += piece;
    length -= piece;
  }
}

void TRollbackJournal::Put(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    if (pendingSize_ == PendingLimit) WritePending();
    const std::size_t taken = std::min(count, PendingLimit - pendingSize_);
    std::memcpy(pending_.get() + pendingSize_, bytes, taken);
    pendingSize_ += taken;
    bytes += taken;
    count -= taken;
  }
}

void TRollbackJournal::WritePending() {
  // A journal file kept from an earlier commit (open since Begin) is
  // durable in its folder already.
  if (!journal_) {
    journal_ = std::make_unique<TEngineFile>(engine_);
    journal_->SetFileName(fileName_);
    OpenUnderWriteLock(*journal_, true);
  }
  created_ = true;
  if (pendingSize_ > 0) WriteAt(*journal_, size_, pending_.get(), static_cast<std::int64_t>(pendingSize_));
  size_ += static_cast<std::int64_t>(pendingSize_);
  headerWritten_ = true;
  pendingSize_ = 0;
  if (size_ - startedTo_ >= StartFlushBytes) {
    journal_->StartFlush(startedTo_, size_ - startedTo_);
    startedTo_ = size_;
  }
}

std::vector<std::uint8_t> TRollbackJournal::HeaderBytes() const {
  std::vector<std::uint8_t> out(std::begin(JournalSignature), std::end(JournalSignature));
  PutUInt64(out, salt_);
  for (const std::int64_t length : oldLengths_) PutUInt64(out, static_cast<std::uint64_t>(length));
  out.push_back(static_cast<std::uint8_t>(commitList_.size()));
  out.insert(out.end(), commitList_.begin(), commitList_.end());
  PutUInt32(out, Checksum(out.data(), out.size()));
  return out;
}

void TRollbackJournal::Sync() {
  WritePending();
  journal_->Flush();
}

void TRollbackJournal::Close() {
  if (journal_ && journal_->IsOpen()) journal_->Close();
  journal_.reset();
}

void TRollbackJournal::Remove() {
  pendingSize_ = 0;
  Close();
  if (!created_) return;
  const std::int32_t result = engine_.DeleteFile(fileName_, false);
  if (result < 0) engine_.RaiseError(static_cast<std::uint16_t>(-result), messageName_);
  created_ = false;
}

void TRollbackJournal::Retire() {
  pendingSize_ = 0;
  if (!created_) return;
  static constexpr std::uint8_t Wiped[sizeof JournalSignature] = {};
  wiped_ = true;
  WriteAt(*journal_, 0, Wiped, sizeof Wiped);
  journal_->Flush();
  created_ = false;
  wiped_ = false;
  // Past the commit point: a cut that fails costs only the disk space.
  try {
    if (journal_->GetSize() > KeptJournalLimit) {
      TAccessGuard guard(*journal_);
      journal_->Seek(0, sizeof Wiped);
      journal_->Write(nullptr, 0);
    }
  } catch (const std::exception&) {
    // The next commit writes over it all the same.
  }
  Close();
}

void TRollbackJournal::RollBack() {
  // Nothing of the table changes before its records are flushed: what
  // still waits kept bytes that are as they were.
  pendingSize_ = 0;
  if (!created_) return;
  if (!journal_) {
    // Closed by a removal that failed: still the commit's journal.
    journal_ = std::make_unique<TEngineFile>(engine_);
    journal_->SetFileName(fileName_);
    OpenUnderWriteLock(*journal_, false);
  }
  // The header is known here even when a failed retirement wiped it on
  // disk; it goes back first, so that a rollback that cannot finish leaves
  // a journal the next lock of the table finds.
  if (wiped_) {
    WriteAt(*journal_, 0, JournalSignature, sizeof JournalSignature);
    wiped_ = false;
  }
  TJournalHeader header;
  if (headerWritten_) {
    header.Salt = salt_;
    header.OldLengths = oldLengths_;
    header.CommitList = commitList_;
    header.Size = static_cast<std::int64_t>(FixedHeaderSize + 1 + commitList_.size() + ChecksumSize);
    ApplyJournal(*journal_, header, files_);
  } else if (ReadJournalHeader(*journal_, header)) {
    ApplyJournal(*journal_, header, files_);
  }
  Remove();
}

namespace {

// The fixed part, the list name's length byte, a name of at most 255 bytes
// and the checksum.
constexpr std::size_t MaxHeaderSize = FixedHeaderSize + 1 + 255 + ChecksumSize;

// `available` bytes of a journal's start (fewer than the header when the
// file is shorter).
bool ParseJournalHeader(const std::uint8_t* bytes, std::size_t available, std::int64_t maxLength,
                        TJournalHeader& header) {
  if (available < FixedHeaderSize + 1 + ChecksumSize) return false;
  if (std::memcmp(bytes, JournalSignature, sizeof JournalSignature) != 0) return false;
  const std::size_t nameLength = bytes[FixedHeaderSize];
  const std::size_t total = FixedHeaderSize + 1 + nameLength + ChecksumSize;
  if (available < total) return false;
  if (Checksum(bytes, total - ChecksumSize) != GetUInt32(bytes + total - ChecksumSize)) return false;
  header.Salt = GetUInt64(bytes + 8);
  // A file longer than the engine allows was never journaled.
  for (int file = 0; file < JournalFileCount; ++file) {
    const auto length = static_cast<std::int64_t>(GetUInt64(bytes + 16 + 8 * static_cast<std::size_t>(file)));
    if (length < -1 || length > maxLength) return false;
    header.OldLengths[static_cast<std::size_t>(file)] = length;
  }
  header.CommitList.assign(reinterpret_cast<const char*>(bytes + FixedHeaderSize + 1), nameLength);
  header.Size = static_cast<std::int64_t>(total);
  return true;
}

}  // namespace

bool ReadJournalHeader(TEngineFile& journal, TJournalHeader& header) {
  std::uint8_t bytes[MaxHeaderSize];
  // A journal shorter than the longest header reads short: its size need
  // not be asked first.
  const std::int64_t read = ReadAt(journal, 0, bytes, static_cast<std::int64_t>(sizeof bytes), true);
  const std::size_t available = static_cast<std::size_t>(std::clamp<std::int64_t>(read, 0, MaxHeaderSize));
  return ParseJournalHeader(bytes, available, journal.Engine().Limits().MaxFileSize, header);
}

int PeekJournalHeader(TDataEngine& engine, const std::string& journalName, TJournalHeader& header) {
  std::uint8_t bytes[MaxHeaderSize];
  const std::int64_t read = OSPeekFile(journalName, bytes, sizeof bytes);
  if (read < 0) return -1;
  return ParseJournalHeader(bytes, static_cast<std::size_t>(read), engine.Limits().MaxFileSize, header) ? 1 : 0;
}

bool IsRetiredJournal(TDataEngine& /*engine*/, const std::string& journalName) {
  // A missing journal reads nothing.
  std::uint8_t signature[sizeof JournalSignature];
  if (OSPeekFile(journalName, signature, sizeof signature) != static_cast<std::int64_t>(sizeof signature)) {
    return false;
  }
  return std::all_of(std::begin(signature), std::end(signature), [](std::uint8_t b) { return b == 0; });
}

void RemoveDeadWritersJournal(TDataEngine& engine, const std::string& journalName) {
  if (!IsRetiredJournal(engine, journalName)) return;
  try {
    std::int64_t size = 0;
    {
      TEngineFile journal(engine);
      journal.SetFileName(journalName);
      journal.ReadOnly = true;
      journal.Open();
      size = journal.GetSize();
    }
    if (size > KeptJournalLimit) engine.DeleteFile(journalName, false);
  } catch (const std::exception&) {
    // Held elsewhere, or gone meanwhile: it stays for whoever meets it next.
  }
}

void ApplyJournal(TEngineFile& journal, const TJournalHeader& header, const TJournalFiles& files) {
  const std::int64_t size = journal.GetSize();
  const std::uint32_t saltCrc = SaltChecksum(header.Salt);
  std::vector<std::uint8_t> record;
  std::int64_t position = header.Size;
  while (size - position >= static_cast<std::int64_t>(RecordHeaderSize + ChecksumSize)) {
    std::uint8_t head[RecordHeaderSize];
    ReadAt(journal, position, head, sizeof head);
    const int file = head[0];
    const auto offset = static_cast<std::int64_t>(GetUInt64(head + 1));
    const std::int64_t length = GetUInt32(head + 9);
    // Records keep bytes within a file's old length only.
    if (file >= JournalFileCount || offset < 0 || length < 1 || length > JournalRecordLimit ||
        offset > header.OldLengths[static_cast<std::size_t>(file)] - length ||
        size - position < static_cast<std::int64_t>(RecordHeaderSize + ChecksumSize) + length) {
      break;
    }
    record.resize(RecordHeaderSize + static_cast<std::size_t>(length) + ChecksumSize);
    ReadAt(journal, position, record.data(), static_cast<std::int64_t>(record.size()));
    const std::size_t checked = RecordHeaderSize + static_cast<std::size_t>(length);
    if (Checksum(record.data(), checked, saltCrc) != GetUInt32(record.data() + checked)) break;
    TEngineFile* target = files[static_cast<std::size_t>(file)];
    if (IsOpenFile(target)) WriteAt(*target, offset, record.data() + RecordHeaderSize, length);
    position += static_cast<std::int64_t>(record.size());
  }
  // Every file gets its old length back before any is flushed: a flush
  // that fails leaves no other file longer than it was, its header put back
  // over blocks it no longer counts.
  for (int file = 0; file < JournalFileCount; ++file) {
    TEngineFile* target = files[static_cast<std::size_t>(file)];
    const std::int64_t oldLength = header.OldLengths[static_cast<std::size_t>(file)];
    if (!IsOpenFile(target) || oldLength < 0 || target->GetSize() <= oldLength) continue;
    TAccessGuard guard(*target);
    target->Seek(0, oldLength);
    target->Write(nullptr, 0);
  }
  std::exception_ptr failure;
  for (int file = 0; file < JournalFileCount; ++file) {
    TEngineFile* target = files[static_cast<std::size_t>(file)];
    if (!IsOpenFile(target) || header.OldLengths[static_cast<std::size_t>(file)] < 0) continue;
    try {
      target->Flush();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

TJournalOutcome RecoverJournal(TDataEngine& engine, const std::string& journalName, const TJournalFiles& files,
                               const std::string& messageName, bool readOnly,
                               std::unique_ptr<TEngineFile>* coldJournal) {
  if (!engine.FileExists(journalName, false)) return joNone;
  TJournalHeader header;
  const auto namesLiveList = [&] {
    return header.CommitList.empty() || engine.FileExists(FolderOf(journalName) + header.CommitList, false);
  };
  if (readOnly) {
    // Only a look, without the table's write lock: a writer may be opening
    // the journal this moment, and must not find it held. One that cannot
    // be read cannot be shown to hold nothing.
    const int found = PeekJournalHeader(engine, journalName, header);
    if (found < 0 || (found > 0 && namesLiveList())) engine.RaiseError(errAccessDenied, messageName);
    return joNone;
  }
  bool hot = false;
  {
    auto journal = std::make_unique<TEngineFile>(engine);
    journal->SetFileName(journalName);
    // A journal the caller writes over when it holds nothing is opened as
    // that write needs it at once, not opened twice.
    if (coldJournal != nullptr) {
      journal->Exclusive = true;
    } else {
      journal->ReadOnly = true;
    }
    // Its existence was just looked at.
    OpenUnderWriteLock(*journal, false, coldJournal != nullptr);
    hot = ReadJournalHeader(*journal, header);
    if (!hot && coldJournal != nullptr) {
      *coldJournal = std::move(journal);
      return joCold;
    }
    if (hot) hot = namesLiveList();
    if (hot) ApplyJournal(*journal, header, files);
  }
  const std::int32_t result = engine.DeleteFile(journalName, false);
  if (result < 0) engine.RaiseError(static_cast<std::uint16_t>(-result), messageName);
  if (!header.CommitList.empty()) TCommitList::RemoveIfDone(engine, FolderOf(journalName), header.CommitList);
  return hot ? joRolledBack : joDiscarded;
}

}  // namespace pictova::db
