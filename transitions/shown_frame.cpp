/*
 * Keeps a copy of the last mask a slot composed, along with the identity of the two pictures and
 * the output it was composed from, so that the next tick can redraw only the 32-cell chunks that
 * changed. Identity here means address, pixel pointer and size. A run allocates with Reserve, or
 * with the first Begin. Begin or Note records the pictures, and after Begin, Take is fed each mask
 * row in turn: it copies the row and sets one bit per differing chunk. Composed then records the
 * output bitmap. Holds and ComposedInto compare that recorded identity with the current call
 * before a partial composition may rely on it.
 */
#include "transitions/shown_frame.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictova::transitions {

namespace {

// Copies the 32 cells at `from` over those at `to` and answers whether any
// differed: two 16-byte compares where SSE2 is there.
inline bool TakeChunk(std::uint8_t* to, const std::uint8_t* from) {
  // TakeChunk handles exactly 32 bytes, as two 16-byte vectors or four 64-bit words, so a
  // different kChunk needs a different body here.
  static_assert(TkfxShownFrame::kChunk == 32);
#if defined(__SSE2__)
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
  // The old cells are loaded before the stores below, so the comparison sees the shown mask and
  // not the one just written; the fallback keeps the same order.
  const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
  const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), a1);
  // cmpeq sets a byte to 0xFF where equal; ANDing both halves makes movemask 0xFFFF only when all
  // 32 bytes matched.
  return _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a0, b0), _mm_cmpeq_epi8(a1, b1))) != 0xFFFF;
#else
  // Copying through words avoids unaligned loads; the OR of the four XORs is nonzero where any
  // byte differs.
  std::uint64_t x[4], y[4];
  std::memcpy(x, from, sizeof x);
  std::memcpy(y, to, sizeof y);
  std::memcpy(to, x, sizeof x);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) != 0;
#endif
}

}  // namespace

void TkfxShownFrame::Clear() {
  // Mask contents and given_up_ are left as they are; mask_kept_ false is what stops Holds from
  // trusting them.
  new_picture_ = old_picture_ = nullptr;
  new_bits_ = old_bits_ = nullptr;
  mask_kept_ = false;
  out_ = nullptr;
  out_bits_ = nullptr;
}

void TkfxShownFrame::Reserve(int w, int h) {
  Clear();
  given_up_ = false;
  // The product is taken in size_t so a large w times h cannot overflow int.
  const std::size_t cells = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // At the same size the memory and old contents stay; Clear already made them untrusted.
  if (w == w_ && h == h_ && mask_.size() == cells) return;
  w_ = w;
  h_ = h;
  // For w = 100: chunks_ = (100 + 31) / 32 = 4, three whole chunks plus a 4-cell tail, and words_
  // = 1.
  chunks_ = (w + kChunk - 1) / kChunk;
  words_ = (chunks_ + 63) / 64;
  mask_.assign(cells, 0);
  changed_.assign(static_cast<std::size_t>(words_) * static_cast<std::size_t>(h), 0);
  changed_rows_.assign(static_cast<std::size_t>(h), 0);
}

void TkfxShownFrame::Release() {
  Clear();
  given_up_ = false;
  // Assigning empty vectors, rather than calling clear, gives the storage back.
  mask_ = {};
  changed_ = {};
  changed_rows_ = {};
  w_ = h_ = chunks_ = words_ = 0;
}

bool TkfxShownFrame::Holds(const TkfxBitmap& new_picture, const TkfxBitmap& old_picture, int w, int h) const {
  return mask_kept_ && Same(new_picture, old_picture, w, h);
}

bool TkfxShownFrame::ComposedInto(const TkfxBitmap& new_picture, const TkfxBitmap& old_picture, int w, int h,
                                  const TkfxBitmap& out) const {
  // Bits and size are compared besides the address, so a bitmap reallocated at the same address
  // fails; out may not be either picture.
  return out_ == &out && out_bits_ == out.Bits() && out_w_ == out.Width() && out_h_ == out.Height() &&
         &out != &new_picture && &out != &old_picture && Same(new_picture, old_picture, w, h);
}

void TkfxShownFrame::Composed(const TkfxBitmap& out) {
  // With no frame begun since Clear, nothing is recorded and ComposedInto stays false.
  if (new_picture_ == nullptr) return;
  out_ = &out;
  out_bits_ = out.Bits();
  out_w_ = out.Width();
  out_h_ = out.Height();
}

