#pragma once
// TVisibleRecords: which records of its table a cursor shows, as a bitmap
// of record numbers, and how many it shows. Natural order navigates through
// the bitmap; an index navigates through its keys, limited by the range,
// and only counts here. The cursor's filters combine into this set.
//
// Owned by one cursor; the bitmap follows the table's record slots as the
// cursor tells it. Nothing here reads the table or throws.

#include <cstdint>

#include "db/core/records_bitmap.h"

namespace pictova::db {

class TVisibleRecords {
 public:
  // Whether navigation walks the bitmap (natural order) rather than keys.
  bool BitmapNavigation = false;
  // How many records are visible (within the range, for an index).
  std::int32_t Count = 0;

  // Nothing visible, no bitmap.
  void Reset() {
    BitmapNavigation = false;
    Count = 0;
    bits_.SetSize(0);
  }
  // Every live record of `slots` visible; `live` of them.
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
    for (std::int32_t record = known + 1; record <= slots; ++record) bits_.SetBit(record);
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

 private:
  TRecordsBitmap bits_;
};

}  // namespace pictova::db
