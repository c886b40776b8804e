#pragma once
// TVisibleRecords: which records of its table a cursor shows, as a bitmap
// of record numbers, and how many it shows. It holds the cursor's filters
// (in evaluation order: every chained filter after the others), the
// bitmap of the records inside the active index's range, and, when the
// visible records are few, the sorted keys of those records in the active
// index (the filter key list) that index navigation then follows.
//
// Natural order, and any order with an active filter, navigates through the
// bitmap; an index without filters navigates through its keys, limited by
// the range, and only counts here.
//
// Owned by one cursor; the bitmaps follow the table's record slots as the
// cursor tells it. Nothing here reads the table.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "db/core/records_bitmap.h"
#include "db/storage/filter.h"

namespace pictova::db {

// Filters of one cursor at most.
inline constexpr std::size_t MaxCursorFilters = 64;

// The keys of the visible records in the order of one index, with the
// record of each. The keys lie one after another in one block, so a list
// costs no allocation per record.
struct TFilterKeyList {
  // The index the keys belong to (NaturalOrder: no list).
  std::uint8_t Index = 255;
  std::int32_t KeyLength = 0;
  // Size() keys of KeyLength bytes each, in key order.
  std::vector<std::uint8_t> Keys;
  std::vector<std::int32_t> Records;
  // The listed key the cursor stands on.
  std::int32_t Position = 0;

  void Clear() {
    Index = 255;
    KeyLength = 0;
    Keys.clear();
    Records.clear();
    Position = 0;
  }
  std::int32_t Size() const { return static_cast<std::int32_t>(Records.size()); }
  bool Empty() const { return Records.empty(); }
  const std::uint8_t* Key(std::int32_t at) const { return Keys.data() + Offset(at); }
  void Append(const std::uint8_t* key, std::int32_t record) {
    Keys.insert(Keys.end(), key, key + KeyLength);
    Records.push_back(record);
  }
  void Insert(std::int32_t at, const std::uint8_t* key, std::int32_t record) {
    Keys.insert(Keys.begin() + Offset(at), key, key + KeyLength);
    Records.insert(Records.begin() + at, record);
  }
  void Erase(std::int32_t at) {
    Keys.erase(Keys.begin() + Offset(at), Keys.begin() + Offset(at + 1));
    Records.erase(Records.begin() + at);
  }

 private:
  std::ptrdiff_t Offset(std::int32_t at) const { return static_cast<std::ptrdiff_t>(at) * KeyLength; }
};

class TVisibleRecords {
 public:
  // Whether navigation walks the bitmap rather than every key.
  bool BitmapNavigation = false;
  // How many records are visible.
  std::int32_t Count = 0;
  // The filters, and how long the last activation took in seconds.
  std::vector<std::unique_ptr<TFilter>> Filters;
  double LastActivationSeconds = 0;
  // The records whose keys lie in the active range (index order only).
  TRecordsBitmap RangeBits;
  TFilterKeyList KeyList;

  // Nothing visible, no bitmap, no filters.
  void Reset() {
    BitmapNavigation = false;
    Count = 0;
    bits_.SetSize(0);
    RangeBits.SetSize(0);
    Filters.clear();
    KeyList.Clear();
  }
  bool AnyFilterActive() const {
    for (const auto& filter : Filters) {
      if (filter->Active()) return true;
    }
    return false;
  }
  // Every record slot of `slots` visible; `live` of them hold records.
  void ShowAll(std::int32_t slots, std::int32_t live) {
    bits_.SetSize(slots);
    if (slots == 0) {
      Count = 0;
      return;
    }
    bits_.SetAll();
    Count = live;
  }
  // Slots appended since the bitmap was made are visible until read.
  void Grow(std::int32_t slots) {
    const std::int32_t known = bits_.RecordCount();
    if (known >= slots) return;
    bits_.SetSize(slots);
    bits_.SetRange(known + 1, slots);
  }
  void Show(std::int32_t record, bool visible) {
    if (visible) {
      bits_.SetBit(record);
    } else {
      bits_.ClearBit(record);
    }
  }
  bool Contains(std::int32_t record) const { return bits_.GetBit(record); }
  bool FindNext(std::int32_t& record, std::int32_t skip) const { return bits_.FindNext(record, skip); }
  bool FindPrior(std::int32_t& record, std::int32_t skip) const { return bits_.FindPrior(record, skip); }
  std::int32_t RecordCount() const { return bits_.RecordCount(); }
  TRecordsBitmap& Bits() { return bits_; }
  const TRecordsBitmap& Bits() const { return bits_; }

 private:
  TRecordsBitmap bits_;
};

}  // namespace pictova::db
