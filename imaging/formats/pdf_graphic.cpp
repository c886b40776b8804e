/*
 * Reads one page of a PDF file as an image, and writes images as PDF files with one image per
 * page. Reading parses the header, cross-reference table and page list, then reads the page's
 * image object and lets ReadPdfImage classify it. JPEG data goes to TJpegGraphic and fax data to
 * TTiffGraphic inside a wrapping TIFF; palette, Flate and plain sample data are filled into a
 * TDibGraphic here. The page's MediaBox gives the resolution. Writing codes each image as Group 4
 * fax or JPEG, and TPdfWriter writes the objects while recording their offsets for the
 * cross-reference table. Appending decodes every existing page and writes the whole file again,
 * with the new page last.
 */
#include "imaging/formats/pdf_graphic.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "imaging/errors.h"
#include "imaging/formats/format_support.h"
#include "imaging/formats/jpeg_graphic.h"
#include "imaging/formats/pdf_filters.h"
#include "imaging/formats/pdf_image.h"
#include "imaging/formats/tiff_directory.h"
#include "imaging/formats/tiff_graphic.h"
#include "imaging/graphic_registry.h"
#include "imaging/image_format_transform.h"
#include "imaging/negative_transform.h"
#include "imaging/utils.h"

namespace pictova::imaging {

namespace {

// ---- Reading.

// Fax data as a one-strip little-endian TIFF (white coded as zero): Group 4
// below 0, else Group 3 (two-dimensional above 0).
void WrapFaxAsTiff(TMemoryStream& out, const std::vector<std::uint8_t>& data, std::uint32_t width, std::uint32_t height,
                   std::int64_t k) {
  // Follows PDF's K: negative means Group 4, zero one-dimensional Group 3, positive
  // two-dimensional Group 3.
  const std::uint16_t compression = k < 0 ? 4 : 3;
  TTiffEncoder tiff(out);
  tiff.BeginDirectory();
  tiff.AddLongTag(256, width);
  tiff.AddLongTag(257, height);
  tiff.AddShortTag(258, 1);
  tiff.AddShortTag(259, compression);
  tiff.AddShortTag(262, 0);
  tiff.AddShortTag(266, 1);
  // The strip offset is the stream's position just before the data is written there.
  tiff.AddLongTag(273, static_cast<std::uint32_t>(out.Position()));
  out.WriteBuffer(data.data(), data.size());
  tiff.AddShortTag(277, 1);
  tiff.AddLongTag(278, height);
  tiff.AddLongTag(279, static_cast<std::uint32_t>(data.size()));
  // Option bit 0 marks two-dimensional Group 3 coding.
  tiff.AddShortTag(292, compression == 3 && k > 0 ? 1 : 0);
  tiff.WriteDirectory();
}

std::uint16_t DpiOfPage(std::int64_t pixels, std::int64_t points) {
  if (points <= 0) return 0;  // no MediaBox: unknown, the screen's
  // Pixels per inch from the page's size in points: 1700 pixels over 612 points (8.5 in) give 200.
  // The result is capped at 65535.
  return DpiField(static_cast<int>(std::min<long double>(RoundHalfEven(pixels / (points / 72.0L)), 65535)));
}

struct Parsed {
  // The three reads must come in this order. from_start is declared before parser, so it exists
  // when the parser is built on it.
  explicit Parsed(TStream& stream) : from_start(stream), parser(from_start.Get()) {
    parser.ReadHeader();
    parser.ReadXref();
    parser.ReadPages();
  }
  TStreamFromStart from_start;
  TPDFParser parser;
};

// ---- Writing.

// The local date and time as "yyyymmddhhnnss".
std::string NowPdfDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The local time's fields become a day and a time of day for the formatting helpers.
  localtime_r(&now, &local);
  const std::chrono::sys_days day = std::chrono::year_month_day(
      std::chrono::year(local.tm_year + 1900), std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
      std::chrono::day(static_cast<unsigned>(local.tm_mday)));
  const std::chrono::milliseconds time =
      std::chrono::hours(local.tm_hour) + std::chrono::minutes(local.tm_min) + std::chrono::seconds(local.tm_sec);
  return DateToStrWithFormat("yyyymmdd", day) + TimeToStrWithFormat("hhnnss", time);
}

int DpiOrScreen(int dpi) { return dpi > 0 ? dpi : kScreenDpi; }

int PagePoints(int pixels, int dpi) {
  // 1700 pixels at 200 dpi give 612 points; a dpi of 0 uses the screen's.
  return static_cast<int>(RoundHalfEven(static_cast<long double>(pixels) * 72 / DpiOrScreen(dpi)));
}

// A page's image data as the file stores it.
struct PdfImage {
  std::vector<std::uint8_t> data;
  int width = 0;
  int height = 0;
  bool bilevel = false;
  bool rgb = false;
};

// Bilevel images become raw Group 4 data cut out of a one-strip TIFF. Other images become a whole
// JPEG file, after any conversion to 256 grays or 24-bit colour.
PdfImage EncodePdfImage(const TDibGraphic& image, const TZuzezeriProgressEvent* progress) {
  if (image.IsEmpty()) throw EZuzezeriError("Graphic is empty");
  PdfImage result;
  result.width = image.GetWidth();
  result.height = image.GetHeight();
  TMemoryStream coded;
  if (image.ImageFormat() == ifBilevel) {
    result.bilevel = true;
    TTiffGraphic tiff;
    if (progress != nullptr) tiff.OnImageProgress = *progress;
    tiff.Assign(&image);
    tiff.SetCompression(tcCcittGroup4);
    // A single strip keeps the coded data in one block, located through tags 273 (offset) and 279
    // (byte count).
    tiff.SetRowsPerStrip(image.GetHeight());
    tiff.SaveToStream(coded);
    coded.SetPosition(0);
    TTiffDecoder decoder(coded);
    decoder.ReadDirectory(0);
    const std::uint32_t offset = decoder.GetTagValue(273);
    const std::uint32_t count = decoder.GetTagValue(279);
    // A strip reaching past the written data is EZuzezeriError.
    if (static_cast<std::int64_t>(offset) + count > coded.Size()) throw EZuzezeriError("Invalid TIFF file");
    result.data.assign(coded.Bytes().begin() + offset, coded.Bytes().begin() + offset + count);
    return result;
  }
  const TDibGraphic* source = &image;
  TDibGraphic converted;
  if (image.ImageFormat() != ifGrayShades256 && image.ImageFormat() != ifColor24) {
    TImageFormatTransform transform;
    // 16 grays become 256 grays; every other format becomes 24-bit colour.
    transform.TargetFormat = image.ImageFormat() == ifGrayShades16 ? ifGrayShades256 : ifColor24;
    transform.ApplyOnDest(image, converted);
    source = &converted;
  }
  result.rgb = source->ImageFormat() == ifColor24;
  TJpegGraphic jpeg;
  if (progress != nullptr) jpeg.OnImageProgress = *progress;
  jpeg.Assign(source);
  jpeg.SaveToStream(coded);
  result.data = coded.Bytes();
  return result;
}

class TPdfWriter {
 public:
  // Slot 0 stays unused for the free xref entry. The other slots take object offsets relative to
  // where the file began, so the file may start anywhere in the stream. Each numbered object must
  // be begun once before Xref, or its entry stays 0.
  TPdfWriter(TStream& stream, int objects)
      : stream_(stream), start_(stream.Position()), offsets_(static_cast<std::size_t>(objects), 0) {}

