#include "transitions/effect_steps.h"

#include <algorithm>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "transitions/fade_effects.h"
#include "transitions/kfx_math.h"
#include "transitions/kfx_pixels.h"
#include "transitions/mask_drawing.h"
#include "transitions/shown_frame.h"
#include "transitions/slide_effects.h"

namespace pictova::transitions::detail {

namespace {

TkfxFrameReuse g_frame_reuse = TkfxFrameReuse::kWhenFew;
std::size_t g_streamed_frame_bytes = kStreamedFrameBytes;

// The canvas's bitmap when a frame composed whole can go straight into it:
// the canvas names one, the work bitmap is copied there as it is and lands
// inside it entire, and it is none of the bitmaps a tick reads. Composing
// there saves copying the frame from work at every tick.
TkfxBitmap* DirectTarget(const TkfxEffectSlot& slot) {
  if (slot.canvas == nullptr) return nullptr;
  TkfxBitmap* target = slot.canvas->FrameTarget();
  const TkfxBitmap& work = *slot.work;
  const TkfxBitmap& old = *slot.old_picture;
  if (target == nullptr || target == &work || target == slot.old_picture || target == slot.new_picture) return nullptr;
  if (work.AlphaBlend() || work.ColorKey() || work.Empty()) return nullptr;
  // Every pixel of work is composed.
  if (old.Width() != work.Width() || old.Height() != work.Height()) return nullptr;
  const std::int64_t right = std::int64_t{slot.x} + work.Width(), bottom = std::int64_t{slot.y} + work.Height();
  if (slot.x < 0 || slot.y < 0 || right > target->Width() || bottom > target->Height()) return nullptr;
  return target;
}

void CopyOldPicture(const TkfxEffectSlot& slot) {
  const TkfxBitmap& old = *slot.old_picture;
  TkfxBitmap& work = *slot.work;
  const auto n = static_cast<std::size_t>(std::min(work.Width(), old.Width()));
  for (int y = 0; y < std::min(work.Height(), old.Height()); ++y) CopyRow(old.ScanLine(y), work.ScanLine(y), n);
}

// The mask becomes the new picture's alpha, key-coloured pixels stay
// transparent, and the new picture is blended over the old one into the
// work bitmap, all in one pass per row while the row is in the cache.
// Columns outside every tile keep their alpha; rows below every tile only
// lose the key's. rows(r) answers the W cells of mask row r, valid until
// the next call.
//
// When the work bitmap still shows the previous tick's frame of the same
// pictures, only the pixels of mask chunks whose cells changed are composed
// again: every other pixel of the frame and of the new picture's alpha
// already holds what composing it would write.
template <typename Rows>
void ComposeRows(TkfxEffectSlot& slot, Rows rows) {
  TkfxBitmap& picture = *slot.new_picture;
  TkfxBitmap& work = *slot.work;
  const TkfxBitmap& old = *slot.old_picture;
  const int w = slot.mask_width, h = slot.mask_height;
  TkfxShownFrame& shown = slot.shown;
  // Keeping the mask costs a copy per tick, which a run that changes most
  // cells at every tick (a fade, a smooth sweep) never earns back.
  const bool keep =
      g_frame_reuse == TkfxFrameReuse::kAlways || (g_frame_reuse == TkfxFrameReuse::kWhenFew && !shown.GivenUp());
  // A frame composed whole goes straight into the canvas's bitmap, and so do
  // the changed pieces of a frame that is already there: the bitmap holds
  // the run's last frame as it was composed, so work need never hold it.
  TkfxBitmap* const direct = DirectTarget(slot);
  // Where the run's last frame still lies as it was composed, asked before
  // this frame begins.
  const bool last_in_work = shown.ComposedInto(picture, old, w, h, work);
  const bool last_in_direct = direct != nullptr && shown.ComposedInto(picture, old, w, h, *direct);
  bool reuse = false;
  bool kept = keep;  // this frame's mask kept
  if (keep) {
    const bool changes = shown.Holds(picture, old, w, h);
    shown.Begin(picture, old, w, h, changes);
    for (int r = 0; r < h; ++r) shown.Take(r, rows(r));
    // Composed in pieces, a pixel costs more than in whole rows, which pays
    // only while the change leaves most of the frame as it is.
    const bool few = 2 * shown.ChangedChunks() <= shown.Chunks();
    reuse = changes && (few || g_frame_reuse == TkfxFrameReuse::kAlways);
    if (changes && !few && g_frame_reuse == TkfxFrameReuse::kWhenFew) {
      shown.GiveUp();
      kept = false;
    }
  }
  auto cells = [&](int r) { return keep ? shown.Row(r) : rows(r); };
  // Pieces belong over the frame the run showed last; where that frame is
  // no longer at hand the frame is composed whole.
  if (reuse && slot.work_behind && direct == nullptr) reuse = false;
  TkfxBitmap* const target = !reuse || slot.work_behind ? direct : nullptr;
  if (target == nullptr && slot.work_behind) TakeWorkBack(slot);
  // A frame composed without keeping its mask leaves none to compare with,
  // only its pictures.
  if (!kept) shown.Note(picture, old, w, h);
  // A frame composed whole over the last one as it was composed need not
  // write the pixels whose alpha stays: the new picture's alpha is the
  // mask they were composed with. (Frames never reused are composed in
  // full.)
  const bool over_last =
      !reuse && g_frame_reuse != TkfxFrameReuse::kNever && (target != nullptr ? last_in_direct : last_in_work);

  const TkfxMaskStretch stretch(w, h, slot.settings->Resolution(), slot.settings->TileCount(), picture.Width());
  const auto pw = static_cast<std::size_t>(picture.Width());
  // Work has the old picture's size.
  const auto ww = static_cast<std::size_t>(std::min(work.Width(), old.Width()));
  const std::size_t blend_width = std::min(pw, ww);
  const auto bound = static_cast<std::size_t>(stretch.Bound());
  const std::size_t masked_blend = std::min(bound, blend_width);
  // Pixel x shows cell x: a changed stretch of cells is that stretch of
  // pixels.
  const bool cell_per_pixel = slot.settings->Resolution() == 1 && slot.settings->TileCount() == 1;
  // Every pixel of a frame composed whole is written once and not read
  // before it is shown.
  const bool stream =
      !reuse && static_cast<std::size_t>(std::min(work.Height(), old.Height())) * ww * sizeof(TkfxPixel) >=
                    g_streamed_frame_bytes;
  const TkfxBlendWrites writes{stream, over_last};
  std::vector<std::uint8_t> scratch;
  int scratch_row = -1;
  const int picture_rows = std::max(picture.Height(), work.Height());
  for (int y = 0; y < picture_rows; ++y) {
    const bool composed = y < work.Height() && y < old.Height();
    TkfxPixel* out = !composed ? nullptr : target != nullptr ? target->ScanLine(slot.y + y) + slot.x : work.ScanLine(y);
    const TkfxPixel* under = composed ? old.ScanLine(y) : nullptr;
    if (y >= picture.Height()) {
      if (composed && !reuse) CopyRow(under, out, ww);
      continue;
    }
    TkfxPixel* row = picture.ScanLine(y);
    const int mask_row = stretch.MaskRow(y);
    if (reuse) {
      // Rows outside every tile and columns outside the mask do not change.
      if (mask_row < 0 || !shown.RowChanged(mask_row)) continue;
      const std::uint8_t* line = stretch.RowCells(shown.Row(mask_row), mask_row, scratch, scratch_row);
      auto redraw = [&](std::size_t first, std::size_t end) {
        end = std::min(end, bound);
        if (composed && first < masked_blend) {
          const std::size_t stop = std::min(end, masked_blend);
          MaskBlendRow(row + first, line + first, under + first, out + first, stop - first);
          first = stop;
        }
        if (first < end) MaskAlphaRow(row + first, line + first, end - first);
      };
      if (cell_per_pixel) {
        shown.ForEachChange(mask_row, [&](int first, int end) {
          redraw(static_cast<std::size_t>(first), static_cast<std::size_t>(end));
        });
      } else {
        redraw(0, bound);
      }
      continue;
    }
    std::size_t blended = 0;  // columns of the work row already composed
    if (mask_row >= 0) {
      const std::uint8_t* line = stretch.RowCells(cells(mask_row), mask_row, scratch, scratch_row);
      if (composed) {
        MaskBlendRow(row, line, under, out, masked_blend, writes);
        blended = masked_blend;
      }
      MaskAlphaRow(row + blended, line + blended, bound - blended);
    } else {
      ClearKeyAlpha(row, pw, kKeyColor);
    }
    if (!composed) continue;
    BlendRowOver(row + blended, under + blended, out + blended, blend_width - blended);
    CopyRow(under + blend_width, out + blend_width, ww - blend_width);
  }
  if (stream) StreamedRowsDone();
  shown.Composed(target != nullptr ? *target : work);
  picture.SetAlphaBlend(true);
  slot.painted = slot.work_behind = target != nullptr;
}

void ComposeWithMask(TkfxEffectSlot& slot, const std::uint8_t* mask) {
  const auto w = static_cast<std::size_t>(slot.mask_width);
  ComposeRows(slot, [mask, w](int r) { return mask + static_cast<std::size_t>(r) * w; });
}

// A cell of the SLIDE buffer as seen in the turned frame: its opacity and
// the cell of the new picture it shows.
struct Source {
  std::uint8_t opacity;
  int f;
  int e;
};

template <TkfxRotation kRotation>
Source CellAt(const TkfxSlideCell* cells, int w, int h, int i, int j) {
  if constexpr (kRotation == krRotate90) {
    const TkfxSlideCell& c = cells[j + h * (w - i - 1)];
    return {static_cast<std::uint8_t>(c.opacity & 0xFF), w - c.y - 1, c.x};
  } else if constexpr (kRotation == krRotate180) {
    const TkfxSlideCell& c = cells[w * (h - j) - i - 1];
    return {static_cast<std::uint8_t>(c.opacity & 0xFF), w - c.x - 1, h - c.y - 1};
  } else if constexpr (kRotation == krRotate270) {
    const TkfxSlideCell& c = cells[h * (i + 1) - j - 1];
    return {static_cast<std::uint8_t>(c.opacity & 0xFF), c.y, h - c.x - 1};
  } else {
    const TkfxSlideCell& c = cells[i + w * j];
    return {static_cast<std::uint8_t>(c.opacity & 0xFF), c.x, c.y};
  }
}

// A target cell as the frame sees it at the tile's resolution: its opacity
// and how far its block's pixels are from the source pixels they show
// (Resolution times the offset from the cell to its source cell).
struct CellView {
  int shift;      // source column - target column
  int row_shift;  // source row - target row
  std::uint8_t opacity;
};

// The views of target cell rows j0 .. j0 + count - 1 into out[(j - j0) * w
// + i]. Turned buffers are read a row of the buffer at a time, which covers
// the same column of every target row in the block.
template <TkfxRotation kRotation>
void ViewRows(const TkfxSlideCell* cells, int w, int h, int res, int j0, int count,
              CellView* out) {
  auto put = [&](int i, int j) {
    const Source s = CellAt<kRotation>(cells, w, h, i, j);
    out[static_cast<std::size_t>(j - j0) * w + i] = {res * (s.f - i), res * (s.e - j), s.opacity};
  };
  if constexpr (kRotation == krRotate90 || kRotation == krRotate270) {
    for (int i = 0; i < w; ++i) {
      for (int j = j0; j < j0 + count; ++j) put(i, j);
    }
  } else {
    for (int j = j0; j < j0 + count; ++j) {
      for (int i = 0; i < w; ++i) put(i, j);
    }
  }
}

// Neighbouring cells of one row with the same view read one contiguous
// stretch of source pixels. Only opaque cells are merged: a partly opaque
// cell blends the pixels its block shares with the next cell's block once
// more when that cell is drawn.
struct CellRun {
  int first;
  int last;
  CellView view;
};

// The runs of a row, or false when it has more than `most` of them.
bool RowRuns(const CellView* row, int w, std::size_t most, std::vector<CellRun>& runs) {
  runs.clear();
  int first = -1;  // the open run's first cell, -1 for none
  CellView open{0, 0, 0};
  for (int i = 0; i < w; ++i) {
    const CellView v = row[i];
    if (first >= 0 && v.opacity == 255 && open.opacity == 255 && v.shift == open.shift &&
        v.row_shift == open.row_shift) {
      continue;
    }
    if (first >= 0) {
      if (runs.size() == most) return false;
      runs.push_back({first, i - 1, open});
    }
    // A clear cell shows nothing and opens no run.
    first = v.opacity != 0 ? i : -1;
    open = v;
  }
  if (first >= 0) {
    if (runs.size() == most) return false;
    runs.push_back({first, w - 1, open});
  }
  return true;
}

// Where one tile's cells are drawn, and the part of the new picture they
// may show.
struct TileGeometry {
  int res;
  int k0, l0;  // the tile's top-left pixel in the frame
  int k_end;   // last target offset inside the frame and the picture
  int k_span;  // source offsets from k0 run 0 .. k_span (the tile's area
  int l_span;  // in the picture), and from l0 0 .. l_span
};

// Tile (tx, ty) of the slot's frame, or false when none of its pixels can
// show anything; l_end is the last pixel row its cells draw into.
bool TileAt(const TkfxEffectSlot& slot, int tx, int ty, TileGeometry& t, int& l_end) {
  const int res = slot.settings->Resolution();
  const int tiles = slot.settings->TileCount();
  const TkfxBitmap& work = *slot.work;
  const TkfxBitmap& picture = *slot.new_picture;
  // Targets lie inside both pictures: the new one may be larger than the
  // frame, which has the old picture's size.
  const int target_w = std::min(picture.Width(), work.Width());
  const int target_h = std::min(picture.Height(), work.Height());
  const int tile_w = work.Width() / tiles;
  const int tile_h = work.Height() / tiles;
  t.res = res;
  t.k0 = (tile_w + 1) * tx;
  t.l0 = (tile_h + 1) * ty;
  // Source pixels must lie in the tile's own area and the picture.
  t.k_span = std::min((tile_w + 1) * (tx + 1), picture.Width() - 1) - t.k0;
  t.l_span = std::min((tile_h + 1) * (ty + 1), picture.Height() - 1) - t.l0;
  t.k_end = std::min(res * slot.mask_width, target_w - 1 - t.k0);
  l_end = std::min(res * slot.mask_height, target_h - 1 - t.l0);
  return t.k_end >= 0 && l_end >= 0 && t.k_span >= 0 && t.l_span >= 0;
}

// A pixel row of the frame that does not hold the old picture yet: its
// first opaque span is shown over the old row as the rest is copied, so
// the row is written once.
struct OldRow {
  const TkfxPixel* pixels = nullptr;  // null once the row holds them
  std::size_t n = 0;                  // pixels of the row from the tile's left
  void CopyTo(TkfxPixel* out) {
    if (pixels != nullptr) CopyRow(pixels, out, n);
    pixels = nullptr;
  }
};

// The pixels one cell row draws into pixel row l of the tile, as spans of
// its runs, in the order of the cells.
void DrawRowRuns(const std::vector<CellRun>& runs, const TileGeometry& t, int l, const TkfxBitmap& picture,
                 TkfxPixel* out, OldRow* old = nullptr) {
  for (const CellRun& r : runs) {
    const int lr = l + r.view.row_shift;
    if (lr < 0 || lr > t.l_span) continue;
    // Source offset of target offset k: k + shift.
    const int shift = r.view.shift;
    const int k_lo = std::max(t.res * r.first, -shift);
    const int k_hi = std::min({t.res * (r.last + 1), t.k_end, t.k_span - shift});
    if (k_lo > k_hi) continue;
    const TkfxPixel* src = picture.ScanLine(t.l0 + lr) + t.k0 + shift;
    const auto lo = static_cast<std::size_t>(k_lo), end = static_cast<std::size_t>(k_hi) + 1;
    if (r.view.opacity == 255 && old != nullptr && old->pixels != nullptr && end <= old->n) {
      CopyRow(old->pixels, out, lo);
      ShowRowOver(src + k_lo, old->pixels + lo, out + lo, end - lo);
      CopyRow(old->pixels + end, out + end, old->n - end);
      old->pixels = nullptr;
      continue;
    }
    if (old != nullptr) old->CopyTo(out);
    if (r.view.opacity == 255) {
      // Source pixels of alpha 0 are never shown.
      ShowRow(src + k_lo, out + k_lo, end - lo);
    } else {
      for (int k = k_lo; k <= k_hi; ++k) {
        const TkfxPixel p = src[k];
        if (AlphaOf(p) != 0) out[k] = BlendPixel(WithAlpha(p, r.view.opacity), out[k]);
      }
    }
  }
}

// Pixel row l of the tile drawn pixel by pixel from the cell rows that
// cover it (`above` drawn before `below`; either may be null): each pixel
// looks at its covering cells from the last drawn backwards, stops at the
// first that shows an opaque pixel (it hides every earlier one), and then
// applies what it found in drawing order.
void DrawRowPixels(const CellView* above, const CellView* below, int w, const TileGeometry& t,
                   int l, const TkfxBitmap& picture, TkfxPixel* out) {
  const int res = t.res;
  const TkfxPixel* origin = picture.ScanLine(t.l0) + t.k0;
  const std::ptrdiff_t stride = picture.Width();
  const auto k_span = static_cast<unsigned>(t.k_span);
  const auto l_span = static_cast<unsigned>(t.l_span);
  const CellView* rows[2] = {below, above};
  auto pixel = [&](int k, int c_lo, int c_hi) {
    TkfxPixel shown[4];
    std::uint8_t opacity[4];
    int count = 0;
    for (const CellView* row : rows) {
      if (row == nullptr) continue;
      for (const int c : {c_hi, c_lo}) {
        if (c < 0) continue;
        const CellView& v = row[c];
        if (v.opacity == 0) continue;
        // The source offsets, when inside the tile's area of the picture.
        const int lr = l + v.row_shift;
        const int kr = k + v.shift;
        if (static_cast<unsigned>(lr) > l_span || static_cast<unsigned>(kr) > k_span) continue;
        const TkfxPixel p = origin[lr * stride + kr];
        if (AlphaOf(p) == 0) continue;
        shown[count] = p;
        opacity[count] = v.opacity;
        ++count;
        if (v.opacity == 255) goto apply;
      }
    }
  apply:
    while (count > 0) {
      --count;
      out[k] = opacity[count] == 255 ? shown[count]
                                     : BlendPixel(WithAlpha(shown[count], opacity[count]), out[k]);
    }
  };
  for (int i = 0; i < w; ++i) {
    const int base = res * i;
    if (base > t.k_end) return;
    // A block's first pixel is also the previous block's last.
    pixel(base, i - 1, i);
    const int inner_end = std::min(base + res - 1, t.k_end);
    for (int k = base + 1; k <= inner_end; ++k) pixel(k, -1, i);
  }
  if (res * w <= t.k_end) pixel(res * w, -1, w - 1);
}

// One cell row, ready to draw: its views and, when it has few of them, its
// runs.
struct CellRow {
  const CellView* views = nullptr;
  bool spans = false;
  std::vector<CellRun> runs;
};

// Each cell (i, j) draws a block of (Resolution + 1)^2 pixels, both ends
// included, from cell (F, E) of the new picture; blocks of neighbouring
// cells share their border pixels, and there the cell drawn later (row by
// row, then column by column) wins or blends over the earlier one. The
// frame is built pixel row by pixel row; each row takes the cell rows that
// cover it in drawing order, as spans where a cell row has few long runs of
// alike cells and pixel by pixel elsewhere, which writes every pixel as
// drawing cell after cell would.
template <TkfxRotation kRotation>
void DrawCells(TkfxEffectSlot& slot) {
  const int w = slot.mask_width, h = slot.mask_height;
  const int res = slot.settings->Resolution();
  const int tiles = slot.settings->TileCount();
  const TkfxSlideCell* cells = slot.cells.data();
  TkfxBitmap& work = *slot.work;
  const TkfxBitmap& picture = *slot.new_picture;
  const std::size_t most_runs = static_cast<std::size_t>(w) / 8;
  // Cell rows are viewed a block at a time; slot 0 keeps the previous
  // block's last row, which shares a pixel row with the block's first.
  constexpr int kBlock = 8;
  std::vector<CellView> views(static_cast<std::size_t>(kBlock + 1) * w);
  std::vector<CellRow> rows(kBlock + 1);
  for (int s = 0; s <= kBlock; ++s) rows[s].views = views.data() + static_cast<std::size_t>(s) * w;

  for (int ty = 0; ty < tiles; ++ty) {
    for (int tx = 0; tx < tiles; ++tx) {
      TileGeometry t;
      int l_end;
      if (!TileAt(slot, tx, ty, t, l_end)) continue;
      for (int j0 = 0; j0 < h && res * j0 <= l_end; j0 += kBlock) {
        const int count = std::min(kBlock, h - j0);
        if (j0 > 0) {
          std::copy_n(rows[kBlock].views, w, views.data());
          std::swap(rows[0].runs, rows[kBlock].runs);
          rows[0].spans = rows[kBlock].spans;
        }
        ViewRows<kRotation>(cells, w, h, res, j0, count, views.data() + w);
        for (int s = 1; s <= count; ++s) {
          rows[s].spans = RowRuns(rows[s].views, w, most_runs, rows[s].runs);
        }
        // Pixel rows from the block's first cell row's top to the pixel row
        // before the next block's, or to the last cell row's bottom.
        const int l_first = res * j0;
        const int l_last = std::min(j0 + count == h ? res * h : res * (j0 + count) - 1, l_end);
        for (int l = l_first; l <= l_last; ++l) {
          // The cell rows covering pixel row l, as slots of the window.
          const int below_j = l / res;
          const CellRow* below = below_j < h ? &rows[below_j - j0 + 1] : nullptr;
          const CellRow* above =
              (l % res == 0 && below_j - 1 >= 0) ? &rows[below_j - 1 - j0 + 1] : nullptr;
          TkfxPixel* out = work.ScanLine(t.l0 + l) + t.k0;
          const bool above_spans = above != nullptr && above->spans;
          const bool below_spans = below != nullptr && below->spans;
          if (!above_spans && !below_spans) {
            DrawRowPixels(above != nullptr ? above->views : nullptr,
                          below != nullptr ? below->views : nullptr, w, t, l, picture, out);
            continue;
          }
          for (const CellRow* row : {above, below}) {
            if (row == nullptr) continue;
            if (row->spans) {
              DrawRowRuns(row->runs, t, l, picture, out);
            } else {
              DrawRowPixels(nullptr, row->views, w, t, l, picture, out);
            }
          }
        }
      }
    }
  }
}

// Turning a mask by a quarter reads it row by row and writes it column by
// column, so the cells go in blocks of 16 x 16 that stay in the cache,
// transposed in registers where SSE2 is there.
#if defined(__SSE2__)
// Rows r[0..15] of 16 bytes transposed in place: r[k] byte m := old r[m]
// byte k.
void Transpose16(__m128i r[16]) {
  __m128i t[16];
  for (int k = 0; k < 8; ++k) {
    t[k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
    t[k + 8] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
  }
  // t[k]: bytes 0..7 of rows 2k, 2k + 1 interleaved; t[k + 8]: bytes 8..15.
  for (int half = 0; half < 2; ++half) {
    __m128i* in = t + 8 * half;
    __m128i u[8];
    for (int k = 0; k < 4; ++k) {
      u[k] = _mm_unpacklo_epi16(in[2 * k], in[2 * k + 1]);
      u[k + 4] = _mm_unpackhi_epi16(in[2 * k], in[2 * k + 1]);
    }
    __m128i v[8];
    for (int k = 0; k < 2; ++k) {
      v[k] = _mm_unpacklo_epi32(u[2 * k], u[2 * k + 1]);
      v[k + 2] = _mm_unpackhi_epi32(u[2 * k], u[2 * k + 1]);
      v[k + 4] = _mm_unpacklo_epi32(u[4 + 2 * k], u[4 + 2 * k + 1]);
      v[k + 6] = _mm_unpackhi_epi32(u[4 + 2 * k], u[4 + 2 * k + 1]);
    }
    for (int k = 0; k < 4; ++k) {
      r[8 * half + 2 * k] = _mm_unpacklo_epi64(v[2 * k], v[2 * k + 1]);
      r[8 * half + 2 * k + 1] = _mm_unpackhi_epi64(v[2 * k], v[2 * k + 1]);
    }
  }
}
#endif

// The built-in SLIDE procedures need no cell buffer: their opaque cells
// show the new picture at one offset along a whole cell row (Interlace
// unturned and half-turned, Corner always), or at one of two vertical
// offsets that alternate from cell column to cell column (Interlace turned
// a quarter). Both are drawn here straight from those offsets, pixel row by
// pixel row, with what drawing the cells one by one gives.

bool SameOpaqueRuns(const std::vector<CellRun>& a, const std::vector<CellRun>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CellRun& x, const CellRun& y) {
    return x.first == y.first && x.last == y.last && x.view.opacity == 255 && y.view.opacity == 255 &&
           x.view.shift == y.view.shift && x.view.row_shift == y.view.row_shift;
  });
}

// Pixel rows of one tile from cell rows that each hold at most one run of
// alike opaque cells: run(j, out) answers whether row j has one. Puts the
// old picture in place too: with one tile, each pixel row as it is drawn.
template <typename RowRun>
void DrawRunRows(TkfxEffectSlot& slot, RowRun run) {
  const int h = slot.mask_height;
  const int res = slot.settings->Resolution();
  const int tiles = slot.settings->TileCount();
  TkfxBitmap& work = *slot.work;
  const TkfxBitmap& picture = *slot.new_picture;
  const TkfxBitmap& old = *slot.old_picture;
  std::vector<std::vector<CellRun>> rows(static_cast<std::size_t>(h));
  for (int j = 0; j < h; ++j) {
    CellRun r;
    if (run(j, r)) rows[static_cast<std::size_t>(j)].push_back(r);
  }
  // Tiles may share pixel rows, and each must be drawn over the old
  // picture whole.
  const bool one_tile = tiles == 1;
  if (!one_tile) CopyOldPicture(slot);
  const int old_rows = std::min(work.Height(), old.Height());
  const auto old_n = static_cast<std::size_t>(std::min(work.Width(), old.Width()));
  int copied = 0;  // with one tile, frame rows before this hold the old picture
  for (int ty = 0; ty < tiles; ++ty) {
    for (int tx = 0; tx < tiles; ++tx) {
      TileGeometry t;
      int l_end;
      if (!TileAt(slot, tx, ty, t, l_end)) continue;
      for (int l = 0; l <= l_end; ++l) {
        TkfxPixel* out = work.ScanLine(t.l0 + l) + t.k0;
        OldRow under;
        if (one_tile && l < old_rows) under = {old.ScanLine(l), old_n};
        const int below = l / res;
        // The cell row above shares this pixel row and is drawn first.
        const std::vector<CellRun>* first =
            l % res == 0 && below >= 1 ? &rows[static_cast<std::size_t>(below - 1)] : nullptr;
        const std::vector<CellRun>* second = below < h ? &rows[static_cast<std::size_t>(below)] : nullptr;
        // Opaque runs shown again over the same pixel row show the same
        // pixels: rows of one run at one offset are drawn once.
        if (first != nullptr && second != nullptr && SameOpaqueRuns(*first, *second)) first = nullptr;
        if (first != nullptr) DrawRowRuns(*first, t, l, picture, out, &under);
        if (second != nullptr) DrawRowRuns(*second, t, l, picture, out, &under);
        under.CopyTo(out);
        copied = l + 1;
      }
    }
  }
  if (!one_tile) return;
  for (int y = copied; y < old_rows; ++y) CopyRow(old.ScanLine(y), work.ScanLine(y), old_n);
}

// Every cell opaque; the cells of column i show the pixels `offset` rows
// below (sign(i) = 1) or above (-1) their own. A pixel on the border of two
// cell columns shows its right cell's source where that is there, else its
// left cell's: the cell rows above and below show the same sources.
template <typename Sign>
void DrawColumnOffsets(TkfxEffectSlot& slot, int offset, Sign sign) {
  const int w = slot.mask_width;
  const int res = slot.settings->Resolution();
  const int tiles = slot.settings->TileCount();
  TkfxBitmap& work = *slot.work;
  const TkfxBitmap& picture = *slot.new_picture;
  std::vector<std::int8_t> first, second;
  // A row outside the picture or the tile shows nothing: alpha 0 throughout.
  std::vector<TkfxPixel> none;
  for (int ty = 0; ty < tiles; ++ty) {
    for (int tx = 0; tx < tiles; ++tx) {
      TileGeometry t;
      int l_end;
      if (!TileAt(slot, tx, ty, t, l_end)) continue;
      const int k0 = t.k0, l0 = t.l0, k_span = t.k_span, l_span = t.l_span, k_end = t.k_end;
      // Source columns are the target's own, so only those inside the
      // tile's area of the picture show anything.
      const int n = std::min(k_end, k_span) + 1;
      first.assign(static_cast<std::size_t>(n), 0);
      second.assign(static_cast<std::size_t>(n), 0);
      for (int k = 0; k < n; ++k) {
        const int i = k / res;
        if (i < w) first[static_cast<std::size_t>(k)] = static_cast<std::int8_t>(sign(i));
        if (k % res == 0 && i >= 1) {
          std::int8_t& slot_for = i < w ? second[static_cast<std::size_t>(k)] : first[static_cast<std::size_t>(k)];
          slot_for = static_cast<std::int8_t>(sign(i - 1));
        }
      }
      none.assign(static_cast<std::size_t>(n), 0);
      for (int l = 0; l <= l_end; ++l) {
        auto source = [&](int rows) -> const TkfxPixel* {
          const int lr = l + rows;
          if (lr < 0 || lr > l_span) return none.data();
          return picture.ScanLine(l0 + lr) + k0;
        };
        ShowEitherRow(source(offset), source(-offset), first.data(), second.data(),
                      work.ScanLine(l0 + l) + k0, static_cast<std::size_t>(n));
      }
    }
  }
}

// Draws the frame of a built-in SLIDE procedure at `percent` over the old
// picture, which it puts in place; false for any other procedure.
bool DrawBuiltInSlide(TkfxEffectSlot& slot, TkfxSlideProc procedure, int percent) {
  const bool interlace = procedure == &effects::Interlace;
  if (!interlace && procedure != &effects::Corner) return false;
  percent = std::clamp(percent, 0, 100);
  const int w = slot.mask_width, h = slot.mask_height;
  if (percent == 0 || w <= 0 || h <= 0) {
    CopyOldPicture(slot);
    return true;
  }
  const int res = slot.settings->Resolution();
  const TkfxRotation rotation = slot.settings->Rotation();
  const bool turned = rotation == krRotate90 || rotation == krRotate270;
  // The procedure's own buffer is W x H, or H x W when turned.
  const int bw = turned ? h : w, bh = turned ? w : h;
  auto opaque = [res](int dx, int dy) { return CellView{res * dx, res * dy, 255}; };
  if (interlace) {
    // Buffer cell (x, y) shows (x + s, y), s = S on even rows, -S on odd.
    const int shift = MulDiv(100 - percent, bw, 100);
    auto s = [shift](int y) { return y % 2 == 0 ? shift : -shift; };
    switch (rotation) {
      case krNone:
        DrawRunRows(slot, [&](int j, CellRun& r) { r = {0, w - 1, opaque(s(j), 0)}; return true; });
        break;
      case krRotate180:
        DrawRunRows(slot, [&](int j, CellRun& r) { r = {0, w - 1, opaque(-s(h - 1 - j), 0)}; return true; });
        break;
      case krRotate90:
        CopyOldPicture(slot);
        DrawColumnOffsets(slot, res * shift, [&](int i) { return s(w - 1 - i) >= 0 ? 1 : -1; });
        break;
      case krRotate270:
        CopyOldPicture(slot);
        DrawColumnOffsets(slot, res * shift, [&](int i) { return s(i) >= 0 ? -1 : 1; });
        break;
    }
    return true;
  }
  // Corner: buffer cells x <= a, y <= b show (bw - a - 1 + x, bh - b - 1 + y):
  // one rectangle of cells at one offset, wherever the turn puts it.
  const int a = MulDiv(bw - 1, percent, 100), b = MulDiv(bh - 1, percent, 100);
  int i0 = 0, i1 = 0, j0 = 0, j1 = 0, dx = 0, dy = 0;
  switch (rotation) {
    case krNone: i0 = 0, i1 = a, j0 = 0, j1 = b, dx = w - a - 1, dy = h - b - 1; break;
    case krRotate180: i0 = w - 1 - a, i1 = w - 1, j0 = h - 1 - b, j1 = h - 1, dx = a - w + 1, dy = b - h + 1; break;
    case krRotate90: i0 = w - 1 - b, i1 = w - 1, j0 = 0, j1 = a, dx = b - w + 1, dy = h - a - 1; break;
    case krRotate270: i0 = 0, i1 = b, j0 = h - 1 - a, j1 = h - 1, dx = w - b - 1, dy = a - h + 1; break;
  }
  i0 = std::max(i0, 0);
  i1 = std::min(i1, w - 1);
  DrawRunRows(slot, [&](int j, CellRun& r) {
    if (j < j0 || j > j1 || i0 > i1) return false;
    r = {i0, i1, opaque(dx, dy)};
    return true;
  });
  return true;
}

// a[k] := a[k] + add, kept within 0 .. 255.
void AddSaturated(std::uint8_t* a, std::size_t n, int add) {
  add = std::clamp(add, -255, 255);
  const auto step = static_cast<std::uint8_t>(add < 0 ? -add : add);
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128i d = _mm_set1_epi8(static_cast<char>(step));
  for (; k + 16 <= n; k += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + k), add < 0 ? _mm_subs_epu8(x, d) : _mm_adds_epu8(x, d));
  }
