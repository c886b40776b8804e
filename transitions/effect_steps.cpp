#include "transitions/effect_steps.h"

#include <algorithm>
#include <variant>

#include "transitions/kfx_math.h"

namespace pictova::transitions::detail {

namespace {

// The mask becomes the new picture's alpha; key-coloured pixels stay
// transparent; the new picture is then blended over the frame.
void ComposeWithMask(TkfxEffectSlot& slot, const std::uint8_t* mask) {
  TkfxBitmap& picture = *slot.new_picture;
  MaskToAlpha(mask, slot.mask_width, slot.mask_height, slot.settings->Resolution(),
              slot.settings->TileCount(), picture);
  ClearKeyAlpha(picture.Bits(), static_cast<std::size_t>(picture.Width()) * picture.Height(),
                kKeyColor);
  picture.SetAlphaBlend(true);
  picture.Draw(*slot.work, 0, 0);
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

void MaskToAlpha(const std::uint8_t* mask, int w, int h, int resolution, int tile_count,
                 TkfxBitmap& picture) {
  const int rect_w = resolution * w;
  const int rect_h = resolution * h;
  const std::int64_t step_x = static_cast<std::int64_t>(w) * 65536 / rect_w;
  const std::int64_t step_y = static_cast<std::int64_t>(h) * 65536 / rect_h;
  const int pw = picture.Width(), ph = picture.Height();
  for (int ty = 0; ty < tile_count; ++ty) {
    const int y0 = ty * rect_h;
    if (y0 >= ph) break;
    const int y_end = std::min(y0 + rect_h, ph);
    for (int tx = 0; tx < tile_count; ++tx) {
      const int x0 = tx * rect_w;
      if (x0 >= pw) break;
      const int x_end = std::min(x0 + rect_w, pw);
      std::int64_t sy = 0;
      for (int y = y0; y < y_end; ++y, sy += step_y) {
        const std::uint8_t* row = mask + (sy >> 16) * w;
        TkfxPixel* dst = picture.ScanLine(y);
        std::int64_t sx = 0;
        for (int x = x0; x < x_end; ++x, sx += step_x) dst[x] = WithAlpha(dst[x], row[sx >> 16]);
      }
    }
  }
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
  const TkfxRotation rotation = slot.settings->Rotation();
  const std::uint8_t* b = slot.mask_b.data();
  std::uint8_t* a = slot.mask_a.data();
  const int add = MulDiv(510, percent, 100) - 255;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      int v = 0;
      switch (rotation) {
        case krNone: v = b[i + j * w]; break;
        case krRotate90: v = b[j + i * h]; break;
        case krRotate180: v = b[w * (h - j) - i - 1]; break;
        case krRotate270: v = b[h * (i + 1) - j - 1]; break;
      }
      a[i + j * w] = static_cast<std::uint8_t>(std::clamp(v + add, 0, 255));
    }
  }
  ComposeWithMask(slot, a);
}

void SlideStep(TkfxEffectSlot& slot, int percent) {
  const int w = slot.mask_width, h = slot.mask_height;
  const TkfxAnimationRec& settings = *slot.settings;
  const TkfxRotation rotation = settings.Rotation();
  const int res = settings.Resolution();
  const int tiles = settings.TileCount();
  std::fill(slot.cells.begin(), slot.cells.end(), TkfxSlideCell{0, 0, 0});
  const auto procedure = std::get<TkfxSlideProc>(slot.effect->Procedure());
  if (rotation == krRotate90 || rotation == krRotate270) {
    procedure(slot.cells.data(), h, w, percent);
  } else {
    procedure(slot.cells.data(), w, h, percent);
  }

  TkfxBitmap& work = *slot.work;
  TkfxBitmap& picture = *slot.new_picture;
  // Targets must lie inside both pictures: the new one may be larger than
  // the frame, which has the old picture's size.
  const int target_w = std::min(picture.Width(), work.Width());
  const int target_h = std::min(picture.Height(), work.Height());
  const int tile_w = work.Width() / tiles;
  const int tile_h = work.Height() / tiles;
  for (int ty = 0; ty < tiles; ++ty) {
    for (int tx = 0; tx < tiles; ++tx) {
      const int k0 = (tile_w + 1) * tx;
      const int l0 = (tile_h + 1) * ty;
      const int g_max = (tile_w + 1) * (tx + 1);
      const int i_max = (tile_h + 1) * (ty + 1);
      for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
          TkfxSlideCell c{};
          int f = 0, e = 0;
          switch (rotation) {
            case krNone:
              c = slot.cells[i + w * j];
              f = c.x;
              e = c.y;
              break;
            case krRotate90:
              c = slot.cells[j + h * (w - i - 1)];
              f = w - c.y - 1;
              e = c.x;
              break;
            case krRotate180:
              c = slot.cells[w * (h - j) - i - 1];
              f = w - c.x - 1;
              e = h - c.y - 1;
              break;
            case krRotate270:
              c = slot.cells[h * (i + 1) - j - 1];
              f = c.y;
              e = h - c.x - 1;
              break;
          }
          const auto opacity = static_cast<std::uint8_t>(c.opacity & 0xFF);
          // A cell the procedure left clear shows nothing; blending it at
          // opacity 0 would only zero the source's alpha and hide that pixel
          // of the new picture for the rest of the run.
          if (opacity == 0) continue;
          for (int l = res * j; l <= res * (j + 1); ++l) {
            const int py = l0 + l;
            if (py >= target_h) break;
            const int si = l0 + res * e + l - res * j;
            if (si < l0 || si > i_max || si < 0 || si >= picture.Height()) continue;
            for (int k = res * i; k <= res * (i + 1); ++k) {
              const int px = k0 + k;
              if (px >= target_w) break;
              const int sg = k0 + res * f + k - res * i;
              if (sg < k0 || sg > g_max || sg < 0 || sg >= picture.Width()) continue;
              TkfxPixel& src = picture.ScanLine(si)[sg];
              if (AlphaOf(src) == 0) continue;
              TkfxPixel& dst = work.ScanLine(py)[px];
              if (opacity == 255) {
                dst = src;
              } else {
                src = WithAlpha(src, opacity);
                dst = BlendPixel(src, dst);
              }
            }
          }
        }
      }
    }
  }
}

void ManualStep(TkfxEffectSlot& slot, int percent) {
  TkfxBitmap& picture = *slot.new_picture;
  ClearKeyAlpha(picture.Bits(), static_cast<std::size_t>(picture.Width()) * picture.Height(),
                kKeyColor);
  const auto procedure = std::get<TkfxManualProc>(slot.effect->Procedure());
  procedure(*slot.work, picture, *slot.settings, percent);
}

}  // namespace pictova::transitions::detail
