/*
 * Implements TLocaleStringList over a vector of text-and-object items. Every ordering and equality
 * test goes through the private Compare, which calls CompareTextLocale without case under the
 * list's locale, so Sort, the binary Search behind the three Find forms, and the linear IndexOf
 * all agree on what counts as equal. The sorted flag decides placement: a sorted list inserts at
 * the position Find reports, while an unsorted one appends. Changing the locale, or switching
 * sorting on, re-sorts the items in place.
 */
#include "db/core/locale_string_list.h"

#include <algorithm>

#include "db/core/locale_text.h"
#include "db/core/string_routines.h"

namespace pictova::db {

void TLocaleStringList::SetLocale(TLocaleID locale) {
  if (locale == locale_) return;
  locale_ = locale;
  if (sorted_) Sort();
}

void TLocaleStringList::SetSorted(bool sorted) {
  // Sorts only on the switch from unsorted to sorted; switching sorting off keeps the current
  // order.
  if (sorted && !sorted_) {
    sorted_ = true;
    Sort();
  }
  sorted_ = sorted;
}

void TLocaleStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TLocaleStringList::Strings(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

void* TLocaleStringList::Objects(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].object;
}

void TLocaleStringList::SetObject(int index, void* object) {
  CheckIndex(index);
  items_[static_cast<std::size_t>(index)].object = object;
}

int TLocaleStringList::Add(const std::string& text) { return AddObject(text, nullptr); }

int TLocaleStringList::AddObject(const std::string& text, void* object) {
  int index = Count();
  // An unsorted list skips Find, so index stays at Count() and the item is appended. In a sorted
  // list Find sets index to the match or the insertion point; with dupAccept a duplicate goes in
  // before the first equal item.
  if (sorted_ && Find(text, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  items_.insert(items_.begin() + index, TItem{text, object});
  return index;
}

void TLocaleStringList::Insert(int index, const std::string& text) {
  // Inserting at an arbitrary position would break the order, so it is refused on a sorted list.
  // An index equal to Count() appends.
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count()) throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.insert(items_.begin() + index, TItem{text, nullptr});
}

void TLocaleStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

int TLocaleStringList::IndexOf(const std::string& text) const {
  if (sorted_) {
    int index = 0;
    return Find(text, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    // A linear scan returns the first equal item in list order.
    if (Compare(items_[static_cast<std::size_t>(i)].text, text, 0) == 0) return i;
  }
  return -1;
}

void TLocaleStringList::Assign(const TLocaleStringList& other) {
  if (&other == this) return;
  Clear();
  // Items go through this list's AddObject, so its own sorted and duplicates settings apply:
  // copied items may be reordered, dropped (dupIgnore) or make the call throw (dupError).
  for (const TItem& item : other.items_) AddObject(item.text, item.object);
}

int TLocaleStringList::Compare(const std::string& item, const std::string& text, std::size_t count) const {
  return CompareTextLocale(locale_, item.c_str(), text.c_str(), true, count);
}

void TLocaleStringList::Sort() {
  // A stable sort keeps items that compare equal, such as texts differing only in case, in their
  // previous relative order.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const TItem& a, const TItem& b) { return Compare(a.text, b.text, 0) < 0; });
}

bool TLocaleStringList::Search(const std::string& text, int& index, int low, bool wildcard,
                               std::size_t count) const {
  int high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const std::string& item = items_[static_cast<std::size_t>(middle)].text;
    std::size_t compared = count;
    // An item such as "ab*" is compared over its characters before the star only. With text "abc",
    // compared becomes 2, so "ab" is matched against "ab" and gives 0.
    if (wildcard && !item.empty() && item.back() == '*') {
      // Counted in characters under a locale, in bytes without one.
      compared = 0;
      for (std::size_t i = 0; i + 1 < item.size(); ++i) {
        // Under a locale, UTF-8 continuation bytes (10xxxxxx) are not counted, so "é*" counts as 1
        // character.
        if (locale_ == 0 || (static_cast<unsigned char>(item[i]) & 0xC0) != 0x80) ++compared;
      }
      if (compared == 0) {  // "*" alone equals every text
        index = middle;
        return true;
      }
    }
    const int c = Compare(item, text, compared);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        // With dupAccept the search keeps narrowing leftward to reach the first equal item.
        // Otherwise setting low to middle, with high already below it, ends the loop on this
        // match.
        if (duplicates_ != dupAccept) low = middle;
      }
    }
  }
  // When nothing matched, low is the position where the text would be inserted to keep the order.
  index = low;
  return found;
}

bool TLocaleStringList::Find(const std::string& text, int& index) const { return Search(text, index, 0, false, 0); }

bool TLocaleStringList::FindWithWildcard(const std::string& text, int& index) const {
  return Search(text, index, 0, true, 0);
}

bool TLocaleStringList::FindPrefix(const std::string& text, int& index, int count) const {
  // A negative starting index is treated as 0, and a count below 1 means the whole texts are
  // compared.
  const int start = index < 0 ? 0 : index;
  return Search(text, index, start, false, count < 1 ? 0 : static_cast<std::size_t>(count));
}

void SplitToStringList(std::string_view text, std::string_view separator, TLocaleStringList& list) {
  std::vector<std::string> pieces;
  SplitToStringList(text, separator, pieces);
  list.Clear();
  for (const std::string& piece : pieces) list.Add(piece);
}

bool SameLocaleStringLists(TLocaleID locale, const TLocaleStringList* first, const TLocaleStringList* second) {
  // When either pointer is null, the result is true only if both are null.
  if (first == nullptr || second == nullptr) return first == second;
  if (first->Count() != second->Count()) return false;
  for (int i = 0; i < first->Count(); ++i) {
    if (CompareTextLocale(locale, first->Strings(i).c_str(), second->Strings(i).c_str(), true, 0) != 0) return false;
  }
  return true;
}

}  // namespace pictova::db