  void Write(std::string_view text) { stream_.WriteBuffer(text.data(), text.size()); }
  void Line(std::string_view text) {
    Write(text);
    Write("\r\n");
  }
  void Header() {
    // Bytes above 127 in the header comment mark the file as binary.
    Write("%PDF-1.3\xFF\xFE\xFD");
    Write("\r\n");
  }
  // "n 0 obj" and the "<<" that the first key follows.
  void Begin(int n) {
    offsets_[static_cast<std::size_t>(n)] = stream_.Position() - start_;
    Line(std::to_string(n) + " 0 obj");
    Write("<<");
  }
  void End() {
    Line(">>");
    Line("endobj");
  }
  // Closes the dictionary and the object, so an object ending in Stream needs no End.
  void Stream(const void* data, std::size_t size) {
    Line(">>");
    Line("stream");
    stream_.WriteBuffer(data, size);
    Write("\r\n");
    Line("endstream");
    Line("endobj");
  }

  void Info(int n) {
    Begin(n);
    Line("/Creator (" + EscapePdfString("TPdfGraphic") + ")");
    Line("/CreationDate (D:" + NowPdfDate() + ")");
    Line("/Producer (" + EscapePdfString("Ruvevezo Zizar Azaravo") + ")");
    for (const char* key : {"/Author ()", "/Title ()", "/Subject ()", "/Keywords ()"}) Line(key);
    End();
  }
  void Pages(int n, const std::vector<int>& kids) {
    Begin(n);
    Line("/Type /Pages");
    Line("/Kids [");
    for (int kid : kids) Line(std::to_string(kid) + " 0 R");
    Line("]");
    Line("/Count " + std::to_string(kids.size()));
    End();
  }
  void Page(int n, int tree, int resources, int contents, int width_pt, int height_pt) {
    Begin(n);
    Line("/Type /Page");
    Line("/Parent " + std::to_string(tree) + " 0 R");
    Line("/Resources " + std::to_string(resources) + " 0 R");
    Line("/Contents [" + std::to_string(contents) + " 0 R]");
    Line("/MediaBox [0 0 " + std::to_string(width_pt) + " " + std::to_string(height_pt) + "]");
    End();
  }
  void Resources(int n, int image) {
    Begin(n);
    const std::string name = std::to_string(image);
    // /Im<n> is the name that Contents draws with Do and that Image sets as /Name.
    Line(" /XObject << /Im" + name + " " + name + " 0 R >>");
    Line("/Font << >>");
    End();
  }
  void Contents(int n, int image, int width_pt, int height_pt) {
    // Saves the graphics state, applies an identity matrix, scales the unit square to the page,
    // draws the image and restores the state. A 612 x 792 page gives "612 0 0 792 0 0 cm".
    const std::string text = "q\r\n" + Matrix(1, 1) + " cm\r\n" + Matrix(width_pt, height_pt) + " cm\r\n/Im" +
                             std::to_string(image) + " Do\r\nQ\r\n";
    Begin(n);
    Line("/Length " + std::to_string(text.size()));
    Stream(text.data(), text.size());
  }
  void Catalog(int n, int tree) {
    Begin(n);
    Line("/Type /Catalog");
    Line("/Pages " + std::to_string(tree) + " 0 R");
    Line("/PageLayout /SinglePage");
    Line("/PageMode /UseNone");
    End();
  }
  void Image(int n, const PdfImage& image) {
    Begin(n);
    Line("/Type /XObject");
    Line("/Subtype /Image");
    Line("/Name /Im" + std::to_string(n));
    Line("/Width " + std::to_string(image.width));
    Line("/Height " + std::to_string(image.height));
    Line(image.bilevel ? "/BitsPerComponent 1" : "/BitsPerComponent 8");
    Line(image.rgb ? "/ColorSpace /DeviceRGB" : "/ColorSpace /DeviceGray");
    Line("/Length " + std::to_string(image.data.size()));
    // Bilevel data is Group 4 (/K -1) at 1 bit; the rest is JPEG at 8 bits, gray or RGB.
    if (image.bilevel) {
      Line("/Filter [/CCITTFaxDecode] /DecodeParms[<< /Columns " + std::to_string(image.width) + " /Rows " +
           std::to_string(image.height) + " /K -1 >>]");
    } else {
      Line("/Filter /DCTDecode");
    }
    Stream(image.data.data(), image.data.size());
  }
  void Xref(int catalog, int info) {
    const std::int64_t at = stream_.Position() - start_;
    const std::size_t count = offsets_.size();
    Line("xref");
    Line("0 " + std::to_string(count));
    Line("0000000000 65535 f");
    for (std::size_t i = 1; i < count; ++i) {
      char entry[32];
      // Each entry is 18 characters plus CR LF, the 20 bytes a cross-reference entry takes.
      std::snprintf(entry, sizeof entry, "%010lld 00000 n", static_cast<long long>(offsets_[i]));
      Line(entry);
    }
    Line("trailer");
    Line("<<");
    Line("/Size " + std::to_string(count));
    Line("/Root " + std::to_string(catalog) + " 0 R");
    Line("/Info " + std::to_string(info) + " 0 R");
    Line(">>");
    Line("startxref");
    // startxref gives the table's offset, taken before the table was written.
    Line(std::to_string(at));
    Line("%%EOF");
  }