#endif
  for (; k < n; ++k) a[k] = static_cast<std::uint8_t>(std::clamp(a[k] + add, 0, 255));
}

#if defined(__x86_64__)
#define PICTOVA_AVX2 __attribute__((target("avx2")))

bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

// Transpose16 on both 128-bit lanes at once.
PICTOVA_AVX2 void Transpose16Lanes(__m256i r[16]) {
  __m256i t[16];
  for (int k = 0; k < 8; ++k) {
    t[k] = _mm256_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
    t[k + 8] = _mm256_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
  }
  for (int half = 0; half < 2; ++half) {
    __m256i* in = t + 8 * half;
    __m256i u[8];
    for (int k = 0; k < 4; ++k) {
      u[k] = _mm256_unpacklo_epi16(in[2 * k], in[2 * k + 1]);
      u[k + 4] = _mm256_unpackhi_epi16(in[2 * k], in[2 * k + 1]);
    }
    __m256i v[8];
    for (int k = 0; k < 2; ++k) {
      v[k] = _mm256_unpacklo_epi32(u[2 * k], u[2 * k + 1]);
      v[k + 2] = _mm256_unpackhi_epi32(u[2 * k], u[2 * k + 1]);
      v[k + 4] = _mm256_unpacklo_epi32(u[4 + 2 * k], u[4 + 2 * k + 1]);
      v[k + 6] = _mm256_unpackhi_epi32(u[4 + 2 * k], u[4 + 2 * k + 1]);
    }
    for (int k = 0; k < 4; ++k) {
      r[8 * half + 2 * k] = _mm256_unpacklo_epi64(v[2 * k], v[2 * k + 1]);
      r[8 * half + 2 * k + 1] = _mm256_unpackhi_epi64(v[2 * k], v[2 * k + 1]);
    }
  }
}

