#include "imaging/formats/jpeg_graphic.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imaging/formats/jpeg_stream_io.h"
#include "imaging/graphic_registry.h"
#include "imaging/orientation.h"
#include "imaging/stream.h"
#include "imaging/utils.h"

namespace pictova::imaging {

namespace {

// Frees the library's records on every path out of a load or save;
// jpeg_destroy takes compression and decompression records alike.
template <class Info>
class JpegGuard {
 public:
  explicit JpegGuard(Info& cinfo) : cinfo_(cinfo) {}
  ~JpegGuard() { jpeg_destroy(reinterpret_cast<j_common_ptr>(&cinfo_)); }
  JpegGuard(const JpegGuard&) = delete;
  JpegGuard& operator=(const JpegGuard&) = delete;

 private:
  Info& cinfo_;
};

std::uint16_t Resolution(int unit, unsigned density) {
  switch (unit) {
    case 1:
      return static_cast<std::uint16_t>(density);
    case 2:
      return static_cast<std::uint16_t>(ClampInt(static_cast<int>(RoundHalfEven(density * 2.54)), 0, 65535));
    default:
      return 0;
  }
}

// Rows handed to the library at once; each goes straight to its image row.
constexpr int kRowsPerCall = 16;

// Bytes of library memory allowed per pixel of the cap: a progressive
// 4:4:4 file keeps 6 bytes of coefficients per pixel.
constexpr std::uint64_t kJpegMemoryPerPixel = 8;

long JpegMemoryLimit() {
  const std::uint64_t cap = EffectiveMaxImagePixels();
  const std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<long>::max()) / kJpegMemoryPerPixel;
  return static_cast<long>(std::min(cap, most) * kJpegMemoryPerPixel);
}

// Every 8 x 8 block of a Huffman-coded component costs at least one bit
// (its DC code), so data that cannot give the largest component one bit a
// block is a damaged file whose missing rows would be filler. Arithmetic
// coding can spend far less than a bit; the pixel cap bounds those files.
void CheckDataCanHoldImage(const jpeg_decompress_struct& cinfo, std::int64_t data_bytes) {
  if (cinfo.arith_code) return;
  std::uint64_t blocks = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    blocks = std::max<std::uint64_t>(blocks, std::uint64_t{c.width_in_blocks} * c.height_in_blocks);
  }
  if (static_cast<std::uint64_t>(std::max<std::int64_t>(data_bytes, 0)) * 8 < blocks) {
    throw EJpegError("JPEG data too short for a " + std::to_string(cinfo.image_width) + " x " +
                     std::to_string(cinfo.image_height) + " image");
  }
}

int ScaledSize(unsigned size, int denominator) {
  return static_cast<int>((size + static_cast<unsigned>(denominator) - 1) / static_cast<unsigned>(denominator));
}

// The largest of 8, 4 and 2 that keeps the decoded image at least
// min_width x min_height; 1 (full size) when none does or none is asked.
int ScaleDenominator(unsigned width, unsigned height, int min_width, int min_height) {
  if (min_width <= 0 && min_height <= 0) return 1;
  for (int denominator : {8, 4, 2}) {
    if (ScaledSize(width, denominator) >= min_width && ScaledSize(height, denominator) >= min_height) {
      return denominator;
    }
  }
  return 1;
}

}  // namespace

std::unique_ptr<TDibGraphic> TJpegGraphic::CreateNew() const {
  return std::make_unique<TJpegGraphic>();
}

bool TJpegGraphic::IsValidFormat(TStream& stream) {
  std::uint8_t head[20] = {};
  const std::size_t count = stream.Read(head, sizeof head);
  stream.Seek(-static_cast<std::int64_t>(count), soCurrent);
  return count >= 11 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xE0 &&
         std::memcmp(head + 6, "JFIF", 4) == 0 && head[10] == 0;
}

