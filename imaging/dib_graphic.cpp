/*
 * Keeps the in-memory DIB image: NewImage validates the size against the process-wide and
 * per-thread pixel caps, allocates the pixel block and fills the 40-byte header, colour table and
 * logical palette. It then picks the bit-depth accessors that GetPixel and SetPixel go through.
 * Palette formats also get a nearest-colour converter that points at the image's own logical
 * palette, so whatever copies or moves that palette must rebuild the converter. The large-picture
 * turn is one global mutex: CheckImageSize takes it and the outermost TLargeImageScope on the same
 * thread gives it back.
 */
#include "imaging/dib_graphic.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "imaging/default_palettes.h"
#include "imaging/errors.h"
#include "imaging/event_hooks.h"
#include "imaging/palette_converter.h"
#include "imaging/utils.h"

namespace pictova::imaging {

namespace {

// Inches in one metre (1 / 0.0254), used to turn dpi into the pixels per metre that the DIB header
// stores.
constexpr double kInchesPerMetre = 39.370078740157480;

// The limit of every raster image, whatever it is decoded from: 2^28
// pixels, a 16,384 x 16,384 panorama (768 MB in true colour).
constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;
// Atomic because any thread may read or change the process-wide cap while loaders are checking
// sizes.
std::atomic<std::uint64_t> g_max_pixels{kMaxImagePixels};
// The calling thread's own cap; 0 for none.
thread_local std::uint64_t t_thread_max_pixels = 0;
// The large-picture turn, and the calling thread's part in it.
std::mutex g_large_image_turn;
// True while any TLargeImageScope is alive on this thread; only then does CheckImageSize wait for
// the turn.
thread_local bool t_in_large_image_scope = false;
// Keeps a second large image on the same thread from locking the non-recursive mutex it already
// holds.
thread_local bool t_holds_large_image_turn = false;

// Pixels are packed from the high bit: x = 10 is byte 1, shift 7 - 2 = 5.
std::uint32_t Get1(const std::uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1u; }
// Changes only pixel x's bit and leaves the other seven pixels in the byte as they are.
void Set1(std::uint8_t* row, int x, std::uint32_t v) {
  const auto mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
  if (v & 1u) {
    row[x >> 3] |= mask;
  } else {
    row[x >> 3] &= static_cast<std::uint8_t>(~mask);
  }
}
// Even x is the high nibble, odd x the low one.
std::uint32_t Get4(const std::uint8_t* row, int x) {
  const std::uint8_t b = row[x >> 1];
  return (x & 1) ? (b & 0x0Fu) : (b >> 4);
}
void Set4(std::uint8_t* row, int x, std::uint32_t v) {
  std::uint8_t& b = row[x >> 1];
  if (x & 1) {
    b = static_cast<std::uint8_t>((b & 0xF0u) | (v & 0x0Fu));
  } else {
    b = static_cast<std::uint8_t>((b & 0x0Fu) | ((v & 0x0Fu) << 4));
  }
}
std::uint32_t Get8(const std::uint8_t* row, int x) { return row[x]; }
void Set8(std::uint8_t* row, int x, std::uint32_t v) { row[x] = static_cast<std::uint8_t>(v); }
// The bytes are stored blue, green, red, and come back with the first byte lowest.
std::uint32_t Get24(const std::uint8_t* row, int x) {
  const std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
}
void Set24(std::uint8_t* row, int x, std::uint32_t v) {
  std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
}

// 96 dpi gives 96 x 39.3700787 = 3779.53, stored as 3780 pixels per metre.
std::int32_t DpiToPelsPerMetre(std::uint16_t dpi) {
  return static_cast<std::int32_t>(RoundHalfEven(dpi * kInchesPerMetre));
}

// Reverses the dpi conversion: 3780 / 39.3700787 = 96.01 rounds back to 96, so the default
// resolution survives the round trip.
int PelsPerMetreToDpi(std::int32_t ppm) {
  return static_cast<int>(RoundHalfEven(ppm / kInchesPerMetre));
}

}  // namespace

std::uint64_t MaxImagePixels() { return g_max_pixels.load(); }
void SetMaxImagePixels(std::uint64_t pixels) { g_max_pixels.store(pixels); }

// A thread cap of 0, or one above the whole-process cap, leaves the whole cap in force. With 2^28
// and a thread cap of 1,000,000, the result is 1,000,000.
std::uint64_t EffectiveMaxImagePixels() {
  const std::uint64_t whole = g_max_pixels.load();
  return t_thread_max_pixels != 0 && t_thread_max_pixels < whole ? t_thread_max_pixels : whole;
}

// Saves the cap it replaces so that nested caps each put back the one they found.
TThreadPixelCap::TThreadPixelCap(std::uint64_t pixels) : previous_(t_thread_max_pixels) {
  t_thread_max_pixels = pixels;
}

TThreadPixelCap::~TThreadPixelCap() { t_thread_max_pixels = previous_; }

// Only a scope that finds no other scope alive on the thread is outermost; inner scopes do nothing
// when they end.
TLargeImageScope::TLargeImageScope() : outermost_(!t_in_large_image_scope) { t_in_large_image_scope = true; }

TLargeImageScope::~TLargeImageScope() {
  if (!outermost_) return;
  // The turn is locked only if this thread met a large image inside the scope, so it is unlocked
  // only in that case.
  if (t_holds_large_image_turn) {
    t_holds_large_image_turn = false;
    g_large_image_turn.unlock();
  }
  t_in_large_image_scope = false;
}

void CheckImageSize(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1) {
    throw EZuzezeriError("Invalid image size: " + std::to_string(width) + " x " +
                         std::to_string(height));
  }
  // If a side is above INT32_MAX the product may wrap, but that side alone fails the next test.
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (width > INT32_MAX || height > INT32_MAX || pixels > EffectiveMaxImagePixels()) {
    throw EZuzezeriError("Image too large: " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels");
  }
  // For example 10,000 x 8,000 = 80,000,000 pixels is above 2^26, so a thread inside a scope
  // blocks here until the turn is free.
  if (pixels > kLargeImagePixels && t_in_large_image_scope && !t_holds_large_image_turn) {
    g_large_image_turn.lock();
    t_holds_large_image_turn = true;
  }
}

TDibGraphic::TDibGraphic() : frame_timer_(CreateFrameTimer()) {}

TDibGraphic::~TDibGraphic() { frame_timer_->Stop(); }

std::unique_ptr<TDibGraphic> TDibGraphic::CreateNew() const {
  return std::make_unique<TDibGraphic>();
}

void TDibGraphic::NewImage(int width, int height, TDibFormat format, const TLogPalette* palette,
                           std::uint16_t x_dpi, std::uint16_t y_dpi) {
  // The pool is taken and forgotten before anything can throw, so a failing call forgets it too.
  TPixelPool* const pool = std::exchange(next_pixel_pool_, nullptr);
  // Freed before validating, so any throw below leaves the image empty.
  FreeDib();
  if (format > ifColor24) throw EZuzezeriError("Internal error: Invalid image format");
  CheckImageSize(width, height);
  const int bits = ImageFormatBitCount(format);
  const std::int64_t stride = DibRowStride(width, bits);
  const std::uint64_t bytes = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
  // The header's biSizeImage is 32-bit, so a block that does not fit in it is refused even when
  // the pixel count passes.
  if (stride > INT32_MAX || bytes > UINT32_MAX) {
    throw EZuzezeriError("Image too large: " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels");
  }
  // Normal calls ask for zeroed memory; only NewImageToOverwrite's call skips the zeroing.
  bool zeroed = !std::exchange(overwrite_next_image_, false);
  TPixelMemory memory;
  if (pool != nullptr) memory = pool->Allocate(static_cast<std::size_t>(bytes));
  if (memory) {
    zeroed = true;  // pool blocks are fresh zero pages
  } else {
    memory = TPixelMemory::Allocate(static_cast<std::size_t>(bytes), zeroed);
  }
  if (!memory) throw EOutOfResources("Out of resources");
  // With unzeroed memory only the row tails are cleared. A 10-pixel 1-bit row uses (10 + 7) / 8 =
  // 2 bytes of a 4-byte stride, so 2 bytes per row.
  if (!zeroed) {
    // The reader fills the pixels; the padding after them must still be
    // zero, so that a saved or hashed image is the same every time.
    const std::int64_t used = (static_cast<std::int64_t>(width) * bits + 7) / 8;
    if (used < stride) {
      for (int y = 0; y < height; ++y) {
        std::memset(memory.Data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + used, 0,
                    static_cast<std::size_t>(stride - used));
      }
    }
  }

  const TLogPalette* source_palette = nullptr;
  // True colour has no palette. Palette formats fall back to the format's default palette when
  // none is given.
  if (format != ifColor24) source_palette = palette != nullptr ? palette : &DefaultPalette(format);

  format_ = format;
  TBitmapInfoHeader& h = info_.bmiHeader;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<std::uint16_t>(bits);
  h.biCompression = 0;
  row_stride_ = static_cast<int>(stride);
  h.biSizeImage = static_cast<std::uint32_t>(bytes);
  h.biClrImportant = 0;
  h.biClrUsed = 0;
  log_palette_ = TLogPalette{};
  if (source_palette != nullptr) {
    int count = source_palette->palNumEntries;
    // A larger palette is cut to what the bit depth can index: 256 entries given to a 4-bit image
    // keep the first 16.
    if (count > (1 << bits)) count = 1 << bits;
    h.biClrUsed = static_cast<std::uint32_t>(count);
    log_palette_.palVersion = kPaletteVersion;
    log_palette_.palNumEntries = static_cast<std::uint16_t>(count);
    for (int i = 0; i < count; ++i) {
      const TPaletteEntry& e = source_palette->palPalEntry[i];
      log_palette_.palPalEntry[i] = e;
      // The DIB colour table stores blue, green, red and a reserved zero, unlike the logical
      // palette's order.
      info_.bmiColors[i] = TRgbQuad{e.peBlue, e.peGreen, e.peRed, 0};
    }
  }
  SetXDpi(x_dpi != 0 ? x_dpi : kScreenDpi);
  SetYDpi(y_dpi != 0 ? y_dpi : kScreenDpi);

  switch (bits) {
    case 1:
      pixel_getter_ = Get1;
      pixel_setter_ = Set1;
      break;
    case 4:
      pixel_getter_ = Get4;
      pixel_setter_ = Set4;
      break;
    case 8:
      pixel_getter_ = Get8;
      pixel_setter_ = Set8;
      break;
    default:
      pixel_getter_ = Get24;
      pixel_setter_ = Set24;
      break;
  }
  // Built after log_palette_ is filled, because the converter reads the image's own palette.
  if (format != ifColor24) {
    palette_converter_ = std::make_unique<TRgbToPaletteConverter>(&log_palette_);
  }
  // Assigned last, so IsEmpty stays true until the header, palette and accessors are all in place.
  pixels_ = std::move(memory);
}

void TDibGraphic::NewImageToOverwrite(int width, int height, TDibFormat format, const TLogPalette* palette,
                                      std::uint16_t x_dpi, std::uint16_t y_dpi) {
  // The flag is cleared on both paths so that it can never affect a later plain NewImage.
  overwrite_next_image_ = true;
  try {
    NewImage(width, height, format, palette, x_dpi, y_dpi);
  } catch (...) {
    overwrite_next_image_ = false;
    throw;
  }
  overwrite_next_image_ = false;
}

void TDibGraphic::ClearRowsFrom(int first) {
  // Rows are bottom-up: rows first..height-1 from the top are the first
  // height-first rows in memory.
  const int rows = GetHeight() - std::max(first, 0);
  // A negative first is treated as 0 and clears the whole image; first at or past the height
  // clears nothing.
  if (IsEmpty() || rows <= 0) return;
  // With height 100 and first 30, the 70 rows at the start of memory are rows 30 to 99 from the
  // top.
  std::memset(pixels_.Data(), 0, static_cast<std::size_t>(rows) * static_cast<std::size_t>(row_stride_));
}

void TDibGraphic::FreeDib() {
  // Called before the pixels go so that a format class can drop what it kept about them.
  PixelsFreed();
  palette_converter_.reset();
  pixels_.Release();
  pixel_getter_ = nullptr;
  pixel_setter_ = nullptr;
  row_stride_ = 0;
  info_ = TBitmapInfo{};
}

void TDibGraphic::SetWidth(int) {
  throw EZuzezeriError("Dimensions must be change with the NewImage method");
}

void TDibGraphic::SetHeight(int) {
  throw EZuzezeriError("Dimensions must be change with the NewImage method");
}

std::size_t TDibGraphic::ImageSize() const {
  return static_cast<std::size_t>(row_stride_) * static_cast<std::size_t>(GetHeight());
}

// Coordinates are not checked; an empty image has no accessor to call.
TRgbValue TDibGraphic::GetPixel(int x, int y) const {
  const std::uint32_t v = pixel_getter_(ScanLine(y), x);
  if (format_ == ifColor24) return v;
  // For palette formats the stored value is an index into the logical palette.
  const TPaletteEntry& e = log_palette_.palPalEntry[v & 0xFF];
  return MakeRgbValue(e.peRed, e.peGreen, e.peBlue);
}

void TDibGraphic::SetPixel(int x, int y, TRgbValue color) {
  if (format_ == ifColor24) {
    pixel_setter_(ScanLine(y), x, color);
  } else {
    // The high byte is masked off so that only red, green and blue decide the nearest entry.
    pixel_setter_(ScanLine(y), x, palette_converter_->NearestIndex(color & 0x00FFFFFF));
  }
}

void TDibGraphic::CheckPalette() const {
  if (format_ == ifColor24 || IsEmpty()) {
    throw EZuzezeriError("The image does not have a palette");
  }
}

std::uint8_t TDibGraphic::GetPaletteIndex(int x, int y) const {
  CheckPalette();
  return static_cast<std::uint8_t>(pixel_getter_(ScanLine(y), x));
}

void TDibGraphic::SetPaletteIndex(int x, int y, std::uint8_t index) {
  CheckPalette();
  pixel_setter_(ScanLine(y), x, index);
}

void TDibGraphic::FillWithColor(TRgbValue color) {
  if (IsEmpty()) return;
  const int width = GetWidth();
  // Only the top row goes through SetPixel, so a palette format looks up the nearest entry once
  // per column rather than once per pixel.
  for (int x = 0; x < width; ++x) SetPixel(x, 0, color);
  const std::uint8_t* top = ScanLine(0);
  // Whole strides are copied, so every row gets the top row's padding bytes as well.
  for (int y = 1; y < GetHeight(); ++y) std::memcpy(ScanLine(y), top, row_stride_);
}

int TDibGraphic::GetXDpi() const { return PelsPerMetreToDpi(info_.bmiHeader.biXPelsPerMeter); }
int TDibGraphic::GetYDpi() const { return PelsPerMetreToDpi(info_.bmiHeader.biYPelsPerMeter); }
void TDibGraphic::SetXDpi(std::uint16_t dpi) { info_.bmiHeader.biXPelsPerMeter = DpiToPelsPerMetre(dpi); }
void TDibGraphic::SetYDpi(std::uint16_t dpi) { info_.bmiHeader.biYPelsPerMeter = DpiToPelsPerMetre(dpi); }

void TDibGraphic::SetTransparent(bool value) {
  if (transparent_ == value) return;
  transparent_ = value;
  Changed();
}

TRgbValue TDibGraphic::GetTransparentColor() const {
  if (transparent_pixel_ > 4) throw std::runtime_error("Invalid TransparentPixel");
  // Mode 4 needs no pixels, so it answers even for an empty image.
  if (transparent_pixel_ == 4) return transparent_color_;
  if (IsEmpty()) throw EZuzezeriError("Graphic is empty");
  const int right = GetWidth() - 1, bottom = GetHeight() - 1;
  switch (transparent_pixel_) {
    case 0:
      return GetPixel(0, 0);
    case 1:
      return GetPixel(right, 0);
    case 2:
      return GetPixel(0, bottom);
    default:
      return GetPixel(right, bottom);
  }
}

void TDibGraphic::AssignImage(const TDibGraphic& source) {
  if (&source == this || source.GetWidth() < 1 || source.GetHeight() < 1 || source.IsEmpty()) {
    return;
  }
  // Dpi is clamped to fit the 16-bit parameters; the exact stored values are written over it just
  // below.
  NewImage(source.GetWidth(), source.GetHeight(), source.format_, &source.log_palette_,
           static_cast<std::uint16_t>(ClampInt(source.GetXDpi(), 0, 65535)),
           static_cast<std::uint16_t>(ClampInt(source.GetYDpi(), 0, 65535)));
  // The stored resolution is copied as it is, so that 0 ("unknown") stays 0.
  info_.bmiHeader.biXPelsPerMeter = source.info_.bmiHeader.biXPelsPerMeter;
  info_.bmiHeader.biYPelsPerMeter = source.info_.bmiHeader.biYPelsPerMeter;
  frame_interval_ = source.frame_interval_;
  // NewImage gave the same format and width, so the strides match and one copy of ImageSize bytes
  // moves every row with its padding.
  std::memcpy(pixels_.Data(), source.pixels_.Data(), ImageSize());
}

void TDibGraphic::AssignFrames(const TDibGraphic& source) {
  if (&source == this) return;
  // Copy first: the source may be one of our own frames.
  std::vector<std::unique_ptr<TDibGraphic>> copies;
  copies.reserve(source.frames_.size());
  for (const auto& frame : source.frames_) {
    auto copy = std::make_unique<TDibGraphic>();
    copy->AssignImage(*frame);
    copies.push_back(std::move(copy));
  }
  // The frames are replaced only after every copy succeeded, so a failing copy leaves the old
  // frames in place.
  frames_ = std::move(copies);
}

void TDibGraphic::Assign(const TDibGraphic* source) {
  if (source == this) return;
  if (source == nullptr) {
    FreeDib();
    ClearFrames();
    return;
  }
  // An empty source leaves the pixels as they were, but its frames still replace ours.
  AssignImage(*source);
  AssignFrames(*source);
}

void TDibGraphic::AssignMoved(TDibGraphic& source) {
  if (&source == this) return;
  if (!source.IsEmpty() && source.GetWidth() >= 1 && source.GetHeight() >= 1) {
    FreeDib();
    pixels_ = std::move(source.pixels_);
    format_ = source.format_;
    info_ = source.info_;
    log_palette_ = source.log_palette_;
    row_stride_ = source.row_stride_;
    pixel_getter_ = source.pixel_getter_;
    pixel_setter_ = source.pixel_setter_;
    if (format_ != ifColor24) {
      // Rebuilt because the converter must point at this image's log_palette_, not at the
      // source's.
      palette_converter_ = std::make_unique<TRgbToPaletteConverter>(&log_palette_);
    }
    frame_interval_ = source.frame_interval_;
    // Frees the header and accessors the source kept, and calls its PixelsFreed, so it is left
    // consistently empty.
    source.FreeDib();
  }
  // The frames move even when the source had no pixels to give.
  frames_ = std::move(source.frames_);
  source.frames_.clear();
}

void TDibGraphic::Changed() {
  if (OnChange) OnChange(*this);
}

void TDibGraphic::ReportImageProgress(std::int64_t position, std::int64_t minimum,
                                      std::int64_t maximum) {
  // The percent that comes back is kept so that the next report fires only when it changes.
  image_progress_ =
      ReportProgressPercent(this, position, minimum, maximum, image_progress_, OnImageProgress);
}

}  // namespace pictova::imaging
