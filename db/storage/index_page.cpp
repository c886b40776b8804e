// Index pages and the disk form of their entries (K = key size):
// - node pages (types 0, 1): key, child page (4), and the keys below that
//   child (4) unless the index keeps no key statistics;
// - leaves, compression 0: key, record number (4);
// - compression 1: L (leading bytes shared with the previous key), key bytes
//   L to K-1, record number: K - L + 5 bytes;
// - compression 2: T (trailing zero bytes dropped), key bytes 0 to K-T-1 (a
//   non-unique index: 0 to K-T-5 and the key's last 4 bytes), record
//   number: K - T + 5 bytes;
// - compression 3: L, T, key bytes L to K-T-1 (unique, or K - L < 5) or L to
//   K-T-5 and the last 4 bytes, record number: K - L - T + 6 bytes.
// L and T are at most 254; T counts zeros within the bytes not shared and
// before the last 4 bytes of a non-unique key.

#include "db/storage/index_page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "db/core/index_keys.h"
#include "db/storage/byte_order.h"
#include "db/storage/index_file.h"

namespace pictova::db {

namespace {

constexpr int MaxLT = 254;

constexpr bool LittleEndian = std::endian::native == std::endian::little;

std::uint64_t LoadWord(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// Equal leading bytes of two keys of `size` bytes (at most MaxLT), a word
// at a time: every entry of a compressed leaf built or packed asks.
// Nothing past `size` bytes of either side is read (a word, then a half
// word, then bytes), so a caller's key may end its memory.
inline int SharedLead(const std::uint8_t* a, const std::uint8_t* b, int size) {
  const int limit = std::min(size, MaxLT);
  if (!LittleEndian) return CountCommonPrefix(a, b, limit);
  int n = 0;
  for (; n + 8 <= limit; n += 8) {
    const std::uint64_t differ = LoadWord(a + n) ^ LoadWord(b + n);
    if (differ != 0) return n + std::countr_zero(differ) / 8;
  }
  if (n + 4 <= limit) {
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, a + n, 4);
    std::memcpy(&y, b + n, 4);
    if (x != y) return n + std::countr_zero(x ^ y) / 8;
    n += 4;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// A key of a few bytes copied as two words that may overlap: no call.
inline void CopyKey(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  if (count >= 8 && count <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4 && count < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else if (count > 0 && count < 4) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  } else {
    std::memcpy(to, from, count);
  }
}

// Copies `count` bytes eight at a time: up to seven bytes past the end
// are read and written too, so both sides must have room for them. (The
// trail's zeros below are written the same way.)
inline void CopyWords(std::uint8_t* to, const std::uint8_t* from, std::int32_t count) {
  for (std::int32_t at = 0; at < count; at += 8) std::memcpy(to + at, from + at, 8);
}

// Entry `i` of sorted keys `stride` bytes apart, in the order `order`
// names, or as they lie when it is null.
inline const std::uint8_t* KeyOf(const std::uint8_t* entries, std::size_t stride, const std::uint32_t* order,
                                 std::size_t i) {
  return entries + (order != nullptr ? static_cast<std::size_t>(order[i]) : i) * stride;
}

// The entries of a compressed leaf of mode `Mode` from entry `i` on (the
// ones before it unpacked, `at` bytes of the area read), unpacked straight
// through the area into entries `stride` bytes apart, each written whole:
// key, record number, key count 1, L and T. False when the area does not
// hold `count` entries that fit the key size. An entry's fields are
// written in order, and each copy running past its field ends within the
// fields written after it (at most seven bytes, and the key is followed by
// ten), so words can be copied where the bytes are few.
template <std::uint8_t Mode>
bool UnpackLeafFrom(std::uint8_t* entry, std::size_t stride, std::int32_t i, std::int32_t count, std::int32_t k,
                    bool unique, const std::uint8_t* area, std::int32_t& at, std::int32_t areaSize) {
  constexpr bool withLead = Mode == icDuplicates || Mode == icFull;
  constexpr bool withTrail = Mode == icTrailing || Mode == icFull;
  constexpr std::int32_t head = (withLead ? 1 : 0) + (withTrail ? 1 : 0);
  // Kept apart, the last 4 bytes of a non-unique key are never counted in
  // the trail.
  const bool splitKeys = !unique && Mode != icDuplicates;
  for (; i < count; ++i, entry += stride) {
    if (at + head > areaSize) return false;
    std::int32_t lead = 0;
    std::int32_t trail = 0;
    if constexpr (withLead) {
      lead = area[at++];
      if (lead > k || (i == 0 && lead != 0)) return false;
    }
    if constexpr (withTrail) trail = area[at++];
    // Stored key bytes: lead .. end - trail, then the last 4 bytes of a
    // non-unique key when they were kept apart.
    const bool splitTail = splitKeys && k - lead >= 5;
    const std::int32_t end = splitTail ? k - 4 : k;
    if (lead + trail > end) return false;
    const std::int32_t stored = end - lead - trail;
    const std::int32_t length = stored + (splitTail ? 8 : 4);
    if (at + length > areaSize) return false;
    if constexpr (withLead) {
      if (lead > 0) CopyWords(entry, entry - stride, lead);
    }
    // Near the area's end a word would read past it.
    if (at + stored + 8 <= areaSize) {
      CopyWords(entry + lead, area + at, stored);
    } else {
      std::memcpy(entry + lead, area + at, static_cast<std::size_t>(stored));
    }
    at += stored;
    if constexpr (withTrail) {
      for (std::int32_t zero = end - trail; zero < end; zero += 8) std::memset(entry + zero, 0, 8);
    }
    if (splitTail) {
      std::memcpy(entry + k - 4, area + at, 4);
      at += 4;
    }
    std::memcpy(entry + k, area + at, 4);
    at += 4;
    PutLittleEndianInt32(entry + k + 4, 1);
    entry[k + 8] = static_cast<std::uint8_t>(lead);
    entry[k + 9] = static_cast<std::uint8_t>(trail);
  }
  return true;
}

// 16 key bytes as one vector (two words where the target has no vector
// registers), 32 as two of them.
using Word128 = std::uint64_t __attribute__((vector_size(16)));
struct TWord256 {
  Word128 Low;
  Word128 High;
};
inline TWord256 operator&(TWord256 a, TWord256 b) { return {a.Low & b.Low, a.High & b.High}; }
inline TWord256 operator|(TWord256 a, TWord256 b) { return {a.Low | b.Low, a.High | b.High}; }
inline TWord256 operator~(TWord256 a) { return {~a.Low, ~a.High}; }
inline TWord256& operator|=(TWord256& a, TWord256 b) { return a = a | b; }

// Row n: n bytes 0xFF, then zeros; a key word's first n bytes as a mask.
constexpr auto FirstBytesRows = [] {
  std::array<std::array<std::uint8_t, 32>, 33> rows{};
  for (std::size_t n = 0; n < rows.size(); ++n) {
    for (std::size_t b = 0; b < n; ++b) rows[n][b] = 0xFF;
  }
  return rows;
}();

template <typename Word>
inline Word FirstBytes(std::int32_t n) {
  Word mask;
  std::memcpy(&mask, FirstBytesRows[static_cast<std::size_t>(n)].data(), sizeof(Word));
  return mask;
}

// UnpackLeafFrom for keys that fit one `Word` (little-endian hosts) from
// entry `i` on, while every byte an entry may read lies within the area;
// gives in `entry`, `i` and `at` where the rest starts. The key is built
// in a register from the one before, so no entry waits on the stores of
// the one before, and stored as one word: the entry's later fields and the
// next entry, written after it, cover what it writes past the key (the
// last entry is left to UnpackLeafFrom where the word is longer than the
// stride). Its stored bytes are read from where they stand less the lead,
// and the bytes kept apart from where they stand less k - 4, so that
// neither needs shifting: both reads start at most `sizeof(Word)` bytes
// before the entry, within the area once `at` is past that many.
template <std::uint8_t Mode, bool SplitKeys, typename Word>
bool UnpackWordKeys(std::uint8_t*& entry, std::size_t stride, std::int32_t& i, std::int32_t count, std::int32_t k,
                    const std::uint8_t* area, std::int32_t& at, std::int32_t areaSize) {
  constexpr bool withLead = Mode == icDuplicates || Mode == icFull;
  constexpr bool withTrail = Mode == icTrailing || Mode == icFull;
  constexpr std::int32_t head = (withLead ? 1 : 0) + (withTrail ? 1 : 0);
  constexpr auto size = static_cast<std::int32_t>(sizeof(Word));
  // An entry reads its head, a key word and at most 8 bytes after its
  // stored key bytes (no more than k <= size of them).
  const std::int32_t last = areaSize - head - size - 8;
  // The bytes kept apart: the key's last 4.
  const Word apartBytes = SplitKeys && k >= 5 ? FirstBytes<Word>(k) & ~FirstBytes<Word>(k - 4) : Word{};
  const std::int32_t wordCount = stride >= sizeof(Word) ? count : count - 1;
  // From an entry with a word before it in the area: never the first.
  if (at < size || i >= wordCount) return true;
  Word key;
  std::memcpy(&key, entry - stride, sizeof(Word));
  for (; i < wordCount && at <= last; ++i, entry += stride) {
    const std::int32_t lead = withLead ? area[at] : 0;
    const std::int32_t trail = withTrail ? area[at + (withLead ? 1 : 0)] : 0;
    // The record number follows the key's bytes as stored, whether or
    // not its last 4 were kept apart: the next entry's place hangs on the
    // head bytes alone.
    const std::int32_t pointerAt = k - lead - trail;
    const std::uint8_t* bytes = area + at + head;
    at += head + pointerAt + 4;
    const bool splitTail = SplitKeys && k - lead >= 5;
    const std::int32_t keyEnd = splitTail ? k - 4 - trail : k - trail;
    // Also refuses a lead past the key.
    if (keyEnd < lead) return false;
    Word stored;
    std::memcpy(&stored, bytes - lead, sizeof(Word));
    const Word shared = FirstBytes<Word>(lead);
    key = (key & shared) | (stored & ~shared & FirstBytes<Word>(keyEnd));
    if constexpr (SplitKeys) {
      Word apart;
      std::memcpy(&apart, bytes + pointerAt - k, sizeof(Word));
      key |= apart & (splitTail ? apartBytes : Word{});
    }
    std::memcpy(entry, &key, sizeof(Word));
    // Record number and key count 1 as one word, L and T as one half word.
    std::uint32_t pointer;
    std::memcpy(&pointer, bytes + pointerAt, 4);
    const std::uint64_t fields = pointer | (std::uint64_t{1} << 32);
    std::memcpy(entry + k, &fields, 8);
    const auto leadTrail = static_cast<std::uint16_t>(lead | trail << 8);
    std::memcpy(entry + k + 8, &leadTrail, 2);
  }
  return true;
}

template <std::uint8_t Mode, typename Word>
bool UnpackWordLeaf(std::uint8_t* entry, std::size_t stride, std::int32_t count, std::int32_t k, bool unique,
                    const std::uint8_t* area, std::int32_t areaSize) {
  constexpr auto size = static_cast<std::int32_t>(sizeof(Word));
  std::int32_t i = 0;
  std::int32_t at = 0;
  // The first entries, until a word before the next one lies in the area.
  for (; i < count && at < size; ++i, entry += stride) {
    if (!UnpackLeafFrom<Mode>(entry, stride, i, i + 1, k, unique, area, at, areaSize)) return false;
  }
  const bool fits = unique || Mode == icDuplicates
                        ? UnpackWordKeys<Mode, false, Word>(entry, stride, i, count, k, area, at, areaSize)
                        : UnpackWordKeys<Mode, true, Word>(entry, stride, i, count, k, area, at, areaSize);
  return fits && UnpackLeafFrom<Mode>(entry, stride, i, count, k, unique, area, at, areaSize);
}

template <std::uint8_t Mode>
bool UnpackLeaf(std::uint8_t* entry, std::size_t stride, std::int32_t count, std::int32_t k, bool unique,
                const std::uint8_t* area, std::int32_t areaSize) {
  if constexpr (LittleEndian) {
    if (k <= 8) return UnpackWordLeaf<Mode, std::uint64_t>(entry, stride, count, k, unique, area, areaSize);
    if (k <= 16) return UnpackWordLeaf<Mode, Word128>(entry, stride, count, k, unique, area, areaSize);
    if (k <= 32) return UnpackWordLeaf<Mode, TWord256>(entry, stride, count, k, unique, area, areaSize);
  }
  std::int32_t at = 0;
  return UnpackLeafFrom<Mode>(entry, stride, 0, count, k, unique, area, at, areaSize);
}

// The other way: entries `stride` bytes apart, their L and T set, packed
// into the area. The packed size, or -1 when the entries do not fit it or
// their L and T do not fit their keys.
template <std::uint8_t Mode>
std::int32_t PackLeaf(const std::uint8_t* entry, std::size_t stride, std::int32_t count, std::int32_t k, bool unique,
                      std::uint8_t* area, std::int32_t areaSize) {
  constexpr bool withLead = Mode == icDuplicates || Mode == icFull;
  constexpr bool withTrail = Mode == icTrailing || Mode == icFull;
  constexpr std::int32_t head = (withLead ? 1 : 0) + (withTrail ? 1 : 0);
  const bool splitKeys = !unique && Mode != icDuplicates;
  std::int32_t at = 0;
  // How far the word copies below wrote: their bytes past the packed end
  // are cleared at the end, so the image past it stays zero.
  std::int32_t reach = 0;
  for (std::int32_t i = 0; i < count; ++i, entry += stride) {
    const std::uint8_t lead = entry[k + 8];
    const std::uint8_t trail = entry[k + 9];
    const bool splitTail = splitKeys && k - lead >= 5;
    const std::int32_t end = splitTail ? k - 4 : k;
    const std::int32_t stored = end - lead - trail;
    if (stored < 0) return -1;
    const std::int32_t length = head + stored + (splitTail ? 8 : 4);
    if (at + length > areaSize) return -1;
    std::uint8_t* out = area + at;
    if constexpr (withLead) *out++ = lead;
    if constexpr (withTrail) *out++ = trail;
    // The key's bytes a word at a time where the area has room for the
    // last word (the entry has: its key is followed by ten bytes); what a
    // word writes past them the fields after them, or the next entry,
    // overwrite.
    const std::int32_t keyAt = at + head;
    const std::int32_t words = (stored + 7) / 8 * 8;
    if (keyAt + words <= areaSize) {
      CopyWords(out, entry + lead, stored);
      reach = std::max(reach, keyAt + words);
    } else if (stored > 0) {
      std::memcpy(out, entry + lead, static_cast<std::size_t>(stored));
    }
    out += stored;
    if (splitTail) {
      std::memcpy(out, entry + k - 4, 4);
      out += 4;
    }
    std::memcpy(out, entry + k, 4);
    at += length;
  }
  if (reach > at) std::memset(area + at, 0, static_cast<std::size_t>(reach - at));
  return at;
}

void PutPageHeader(std::uint8_t* image, std::uint8_t type, std::int32_t count, std::int32_t prev, std::int32_t next,
                   std::int32_t packed) {
  image[0] = type;
  image[1] = static_cast<std::uint8_t>(count);
  image[2] = static_cast<std::uint8_t>(count >> 8);
  PutLittleEndianInt32(image + 3, prev);
  PutLittleEndianInt32(image + 7, next);
  image[11] = static_cast<std::uint8_t>(packed);
  image[12] = static_cast<std::uint8_t>(packed >> 8);
}

// The zeros a key's trail drops: within the bytes not shared and, in a
// non-unique index, before the key's last 4 bytes.
inline int TrailOf(const std::uint8_t* key, int k, bool unique, int lead) {
  const int end = unique ? k : k - 4;
  if (!unique && k - lead < 5) return 0;
  const int count = end - lead;
  // Most keys end in a byte that is not zero: no call for them.
  if (count <= 0 || key[end - 1] != 0) return 0;
  return std::min(CountTrailingNulls(key + end - 1, count), MaxLT);
}

// Sorted keys, each `pointerAt` bytes before its record number (host
// order), packed straight into the area as a leaf filled with them and
// then packed would hold them, while they fit. Gives how many went in; the
// packed size in `packed`. Keys are read exactly (one may end its memory).
template <std::uint8_t Mode>
std::size_t PackLeafRun(const std::uint8_t* entries, std::size_t stride, const std::uint32_t* order, std::size_t count,
                        std::size_t pointerAt, std::int32_t k, bool unique, std::uint8_t* area, std::int32_t areaSize,
                        std::int32_t& packed) {
  constexpr bool withLead = Mode == icDuplicates || Mode == icFull;
  constexpr bool withTrail = Mode == icTrailing || Mode == icFull;
  constexpr std::int32_t head = (withLead ? 1 : 0) + (withTrail ? 1 : 0);
  const bool splitKeys = !unique && Mode != icDuplicates;
  std::int32_t at = 0;
  const std::uint8_t* before = nullptr;
  std::size_t taken = 0;
  for (; taken < count; ++taken) {
    const std::uint8_t* key = KeyOf(entries, stride, order, taken);
    int lead = 0;
    int trail = 0;
    if constexpr (withLead) lead = before != nullptr ? SharedLead(before, key, k) : 0;
    if constexpr (withTrail) trail = TrailOf(key, k, unique, lead);
    const bool splitTail = splitKeys && k - lead >= 5;
    const std::int32_t end = splitTail ? k - 4 : k;
    const std::int32_t stored = end - lead - trail;
    const std::int32_t length = head + stored + (splitTail ? 8 : 4);
    if (at + length > areaSize) break;
    std::uint8_t* out = area + at;
    if constexpr (withLead) *out++ = static_cast<std::uint8_t>(lead);
    if constexpr (withTrail) *out++ = static_cast<std::uint8_t>(trail);
    CopyKey(out, key + lead, static_cast<std::size_t>(stored));
    out += stored;
    if (splitTail) {
      std::memcpy(out, key + k - 4, 4);
      out += 4;
    }
    std::int32_t pointer;
    std::memcpy(&pointer, key + pointerAt, sizeof pointer);
    PutLittleEndianInt32(out, pointer);
    at += length;
    before = key;
  }
  packed = at;
  return taken;
}

}  // namespace

TPage::TPage(TBufferedFile& owner) : TBuffer(owner) {}

TPage::TPage(TBufferedFile& owner, std::uint8_t indexNumber) : TBuffer(owner) {
  // The buffer's construction zero-filled the whole area: only the header
  // and sizes are set, as Clear would leave them.
  ResetShape(indexNumber);
  SetDirty(false);
}

TPage::TPage(TBufferedFile& owner, std::uint8_t indexNumber, TUnzeroedArea unzeroed) : TBuffer(owner, unzeroed) {
  ResetShape(indexNumber);
  SetDirty(false);
}

// The page's private steps, taken for every entry it packs, unpacks or
// takes, are inline within this file.
inline std::int32_t TPage::PageDataSize() const { return static_cast<std::int32_t>(Owner().GetBlockDataSize()); }

inline std::int32_t TPage::EntrySizeOfShape() const {
  // Only a compressed leaf's entries differ from their disk form: they
  // keep their L and T (and a key count) for the packing.
  if (IsLeaf()) return compression_ == icNone ? keySize_ + 4 : keySize_ + 10;
  return noKeyStats_ ? keySize_ + 4 : keySize_ + 8;
}

void TPage::ResetShape(std::uint8_t indexNumber) {
  pageType_ = 0;
  keyCount_ = 0;
  prevPage_ = 0;
  nextPage_ = 0;
  packedSize_ = 0;
  corrupt_ = false;
  keySize_ = 0;
  unique_ = false;
  noKeyStats_ = false;
  compression_ = 0;
  if (indexNumber < IndexSlotCount) {
    const auto& file = static_cast<const TIndexFile&>(Owner());
    const TIndexDescriptor& slot = file.Descriptor(indexNumber);
    keySize_ = KeySizeFor(file, indexNumber);
    unique_ = slot.Unique();
    noKeyStats_ = slot.NoKeyStats();
    compression_ = slot.Compression() <= icFull ? slot.Compression() : icNone;
  }
  entrySize_ = EntrySizeOfShape();
  // Empty: a raw page's whole area, no entries for a keyed one.
  const auto size = static_cast<std::uint32_t>(Raw() ? std::max(PageDataSize(), 0) : 0);
  ReserveData(size);
  SetUsedSize(size);
}

void TPage::Clear(std::uint8_t indexNumber) {
  // The area is sized here and zeroed once, whole, by the buffer's clear.
  ResetShape(indexNumber);
  TBuffer::Clear(indexNumber);
}

void TPage::ClearForLoad(std::uint8_t indexNumber) {
  ResetShape(indexNumber);
  SetDirty(false);
}

void TPage::ClearForNewBlock(std::uint8_t indexNumber) {
  ResetShape(indexNumber);
  if (Raw()) {
    TBuffer::Clear(indexNumber);
  } else {
    SetDirty(false);
  }
}

void TPage::ResetDataSize() {
  const std::int32_t size = Raw() ? PageDataSize() : keyCount_ * EntrySize();
  SetDataSize(static_cast<std::uint32_t>(std::max(size, 0)));
  SetUsedSize(static_cast<std::uint32_t>(std::max(size, 0)));
}

void TPage::SetPageType(std::uint8_t type) {
  if (type == pageType_) return;
  const bool wasRaw = Raw();
  const bool wasLeaf = IsLeaf();
  const std::int32_t oldSize = entrySize_;
  pageType_ = type;
  entrySize_ = EntrySizeOfShape();
  if (wasRaw != Raw()) {
    BeforeWholeChange();
    keyCount_ = 0;
    packedSize_ = 0;
    ResetDataSize();
    std::fill(Data(), Data() + AllocatedSize(), std::uint8_t{0});
  } else if (!Raw() && keyCount_ > 0 && oldSize != entrySize_) {
    BeforeWholeChange();
    RelayEntries(oldSize, wasLeaf);
  } else if (!Raw() && wasLeaf == IsLeaf()) {
    // A leaf made the root (or a node made a root) keeps its entries as
    // they are: their leads and trails still follow from the keys.
    SetDirtyKeepingForm();
    return;
  }
  SetDirty(true);
}

void TPage::RelayEntries(std::int32_t oldSize, bool wasLeaf) {
  const auto count = static_cast<std::size_t>(keyCount_);
  const auto from = static_cast<std::size_t>(oldSize);
  const auto to = static_cast<std::size_t>(entrySize_);
  const std::vector<std::uint8_t> old(Data(), Data() + count * from);
  const std::size_t size = count * to;
  if (size > AllocatedSize()) ReserveEntries(size);
  SetUsedSize(static_cast<std::uint32_t>(size));
  const auto kept = static_cast<std::size_t>(keySize_) + 4;
  // A leaf's entry stands for one key; a node without key statistics
  // keeps none.
  const bool oldCounts = !wasLeaf && !noKeyStats_;
  const bool newCounts = !IsLeaf() && !noKeyStats_;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* entry = Data() + i * to;
    const std::uint8_t* source = old.data() + i * from;
    std::memset(entry, 0, to);
    std::memcpy(entry, source, kept);
    if (newCounts) PutLittleEndianInt32(entry + kept, oldCounts ? GetLittleEndianInt32(source + kept) : 1);
    if (IsCompressedLeaf()) PutLittleEndianInt32(entry + kept, 1);
  }
  packedSize_ = 0;
}

void TPage::SetKeyCount(std::int32_t count) {
  if (count < 0) count = 0;
  if (count == keyCount_) return;
  keyCount_ = count;
  if (!Raw()) {
    const std::uint32_t size = static_cast<std::uint32_t>(count) * static_cast<std::uint32_t>(EntrySize());
    SetDataSize(size);
    SetUsedSize(size);
  }
  SetDirty(true);
}

void TPage::SetPrevPage(std::int32_t page) {
  if (page == prevPage_) return;
  prevPage_ = page;
  SetDirtyKeepingForm();
}

void TPage::SetNextPage(std::int32_t page) {
  if (page == nextPage_) return;
  nextPage_ = page;
  SetDirtyKeepingForm();
}

void TPage::SetDirtyKeepingForm() {
  const bool formKnown = packedFormStamp_ == ChangeStamp();
  SetDirty(true);
  if (formKnown) packedFormStamp_ = ChangeStamp();
}

void TPage::SetEntryKey(std::int32_t position, const std::uint8_t* key) {
  if (!HasEntries() || position < 1 || position > keyCount_) return;
  std::uint8_t* entry = Entry(position);
  if (std::memcmp(entry, key, static_cast<std::size_t>(keySize_)) == 0) return;
  BeforeEntriesChange(position, position);
  std::memcpy(entry, key, static_cast<std::size_t>(keySize_));
  SetDirty(true);
}

void TPage::SetEntryPointer(std::int32_t position, std::int32_t pointer) {
  if (!HasEntries() || position < 1 || position > keyCount_) return;
  if (GetEntryPointer(position) == pointer) return;
  BeforeEntriesChange(position, position);
  PutLittleEndianInt32(Entry(position) + keySize_, pointer);
  SetDirty(true);
}

std::int32_t TPage::GetEntryKeyCount(std::int32_t position) const {
  if (IsLeaf()) return 1;
  if (noKeyStats_ || !HasEntries() || position < 1 || position > keyCount_) return 0;
  return GetLittleEndianInt32(Entry(position) + keySize_ + 4);
}

inline bool TPage::SubtreeTotalKnown() const { return subtreeKnown_ && subtreeStamp_ == ChangeStamp(); }

inline void TPage::KeepSubtreeTotal(std::int64_t total) const {
  subtreeKeys_ = total;
  subtreeStamp_ = ChangeStamp();
  subtreeKnown_ = true;
}

void TPage::SetEntryKeyCount(std::int32_t position, std::int32_t count) {
  AddToEntryKeyCount(position, count - GetEntryKeyCount(position));
}

void TPage::AddToEntryKeyCount(std::int32_t position, std::int32_t delta) {
  if (delta == 0 || IsLeaf() || noKeyStats_ || !HasEntries() || position < 1 || position > keyCount_) return;
  // Every insert and delete passes each node on its way down: one check,
  // and only the count's four bytes logged. The kept total follows.
  const bool totalKnown = SubtreeTotalKnown();
  std::uint8_t* count = Entry(position) + keySize_ + 4;
  const auto from = static_cast<std::uint32_t>(count - Data());
  BeforeChange(from, from + 4);
  PutLittleEndianInt32(count, GetLittleEndianInt32(count) + delta);
  SetDirty(true);
  if (totalKnown) KeepSubtreeTotal(subtreeKeys_ + delta);
}

void TPage::IncEntryKeyCount(std::int32_t position) { AddToEntryKeyCount(position, 1); }

void TPage::DecEntryKeyCount(std::int32_t position) { AddToEntryKeyCount(position, -1); }

std::int64_t TPage::GetSubtreeKeyCount() const {
  if (IsLeaf()) return keyCount_;
  if (!SubtreeTotalKnown()) KeepSubtreeTotal(GetKeysBefore(keyCount_ + 1));
  return subtreeKeys_;
}

inline std::int64_t TPage::SumKeyCounts(std::int32_t from, std::int32_t to) const {
  // Without the per-entry checks of GetEntryKeyCount.
  const std::size_t stride = static_cast<std::size_t>(EntrySize());
  const std::uint8_t* at =
      Data() + static_cast<std::size_t>(from - 1) * stride + static_cast<std::size_t>(keySize_) + 4;
  std::int64_t sum = 0;
  for (std::int32_t i = from; i <= to; ++i, at += stride) sum += GetLittleEndianInt32(at);
  return sum;
}

std::int64_t TPage::GetKeysBefore(std::int32_t position) const {
  if (IsLeaf()) return position - 1;
  if (noKeyStats_ || !HasEntries()) return 0;
  // Every counting search sums these along its path. Past the middle of
  // the page the entries after the position are fewer: they are taken
  // from the page's total, known while its stamp stands, and a pass that
  // sums them all keeps that total for the next search.
  const std::int32_t count = std::min(position - 1, keyCount_);
  if (count <= keyCount_ / 2) return SumKeyCounts(1, count);
  if (SubtreeTotalKnown()) return subtreeKeys_ - SumKeyCounts(count + 1, keyCount_);
  const std::int64_t before = SumKeyCounts(1, count);
  KeepSubtreeTotal(before + SumKeyCounts(count + 1, keyCount_));
  return before;
}

std::uint8_t TPage::GetEntryL(std::int32_t position) const {
  if (!IsCompressedLeaf() || !HasEntries() || position < 1 || position > keyCount_) return 0;
  return Entry(position)[keySize_ + 8];
}

std::uint8_t TPage::GetEntryT(std::int32_t position) const {
  if (!IsCompressedLeaf() || !HasEntries() || position < 1 || position > keyCount_) return 0;
  return Entry(position)[keySize_ + 9];
}

inline std::size_t TPage::GrowByEntries(std::int32_t count) {
  const std::size_t entrySize = static_cast<std::size_t>(EntrySize());
  const std::size_t size = static_cast<std::size_t>(keyCount_ + count) * entrySize;
  // Within the area only the used size moves (as SetDataSize would leave it).
  if (size > AllocatedSize()) {
    ReserveEntries(size);
    SetDataSize(static_cast<std::uint32_t>(size));
  }
  SetUsedSize(static_cast<std::uint32_t>(size));
  return entrySize;
}

void TPage::InsertEntry(const std::uint8_t* key, std::int32_t& position) {
  if (Raw()) return;
  position = std::clamp(position, 0, keyCount_);
  const std::size_t entrySize = GrowByEntries(1);
  const auto tail = static_cast<std::size_t>(keyCount_ - position) * entrySize;
  BeforeShift(static_cast<std::uint32_t>(static_cast<std::size_t>(position) * entrySize),
              static_cast<std::uint32_t>(entrySize), static_cast<std::uint32_t>(tail), true);
  std::uint8_t* at = Data() + static_cast<std::size_t>(position) * entrySize;
  std::memmove(at + entrySize, at, tail);
  std::memset(at, 0, entrySize);
  std::memcpy(at, key, static_cast<std::size_t>(keySize_));
  ++keyCount_;
  ++position;
  SetDirty(true);
}

void TPage::AppendEntry(const std::uint8_t* key, std::int32_t pointer, std::int32_t count) {
  if (Raw()) return;
  // The entries before keep their lead and trail: the new one's follow
  // from the last key.
  const bool formKnown = keyCount_ == 0 || packedFormStamp_ == ChangeStamp();
  const std::size_t entrySize = GrowByEntries(1);
  BeforeEntriesChange(keyCount_ + 1, keyCount_ + 1);
  std::uint8_t* at = Data() + static_cast<std::size_t>(keyCount_) * entrySize;
  // Every byte of the entry is written: key, pointer, then a node's count,
  // or on a compressed leaf a count of 0 with L and T set below.
  std::memcpy(at, key, static_cast<std::size_t>(keySize_));
  PutLittleEndianInt32(at + keySize_, pointer);
  if (entrySize > static_cast<std::size_t>(keySize_) + 4) {
    PutLittleEndianInt32(at + keySize_ + 4, IsLeaf() || noKeyStats_ ? 0 : count);
  }
  ++keyCount_;
  if (IsCompressedLeaf()) {
    packedSize_ += Recompute(keyCount_, keyCount_ - 1, key);
  } else {
    packedSize_ = 0;
  }
  // The change stamp moves on, so a kept subtree total is asked again.
  SetDirty(true);
  packedFormStamp_ = formKnown ? ChangeStamp() : 0;
}

std::size_t TPage::AppendLeafEntries(const std::uint8_t* entries, std::size_t stride, const std::uint32_t* order,
                                     std::size_t count, std::size_t pointerAt) {
  if (Raw()) return count;
  // One page change for the run rather than one per entry.
  const bool formKnown = keyCount_ == 0 || packedFormStamp_ == ChangeStamp();
  const auto entrySize = static_cast<std::size_t>(EntrySize());
  const auto keySize = static_cast<std::size_t>(keySize_);
  const bool compressed = IsCompressedLeaf();
  const std::int32_t dataSize = PageDataSize();
  const std::int32_t maxCount = GetMaxEntryCount();
  // The page's counts and area are held in locals through the run (the
  // entry bytes written would make the compiler load them anew each time).
  std::int32_t keys = keyCount_;
  std::int32_t packed = packedSize_;
  BeforeEntriesChange(keys + 1, static_cast<std::int32_t>(std::min<std::size_t>(
                                    static_cast<std::size_t>(keys) + count,
                                    static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))));
  std::uint8_t* data = Data();
  std::size_t allocated = AllocatedSize();
  std::size_t taken = 0;
  for (; taken < count; ++taken) {
    const std::uint8_t* key = KeyOf(entries, stride, order, taken);
    const std::size_t size = static_cast<std::size_t>(keys + 1) * entrySize;
    if (size > allocated) {
      ReserveEntries(size);
      SetDataSize(static_cast<std::uint32_t>(size));
      data = Data();
      allocated = AllocatedSize();
    }
    std::uint8_t* at = data + static_cast<std::size_t>(keys) * entrySize;
    CopyKey(at, key, keySize);
    std::int32_t pointer;
    std::memcpy(&pointer, key + pointerAt, sizeof pointer);
    PutLittleEndianInt32(at + keySize, pointer);
    if (entrySize > keySize + 4) PutLittleEndianInt32(at + keySize + 4, 0);
    if (compressed) {
      const std::int32_t share = Recompute(keys + 1, keys, key);
      if (packed + share > dataSize) break;
      packed += share;
    } else if (keys + 1 > maxCount) {
      break;
    }
    ++keys;
  }
  keyCount_ = keys;
  if (compressed) packedSize_ = packed;
  SetUsedSize(static_cast<std::uint32_t>(static_cast<std::size_t>(keyCount_) * entrySize));
  if (taken == 0) return 0;
  if (!compressed) packedSize_ = 0;
  SetDirty(true);
  packedFormStamp_ = formKnown ? ChangeStamp() : 0;
  return taken;
}

std::size_t TPage::SaveLeafImage(const std::uint8_t* entries, std::size_t stride, const std::uint32_t* order,
                                 std::size_t count, std::size_t pointerAt, std::int32_t prev, std::int32_t next,
                                 std::uint8_t* image, std::uint32_t& end) const {
  const std::int32_t dataSize = PageDataSize();
  std::uint8_t* area = image + PageHeaderSize;
  std::size_t taken = 0;
  std::int32_t packed = 0;
  std::int32_t filled = 0;
  switch (IsLeaf() ? compression_ : icNone) {
    case icNone: {
      const auto keySize = static_cast<std::size_t>(keySize_);
      taken = std::min(count, static_cast<std::size_t>(std::max(GetMaxEntryCount(), 0)));
      for (std::size_t i = 0; i < taken; ++i, area += keySize + 4) {
        const std::uint8_t* key = KeyOf(entries, stride, order, i);
        CopyKey(area, key, keySize);
        std::int32_t pointer;
        std::memcpy(&pointer, key + pointerAt, sizeof pointer);
        PutLittleEndianInt32(area + keySize, pointer);
      }
      filled = static_cast<std::int32_t>(taken * (keySize + 4));
      break;
    }
    case icDuplicates:
      taken = PackLeafRun<icDuplicates>(entries, stride, order, count, pointerAt, keySize_, unique_, area, dataSize,
                                        packed);
      break;
    case icTrailing:
      taken =
          PackLeafRun<icTrailing>(entries, stride, order, count, pointerAt, keySize_, unique_, area, dataSize, packed);
      break;
    default:
      taken = PackLeafRun<icFull>(entries, stride, order, count, pointerAt, keySize_, unique_, area, dataSize, packed);
      break;
  }
  if (packed != 0) filled = packed;
  PutPageHeader(image, ptLeaf, static_cast<std::int32_t>(taken), prev, next, packed);
  end = static_cast<std::uint32_t>(PageHeaderSize) + static_cast<std::uint32_t>(filled);
  return taken;
}

std::int32_t TPage::GetMaxLeafEntryCount() const {
  if (compression_ == icNone) return keySize_ + 4 > 0 ? PageDataSize() / (keySize_ + 4) : 0;
  return PageDataSize() / (compression_ == icFull ? 6 : 5);
}

void TPage::DeleteEntry(std::int32_t& position) {
  if (!HasEntries() || position < 1 || position > keyCount_) return;
  const std::size_t entrySize = static_cast<std::size_t>(EntrySize());
  // Without the last entry the others follow the same keys as before.
  const bool last = position == keyCount_;
  const auto tail = static_cast<std::size_t>(keyCount_ - position) * entrySize;
  BeforeShift(static_cast<std::uint32_t>(static_cast<std::size_t>(position - 1) * entrySize),
              static_cast<std::uint32_t>(entrySize), static_cast<std::uint32_t>(tail), false);
  std::uint8_t* at = Entry(position);
  std::memmove(at, at + entrySize, tail);
  --keyCount_;
  SetUsedSize(static_cast<std::uint32_t>(static_cast<std::size_t>(keyCount_) * entrySize));
  position = std::min(position, keyCount_);
  if (last) {
    SetDirtyKeepingForm();
  } else {
    SetDirty(true);
  }
}

// A page filled entry by entry takes room for all it holds before its split
// at once, instead of moving its entries at each growth. A compressed leaf
// holds more than that count: past it the room doubles, up to what the
// smallest packed entries would fill, so a leaf filled to its end moves its
// entries a few times rather than at every insert.
void TPage::ReserveEntries(std::size_t size) {
  const auto entrySize = static_cast<std::size_t>(EntrySize());
  const auto full = static_cast<std::size_t>(GetMaxEntryCount() + 1) * entrySize;
  std::size_t wanted = std::max(size, full);
  if (size > full && IsCompressedLeaf()) {
    const auto packedMinimum = static_cast<std::size_t>(compression_ == icFull ? 6 : 5);
    const std::size_t most = (static_cast<std::size_t>(PageDataSize()) / packedMinimum + 2) * entrySize;
    wanted = std::max(size, std::min(most, 2 * static_cast<std::size_t>(AllocatedSize())));
  }
  ReserveData(static_cast<std::uint32_t>(wanted));
}

void TPage::TakeEntriesAfter(TPage& source, std::int32_t keep) {
  if (Raw() || source.Raw() || source.keySize_ != keySize_ || source.entrySize_ != entrySize_) return;
  keep = std::clamp(keep, 0, source.keyCount_);
  const std::int32_t moved = source.keyCount_ - keep;
  if (moved == 0) return;
  const std::size_t entrySize = GrowByEntries(moved);
  BeforeEntriesChange(keyCount_ + 1, keyCount_ + moved);
  std::memcpy(Data() + static_cast<std::size_t>(keyCount_) * entrySize,
              source.Data() + static_cast<std::size_t>(keep) * entrySize, static_cast<std::size_t>(moved) * entrySize);
  keyCount_ += moved;
  SetDirty(true);
  source.keyCount_ = keep;
  source.SetUsedSize(static_cast<std::uint32_t>(static_cast<std::size_t>(keep) * entrySize));
  source.SetDirty(true);
}

inline int TPage::PrefixWith(std::int32_t position, std::int32_t before) const {
  if (before < 1) return 0;
  return SharedLead(Entry(before), Entry(position), keySize_);
}

inline int TPage::TrailingZeros(std::int32_t position, int lead) const {
  return TrailOf(Entry(position), keySize_, unique_, lead);
}

inline std::int32_t TPage::Recompute(std::int32_t position, std::int32_t before, const std::uint8_t* key) {
  std::uint8_t* entry = Entry(position);
  int lead = 0;
  int trail = 0;
  if (compression_ == icDuplicates || compression_ == icFull) {
    // The caller's key is compared rather than the bytes just stored from
    // it: a wider read across the several stores that wrote them would wait
    // for them to land.
    if (key != nullptr) {
      lead = before < 1 ? 0 : SharedLead(Entry(before), key, keySize_);
    } else {
      lead = std::min(PrefixWith(position, before), MaxLT);
    }
  }
  if (compression_ == icTrailing || compression_ == icFull) trail = TrailingZeros(position, lead);
  entry[keySize_ + 8] = static_cast<std::uint8_t>(lead);
  entry[keySize_ + 9] = static_cast<std::uint8_t>(trail);
  return ShareOf(lead, trail);
}

inline std::int32_t TPage::Share(std::int32_t position) const {
  return ShareOf(GetEntryL(position), GetEntryT(position));
}

inline std::int32_t TPage::ShareOf(std::int32_t lead, std::int32_t trail) const {
  switch (compression_) {
    case icDuplicates: return keySize_ - lead + 5;
    case icTrailing: return keySize_ - trail + 5;
    case icFull: return keySize_ - lead - trail + 6;
    default: return keySize_ + 4;
  }
}

void TPage::CompressEntry(std::int32_t position, bool inserted) {
  if (!IsCompressedLeaf()) {
    if (packedSize_ != 0) SetDirty(true);
    packedSize_ = 0;
    return;
  }
  if (position < 1 || position > keyCount_) return;
  const bool chained = compression_ != icTrailing;
  BeforeEntriesChange(position, chained ? std::min(position + 1, keyCount_) : position);
  if (inserted) {
    packedSize_ += Recompute(position, position - 1);
    if (chained && position < keyCount_) {
      packedSize_ -= Share(position + 1);
      packedSize_ += Recompute(position + 1, position);
    }
  } else {
    packedSize_ -= Share(position);
    if (chained && position < keyCount_) {
      packedSize_ -= Share(position + 1);
      // The next entry will follow the one before the removed entry.
      packedSize_ += Recompute(position + 1, position - 1);
    }
  }
  // Before the last entry goes, no other entry's lead or trail changes.
  if (!inserted && position == keyCount_) {
    SetDirtyKeepingForm();
  } else {
    SetDirty(true);
  }
}

void TPage::RecalcUsedSize() {
  if (!IsCompressedLeaf()) {
    packedSize_ = 0;
    return;
  }
  std::int32_t sum = 0;
  for (std::int32_t i = 1; i <= keyCount_; ++i) sum += Share(i);
  packedSize_ = sum;
}

std::int32_t TPage::GetMaxEntryCount() const {
  const std::int32_t dataSize = PageDataSize();
  if (!IsLeaf() && !noKeyStats_) return dataSize / (keySize_ + 8);
  return keySize_ + 4 > 0 ? dataSize / (keySize_ + 4) : 0;
}

bool TPage::IsOverfull() const {
  if (IsCompressedLeaf()) return packedSize_ > PageDataSize();
  return keyCount_ > GetMaxEntryCount();
}

void TPage::AssignFields(const TPage& page) {
  pageType_ = page.pageType_;
  keyCount_ = page.keyCount_;
  prevPage_ = page.prevPage_;
  nextPage_ = page.nextPage_;
  packedSize_ = page.packedSize_;
  keySize_ = page.keySize_;
  entrySize_ = page.entrySize_;
  unique_ = page.unique_;
  noKeyStats_ = page.noKeyStats_;
  compression_ = page.compression_;
  corrupt_ = page.corrupt_;
}

void TPage::Assign(const TBuffer& other) {
  BeforeWholeChange();
  const auto& page = static_cast<const TPage&>(other);
  AssignFields(page);
  SetDataSize(page.UsedSize());
  SetUsedSize(page.UsedSize());
  if (page.UsedSize() > 0) std::memcpy(Data(), page.Data(), page.UsedSize());
  SetDirty(page.Dirty());
  SetBufferNumber(page.BlockNumber());
}

void TPage::AssignShape(const TBuffer& other) {
  AssignFields(static_cast<const TPage&>(other));
  TBuffer::AssignShape(other);
}

void TPage::LoadFromBuffer(const std::uint8_t* image) {
  BeforeWholeChange();
  const std::int32_t pageSize = static_cast<std::int32_t>(Owner().GetBlockSize());
  auto& file = static_cast<TIndexFile&>(Owner());
  // Only an enciphered page needs a copy to be deciphered in.
  std::vector<std::uint8_t> deciphered;
  const std::uint8_t* plain = image;
  if (file.IsHeaderEncrypted()) {
    deciphered.assign(image, image + pageSize);
    file.Owner().DecryptBuffer(deciphered.data(), static_cast<std::uint32_t>(pageSize));
    plain = deciphered.data();
  }
  pageType_ = plain[0];
  keyCount_ = plain[1] | (plain[2] << 8);
  prevPage_ = GetLittleEndianInt32(plain + 3);
  nextPage_ = GetLittleEndianInt32(plain + 7);
  packedSize_ = plain[11] | (plain[12] << 8);
  corrupt_ = false;
  entrySize_ = EntrySizeOfShape();
  const std::int32_t areaSize = pageSize - static_cast<std::int32_t>(PageHeaderSize);
  if (Raw()) {
    ResetDataSize();
    std::memcpy(Data(), plain + PageHeaderSize, static_cast<std::size_t>(areaSize));
  } else if (pageType_ > ptTextParams || !UnpackEntries(plain + PageHeaderSize, areaSize)) {
    // Nothing of it is trusted; whoever asks for it gets 8965.
    corrupt_ = true;
    keyCount_ = 0;
    packedSize_ = 0;
    ResetDataSize();
  }
  SetDirty(false);
}

bool TPage::UnpackEntries(const std::uint8_t* area, std::int32_t areaSize) {
  const std::int32_t packedMinimum = compression_ == icFull ? 6 : 5;
  const std::int32_t minimum = IsCompressedLeaf() ? packedMinimum : entrySize_;
  if (keyCount_ > areaSize / std::max(minimum, 1)) return false;
  const std::size_t size = static_cast<std::size_t>(keyCount_) * static_cast<std::size_t>(EntrySize());
  SetDataSize(static_cast<std::uint32_t>(size));
  SetUsedSize(static_cast<std::uint32_t>(size));
  if (!IsCompressedLeaf()) {
    // Held as the disk holds them (the count above keeps them within the
    // area): one copy.
    if (size > 0) std::memcpy(Data(), area, size);
    return true;
  }
  switch (compression_) {
    case icDuplicates:
      return UnpackLeaf<icDuplicates>(Data(), EntrySize(), keyCount_, keySize_, unique_, area, areaSize);
    case icTrailing: return UnpackLeaf<icTrailing>(Data(), EntrySize(), keyCount_, keySize_, unique_, area, areaSize);
    default: return UnpackLeaf<icFull>(Data(), EntrySize(), keyCount_, keySize_, unique_, area, areaSize);
  }
}

std::int32_t TPage::PackEntries(std::uint8_t* area, std::int32_t areaSize) {
  const std::int32_t k = keySize_;
  // Entries held as the disk holds them go out in one copy.
  if (!IsCompressedLeaf()) {
    const std::int64_t size = static_cast<std::int64_t>(keyCount_) * entrySize_;
    if (size > areaSize) Owner().RaiseBuffersCorrupt();
    if (size > 0) std::memcpy(area, Data(), static_cast<std::size_t>(size));
    return static_cast<std::int32_t>(size);
  }
  // A page filled by appends alone already holds each entry's lead and
  // trail as its keys give them; else they follow from the keys as they
  // stand, so the packed form always unpacks to these keys.
  if (packedFormStamp_ != ChangeStamp()) {
    for (std::int32_t i = 1; i <= keyCount_; ++i) Recompute(i, i - 1);
  }
  const auto stride = static_cast<std::size_t>(EntrySize());
  std::int32_t packed = -1;
  switch (compression_) {
    case icDuplicates: packed = PackLeaf<icDuplicates>(Data(), stride, keyCount_, k, unique_, area, areaSize); break;
    case icTrailing: packed = PackLeaf<icTrailing>(Data(), stride, keyCount_, k, unique_, area, areaSize); break;
    default: packed = PackLeaf<icFull>(Data(), stride, keyCount_, k, unique_, area, areaSize); break;
  }
  if (packed < 0) Owner().RaiseBuffersCorrupt();
  return packed;
}

void TPage::SaveToBuffer(std::uint8_t* image) { SaveToImage(image, Owner().GetBlockSize()); }

std::uint32_t TPage::SaveToImage(std::uint8_t* image, std::uint32_t zeroFrom) {
  const std::int32_t pageSize = static_cast<std::int32_t>(Owner().GetBlockSize());
  const std::int32_t areaSize = pageSize - static_cast<std::int32_t>(PageHeaderSize);
  // Every header byte is set below; of the area, only what the entries
  // leave and the image does not hold as zero already is cleared.
  std::int32_t filled = 0;
  if (Raw()) {
    filled = std::min<std::int32_t>(areaSize, static_cast<std::int32_t>(AllocatedSize()));
    std::memcpy(image + PageHeaderSize, Data(), static_cast<std::size_t>(filled));
  } else {
    filled = PackEntries(image + PageHeaderSize, areaSize);
    packedSize_ = IsCompressedLeaf() ? filled : 0;
  }
  const std::int32_t end = static_cast<std::int32_t>(PageHeaderSize) + filled;
  const std::int32_t zero = static_cast<std::int32_t>(std::min<std::uint32_t>(zeroFrom, pageSize));
  if (zero > end) std::memset(image + end, 0, static_cast<std::size_t>(zero - end));
  PutPageHeader(image, pageType_, keyCount_, prevPage_, nextPage_, packedSize_);
  auto& file = static_cast<TIndexFile&>(Owner());
  const bool enciphered = file.IsHeaderEncrypted();
  if (enciphered) file.Owner().EncryptBuffer(image, static_cast<std::uint32_t>(pageSize));
  SetDirty(false);
  // Packing set every lead and trail from the keys.
  packedFormStamp_ = Raw() ? 0 : ChangeStamp();
  return static_cast<std::uint32_t>(enciphered ? pageSize : end);
}

}  // namespace pictova::db
