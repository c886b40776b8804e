/*
 * Implements a paged stream whose bytes live in 4 KB pages held in pages_ in offset order, with at
 * most limit_pages_ in memory and the others in a swap file opened at the first page-out. Every
 * access goes through PageFor, which tries the last used page in cached_, then a binary search of
 * pages_, then the swap file, and otherwise makes a zeroed page. TakePage supplies page objects
 * and evicts the page with the oldest stamp once the limit is reached. WriteRun and ReadRun move
 * runs of adjacent pages in one call through the shared run_ buffer. swap_used_ bounds the part of
 * the stream that PageFor reads back from swap.
 */
#include "zip/virtual_memory_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/full_io.h"
#include "zip/exceptions.h"
#include "zip/file_utils.h"

namespace pictova::zip {

namespace {

constexpr std::size_t kPageBytes = TZaVirtualMemoryStream::kPageSize;

}  // namespace

TZaVirtualMemoryStream::TZaVirtualMemoryStream(const std::string& swap_folder) : swap_folder_(swap_folder) {
  // The stream starts with one zeroed resident page at offset 0, with cached_ pointing at it.
  auto first = std::make_unique<Page>(Page{0, 0, false, std::vector<std::uint8_t>(kPageSize, 0)});
  cached_ = first.get();
  pages_.push_back(std::move(first));
}

TZaVirtualMemoryStream::~TZaVirtualMemoryStream() {
  // The swap file exists only once a page has gone out; it is closed and removed here.
  if (swap_fd_ >= 0) {
    ::close(swap_fd_);
    ::unlink(swap_name_.c_str());
  }
}

void TZaVirtualMemoryStream::Touch(Page* page) {
  // When the counter reaches 2^31-1, all stamps are reset to 0 and the recency order starts over;
  // the page touched here then gets 1.
  if (stamp_counter_ == 2147483647u) {
    for (auto& p : pages_) p->stamp = 0;
    stamp_counter_ = 0;
  }
  page->stamp = ++stamp_counter_;
  cached_ = page;
}

std::size_t TZaVirtualMemoryStream::LeastRecentlyUsed() const {
  std::size_t lru = 0;
  // Linear scan for the smallest stamp; a tie goes to the page with the lower offset.
  for (std::size_t i = 1; i < pages_.size(); ++i) {
    if (pages_[i]->stamp < pages_[lru]->stamp) lru = i;
  }
  return lru;
}

bool TZaVirtualMemoryStream::Resident(std::int64_t offset) const {
  auto it = std::lower_bound(pages_.begin(), pages_.end(), offset,
                             [](const std::unique_ptr<Page>& p, std::int64_t off) { return p->offset < off; });
  return it != pages_.end() && (*it)->offset == offset;
}

std::unique_ptr<TZaVirtualMemoryStream::Page> TZaVirtualMemoryStream::TakePage(std::size_t held) {
  // `held` counts run pages already taken but not yet in pages_: at limit 25, 20 resident and 3
  // held still get a fresh page, while 22 resident and 3 held evict one.
  if (static_cast<std::int64_t>(pages_.size() + held) < limit_pages_) {
    return std::make_unique<Page>(Page{0, 0, false, std::vector<std::uint8_t>(kPageSize)});
  }
  const std::size_t lru = LeastRecentlyUsed();
  // A dirty victim is written out first, together with the adjacent dirty pages that follow it.
  if (pages_[lru]->dirty) WriteRun(lru);
  std::unique_ptr<Page> page = std::move(pages_[lru]);
  // cached_ must never point at a page that has left pages_.
  if (cached_ == page.get()) cached_ = nullptr;
  pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(lru));
  return page;
}

TZaVirtualMemoryStream::Page* TZaVirtualMemoryStream::Insert(std::unique_ptr<Page> page) {
  Page* raw = page.get();
  auto it = std::lower_bound(pages_.begin(), pages_.end(), raw->offset,
                             [](const std::unique_ptr<Page>& p, std::int64_t off) { return p->offset < off; });
  pages_.insert(it, std::move(page));
  Touch(raw);
  return raw;
}

