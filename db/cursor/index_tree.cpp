// The walk over the active index's B-tree: the one bounded descent and
// what is built on it (bounds, ordinals, look-ups, inserts and deletes with
// the per-entry key counts kept on the way down, page splits and the growth
// of a new root, the merging and borrowing of under-full node pages, the
// removal of empty leaves and the collapse of the root).

#include "db/cursor/index_tree.h"

#include <algorithm>
#include <cstring>

#include "db/storage/data_session.h"
#include "db/storage/error_codes.h"
#include "db/storage/index_file.h"

namespace pictova::db {

namespace {

// A page's key size never passes MaxKeySize: a copy needs no heap.
struct TEntryCopy {
  std::array<std::uint8_t, MaxKeySize> Key;
  std::int32_t Pointer = 0;
  std::int32_t Count = 0;
};

TEntryCopy CopyEntry(const TPage& page, std::int32_t entry) {
  TEntryCopy copy;
  std::memcpy(copy.Key.data(), page.GetEntryKey(entry), static_cast<std::size_t>(page.KeySize()));
  copy.Pointer = page.GetEntryPointer(entry);
  copy.Count = page.GetEntryKeyCount(entry);
  return copy;
}

// Puts an entry after `before` entries of the page.
void PutEntry(TPage& page, std::int32_t before, const TEntryCopy& copy) {
  std::int32_t position = before;
  page.InsertEntry(copy.Key.data(), position);
  page.SetEntryPointer(position, copy.Pointer);
  page.SetEntryKeyCount(position, copy.Count);
  page.CompressEntry(position, true);
}

// Removes an entry, keeping the packing of a compressed leaf right.
void DropEntry(TPage& page, std::int32_t entry) {
  page.CompressEntry(entry, false);
  std::int32_t position = entry;
  page.DeleteEntry(position);
}

void Repack(TPage& page) {
  for (std::int32_t i = 1; i <= page.GetKeyCount(); ++i) page.CompressEntry(i, true);
  page.RecalcUsedSize();
}

// The most bytes one window read takes, and the fewest pages worth it.
constexpr std::int64_t WindowBytes = 64 * 1024;
constexpr std::int32_t FirstWindowPages = 8;

}  // namespace

const TPage* TDataCursor::TIndexTree::WindowLeaf(std::int32_t number) {
  TIndexFile& file = cursor_.table_->IndexFile();
  if (number < 1 || number > cursor_.table_->GetIndexPageCount() || file.PeekBuffer(number) != nullptr) {
    return nullptr;
  }
  const std::int64_t pageSize = file.GetBlockSize();
  if (windowWanted_ < 0) return nullptr;
  if (number < windowFirst_ || number >= windowFirst_ + windowPages_) {
    // A window that served a single leaf did not pay: the next reads
    // fewer pages, and below two the pool serves the rest of the walk.
    if (windowWanted_ == 0) {
      windowWanted_ = FirstWindowPages;
    } else {
      windowWanted_ = windowServed_ > 1 ? windowWanted_ * 2 : windowWanted_ / 2;
    }
    windowWanted_ = static_cast<std::int32_t>(
        std::min<std::int64_t>(windowWanted_, std::max<std::int64_t>(1, WindowBytes / pageSize)));
    windowPages_ = 0;
    windowServed_ = 0;
    if (windowWanted_ < 2) {
      windowWanted_ = -1;
      return nullptr;
    }
    // As a page missing from the pool: the table changed by another
    // session starts the operation again.
    const TDataSession* session = cursor_.GetSession();
    if ((session == nullptr || !session->StrictChangeDetection()) && cursor_.ReadLockAndCheckChanges()) {
      throw TTableChanged{};
    }
    window_.resize(static_cast<std::size_t>(windowWanted_ * pageSize));
    windowFirst_ = number;
    windowPages_ = file.ReadPageImages(number, windowWanted_, window_.data());
    if (windowPages_ < 1) return nullptr;
  }
  if (!windowPage_) windowPage_ = file.NewBuffer();
  auto& page = static_cast<TPage&>(*windowPage_);
  // Readied as the pool readies a buffer it reuses: the load writes every
  // byte of the entries it gives, so the area is not cleared first.
  page.ClearForLoad(cursor_.active_.Number);
  page.SetBufferNumber(number);
  page.LoadFromBuffer(window_.data() + static_cast<std::int64_t>(number - windowFirst_) * pageSize);
  if (page.IsCorrupt()) file.RaiseBuffersCorrupt();
  if (!page.MatchesIndex(cursor_.active_.Number)) cursor_.Raise(errPageBuffersCorrupt);
  ++windowServed_;
  return &page;
}

void TDataCursor::TIndexTree::EndWindow() {
  windowFirst_ = 0;
  windowPages_ = 0;
  windowWanted_ = 0;
  windowServed_ = 0;
  windowPage_.reset();
}

std::int32_t TDataCursor::TIndexTree::Root() const {
  const std::uint8_t index = cursor_.active_.Number;
  if (index == NaturalOrder || index == OpeningIndex) return 0;
  return cursor_.table_->GetIndexRootPage(index);
}

TDataCursor::TIndexTree::TPlainEntries TDataCursor::TIndexTree::PlainEntries(const TPage& page) const {
  TPlainEntries plain;
  const std::int32_t length = std::min(KeyLength(), static_cast<std::int32_t>(KeyBufferSize));
  if (!cursor_.active_.PlainCompare || length <= 0 || length > page.KeySize()) return plain;
  plain.First = page.GetEntryKey(1);
  plain.Stride = static_cast<std::size_t>(page.EntrySize());
  plain.Length = static_cast<std::size_t>(length);
  return plain;
}

template <class Sign>
std::int32_t TDataCursor::TIndexTree::LastNotAbove(std::int32_t count, Sign&& sign) {
  std::int32_t low = 1;
  std::int32_t high = count;
  std::int32_t found = 0;
  while (low <= high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (sign(middle) <= 0) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return std::max(found, 1);
}

template <class Sign>
std::int32_t TDataCursor::TIndexTree::FirstNotBelow(std::int32_t count, Sign&& sign) {
  std::int32_t low = 1;
  std::int32_t high = count;
  std::int32_t found = count + 1;
  while (low <= high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (sign(middle) >= 0) {
      found = middle;
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return found;
}

template <class Search>
std::int32_t TDataCursor::TIndexTree::SearchEntries(const TPage& page, const std::uint8_t* key, Search&& search) const {
  const TPlainEntries plain = PlainEntries(page);
  const std::int32_t count = page.GetKeyCount();
  if (plain.First == nullptr) {
    return search(count, [&](std::int32_t position) { return Compare(page.GetEntryKey(position), key); });
  }
  // Keys of four to eight bytes are searched as numbers (WordsBefore).
  const std::size_t length = plain.Length;
  return search(count, [&](std::int32_t position) { return CompareBytes(plain.At(position), key, length); });
}

namespace {

// A plain key of four to eight bytes as the number its bytes make, most
// significant first, so that numbers order as the keys do; from its first
// four bytes and its last four, which overlap below eight.
inline std::uint64_t KeyWord(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t high;
  std::uint32_t low;
  std::memcpy(&high, bytes, sizeof high);
  std::memcpy(&low, bytes + length - 4, sizeof low);
  if constexpr (std::endian::native == std::endian::little) {
    high = __builtin_bswap32(high);
    low = __builtin_bswap32(low);
  }
  const auto extra = static_cast<unsigned>(8 * (length - 4));
  return (std::uint64_t{high} << extra) | (std::uint64_t{low} & ((std::uint64_t{1} << extra) - 1));
}

// The same number for an entry's key, read as one word: the pointer that
// follows every key in its entry keeps the eight bytes inside the entry.
inline std::uint64_t EntryKeyWord(const std::uint8_t* bytes, unsigned shift) {
  return LoadBigEndianWord(bytes) >> shift;
}

// How many of a page's sorted plain keys of four to eight bytes (an
// integer's, mostly) lie below `key` (or, with `OrEqual`, not above it):
// the entries are halved by the comparison of one number each time, the
// half kept chosen without a branch. `first` is entry 1's key, `stride`
// the distance between entries, `count` at least 1.
template <bool OrEqual>
std::int32_t WordsBefore(const std::uint8_t* first, std::size_t stride, std::size_t length, std::int32_t count,
                         const std::uint8_t* key) {
  const std::uint64_t wanted = KeyWord(key, length);
  const auto shift = static_cast<unsigned>(64 - 8 * length);
  const auto before = [&](const std::uint8_t* entry) {
    const std::uint64_t word = EntryKeyWord(entry, shift);
    return OrEqual ? word <= wanted : word < wanted;
  };
  // Every entry before index `base` (from 0) is counted; `base` itself
  // may be.
  std::size_t base = 0;
  auto left = static_cast<std::size_t>(count);
  while (left > 1) {
    const std::size_t half = left / 2;
    base = before(first + (base + half) * stride) ? base + half : base;
    left -= half;
  }
  return static_cast<std::int32_t>(base) + (before(first + base * stride) ? 1 : 0);
}

// Whether a page's keys are searched as numbers (WordsBefore).
inline bool WordKeys(const std::uint8_t* first, std::size_t length, std::int32_t count) {
  return first != nullptr && length >= 4 && length <= 8 && count >= 1;
}

}  // namespace

std::int32_t TDataCursor::TIndexTree::SearchNode(const TPage& page, const std::uint8_t* key) const {
  const TPlainEntries plain = PlainEntries(page);
  const std::int32_t count = page.GetKeyCount();
  if (WordKeys(plain.First, plain.Length, count)) {
    return std::max(WordsBefore<true>(plain.First, plain.Stride, plain.Length, count, key), 1);
  }
  return SearchEntries(page, key, [](std::int32_t count, auto&& sign) { return LastNotAbove(count, sign); });
}

std::int32_t TDataCursor::TIndexTree::SearchLeaf(const TPage& page, const std::uint8_t* key) const {
  const TPlainEntries plain = PlainEntries(page);
  const std::int32_t count = page.GetKeyCount();
  if (WordKeys(plain.First, plain.Length, count)) {
    return WordsBefore<false>(plain.First, plain.Stride, plain.Length, count, key) + 1;
  }
  return SearchEntries(page, key, [](std::int32_t count, auto&& sign) { return FirstNotBelow(count, sign); });
}

std::int32_t TDataCursor::TIndexTree::SearchNodeFromEnd(const TPage& page, const std::uint8_t* key) const {
  const std::int32_t count = page.GetKeyCount();
  if (count > 1 && Compare(page.GetEntryKey(count), key) <= 0) return count;
  return SearchNode(page, key);
}

std::int32_t TDataCursor::TIndexTree::SearchLeafFromEnd(const TPage& page, const std::uint8_t* key) const {
  const std::int32_t count = page.GetKeyCount();
  if (count > 0 && Compare(page.GetEntryKey(count), key) < 0) return count + 1;
  return SearchLeaf(page, key);
}

std::int32_t TDataCursor::TIndexTree::SearchAbove(const TPage& page, const std::uint8_t* key) const {
  std::int32_t low = 1;
  std::int32_t high = page.GetKeyCount();
  std::int32_t found = page.GetKeyCount() + 1;
  while (low <= high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (Compare(page.GetEntryKey(middle), key) > 0) {
      found = middle;
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return found;
}

std::int32_t TDataCursor::TIndexTree::SearchNodeCounting(const TPage& page, const std::uint8_t* key,
                                                         std::int32_t& ordinal) const {
  const std::int32_t entry = SearchNode(page, key);
  ordinal += static_cast<std::int32_t>(page.GetKeysBefore(entry));
  return entry;
}

bool TDataCursor::TIndexTree::LoadSibling(TPage& leaf, bool forward) {
  const std::int32_t number = forward ? leaf.GetNextPage() : leaf.GetPrevPage();
  if (number == 0) return false;
  TPinnedPage pinned(cursor_);
  TPage& page = pinned.Fetch(number);
  if (!page.IsLeaf() || page.GetKeyCount() < 1) cursor_.Raise(errPageBuffersCorrupt);
  leaf.Assign(page);
  return true;
}

// Searches.

bool TDataCursor::TIndexTree::LowerBound(const std::uint8_t* key, TPage& leaf, std::int32_t& entry,
                                         std::int32_t& ordinal) {
  return Bound(key, false, leaf, entry, ordinal);
}

bool TDataCursor::TIndexTree::UpperBound(const std::uint8_t* key, TPage& leaf, std::int32_t& entry,
                                         std::int32_t& ordinal) {
  return Bound(key, true, leaf, entry, ordinal);
}

bool TDataCursor::TIndexTree::Bound(const std::uint8_t* key, bool upper, TPage& leaf, std::int32_t& entry,
                                    std::int32_t& ordinal) {
  const std::int32_t root = Root();
  ordinal = 0;
  entry = 0;
  if (root == 0) return false;
  return Descend(
      root,
      [&](TPage& page) { return SearchNodeCounting(page, key, ordinal); },
      [&](TPage& page, TPinnedPage& pinned) {
        // The lower bound is the first entry not below the key, the upper
        // one the entry before the first above it.
        const std::int32_t position = upper ? SearchAbove(page, key) - 1 : SearchLeaf(page, key);
        leaf.Assign(page);
        pinned.Release();
        ordinal += position;
        entry = position;
        if (!upper && position > leaf.GetKeyCount() && LoadSibling(leaf, true)) entry = 1;
        if (upper && position < 1 && LoadSibling(leaf, false)) entry = leaf.GetKeyCount();
        return true;
      });
}

bool TDataCursor::TIndexTree::ToOrdinal(std::int32_t ordinal, TPage& leaf, std::int32_t& entry) {
  const std::int32_t root = Root();
  entry = 0;
  if (root == 0 || ordinal < 1) return false;
  std::int32_t remaining = ordinal;
  return Descend(
      root,
      [&](TPage& page) {
        std::int32_t position = 1;
        while (position < page.GetKeyCount()) {
          const std::int32_t below = page.GetEntryKeyCount(position);
          if (below < 0) cursor_.Raise(errPageBuffersCorrupt);  // only a damaged page counts below zero
          if (remaining <= below) break;
          remaining -= below;
          ++position;
        }
        return position;
      },
      [&](TPage& page, TPinnedPage&) {
        if (remaining > page.GetKeyCount()) return false;
        leaf.Assign(page);
        entry = remaining;
        return true;
      });
}

bool TDataCursor::TIndexTree::ToLast(TPage& leaf, std::int32_t& entry) {
  const std::int32_t root = Root();
  entry = 0;
  if (root == 0) return false;
  const bool found = Descend(
      root, [](TPage& page) { return page.GetKeyCount(); },
      [&](TPage& page, TPinnedPage&) {
        if (page.GetKeyCount() < 1) return false;
        leaf.Assign(page);
        entry = page.GetKeyCount();
        return true;
      });
  // A last subtree without keys: the counted way finds the key before it.
  if (found) return true;
  const std::int64_t count = KeyCount();
  return count >= 1 && ToOrdinal(static_cast<std::int32_t>(count), leaf, entry);
}

bool TDataCursor::TIndexTree::Contains(const std::uint8_t* key) {
  if (AboveLastKey(key)) return false;
  return FindExact(key, KeyLength(), [](const TPage&, std::int32_t, std::int32_t) {}, false);
}

bool TDataCursor::TIndexTree::AboveLastKey(const std::uint8_t* key) const {
  const std::uint8_t index = cursor_.active_.Number;
  if (index >= IndexSlotCount) return false;
  const TLastLeaf& last = lastLeaf_[index];
  if (last.Page == 0 || static_cast<std::int32_t>(last.Key.size()) != KeyLength() || last.Root != Root()) {
    return false;
  }
  const TBuffer* leaf = cursor_.table_->IndexFile().PeekBuffer(last.Page);
  if (leaf == nullptr || leaf->ChangeStamp() != last.Stamp) return false;
  return Compare(key, last.Key.data()) > 0;
}

void TDataCursor::TIndexTree::NoteLastLeaf(const TPage& leaf, const std::uint8_t* key) {
  const std::uint8_t index = cursor_.active_.Number;
  if (index >= IndexSlotCount) return;
  TLastLeaf& last = lastLeaf_[index];
  last.Root = cursor_.table_->GetIndexRootPage(index);
  last.Page = leaf.BlockNumber();
  last.Stamp = leaf.ChangeStamp();
  last.Key.assign(key, key + KeyLength());
}

void TDataCursor::TIndexTree::NoteFoundLeaf(const TPage& leaf) {
  const std::uint8_t index = cursor_.active_.Number;
  if (index < IndexSlotCount) foundLeaf_[index] = {leaf.BlockNumber(), leaf.ChangeStamp()};
}

const TPage* TDataCursor::TIndexTree::FoundLeafHolding(const std::uint8_t* key, TPinnedPage& pinned) {
  const std::uint8_t index = cursor_.active_.Number;
  if (index >= IndexSlotCount) return nullptr;
  const TFoundLeaf& hint = foundLeaf_[index];
  if (hint.Page == 0 || hint.Page > cursor_.table_->GetIndexPageCount()) return nullptr;
  // Every change of a pooled page, and every load of one, gives it a new
  // stamp: with the same stamp the leaf holds what it held, and no key
  // between its first and last can be anywhere else in the tree.
  const TBuffer* pooled = cursor_.table_->IndexFile().PeekBuffer(hint.Page);
  if (pooled == nullptr || pooled->ChangeStamp() != hint.Stamp) return nullptr;
  const TPage& leaf = pinned.Fetch(hint.Page);
  const std::int32_t count = leaf.GetKeyCount();
  if (!leaf.IsLeaf() || count < 1 || Compare(leaf.GetEntryKey(1), key) >= 0 ||
      Compare(key, leaf.GetEntryKey(count)) > 0) {
    pinned.Release();
    return nullptr;
  }
  return &leaf;
}

bool TDataCursor::TIndexTree::Step(TPage& leaf, std::int32_t& entry, std::int32_t& ordinal, bool forward) {
  if (forward) {
    if (entry < leaf.GetKeyCount()) {
      ++entry;
      ++ordinal;
      return true;
    }
    if (!LoadSibling(leaf, true)) return false;
    entry = 1;
    ++ordinal;
    return true;
  }
  if (entry > 1) {
    --entry;
    --ordinal;
    return true;
  }
  if (!LoadSibling(leaf, false)) return false;
  entry = leaf.GetKeyCount();
  --ordinal;
  return true;
}

std::int64_t TDataCursor::TIndexTree::KeyCount() {
  const std::int32_t root = Root();
  if (root == 0) return 0;
  // Every descent passes the root, so the pool mostly holds it: its count
  // is read there, after the checks a fetch makes, without a pin.
  if (const TBuffer* pooled = cursor_.table_->IndexFile().PeekBuffer(root)) {
    const auto& page = static_cast<const TPage&>(*pooled);
    if (root <= cursor_.table_->GetIndexPageCount() && !page.IsCorrupt() && page.MatchesIndex(cursor_.active_.Number)) {
      return page.GetSubtreeKeyCount();
    }
  }
  TPinnedPage pinned(cursor_);
  return pinned.Fetch(root).GetSubtreeKeyCount();
}

// Insert.

void TDataCursor::TIndexTree::PropagateFirstKey(int level, const TPage* child) {
  // Not zeroed: a key's bytes are copied in before they are read. A sweep
  // in key order comes here for every change.
  TKeyBuffer first;
  {
    TPinnedPage pinned(cursor_);
    const TPage& page = child != nullptr ? *child : pinned.Fetch(pathPage_[level]);
    if (page.GetKeyCount() < 1) return;
    const auto size = static_cast<std::size_t>(page.KeySize());
    if (size > first.size()) cursor_.Raise(errPageBuffersCorrupt);
    std::memcpy(first.data(), page.GetEntryKey(1), size);
  }
  // A parent whose first entry takes the key has it as its own first key
  // now: the same key goes on up, with no read of the parent as a child.
  for (int at = level; at > 1; --at) {
    TPinnedPage parent(cursor_);
    TPage& page = parent.Fetch(pathPage_[at - 1]);
    page.SetEntryKey(pathEntry_[at - 1], first.data());
    if (pathEntry_[at - 1] != 1) return;
  }
}

void TDataCursor::TIndexTree::Insert(const std::uint8_t* key, std::int32_t recordNumber) {
  const std::uint8_t index = cursor_.active_.Number;
  const std::int32_t root = cursor_.table_->GetIndexRootPage(index);
  if (root == 0) {
    TPage* page = nullptr;
    const std::int32_t number = cursor_.NewIndexPage(page, index);
    TPinnedPage pinned(cursor_);
    pinned.Adopt(page);
    page->SetPageType(ptRootLeaf);
    // The first key of an empty page: put at its end, every byte of the
    // entry written at once (as an insert, a pointer and a packing would).
    page->AppendEntry(key, recordNumber, 0);
    cursor_.table_->SetIndexRootPage(index, number);
    InOrder() = true;
    return;
  }
  const bool fromEnd = InOrder();
  Descend(
      root,
      [&](TPage& page) {
        const std::int32_t entry = fromEnd ? SearchNodeFromEnd(page, key) : SearchNode(page, key);
        page.IncEntryKeyCount(entry);
        return entry;
      },
      [&](TPage& page, TPinnedPage&) { PutIntoLeaf(page, key, recordNumber, fromEnd); });
}

void TDataCursor::TIndexTree::PutIntoLeaf(TPage& page, const std::uint8_t* key, std::int32_t recordNumber, bool fromEnd,
                                          bool firstChanged) {
  const std::uint8_t index = cursor_.active_.Number;
  // After the last entry whose key is not above the new one.
  std::int32_t position = (fromEnd ? SearchLeafFromEnd(page, key) : SearchLeaf(page, key)) - 1;
  while (position < page.GetKeyCount() && Compare(page.GetEntryKey(position + 1), key) <= 0) ++position;
  const bool atEnd = position == page.GetKeyCount();
  InOrder() = atEnd && page.GetNextPage() == 0;
  if (atEnd) {
    // Keys in order land here: the entry is written whole, with its
    // pointer and packing, in one change of the page.
    page.AppendEntry(key, recordNumber, 0);
    ++position;
  } else {
    page.InsertEntry(key, position);
    page.SetEntryPointer(position, recordNumber);
    page.CompressEntry(position, true);
  }
  pathEntry_[levels_] = position;
  if (position == 1 || firstChanged) PropagateFirstKey(levels_, &page);
  const bool split = page.IsOverfull();
  if (split) SplitPage(levels_, page, position == page.GetKeyCount() && page.GetNextPage() == 0);
  if (InOrder() && !split) {
    NoteLastLeaf(page, key);
  } else if (index < IndexSlotCount) {
    lastLeaf_[index].Page = 0;
  }
}

void TDataCursor::TIndexTree::SplitPage(int level, TPage& page, bool atEnd) {
  const std::uint8_t index = cursor_.active_.Number;
  const bool node = !page.IsLeaf();
  TPage* fresh = nullptr;
  const std::int32_t freshNumber = cursor_.NewIndexPage(fresh, index);
  TPinnedPage pinnedFresh(cursor_);
  pinnedFresh.Adopt(fresh);
  fresh->SetPageType(node ? ptInner : ptLeaf);
  const std::int32_t count = page.GetKeyCount();
  // Keys in order never come back to a page they left: it stays full.
  const std::int32_t keep = atEnd && count > 1 ? count - 1 : (count + 1) / 2;
  fresh->TakeEntriesAfter(page, keep);
  page.SetPageType(node ? ptInner : ptLeaf);
  // Link the new page after the old one.
  const std::int32_t pageNumber = page.BlockNumber();
  const std::int32_t after = page.GetNextPage();
  fresh->SetNextPage(after);
  fresh->SetPrevPage(pageNumber);
  page.SetNextPage(freshNumber);
  if (after != 0) {
    TPinnedPage following(cursor_);
    following.Fetch(after).SetPrevPage(freshNumber);
  }
  // Cut at its end, the page's packing stands; only its size is new.
  if (atEnd && count > 1) {
    page.RecalcUsedSize();
  } else {
    Repack(page);
  }
  Repack(*fresh);
  if (!node && page.Compression() != icNone) {
    // Compressed leaves are balanced by their packed sizes.
    bool balanced = !(atEnd && count > 1);
    while (page.IsOverfull() && page.GetKeyCount() > 1) {
      const std::int32_t last = page.GetKeyCount();
      const TEntryCopy moved = CopyEntry(page, last);
      DropEntry(page, last);
      PutEntry(*fresh, 0, moved);
      balanced = true;
    }
    while (fresh->IsOverfull() && fresh->GetKeyCount() > 1) {
      const TEntryCopy moved = CopyEntry(*fresh, 1);
      DropEntry(*fresh, 1);
      PutEntry(page, page.GetKeyCount(), moved);
      balanced = true;
    }
    if (balanced) {
      Repack(page);
      Repack(*fresh);
    }
  }
  if (page.IsOverfull() || fresh->IsOverfull()) cursor_.Raise(errPageBuffersCorrupt);

  if (level == 1) {
    // A new root above the two halves.
    if (levels_ >= MaxIndexLevels) cursor_.Raise(errTableFull);
    TPage* root = nullptr;
    const std::int32_t rootNumber = cursor_.NewIndexPage(root, index);
    TPinnedPage pinnedRoot(cursor_);
    pinnedRoot.Adopt(root);
    root->SetPageType(ptRoot);
    TEntryCopy left = CopyEntry(page, 1);
    left.Pointer = pageNumber;
    left.Count = static_cast<std::int32_t>(page.GetSubtreeKeyCount());
    TEntryCopy right = CopyEntry(*fresh, 1);
    right.Pointer = freshNumber;
    right.Count = static_cast<std::int32_t>(fresh->GetSubtreeKeyCount());
    PutEntry(*root, 0, left);
    PutEntry(*root, 1, right);
    page.SetPrevPage(0);
    fresh->SetNextPage(0);
    cursor_.table_->SetIndexRootPage(index, rootNumber);
    return;
  }
  TPinnedPage pinnedParent(cursor_);
  TPage& parent = pinnedParent.Fetch(pathPage_[level - 1]);
  const std::int32_t entry = pathEntry_[level - 1];
  parent.SetEntryKeyCount(entry, static_cast<std::int32_t>(page.GetSubtreeKeyCount()));
  TEntryCopy added = CopyEntry(*fresh, 1);
  added.Pointer = freshNumber;
  added.Count = static_cast<std::int32_t>(fresh->GetSubtreeKeyCount());
  PutEntry(parent, entry, added);
  pinnedFresh.Release();
  if (parent.IsOverfull()) {
    SplitPage(level - 1, parent, entry + 1 == parent.GetKeyCount() && parent.GetNextPage() == 0);
  }
}

// Delete.

void TDataCursor::TIndexTree::Remove(const std::uint8_t* key) {
  const std::uint8_t index = cursor_.active_.Number;
  const std::int32_t root = cursor_.table_->GetIndexRootPage(index);
  if (root == 0) cursor_.Raise(errPageBuffersCorrupt);
  Descend(
      root,
      [&](TPage& page) {
        const std::int32_t entry = SearchNode(page, key);
        page.DecEntryKeyCount(entry);
        return entry;
      },
      [&](TPage& page, TPinnedPage& pinned) { DropFromLeaf(page, pinned, ExactEntry(page, key)); });
}

std::int32_t TDataCursor::TIndexTree::ExactEntry(const TPage& page, const std::uint8_t* key) const {
  const std::int32_t entry = SearchLeaf(page, key);
  if (entry > page.GetKeyCount() || Compare(page.GetEntryKey(entry), key) != 0) cursor_.Raise(errPageBuffersCorrupt);
  return entry;
}

void TDataCursor::TIndexTree::DropFromLeaf(TPage& page, TPinnedPage& pinned, std::int32_t entry) {
  const int level = levels_;
  pathEntry_[level] = entry;
  DropEntry(page, entry);
  if (page.GetKeyCount() > 0) {
    if (entry == 1) PropagateFirstKey(level, &page);
    return;
  }
  if (level == 1) {
    cursor_.FreeIndexPage(page);
    cursor_.table_->SetIndexRootPage(cursor_.active_.Number, 0);
    return;
  }
  // An empty leaf leaves the chain and its parent.
  const std::int32_t before = page.GetPrevPage();
  const std::int32_t after = page.GetNextPage();
  if (before != 0) {
    TPinnedPage neighbour(cursor_);
    neighbour.Fetch(before).SetNextPage(after);
  }
  if (after != 0) {
    TPinnedPage neighbour(cursor_);
    neighbour.Fetch(after).SetPrevPage(before);
  }
  cursor_.FreeIndexPage(page);
  pinned.Release();
  RemoveFromParent(level);
}

// Move.

void TDataCursor::TIndexTree::Move(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t recordNumber) {
  const std::int32_t root = cursor_.table_->GetIndexRootPage(cursor_.active_.Number);
  if (root == 0) cursor_.Raise(errPageBuffersCorrupt);
  // The levels above `shared` lead both keys through the same entry; at the
  // next one they part, the new key at `newEntry` of the page held in
  // `parting` for its way down.
  int shared = 0;
  bool apart = false;
  std::int32_t newEntry = 0;
  TPinnedPage parting(cursor_);
  // What is left for the new key: nothing (0), a whole Insert (-1), or the
  // way down from the level where the keys part.
  const int rest = Descend(
      root,
      [&](TPage& page) {
        const std::int32_t entry = SearchNode(page, oldKey);
        if (!apart) {
          const std::int32_t other = SearchNode(page, newKey);
          if (other == entry) {
            ++shared;
            return entry;
          }
          apart = true;
          newEntry = other;
          page.Pin();
          parting.Adopt(&page);
        }
        page.DecEntryKeyCount(entry);
        return entry;
      },
      [&](TPage& page, TPinnedPage& pinned) {
        const std::int32_t entry = ExactEntry(page, oldKey);
        if (!apart) {
          // One leaf: its entry count stays, as every count above it.
          pathEntry_[levels_] = entry;
          DropEntry(page, entry);
          PutIntoLeaf(page, newKey, recordNumber, false, entry == 1);
          return 0;
        }
        if (page.GetKeyCount() == 1) {
          // An emptied leaf leaves its parent, which may reshape the levels
          // above (the page where the keys part among them): the counts of
          // the levels left alone are brought down first, and the new key
          // goes in the whole way.
          parting.Release();
          for (int level = 1; level <= shared; ++level) {
            TPinnedPage above(cursor_);
            above.Fetch(pathPage_[level]).DecEntryKeyCount(pathEntry_[level]);
          }
          DropFromLeaf(page, pinned, entry);
          return -1;
        }
        // A first key carried up raises only the entries on the old key's
        // way, each still below the next one: the entry the new key takes
        // where the keys part stands (keys taken from a leaf's front, as a
        // sweep in key order does, come here every time).
        DropFromLeaf(page, pinned, entry);
        return shared + 1;
      });
  if (rest == 0) return;
  if (rest < 0) {
    Insert(newKey, recordNumber);
    return;
  }
  // A leaf entry that was not the last went: the page where the keys part,
  // still held, and the path above it lead the new key as they did.
  TPage& page = *parting;
  page.IncEntryKeyCount(newEntry);
  pathEntry_[rest] = newEntry;
  const std::int32_t child = page.GetEntryPointer(newEntry);
  parting.Release();
  Descend(
      child,
      [&](TPage& below) {
        const std::int32_t entry = SearchNode(below, newKey);
        below.IncEntryKeyCount(entry);
        return entry;
      },
      [&](TPage& leaf, TPinnedPage&) { PutIntoLeaf(leaf, newKey, recordNumber, false); }, rest + 1);
}

void TDataCursor::TIndexTree::RemoveFromParent(int level) {
  const int parentLevel = level - 1;
  const std::int32_t entry = pathEntry_[parentLevel];
  {
    TPinnedPage pinned(cursor_);
    TPage& parent = pinned.Fetch(pathPage_[parentLevel]);
    DropEntry(parent, entry);
    if (parent.GetKeyCount() > 0 && entry == 1) {
      pinned.Release();
      PropagateFirstKey(parentLevel);
    }
  }
  RebalanceNode(parentLevel);
}

void TDataCursor::TIndexTree::RebalanceNode(int level) {
  const std::uint8_t index = cursor_.active_.Number;
  if (level == 1) {
    // A root node left with one entry hands the root to its only child.
    for (int collapse = 0; collapse <= MaxIndexLevels; ++collapse) {
      const std::int32_t rootNumber = cursor_.table_->GetIndexRootPage(index);
      if (rootNumber == 0) return;
      TPinnedPage pinned(cursor_);
      TPage& root = pinned.Fetch(rootNumber);
      if (root.IsLeaf()) return;
      if (root.GetKeyCount() > 1) return;
      if (root.GetKeyCount() == 0) {
        cursor_.FreeIndexPage(root);
        cursor_.table_->SetIndexRootPage(index, 0);
        return;
      }
      const std::int32_t childNumber = root.GetEntryPointer(1);
      cursor_.FreeIndexPage(root);
      pinned.Release();
      TPinnedPage childPin(cursor_);
      TPage& child = childPin.Fetch(childNumber);
      child.SetPageType(child.IsLeaf() ? ptRootLeaf : ptRoot);
      child.SetPrevPage(0);
      child.SetNextPage(0);
      cursor_.table_->SetIndexRootPage(index, childNumber);
    }
    cursor_.Raise(errPageBuffersCorrupt);
  }
  TPinnedPage pinned(cursor_);
  TPage& page = pinned.Fetch(pathPage_[level]);
  if (page.IsLeaf()) return;
  const std::int32_t maximum = page.GetMaxEntryCount();
  if (page.GetKeyCount() >= maximum / 2) return;
  // Only siblings under the same parent are merged or borrowed from: a
  // neighbour in the level's chain may belong to another parent.
  std::int32_t entry = pathEntry_[level - 1];
  std::int32_t parentCount = 0;
  std::int32_t previousNumber = 0;
  std::int32_t nextNumber = 0;
  {
    TPinnedPage parentPin(cursor_);
    TPage& parent = parentPin.Fetch(pathPage_[level - 1]);
    parentCount = parent.GetKeyCount();
    if (entry > 1) previousNumber = parent.GetEntryPointer(entry - 1);
    if (entry < parentCount) nextNumber = parent.GetEntryPointer(entry + 1);
  }
  if (previousNumber == 0 && nextNumber == 0) return;
  if (previousNumber != 0) {
    TPinnedPage siblingPin(cursor_);
    TPage& previous = siblingPin.Fetch(previousNumber);
    if (previous.IsLeaf()) cursor_.Raise(errPageBuffersCorrupt);
    const std::int32_t total = previous.GetKeyCount() + page.GetKeyCount();
    if (total <= maximum) {
      for (std::int32_t i = 1; i <= page.GetKeyCount(); ++i) {
        PutEntry(previous, previous.GetKeyCount(), CopyEntry(page, i));
      }
      const std::int32_t after = page.GetNextPage();
      previous.SetNextPage(after);
      if (after != 0) {
        TPinnedPage following(cursor_);
        following.Fetch(after).SetPrevPage(previousNumber);
      }
      cursor_.FreeIndexPage(page);
      pinned.Release();
      {
        TPinnedPage parentPin(cursor_);
        TPage& parent = parentPin.Fetch(pathPage_[level - 1]);
        parent.SetEntryKeyCount(entry - 1, static_cast<std::int32_t>(previous.GetSubtreeKeyCount()));
      }
      siblingPin.Release();
      RemoveFromParent(level);
      return;
    }
    // Borrow: the previous page keeps ceil(total / 2) entries.
    const std::int32_t keepPrevious = (total + 1) / 2;
    while (previous.GetKeyCount() > keepPrevious) {
      const std::int32_t last = previous.GetKeyCount();
      PutEntry(page, 0, CopyEntry(previous, last));
      DropEntry(previous, last);
    }
    while (previous.GetKeyCount() < keepPrevious && page.GetKeyCount() > 1) {
      PutEntry(previous, previous.GetKeyCount(), CopyEntry(page, 1));
      DropEntry(page, 1);
    }
    TPinnedPage parentPin(cursor_);
    TPage& parent = parentPin.Fetch(pathPage_[level - 1]);
    parent.SetEntryKey(entry, page.GetEntryKey(1));
    parent.SetEntryKeyCount(entry, static_cast<std::int32_t>(page.GetSubtreeKeyCount()));
    parent.SetEntryKeyCount(entry - 1, static_cast<std::int32_t>(previous.GetSubtreeKeyCount()));
    return;
  }
  TPinnedPage siblingPin(cursor_);
  TPage& next = siblingPin.Fetch(nextNumber);
  if (next.IsLeaf()) cursor_.Raise(errPageBuffersCorrupt);
  const std::int32_t total = next.GetKeyCount() + page.GetKeyCount();
  if (total <= maximum) {
    for (std::int32_t i = page.GetKeyCount(); i >= 1; --i) PutEntry(next, 0, CopyEntry(page, i));
    const std::int32_t before = page.GetPrevPage();
    next.SetPrevPage(before);
    if (before != 0) {
      TPinnedPage preceding(cursor_);
      preceding.Fetch(before).SetNextPage(nextNumber);
    }
    cursor_.FreeIndexPage(page);
    pinned.Release();
    {
      TPinnedPage parentPin(cursor_);
      TPage& parent = parentPin.Fetch(pathPage_[level - 1]);
      parent.SetEntryKey(entry + 1, next.GetEntryKey(1));
      parent.SetEntryKeyCount(entry + 1, static_cast<std::int32_t>(next.GetSubtreeKeyCount()));
    }
    siblingPin.Release();
    RemoveFromParent(level);
    return;
  }
  // Borrow: this page keeps floor(total / 2) entries.
  const std::int32_t keepThis = total / 2;
  while (page.GetKeyCount() < keepThis) {
    PutEntry(page, page.GetKeyCount(), CopyEntry(next, 1));
    DropEntry(next, 1);
  }
  while (page.GetKeyCount() > keepThis && page.GetKeyCount() > 1) {
    const std::int32_t last = page.GetKeyCount();
    PutEntry(next, 0, CopyEntry(page, last));
    DropEntry(page, last);
  }
  TPinnedPage parentPin(cursor_);
  TPage& parent = parentPin.Fetch(pathPage_[level - 1]);
  parent.SetEntryKey(entry + 1, next.GetEntryKey(1));
  parent.SetEntryKeyCount(entry + 1, static_cast<std::int32_t>(next.GetSubtreeKeyCount()));
  parent.SetEntryKeyCount(entry, static_cast<std::int32_t>(page.GetSubtreeKeyCount()));
}

}  // namespace pictova::db
