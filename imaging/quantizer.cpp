#include "imaging/quantizer.h"

#include <cstring>
#include <utility>
#include <vector>

namespace pictova::imaging {

namespace {

struct Candidate {
  int r, g, b;
};

int Key(TRgbValue v) { return (RedOf(v) >> 3) | ((GreenOf(v) >> 3) << 5) | ((BlueOf(v) >> 3) << 10); }

Candidate KeyColor(int key) {
  return Candidate{(key & 31) << 3, ((key >> 5) & 31) << 3, ((key >> 10) & 31) << 3};
}

std::int64_t Distance(const Candidate& a, const Candidate& b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return static_cast<std::int64_t>(dr) * dr + static_cast<std::int64_t>(dg) * dg +
         static_cast<std::int64_t>(db) * db;
}

constexpr std::int64_t kFull = std::int64_t{1} << 30;

}  // namespace

void QuantizeToPalette(const TDibGraphic& image, TLogPalette& palette, int n,
                       std::uint8_t last_percent, const TZuzezeriProgressEvent& event) {
  if (n > 256) n = 256;
  if (n < 0) n = 0;

  std::vector<std::uint16_t> histogram(32768, 0);
  int distinct = 0;
  if (!image.IsEmpty()) {
    for (int y = 0; y < image.GetHeight(); ++y) {
      for (int x = 0; x < image.GetWidth(); ++x) {
        std::uint16_t& count = histogram[static_cast<std::size_t>(Key(image.GetPixel(x, y)))];
        if (count < 65535) {
          if (++count == 1) ++distinct;
        }
      }
    }
  }
  const int threshold = distinct < 1250 ? 2 : distinct < 2500 ? 5 : distinct < 5000 ? 10
                        : distinct < 10000 ? 15 : 20;

  // An image of many colours each seen rarely leaves few keys above the
  // threshold, or none; the threshold then comes down until the most
  // frequent colours fill the palette, so that it stands for the image
  // rather than for a handful of its colours and black.
  std::vector<int> above(static_cast<std::size_t>(threshold) + 1, 0);
  for (const std::uint16_t count : histogram) {
    for (int t = 0; t <= threshold && count > t; ++t) ++above[static_cast<std::size_t>(t)];
  }
  int chosen_threshold = threshold;
  while (chosen_threshold > 0 && above[static_cast<std::size_t>(chosen_threshold)] < n) --chosen_threshold;

  std::vector<Candidate> candidates;
  for (int key = 0; key < 32768; ++key) {
    if (histogram[static_cast<std::size_t>(key)] > chosen_threshold) candidates.push_back(KeyColor(key));
  }
  const int m = static_cast<int>(candidates.size());

  std::uint8_t last = last_percent;
  if (m > n) {
    // Each remaining candidate's score is the sum of 2^30 / distance to every
    // chosen colour; it is kept up to date as colours are chosen, which gives
    // the same choices as summing afresh for every position.
    std::vector<std::int64_t> score(static_cast<std::size_t>(m), 0);
    for (int i = 0; i < n; ++i) {
      last = ReportProgressPercent(nullptr, i, 0, n, last, event);
      int best = i;
      if (i == 0) {
        const Candidate white{255, 255, 255};
        std::int64_t best_distance = Distance(candidates[0], white);
        for (int k = 1; k < m; ++k) {
          const std::int64_t d = Distance(candidates[static_cast<std::size_t>(k)], white);
          if (d < best_distance) {
            best_distance = d;
            best = k;
          }
        }
      } else {
        std::int64_t best_score = kFull;
        for (int k = i; k < m; ++k) {
          if (score[static_cast<std::size_t>(k)] < best_score) {
            best_score = score[static_cast<std::size_t>(k)];
            best = k;
          }
        }
      }
      std::swap(candidates[static_cast<std::size_t>(i)], candidates[static_cast<std::size_t>(best)]);
      std::swap(score[static_cast<std::size_t>(i)], score[static_cast<std::size_t>(best)]);
      const Candidate& chosen = candidates[static_cast<std::size_t>(i)];
      for (int k = i + 1; k < m; ++k) {
        std::int64_t& s = score[static_cast<std::size_t>(k)];
        if (s >= kFull) continue;
        const std::int64_t d = Distance(candidates[static_cast<std::size_t>(k)], chosen);
        s = d == 0 ? kFull : s + kFull / d;
      }
    }
  }

  palette = TLogPalette{};
  palette.palVersion = kPaletteVersion;
  palette.palNumEntries = static_cast<std::uint16_t>(n);
  for (int i = 0; i < n && i < m; ++i) {
    const Candidate& c = candidates[static_cast<std::size_t>(i)];
    palette.palPalEntry[i] = TPaletteEntry{static_cast<std::uint8_t>(c.r),
                                           static_cast<std::uint8_t>(c.g),
                                           static_cast<std::uint8_t>(c.b), 0};
  }
}

}  // namespace pictova::imaging