// A block of 32 x 32: dst row j byte k := src row k byte j. Each lane
// half of the 32 rows is a 16 x 16 block transposed in place; the four
// blocks then trade places.
PICTOVA_AVX2 void Transpose32(const std::uint8_t* src, std::ptrdiff_t src_step, std::uint8_t* dst,
                              std::ptrdiff_t dst_step) {
  __m256i r[32];
  for (int k = 0; k < 32; ++k) r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k * src_step));
  Transpose16Lanes(r);
  Transpose16Lanes(r + 16);
  for (int j = 0; j < 16; ++j) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j * dst_step),
                        _mm256_permute2x128_si256(r[j], r[16 + j], 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + (j + 16) * dst_step),
                        _mm256_permute2x128_si256(r[j], r[16 + j], 0x31));
  }
}
#undef PICTOVA_AVX2

// GCC 12's AVX-512 headers start vectors from undefined values on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define PICTOVA_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

// Transpose16 on all four 128-bit lanes at once.
PICTOVA_AVX512 void Transpose16Quads(__m512i r[16]) {
  __m512i t[16];
  for (int k = 0; k < 8; ++k) {
    t[k] = _mm512_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
    t[k + 8] = _mm512_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
  }
  for (int half = 0; half < 2; ++half) {
    __m512i* in = t + 8 * half;
    __m512i u[8];
    for (int k = 0; k < 4; ++k) {
      u[k] = _mm512_unpacklo_epi16(in[2 * k], in[2 * k + 1]);
      u[k + 4] = _mm512_unpackhi_epi16(in[2 * k], in[2 * k + 1]);
    }
    __m512i v[8];
    for (int k = 0; k < 2; ++k) {
      v[k] = _mm512_unpacklo_epi32(u[2 * k], u[2 * k + 1]);
      v[k + 2] = _mm512_unpackhi_epi32(u[2 * k], u[2 * k + 1]);
      v[k + 4] = _mm512_unpacklo_epi32(u[4 + 2 * k], u[4 + 2 * k + 1]);
      v[k + 6] = _mm512_unpackhi_epi32(u[4 + 2 * k], u[4 + 2 * k + 1]);
    }
    for (int k = 0; k < 4; ++k) {
      r[8 * half + 2 * k] = _mm512_unpacklo_epi64(v[2 * k], v[2 * k + 1]);
      r[8 * half + 2 * k + 1] = _mm512_unpackhi_epi64(v[2 * k], v[2 * k + 1]);
    }
  }
}

