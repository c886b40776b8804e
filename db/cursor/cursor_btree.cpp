// Index maintenance: inserting and deleting keys in the B-tree of the
// active index, with the per-entry key counts kept on the way down, page
// splits and the growth of a new root, the merging and borrowing of
// under-full node pages, the removal of empty leaves and the collapse of
// the root, the free-page chain, and the checks used by verification.
//
// Runs under the table's write lock, so a page read never meets a change by
// another session. The descent path (page and entry per level) is kept in
// the cursor while one insert or delete runs.

#include <algorithm>

#include "db/cursor/cursor_internal.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

struct TEntryCopy {
  std::vector<std::uint8_t> Key;
  std::int32_t Pointer = 0;
  std::int32_t Count = 0;
};

TEntryCopy CopyEntry(const TPage& page, std::int32_t entry) {
  TEntryCopy copy;
  const std::uint8_t* key = page.GetEntryKey(entry);
  copy.Key.assign(key, key + page.KeySize());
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

}  // namespace

// Pages.

std::int32_t TDataCursor::NewIndexPage(TPage*& page, std::uint8_t indexNumber) {
  const std::int32_t count = table_->GetIndexPageCount();
  const std::int32_t head = table_->GetFreeIndexPage();
  if (head < 1 || head > count + 1) Raise(errPageBuffersCorrupt);
  TPage* taken = nullptr;
  if (!table_->GetIndexPage(this, indexNumber, head, taken)) Raise(errPageBuffersCorrupt);
  if (head <= count) {
    const std::int32_t next = taken->GetNextPage();
    if (next < 0 || next > count || next == head) {
      table_->ReleaseIndexPage(taken);
      Raise(errPageBuffersCorrupt);
    }
    table_->SetFreeIndexPage(next);
  } else {
    table_->SetFreeIndexPage(0);
  }
  taken->Clear(indexNumber);
  taken->SetDirty(true);
  page = taken;
  return head;
}

std::int32_t TDataCursor::NewParamPage(TPage*& page) {
  const std::int32_t number = NewIndexPage(page, TextIndex);
  page->SetPageType(ptTextParams);
  return number;
}

void TDataCursor::FreeIndexPage(TPage& page) {
  const std::int32_t head = table_->GetFreeIndexPage();
  const bool empty = head == table_->GetIndexPageCount() + 1;
  page.SetKeyCount(0);
  page.SetPrevPage(0);
  page.SetNextPage(empty ? 0 : head);
  page.SetDirty(true);
  table_->SetFreeIndexPage(page.BlockNumber());
}

void TDataCursor::FreeIndexTree(std::int32_t number) {
  struct TStep {
    std::int32_t Page;
    int Depth;
  };
  std::vector<TStep> pending{{number, 1}};
  std::vector<std::int32_t> freed;
  while (!pending.empty()) {
    const TStep step = pending.back();
    pending.pop_back();
    if (step.Depth > MaxIndexLevels) Raise(errPageBuffersCorrupt);
    TPinnedPage pinned(*this);
    TPage& page = pinned.Fetch(step.Page);
    if (!page.IsLeaf()) {
      for (std::int32_t i = 1; i <= page.GetKeyCount(); ++i)
        pending.push_back({page.GetEntryPointer(i), step.Depth + 1});
    }
    freed.push_back(step.Page);
  }
  // Children first, then their parents.
  for (auto it = freed.rbegin(); it != freed.rend(); ++it) {
    TPinnedPage pinned(*this);
    FreeIndexPage(pinned.Fetch(*it));
  }
}

void TDataCursor::RepackPage(TPage& page) {
  for (std::int32_t i = 1; i <= page.GetKeyCount(); ++i) page.CompressEntry(i, true);
  page.RecalcUsedSize();
}

// Insert.

void TDataCursor::PropagateFirstKey(int level) {
  for (int at = level; at > 1; --at) {
    std::vector<std::uint8_t> first;
    {
      TPinnedPage child(*this);
      TPage& page = child.Fetch(pathPage_[at]);
      if (page.GetKeyCount() < 1) return;
      const std::uint8_t* key = page.GetEntryKey(1);
      first.assign(key, key + page.KeySize());
    }
    TPinnedPage parent(*this);
    TPage& page = parent.Fetch(pathPage_[at - 1]);
    page.SetEntryKey(pathEntry_[at - 1], first.data());
    if (pathEntry_[at - 1] != 1) return;
  }
}