void TJpegGraphic::LoadImageFromStream(TStream& stream, int) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);

  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegErrorManager errors;
  cinfo.err = InitJpegErrorManager(errors);
  JpegStreamSource source;
  JpegGuard guard(cinfo);

  const std::int64_t start = stream.Position();
  if (!JpegCall(errors, [&] { jpeg_create_decompress(&cinfo); })) ThrowJpegFailure(errors);
  // The library's whole-image buffers (progressive and multi-scan files)
  // stay within what an image under the pixel cap needs; beyond that it
  // fails instead of allocating.
  cinfo.mem->max_memory_to_use = JpegMemoryLimit();
  AttachJpegStreamSource(&cinfo, source, stream, errors);
  // Camera files say in their Exif block how the picture is turned.
  if (ApplyOrientationOnLoad) jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  if (!JpegCall(errors, [&] { jpeg_read_header(&cinfo, TRUE); })) ThrowJpegFailure(errors);
  CheckDataCanHoldImage(cinfo, stream.Size() - start);
  int orientation = 1;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr && orientation == 1; m = m->next) {
    if (m->marker == JPEG_APP0 + 1) orientation = ExifOrientation(m->data, m->data_length);
  }
  const bool swap = OrientationSwapsSides(orientation);
  file_width_ = static_cast<int>(swap ? cinfo.image_height : cinfo.image_width);
  file_height_ = static_cast<int>(swap ? cinfo.image_width : cinfo.image_height);
  const int denominator = ScaleDenominator(file_width_, file_height_, LoadMinimumWidth, LoadMinimumHeight);
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(denominator);
  // Refuse a hostile size before the library allocates its own buffers for
  // it. The picture itself must be under the cap, whatever size it is
  // decoded at: a photo whose thumbnail is made, the editor opens too.
  CheckImageSize(cinfo.image_width, cinfo.image_height);
  CheckImageSize(ScaledSize(cinfo.image_width, denominator), ScaledSize(cinfo.image_height, denominator));

  bool cmyk = false;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_RGB:
    case JCS_YCbCr:
      // The library delivers blue, green, red: the image's own byte order.
      cinfo.out_color_space = JCS_EXT_BGR;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;
      cmyk = true;
      break;
    default:
      throw EJpegError("Unsupported color space");
  }
  if (!JpegCall(errors, [&] { jpeg_start_decompress(&cinfo); })) ThrowJpegFailure(errors);

  const std::uint16_t x_dpi = Resolution(cinfo.density_unit, cinfo.X_density);
  const std::uint16_t y_dpi = Resolution(cinfo.density_unit, cinfo.Y_density);
  const int components = cinfo.output_components;
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  TDibFormat format = ifColor24;
  if (cmyk) {
    if (components != 4) throw EJpegError("Invalid number of samples, " + std::to_string(components));
  } else if (components == 1) {
    format = ifGrayShades256;
  } else if (components != 3) {
    throw EJpegError("Invalid number of samples, " + std::to_string(components));
  }
  // A turned photo is decoded a few rows at a time into its upright place,
  // so its pixels are held once; a save writes them without the tag.
  const bool turned = orientation >= 2 && orientation <= 8;
  if (swap) {
    NewImage(height, width, format, nullptr, y_dpi, x_dpi);
  } else if (turned) {
    NewImage(width, height, format, nullptr, x_dpi, y_dpi);
  } else {
    // Every row is written below; rows the data never reaches, when it ends
    // early or in an error, are cleared on the way out.
    NewImageToOverwrite(width, height, format, nullptr, x_dpi, y_dpi);
  }
  struct UnwrittenRows {
    TJpegGraphic& image;
    const jpeg_decompress_struct& cinfo;
    bool in_place;
    ~UnwrittenRows() {
      if (in_place) image.ClearRowsFrom(static_cast<int>(cinfo.output_scanline));
    }
  } const unwritten{*this, cinfo, !turned};
  TDibGraphic band;  // the stored rows of a turned photo, a few at a time
  if (turned) band.NewImage(width, cmyk ? 1 : kRowsPerCall, format, nullptr, 0, 0);
  const auto stored_row = [&](int y, int i) { return turned ? band.ScanLine(i) : ScanLine(y); };
  std::vector<std::uint8_t> cmyk_row(cmyk ? static_cast<std::size_t>(width) * 4 : 0);
  JSAMPROW rows[kRowsPerCall];
  JDIMENSION got = 0;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int first = static_cast<int>(cinfo.output_scanline);
    int wanted = 1;
    if (cmyk) {
      rows[0] = cmyk_row.data();
    } else {
      wanted = std::min<int>(kRowsPerCall, height - first);
      for (int i = 0; i < wanted; ++i) rows[i] = stored_row(first + i, i);
    }
    if (!JpegCall(errors, [&] { got = jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(wanted)); })) {
      ThrowJpegFailure(errors);
    }
    if (got == 0) break;  // our source never suspends; this only guards the loop
    if (cmyk) {
      const std::uint8_t* s = cmyk_row.data();
      std::uint8_t* out = stored_row(first, 0);
      for (int x = 0; x < width; ++x, s += 4, out += 3) {
        // Stored inverted (Adobe): 255 means no ink.
        const int c = 255 - s[0], m = 255 - s[1], y = 255 - s[2], k = 255 - s[3];
        out[0] = static_cast<std::uint8_t>(y + k < 255 ? 255 - (y + k) : 0);
        out[1] = static_cast<std::uint8_t>(m + k < 255 ? 255 - (m + k) : 0);
        out[2] = static_cast<std::uint8_t>(c + k < 255 ? 255 - (c + k) : 0);
      }
    }
    for (int i = 0; i < static_cast<int>(got); ++i) {
      if (turned) PlaceStoredRow(*this, orientation, height, first + i, band, i);
      ReportImageProgress(first + i, 0, height - 1);
    }
  }
  if (!JpegCall(errors, [&] { jpeg_finish_decompress(&cinfo); })) ThrowJpegFailure(errors);
  ReportImageProgress(100, 0, 100);
}

