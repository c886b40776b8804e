/*
 * Resizes an image with a separable filter in two passes. Contributors turns a filter, a scale and
 * a support into lists of source pixels and weights for each destination position along one axis.
 * ResampleImage uses those lists to filter every source row sideways into a work buffer of 8-bit
 * RGB stored column by column, then builds the vertical lists and filters each work column down
 * into the destination. The six kernels, paired with their supports in kFilters, are what
 * ResampleFilter hands out by index. The optional TImageTransform receives progress from both list
 * builds and both passes.
 */
#include "imaging/resample.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/errors.h"
#include "imaging/image_transform.h"
#include "imaging/utils.h"

namespace pictova::imaging {

namespace {

// A tent that is 1 at 0 and 0.5 at 0.5, and zero from 1 outward.
float Triangle(float x) {
  x = std::fabs(x);
  return x < 1.0f ? 1.0f - x : 0.0f;
}

float Hermite(float x) {
  x = std::fabs(x);
  return x < 1.0f ? (2.0f * x - 3.0f) * x * x + 1.0f : 0.0f;
}

// A quadratic in two pieces that meet at 0.5 with the value 0.5. Samples at whole offsets add up
// to 0.75 + 2 x 0.125 = 1.
float Bell(float x) {
  x = std::fabs(x);
  if (x < 0.5f) return 0.75f - x * x;
  if (x < 1.5f) {
    const float t = x - 1.5f;
    return 0.5f * t * t;
  }
  return 0.0f;
}

// A cubic B-spline that is 2/3 at 0 and 1/6 at 1, so samples at whole offsets add up to one. It is
// never negative, so it blurs but cannot overshoot.
float BSpline(float x) {
  x = std::fabs(x);
  if (x < 1.0f) return 0.5f * x * x * x - x * x + 2.0f / 3.0f;
  if (x < 2.0f) {
    const float t = 2.0f - x;
    return t * t * t / 6.0f;
  }
  return 0.0f;
}

float Sinc(float x) {
  // Returning early avoids 0/0 at the centre.
  if (x == 0.0f) return 1.0f;
  const float px = x * std::numbers::pi_v<float>;
  return std::sin(px) / px;
}

float Lanczos3(float x) {
  // Sinc is windowed by a sinc three times wider and cut off at |x| = 3. Its negative lobes can
  // push sums below 0 or above 255 before ClampRound.
  if (std::fabs(x) < 3.0f) return Sinc(x) * Sinc(x / 3.0f);
  return 0.0f;
}

// The Mitchell-Netravali cubic with B = C = 1/3 is 16/18 at 0 and 1/18 at 1, so samples at whole
// offsets add up to one. It is negative between 1 and 2.
float Mitchell(float x) {
  x = std::fabs(x);
  const float xx = x * x;
  if (x < 1.0f) return (7.0f * x * xx - 12.0f * xx + 16.0f / 3.0f) / 6.0f;
  if (x < 2.0f) return (-7.0f / 3.0f * x * xx + 12.0f * xx - 20.0f * x + 32.0f / 3.0f) / 6.0f;
  return 0.0f;
}

// This order fixes the index ResampleFilter takes for each filter. Each support is where its
// function reaches zero and sets how far Contributors looks.
constexpr TResampleFilter kFilters[kResampleFilterCount] = {
    {"Triangle", Triangle, 1.0f}, {"Hermite", Hermite, 1.0f},   {"Bell", Bell, 1.5f},
    {"B-Spline", BSpline, 2.0f},  {"Lanczos3", Lanczos3, 3.0f}, {"Mitchell", Mitchell, 2.0f},
};

// A source pixel index along the axis and its weight in one destination pixel.
struct Contributor {
  int pixel;
  float weight;
};

using ContributorList = std::vector<std::vector<Contributor>>;

// The weights of every destination position along one axis.
ContributorList Contributors(int dest_size, int source_size, float scale, TFilterFunction filter,
                             float support, TImageTransform* transform, std::int64_t offset,
                             std::int64_t range) {
  ContributorList list(static_cast<std::size_t>(dest_size));
  const bool enlarging = scale >= 1.0f;
  const float width = enlarging ? support : support / scale;
  const float fscale = 1.0f / scale;
  for (int i = 0; i < dest_size; ++i) {
    // Destination pixel i sits at source position i / scale. At scale 2 (5 source pixels to 9),
    // destination 8 lands on source 4, the last pixel.
    const float center = static_cast<float>(i) / scale;
    auto& entries = list[static_cast<std::size_t>(i)];
    const std::int64_t first = FloorFloat(center - width);
    const std::int64_t last = CeilFloat(center + width);
    for (std::int64_t j = first; j <= last; ++j) {
      // When shrinking, both the argument and the result are multiplied by scale. At scale 0.5 and
      // centre 2, Triangle gives 0, 0.25, 0.5, 0.25, 0 for pixels 0 to 4, and the zeros are
      // skipped.
      const float weight = enlarging ? filter(center - static_cast<float>(j))
                                     : filter((center - static_cast<float>(j)) / fscale) / fscale;
      if (weight == 0.0f) continue;
      std::int64_t n = j;
      // Positions past an edge are mirrored: with 5 source pixels, -2 reads pixel 2 and 6 reads
      // pixel 3.
      if (j < 0) {
        n = -j;
      } else if (j >= source_size) {
        n = 2 * static_cast<std::int64_t>(source_size) - 1 - j;
      }
      // A mirrored position that still falls outside, as when the filter is wider than the image,
      // adds pixel 0 with weight 0; this changes neither the sum nor the result.
      if (n < 0 || n >= source_size) {
        entries.push_back(Contributor{0, 0.0f});
      } else {
        entries.push_back(Contributor{static_cast<int>(n), weight});
      }
    }
    // Weights sampled from a stretched filter do not add up to one; left as
    // they are, a flat image would come out striped (up to 11 % brighter
    // and darker rows with the Triangle filter).
    float sum = 0.0f;
    for (const Contributor& c : entries) sum += c.weight;
    // A list that is empty or sums to zero is left as it is rather than divided by zero.
    if (sum != 0.0f) {
      for (Contributor& c : entries) c.weight /= sum;
    }
    // Progress is reported as i + offset out of range, both of which come from the caller.
    if (transform != nullptr) transform->ReportProgress(i + offset, range);
  }
  return list;
}

// Weighted sums can leave 0..255, so they are clamped before being rounded to a byte.
std::uint8_t ClampRound(float v) {
  if (v > 255.0f) return 255;
  if (v < 0.0f) return 0;
  return static_cast<std::uint8_t>(RoundHalfEven(v));
}

}  // namespace

const TResampleFilter& ResampleFilter(int index) {
  // Only 0 to kResampleFilterCount - 1 is accepted, so kFilters is never read out of bounds.
  if (index < 0 || index >= kResampleFilterCount) throw EZuzezeriError("Invalid filter index");
  return kFilters[index];
}

void ResampleImage(const TDibGraphic& source, TDibGraphic& destination, TFilterFunction filter,
                   float support, TImageTransform* transform) {
  // An empty graphic counts as 0 x 0 and so fails the size checks below.
  const int sw = source.IsEmpty() ? 0 : source.GetWidth();
  const int sh = source.IsEmpty() ? 0 : source.GetHeight();
  const int dw = destination.IsEmpty() ? 0 : destination.GetWidth();
  const int dh = destination.IsEmpty() ? 0 : destination.GetHeight();
  if (sw < 1 || sh < 1) throw EZuzezeriError("Source graphic too small");
  if (dw < 2 || dh < 2) throw EZuzezeriError("Destination graphic too small");

  // The scale maps the first and last source pixels onto the first and last destination pixels: 5
  // to 9 gives (9 - 1) / (5 - 1) = 2. A single source pixel uses dw / sw instead.
  const float xscale = sw == 1 ? static_cast<float>(dw) / static_cast<float>(sw)
                               : static_cast<float>(dw - 1) / static_cast<float>(sw - 1);
  const float yscale = sh == 1 ? static_cast<float>(dh) / static_cast<float>(sh)
                               : static_cast<float>(dh - 1) / static_cast<float>(sh - 1);

  // The work image holds the horizontal pass, one column after another, so
  // that the vertical pass reads each column as one run.
  std::vector<std::uint8_t> work(static_cast<std::size_t>(dw) * static_cast<std::size_t>(sh) * 3);
  // Returns the address of the three RGB bytes for a work column and row; the sh pixels of one
  // column lie next to each other.
  auto work_at = [&](int column, int row) {
    return &work[(static_cast<std::size_t>(column) * static_cast<std::size_t>(sh) +
                  static_cast<std::size_t>(row)) * 3];
  };

  const ContributorList columns =
      Contributors(dw, sw, xscale, filter, support, transform, 0, 5 * std::int64_t{dw} - 5);

  // Holds one source row as floats in R, G, B order and is reused for every row.
  std::vector<float> row_rgb(static_cast<std::size_t>(sw) * 3);
  const bool source_true_colour = source.ImageFormat() == ifColor24;
  for (int k = 0; k < sh; ++k) {
    // A 24-bit scan line stores blue, green, red, so its bytes are swapped into RGB here; other
    // formats are read through GetPixel.
    if (source_true_colour) {
      const std::uint8_t* row = source.ScanLine(k);
      for (int x = 0; x < sw; ++x) {
        row_rgb[3 * static_cast<std::size_t>(x)] = row[3 * x + 2];
        row_rgb[3 * static_cast<std::size_t>(x) + 1] = row[3 * x + 1];
        row_rgb[3 * static_cast<std::size_t>(x) + 2] = row[3 * x];
      }
    } else {
      for (int x = 0; x < sw; ++x) {
        const TRgbValue v = source.GetPixel(x, k);
        row_rgb[3 * static_cast<std::size_t>(x)] = static_cast<float>(RedOf(v));
        row_rgb[3 * static_cast<std::size_t>(x) + 1] = static_cast<float>(GreenOf(v));
        row_rgb[3 * static_cast<std::size_t>(x) + 2] = static_cast<float>(BlueOf(v));
      }
    }
    // Each destination column is the weighted sum of the row pixels in its contributor list,
    // clamped into the work image.
    for (int i = 0; i < dw; ++i) {
      float r = 0.0f, g = 0.0f, b = 0.0f;
      for (const Contributor& c : columns[static_cast<std::size_t>(i)]) {
        const float* p = &row_rgb[3 * static_cast<std::size_t>(c.pixel)];
        r += p[0] * c.weight;
        g += p[1] * c.weight;
        b += p[2] * c.weight;
      }
      std::uint8_t* out = work_at(i, k);
      out[0] = ClampRound(r);
      out[1] = ClampRound(g);
      out[2] = ClampRound(b);
    }
    if (transform != nullptr) transform->ReportProgress(k + sh, 5 * std::int64_t{sh} - 5);
  }

  const ContributorList rows = Contributors(dh, sh, yscale, filter, support, transform,
                                            2 * std::int64_t{dh}, 5 * std::int64_t{dh} - 5);

  const bool dest_true_colour = destination.ImageFormat() == ifColor24;
  // Second pass: work column k is filtered down its rows into destination column k, and only the
  // rows a weight list names are read.
  for (int k = 0; k < dw; ++k) {
    for (int i = 0; i < dh; ++i) {
      float r = 0.0f, g = 0.0f, b = 0.0f;
      for (const Contributor& c : rows[static_cast<std::size_t>(i)]) {
        const std::uint8_t* p = work_at(k, c.pixel);
        r += p[0] * c.weight;
        g += p[1] * c.weight;
        b += p[2] * c.weight;
      }
      const std::uint8_t red = ClampRound(r), green = ClampRound(g), blue = ClampRound(b);
      // A 24-bit destination gets its bytes straight into the scan line in blue, green, red order;
      // other formats go through SetPixel.
      if (dest_true_colour) {
        std::uint8_t* out = destination.ScanLine(i) + 3 * static_cast<std::size_t>(k);
        out[0] = blue;
        out[1] = green;
        out[2] = red;
      } else {
        destination.SetPixel(k, i, MakeRgbValue(red, green, blue));
      }
    }
    if (transform != nullptr) {
      transform->ReportProgress(k + SafeTrunc(1.5L * dw), SafeTrunc(2.5L * (dw - 1)));
    }
  }
}

}  // namespace pictova::imaging
