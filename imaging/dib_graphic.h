#pragma once
// TDibGraphic: the device-independent image that the whole program passes
// around, and the base of every file format class.
//
// Pixels live in memory owned by the image, in the DIB layout: rows stored
// bottom-up, each padded to a multiple of 4 bytes; 1- and 4-bit pixels packed
// from the high bit; 24-bit pixels stored blue, green, red. ScanLine(y)
// addresses row y counted from the top. Palette formats carry a logical
// palette of up to 2^bits entries. Width, height and format change only
// through NewImage; sizes are computed in 64 bits and capped
// (MaxImagePixels), so a hostile header is a clear error, not an overflow.
//
// Pixel access (GetPixel, SetPixel, ScanLine ...) does not check its
// coordinates: callers keep them inside the image.
//
// Failures are exceptions (errors.h). A failing NewImage leaves the image
// empty; any other failure leaves the image as it was when it failed.
//
// An image belongs to one thread at a time. Loader threads make and use their
// own images; drawing (qt_bridge.h) belongs to the GUI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/dib_format.h"
#include "imaging/pixel_memory.h"
#include "imaging/progress.h"

class QPainter;
class QRect;

namespace pictova::imaging {

class TFrameTimer;
class TRgbToPaletteConverter;
class TStream;

// The screen resolution that a resolution of 0 ("unknown") stands for.
inline constexpr std::uint16_t kScreenDpi = 96;

// Pixel cap for every raster image: 2^28 unless lowered; W x H above it is
// refused ("Image too large") before any pixel is decoded. The one cap for
// every decoder and every path that opens a photo, so all take the same.
std::uint64_t MaxImagePixels();
// Lowers or raises the cap (fuzz targets and memory-tight callers lower it).
void SetMaxImagePixels(std::uint64_t pixels);
// The cap in force on the calling thread: the lower of MaxImagePixels and
// the thread's own cap (TThreadPixelCap), if it has one.
std::uint64_t EffectiveMaxImagePixels();
// Gives the calling thread its own pixel cap (0: none) while it lives, for
// one load; the whole-image cap still holds when it is lower. Scopes nest,
// each putting back the cap it found.
class TThreadPixelCap {
 public:
  explicit TThreadPixelCap(std::uint64_t pixels);
  ~TThreadPixelCap();
  TThreadPixelCap(const TThreadPixelCap&) = delete;
  TThreadPixelCap& operator=(const TThreadPixelCap&) = delete;

 private:
  std::uint64_t previous_;
};
// Pictures above this many pixels (2^26: a 200 MB true-colour image) are
// large: threads that work on many photos at once (the photo loaders) take
// them one at a time, so that eleven loaders still fit in memory.
inline constexpr std::uint64_t kLargeImagePixels = std::uint64_t{1} << 26;
// While it lives, the calling thread takes part in the large-picture turn:
// the first CheckImageSize above kLargeImagePixels waits until no other
// taking part holds the turn, then holds it until this scope ends (a thread
// that holds it never waits for it again). Scopes nest; the outermost one
// lets go. Threads that take no part never wait.
class TLargeImageScope {
 public:
  TLargeImageScope();
  ~TLargeImageScope();
  TLargeImageScope(const TLargeImageScope&) = delete;
  TLargeImageScope& operator=(const TLargeImageScope&) = delete;

 private:
  bool outermost_;
};
// The size check NewImage makes, for readers that want to refuse a header
// before they allocate anything of their own: EZuzezeriError "Invalid image
// size: W x H" below 1 x 1, "Image too large: W x H pixels" above the
// effective cap. A size above kLargeImagePixels waits for the large-picture
// turn inside a TLargeImageScope.
void CheckImageSize(std::int64_t width, std::int64_t height);

class TDibGraphic;

// Hands out image number `index` (from 1) for SaveImagesToStream; returning
// a shared pointer lets the source decide whether the image is freed.
using TImageSource = std::function<std::shared_ptr<const TDibGraphic>(int index)>;

class TDibGraphic {
 public:
  TDibGraphic();
  virtual ~TDibGraphic();
  TDibGraphic(const TDibGraphic&) = delete;
  TDibGraphic& operator=(const TDibGraphic&) = delete;

  // ---- Class identity: the virtual constructor of the format classes.
  virtual const char* ClassName() const { return "TDibGraphic"; }
  virtual std::unique_ptr<TDibGraphic> CreateNew() const;