// As Transpose32, with the whole block in sixteen registers: register k
// holds rows k and k + 16, so its four lanes are the four 16 x 16 blocks'
// row k. Transposed, lanes 0 and 2 are destination row k, lanes 1 and 3
// row k + 16. Half the shuffles of two 256-bit halves, and no spilling.
PICTOVA_AVX512 void Transpose32Wide(const std::uint8_t* src, std::ptrdiff_t src_step, std::uint8_t* dst,
                                    std::ptrdiff_t dst_step) {
  __m512i r[16];
  for (int k = 0; k < 16; ++k) {
    const __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k * src_step));
    const __m256i bottom = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + (k + 16) * src_step));
    r[k] = _mm512_inserti64x4(_mm512_castsi256_si512(top), bottom, 1);
  }
  Transpose16Quads(r);
  for (int j = 0; j < 16; ++j) {
    const __m512i rows = _mm512_shuffle_i64x2(r[j], r[j], 0xD8);  // lanes 0, 2, 1, 3
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j * dst_step), _mm512_castsi512_si256(rows));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + (j + 16) * dst_step), _mm512_extracti64x4_epi64(rows, 1));
  }
}
#undef PICTOVA_AVX512
#pragma GCC diagnostic pop
#endif

// dst row j byte i := src row i byte j for `rows` source rows of `cols`
// bytes; consecutive rows lie `src_step` and `dst_step` bytes apart
// (negative for rows in reverse). Blocks of 32 x 32 (AVX2) or 16 x 16
// (SSE2) go through registers, the edges cell by cell.
void TransposeBlock(const std::uint8_t* src, std::ptrdiff_t src_step, int rows, int cols, std::uint8_t* dst,
                    std::ptrdiff_t dst_step) {
  auto cells = [&](int i0, int i1, int j0, int j1) {
    for (int i = i0; i < i1; ++i) {
      const std::uint8_t* s = src + i * src_step;
      for (int j = j0; j < j1; ++j) dst[j * dst_step + i] = s[j];
    }
  };
  int i = 0;
#if defined(__x86_64__)
  if (HasAvx2()) {
    // The pixel path says whether the processor has AVX-512, and lets the
    // tests run either block routine.
    const auto block = ActivePixelPath() == TkfxPixelPath::kAvx512 ? Transpose32Wide : Transpose32;
    for (; i + 32 <= rows; i += 32) {
      int j = 0;
      for (; j + 32 <= cols; j += 32) block(src + i * src_step + j, src_step, dst + j * dst_step + i, dst_step);
      cells(i, i + 32, j, cols);
    }
  }
#endif
#if defined(__SSE2__)
  for (; i + 16 <= rows; i += 16) {
    int j = 0;
    for (; j + 16 <= cols; j += 16) {
      __m128i r[16];
      for (int k = 0; k < 16; ++k) {
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (i + k) * src_step + j));
      }
      Transpose16(r);
      for (int k = 0; k < 16; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (j + k) * dst_step + i), r[k]);
    }
    cells(i, i + 16, j, cols);
  }
