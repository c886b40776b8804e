#pragma once
// TDataCursor::TIndexTree: the walk over the B-tree of the cursor's active
// index. Every search, insert and delete goes down from the root through
// one bounded descent (Descend) that pins each page on the way, checks that
// it may stand at its level and gives up on a tree deeper than
// MaxIndexLevels; the descent path (page and entry per level) is kept for
// the page splits and merges that follow an insert or a delete.
//
// The tree belongs to its cursor and reads the cursor's active index, key
// comparison and table; it holds no pins between calls. Reads throw
// TDataCursor::TTableChanged when a page read found the table changed by
// another session; a damaged tree raises 8965 (errPageBuffersCorrupt).
// Inserts and deletes run under the table's write lock.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "db/cursor/cursor_internal.h"
#include "db/storage/byte_order.h"

namespace pictova::db {

class TDataCursor::TIndexTree {
 public:
  explicit TIndexTree(TDataCursor& cursor) : cursor_(cursor) {}
  TIndexTree(const TIndexTree&) = delete;
  TIndexTree& operator=(const TIndexTree&) = delete;

  // The root page of the active index (0: empty, or no index).
  std::int32_t Root() const;

  // The one descent. From the root down, `pick(page)` names the entry of an
  // inner page to follow (it may change the page, e.g. its key counts);
  // at the leaf, `leaf(page, pin)` does the work while the leaf is pinned
  // (it may release the pin early) and its answer is the descent's. The
  // root must not be 0.
  // `fromLevel` above 1 goes down from page `root` standing at that level,
  // with the path above it as the last descent left it.
  template <class Pick, class Leaf>
  auto Descend(std::int32_t root, Pick&& pick, Leaf&& leaf, int fromLevel = 1)
      -> decltype(leaf(std::declval<TPage&>(), std::declval<TPinnedPage&>()));

  // Lower bound of a key: the leaf copy, entry and ordinal of the first key
  // not below it (entry past the end of the last leaf when none). False
  // when the index is empty.
  bool LowerBound(const std::uint8_t* key, TPage& leaf, std::int32_t& entry, std::int32_t& ordinal);
  // The last key not above it.
  bool UpperBound(const std::uint8_t* key, TPage& leaf, std::int32_t& entry, std::int32_t& ordinal);
  bool ToOrdinal(std::int32_t ordinal, TPage& leaf, std::int32_t& entry);
  // The last key: ToOrdinal of the key count, without summing the counts
  // of every entry on the way down.
  bool ToLast(TPage& leaf, std::int32_t& entry);
  // Whether a key equal to `key` is in the index; nothing is copied.
  bool Contains(const std::uint8_t* key);
  // The exact key, positioned on through `found(leaf, entry, ordinal)` while
  // its leaf is pinned; false (nothing called) when it is not there.
  // Without `countOrdinal` the ordinal handed over is 0.
  template <class Found>
  bool FindExact(const std::uint8_t* key, std::int32_t length, Found&& found, bool countOrdinal = true);

  // Reads the leaves in key order from the first key not below `key` on,
  // each once and without a copy: `visit(leaf, entry)` sees each leaf while
  // it is pinned, from `entry` on (the first leaf's first key not below
  // `key`, 1 on the others, past the last entry when none is left), and
  // answers whether to go on to the next leaf. A visit must not change the
  // index: a long walk reads the leaves it still needs several pages at a
  // time, outside the pool.
  template <class Visit>
  void WalkLeaves(const std::uint8_t* key, Visit&& visit);

  // Steps along the leaves of a leaf copy.
  bool Step(TPage& leaf, std::int32_t& entry, std::int32_t& ordinal, bool forward);
  bool LoadSibling(TPage& leaf, bool forward);
  std::int64_t KeyCount();

  void Insert(const std::uint8_t* key, std::int32_t recordNumber);
  void Remove(const std::uint8_t* key);
  // Remove(oldKey) then Insert(newKey, recordNumber) in one descent as far
  // as both keys go the same way: those levels are pinned once and their
  // key counts, which would drop by one and rise again, are left alone. A
  // move within one leaf changes that leaf alone.
  void Move(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t recordNumber);
  void Forget() { levels_ = 0; }