bool TkfxShownFrame::Same(const TkfxBitmap& new_picture, const TkfxBitmap& old_picture, int w, int h) const {
  // A picture that is its own background changes under the frame it is
  // blended into.
  return new_picture_ == &new_picture && old_picture_ == &old_picture && &new_picture != &old_picture &&
         w == frame_w_ && h == frame_h_ && new_bits_ == new_picture.Bits() && old_bits_ == old_picture.Bits() &&
         new_w_ == new_picture.Width() && new_h_ == new_picture.Height() && old_w_ == old_picture.Width() &&
         old_h_ == old_picture.Height();
}

void TkfxShownFrame::Begin(const TkfxBitmap& new_picture, const TkfxBitmap& old_picture, int w, int h, bool changes) {
  // After a size change the old mask is meaningless, so changes is forced off and every row is
  // taken whole.
  if (w != w_ || h != h_ || mask_.empty()) {
    Reserve(w, h);
    changes = false;
  }
  // Resetting the count makes ChangedChunks cover only rows taken since this Begin.
  changes_ = changes;
  changed_chunks_ = 0;
  SetPictures(new_picture, old_picture, w, h);
  mask_kept_ = true;
}

void TkfxShownFrame::Note(const TkfxBitmap& new_picture, const TkfxBitmap& old_picture, int w, int h) {
  SetPictures(new_picture, old_picture, w, h);
  // The mask is not updated here, so Holds fails, but after Composed, ComposedInto can still
  // succeed.
  mask_kept_ = false;
}

void TkfxShownFrame::SetPictures(const TkfxBitmap& new_picture, const TkfxBitmap& old_picture, int w, int h) {
  frame_w_ = w;
  frame_h_ = h;
  new_picture_ = &new_picture;
  old_picture_ = &old_picture;
  new_bits_ = new_picture.Bits();
  old_bits_ = old_picture.Bits();
  new_w_ = new_picture.Width();
  new_h_ = new_picture.Height();
  old_w_ = old_picture.Width();
  old_h_ = old_picture.Height();
  // New pictures invalidate any recorded output until Composed is called again.
  out_ = nullptr;
  out_bits_ = nullptr;
}

void TkfxShownFrame::Take(int r, const std::uint8_t* cells) {
  // r must lie in [0, h_) and cells must hold w_ bytes; neither is checked.
  std::uint8_t* row = mask_.data() + static_cast<std::size_t>(r) * w_;
  std::uint64_t* bits = changed_.data() + static_cast<std::size_t>(r) * words_;
  // Without changes the row is copied whole and all its chunks are counted, and this row's bits
  // are not touched.
  if (!changes_) {
    std::memcpy(row, cells, static_cast<std::size_t>(w_));
    changed_rows_[static_cast<std::size_t>(r)] = 1;
    changed_chunks_ += static_cast<std::size_t>(chunks_);
    return;
  }
  // The loop only ORs bits in, so this row's words are zeroed first.
  std::fill_n(bits, words_, 0);
  std::size_t count = 0;
  const int whole = w_ / kChunk;
  for (int c = 0; c < whole; ++c) {
    const std::size_t at = static_cast<std::size_t>(c) * kChunk;
    const bool differs = TakeChunk(row + at, cells + at);
    // Chunk c goes to word c / 64, bit c % 64; chunk 70 is word 1, bit 6.
    bits[c / 64] |= std::uint64_t{differs} << (c % 64);
    count += differs ? 1 : 0;
  }
  // The tail, narrower than a chunk, is compared bytewise: for w = 100, whole = 3, at = 96 and n =
  // 4.
  if (whole < chunks_) {
    const std::size_t at = static_cast<std::size_t>(whole) * kChunk;
    const std::size_t n = static_cast<std::size_t>(w_) - at;
    if (std::memcmp(row + at, cells + at, n) != 0) {
      std::memcpy(row + at, cells + at, n);
      bits[whole / 64] |= std::uint64_t{1} << (whole % 64);
      ++count;
    }
  }
  // The row is flagged only when at least one chunk differed.
  changed_rows_[static_cast<std::size_t>(r)] = count > 0 ? 1 : 0;
  changed_chunks_ += count;
}

}  // namespace pictova::transitions
