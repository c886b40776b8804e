#include "transitions/effect_steps.h"

#include <algorithm>
#include <variant>

#include "transitions/kfx_math.h"

namespace pictova::transitions::detail {

namespace {

void CopyOldRow(const TkfxEffectSlot& slot, int y) {
  const TkfxBitmap& old = *slot.old_picture;
  TkfxBitmap& work = *slot.work;
  if (y >= old.Height()) return;
  CopyRow(old.ScanLine(y), work.ScanLine(y), static_cast<std::size_t>(std::min(work.Width(), old.Width())));
}

void CopyOldPicture(const TkfxEffectSlot& slot) {
  for (int y = 0; y < slot.work->Height(); ++y) CopyOldRow(slot, y);
}

// The mask becomes the new picture's alpha, key-coloured pixels stay
// transparent, and the new picture is blended over the old one. Row by row,
// so each row is composed while it is in the cache.
void ComposeWithMask(TkfxEffectSlot& slot, const std::uint8_t* mask) {
  TkfxBitmap& picture = *slot.new_picture;
  TkfxBitmap& work = *slot.work;
  const TkfxMaskStretch stretch(slot.mask_width, slot.mask_height, slot.settings->Resolution(),
                                slot.settings->TileCount(), picture.Width());
  const auto pw = static_cast<std::size_t>(picture.Width());
  const auto blend_width = static_cast<std::size_t>(std::min(picture.Width(), work.Width()));
  const int rows = std::max(picture.Height(), work.Height());
  const int* columns = stretch.Columns().data();
  for (int y = 0; y < rows; ++y) {
    if (y < work.Height()) CopyOldRow(slot, y);
    if (y >= picture.Height()) continue;
    TkfxPixel* row = picture.ScanLine(y);
    if (const std::uint8_t* cells = stretch.CellRow(mask, y)) {
      for (std::size_t x = 0; x < pw; ++x) {
        const int c = columns[x];
        if (c < 0) continue;
        // Key-coloured pixels stay transparent.
        const TkfxPixel p = row[x] & kColorMask;
        row[x] = p == kKeyColor ? p : p | (static_cast<TkfxPixel>(cells[c]) << 24);
      }
    } else {
      ClearKeyAlpha(row, pw, kKeyColor);
    }
    if (y < work.Height()) BlendRow(row, work.ScanLine(y), blend_width);
  }
  picture.SetAlphaBlend(true);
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

// For an offset t inside a tile, the cells whose block of `res` + 1 pixels
// (both ends included) covers it, in drawing order: `second` always, `first`
// (-1 when none) when t sits on the border the two blocks share.
struct Cover {
  int first;
  int second;
};

std::vector<Cover> Covers(int cells, int res) {
  std::vector<Cover> out(static_cast<std::size_t>(res * cells + 1));
  for (int t = 0; t <= res * cells; ++t) {
    const int hi = std::min(t / res, cells - 1);
    const int lo = (t % res == 0 && t / res - 1 >= 0 && t / res - 1 != hi) ? t / res - 1 : -1;
    out[static_cast<std::size_t>(t)] = {lo, hi};
  }
  return out;
}

template <TkfxRotation kRotation>
void DrawCells(TkfxEffectSlot& slot) {
  const int w = slot.mask_width, h = slot.mask_height;
  const int res = slot.settings->Resolution();
  const int tiles = slot.settings->TileCount();
  const TkfxSlideCell* cells = slot.cells.data();
  TkfxBitmap& work = *slot.work;
  const TkfxBitmap& picture = *slot.new_picture;
  // Targets lie inside both pictures: the new one may be larger than the
  // frame, which has the old picture's size.
  const int target_w = std::min(picture.Width(), work.Width());
  const int target_h = std::min(picture.Height(), work.Height());
  const int tile_w = work.Width() / tiles;
  const int tile_h = work.Height() / tiles;
  const std::vector<Cover> columns = Covers(w, res);
  const std::vector<Cover> rows = Covers(h, res);

  for (int ty = 0; ty < tiles; ++ty) {
    for (int tx = 0; tx < tiles; ++tx) {
      const int k0 = (tile_w + 1) * tx;
      const int l0 = (tile_h + 1) * ty;
      const int g_max = std::min((tile_w + 1) * (tx + 1), picture.Width() - 1);
      const int i_max = std::min((tile_h + 1) * (ty + 1), picture.Height() - 1);
      const int k_end = std::min(res * w, target_w - 1 - k0);
      const int l_end = std::min(res * h, target_h - 1 - l0);
      for (int l = 0; l <= l_end; ++l) {
        const Cover row = rows[static_cast<std::size_t>(l)];
        TkfxPixel* out = work.ScanLine(l0 + l) + k0;
        for (int k = 0; k <= k_end; ++k) {
          const Cover col = columns[static_cast<std::size_t>(k)];
          // The covering cells in drawing order; the last one that shows an
          // opaque pixel hides every earlier one, so they are tried from
          // the last.
          const int cj[4] = {row.first, row.first, row.second, row.second};
          const int ci[4] = {col.first, col.second, col.first, col.second};
          TkfxPixel shown[4];
          std::uint8_t opacity[4];
          int count = 0;
          for (int c = 3; c >= 0; --c) {
            if (cj[c] < 0 || ci[c] < 0) continue;
            const Source s = CellAt<kRotation>(cells, w, h, ci[c], cj[c]);
            // A clear cell shows nothing.
            if (s.opacity == 0) continue;
            const int sg = k0 + res * s.f + k - res * ci[c];
            const int si = l0 + res * s.e + l - res * cj[c];
            if (sg < k0 || si < l0 || sg > g_max || si > i_max) continue;
            const TkfxPixel src = picture.ScanLine(si)[sg];
            if (AlphaOf(src) == 0) continue;
            shown[count] = src;
            opacity[count] = s.opacity;
            ++count;
            if (s.opacity == 255) break;
          }
          TkfxPixel& dst = out[k];
          while (count > 0) {
            --count;
            // Blended at the cell's opacity; the new picture itself is left
            // as it is.
            dst = opacity[count] == 255 ? shown[count]
                                        : BlendPixel(WithAlpha(shown[count], opacity[count]), dst);
          }
        }
      }
    }
  }
}

}  // namespace

void RotateMask(const std::uint8_t* b, std::uint8_t* a, int w, int h, TkfxRotation rotation) {
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      switch (rotation) {
        case krRotate90: a[i + w * (h - j - 1)] = b[j + i * h]; break;
        case krRotate180: a[w * (h - j) - i - 1] = b[i + j * w]; break;
        case krRotate270: a[w * (j + 1) - i - 1] = b[j + i * h]; break;
        case krNone: a[i + j * w] = b[i + j * w]; break;
      }
    }
  }
}