TZaVirtualMemoryStream::Page* TZaVirtualMemoryStream::PageFor(std::int64_t offset) {
  // Rounds down to the page start: 10000 becomes 8192.
  offset -= offset % kPageSize;
  if (cached_ != nullptr && cached_->offset == offset) {
    Touch(cached_);
    return cached_;
  }
  auto it = std::lower_bound(pages_.begin(), pages_.end(), offset,
                             [](const std::unique_ptr<Page>& p, std::int64_t off) { return p->offset < off; });
  if (it != pages_.end() && (*it)->offset == offset) {
    Touch(it->get());
    return it->get();
  }
  // A page missing from memory below swap_used_ is read back from swap with the swapped pages
  // after it; any other starts zeroed.
  if (offset < swap_used_) return ReadRun(offset);
  std::unique_ptr<Page> page = TakePage();
  page->offset = offset;
  page->dirty = false;
  // A recycled page still holds its old bytes, so it is cleared.
  std::fill(page->data.begin(), page->data.end(), std::uint8_t{0});
  return Insert(std::move(page));
}

void TZaVirtualMemoryStream::OpenSwap() {
  if (swap_fd_ >= 0) return;
  std::string name;
  swap_fd_ = ZaCreateSwapFile(swap_folder_, name);
  swap_name_ = name;
}

void TZaVirtualMemoryStream::WriteRun(std::size_t first) {
  OpenSwap();
  std::size_t end = first + 1;
  // The run grows only over pages that are dirty and directly adjacent: dirty pages at 0, 4096 and
  // 8192 followed by a clean page at 12288 go out as one 12 KB write.
  while (end < pages_.size() && pages_[end]->dirty && pages_[end]->offset == pages_[end - 1]->offset + kPageSize) {
    ++end;
  }
  const std::size_t count = end - first;
  run_.resize(count * kPageBytes);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(run_.data() + i * kPageBytes, pages_[first + i]->data.data(), kPageBytes);
  }
  const std::int64_t offset = pages_[first]->offset;
  ++swap_writes_;
  // Pages are written at their own stream offsets, so the swap file mirrors the stream's layout.
  if (platform::WriteFullAt(swap_fd_, run_.data(), run_.size(), offset).done != run_.size()) {
    throw EZaVMSWriteFail(static_cast<int>(kPageSize), swap_name_);
  }
  for (std::size_t i = first; i < end; ++i) pages_[i]->dirty = false;
  // Written pages stay resident but are now clean.
  swap_used_ = std::max(swap_used_, offset + static_cast<std::int64_t>(count) * kPageSize);
  pages_swapped_out_ += static_cast<std::int64_t>(count);
}

TZaVirtualMemoryStream::Page* TZaVirtualMemoryStream::ReadRun(std::int64_t offset) {
  constexpr std::int64_t kReadAhead = 16;
  std::int64_t count = 1;
  // Takes up to 16 pages, never more than the memory limit, and stops at swap_used_ or at the
  // first page already in memory, so no page gets two copies.
  while (count < std::min(kReadAhead, limit_pages_) && offset + count * kPageSize < swap_used_ &&
         !Resident(offset + count * kPageSize)) {
    ++count;
  }
  // Room first: the pages the run replaces may have to go out before it
  // comes in.
  std::vector<std::unique_ptr<Page>> run;
  // run.size() is passed as held, so the pages taken for the run never push memory past the limit.
  for (std::int64_t i = 0; i < count; ++i) run.push_back(TakePage(run.size()));
  run_.resize(static_cast<std::size_t>(count) * kPageBytes);
  ++swap_reads_;
  if (platform::ReadFullAt(swap_fd_, run_.data(), run_.size(), offset).done != run_.size()) {
    throw EZaVMSReadFail(static_cast<int>(kPageSize), swap_name_);
  }
  Page* wanted = nullptr;
  for (std::int64_t i = count; i-- > 0;) {
    std::unique_ptr<Page>& page = run[static_cast<std::size_t>(i)];
    page->offset = offset + i * kPageSize;
    page->dirty = false;
    std::memcpy(page->data.data(), run_.data() + static_cast<std::size_t>(i) * kPageBytes, kPageBytes);
    // The wanted page is touched last, so it is the newest.
    wanted = Insert(std::move(page));
  }
  return wanted;
}

