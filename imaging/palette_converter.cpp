/*
 * Finds a palette index for a colour by linear search, with a direct-mapped cache of kCacheSlots
 * slots picked by the colour modulo the slot count. A hit returns the cached index; a miss
 * searches and overwrites the slot.
 */
#include "imaging/palette_converter.h"

namespace pictova::imaging {

TRgbToPaletteConverter::TRgbToPaletteConverter(const TLogPalette* palette) : palette_(palette) {}

std::uint8_t TRgbToPaletteConverter::NearestIndex(TRgbValue color) {
  Slot& slot = slots_[color % kCacheSlots];
  // Index -1 marks an unused slot, so colour 0 is not taken as a hit before it has been searched.
  if (slot.index >= 0 && slot.color == color) {
    ++hit_count_;
    return static_cast<std::uint8_t>(slot.index);
  }
  ++miss_count_;
  const int r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
  // At most 256 entries are searched, since the result must fit in a byte.
  const int count = palette_->palNumEntries > 256 ? 256 : palette_->palNumEntries;
  int best = 0;
  int best_distance = -1;
  for (int i = 0; i < count; ++i) {
    const TPaletteEntry& e = palette_->palPalEntry[i];
    const int dr = r - e.peRed, dg = g - e.peGreen, db = b - e.peBlue;
    const int distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
      if (distance == 0) break;
    }
  }
  slot.index = static_cast<std::int16_t>(best);
  slot.color = color;
  return static_cast<std::uint8_t>(best);
}

}  // namespace pictova::imaging
