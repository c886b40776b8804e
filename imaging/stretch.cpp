/*
 * Stretches an image to the destination's existing size in one step. StretchImage picks area
 * averaging for 24-bit sources in halftone mode and the nearest pixel otherwise. Both ways build a
 * table for each axis once (NearestMap, AreaMap) and then walk the destination row by row. Area
 * averaging counts in whole units, so each destination pixel is the rounded mean of the exact
 * source area it covers.
 */
#include "imaging/stretch.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pictova::imaging {

namespace {

// Source pixel whose centre is nearest to destination pixel i's centre.
std::vector<int> NearestMap(int dest_size, int source_size) {
  std::vector<int> map(static_cast<std::size_t>(dest_size));
  for (int i = 0; i < dest_size; ++i) {
    // This is the floor of (2i + 1) x source / (2 x dest), computed in 64 bits. For 3 destination
    // and 6 source pixels it picks 1, 3 and 5.
    map[static_cast<std::size_t>(i)] = static_cast<int>(
        (2 * static_cast<std::int64_t>(i) + 1) * source_size / (2 * static_cast<std::int64_t>(dest_size)));
  }
  return map;
}

void StretchNearest(const TDibGraphic& source, TDibGraphic& destination) {
  const int dw = destination.GetWidth(), dh = destination.GetHeight();
  const std::vector<int> xs = NearestMap(dw, source.GetWidth());
  const std::vector<int> ys = NearestMap(dh, source.GetHeight());
  // Equal 24-bit formats are copied as raw 3-byte groups, and equal palettes, compared byte for
  // byte, allow copying palette indices. Anything else converts through colour values.
  const bool same_format = source.ImageFormat() == destination.ImageFormat();
  const bool same_palette =
      same_format && std::memcmp(&source.GetLogPalette(), &destination.GetLogPalette(),
                                 sizeof(TLogPalette)) == 0;
  for (int y = 0; y < dh; ++y) {
    const int sy = ys[static_cast<std::size_t>(y)];
    if (same_format && source.ImageFormat() == ifColor24) {
      const std::uint8_t* in = source.ScanLine(sy);
      std::uint8_t* out = destination.ScanLine(y);
      for (int x = 0; x < dw; ++x) {
        std::memcpy(out + 3 * static_cast<std::size_t>(x), in + 3 * static_cast<std::size_t>(xs[static_cast<std::size_t>(x)]), 3);
      }
    } else if (same_palette && source.ImageFormat() != ifColor24) {
      for (int x = 0; x < dw; ++x) {
        destination.SetPaletteIndex(x, y, source.GetPaletteIndex(xs[static_cast<std::size_t>(x)], sy));
      }
    } else {
      for (int x = 0; x < dw; ++x) {
        destination.SetPixel(x, y, source.GetPixel(xs[static_cast<std::size_t>(x)], sy));
      }
    }
  }
}

// Overlaps of destination pixels with source pixels along one axis, in units
// where a source pixel is dest_size long and a destination pixel source_size.
struct Span {
  int first;                        // first source pixel
  std::vector<std::uint32_t> cover;  // overlap with source pixels first, first + 1, ...
};

std::vector<Span> AreaMap(int dest_size, int source_size) {
  std::vector<Span> spans(static_cast<std::size_t>(dest_size));
  const auto d = static_cast<std::int64_t>(dest_size);
  const auto s = static_cast<std::int64_t>(source_size);
  for (std::int64_t i = 0; i < d; ++i) {
    // Destination pixel i covers units i*s to (i+1)*s, and source pixel j covers j*d to (j+1)*d.
    // For 3 source to 2 destination pixels the spans are first 0 with cover 2, 1 and first 1 with
    // cover 1, 2. Each cover list adds up to source_size.
    const std::int64_t begin = i * s, end = (i + 1) * s;
    Span& span = spans[static_cast<std::size_t>(i)];
    span.first = static_cast<int>(begin / d);
    for (std::int64_t j = span.first; j * d < end; ++j) {
      const std::int64_t lo = std::max(begin, j * d), hi = std::min(end, (j + 1) * d);
      span.cover.push_back(static_cast<std::uint32_t>(hi - lo));
    }
  }
  return spans;
}

void StretchAverage(const TDibGraphic& source, TDibGraphic& destination) {
  const int sw = source.GetWidth(), sh = source.GetHeight();
  const int dw = destination.GetWidth(), dh = destination.GetHeight();
  const std::vector<Span> columns = AreaMap(dw, sw);
  const std::vector<Span> rows = AreaMap(dh, sh);
  // Every destination pixel covers sw x sh units of dw x dh source units.
  const std::uint64_t total = static_cast<std::uint64_t>(sw) * static_cast<std::uint64_t>(sh);
  const bool true_colour_out = destination.ImageFormat() == ifColor24;

  // Holds one row of 64-bit sums per channel in blue, green, red order and is cleared for each
  // destination row.
  std::vector<std::uint64_t> acc(static_cast<std::size_t>(dw) * 3);
  for (int y = 0; y < dh; ++y) {
    const Span& rs = rows[static_cast<std::size_t>(y)];
    std::fill(acc.begin(), acc.end(), 0);
    for (std::size_t k = 0; k < rs.cover.size(); ++k) {
      const int sy = rs.first + static_cast<int>(k);
      const std::uint32_t wy = rs.cover[k];
      // The source is read as 3-byte pixels, which matches because StretchImage only sends 24-bit
      // sources here.
      const std::uint8_t* in = source.ScanLine(sy);
      for (int x = 0; x < dw; ++x) {
        const Span& cs = columns[static_cast<std::size_t>(x)];
        const std::uint8_t* p = in + 3 * static_cast<std::size_t>(cs.first);
        // Sums one source row across the horizontal overlaps; that sum is then weighted by the
        // row's vertical overlap into the accumulator.
        std::uint32_t b = 0, g = 0, r = 0;
        for (std::uint32_t wx : cs.cover) {
          b += p[0] * wx;
          g += p[1] * wx;
          r += p[2] * wx;
          p += 3;
        }
        std::uint64_t* a = &acc[3 * static_cast<std::size_t>(x)];
        a[0] += static_cast<std::uint64_t>(b) * wy;
        a[1] += static_cast<std::uint64_t>(g) * wy;
        a[2] += static_cast<std::uint64_t>(r) * wy;
      }
    }
    std::uint8_t* out = true_colour_out ? destination.ScanLine(y) : nullptr;
    for (int x = 0; x < dw; ++x) {
      const std::uint64_t* a = &acc[3 * static_cast<std::size_t>(x)];
      // Adding half of sw x sh before dividing rounds to the nearest value: a sum of 1150 over a
      // total of 9 gives (1150 + 4) / 9 = 128.
      const auto b = static_cast<std::uint8_t>((a[0] + total / 2) / total);
      const auto g = static_cast<std::uint8_t>((a[1] + total / 2) / total);
      const auto r = static_cast<std::uint8_t>((a[2] + total / 2) / total);
      // A 24-bit destination takes the bytes straight into its scan line; other formats get
      // SetPixel with the colour rebuilt as red, green, blue.
      if (out != nullptr) {
        out[3 * x] = b;
        out[3 * x + 1] = g;
        out[3 * x + 2] = r;
      } else {
        destination.SetPixel(x, y, MakeRgbValue(r, g, b));
      }
    }
  }
}

}  // namespace

void StretchImage(const TDibGraphic& source, TDibGraphic& destination, TStretchMode mode) {
  // An empty source or destination leaves the destination untouched.
  if (source.IsEmpty() || destination.IsEmpty()) return;
  // Halftone on a source that is not 24-bit falls back to the nearest pixel.
  if (mode == smHalftone && source.ImageFormat() == ifColor24) {
    StretchAverage(source, destination);
  } else {
    StretchNearest(source, destination);
  }
}

}  // namespace pictova::imaging
