/*
 * Flips isolated pixels of a black-and-white copy of the source, judging each pixel by source
 * values only.
 */
#include "imaging/despeckle_transform.h"

#include <algorithm>
#include <vector>

namespace pictova::imaging {

void TDespeckleTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& destination) {
  ChangedPixels = 0;
  destination.Assign(&source);
  if (source.IsEmpty() || source.ImageFormat() != ifBilevel) return;
  ReportStart();
  const int width = source.GetWidth(), height = source.GetHeight();
  // Both rows start zeroed and only columns 1 to width - 2 are ever written, so the end columns
  // and the first row above read as index 0.
  std::vector<int> current(static_cast<std::size_t>(width)), above(static_cast<std::size_t>(width));
  auto at = [&](int x, int y) { return static_cast<int>(source.GetPaletteIndex(x, y)); };
  for (int y = 1; y <= height - 2; ++y) {
    for (int x = 1; x <= width - 2; ++x) current[x] = at(x, y);
    for (int x = 1; x <= width - 2; ++x) {
      const int p = current[x];
      int a = at(x, y + 1) + current[x - 1] + current[x + 1] + above[x];
      int b = at(x - 1, y + 1) + above[x - 1] + above[x + 1] + at(x + 1, y + 1);
      // The sums count neighbours of index 1; for a black pixel, 4 minus them counts the black
      // ones. Example: a white pixel with four black direct neighbours gets a = 0 and flips in
      // mode 1.
      if (p == 0) {
        a = 4 - a;
        b = 4 - b;
      }
      bool flip;
      switch (DespeckleMode) {
        case 0: flip = a + b == 0; break;
        case 2: flip = a <= 2; break;
        default: flip = a == 0; break;
      }
      if (flip) destination.SetPaletteIndex(x, y, static_cast<std::uint8_t>(1 - p));
      if (destination.GetPaletteIndex(x, y) != p) ++ChangedPixels;
    }
    std::copy(current.begin(), current.end(), above.begin());
    ReportProgress(y, height - 1);
  }
  ReportDone();
}

}  // namespace pictova::imaging