#endif
  cells(i, rows, 0, cols);
}

// A(i, j) := B(j, i) for the W x H mask A and the H x W mask B, with A's
// columns i taken from B's rows in reverse when flip_columns and B's
// columns j going to A's rows in reverse when flip_rows. Turned by 90,
// A(i, h - 1 - j) := B(j, i); by 270, A(i, j) := B(j, w - 1 - i).
void TransposeMask(const std::uint8_t* b, std::uint8_t* a, int w, int h, bool flip_columns, bool flip_rows) {
  if (w <= 0 || h <= 0) return;
  const std::ptrdiff_t bs = h, as = w;
  TransposeBlock(flip_columns ? b + (w - 1) * bs : b, flip_columns ? -bs : bs, w, h, flip_rows ? a + (h - 1) * as : a,
                 flip_rows ? -as : as);
}

// Rows r0 .. r0 + count - 1 of the W x H mask A that TransposeMask would
// make from B with the same flips, into `band` (count rows of W cells).
void TransposeRows(const std::uint8_t* b, std::uint8_t* band, int w, int h, bool flip_columns, bool flip_rows, int r0,
                   int count) {
  if (w <= 0 || count <= 0) return;
  // B's columns j_lo .. j_lo + count - 1 become the band's rows.
  const int j_lo = flip_rows ? h - r0 - count : r0;
  const std::ptrdiff_t bs = h, as = w;
  const std::uint8_t* src = (flip_columns ? b + (w - 1) * bs : b) + j_lo;
  TransposeBlock(src, flip_columns ? -bs : bs, w, count, flip_rows ? band + (count - 1) * as : band,
                 flip_rows ? -as : as);
}