TkfxMaskStretch::TkfxMaskStretch(int w, int h, int resolution, int tile_count, int picture_width)
    : w_(w),
      rect_h_(resolution * h),
      tiles_(tile_count),
      step_y_(static_cast<std::int64_t>(h) * 65536 / (resolution * h)),
      column_cell_(static_cast<std::size_t>(std::max(picture_width, 0)), -1) {
  const int rect_w = resolution * w;
  const std::int64_t step_x = static_cast<std::int64_t>(w) * 65536 / rect_w;
  for (int x = 0; x < picture_width; ++x) {
    const int tx = x / rect_w;
    if (tx >= tile_count) break;
    column_cell_[static_cast<std::size_t>(x)] = static_cast<int>(((x - tx * rect_w) * step_x) >> 16);
  }
}

const std::uint8_t* TkfxMaskStretch::CellRow(const std::uint8_t* mask, int y) const {
  const int ty = y / rect_h_;
  if (ty >= tiles_) return nullptr;
  return mask + (((y - ty * rect_h_) * step_y_) >> 16) * w_;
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
    std::uint8_t* b = slot.mask_b.data();
    std::fill(slot.mask_b.begin(), slot.mask_b.end(), 0);
    if (rotation == krRotate180) {
      procedure(b, w, h, percent);
    } else {
      procedure(b, h, w, percent);
    }
    RotateMask(b, a, w, h, rotation);
  }
  ComposeWithMask(slot, a);
}

void BitmapStep(TkfxEffectSlot& slot, int percent) {
  const int w = slot.mask_width, h = slot.mask_height;
  const std::uint8_t* b = slot.mask_b.data();
  std::uint8_t* a = slot.mask_a.data();
  const int add = MulDiv(510, percent, 100) - 255;
  auto fill = [&](auto source_index) {
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        a[i + j * w] = static_cast<std::uint8_t>(std::clamp(b[source_index(i, j)] + add, 0, 255));
      }
    }
  };
  switch (slot.settings->Rotation()) {
    case krNone: fill([w](int i, int j) { return i + j * w; }); break;
    case krRotate90: fill([h](int i, int j) { return j + i * h; }); break;
    case krRotate180: fill([w, h](int i, int j) { return w * (h - j) - i - 1; }); break;
    case krRotate270: fill([h](int i, int j) { return h * (i + 1) - j - 1; }); break;
  }
  ComposeWithMask(slot, a);
}

// Each cell (i, j) shows a block of (Resolution + 1)^2 pixels, both ends
// included, taken from cell (F, E) of the new picture; blocks of
// neighbouring cells share their border pixels, and there the cell drawn
// last (row by row, then column by column) wins. The frame is built pixel by
// pixel from the covering cells in that order, which gives the same frame as
// drawing cell after cell at a fraction of the work.
void SlideStep(TkfxEffectSlot& slot, int percent) {
  const int w = slot.mask_width, h = slot.mask_height;
  const TkfxRotation rotation = slot.settings->Rotation();
  std::fill(slot.cells.begin(), slot.cells.end(), TkfxSlideCell{0, 0, 0});
  const auto procedure = std::get<TkfxSlideProc>(slot.effect->Procedure());
  if (rotation == krRotate90 || rotation == krRotate270) {
    procedure(slot.cells.data(), h, w, percent);
  } else {
    procedure(slot.cells.data(), w, h, percent);
  }
  CopyOldPicture(slot);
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
