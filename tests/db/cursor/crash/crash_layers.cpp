/*
 * Test file-system layers that sit in front of a target layer and see each change (create, delete,
 * rename, truncate, flush, write) before and after it happens. The counting methods give each
 * change a 1-based number, pass it through BeforeChange, which may refuse it, and call AfterChange
 * once it has been done. A handle book keeps each handle's name and position, so truncates and
 * writes can report where they land. The kill, power-loss and fault layers supply their own hooks:
 * a kill ends the process at a chosen change. A power cut refuses all later changes and rolls
 * files back to what was flushed.
 */
#include "crash_layers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "db/core/os_errors.h"

namespace pictova::db::crash_test {

namespace {

// An empty suffix matches every name, so a suffix of "" selects every change of the event.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Gives -1 when stat fails, for example when the file does not exist; callers treat a negative
// size as "absent".
std::int64_t SizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

}  // namespace

void THandleBook::Opened(TFileHandle handle, const std::string& name) {
  // Failed opens are not recorded; a recorded handle starts at position 0.
  if (handle == InvalidFileHandle) return;
  handles_[handle] = TEntry{name, 0};
}

std::string THandleBook::Name(TFileHandle handle) const {
  const auto found = handles_.find(handle);
  // An empty recorded name falls through to the descriptor lookup below.
  if (found != handles_.end() && !found->second.Name.empty()) return found->second.Name;
  // Opened before the layer came: the descriptor tells.
  std::error_code error;
  // Reads the Linux /proc link for the descriptor; if that fails the name is empty.
  const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(handle), error);
  return error ? std::string() : target.string();
}

// Counting.

bool TCountingLayer::BeforeChange(TFileEvent, const std::string&, TFileHandle, std::int64_t, std::int64_t) {
  // By default every change is allowed.
  return true;
}

bool TCountingLayer::Change(TFileEvent event, const std::string& name, TFileHandle handle, std::int64_t offset,
                            std::int64_t count) {
  // A refused change is still counted and numbered, and errno is set to EIO so the caller sees an
  // ordinary OS failure.
  const bool allowed = BeforeChange(event, name, handle, offset, count);
  ++changes_;
  events_.emplace_back(event, name);
  if (!allowed) OSSetLastError(EIO);
  return allowed;
}

std::vector<int> TCountingLayer::ChangesOf(TFileEvent event, const std::string& suffix) const {
  std::vector<int> numbers;
  for (std::size_t i = 0; i < events_.size(); ++i) {
    // Numbers are positions among all changes, from 1; for example, events write, flush, rename,
    // flush asked for feFlush give {2, 4}.
    if (events_[i].first == event && EndsWith(events_[i].second, suffix)) numbers.push_back(static_cast<int>(i) + 1);
  }
  return numbers;
}

TFileHandle TCountingLayer::OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary,
                                     bool hidden) {
  const TFileHandle handle = target().OpenFile(name, readOnly, exclusive, temporary, hidden);
  book_.Opened(handle, name);
  return handle;
}

TFileHandle TCountingLayer::CreateFile(const std::string& name, bool temporary, bool hidden) {
  // A refused create never reaches the target and returns an invalid handle.
  if (!Change(feCreate, name, InvalidFileHandle, 0, 0)) return InvalidFileHandle;
  const TFileHandle handle = target().CreateFile(name, temporary, hidden);
  book_.Opened(handle, name);
  if (handle != InvalidFileHandle) AfterChange(feCreate, name);
  return handle;
}

bool TCountingLayer::CloseFile(TFileHandle handle) {
  book_.Closed(handle);
  return target().CloseFile(handle);
}

bool TCountingLayer::DeleteFile(const std::string& name, bool temporary) {
  if (!Change(feDelete, name, InvalidFileHandle, 0, 0)) return false;
  const bool done = target().DeleteFile(name, temporary);
  if (done) AfterChange(feDelete, name);
  return done;
}

bool TCountingLayer::RenameFile(const std::string& oldName, const std::string& newName) {
  if (!Change(feRename, oldName, InvalidFileHandle, 0, 0)) return false;
  const bool done = target().RenameFile(oldName, newName);
  // AfterChange gets both names joined by a newline, while BeforeChange sees only the old one.
  if (done) AfterChange(feRename, oldName + "\n" + newName);
  return done;
}

bool TCountingLayer::ReplaceFile(const std::string& oldName, const std::string& newName) {
  // A replace is counted as a rename, so rename kill points and cuts also fall on replaces.
  if (!Change(feRename, oldName, InvalidFileHandle, 0, 0)) return false;
  const bool done = target().ReplaceFile(oldName, newName);
  if (done) AfterChange(feRename, oldName + "\n" + newName);
  return done;
}