void TDataCursor::InsertKey(const std::uint8_t* key, std::int32_t recordNumber) {
  const std::uint8_t index = active_.Number;
  const std::int32_t root = table_->GetIndexRootPage(index);
  if (root == 0) {
    TPage* page = nullptr;
    const std::int32_t number = NewIndexPage(page, index);
    TPinnedPage pinned(*this);
    pinned.Adopt(page);
    page->SetPageType(ptRootLeaf);
    std::int32_t position = 0;
    page->InsertEntry(key, position);
    page->SetEntryPointer(position, recordNumber);
    page->CompressEntry(position, true);
    table_->SetIndexRootPage(index, number);
    return;
  }
  levels_ = 0;
  std::int32_t number = root;
  for (int level = 1;; ++level) {
    if (level > MaxIndexLevels) Raise(errPageBuffersCorrupt);
    TPinnedPage pinned(*this);
    TPage& page = pinned.Fetch(number);
    if (!IsTreePage(page, level)) Raise(errPageBuffersCorrupt);
    levels_ = level;
    pathPage_[level] = number;
    if (!page.IsLeaf()) {
      const std::int32_t entry = SearchNode(page, key, active_.KeyLength);
      page.IncEntryKeyCount(entry);
      pathEntry_[level] = entry;
      number = page.GetEntryPointer(entry);
      continue;
    }
    // After the last entry whose key is not above the new one.
    std::int32_t position = SearchLeaf(page, key, active_.KeyLength) - 1;
    while (position < page.GetKeyCount() && CompareKeys(page.GetEntryKey(position + 1), key, active_.KeyLength) <= 0) {
      ++position;
    }
    page.InsertEntry(key, position);
    page.SetEntryPointer(position, recordNumber);
    page.CompressEntry(position, true);
    pathEntry_[level] = position;
    if (position == 1) PropagateFirstKey(level);
    if (page.IsOverfull()) SplitPage(level, page);
    return;
  }
}

void TDataCursor::SplitPage(int level, TPage& page) {
  const std::uint8_t index = active_.Number;
  const bool node = !page.IsLeaf();
  TPage* fresh = nullptr;
  const std::int32_t freshNumber = NewIndexPage(fresh, index);
  TPinnedPage pinnedFresh(*this);
  pinnedFresh.Adopt(fresh);
  fresh->SetPageType(node ? ptInner : ptLeaf);
  const std::int32_t count = page.GetKeyCount();
  const std::int32_t keep = (count + 1) / 2;
  for (std::int32_t i = keep + 1; i <= count; ++i) PutEntry(*fresh, fresh->GetKeyCount(), CopyEntry(page, i));
  while (page.GetKeyCount() > keep) {
    std::int32_t last = page.GetKeyCount();
    page.DeleteEntry(last);
  }
  page.SetPageType(node ? ptInner : ptLeaf);
  // Link the new page after the old one.
  const std::int32_t pageNumber = page.BlockNumber();
  const std::int32_t after = page.GetNextPage();
  fresh->SetNextPage(after);
  fresh->SetPrevPage(pageNumber);
  page.SetNextPage(freshNumber);
  if (after != 0) {
    TPinnedPage following(*this);
    following.Fetch(after).SetPrevPage(freshNumber);
  }
  RepackPage(page);
  RepackPage(*fresh);
  if (!node && page.Compression() != icNone) {
    // Compressed leaves are balanced by their packed sizes.
    while (page.IsOverfull() && page.GetKeyCount() > 1) {
      const std::int32_t last = page.GetKeyCount();
      const TEntryCopy moved = CopyEntry(page, last);
      DropEntry(page, last);
      PutEntry(*fresh, 0, moved);
    }
    while (fresh->IsOverfull() && fresh->GetKeyCount() > 1) {
      const TEntryCopy moved = CopyEntry(*fresh, 1);
      DropEntry(*fresh, 1);
      PutEntry(page, page.GetKeyCount(), moved);
    }
    RepackPage(page);
    RepackPage(*fresh);
  }
  if (page.IsOverfull() || fresh->IsOverfull()) Raise(errPageBuffersCorrupt);

  if (level == 1) {
    // A new root above the two halves.
    if (levels_ >= MaxIndexLevels) Raise(errTableFull);
    TPage* root = nullptr;
    const std::int32_t rootNumber = NewIndexPage(root, index);
    TPinnedPage pinnedRoot(*this);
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
    table_->SetIndexRootPage(index, rootNumber);
    return;
  }
  TPinnedPage pinnedParent(*this);
  TPage& parent = pinnedParent.Fetch(pathPage_[level - 1]);
  const std::int32_t entry = pathEntry_[level - 1];
  parent.SetEntryKeyCount(entry, static_cast<std::int32_t>(page.GetSubtreeKeyCount()));
  TEntryCopy added = CopyEntry(*fresh, 1);
  added.Pointer = freshNumber;
  added.Count = static_cast<std::int32_t>(fresh->GetSubtreeKeyCount());
  PutEntry(parent, entry, added);
  pinnedFresh.Release();
  if (parent.IsOverfull()) SplitPage(level - 1, parent);
}

