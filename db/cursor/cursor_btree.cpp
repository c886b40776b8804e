// Index pages of the cursor's table: the free-page chain, freeing a whole
// tree, key insert and delete through the index tree, and the checks used
// by verification.

#include <algorithm>

#include "db/cursor/index_tree.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

// Pages.

std::int32_t TDataCursor::NewIndexPage(TPage*& page, std::uint8_t indexNumber) {
  // Takes the head of the free-page list. A head one past the last page extends the file, and
  // anything outside that range is corruption.
  const std::int32_t count = table_->GetIndexPageCount();
  const std::int32_t head = table_->GetFreeIndexPage();
  if (head < 1 || head > count + 1) Raise(errPageBuffersCorrupt);
  TPage* taken = nullptr;
  if (!table_->GetIndexPage(this, indexNumber, head, taken)) Raise(errPageBuffersCorrupt);
  if (head <= count) {
    // Only a free page may be taken: an index's page (one with entries, or
    // one the header points to) would be overwritten.
    const std::int32_t next = taken->GetNextPage();
    // A reusable page has no keys, a next link in range that does not point back at itself, and is
    // not one the index file still claims.
    if (next < 0 || next > count || next == head || taken->GetKeyCount() != 0 ||
        table_->IndexFile().IsClaimedPage(head)) {
      table_->ReleaseIndexPage(taken);
      Raise(errPageBuffersCorrupt);
    }
    table_->SetFreeIndexPage(next);
    taken->Clear(indexNumber);
  } else {
    // A block past the file's end comes from the pool readied for this
    // index already: a clear would only zero its area again.
    table_->SetFreeIndexPage(0);
  }
  taken->SetDirty(true);
  page = taken;
  return head;
}

// A page for the text index's parameters: taken like any index page, then given type ptTextParams.
std::int32_t TDataCursor::NewParamPage(TPage*& page) {
  const std::int32_t number = NewIndexPage(page, TextIndex);
  page->SetPageType(ptTextParams);
  return number;
}

// Empties the page and pushes it onto the front of the free list. When the list is empty (head one
// past the last page), its next is 0.
void TDataCursor::FreeIndexPage(TPage& page) {
  const std::int32_t head = table_->GetFreeIndexPage();
  const bool empty = head == table_->GetIndexPageCount() + 1;
  page.SetKeyCount(0);
  page.SetPrevPage(0);
  page.SetNextPage(empty ? 0 : head);
  page.SetDirty(true);
  table_->SetFreeIndexPage(page.BlockNumber());
}

// Depth-first walk using an explicit stack. Only inner pages' entry pointers are followed, since
// leaf entries point at records. Depths beyond MaxIndexLevels raise, so a cycle cannot run
// forever.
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
    // Every page is fetched twice: once to collect its children, once to free it.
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

// Deferred keys.

bool TDataCursor::DeferKeys() {
  // Deferral is refused for cursors with filters, ranges or a text index, or where record IDs are
  // kept. It needs a result table that is open.
  if (deferringKeys_) return true;
  if (!ResultTable || KeepRecordIDs || !IsOpen() || FilterCount() > 0 || RangeActive() || HasTextIndex()) {
    return false;
  }
  for (int index = 0; index <= table_->GetIndexCount(); ++index) {
    const TIndexDescriptor& definition = table_->GetIndexDef(index);
    if (!(index == 0 || definition.Unique())) continue;
    // Index 0 and every unique index must have the record-ID field as their last key field, or no
    // keys are deferred.
    if (definition.FieldCount() < 1 || definition.FieldNumber(definition.FieldCount() - 1) != RecordIDFieldNumber) {
      return false;
    }
  }
  // Indexes are numbered from 0 to GetIndexCount, so there is one list more than that count.
  deferredKeys_.assign(static_cast<std::size_t>(table_->GetIndexCount()) + 1, TDeferredKeys{});
  deferringKeys_ = true;
  return true;
}

// Appends the key and then the record number as 4 bytes, so entries are KeyLength + 4 bytes apart:
// a 12-byte key gives 16-byte entries. The key length comes from the active index, which should
// therefore be `index`.
void TDataCursor::DeferKey(std::size_t index, const std::uint8_t* key, std::int32_t recordNumber) {
  TDeferredKeys& keys = deferredKeys_[index];
  keys.KeyLength = active_.KeyLength;
  keys.Entries.insert(keys.Entries.end(), key, key + active_.KeyLength);
  std::uint8_t word[4];
  StoreInt32(word, recordNumber);
  keys.Entries.insert(keys.Entries.end(), word, word + 4);
}

