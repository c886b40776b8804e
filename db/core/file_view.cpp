#include "db/core/file_view.h"

#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>

namespace pictova::db {

namespace {

// A handle maps its file once its read calls have touched this many times
// as many pages as the file has: the first touch of a mapped page costs
// about what a read call does, so only reading pages again pays for a
// mapping, and a file read once through and closed is better off without.
constexpr std::int64_t kPagesReadPerPageBeforeMapping = 2;
constexpr std::int64_t kMinimumReserve = std::int64_t{1} << 20;
// Files larger than this are read with read calls: the address space a
// mapping of them would take is better left alone.
constexpr std::int64_t kLargestMapped = std::int64_t{1} << 38;

// The copy from a mapping under way on this thread. Another process may cut
// the file shorter than its length learned here: the copy then touches a
// page past the file's end, and the fault comes back here as a failed copy.
constinit thread_local sigjmp_buf* tCopyFault = nullptr;
struct sigaction gEarlierAction {};

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* jump = tCopyFault; jump != nullptr) {
    tCopyFault = nullptr;
    siglongjmp(*jump, 1);
  }
  // Not a copy of ours: handled as it was before the guard came.
  if ((gEarlierAction.sa_flags & SA_SIGINFO) != 0) {
    if (gEarlierAction.sa_sigaction != nullptr) {
      gEarlierAction.sa_sigaction(signal, info, context);
      return;
    }
  } else if (gEarlierAction.sa_handler != SIG_DFL && gEarlierAction.sa_handler != SIG_IGN) {
    gEarlierAction.sa_handler(signal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
  raise(SIGBUS);
}

bool InstallFaultGuard() {
  static const bool installed = [] {
    // The earlier action is known before the guard can run.
    if (sigaction(SIGBUS, nullptr, &gEarlierAction) != 0) return false;
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // Not deferred: a jump out of the handler leaves the signal unblocked
    // without saving and restoring the mask on every copy.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  return installed;
}

// Runs `copy`, which reads the mapping; false when it faulted.
template <class Copy>
bool Guarded(Copy&& copy) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    // A runtime that wraps our handler (ThreadSanitizer's) may run it with
    // the signal blocked, which the jump leaves blocked: the next fault
    // would end the process instead of coming back here.
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    return false;
  }
  tCopyFault = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copy();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tCopyFault = nullptr;
  return true;
}

// Scattered small ranges each miss the cache: asking for the lines of the
// ranges a few ahead lets those misses overlap instead of each stalling
// its copy in turn.
constexpr std::size_t kPrefetchAhead = 8;

void CopyRanges(const unsigned char* base, std::span<const TReadRange> ranges) {
  const auto prefetch = [&](const TReadRange& range) {
    const unsigned char* from = base + range.offset;
    __builtin_prefetch(from);
    __builtin_prefetch(from + range.count - 1);
  };
  const std::size_t count = ranges.size();
  for (std::size_t i = 0; i < std::min(count, kPrefetchAhead); ++i) prefetch(ranges[i]);
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kPrefetchAhead < count) prefetch(ranges[i + kPrefetchAhead]);
    std::memcpy(ranges[i].buffer, base + ranges[i].offset, static_cast<std::size_t>(ranges[i].count));
  }
}

// Local file systems, whose mappings and read calls share one page cache.
// A network file system may serve read calls from the server and a mapping
// from pages cached earlier, which would hide another machine's writes.
bool IsLocalFileSystem(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return false;
  switch (static_cast<std::uint32_t>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0xF2F52010:  // F2FS
    case 0x2FC12FC1:  // ZFS
    case 0xCA451A4E:  // bcachefs
    case 0x3153464A:  // JFS
    case 0x52654973:  // ReiserFS
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x794C7630:  // overlayfs
      return true;
    default:
      return false;
  }
}

std::int64_t PageSize() {
  static const std::int64_t page = std::max<long>(::sysconf(_SC_PAGESIZE), 4096);
  return page;
}

std::int64_t RoundToPages(std::int64_t length) { return (length + PageSize() - 1) / PageSize() * PageSize(); }

}  // namespace

TFileView::~TFileView() { Unmap(); }

TFileView::TFileView(TFileView&& other) noexcept { *this = std::move(other); }

TFileView& TFileView::operator=(TFileView&& other) noexcept {
  if (this == &other) return *this;
  Unmap();
  base_ = std::exchange(other.base_, nullptr);
  reserved_ = std::exchange(other.reserved_, 0);
  known_ = std::exchange(other.known_, 0);
  extent_ = std::exchange(other.extent_, 0);
  pagesRead_ = std::exchange(other.pagesRead_, 0);
  unmappable_ = std::exchange(other.unmappable_, false);
  holdsHandle_ = std::exchange(other.holdsHandle_, false);
  return *this;
}