bool TCountingLayer::TruncateFile(TFileHandle handle) {
  const std::string name = book_.Name(handle);
  // A truncate cuts at the handle's current position, so the count is -1.
  if (!Change(feTruncate, name, handle, book_.Position(handle), -1)) return false;
  const bool done = target().TruncateFile(handle);
  if (done) AfterChange(feTruncate, name);
  return done;
}

bool TCountingLayer::FlushFile(TFileHandle handle) {
  const std::string name = book_.Name(handle);
  if (!Change(feFlush, name, handle, 0, 0)) return false;
  // Goes through ForwardFlush; the power-loss version only marks the file durable and returns
  // true.
  const bool done = ForwardFlush(handle);
  if (done) AfterChange(feFlush, name);
  return done;
}

std::int64_t TCountingLayer::SeekFile(TFileHandle handle, std::int64_t distance, int method) {
  const std::int64_t position = target().SeekFile(handle, distance, method);
  // Seeks and reads keep the book's position right, so later writes and truncates report true
  // offsets.
  if (position >= 0) book_.Position(handle) = position;
  return position;
}

std::int64_t TCountingLayer::ReadFile(TFileHandle handle, void* buffer, std::int64_t count) {
  const std::int64_t done = target().ReadFile(handle, buffer, count);
  if (done > 0) book_.Position(handle) += done;
  return done;
}

std::int64_t TCountingLayer::WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) {
  const std::string name = book_.Name(handle);
  if (!Change(feWrite, name, handle, book_.Position(handle), count)) return -1;
  const std::int64_t done = target().WriteFile(handle, buffer, count);
  if (done > 0) book_.Position(handle) += done;
  // Unlike the other changes, AfterChange runs even when the write failed or wrote nothing.
  AfterChange(feWrite, name);
  return done;
}

// Killing.

TKillLayer::TKillLayer(TFileEvent event, std::string suffix, int occurrence, bool before)
    : event_(event), suffix_(std::move(suffix)), occurrence_(occurrence), before_(before) {}

bool TKillLayer::Matches(TFileEvent event, const std::string& name) const {
  return armed_ && event == event_ && EndsWith(name, suffix_);
}

bool TKillLayer::BeforeChange(TFileEvent event, const std::string& name, TFileHandle, std::int64_t, std::int64_t) {
  // seen_ counts only matching changes made after Arm; with occurrence 2 and before set, the
  // second match kills the process before the change reaches the target.
  if (Matches(event, name) && ++seen_ == occurrence_ && before_) ::kill(::getpid(), SIGKILL);
  return true;
}

void TKillLayer::AfterChange(TFileEvent event, const std::string& name) {
  // seen_ was already raised in BeforeChange; other changes reach here only on success, so an
  // "after" kill follows a change that was made.
  if (Matches(event, name) && seen_ == occurrence_ && !before_) ::kill(::getpid(), SIGKILL);
}

// Power loss.

TPowerLossLayer::TPowerLossLayer(int cut, TLossPolicy policy, std::uint32_t seed)
    : cut_(cut), policy_(policy), random_(seed) {}

// A file first seen here counts as durable at its current size, or 0 if it does not exist.
TPowerLossLayer::TFileState& TPowerLossLayer::State(const std::string& name) {
  auto found = files_.find(name);
  if (found == files_.end()) {
    // Whatever was there before the layer came is durable.
    TFileState state;
    state.DurableLength = std::max<std::int64_t>(SizeOf(name), 0);
    found = files_.emplace(name, std::move(state)).first;
  }
  return found->second;
}

// Records each sector a change touches and, once per sector until the next flush, saves its
// durable bytes so a cut can put them back; with sector size S, bytes S-1 to S touch sectors 0 and
// 1.
void TPowerLossLayer::KeepSectors(const std::string& name, std::int64_t from, std::int64_t to) {
  TFileState& state = State(name);
  if (to <= from) return;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  for (std::int64_t sector = from / SectorSize; sector * SectorSize < to; ++sector) {
    if (std::find(state.Written.begin(), state.Written.end(), sector) == state.Written.end()) {
      state.Written.push_back(sector);
    }
    const std::int64_t start = sector * SectorSize;
    if (start >= state.DurableLength || state.DurableSectors.count(sector) != 0) continue;
    // The last sector before the durable end may be short.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(SectorSize, state.DurableLength - start)), 0);
    if (fd >= 0) {
      const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), start);
      // If the read fails, zeros are saved in its place.
      if (got < 0) bytes.assign(bytes.size(), 0);
    }
    state.DurableSectors[sector] = std::move(bytes);
  }
  if (fd >= 0) ::close(fd);
}

