/*
 * Owns items in a vector in insertion order, and indexes them by a case-insensitive name hash into
 * buckets of raw pointers. New items go to the front of their bucket, so a lookup returns the most
 * recently added item of a name. Lookups return vector indices through a linear IndexOf. Delete
 * destroys the item and shifts later indices down.
 */
#include "zip/archive_list.h"

#include <algorithm>

#include "zip/file_utils.h"

namespace pictova::zip {

// Uses the ELF hash over the uppercased name. "A" gives h = 65, so its bucket is 65 % kBuckets.
std::uint32_t TZaArchiveList::HashName(const std::string& name) {
  std::uint32_t h = 0;
  for (unsigned char c : ZaUpperCase(name)) {
    h = (h << 4) + c;
    std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h % kBuckets;
}

int TZaArchiveList::Add(std::unique_ptr<TZaArchiveItem> item) {
  auto& bucket = buckets_[HashName(item->StoredName())];
  bucket.insert(bucket.begin(), item.get());
  items_.push_back(std::move(item));
  return Count() - 1;
}

void TZaArchiveList::Clear() {
  for (auto& b : buckets_) b.clear();
  items_.clear();
}

void TZaArchiveList::Delete(int index) {
  TZaArchiveItem* item = Items(index);
  // Unlinks this very item, not merely the first of its name.
  auto& bucket = buckets_[HashName(item->StoredName())];
  bucket.erase(std::remove(bucket.begin(), bucket.end(), item), bucket.end());
  items_.erase(items_.begin() + index);
}

int TZaArchiveList::IndexOf(const TZaArchiveItem* item) const {
  for (int i = 0; i < Count(); ++i) {
    if (items_[static_cast<std::size_t>(i)].get() == item) return i;
  }
  return -1;
}

int TZaArchiveList::Find(const std::string& name) const {
  const std::string upper = ZaUpperCase(name);
  for (TZaArchiveItem* item : buckets_[HashName(name)]) {
    if (ZaUpperCase(item->StoredName()) == upper) return IndexOf(item);
  }
  return -1;
}

int TZaArchiveList::FindActive(const std::string& name) const {
  const std::string upper = ZaUpperCase(name);
  for (TZaArchiveItem* item : buckets_[HashName(name)]) {
    if (item->Action != aaDelete && ZaUpperCase(item->StoredName()) == upper) return IndexOf(item);
  }
  return -1;
}

void TZaArchiveList::Rename(int index, const std::string& name) {
  TZaArchiveItem* item = Items(index);
  // The old bucket must be cleared before SetStoredName, because the hash depends on the name.
  auto& old_bucket = buckets_[HashName(item->StoredName())];
  old_bucket.erase(std::remove(old_bucket.begin(), old_bucket.end(), item), old_bucket.end());
  item->SetStoredName(name);
  auto& bucket = buckets_[HashName(item->StoredName())];
  // The renamed item goes to the front, like a new one.
  bucket.insert(bucket.begin(), item);
}

bool TZaArchiveList::IsActiveDuplicate(const std::string& name) const { return FindActive(name) >= 0; }

}  // namespace pictova::zip