void TDataCursor::DropDeferredKeys() {
  deferringKeys_ = false;
  // Swapping with an empty vector also frees the lists' memory.
  std::vector<TDeferredKeys>().swap(deferredKeys_);
}

// Keys that arrive in order go to the end of each tree with one comparison
// per level, where keys in arrival order search and split all over it.
void TDataCursor::InsertDeferredKeys() {
  // The flag is cleared and the lists are moved out before inserting, so InsertKey works on the
  // trees rather than deferring again.
  if (!deferringKeys_) return;
  deferringKeys_ = false;
  std::vector<TDeferredKeys> lists;
  lists.swap(deferredKeys_);
  // The keeper puts back whichever index was active before the loop switched it.
  TActiveIndexKeeper keeper(*this);
  TKeyBuffer key;
  for (std::size_t index = 0; index < lists.size(); ++index) {
    TDeferredKeys& list = lists[index];
    const std::size_t stride = static_cast<std::size_t>(list.KeyLength) + 4;
    const std::size_t count = list.Entries.size() / stride;
    if (count == 0) continue;
    SetActiveIndex(static_cast<std::uint8_t>(index));
    const std::uint8_t* entries = list.Entries.data();
    const std::int32_t length = list.KeyLength;
    const auto below = [&](std::uint32_t a, std::uint32_t b) {
      return CompareKeys(entries + a * stride, entries + b * stride, length) < 0;
    };
    std::vector<std::uint32_t> order(count);
    for (std::size_t at = 0; at < count; ++at) order[at] = static_cast<std::uint32_t>(at);
    // Sorting is skipped when the keys already arrived in order. stable_sort keeps equal keys in
    // arrival order.
    if (!std::is_sorted(order.begin(), order.end(), below)) std::stable_sort(order.begin(), order.end(), below);
    for (const std::uint32_t at : order) {
      const std::uint8_t* entry = entries + at * stride;
      std::copy_n(entry, static_cast<std::size_t>(length), key.begin());
      InsertKey(key.data(), LoadInt32(entry + length));
    }
  }
}

void TDataCursor::UpdateKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t recordNumber) {
  tree_->Move(oldKey, newKey, recordNumber);
}

// Look-ups and checks.

bool TDataCursor::KeyExists(const std::uint8_t* key) { return tree_->Contains(key); }

void TDataCursor::RaiseDuplicateKey() { Raise(errDuplicateKey, {}, IndexDisplayName(active_.Number)); }

// True only when the exact key is found and its leaf entry points at recordNumber. An engine error
// while searching gives false.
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

// Checks the subtree at `number`: page range, depth, that each page is a tree page, each page's
// first key against its parent's entry, that leaf pointers are within the record slots, and the
// key counts. It then checks the sibling links level by level. Any failure or engine error gives
// false.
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
      // A child's first key must equal the key its parent's entry holds for it.
      if (!check.First.empty() && CompareKeys(page.GetEntryKey(1), check.First.data(), active_.KeyLength) != 0) {
        return false;
      }
      if (page.IsLeaf()) {
        for (std::int32_t i = 1; i <= page.GetKeyCount(); ++i) {
          const std::int32_t pointer = page.GetEntryPointer(i);
          if (pointer < 1 || pointer > slots) return false;
        }
        // A leaf's key count must equal what its parent's entry records.
        if (page.GetKeyCount() != check.Count) return false;
        continue;
      }
      std::int64_t sum = 0;
      // Last child first onto the stack, so that pages are met in key order.
      for (std::int32_t i = page.GetKeyCount(); i >= 1; --i) {
        const std::uint8_t* key = page.GetEntryKey(i);
        // An inner page's child counts must add up to its own expected count: children of 3 and 4
        // keys need 7. The check is skipped when the index keeps no key statistics.
        sum += page.GetEntryKeyCount(i);
        pending.push_back({page.GetEntryPointer(i), std::vector<std::uint8_t>(key, key + page.KeySize()),
                           page.GetEntryKeyCount(i), check.Depth + 1});
      }
      if (!active_.NoKeyStats && sum != check.Count) return false;
    }
  } catch (const EVellumEngineError&) {
    return false;
  }
  // Only a whole tree is checked for open ends; a subtree's outer pages may link to pages beyond
  // it.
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