bool TPowerLossLayer::BeforeChange(TFileEvent event, const std::string& name, TFileHandle, std::int64_t offset,
                                   std::int64_t count) {
  // After the cut every change is refused.
  if (lost_) return false;
  // cut_ counts from 1; a non-write at the cut is refused and the power goes before it, while a
  // write at the cut is made and the power goes in AfterChange.
  const bool atCut = Changes() + 1 == cut_;
  if (atCut && event != feWrite) {
    CutPower();
    return false;
  }
  switch (event) {
    case feWrite:
      KeepSectors(name, offset, offset + count);
      cutAfterWrite_ = atCut;
      break;
    case feTruncate:
      // A truncate saves the bytes from its position to the old end, so a cut can restore them.
      KeepSectors(name, offset, std::max(SizeOf(name), offset));
      break;
    case feCreate: {
      const std::int64_t size = SizeOf(name);
      // An existing file keeps its present bytes as durable; a missing one is taken as durable and
      // empty.
      if (size > 0) {
        KeepSectors(name, 0, size);
      } else if (size < 0) {
        // Made anew, its folder entry flushed: durable and empty.
        files_[name] = TFileState{};
      }
      break;
    }
    default:
      break;
  }
  return true;
}

void TPowerLossLayer::AfterChange(TFileEvent event, const std::string& name) {
  // A delete forgets the file; a rename moves its state to the new name.
  if (event == feDelete) files_.erase(name);
  if (event == feRename) {
    const std::size_t cut = name.find('\n');
    auto found = files_.find(name.substr(0, cut));
    if (found != files_.end()) {
      TFileState state = std::move(found->second);
      files_.erase(found);
      files_[name.substr(cut + 1)] = std::move(state);
    }
  }
  if (event == feWrite && cutAfterWrite_) {
    cutAfterWrite_ = false;
    CutPower();
  }
}

bool TPowerLossLayer::ForwardFlush(TFileHandle handle) {
  const std::string name = book_.Name(handle);
  TFileState& state = State(name);
  // A flush makes the file's current size and content durable and drops the saved copies; nothing
  // is flushed for real.
  state.DurableSectors.clear();
  state.Written.clear();
  state.DurableLength = std::max<std::int64_t>(SizeOf(name), 0);
  return true;
}

void TPowerLossLayer::CutPower() {
  lost_ = true;
  for (auto& [name, state] : files_) {
    const std::int64_t size = SizeOf(name);
    if (size < 0) continue;
    std::int64_t length = size;
    // lpDropAll goes back to the durable length, lpRandomSectors chooses per file by coin, and
    // lpKeepAll keeps the present size.
    if (policy_ == lpDropAll || (policy_ == lpRandomSectors && Coin())) length = state.DurableLength;
    // Files that need neither a new length nor a restored sector are left alone.
    if (length == size && state.Written.empty()) continue;
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    if (::ftruncate(fd, length) != 0) {
      ::close(fd);
      continue;
    }
    for (const std::int64_t sector : state.Written) {
      const bool keep = policy_ == lpKeepAll || (policy_ == lpRandomSectors && Coin());
      const std::int64_t start = sector * SectorSize;
      // Kept sectors and those at or past the new length stay as they are; the others get their
      // saved durable bytes back, or zeros.
      if (keep || start >= length) continue;
      const auto durable = state.DurableSectors.find(sector);
      // A sector past the durable end that was never flushed reads as zeros.
      std::vector<std::uint8_t> bytes = durable != state.DurableSectors.end() ? durable->second
                                                                              : std::vector<std::uint8_t>();
      bytes.resize(static_cast<std::size_t>(SectorSize), 0);
      // Trims the last sector to length - start so the restore never makes the file longer.
      bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), length - start)));
      // Stops restoring this file at the first write error.
      if (!bytes.empty() && ::pwrite(fd, bytes.data(), bytes.size(), start) < 0) break;
    }
    ::close(fd);
  }
}

// Faults.

TFaultLayer::TFaultLayer(std::vector<TFileEvent> kinds, int failAt, bool persistent)
    : kinds_(std::move(kinds)), failAt_(failAt), persistent_(persistent) {}

bool TFaultLayer::BeforeChange(TFileEvent event, const std::string&, TFileHandle, std::int64_t, std::int64_t) {
  if (std::find(kinds_.begin(), kinds_.end(), event) == kinds_.end()) return true;
  ++counted_;
  // failAt_ counts from 1 among the chosen kinds; persistent also fails every later one, and
  // failAt_ 0 never fails.
  if (counted_ == failAt_ || (persistent_ && failAt_ > 0 && counted_ > failAt_)) {
    failed_ = true;
    return false;
  }
  return true;
}

bool TFlakyFlushLayer::BeforeChange(TFileEvent event, const std::string&, TFileHandle, std::int64_t, std::int64_t) {
  // Each flush fails at random with probability rate_; other changes always pass.
  if (event != feFlush || std::uniform_real_distribution<double>(0, 1)(random_) >= rate_) return true;
  ++failed_;
  return false;
}

}  // namespace pictova::db::crash_test