// The rows of the mask A turned from B, made as the composition asks for
// them (32 at a time for a quarter turn), so A never goes through memory
// whole.
class TkfxTurnedRows {
 public:
  TkfxTurnedRows(const std::uint8_t* b, int w, int h, TkfxRotation rotation)
      : b_(b),
        w_(w),
        h_(h),
        half_turn_(rotation == krRotate180),
        flip_columns_(rotation == krRotate270),
        flip_rows_(rotation == krRotate90),
        band_(static_cast<std::size_t>(w) * kBand, 0) {}
  const std::uint8_t* operator()(int r) {
    if (half_turn_) {
      // A[W (H - j) - i - 1] = B[i + j W]: row r is B's row H - 1 - r backwards.
      if (r != first_ || count_ == 0) {
        ReverseRun(b_ + static_cast<std::size_t>(h_ - 1 - r) * w_, band_.data(), static_cast<std::size_t>(w_));
        first_ = r;
        count_ = 1;
      }
      return band_.data();
    }
    if (r < first_ || r >= first_ + count_) {
      first_ = r - r % kBand;
      count_ = std::min(kBand, h_ - first_);
      TransposeRows(b_, band_.data(), w_, h_, flip_columns_, flip_rows_, first_, count_);
    }
    return band_.data() + static_cast<std::size_t>(r - first_) * w_;
  }