  // ---- Content.
  // Makes a new image with all pixel bits zero. `palette` (palette formats
  // only; nullptr: the format's default palette) is copied, at most 2^bits
  // entries. A resolution of 0 stands for the screen's 96 dpi.
  // EZuzezeriError "Internal error: Invalid image format" for a format above
  // 5; EZuzezeriError for a size below 1 x 1 or above the pixel cap;
  // EOutOfResources "Out of resources" when the memory cannot be had.
  virtual void NewImage(int width, int height, TDibFormat format, const TLogPalette* palette,
                        std::uint16_t x_dpi, std::uint16_t y_dpi);
  // Empties the image (pixels, header, colour table); frames stay.
  void FreeDib();
  // The next NewImage takes its pixels from `pool` when the pool has room
  // (else from the heap, as always), then forgets it; nullptr forgets it at
  // once. The pool must outlive that NewImage, not the image.
  void TakeNextPixelsFrom(TPixelPool* pool) { next_pixel_pool_ = pool; }

  bool IsEmpty() const { return !pixels_; }
  bool GetEmpty() const { return IsEmpty(); }
  int GetWidth() const { return info_.bmiHeader.biWidth; }
  int GetHeight() const { return info_.bmiHeader.biHeight; }
  // Always EZuzezeriError "Dimensions must be change with the NewImage method".
  void SetWidth(int width);
  void SetHeight(int height);

  TDibFormat ImageFormat() const { return format_; }
  int BitCount() const { return info_.bmiHeader.biBitCount; }
  int RowStride() const { return row_stride_; }
  // height x RowStride bytes.
  std::size_t ImageSize() const;
  std::uint8_t* Bits() { return pixels_.Data(); }
  const std::uint8_t* Bits() const { return pixels_.Data(); }
  std::uint8_t* ScanLine(int y) {
    return pixels_.Data() + static_cast<std::int64_t>(GetHeight() - y - 1) * row_stride_;
  }
  const std::uint8_t* ScanLine(int y) const {
    return pixels_.Data() + static_cast<std::int64_t>(GetHeight() - y - 1) * row_stride_;
  }
  // A packed DIB copy of the image (packed_dib.h); EZuzezeriError "Graphic
  // is empty" for an empty image.
  std::vector<std::uint8_t> GetGlobalDib() const;
  // The 40-byte header and colour table as a DIB carries them.
  const TBitmapInfo& BitmapInfo() const { return info_; }
  // The image's palette (all zero for true colour).
  const TLogPalette& GetLogPalette() const { return log_palette_; }

  TRgbValue GetPixel(int x, int y) const;
  // Palette formats store the index of the nearest palette entry.
  void SetPixel(int x, int y, TRgbValue color);
  // Palette formats only, else EZuzezeriError "The image does not have a palette".
  std::uint8_t GetPaletteIndex(int x, int y) const;
  void SetPaletteIndex(int x, int y, std::uint8_t index);
  void FillWithColor(TRgbValue color);

  // Dots per inch, stored as pixels per metre; 0 when unknown.
  int GetXDpi() const;
  int GetYDpi() const;
  void SetXDpi(std::uint16_t dpi);
  void SetYDpi(std::uint16_t dpi);

  // ---- Transparency (drawing leaves pixels of the transparent colour out).
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  // Where the transparent colour comes from: 0 top-left pixel, 1 top-right,
  // 2 bottom-left (default), 3 bottom-right, 4 TransparentColor.
  std::uint8_t TransparentPixel() const { return transparent_pixel_; }
  void SetTransparentPixel(std::uint8_t mode) { transparent_pixel_ = mode; }
  TRgbValue TransparentColor() const { return transparent_color_; }
  void SetTransparentColor(TRgbValue color) { transparent_color_ = color; }
  // std::runtime_error "Invalid TransparentPixel" for a mode above 4;
  // EZuzezeriError "Graphic is empty" when a corner pixel of an empty image
  // is asked for.
  TRgbValue GetTransparentColor() const;

  // ---- Copying.
  // nullptr empties the image and frees its frames; an image copies pixels,
  // palette, resolution and frame interval (nothing when it is empty) and
  // replaces the frames by copies of the source's. Format classes add their
  // own settings, also when reached through a TDibGraphic reference.
  virtual void Assign(const TDibGraphic* source);
  virtual void AssignTo(TDibGraphic& destination) const { destination.Assign(this); }
  // The pixel part of Assign, without frames.
  void AssignImage(const TDibGraphic& source);
  // Replaces the frames by copies of the source's frames.
  void AssignFrames(const TDibGraphic& source);
  // What Assign(&source) gives, taking the source's memory instead of
  // copying it; cannot fail. `source` is left empty without frames.
  void AssignMoved(TDibGraphic& source);

  // ---- Streams. Format classes override the virtual operations.
  // Reads image LoadIndex(), or every image as a frame when LoadAllImages().
  // A format that reads its stream as a whole overrides it.
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream);
  // True when the stream, at its position, holds this class's format; the
  // position is left as it was.
  virtual bool IsValidFormat(TStream& stream);
  virtual int GetImageCount(TStream& stream);
  // Reads image `index` (from 1) starting at the stream's position.
  virtual void LoadImageFromStream(TStream& stream, int index);
  // Appends a further page to a stream that SaveToStream began; the base
  // raises "The %s format does not support multiple images".
  virtual void AppendToStream(TStream& stream);
  // Assigns each source image in turn and writes it: the first with
  // SaveToStream, the others with AppendToStream.
  virtual void SaveImagesToStream(TStream& stream, int count, const TImageSource& source);
  // Reads a file (EFOpenError when it cannot be opened).
  void LoadFromFile(const std::string& path);
  // Writes through a temporary file renamed over `path`: a failed save leaves
  // the old file untouched.
  void SaveToFile(const std::string& path);