 private:
  std::int32_t KeyLength() const { return cursor_.active_.KeyLength; }
  // Keys that compare as plain bytes are compared here, as the searches
  // compare a page's entries, without the call through the cursor; the
  // sign is the cursor's.
  int Compare(const std::uint8_t* left, const std::uint8_t* right) const {
    if (cursor_.active_.PlainCompare && left != nullptr) {
      const std::int32_t length = std::min(KeyLength(), static_cast<std::int32_t>(KeyBufferSize));
      if (length <= 0) return 0;
      return CompareBytes(left, right, static_cast<std::size_t>(length));
    }
    return cursor_.CompareKeys(left, right, KeyLength());
  }
  // A page's entries when the active index compares its keys as plain
  // bytes: the searches then compare them in place, without a call and the
  // checks of GetEntryKey per entry. Empty (First null) otherwise.
  struct TPlainEntries {
    const std::uint8_t* First = nullptr;
    std::size_t Stride = 0;
    std::size_t Length = 0;
    const std::uint8_t* At(std::int32_t position) const {
      return First + static_cast<std::size_t>(position - 1) * Stride;
    }
  };
  // memcmp's sign, eight bytes at a time for keys of eight bytes or more
  // and four at a time for those of four to seven (most keys are short:
  // the call would cost more than the comparison). The last word may
  // overlap the one before: the bytes they share are equal by then.
  static std::uint32_t HalfWord(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
    return value;
  }
  // The sign for a key of four to seven bytes whose two words (HalfWord at
  // 0 and at length - 4) are `first` and `last`.
  static int CompareShort(const std::uint8_t* left, std::uint32_t first, std::uint32_t last, std::size_t length) {
    std::uint32_t a = HalfWord(left);
    std::uint32_t b = first;
    if (a == b) {
      a = HalfWord(left + length - 4);
      b = last;
    }
    return a == b ? 0 : (a < b ? -1 : 1);
  }
  static int CompareBytes(const std::uint8_t* left, const std::uint8_t* right, std::size_t length) {
    if (length < 8) {
      if (length < 4) return std::memcmp(left, right, length);
      return CompareShort(left, HalfWord(right), HalfWord(right + length - 4), length);
    }
    std::size_t at = 0;
    for (; at + 8 <= length; at += 8) {
      const std::uint64_t a = LoadBigEndianWord(left + at);
      const std::uint64_t b = LoadBigEndianWord(right + at);
      if (a != b) return a < b ? -1 : 1;
    }
    if (at < length) {
      const std::uint64_t a = LoadBigEndianWord(left + length - 8);
      const std::uint64_t b = LoadBigEndianWord(right + length - 8);
      if (a != b) return a < b ? -1 : 1;
    }
    return 0;
  }
  // Whether `left` equals the search key over `length` bytes, as
  // CompareKeys answering 0 says: plain keys by their bytes, without the
  // call through the cursor.
  bool SameKey(const std::uint8_t* left, const std::uint8_t* right, std::int32_t length) const {
    if (cursor_.active_.PlainCompare && left != nullptr) {
      const std::int32_t count = std::min(length, static_cast<std::int32_t>(KeyBufferSize));
      return count <= 0 || std::memcmp(left, right, static_cast<std::size_t>(count)) == 0;
    }
    return cursor_.CompareKeys(left, right, length) == 0;
  }
  TPlainEntries PlainEntries(const TPage& page) const;
  // The page's binary searches over entries 1 to `count`, with `sign(entry)`
  // the sign of an entry against the search key. Each key class (plain
  // short, plain long, other) gets its own loop with the comparison inline.
  template <class Sign>
  static std::int32_t LastNotAbove(std::int32_t count, Sign&& sign);
  template <class Sign>
  static std::int32_t FirstNotBelow(std::int32_t count, Sign&& sign);
  // `search(count, sign)` with the page's entries against `key`.
  template <class Search>
  std::int32_t SearchEntries(const TPage& page, const std::uint8_t* key, Search&& search) const;
  // The last entry whose key is not above the search key (1 when all are).
  std::int32_t SearchNode(const TPage& page, const std::uint8_t* key) const;
  // The first entry above the search key (count + 1 when none is).
  std::int32_t SearchAbove(const TPage& page, const std::uint8_t* key) const;
  bool Bound(const std::uint8_t* key, bool upper, TPage& leaf, std::int32_t& entry, std::int32_t& ordinal);
  // SearchNode, adding the keys before the entry to `ordinal`.
  std::int32_t SearchNodeCounting(const TPage& page, const std::uint8_t* key, std::int32_t& ordinal) const;
  // The first entry not below the search key (count + 1 when all are).
  std::int32_t SearchLeaf(const TPage& page, const std::uint8_t* key) const;
  // SearchNode and SearchLeaf for keys that arrive in order (appends and
  // their unique checks while the index's last insert went to its end): a
  // key not below the page's last one is answered with one comparison.
  std::int32_t SearchNodeFromEnd(const TPage& page, const std::uint8_t* key) const;
  std::int32_t SearchLeafFromEnd(const TPage& page, const std::uint8_t* key) const;
  bool& InOrder() { return inOrder_[cursor_.active_.Number]; }
  // Whether `key` lies above every key of the active index by what the
  // last insert at its end noted, with no page read (false when unsure).
  bool AboveLastKey(const std::uint8_t* key) const;
  void NoteLastLeaf(const TPage& leaf, const std::uint8_t* key);
  // A leaf of a long walk from the walk's window of page images (read anew
  // from `number` on when it lies outside), or null when the pool holds the
  // page, the disk does not hold all of it or the windows stopped paying:
  // the pool then serves it. Checked as a pooled page is.
  const TPage* WindowLeaf(std::int32_t number);
  void EndWindow();

