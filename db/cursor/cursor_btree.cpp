// Index pages of the cursor's table: the free-page chain, freeing a whole
// tree, key insert and delete through the index tree, and the checks used
// by verification.

#include <algorithm>

#include "db/cursor/index_tree.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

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


// Insert.




// Delete.




void TDataCursor::InsertKey(const std::uint8_t* key, std::int32_t recordNumber) { tree_->Insert(key, recordNumber); }

void TDataCursor::DeleteKey(const std::uint8_t* key) { tree_->Remove(key); }

void TDataCursor::UpdateKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t recordNumber) {
  DeleteKey(oldKey);
  InsertKey(newKey, recordNumber);
}

// Look-ups and checks.

bool TDataCursor::KeyExists(const std::uint8_t* key) { return tree_->Contains(key); }

void TDataCursor::RaiseDuplicateKey() { Raise(errDuplicateKey, {}, IndexDisplayName(active_.Number)); }

bool TDataCursor::KeyPointsToRecord(const std::uint8_t* key, std::int32_t recordNumber) {
  bool points = false;
  try {
    tree_->FindExact(key, active_.KeyLength, [&](const TPage& leaf, std::int32_t entry, std::int32_t) {
      points = leaf.GetEntryPointer(entry) == recordNumber;
    });
  } catch (const EVellumEngineError&) {
    return false;
  }
  return points;
}

bool TDataCursor::VerifyIndexSubtree(std::int32_t number, const std::uint8_t* firstKey, std::int64_t expectedCount) {
  struct TCheck {
    std::int32_t Page;
    std::vector<std::uint8_t> First;
    std::int64_t Count;
    int Depth;
  };
  const std::int32_t slots = table_->GetRecordSlotCount();
  // The pages of each level in key order, with their sibling links:
  // navigation walks those links, so they must chain the level exactly.
  struct TLinks {
    std::int32_t Page;
    std::int32_t Prev;
    std::int32_t Next;
  };
  std::vector<std::vector<TLinks>> levels;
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
      if (!IsTreePage(page, check.Depth)) return false;
      if (levels.size() < static_cast<std::size_t>(check.Depth)) levels.resize(static_cast<std::size_t>(check.Depth));
      levels[static_cast<std::size_t>(check.Depth - 1)].push_back({check.Page, page.GetPrevPage(), page.GetNextPage()});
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
      // Last child first onto the stack, so that pages are met in key order.
      for (std::int32_t i = page.GetKeyCount(); i >= 1; --i) {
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
  const bool wholeTree = firstKey == nullptr;
  for (const std::vector<TLinks>& level : levels) {
    for (std::size_t i = 0; i < level.size(); ++i) {
      const bool first = i == 0;
      const bool last = i + 1 == level.size();
      if (!first && level[i].Prev != level[i - 1].Page) return false;
      if (!last && level[i].Next != level[i + 1].Page) return false;
      if (wholeTree && first && level[i].Prev != 0) return false;
      if (wholeTree && last && level[i].Next != 0) return false;
    }
  }
  return true;
}

}  // namespace pictova::db