std::int64_t TZaVirtualMemoryStream::Read(void* buffer, std::int64_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  // Reads are clamped to size_, so a read never creates pages past the end, and a position at or
  // past it reads 0 bytes.
  count = std::max<std::int64_t>(0, std::min(count, size_ - position_));
  std::int64_t done = 0;
  while (done < count) {
    Page* page = PageFor(position_);
    std::int64_t in_page = position_ - page->offset;
    // Each step stays inside one page: position 4000 with count 200 copies 96 bytes from the first
    // page and 104 from the next.
    std::int64_t n = std::min(count - done, kPageSize - in_page);
    std::memcpy(out + done, page->data.data() + in_page, static_cast<std::size_t>(n));
    done += n;
    position_ += n;
  }
  return done;
}

std::int64_t TZaVirtualMemoryStream::Write(const void* buffer, std::int64_t count) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    Page* page = PageFor(position_);
    std::int64_t in_page = position_ - page->offset;
    std::int64_t n = std::min(count - done, kPageSize - in_page);
    std::memcpy(page->data.data() + in_page, in + done, static_cast<std::size_t>(n));
    // Every page written to is marked dirty so that eviction writes it out.
    page->dirty = true;
    done += n;
    position_ += n;
  }
  // size_ grows only when the write ends past it; overwriting inside the stream keeps it.
  size_ = std::max(size_, position_);
  return done;
}

std::int64_t TZaVirtualMemoryStream::Seek(std::int64_t offset, int origin) {
  switch (origin) {
    case soFromBeginning: position_ = offset; break;
    case soFromCurrent: position_ += offset; break;
    case soFromEnd: position_ = size_ + offset; break;
    // Unlike the other streams, an unknown origin raises instead of counting from the end.
    default: throw EZaVMSInvalidOrigin(origin);
  }
  if (position_ < 0) position_ = 0;
  return position_;
}

void TZaVirtualMemoryStream::SetSize(std::int64_t size) {
  if (size < size_) {
    // Pages starting at or past the new size are dropped unwritten, dirty or not; walking
    // backwards keeps the indices valid while erasing.
    for (std::size_t i = pages_.size(); i-- > 0;) {
      if (pages_[i]->offset >= size) {
        if (cached_ == pages_[i].get()) cached_ = nullptr;
        pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    // swap_used_ is cut to the page boundary after the new end (size 5000 gives 8192), so dropped
    // pages are never read back from swap.
    std::int64_t rounded = (size + kPageSize - 1) / kPageSize * kPageSize;
    swap_used_ = std::min(swap_used_, rounded);
    // The tail of the page holding the new end must read as zeros if the
    // stream grows again, wherever that page is kept.
    if (size % kPageSize != 0) {
      // PageFor brings this page back from swap or makes it zeroed; marking it dirty carries the
      // zeroed tail to swap on eviction.
      Page* p = PageFor(size);
      std::fill(p->data.begin() + (size - p->offset), p->data.end(), std::uint8_t{0});
      p->dirty = true;
    }
    if (position_ > size) position_ = size;
  }
  // Growing only moves size_.
  size_ = size;
}

void TZaVirtualMemoryStream::SetMemoryLimit(std::int64_t bytes) {
  // Rounds up to whole pages and clamps to 1..256: 100000 bytes gives 25 pages and 0 gives 1.
  std::int64_t pages = std::clamp<std::int64_t>((bytes + kPageSize - 1) / kPageSize, 1, 256);
  // Lowering the limit evicts the least recently used pages at once, writing dirty ones out first.
  while (static_cast<std::int64_t>(pages_.size()) > pages) {
    const std::size_t lru = LeastRecentlyUsed();
    if (pages_[lru]->dirty) WriteRun(lru);
    if (cached_ == pages_[lru].get()) cached_ = nullptr;
    pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(lru));
  }
  limit_pages_ = pages;
}

}  // namespace pictova::zip