  int LoadIndex() const { return load_index_; }
  void SetLoadIndex(int index) { load_index_ = index; }
  bool LoadAllImages() const { return load_all_images_; }
  void SetLoadAllImages(bool value) { load_all_images_ = value; }

  // ---- Frames, numbered from 1, owned by the image.
  int FrameCount() const { return static_cast<int>(frames_.size()); }
  // EZuzezeriError "Frame %d does not exist" outside 1..FrameCount().
  TDibGraphic& Frame(int number);
  void ClearFrames();
  // Copies frame `number` into the image itself; nothing when it is the
  // current frame. Processes pending messages (GUI thread only).
  void ShowFrame(int number);
  int CurrentFrame() const { return current_frame_; }
  int FrameInterval() const { return frame_interval_; }
  void SetFrameInterval(int milliseconds) { frame_interval_ = milliseconds; }
  bool Animate() const { return animate_; }
  // The frame timer runs only while animating with at least one frame.
  void SetAnimate(bool value);
  // One tick of the frame timer: shows the next frame (the first after the
  // last) and restarts the timer, also when showing fails.
  void AnimationTimer();
  const TFrameTimer& FrameTimer() const { return *frame_timer_; }

  // ---- Annotations: text the file gave the picture to be shown with it
  // (a TIFF's tag 40000); empty for formats that carry none.
  virtual std::string Annotations() const { return {}; }

  // ---- Drawing (qt_draw.cpp): stretches the image into `rect`.
  virtual void Draw(QPainter& painter, const QRect& rect);

  // ---- Events. Set them before handing the image to other code.
  std::function<void(TDibGraphic&)> OnChange;     // content shown changed
  std::function<void(TDibGraphic&)> OnAfterDraw;  // end of every Draw
  TZuzezeriProgressEvent OnImageProgress;         // reading and writing

  void Changed();

 protected:
  // Progress of a read or write through OnImageProgress, firing only on
  // change; BeginImageProgress starts a new operation.
  void BeginImageProgress() { image_progress_ = kNoPercentReported; }
  void ReportImageProgress(std::int64_t position, std::int64_t minimum, std::int64_t maximum);
  // Called whenever the pixels go (FreeDib, and so every NewImage, Assign
  // and AssignMoved of new content): a format class drops what it kept
  // about the pixels it read.
  virtual void PixelsFreed() {}

  // NewImage for a reader that writes every pixel of every row itself: the
  // rows are not zeroed first (a photo's tens of megabytes would be written
  // twice); the padding bytes at the end of each row are. A reader that
  // stops early must clear the rows it did not write (ClearRowsFrom).
  void NewImageToOverwrite(int width, int height, TDibFormat format, const TLogPalette* palette, std::uint16_t x_dpi,
                           std::uint16_t y_dpi);
  // Zeroes rows `first` (counted from the top) to the bottom row.
  void ClearRowsFrom(int first);

 private:
  using PixelGetter = std::uint32_t (*)(const std::uint8_t* row, int x);
  using PixelSetter = void (*)(std::uint8_t* row, int x, std::uint32_t value);

  void CheckPalette() const;

  TPixelMemory pixels_;
  // Set by NewImageToOverwrite for the one NewImage it runs.
  bool overwrite_next_image_ = false;
  TPixelPool* next_pixel_pool_ = nullptr;
  TDibFormat format_ = ifBilevel;
  TBitmapInfo info_{};
  TLogPalette log_palette_{};
  int row_stride_ = 0;
  PixelGetter pixel_getter_ = nullptr;
  PixelSetter pixel_setter_ = nullptr;
  std::unique_ptr<TRgbToPaletteConverter> palette_converter_;

  bool transparent_ = false;
  std::uint8_t transparent_pixel_ = 2;
  TRgbValue transparent_color_ = 0x00FFFFFF;

  int load_index_ = 1;
  bool load_all_images_ = false;
  std::vector<std::unique_ptr<TDibGraphic>> frames_;
  int frame_interval_ = 200;
  bool animate_ = false;
  std::unique_ptr<TFrameTimer> frame_timer_;
  int current_frame_ = -1;

  std::uint8_t image_progress_ = kNoPercentReported;
};

// Frame `number` (from 1) of an image; EZuzezeriError "Frame %d does not exist".
TDibGraphic& GetDibFrame(TDibGraphic& image, int number);
int GetDibFrameCount(const TDibGraphic& image);

}  // namespace pictova::imaging
