#pragma once
// TLocaleStringList: a string list (with an object pointer per item) whose
// order and searches follow an engine locale, comparing without case
// through CompareTextLocale. The engine keeps names and words in it.
//
// A sorted list keeps its order on Add (duplicates ignored, accepted or
// refused as set) and re-sorts when its locale changes. Misuse (an index
// out of range, Insert into a sorted list, a refused duplicate) throws
// EStringListError. Objects are not owned. Not thread-safe.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/core/locale_id.h"

namespace pictova::db {

class EStringListError : public std::runtime_error {
 public:
  explicit EStringListError(const std::string& message) : std::runtime_error(message) {}
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TLocaleStringList {
 public:
  TLocaleStringList() = default;
  virtual ~TLocaleStringList() = default;
  TLocaleStringList(const TLocaleStringList&) = delete;
  TLocaleStringList& operator=(const TLocaleStringList&) = delete;

  TLocaleID GetLocale() const { return locale_; }
  void SetLocale(TLocaleID locale);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  void* Objects(int index) const;
  void SetObject(int index, void* object);

  // The index of the new (or, with duplicates ignored, the existing) item.
  int Add(const std::string& text);
  int AddObject(const std::string& text, void* object);
  void Insert(int index, const std::string& text);
  void Delete(int index);
  void Clear() { items_.clear(); }
  // Index of an equal item (without case, under the locale), or -1.
  int IndexOf(const std::string& text) const;
  // Clears, then adds every item and object of the other list.
  void Assign(const TLocaleStringList& other);

  // Sorts by the locale, without case.
  virtual void Sort();
  // Binary search of a sorted list. The index receives the match (the first
  // of several equal items when duplicates are accepted) or the place where
  // the text would be inserted.
  virtual bool Find(const std::string& text, int& index) const;
  // As Find, but an item ending in "*" equals every text that begins with
  // the rest of it.
  virtual bool FindWithWildcard(const std::string& text, int& index) const;
  // As Find, starting at the index given and comparing only the first count
  // characters: true when an item there or after it begins with them.
  virtual bool FindPrefix(const std::string& text, int& index, int count) const;

 private:
  struct TItem {
    std::string text;
    void* object;
  };

  int Compare(const std::string& item, const std::string& text, std::size_t count) const;
  bool Search(const std::string& text, int& index, int low, bool wildcard, std::size_t count) const;
  void CheckIndex(int index) const;

  std::vector<TItem> items_;
  TLocaleID locale_ = 0;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

// Clears the list and adds the pieces of the text between separators (see
// the vector form in string_routines.h).
void SplitToStringList(std::string_view text, std::string_view separator, TLocaleStringList& list);

// False when exactly one list is absent, true when both are; otherwise true
// when the counts agree and the items at each position compare equal
// (without case, under the locale).
bool SameLocaleStringLists(TLocaleID locale, const TLocaleStringList* first, const TLocaleStringList* second);
inline bool SameLocaleStringLists(TLocaleID locale, const TLocaleStringList& first, const TLocaleStringList& second) {
  return SameLocaleStringLists(locale, &first, &second);
}

}  // namespace pictova::db
