#include "zip/input_window.h"

#include <algorithm>
#include <cstring>

#include "zip/crc32.h"
#include "zip/exceptions.h"
#include "zip/stream.h"

namespace pictova::zip {

namespace {

// Number of equal leading bytes of a and b, at most `limit`; reads up to 7
// bytes past the limit (the buffer is padded for that).
inline std::uint32_t CommonLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) {
  std::uint32_t n = 0;
  while (n < limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    std::uint64_t diff = x ^ y;
    if (diff != 0) {
      n += static_cast<std::uint32_t>(__builtin_ctzll(diff) >> 3);
      return n < limit ? n : limit;
    }
    n += 8;
  }
  return limit;
}

constexpr std::int64_t kPadding = 16;

inline std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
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
  capacity_ = window_size_ + kSlidePoint + max_match_;
  buffer_.assign(static_cast<std::size_t>(capacity_ + kPadding), 0);
  narrow_ = capacity_ < 65535;
  if (narrow_) {
    head16_.assign(kHashSize, 0);
    chain16_.assign(static_cast<std::size_t>(capacity_), 0);
  } else {
    head32_.assign(kHashSize, 0);
    chain32_.assign(static_cast<std::size_t>(capacity_), 0);
  }
  Fill();
}

void TZaDfInputWindow::Fill() {
  while (more_input_ && end_ < capacity_) {
    std::int64_t n = source_->Read(buffer_.data() + end_, capacity_ - end_);
    if (n <= 0) {
      more_input_ = false;
      break;
    }
    checksum_ = use_crc32_ ? ZaCrc32Update(checksum_, buffer_.data() + end_, static_cast<std::size_t>(n))
                           : ZaAdler32Update(checksum_, buffer_.data() + end_, static_cast<std::size_t>(n));
    end_ += n;
  }
  // Keep the padding past the data zeroed so over-reads compare nothing stale.
  std::memset(buffer_.data() + end_, 0, static_cast<std::size_t>(kPadding));
}

bool TZaDfInputWindow::FindLongestMatch(std::int32_t ample_length, TZaDfMatch& match, std::uint32_t previous_length) {
  Insert(cur_);
  return narrow_ ? Search(chain16_, ample_length, match, previous_length)
                 : Search(chain32_, ample_length, match, previous_length);
}

template <typename T>
bool TZaDfInputWindow::Search(const std::vector<T>& chain, std::int32_t ample_length, TZaDfMatch& match,
                              std::uint32_t previous_length) {
  const std::int64_t c = cur_;
  const std::uint8_t* b = buffer_.data();
  match.literal = b[c];
  const std::uint32_t limit = static_cast<std::uint32_t>(std::min<std::int64_t>(max_match_, end_ - c));
  if (previous_length > limit) return false;
  const std::uint32_t ample = static_cast<std::uint32_t>(std::max(ample_length, 0)) < limit
                                  ? static_cast<std::uint32_t>(ample_length)
                                  : limit;
  std::uint32_t best = previous_length != 0 ? previous_length : 2;
  std::uint32_t distance = 0;
  if (best < limit) {
    std::int64_t budget = best >= ample ? chain_length_ / 4 : chain_length_;
    const std::uint8_t* cp = b + c;
    // The two bytes around the current best end reject most candidates;
    // they are compared first, as 16-bit words.
    const std::uint16_t start_pair = Load16(cp);
    std::uint16_t end_pair = Load16(cp + best - 1);
    std::int64_t prev = c;
    std::uint32_t link = chain[static_cast<std::size_t>(c)];
    while (link != 0) {
      const std::int64_t p = static_cast<std::int64_t>(link) - 1;
      if (p < ws_ || p >= prev) break;
      const std::uint8_t* pp = b + p;
      if (Load16(pp + best - 1) == end_pair && Load16(pp) == start_pair) {
        std::uint32_t n = 2 + CommonLength(pp + 2, cp + 2, limit - 2);
        if (n > best) {
          best = n;
          distance = static_cast<std::uint32_t>(c - p);
          if (best >= ample) break;
          end_pair = Load16(cp + best - 1);
        }
      }
      if (--budget <= 0) break;
      prev = p;
      link = chain[static_cast<std::size_t>(p)];
    }
  }
  if (best >= 3 && previous_length < best && distance != 0) {
    match.length = best;
    match.distance = distance;
    return true;
  }
  return false;
}

