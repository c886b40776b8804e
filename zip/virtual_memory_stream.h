#pragma once
// TZaVirtualMemoryStream: the work stream of a save. It keeps up to a limit
// of 4 KB pages in memory (25 by default, 256 at most) and pages the least
// recently used ones out to a private swap file ("VMS..." in the swap
// folder, or the system's temporary folder), so memory stays bounded
// whatever the archive's size. The swap file is deleted with the stream.
//
// Pages travel in runs, one call each: a dirty page going out takes the
// dirty pages that follow it in the stream along (they stay in memory,
// clean), and a page coming back brings up to 16 of its successors in the
// swap file with it, so a stream written and read in order moves 64 KB or
// more per call.
//
// Swap-file failures raise EZaVMSErrorOpenSwap, EZaVMSSeekFail,
// EZaVMSReadFail and EZaVMSWriteFail; a seek origin other than 0, 1 or 2
// raises EZaVMSInvalidOrigin.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zip/stream.h"

namespace pictova::zip {

class TZaVirtualMemoryStream : public TStream {
 public:
  static constexpr std::int64_t kPageSize = 4096;

  explicit TZaVirtualMemoryStream(const std::string& swap_folder = {});
  ~TZaVirtualMemoryStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override { return size_; }

  // Pages kept in memory: (bytes + 4095) div 4096, at most 256.
  void SetMemoryLimit(std::int64_t bytes);
  std::int64_t MemoryLimit() const { return limit_pages_ * kPageSize; }
  const std::string& SwapFileName() const { return swap_name_; }
  std::int64_t PagesSwappedOut() const { return pages_swapped_out_; }
  // Calls made on the swap file to write and to read pages.
  std::int64_t SwapWrites() const { return swap_writes_; }
  std::int64_t SwapReads() const { return swap_reads_; }

 private:
  struct Page {
    std::int64_t offset;
    std::uint32_t stamp;
    bool dirty;
    std::vector<std::uint8_t> data;
  };

  Page* PageFor(std::int64_t offset);
  void Touch(Page* page);
  std::size_t LeastRecentlyUsed() const;
  // A page object for a new resident page, with `held` taken already and
  // not yet inserted: a fresh one below the limit, else the least recently
  // used page, written out first when dirty.
  std::unique_ptr<Page> TakePage(std::size_t held = 0);
  Page* Insert(std::unique_ptr<Page> page);
  bool Resident(std::int64_t offset) const;
  void OpenSwap();
  // Writes pages_[first] and the dirty pages right after it in one call.
  void WriteRun(std::size_t first);
  // Brings the page at `offset` and the swapped pages after it back.
  Page* ReadRun(std::int64_t offset);

  std::vector<std::unique_ptr<Page>> pages_;  // sorted by offset
  Page* cached_ = nullptr;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
  std::int64_t limit_pages_ = 25;
  std::uint32_t stamp_counter_ = 0;
  std::string swap_folder_;
  std::string swap_name_;
  int swap_fd_ = -1;
  std::int64_t swap_used_ = 0;
  std::int64_t pages_swapped_out_ = 0;
  std::int64_t swap_writes_ = 0;
  std::int64_t swap_reads_ = 0;
  std::vector<std::uint8_t> run_;  // a run on its way to or from the swap file
};

}  // namespace pictova::zip