  // Carries the first key of the page at `level` (`child`, when the caller
  // has it pinned) up the path as far as it is a first key.
  void PropagateFirstKey(int level, const TPage* child = nullptr);
  // Insert's work on the leaf it reached (pinned): the entry after the
  // last key not above `key`, the first key carried up when it changed
  // (`firstChanged`: an earlier change of this leaf's first key too), the
  // split of an overfull leaf, and the hints for keys in order.
  void PutIntoLeaf(TPage& page, const std::uint8_t* key, std::int32_t recordNumber, bool fromEnd,
                   bool firstChanged = false);
  // Remove's work on the leaf it reached at entry `entry` (pinned by
  // `pinned`): the entry goes, then the first key is carried up, or an
  // emptied leaf leaves the chain and its parent.
  void DropFromLeaf(TPage& page, TPinnedPage& pinned, std::int32_t entry);
  // The leaf's entry of `key`; a key not there is a damaged tree.
  std::int32_t ExactEntry(const TPage& page, const std::uint8_t* key) const;
  // `atEnd`: the entry that overfilled the page is its last and the page
  // ends its level, as keys that come in order leave it; the page then
  // keeps all but that entry.
  void SplitPage(int level, TPage& page, bool atEnd = false);
  void RebalanceNode(int level);
  void RemoveFromParent(int level);