void TZaDfInputWindow::ReportProgress(std::uint32_t count) {
  if (expected_size_ <= 0) return;
  std::int64_t before = consumed_;
  consumed_ += count;
  if (consumed_ / 4096 != before / 4096) {
    std::int64_t pct = (consumed_ * 200 + expected_size_) / (expected_size_ * 2);
    progress_(static_cast<int>(std::min<std::int64_t>(pct, 100)));
  }
}

void TZaDfInputWindow::Advance(std::uint32_t count, std::uint32_t hash_count) {
  ZaAssert(count <= end_ - cur_, "TZaDfInputWindow.Advance: seem to be advancing into the unknown");
  ZaAssert(hash_count == count || hash_count + 1 == count, "TZaDfInputWindow.Advance: the parameters are plain wrong");
  std::int64_t first = cur_ + (count - hash_count);
  std::int64_t before = base_;
  cur_ += count;
  Moved(count);
  first -= base_ - before;
  // Positions whose key runs past the input's end cannot be found again.
  const std::int64_t last = std::min(cur_, end_ - 2);
  if (narrow_) {
    InsertRun(head16_, chain16_, first, last);
  } else {
    InsertRun(head32_, chain32_, first, last);
  }
}

template <typename T>
void TZaDfInputWindow::InsertRun(std::vector<T>& head, std::vector<T>& chain, std::int64_t first, std::int64_t last) {
  if (first >= last) return;
  // The hash rolls from one position to the next with one new byte.
  const std::uint8_t* b = buffer_.data();
  std::uint32_t h = Hash(first);
  for (std::int64_t p = first;;) {
    chain[static_cast<std::size_t>(p)] = head[h];
    head[h] = static_cast<T>(p + 1);
    if (++p >= last) break;
    h = ((h << 5) ^ b[p + 2]) & (kHashSize - 1);
  }
}

template <typename T>
void TZaDfInputWindow::Shift(std::vector<T>& head, std::vector<T>& chain, std::int64_t d, std::int64_t keep) {
  // Each kept position moves down by d; one that falls off becomes "none".
  const T dt = static_cast<T>(d);
  for (std::int64_t i = 0; i < keep; ++i) {
    T v = chain[static_cast<std::size_t>(i + d)];
    chain[static_cast<std::size_t>(i)] = static_cast<T>(v > dt ? v - dt : 0);
  }
  for (auto& v : head) v = static_cast<T>(v > dt ? v - dt : 0);
}

void TZaDfInputWindow::Slide() {
  const std::int64_t d = ws_;
  const std::int64_t keep = end_ - d;
  std::memmove(buffer_.data(), buffer_.data() + d, static_cast<std::size_t>(keep));
  if (narrow_) {
    Shift(head16_, chain16_, d, keep);
  } else {
    Shift(head32_, chain32_, d, keep);
  }
  cur_ -= d;
  end_ -= d;
  ws_ -= d;
  base_ += d;
  Fill();
}

void TZaDfInputWindow::ReadAgain(void* buffer, std::int64_t count, std::int64_t offset) {
  if (offset >= base_ && offset + count <= base_ + end_) {
    std::memcpy(buffer, buffer_.data() + (offset - base_), static_cast<std::size_t>(count));
    return;
  }
  std::int64_t here = source_->Position();
  source_->SetPosition(source_start_ + offset);
  source_->ReadBuffer(buffer, count);
  source_->SetPosition(here);
}

}  // namespace pictova::zip