// Delete.

void TDataCursor::DeleteKey(const std::uint8_t* key) {
  const std::uint8_t index = active_.Number;
  const std::int32_t root = table_->GetIndexRootPage(index);
  if (root == 0) Raise(errPageBuffersCorrupt);
  levels_ = 0;
  std::int32_t number = root;
  for (int level = 1;; ++level) {
    if (level > MaxIndexLevels) Raise(errPageBuffersCorrupt);
    TPinnedPage pinned(*this);
    TPage& page = pinned.Fetch(number);
    if (!IsTreePage(page, level)) Raise(errPageBuffersCorrupt);
    levels_ = level;
    pathPage_[level] = number;
    if (!page.IsLeaf()) {
      const std::int32_t entry = SearchNode(page, key, active_.KeyLength);
      page.DecEntryKeyCount(entry);
      pathEntry_[level] = entry;
      number = page.GetEntryPointer(entry);
      continue;
    }
    const std::int32_t entry = SearchLeaf(page, key, active_.KeyLength);
    if (entry > page.GetKeyCount() || CompareKeys(page.GetEntryKey(entry), key, active_.KeyLength) != 0) {
      Raise(errPageBuffersCorrupt);
    }
    pathEntry_[level] = entry;
    DropEntry(page, entry);
    if (page.GetKeyCount() > 0) {
      if (entry == 1) PropagateFirstKey(level);
      return;
    }
    if (level == 1) {
      FreeIndexPage(page);
      table_->SetIndexRootPage(index, 0);
      return;
    }
    // An empty leaf leaves the chain and its parent.
    const std::int32_t before = page.GetPrevPage();
    const std::int32_t after = page.GetNextPage();
    if (before != 0) {
      TPinnedPage neighbour(*this);
      neighbour.Fetch(before).SetNextPage(after);
    }
    if (after != 0) {
      TPinnedPage neighbour(*this);
      neighbour.Fetch(after).SetPrevPage(before);
    }
    FreeIndexPage(page);
    pinned.Release();
    RemoveFromParent(level);
    return;
  }
}

void TDataCursor::RemoveFromParent(int level) {
  const int parentLevel = level - 1;
  const std::int32_t entry = pathEntry_[parentLevel];
  {
    TPinnedPage pinned(*this);
    TPage& parent = pinned.Fetch(pathPage_[parentLevel]);
    DropEntry(parent, entry);
    if (parent.GetKeyCount() > 0 && entry == 1) {
      pinned.Release();
      PropagateFirstKey(parentLevel);
    }
  }
  RebalanceNode(parentLevel);
}