  TDataCursor& cursor_;
  int levels_ = 0;
  std::array<std::int32_t, MaxIndexLevels + 1> pathPage_{};
  std::array<std::int32_t, MaxIndexLevels + 1> pathEntry_{};
  // Per index: whether its last insert went after every key. Only a hint
  // for where a search starts; it never changes an answer.
  std::array<bool, 256> inOrder_{};
  // Per index: the last leaf as an insert of the index's greatest key left
  // it, and that key. While the pool holds that leaf with the same change
  // stamp under the same root, it is still the last leaf and its last key
  // the greatest, so an append's unique check needs no descent.
  struct TLastLeaf {
    std::int32_t Root = 0;
    std::int32_t Page = 0;
    std::uint64_t Stamp = 0;
    std::vector<std::uint8_t> Key;
  };
  std::array<TLastLeaf, IndexSlotCount> lastLeaf_{};
  // Per index: the leaf the last exact search found its key in, as it was
  // then. Look-ups in key order (a sweep by key) mostly land in it again.
  struct TFoundLeaf {
    std::int32_t Page = 0;
    std::uint64_t Stamp = 0;
  };
  std::array<TFoundLeaf, IndexSlotCount> foundLeaf_{};
  void NoteFoundLeaf(const TPage& leaf);
  // The leaf of the last exact search, pinned through `pinned`, when the
  // pool holds it unchanged and `key` lies after its first key and not
  // after its last: the descent would reach that leaf and no other. Null
  // otherwise.
  const TPage* FoundLeafHolding(const std::uint8_t* key, TPinnedPage& pinned);
  // The window of one walk: page images from windowFirst_ on, how many the
  // disk gave, how many to read next, how many leaves the window served,
  // and the page a leaf is loaded into. The bytes stay for the next walk.
  std::vector<std::uint8_t> window_;
  std::int32_t windowFirst_ = 0;
  std::int32_t windowPages_ = 0;
  std::int32_t windowWanted_ = 0;
  std::int32_t windowServed_ = 0;
  std::unique_ptr<TBuffer> windowPage_;
};

template <class Pick, class Leaf>
auto TDataCursor::TIndexTree::Descend(std::int32_t root, Pick&& pick, Leaf&& leaf, int fromLevel)
    -> decltype(leaf(std::declval<TPage&>(), std::declval<TPinnedPage&>())) {
  levels_ = fromLevel - 1;
  std::int32_t number = root;
  for (int level = fromLevel;; ++level) {
    if (level > MaxIndexLevels) cursor_.Raise(errPageBuffersCorrupt);
    TPinnedPage pinned(cursor_);
    TPage& page = pinned.Fetch(number);
    if (!IsTreePage(page, level)) cursor_.Raise(errPageBuffersCorrupt);
    levels_ = level;
    pathPage_[level] = number;
    if (page.IsLeaf()) return leaf(page, pinned);
    const std::int32_t entry = pick(page);
    pathEntry_[level] = entry;
    number = page.GetEntryPointer(entry);
  }
}

template <class Found>
bool TDataCursor::TIndexTree::FindExact(const std::uint8_t* key, std::int32_t length, Found&& found,
                                         bool countOrdinal) {
  const std::int32_t root = Root();
  if (root == 0) return false;
  if (!countOrdinal) {
    TPinnedPage pinned(cursor_);
    if (const TPage* leaf = FoundLeafHolding(key, pinned)) {
      const std::int32_t entry = SearchLeaf(*leaf, key);
      if (!SameKey(leaf->GetEntryKey(entry), key, length)) return false;
      found(*leaf, entry, 0);
      return true;
    }
  }
  std::int32_t ordinal = 0;
  const bool fromEnd = InOrder();
  return Descend(
      root,
      [&](TPage& page) {
        if (countOrdinal) return SearchNodeCounting(page, key, ordinal);
        return fromEnd ? SearchNodeFromEnd(page, key) : SearchNode(page, key);
      },
      [&](TPage& page, TPinnedPage&) {
        const std::int32_t entry = !countOrdinal && fromEnd ? SearchLeafFromEnd(page, key) : SearchLeaf(page, key);
        if (entry <= page.GetKeyCount()) {
          if (!SameKey(page.GetEntryKey(entry), key, length)) return false;
          NoteFoundLeaf(page);
          found(page, entry, countOrdinal ? ordinal + entry : 0);
          return true;
        }
        // Past the leaf's last key: the first key of the next leaf.
        const std::int32_t next = page.GetNextPage();
        if (next == 0) return false;
        TPinnedPage sibling(cursor_);
        TPage& following = sibling.Fetch(next);
        if (!following.IsLeaf() || following.GetKeyCount() < 1) cursor_.Raise(errPageBuffersCorrupt);
        if (!SameKey(following.GetEntryKey(1), key, length)) return false;
        NoteFoundLeaf(following);
        found(following, 1, countOrdinal ? ordinal + entry : 0);
        return true;
      });
}

template <class Visit>
void TDataCursor::TIndexTree::WalkLeaves(const std::uint8_t* key, Visit&& visit) {
  const std::int32_t root = Root();
  if (root == 0) return;
  std::int32_t next = Descend(
      root, [&](TPage& page) { return SearchNode(page, key); },
      [&](TPage& page, TPinnedPage&) {
        return visit(static_cast<const TPage&>(page), SearchLeaf(page, key)) ? page.GetNextPage() : 0;
      });
  // A chain longer than the file has pages runs in a circle.
  std::int32_t left = cursor_.table_->GetIndexPageCount();
  // Past its first few leaves a walk is taken as long: leaves written in
  // key order mostly lie close together in the file.
  constexpr std::int32_t PooledLeaves = 3;
  struct TWindowEnd {
    TIndexTree& Tree;
    ~TWindowEnd() { Tree.EndWindow(); }
  } windowEnd{*this};
  std::int32_t walked = 0;
  while (next != 0) {
    if (--left < 0) cursor_.Raise(errPageBuffersCorrupt);
    TPinnedPage pinned(cursor_);
    const TPage* page = ++walked > PooledLeaves ? WindowLeaf(next) : nullptr;
    if (page == nullptr) page = &pinned.Fetch(next);
    if (!page->IsLeaf() || page->GetKeyCount() < 1) cursor_.Raise(errPageBuffersCorrupt);
    if (!visit(*page, 1)) return;
    next = page->GetNextPage();
  }
}

}  // namespace pictova::db
