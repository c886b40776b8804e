/*
 * Convolves the inner pixels of an image with exact integer sums. ConvolveImage reads the source
 * as BGR, copies the border bytes, then takes one of two paths. When Factor splits the kernel into
 * a whole-number column and row, a horizontal pass fills a ring of row sums and a vertical pass
 * combines them; otherwise every nonzero tap is added directly. Either path sums a row in chunks
 * of kChunk channel values and turns them into bytes with FinishClassic or FinishReal.
 */
#include "imaging/convolution_engine.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "imaging/pixel_rows.h"

namespace pictova::imaging {

namespace {

// Wide vector units where the processor has them; every clone computes the
// same integers and the same correctly rounded quotients. The thread
// sanitizer starts after ifunc resolvers, so its builds take one version.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define PICTOVA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PICTOVA_VECTOR_CLONES
#endif

// Elements of a row handled together, so that the sums stay in the cache
// while every weight is added in.
constexpr int kChunk = 4096;

PICTOVA_VECTOR_CLONES void AddBytes(std::int32_t* __restrict sums, const std::uint8_t* __restrict src,
                                    std::int32_t weight, int n) {
  for (int i = 0; i < n; ++i) sums[i] += weight * static_cast<std::int32_t>(src[i]);
}

PICTOVA_VECTOR_CLONES void AddInts(std::int32_t* __restrict sums, const std::int32_t* __restrict src,
                                   std::int32_t weight, int n) {
  for (int i = 0; i < n; ++i) sums[i] += weight * src[i];
}

PICTOVA_VECTOR_CLONES void FinishReal(const std::int32_t* __restrict sums, std::uint8_t* __restrict out,
                                      int n, double divisor, double bias) {
  for (int i = 0; i < n; ++i) {
    // A sum of -300 with divisor 4 and bias 192 gives 117.
    double v = static_cast<double>(sums[i]) / divisor + bias;
    v = v < 0.0 ? 0.0 : v;
    v = v > 255.0 ? 255.0 : v;
    out[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
  }
}

PICTOVA_VECTOR_CLONES void FinishClassic(const std::int32_t* __restrict sums, std::uint8_t* __restrict out,
                                         int n, double divisor) {
  // |sum| < 2^21, so the real quotient truncates to the integer quotient.
  for (int i = 0; i < n; ++i) {
    // A negative divisor makes a positive sum's quotient negative, and the next line turns that
    // into 0.
    double v = sums[i] < 0 ? 0.0 : static_cast<double>(sums[i]) / divisor;
    v = v < 0.0 ? 0.0 : v;
    v = v > 255.0 ? 255.0 : v;
    out[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
  }
}

struct TTap {
  int dy;
  int dx;
  std::int32_t weight;
};

// The kernel as column x row of whole numbers, when it is one.
bool Factor(const TConvolutionKernel& k, std::vector<std::int32_t>& column,
            std::vector<std::int32_t>& row) {
  // Weights are centred in the 7 x 7 array, so radius 1 spans rows and columns 2 to 4.
  const int h = k.Radius, lo = 3 - h, hi = 3 + h;
  int pr = -1, pc = -1;
  for (int r = lo; r <= hi && pr < 0; ++r)
    for (int c = lo; c <= hi; ++c)
      if (k.Weights[r][c] != 0) {
        pr = r;
        pc = c;
        break;
      }
  // An all-zero kernel is not factored; the direct path then has no taps and every inner value
  // finishes from a zero sum.
  if (pr < 0) return false;
  // The kernel is a column times a row exactly when each cell times the pivot equals the product
  // of its pivot-row and pivot-column cells; the 64-bit products cannot overflow.
  const std::int64_t pivot = k.Weights[pr][pc];
  for (int r = lo; r <= hi; ++r)
    for (int c = lo; c <= hi; ++c)
      if (static_cast<std::int64_t>(k.Weights[r][c]) * pivot !=
          static_cast<std::int64_t>(k.Weights[r][pc]) * k.Weights[pr][c])
        return false;
  // Row = pivot row / g, column = pivot column x g / pivot, both whole.
  std::int32_t g = 0;
  // g is positive because the pivot lies in this row; the 3 x 3 blur 1 2 1 / 2 4 2 / 1 2 1 gives g
  // = 1, row 1 2 1 and column 1 2 1.
  for (int c = lo; c <= hi; ++c) g = std::gcd(g, k.Weights[pr][c]);
  row.clear();
  column.clear();
  for (int c = lo; c <= hi; ++c) row.push_back(k.Weights[pr][c] / g);
  for (int r = lo; r <= hi; ++r) {
    const std::int64_t v = static_cast<std::int64_t>(k.Weights[r][pc]) * g;
    if (v % pivot != 0) return false;
    column.push_back(static_cast<std::int32_t>(v / pivot));
  }
  return true;
}

}  // namespace

void ConvolveImage(const TDibGraphic& source, TDibGraphic& destination,
                   const TConvolutionKernel& kernel, const TConvolutionFinish& finish,
                   const std::function<void(int y)>& row_done) {
  const int width = source.GetWidth(), height = source.GetHeight();
  const int h = kernel.Radius;
  const std::size_t row_bytes = 3 * static_cast<std::size_t>(width);

  // Every source row by colour, once.
  const TDibGraphic* rgb = &source;
  TDibGraphic converted;
  // Non-true-colour sources are expanded once, so every later read is plain BGR bytes.
  if (source.ImageFormat() != ifColor24) {
    converted.NewImage(width, height, ifColor24, nullptr, 0, 0);
    const TBgrRowReader reader(source);
    for (int y = 0; y < height; ++y) reader.Read(y, converted.ScanLine(y));
    rgb = &converted;
  }

  // The border keeps the source's colours.
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = rgb->ScanLine(y);
    std::uint8_t* out = destination.ScanLine(y);
    if (y < h || y >= height - h) {
      std::memcpy(out, in, row_bytes);
    } else {
      std::memcpy(out, in, 3 * static_cast<std::size_t>(h));
      std::memcpy(out + row_bytes - 3 * h, in + row_bytes - 3 * h, 3 * static_cast<std::size_t>(h));
    }
  }

  // Width 10 with h = 1 gives n = 24: the three channels of the 8 inner pixels.
  const int n = 3 * (width - 2 * h);  // channel values of an inner row
  std::vector<std::int32_t> sums(static_cast<std::size_t>(n));
  auto finish_row = [&](std::uint8_t* out, int i0, int len) {
    if (finish.NegativeSumIsZero) {
      FinishClassic(sums.data() + i0, out + 3 * h + i0, len, finish.Divisor);
    } else {
      FinishReal(sums.data() + i0, out + 3 * h + i0, len, finish.Divisor, finish.Bias);
    }
  };

  std::vector<std::int32_t> column, row;
  if (Factor(kernel, column, row)) {
    // Horizontal sums of the 2h + 1 rows around y, kept in a ring.
    const int span = 2 * h + 1;
    std::vector<std::int32_t> ring(static_cast<std::size_t>(span) * n);
    auto horizontal = [&](int y) {
      // Row y's horizontal sums live in slot y mod span; writing row y + h reuses the slot of row
      // y - h - 1, which is no longer needed.
      std::int32_t* dst = &ring[static_cast<std::size_t>(y % span) * n];
      std::fill(dst, dst + n, 0);
      const std::uint8_t* in = rgb->ScanLine(y);
      for (int c = 0; c < span; ++c)
        if (row[c] != 0) AddBytes(dst, in + 3 * c, row[c], n);
    };
    // The first 2h rows are primed; each output row then adds row y + h and reads rows y - h to y
    // + h.
    for (int y = 0; y < 2 * h; ++y) horizontal(y);
    for (int y = h; y < height - h; ++y) {
      horizontal(y + h);
      std::uint8_t* out = destination.ScanLine(y);
      for (int i0 = 0; i0 < n; i0 += kChunk) {
        const int len = std::min(kChunk, n - i0);
        std::fill(sums.begin() + i0, sums.begin() + i0 + len, 0);
        for (int r = 0; r < span; ++r) {
          if (column[r] == 0) continue;
          const std::int32_t* src = &ring[static_cast<std::size_t>((y + r - h) % span) * n];
          AddInts(sums.data() + i0, src + i0, column[r], len);
        }
        finish_row(out, i0, len);
      }
      row_done(y);
    }
    return;
  }

  std::vector<TTap> taps;
  for (int r = 3 - h; r <= 3 + h; ++r)
    for (int c = 3 - h; c <= 3 + h; ++c)
      if (kernel.Weights[r][c] != 0) taps.push_back({r - 3, c - 3, kernel.Weights[r][c]});
  for (int y = h; y < height - h; ++y) {
    std::uint8_t* out = destination.ScanLine(y);
    for (int i0 = 0; i0 < n; i0 += kChunk) {
      const int len = std::min(kChunk, n - i0);
      std::fill(sums.begin() + i0, sums.begin() + i0 + len, 0);
      for (const TTap& t : taps) {
        // Output value i0 of row y belongs at byte 3h + i0, so tap (dy, dx) reads from byte 3(h +
        // dx) + i0 of row y + dy.
        const std::uint8_t* src = rgb->ScanLine(y + t.dy) + 3 * (h + t.dx) + i0;
        AddBytes(sums.data() + i0, src, t.weight, len);
      }
      finish_row(out, i0, len);
    }
    row_done(y);
  }
}

}  // namespace pictova::imaging
