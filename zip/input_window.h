#pragma once
// TZaDfInputWindow: the deflate encoder's view of its input. It reads the
// source through one buffer (window + 16 KB + longest match), keeps hash
// heads and chains of three-byte keys, finds the longest earlier match and
// slides when the window start passes the 16 KB mark.
//
// The source is not owned and must stay seekable for the run: stored blocks
// read their bytes again from it. Checksum() covers every byte read.

#include <cstdint>
#include <vector>

#include "zip/deflate_helper.h"

namespace pictova::zip {

class TStream;

struct TZaDfMatch {
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
  std::uint8_t literal = 0;  // the byte at the searched position
};

class TZaDfInputWindow {
 public:
  TZaDfInputWindow(TStream* source, std::int64_t expected_size, std::int32_t window_size, std::int32_t chain_length,
                   bool deflate64, bool use_crc32, TZaProgressStep progress);

  // Inserts the current position and looks for a match longer than
  // `previous_length` (lazy evaluation). True when one was found.
  bool FindLongestMatch(std::int32_t ample_length, TZaDfMatch& match, std::uint32_t previous_length);
  void Advance(std::uint32_t count, std::uint32_t hash_count);
  void AdvanceByOne() {
    ++cur_;
    Moved(1);
  }
  std::uint8_t GetNextByte() { return buffer_[cur_++]; }
  int KeyLength() const {
    std::int64_t left = end_ - cur_;
    return left >= 3 ? 3 : static_cast<int>(left);
  }
  std::int64_t BytesLeft() const { return end_ - cur_; }
  std::uint32_t Checksum() const { return use_crc32_ ? ~checksum_ : checksum_; }
  // Offset of the current byte in the whole input.
  std::int64_t Position() const { return base_ + cur_; }
  // Copies `count` input bytes starting at input offset `offset`.
  void ReadAgain(void* buffer, std::int64_t count, std::int64_t offset);
  void SetChainLength(std::int32_t chain_length) { chain_length_ = chain_length; }

 private:
  static constexpr std::int64_t kSlidePoint = 16384;
  static constexpr std::uint32_t kHashSize = 16384;

  std::uint32_t Hash(std::int64_t p) const {
    return ((static_cast<std::uint32_t>(buffer_[p]) << 10) ^ (static_cast<std::uint32_t>(buffer_[p + 1]) << 5) ^
            buffer_[p + 2]) & (kHashSize - 1);
  }
  void Insert(std::int64_t p) {
    if (narrow_) {
      InsertInto(head16_, chain16_, p);
    } else {
      InsertInto(head32_, chain32_, p);
    }
  }
  template <typename T>
  void InsertInto(std::vector<T>& head, std::vector<T>& chain, std::int64_t p) {
    std::uint32_t h = Hash(p);
    chain[static_cast<std::size_t>(p)] = head[h];
    head[h] = static_cast<T>(p + 1);
  }
  template <typename T>
  bool Search(const std::vector<T>& chain, std::int32_t ample_length, TZaDfMatch& match,
              std::uint32_t previous_length);
  template <typename T>
  void InsertRun(std::vector<T>& head, std::vector<T>& chain, std::int64_t first, std::int64_t last);
  template <typename T>
  static void Shift(std::vector<T>& head, std::vector<T>& chain, std::int64_t d, std::int64_t keep);
  // The current byte moved on by `count`: window start, progress, slide.
  void Moved(std::uint32_t count) {
    ws_ = cur_ > window_size_ ? cur_ - window_size_ : 0;
    if (progress_) ReportProgress(count);
    if (ws_ >= kSlidePoint) Slide();
  }
  void ReportProgress(std::uint32_t count);
  void Slide();
  void Fill();

  TStream* source_;
  std::int64_t source_start_;
  std::int64_t expected_size_;
  std::int64_t window_size_;
  std::int32_t chain_length_;
  std::uint32_t max_match_;
  bool use_crc32_;
  TZaProgressStep progress_;

  std::vector<std::uint8_t> buffer_;
  std::int64_t capacity_;
  std::int64_t cur_ = 0;
  std::int64_t end_ = 0;
  std::int64_t ws_ = 0;
  std::int64_t base_ = 0;  // input offset of buffer_[0]
  bool more_input_ = true;
  // Positions are stored plus one so that 0 means "none"; in 16 bits when
  // the buffer allows (plain deflate), which halves the chains' cache load.
  bool narrow_;
  std::vector<std::uint16_t> head16_, chain16_;
  std::vector<std::uint32_t> head32_, chain32_;
  std::int64_t consumed_ = 0;
  std::uint32_t checksum_;
};

}  // namespace pictova::zip