void TJpegGraphic::SaveToStream(TStream& stream) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  int components = 0;
  J_COLOR_SPACE color_space = JCS_UNKNOWN;
  if (ImageFormat() == ifGrayShades256) {
    components = 1;
    color_space = JCS_GRAYSCALE;
  } else if (ImageFormat() == ifColor24) {
    components = 3;
    color_space = JCS_EXT_BGR;  // the image's rows go to the library as they are
  } else {
    throw EJpegError("JPEG image must be gray scale or true color");
  }

  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegErrorManager errors;
  cinfo.err = InitJpegErrorManager(errors);
  JpegStreamDestination destination;
  JpegGuard guard(cinfo);

  if (!JpegCall(errors, [&] { jpeg_create_compress(&cinfo); })) ThrowJpegFailure(errors);
  AttachJpegStreamDestination(&cinfo, destination, stream, errors);
  cinfo.image_width = static_cast<JDIMENSION>(IsEmpty() ? 0 : GetWidth());
  cinfo.image_height = static_cast<JDIMENSION>(IsEmpty() ? 0 : GetHeight());
  cinfo.input_components = components;
  cinfo.in_color_space = color_space;
  const auto x_dpi = static_cast<UINT16>(ClampInt(GetXDpi(), 0, 65535));
  const auto y_dpi = static_cast<UINT16>(ClampInt(GetYDpi(), 0, 65535));
  const int quality = Quality > 100 ? 100 : Quality;
  if (!JpegCall(errors, [&] {
        jpeg_set_defaults(&cinfo);
        cinfo.density_unit = 1;
        cinfo.X_density = x_dpi;
        cinfo.Y_density = y_dpi;
        jpeg_set_quality(&cinfo, quality, TRUE);
        if (Progressive) jpeg_simple_progression(&cinfo);
        cinfo.optimize_coding = OptimizeCoding ? TRUE : FALSE;
        jpeg_start_compress(&cinfo, TRUE);
      })) {
    ThrowJpegFailure(errors);
  }
  const int height = static_cast<int>(cinfo.image_height);
  for (int y = 0; y < height; ++y) {
    ReportImageProgress(y, 0, height - 1);
    JSAMPROW row = ScanLine(y);
    if (!JpegCall(errors, [&] { jpeg_write_scanlines(&cinfo, &row, 1); })) ThrowJpegFailure(errors);
  }
  if (!JpegCall(errors, [&] { jpeg_finish_compress(&cinfo); })) ThrowJpegFailure(errors);
  ReportImageProgress(100, 0, 100);
}

void RegisterJpegGraphic() {
  RegisterGraphicClass("JPG", "JPEG", GraphicClassOf<TJpegGraphic>());
  RegisterGraphicClass("JPEG", "JPEG", GraphicClassOf<TJpegGraphic>());
}

}  // namespace pictova::imaging
