#pragma once
// TZaDfInputWindow: the deflate encoder's view of its input. It reads the
// source through one buffer (window + 16 KB + longest match), keeps hash
// heads and chains of three-byte keys, finds the longest earlier match and
// slides when the window start passes the 16 KB mark.
//
// The source is not owned and must stay seekable for the run: stored blocks
// read their bytes again from it. Checksum() covers every byte read.
//
// Heads and chains hold buffer positions plus one ("links"; 0 means none),
// in 16 bits when the buffer allows (plain deflate) and in 32 bits
// otherwise; the hot calls take that entry type as a template argument (see
// Narrow()). The chain cell of position p is at index p + 1, its own link.

#include <cstdint>
#include <cstring>

#include "zip/deflate_helper.h"
#include "zip/exceptions.h"
#include "zip/scratch.h"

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

  // True when heads and chains are 16-bit (use T = std::uint16_t below).
  bool Narrow() const { return narrow_; }

  // The hot state of a run. The main loop keeps it in locals (where the
  // compiler can hold it in registers) and passes it to the calls below;
  // Sync() hands the position back before anything else looks at the
  // window, Cursor() takes a fresh copy after such a call.
  struct TCursor {
    std::int64_t cur;      // current byte (buffer position)
    std::int64_t end;      // end of the data read so far
    std::int64_t trigger;  // position at which progress or a slide is due
    std::uint32_t window_size;
    std::uint32_t max_match;
    std::int32_t chain_length;
  };
  TCursor Cursor() const {
    return {cur_, end_, trigger_, static_cast<std::uint32_t>(window_size_), max_match_, chain_length_};
  }
  void Sync(const TCursor& at) { cur_ = at.cur; }

  // Inserts the current position and looks for a match longer than
  // `previous_length` (lazy evaluation). True when one was found.
  // `next_searched`: the next positions will be searched too (their first
  // candidates are then fetched early).
  template <typename T>
  bool FindLongestMatch(const TCursor& at, std::uint32_t ample_length, TZaDfMatch& match, std::uint32_t previous_length,
                        bool next_searched = true);
  // Moves on by `count`, inserting the last `hash_count` positions passed
  // (count or count - 1: the search already inserted the first).
  template <typename T>
  void Advance(TCursor& at, std::uint32_t count, std::uint32_t hash_count);
  // Moves on by one; the search already inserted the position.
  void AdvanceByOne(TCursor& at) {
    if (++at.cur >= at.trigger) at = Moved(at.cur, at.cur);
  }
  std::uint8_t GetNextByte() { return buf_[cur_++]; }
  // The bytes from the cursor's current one to the end of the data read.
  const std::uint8_t* Here(const TCursor& at) const { return buf_ + at.cur; }
  // Bytes left from the current one, at most 3.
  static int KeyLength(const TCursor& at) {
    const std::int64_t left = at.end - at.cur;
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
  static constexpr std::int64_t kPadding = 16;

  template <typename T>
  T* Heads() {
    if constexpr (sizeof(T) == 2) {
      return head16_.get();
    } else {
      return head32_.get();
    }
  }
  template <typename T>
  T* Chains() {
    if constexpr (sizeof(T) == 2) {
      return chain16_.get();
    } else {
      return chain32_.get();
    }
  }
  std::uint32_t Hash(std::int64_t p) const {
    return ((static_cast<std::uint32_t>(buf_[p]) << 10) ^ (static_cast<std::uint32_t>(buf_[p + 1]) << 5) ^
            buf_[p + 2]) & (kHashSize - 1);
  }
  // The current byte reached the trigger at `cur`: progress report and/or
  // slide. Every position before `inserted` is in the chains. Returns the
  // new cursor.
  TCursor Moved(std::int64_t cur, std::int64_t inserted);
  void ReportProgress();
  void Slide(std::int64_t inserted);
  void Fill();
  void SetTrigger();

  TStream* source_;
  std::int64_t source_start_;
  std::int64_t expected_size_;
  std::int64_t window_size_;
  std::int32_t chain_length_;
  std::uint32_t max_match_;
  bool use_crc32_;
  bool narrow_;
  TZaProgressStep progress_;
  bool reporting_;  // a progress callback and a known size

  TZaScratch<std::uint8_t> buffer_;
  std::uint8_t* buf_;  // one byte into buffer_, so that buf_ - 1 may be addressed
  std::int64_t capacity_;
  std::int64_t cur_ = 0;
  std::int64_t end_ = 0;
  std::int64_t base_ = 0;  // input offset of buf_[0]
  // Buffer position at which AdvanceByOne/Advance must look at progress or
  // slide; far beyond the data when neither is due.
  std::int64_t trigger_ = 0;
  std::int64_t next_report_ = 4096;  // input offset of the next progress report
  bool more_input_ = true;
  TZaScratch<std::uint16_t> head16_, chain16_;
  TZaScratch<std::uint32_t> head32_, chain32_;
  std::uint32_t checksum_;
};