  // One page of the several-pages numbering: page, contents, resources and
  // image objects 4 + 4i .. 7 + 4i.
  void NumberedPage(int i, const PdfImage& image, int x_dpi, int y_dpi, bool image_before_contents) {
    const int page = 4 + 4 * i, contents = 5 + 4 * i, resources = 6 + 4 * i, picture = 7 + 4 * i;
    const int w = PagePoints(image.width, x_dpi), h = PagePoints(image.height, y_dpi);
    Page(page, 2, resources, contents, w, h);
    Resources(resources, picture);
    // Only the order in the file changes; the object numbers stay the same.
    if (image_before_contents) {
      Image(picture, image);
      Contents(contents, picture, w, h);
    } else {
      Contents(contents, picture, w, h);
      Image(picture, image);
    }
  }

 private:
  static std::string Matrix(double a, double d) {
    // "a 0 0 d 0 0" is a scale with no rotation or shift.
    return FormatPdfNumber(a) + " 0 0 " + FormatPdfNumber(d) + " 0 0";
  }

  TStream& stream_;
  std::int64_t start_;
  std::vector<std::int64_t> offsets_;
};

std::vector<int> PageNumbers(int count) {
  std::vector<int> kids;
  // Page objects 4, 8, 12 and so on, matching the numbering NumberedPage uses.
  for (int i = 0; i < count; ++i) kids.push_back(4 + 4 * i);
  return kids;
}

}  // namespace