 private:
  static constexpr int kBand = 32;
  const std::uint8_t* b_;
  int w_, h_;
  bool half_turn_, flip_columns_, flip_rows_;
  TkfxScratch<std::uint8_t> band_;
  int first_ = 0, count_ = 0;
};

}  // namespace

void SetFrameReuse(TkfxFrameReuse reuse) { g_frame_reuse = reuse; }

void SetStreamedFrameBytes(std::size_t bytes) { g_streamed_frame_bytes = bytes; }

void TakeWorkBack(TkfxEffectSlot& slot) {
  slot.work_behind = false;
  const TkfxBitmap* target = slot.canvas != nullptr ? slot.canvas->FrameTarget() : nullptr;
  if (target == nullptr) return;
  TkfxBitmap& work = *slot.work;
  const int x0 = std::max(0, -slot.x), y0 = std::max(0, -slot.y);
  const int x1 = static_cast<int>(std::min<std::int64_t>(work.Width(), std::int64_t{target->Width()} - slot.x));
  const int y1 = static_cast<int>(std::min<std::int64_t>(work.Height(), std::int64_t{target->Height()} - slot.y));
  for (int y = y0; y < y1 && x0 < x1; ++y) {
    CopyRow(target->ScanLine(slot.y + y) + slot.x + x0, work.ScanLine(y) + x0, static_cast<std::size_t>(x1 - x0));
  }
}

void RotateMask(const std::uint8_t* b, std::uint8_t* a, int w, int h, TkfxRotation rotation) {
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  switch (rotation) {
    case krNone: std::copy_n(b, n, a); return;
    // A[w * (h - j) - i - 1] = B[i + j * w]: the cells in reverse order.
    case krRotate180: ReverseRun(b, a, n); return;
    case krRotate90: TransposeMask(b, a, w, h, false, true); return;
    case krRotate270: TransposeMask(b, a, w, h, true, false); return;
  }
}