namespace detail {

inline std::uint16_t DfLoad16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Number of equal leading bytes of a and b, at most `limit`, compared eight
// bytes at a time; reads up to 7 bytes past the limit (the buffer is padded).
inline std::uint32_t DfCommonLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) {
  std::uint32_t n = 0;
  do {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
      x = __builtin_bswap64(x);
      y = __builtin_bswap64(y);
    }
    const std::uint64_t diff = x ^ y;
    if (diff != 0) {
      n += static_cast<std::uint32_t>(__builtin_ctzll(diff) >> 3);
      return n < limit ? n : limit;
    }
    n += 8;
  } while (n < limit);
  return limit;
}

}  // namespace detail

template <typename T>
inline bool TZaDfInputWindow::FindLongestMatch(const TCursor& at, std::uint32_t ample_length, TZaDfMatch& match,
                                               std::uint32_t previous_length, bool next_searched) {
  T* const heads = Heads<T>();
  T* const chains = Chains<T>();
  const std::uint8_t* const b = buf_;
  // at_link[link] is the byte at the linked position (link - 1).
  const std::uint8_t* const at_link = buf_ - 1;
  // Positions fit 32 bits: the buffer is at most 147,472 bytes.
  const std::uint32_t c = static_cast<std::uint32_t>(at.cur);
  const std::uint8_t* const cp = b + c;

  const std::uint32_t h = Hash(c);
  std::uint32_t link = heads[h];
  chains[c + 1] = static_cast<T>(link);
  heads[h] = static_cast<T>(c + 1);
  if (next_searched) {
    // The next positions' first candidates are usually searched soon; start
    // loading their bytes and chain cells now (the padding covers cp[4]).
    const std::uint32_t h1 = ((h << 5) ^ cp[3]) & (kHashSize - 1);
    const std::uint32_t next = heads[h1];
    __builtin_prefetch(at_link + next);
    __builtin_prefetch(chains + next);
    const std::uint32_t after = heads[((h1 << 5) ^ cp[4]) & (kHashSize - 1)];
    __builtin_prefetch(at_link + after);
    __builtin_prefetch(chains + after);
  }

  match.literal = cp[0];
  const std::uint32_t left = static_cast<std::uint32_t>(at.end - at.cur);
  const std::uint32_t limit = left < at.max_match ? left : at.max_match;
  if (previous_length > limit) return false;
  const std::uint32_t ample = ample_length < limit ? ample_length : limit;
  std::uint32_t best = previous_length != 0 ? previous_length : 2;
  // Nothing can beat a match that already reaches the limit.
  if (best >= limit) return false;

  std::int32_t budget = best >= ample ? at.chain_length / 4 : at.chain_length;
  // A candidate is usable when the window start <= its position < the
  // previous candidate's (c at first): as links, floor <= link < the
  // previous link, one unsigned compare that also rejects "none" (0).
  const std::uint32_t floor = (c > at.window_size ? c - at.window_size : 0) + 1;
  std::uint32_t span = c + 1 - floor;
  // The two bytes at the start and around the current best end reject most
  // candidates; they are compared first, as 16-bit words.
  const std::uint16_t start_pair = detail::DfLoad16(cp);
  std::uint16_t end_pair = detail::DfLoad16(cp + best - 1);
  const std::uint8_t* ends = at_link + best - 1;  // a candidate's end pair is at ends + link
  std::uint32_t distance = 0;
  // Each step is one load from the link in hand: cells are indexed by link.
  while (link - floor < span) {
    if (detail::DfLoad16(ends + link) == end_pair && detail::DfLoad16(at_link + link) == start_pair) {
      const std::uint32_t n = 2 + detail::DfCommonLength(at_link + link + 2, cp + 2, limit - 2);
      if (n > best) {
        best = n;
        distance = c + 1 - link;
        if (best >= ample) break;
        end_pair = detail::DfLoad16(cp + best - 1);
        ends = at_link + best - 1;
      }
    }
    if (--budget <= 0) break;
    span = link - floor;
    link = chains[link];
  }
  if (best >= 3 && previous_length < best) {
    match.length = best;
    match.distance = distance;
    return true;
  }
  return false;
}

template <typename T>
inline void TZaDfInputWindow::Advance(TCursor& at, std::uint32_t count, std::uint32_t hash_count) {
  ZaAssert(count <= at.end - at.cur, "TZaDfInputWindow.Advance: seem to be advancing into the unknown");
  ZaAssert(hash_count == count || hash_count + 1 == count, "TZaDfInputWindow.Advance: the parameters are plain wrong");
  std::int64_t first = at.cur + (count - hash_count);
  at.cur += count;
  if (at.cur >= at.trigger) {
    const std::int64_t before = base_;
    at = Moved(at.cur, first);
    first -= base_ - before;
  }
  // Positions whose key runs past the data's end cannot be found again.
  const std::int64_t last = at.cur < at.end - 2 ? at.cur : at.end - 2;
  if (first >= last) return;
  // The hash rolls from one position to the next with one new byte.
  T* const heads = Heads<T>();
  T* const chains = Chains<T>();
  const std::uint8_t* const b = buf_;
  std::uint32_t p = static_cast<std::uint32_t>(first);
  const std::uint32_t stop = static_cast<std::uint32_t>(last);
  std::uint32_t h = Hash(p);
  for (;;) {
    chains[p + 1] = heads[h];
    heads[h] = static_cast<T>(p + 1);
    if (++p >= stop) break;
    h = ((h << 5) ^ b[p + 2]) & (kHashSize - 1);
  }
}

}  // namespace pictova::zip