std::string FormatPdfNumber(double value) {
  char text[64];
  // Formatted fixed with four decimals, then trailing zeros and the point are dropped. 612.5 gives
  // "612.5", 1 gives "1", and -0.00001 gives "-0", then "0".
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
  std::string s(text, result.ptr);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string EscapePdfString(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      // A bare carriage return inside a literal string reads as a line end, so it is written
      // escaped.
      out += "\\r";
    } else {
      // An unescaped parenthesis or backslash would end or escape the string.
      if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
  }
  return out;
}

std::unique_ptr<TDibGraphic> TPdfGraphic::CreateNew() const { return std::make_unique<TPdfGraphic>(); }

int TPdfGraphic::GetImageCount(TStream& stream) {
  // The whole file structure is parsed for each count.
  Parsed parsed(stream);
  return static_cast<int>(parsed.parser.Pages().size());
}

void TPdfGraphic::LoadImageFromStream(TStream& stream, int index) {
  Parsed parsed(stream);
  TPDFParser& parser = parsed.parser;
  // A page that is not there is the caller's error, not an empty picture.
  if (parser.Pages().empty()) throw EPdfError("The PDF file has no pages");
  // Pages are numbered from 1.
  if (index < 1 || static_cast<std::size_t>(index) > parser.Pages().size()) {
    throw EPdfError("The PDF file has no page " + std::to_string(index));
  }
  const TPDFPage& page = parser.Pages()[static_cast<std::size_t>(index - 1)];

  if (parser.Encrypted()) throw EPdfError("Unsupported PDF file: it is encrypted");
  // The page's image object, read whole as text.
  std::string object = parser.ReadObject(parser.GetImageObjectNumber(page.number));
  TPdfImageData image = ReadPdfImage(parser, object);
  std::string().swap(object);  // its coded data is not needed beside the picture
  const std::uint16_t x_dpi = DpiOfPage(image.width, page.box[2] - page.box[0]);
  const std::uint16_t y_dpi = DpiOfPage(image.height, page.box[3] - page.box[1]);
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);

  if (image.kind == TPdfImageData::pkJpeg) {
    // The JPEG bytes are moved into the stream instead of kept beside it.
    TMemoryStream data(std::move(image.bytes));
    TJpegGraphic jpeg;
    jpeg.OnImageProgress = OnImageProgress;
    jpeg.ApplyOrientationOnLoad = false;  // a page shows the samples as they are
    jpeg.LoadImageFromStream(data, 1);
    AssignMoved(jpeg);
  } else if (image.kind == TPdfImageData::pkIndexed) {
    TDibGraphic indexed;
    // 1-bit data gives a bilevel image, 4-bit 16 colours, and anything else 256; the palette comes
    // with the data.
    indexed.NewImage(width, height, image.bits == 1 ? ifBilevel : image.bits == 4 ? ifColor16 : ifColor256,
                     &image.palette, 0, 0);
    for (int y = 0; y < height; ++y) {
      // One byte per pixel, with rows width bytes apart.
      const std::uint8_t* row = image.bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      for (int x = 0; x < width; ++x) indexed.SetPaletteIndex(x, y, row[x]);
    }
    AssignMoved(indexed);
  } else if (image.kind == TPdfImageData::pkFlateRows) {
    TDibGraphic rows;
    rows.NewImage(width, height, image.bits == 24 ? ifColor24 : ifGrayShades256, nullptr, 0, 0);
    // Rows are inflated straight into the scan lines, so the decoded picture is never held twice.
    // A short row is EPdfError.
    TPdfInflater samples(image.bytes);
    // 24 bits take 3 bytes a pixel, 8 bits take one.
    const std::size_t row = static_cast<std::size_t>(width) * (image.bits / 8);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* out = rows.ScanLine(y);
      if (samples.Read(out, row) != row) throw EPdfError("Invalid PDF stream: image data too short !");
      if (image.bits == 24) SwapRgbTriples(out, row);
    }
    AssignMoved(rows);
  } else if (image.kind == TPdfImageData::pkSamples) {
    // Rows of samples become the image's rows at once: the samples and the
    // image are the only whole copies of the picture held.
    TDibGraphic samples;
    const TDibFormat format = image.bits == 24  ? ifColor24
                              : image.bits == 8 ? ifGrayShades256
                              : image.bits == 4 ? ifGrayShades16
                                                : ifBilevel;
    samples.NewImage(width, height, format, nullptr, 0, 0);  // gray palettes; bilevel 0 black, 1 white
    // Rows are rounded up to whole bytes: 10 pixels at 1 bit take 2.
    const std::size_t row = (static_cast<std::size_t>(width) * image.bits + 7) / 8;
    for (int y = 0; y < height; ++y) {
      std::uint8_t* out = samples.ScanLine(y);
      std::memcpy(out, image.bytes.data() + static_cast<std::size_t>(y) * row, row);
      if (format == ifColor24) SwapRgbTriples(out, row);
    }
    // Frees the samples before the image is taken over.
    std::vector<std::uint8_t>().swap(image.bytes);
    AssignMoved(samples);
  } else {
    // Fax data: the TIFF class decodes it, a row at a time.
    TMemoryStream wrapped;
    WrapFaxAsTiff(wrapped, image.bytes, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), image.k);
    wrapped.SetPosition(0);
    TTiffGraphic tiff;
    tiff.OnImageProgress = OnImageProgress;
    tiff.LoadImageFromStream(wrapped, 1);
    // With /BlackIs1 (or a reversed /Decode) the decoded fax bits show
    // black runs as white.
    if (image.invert) TNegativeTransform().Apply(tiff);
    AssignMoved(tiff);
  }
  // Set after the decoders, so the page's resolution overrides theirs; 0 where the page has no
  // MediaBox.
  SetXDpi(x_dpi);
  SetYDpi(y_dpi);
}