TkfxMaskStretch::TkfxMaskStretch(int w, int h, int resolution, int tile_count, int picture_width)
    : w_(w),
      rect_w_(resolution * w),
      rect_h_(resolution * h),
      tiles_(tile_count),
      bound_(0),
      step_y_(static_cast<std::int64_t>(h) * 65536 / (resolution * h)),
      column_cell_(static_cast<std::size_t>(std::max(picture_width, 0)), -1) {
  const int rect_w = resolution * w;
  const std::int64_t step_x = static_cast<std::int64_t>(w) * 65536 / rect_w;
  for (int x = 0; x < picture_width; ++x) {
    const int tx = x / rect_w;
    if (tx >= tile_count) break;
    column_cell_[static_cast<std::size_t>(x)] = static_cast<int>(((x - tx * rect_w) * step_x) >> 16);
    bound_ = x + 1;
  }
}

const std::uint8_t* TkfxMaskStretch::RowCells(const std::uint8_t* cells, int row, std::vector<std::uint8_t>& scratch,
                                              int& scratch_row) const {
  if (tiles_ == 1 && rect_w_ == w_) return cells;
  if (scratch_row == row) return scratch.data();
  scratch.resize(static_cast<std::size_t>(bound_));
  for (int x = 0; x < bound_; ++x) scratch[static_cast<std::size_t>(x)] = cells[column_cell_[static_cast<std::size_t>(x)]];
  scratch_row = row;
  return scratch.data();
}

int TkfxMaskStretch::MaskRow(int y) const {
  const int ty = y / rect_h_;
  if (ty >= tiles_) return -1;
  return static_cast<int>(((y - ty * rect_h_) * step_y_) >> 16);
}

const std::uint8_t* TkfxMaskStretch::CellRow(const std::uint8_t* mask, int y) const {
  const int r = MaskRow(y);
  return r < 0 ? nullptr : mask + static_cast<std::ptrdiff_t>(r) * w_;
}

void TkfxMaskStretch::Row(const std::uint8_t* mask, int y, TkfxPixel* row) const {
  const std::uint8_t* cells = CellRow(mask, y);
  if (cells == nullptr) return;
  const std::size_t n = column_cell_.size();
  for (std::size_t x = 0; x < n; ++x) {
    const int c = column_cell_[x];
    if (c >= 0) row[x] = WithAlpha(row[x], cells[c]);
  }
}

void MaskToAlpha(const std::uint8_t* mask, int w, int h, int resolution, int tile_count,
                 TkfxBitmap& picture) {
  const TkfxMaskStretch stretch(w, h, resolution, tile_count, picture.Width());
  for (int y = 0; y < picture.Height(); ++y) stretch.Row(mask, y, picture.ScanLine(y));
}

void FadeStep(TkfxEffectSlot& slot, int percent) {
  const int w = slot.mask_width, h = slot.mask_height;
  const TkfxRotation rotation = slot.settings->Rotation();
  const auto procedure = std::get<TkfxFadeProc>(slot.effect->Procedure());
  std::uint8_t* a = slot.mask_a.data();
  if (rotation == krNone) {
    std::fill(slot.mask_a.begin(), slot.mask_a.end(), 0);
    procedure(a, w, h, percent);
  } else {
    if (const auto turned = effects::TurnedFadeProcedure(procedure)) {
      // Drawn turned as it goes, so there is no turn to make.
      std::fill(slot.mask_a.begin(), slot.mask_a.end(), 0);
      if (rotation == krRotate180) {
        turned(a, w, h, percent, detail::TkfxTurn::kHalf);
      } else {
        turned(a, h, w, percent,
               rotation == krRotate90 ? detail::TkfxTurn::kQuarter : detail::TkfxTurn::kThreeQuarters);
      }
      ComposeWithMask(slot, a);
      return;
    }
    std::uint8_t* b = slot.mask_b.data();
    std::fill(slot.mask_b.begin(), slot.mask_b.end(), 0);
    if (rotation == krRotate180) {
      procedure(b, w, h, percent);
    } else {
      procedure(b, h, w, percent);
    }
    // The turn is made row by row as the frame is composed.
    ComposeRows(slot, TkfxTurnedRows(b, w, h, rotation));
    return;
  }
  ComposeWithMask(slot, a);
}

void BitmapStep(TkfxEffectSlot& slot, int percent) {
  const int w = slot.mask_width, h = slot.mask_height;
  const std::uint8_t* b = slot.mask_b.data();
  std::uint8_t* a = slot.mask_a.data();
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // v read by rotation: krNone B[i + j W], krRotate90 B[j + i H] (B turned
  // into A's shape), krRotate180 B[W (H - j) - i - 1] (B backwards),
  // krRotate270 B[H (i + 1) - j - 1]; then A := v + add within 0 .. 255.
  switch (slot.settings->Rotation()) {
    case krNone: std::copy_n(b, n, a); break;
    case krRotate90: TransposeMask(b, a, w, h, false, false); break;
    case krRotate180: ReverseRun(b, a, n); break;
    case krRotate270: TransposeMask(b, a, w, h, false, true); break;
  }
  AddSaturated(a, n, MulDiv(510, percent, 100) - 255);
  ComposeWithMask(slot, a);
}

void SlideStep(TkfxEffectSlot& slot, int percent) {
  const int w = slot.mask_width, h = slot.mask_height;
  const TkfxRotation rotation = slot.settings->Rotation();
  const auto procedure = std::get<TkfxSlideProc>(slot.effect->Procedure());
  if (DrawBuiltInSlide(slot, procedure, percent)) return;
  CopyOldPicture(slot);
  std::fill(slot.cells.begin(), slot.cells.end(), TkfxSlideCell{0, 0, 0});
  if (rotation == krRotate90 || rotation == krRotate270) {
    procedure(slot.cells.data(), h, w, percent);
  } else {
    procedure(slot.cells.data(), w, h, percent);
  }
  switch (rotation) {
    case krNone: DrawCells<krNone>(slot); break;
    case krRotate90: DrawCells<krRotate90>(slot); break;
    case krRotate180: DrawCells<krRotate180>(slot); break;
    case krRotate270: DrawCells<krRotate270>(slot); break;
  }
}

void ManualStep(TkfxEffectSlot& slot, int percent) {
  CopyOldPicture(slot);
  TkfxBitmap& picture = *slot.new_picture;
  ClearKeyAlpha(picture.Bits(), static_cast<std::size_t>(picture.Width()) * picture.Height(),
                kKeyColor);
  const auto procedure = std::get<TkfxManualProc>(slot.effect->Procedure());
  procedure(*slot.work, picture, *slot.settings, percent);
}

}  // namespace pictova::transitions::detail
