#pragma once
// TZaArchiveList: the archive's items in order, owned, with a hash table of
// 1,021 buckets by name for duplicate checks. Names compare without regard
// to ASCII case.

#include <memory>
#include <string>
#include <vector>

#include "zip/archive_item.h"

namespace pictova::zip {

class TZaArchiveList {
 public:
  static constexpr std::uint32_t kBuckets = 1021;

  // ELF hash of the upper-cased name, modulo 1,021.
  static std::uint32_t HashName(const std::string& name);

  int Add(std::unique_ptr<TZaArchiveItem> item);
  void Clear();
  void Delete(int index);
  // Index of the first item of that name, or -1.
  int Find(const std::string& name) const;
  // An item of that name whose action is not delete.
  bool IsActiveDuplicate(const std::string& name) const;
  // Index of the item of that name whose action is not delete, or -1.
  int FindActive(const std::string& name) const;
  // Gives the item at `index` a new stored name and files it under it.
  void Rename(int index, const std::string& name);
  TZaArchiveItem* Items(int index) const { return items_[static_cast<std::size_t>(index)].get(); }
  int Count() const { return static_cast<int>(items_.size()); }

 private:
  int IndexOf(const TZaArchiveItem* item) const;

  std::vector<std::unique_ptr<TZaArchiveItem>> items_;
  // Bucket -> items in it, newest first.
  std::vector<std::vector<TZaArchiveItem*>> buckets_ = std::vector<std::vector<TZaArchiveItem*>>(kBuckets);
};

}  // namespace pictova::zip
