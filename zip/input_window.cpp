#include "zip/input_window.h"

#include <algorithm>

#include "zip/crc32.h"
#include "zip/stream.h"

namespace pictova::zip {

namespace {

// Each kept position moves down by d; one that falls off becomes "none".
// The chain cells moved are those of the first `keep` positions (indexes
// 1..keep); later cells belong to positions not inserted yet.
template <typename T>
void ShiftPositions(T* head, std::size_t head_size, T* chain, std::int64_t d, std::int64_t keep) {
  const T dt = static_cast<T>(d);
  for (std::int64_t i = 1; i <= keep; ++i) {
    T v = chain[i + d];
    chain[i] = static_cast<T>(v > dt ? v - dt : 0);
  }
  for (std::size_t i = 0; i < head_size; ++i) head[i] = static_cast<T>(head[i] > dt ? head[i] - dt : 0);
}

}  // namespace

TZaDfInputWindow::TZaDfInputWindow(TStream* source, std::int64_t expected_size, std::int32_t window_size,
                                   std::int32_t chain_length, bool deflate64, bool use_crc32, TZaProgressStep progress)
    : source_(source),
      source_start_(source->Position()),
      expected_size_(expected_size),
      window_size_(window_size),
      chain_length_(chain_length),
      max_match_(deflate64 ? 65536 : 258),
      use_crc32_(use_crc32),
      progress_(std::move(progress)),
      checksum_(use_crc32 ? 0xFFFFFFFFu : 1u) {
  ZaAssert(window_size >= 256 && window_size <= 65536 && (window_size & (window_size - 1)) == 0,
           "TZaDfInputWindow.Create: the window size should be a power of two from 256 to 65536");
  reporting_ = progress_ && expected_size_ > 0;
  capacity_ = window_size_ + kSlidePoint + max_match_;
  const auto cells = static_cast<std::size_t>(capacity_);
  // Bytes past the data are never compared beyond the zeroed padding, so
  // the buffer needs no clearing.
  buffer_ = TZaScratch<std::uint8_t>(1 + cells + kPadding);
  buf_ = buffer_.get() + 1;
  narrow_ = capacity_ < 65535;
  // A chain cell is written when its position is inserted, before anything
  // reads it, so only the heads start cleared.
  if (narrow_) {
    head16_ = TZaScratch<std::uint16_t>(kHashSize);
    chain16_ = TZaScratch<std::uint16_t>(cells + 1);
    std::memset(head16_.get(), 0, kHashSize * sizeof(std::uint16_t));
  } else {
    head32_ = TZaScratch<std::uint32_t>(kHashSize);
    chain32_ = TZaScratch<std::uint32_t>(cells + 1);
    std::memset(head32_.get(), 0, kHashSize * sizeof(std::uint32_t));
  }
  Fill();
  SetTrigger();
}

void TZaDfInputWindow::Fill() {
  while (more_input_ && end_ < capacity_) {
    std::int64_t n = source_->Read(buf_ + end_, capacity_ - end_);
    if (n <= 0) {
      more_input_ = false;
      break;
    }
    checksum_ = use_crc32_ ? ZaCrc32Update(checksum_, buf_ + end_, static_cast<std::size_t>(n))
                           : ZaAdler32Update(checksum_, buf_ + end_, static_cast<std::size_t>(n));
    end_ += n;
  }
  // Keep the padding past the data zeroed so over-reads compare nothing stale.
  std::memset(buf_ + end_, 0, static_cast<std::size_t>(kPadding));
}

void TZaDfInputWindow::SetTrigger() {
  trigger_ = window_size_ + kSlidePoint;
  if (reporting_) trigger_ = std::min(trigger_, next_report_ - base_);
}

TZaDfInputWindow::TCursor TZaDfInputWindow::Moved(std::int64_t cur, std::int64_t inserted) {
  cur_ = cur;
  if (reporting_) ReportProgress();
  if (cur_ - window_size_ >= kSlidePoint) Slide(inserted);
  SetTrigger();
  return Cursor();
}

void TZaDfInputWindow::ReportProgress() {
  // Every byte passed counts as consumed, so the consumed count is the
  // current input offset; a report is due each time it crosses a multiple
  // of 4,096.
  const std::int64_t consumed = base_ + cur_;
  if (consumed < next_report_) return;
  next_report_ = (consumed / 4096 + 1) * 4096;
  std::int64_t pct = (consumed * 200 + expected_size_) / (expected_size_ * 2);
  progress_(static_cast<int>(std::min<std::int64_t>(pct, 100)));
}

void TZaDfInputWindow::Slide(std::int64_t inserted) {
  const std::int64_t d = cur_ - window_size_;
  const std::int64_t keep = end_ - d;
  std::memmove(buf_, buf_ + d, static_cast<std::size_t>(keep));
  // Only inserted positions have chain cells worth keeping; the others are
  // written when they are inserted.
  const std::int64_t keep_chains = std::max<std::int64_t>(inserted - d, 0);
  if (narrow_) {
    ShiftPositions(head16_.get(), kHashSize, chain16_.get(), d, keep_chains);
  } else {
    ShiftPositions(head32_.get(), kHashSize, chain32_.get(), d, keep_chains);
  }
  cur_ -= d;
  end_ -= d;
  base_ += d;
  Fill();
}

void TZaDfInputWindow::ReadAgain(void* buffer, std::int64_t count, std::int64_t offset) {
  if (offset >= base_ && offset + count <= base_ + end_) {
    std::memcpy(buffer, buf_ + (offset - base_), static_cast<std::size_t>(count));
    return;
  }
  std::int64_t here = source_->Position();
  source_->SetPosition(source_start_ + offset);
  source_->ReadBuffer(buffer, count);
  source_->SetPosition(here);
}

}  // namespace pictova::zip