void TPdfGraphic::SaveToStream(TStream& stream) {
  if (IsEmpty()) throw EZuzezeriError("Graphic is empty");
  // When the stream is not at 0, the file is built in memory and copied in whole.
  if (stream.Position() != 0) {
    TMemoryStream file;
    SaveToStream(file);
    file.SetPosition(0);
    stream.CopyFrom(file, file.Size());
    return;
  }
  // Objects are 1 info, 2 page tree, 3 page, 4 resources, 5 catalog, 6 contents and 7 image; 8
  // slots counting slot 0.
  const PdfImage image = EncodePdfImage(*this, &OnImageProgress);
  const int w = PagePoints(image.width, GetXDpi()), h = PagePoints(image.height, GetYDpi());
  TPdfWriter pdf(stream, 8);
  pdf.Header();
  pdf.Info(1);
  pdf.Pages(2, {3});
  pdf.Page(3, 2, 4, 6, w, h);
  pdf.Resources(4, 7);
  pdf.Image(7, image);
  pdf.Contents(6, 7, w, h);
  pdf.Catalog(5, 2);
  pdf.Xref(5, 1);
}

void TPdfGraphic::SaveImagesToStream(TStream& stream, int count, const TImageSource& source) {
  // With no images, nothing is written.
  if (count < 1) return;
  // 1 info, 2 page tree, 3 catalog, then four objects per page: a count of 2 uses numbers up to
  // 11, so 12 slots.
  TPdfWriter pdf(stream, 4 + 4 * count);
  pdf.Header();
  pdf.Info(1);
  pdf.Pages(2, PageNumbers(count));
  for (int i = 0; i < count; ++i) {
    {
      // Sources are numbered from 1; the pointer is dropped at the block's end, before the page is
      // coded.
      const std::shared_ptr<const TDibGraphic> image = source(i + 1);
      Assign(image.get());
    }
    pdf.NumberedPage(i, EncodePdfImage(*this, nullptr), GetXDpi(), GetYDpi(), false);
  }
  pdf.Catalog(3, 2);
  pdf.Xref(3, 1);
}

