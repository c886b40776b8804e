#pragma once
// TRgbToPaletteConverter: the palette entry nearest to a colour, with a small
// cache so that runs of equal colours are not searched again.
//
// The converter reads the palette it was made with and does not own it; the
// palette must outlive the converter (an image keeps both together).

#include <cstdint>

#include "imaging/dib_format.h"

namespace pictova::imaging {

class TRgbToPaletteConverter {
 public:
  static constexpr int kCacheSlots = 1020;

  explicit TRgbToPaletteConverter(const TLogPalette* palette);
  explicit TRgbToPaletteConverter(const TLogPalette& palette) : TRgbToPaletteConverter(&palette) {}
  // The palette is not copied: a temporary one would be gone at once.
  explicit TRgbToPaletteConverter(const TLogPalette&& palette) = delete;

  // The first entry with the smallest squared distance to `color` among the
  // palette's entries in use (0 for an empty palette).
  std::uint8_t NearestIndex(TRgbValue color);

  std::uint32_t HitCount() const { return hit_count_; }
  std::uint32_t MissCount() const { return miss_count_; }

 private:
  struct Slot {
    std::int16_t index = -1;
    TRgbValue color = 0;
  };

  const TLogPalette* palette_;
  std::uint32_t hit_count_ = 0;
  std::uint32_t miss_count_ = 0;
  Slot slots_[kCacheSlots];
};

}  // namespace pictova::imaging