bool TFileView::Read(void* buffer, std::int64_t count, std::int64_t offset) {
  if (!Holds(offset, count)) return false;
  if (Guarded([&] { std::memcpy(buffer, base_ + offset, static_cast<std::size_t>(count)); })) return true;
  // Cut short elsewhere: read calls find where the file ends now.
  known_ = 0;
  return false;
}

bool TFileView::ReadRanges(std::span<const TReadRange> ranges) {
  for (const TReadRange& range : ranges) {
    if (!Holds(range.offset, range.count)) return false;
  }
  if (Guarded([&] { CopyRanges(base_, ranges); })) return true;
  known_ = 0;
  return false;
}

void TFileView::AfterOpen(std::int64_t length) { extent_ = std::max<std::int64_t>(length, 0); }

void TFileView::AfterReopen(std::int64_t length) {
  // As after a mapping is made: the length just learned is what the file
  // holds; a cut made later by someone else shows at the first fault.
  extent_ = std::max<std::int64_t>(length, 0);
  known_ = base_ != nullptr ? std::min(extent_, reserved_) : 0;
}

void TFileView::AfterRead(int fd, std::int64_t offset, std::int64_t count, std::int64_t done) {
  if (count <= 0 || done < 0) return;
  const std::int64_t reached = offset + done;
  if (done < count) {
    // The file ends there, or (nothing read) no later.
    known_ = std::min(known_, reached);
    extent_ = done > 0 ? reached : std::min(extent_, reached);
    return;
  }
  extent_ = std::max(extent_, reached);
  if (base_ != nullptr) {
    // Every byte before `reached` is in the file, so all the mapping holds
    // up to there can be read from it.
    known_ = std::max(known_, std::min(reached, reserved_));
    if (reached <= reserved_) return;
  } else {
    pagesRead_ += (reached - 1) / PageSize() - offset / PageSize() + 1;
    if (pagesRead_ <= kPagesReadPerPageBeforeMapping * (extent_ / PageSize() + 1)) return;
  }
  if (!unmappable_) Map(fd, reached);
}

void TFileView::AfterWrite(std::int64_t offset, std::int64_t done) {
  if (done <= 0) return;
  extent_ = std::max(extent_, offset + done);
  if (base_ != nullptr) known_ = std::max(known_, std::min(offset + done, reserved_));
}

void TFileView::AfterTruncate(std::int64_t length) {
  known_ = std::min(known_, std::max<std::int64_t>(length, 0));
  extent_ = std::max<std::int64_t>(length, 0);
}

void TFileView::Map(int fd, std::int64_t reached) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !IsLocalFileSystem(fd)) {
    unmappable_ = true;
    return;
  }
  const std::int64_t size = info.st_size;
  const std::int64_t length = std::max(size, reached);
  if (length > kLargestMapped || !InstallFaultGuard()) {
    Unmap();
    unmappable_ = true;
    return;
  }
  // Twice the length: a growing file is mapped again only now and then.
  const std::int64_t reserve = RoundToPages(std::max(kMinimumReserve, length * 2));
  void* view = MAP_FAILED;
  if (base_ != nullptr) {
    // Moved as a whole, the pages already mapped stay mapped.
    view = ::mremap(const_cast<unsigned char*>(base_), static_cast<std::size_t>(reserved_),
                    static_cast<std::size_t>(reserve), MREMAP_MAYMOVE);
    if (view == MAP_FAILED) Unmap();
  }
  if (view == MAP_FAILED) {
    // A mapping holds the open file it was made from, and with it that
    // file's locks, past the handle's close. It is made from an open file
    // of its own, which takes no lock: so it may outlive the handle.
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    const int mapped = ::open(own.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat same {};
    if (mapped >= 0 && ::fstat(mapped, &same) == 0 && same.st_dev == info.st_dev && same.st_ino == info.st_ino) {
      view = ::mmap(nullptr, static_cast<std::size_t>(reserve), PROT_READ, MAP_SHARED, mapped, 0);
    }
    if (mapped >= 0) ::close(mapped);
    // Without that (no /proc), the handle's own: the view goes with it.
    if (view == MAP_FAILED && mapped < 0) {
      view = ::mmap(nullptr, static_cast<std::size_t>(reserve), PROT_READ, MAP_SHARED, fd, 0);
      holdsHandle_ = view != MAP_FAILED;
    }
  }
  if (view == MAP_FAILED) {
    base_ = nullptr;
    reserved_ = 0;
    known_ = 0;
    unmappable_ = true;
    return;
  }
  base_ = static_cast<const unsigned char*>(view);
  reserved_ = reserve;
  // A file cut shorter since the read ends where fstat saw it end.
  known_ = size;
}

void TFileView::Unmap() {
  if (base_ != nullptr) ::munmap(const_cast<unsigned char*>(base_), static_cast<std::size_t>(reserved_));
  holdsHandle_ = false;
  base_ = nullptr;
  reserved_ = 0;
  known_ = 0;
}

}  // namespace pictova::db