void TDataCursor::RebalanceNode(int level) {
  const std::uint8_t index = active_.Number;
  if (level == 1) {
    // A root node left with one entry hands the root to its only child.
    for (int collapse = 0; collapse <= MaxIndexLevels; ++collapse) {
      const std::int32_t rootNumber = table_->GetIndexRootPage(index);
      if (rootNumber == 0) return;
      TPinnedPage pinned(*this);
      TPage& root = pinned.Fetch(rootNumber);
      if (root.IsLeaf()) return;
      if (root.GetKeyCount() > 1) return;
      if (root.GetKeyCount() == 0) {
        FreeIndexPage(root);
        table_->SetIndexRootPage(index, 0);
        return;
      }
      const std::int32_t childNumber = root.GetEntryPointer(1);
      FreeIndexPage(root);
      pinned.Release();
      TPinnedPage childPin(*this);
      TPage& child = childPin.Fetch(childNumber);
      child.SetPageType(child.IsLeaf() ? ptRootLeaf : ptRoot);
      child.SetPrevPage(0);
      child.SetNextPage(0);
      table_->SetIndexRootPage(index, childNumber);
    }
    Raise(errPageBuffersCorrupt);
  }
  TPinnedPage pinned(*this);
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
    TPinnedPage parentPin(*this);
    TPage& parent = parentPin.Fetch(pathPage_[level - 1]);
    parentCount = parent.GetKeyCount();
    if (entry > 1) previousNumber = parent.GetEntryPointer(entry - 1);
    if (entry < parentCount) nextNumber = parent.GetEntryPointer(entry + 1);
  }
  if (previousNumber == 0 && nextNumber == 0) return;
  if (previousNumber != 0) {
    TPinnedPage siblingPin(*this);
    TPage& previous = siblingPin.Fetch(previousNumber);
    if (previous.IsLeaf()) Raise(errPageBuffersCorrupt);
    const std::int32_t total = previous.GetKeyCount() + page.GetKeyCount();
    if (total <= maximum) {
      for (std::int32_t i = 1; i <= page.GetKeyCount(); ++i) {
        PutEntry(previous, previous.GetKeyCount(), CopyEntry(page, i));
      }
      const std::int32_t after = page.GetNextPage();
      previous.SetNextPage(after);
      if (after != 0) {
        TPinnedPage following(*this);
        following.Fetch(after).SetPrevPage(previousNumber);
      }
      FreeIndexPage(page);
      pinned.Release();
      {
        TPinnedPage parentPin(*this);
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
    TPinnedPage parentPin(*this);
    TPage& parent = parentPin.Fetch(pathPage_[level - 1]);
    parent.SetEntryKey(entry, page.GetEntryKey(1));
    parent.SetEntryKeyCount(entry, static_cast<std::int32_t>(page.GetSubtreeKeyCount()));
    parent.SetEntryKeyCount(entry - 1, static_cast<std::int32_t>(previous.GetSubtreeKeyCount()));
    return;
  }
  TPinnedPage siblingPin(*this);
  TPage& next = siblingPin.Fetch(nextNumber);
  if (next.IsLeaf()) Raise(errPageBuffersCorrupt);
  const std::int32_t total = next.GetKeyCount() + page.GetKeyCount();
  if (total <= maximum) {
    for (std::int32_t i = page.GetKeyCount(); i >= 1; --i) PutEntry(next, 0, CopyEntry(page, i));
    const std::int32_t before = page.GetPrevPage();
    next.SetPrevPage(before);
    if (before != 0) {
      TPinnedPage preceding(*this);
      preceding.Fetch(before).SetNextPage(nextNumber);
    }
    FreeIndexPage(page);
    pinned.Release();
    {
      TPinnedPage parentPin(*this);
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
  TPinnedPage parentPin(*this);
  TPage& parent = parentPin.Fetch(pathPage_[level - 1]);
  parent.SetEntryKey(entry + 1, next.GetEntryKey(1));
  parent.SetEntryKeyCount(entry + 1, static_cast<std::int32_t>(next.GetSubtreeKeyCount()));
  parent.SetEntryKeyCount(entry, static_cast<std::int32_t>(page.GetSubtreeKeyCount()));
}

void TDataCursor::UpdateKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t recordNumber) {
  DeleteKey(oldKey);
  InsertKey(newKey, recordNumber);
}

// Look-ups and checks.

bool TDataCursor::KeyExists(const std::uint8_t* key) {
  std::unique_ptr<TPage> leaf = table_->NewPage(NaturalOrder);
  std::int32_t entry = 0;
  std::int32_t ordinal = 0;
  if (!DescendLowerBound(key, *leaf, entry, ordinal)) return false;
  return entry >= 1 && entry <= leaf->GetKeyCount() &&
         CompareKeys(leaf->GetEntryKey(entry), key, active_.KeyLength) == 0;
}

void TDataCursor::RaiseDuplicateKey() { Raise(errDuplicateKey, {}, IndexDisplayName(active_.Number)); }

bool TDataCursor::KeyPointsToRecord(const std::uint8_t* key, std::int32_t recordNumber) {
  std::int32_t number = RootPage();
  if (number == 0) return false;
  const std::uint8_t* expected = nullptr;
  std::vector<std::uint8_t> expectedKey;
  for (int level = 1; level <= MaxIndexLevels; ++level) {
    TPinnedPage pinned(*this);
    TPage& page = pinned.Fetch(number);
    if (page.GetKeyCount() < 1) return false;
    if (expected != nullptr && CompareKeys(page.GetEntryKey(1), expected, active_.KeyLength) != 0) return false;
    if (page.IsLeaf()) {
      const std::int32_t entry = SearchLeaf(page, key, active_.KeyLength);
      return entry <= page.GetKeyCount() && CompareKeys(page.GetEntryKey(entry), key, active_.KeyLength) == 0 &&
             page.GetEntryPointer(entry) == recordNumber;
    }
    const std::int32_t entry = SearchNode(page, key, active_.KeyLength);
    const std::uint8_t* taken = page.GetEntryKey(entry);
    expectedKey.assign(taken, taken + page.KeySize());
    expected = expectedKey.data();
    number = page.GetEntryPointer(entry);
  }
  return false;
}

bool TDataCursor::VerifyIndexSubtree(std::int32_t number, const std::uint8_t* firstKey, std::int64_t expectedCount) {
  struct TCheck {
    std::int32_t Page;
    std::vector<std::uint8_t> First;
    std::int64_t Count;
    int Depth;
  };
  const std::int32_t slots = table_->GetRecordSlotCount();
  std::vector<TCheck> pending;
  pending.push_back({number,
                     firstKey != nullptr ? std::vector<std::uint8_t>(firstKey, firstKey + active_.KeyLength)
                                         : std::vector<std::uint8_t>(),
                     expectedCount, 1});
  try {
    while (!pending.empty()) {
      TCheck check = std::move(pending.back());
      pending.pop_back();
      if (check.Depth > MaxIndexLevels || check.Page < 1 || check.Page > table_->GetIndexPageCount()) return false;
      TPinnedPage pinned(*this);
      TPage& page = pinned.Fetch(check.Page);
      if (page.GetKeyCount() < 1) return false;
      if (!check.First.empty() && CompareKeys(page.GetEntryKey(1), check.First.data(), active_.KeyLength) != 0) {
        return false;
      }
      if (page.IsLeaf()) {
        for (std::int32_t i = 1; i <= page.GetKeyCount(); ++i) {
          const std::int32_t pointer = page.GetEntryPointer(i);
          if (pointer < 1 || pointer > slots) return false;
        }
        if (page.GetKeyCount() != check.Count) return false;
        continue;
      }
      std::int64_t sum = 0;
      for (std::int32_t i = 1; i <= page.GetKeyCount(); ++i) {
        const std::uint8_t* key = page.GetEntryKey(i);
        sum += page.GetEntryKeyCount(i);
        pending.push_back({page.GetEntryPointer(i), std::vector<std::uint8_t>(key, key + page.KeySize()),
                           page.GetEntryKeyCount(i), check.Depth + 1});
      }
      if (!active_.NoKeyStats && sum != check.Count) return false;
    }
  } catch (const EVellumEngineError&) {
    return false;
  }
  return true;
}

}  // namespace pictova::db