void TPdfGraphic::AppendToStream(TStream& stream) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  if (IsEmpty()) throw EZuzezeriError("Graphic is empty");
  stream.SetPosition(0);
  // A fresh object counts the pages, so this graphic's image is left as it is.
  const int pages = TPdfGraphic().GetImageCount(stream);
  TMemoryStream file;
  TPdfWriter pdf(file, 4 + 4 * (pages + 1));
  pdf.Header();
  pdf.Info(1);
  pdf.Pages(2, PageNumbers(pages + 1));
  for (int i = 0; i < pages; ++i) {
    TPdfGraphic old;
    stream.SetPosition(0);
    // Each old page is decoded here and coded again into the new file.
    old.LoadImageFromStream(stream, i + 1);
    pdf.NumberedPage(i, EncodePdfImage(old, nullptr), old.GetXDpi(), old.GetYDpi(), false);
    ReportImageProgress(i, 0, pages);
  }
  // The new page comes last, with its image object written before its contents.
  pdf.NumberedPage(pages, EncodePdfImage(*this, nullptr), GetXDpi(), GetYDpi(), true);
  pdf.Catalog(3, 2);
  pdf.Xref(3, 1);
  stream.SetPosition(0);
  file.SetPosition(0);
  stream.CopyFrom(file, file.Size());
  // The stream is overwritten from 0 and cut to the new length.
  CutStream(stream, file.Size());
  ReportImageProgress(100, 0, 100);
}

void RegisterPdfGraphic() { RegisterGraphicClass("PDF", "PDF file", GraphicClassOf<TPdfGraphic>()); }

}  // namespace pictova::imaging
