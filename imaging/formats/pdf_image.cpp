/*
 * Turns one PDF image XObject into TPdfImageData for the caller to build a picture from.
 * ImageReader::Read parses the image dictionary and reads its size, colour space and /Decode,
 * following references through Resolve. It builds the filter chain with Filters and undoes each
 * stage with Undo, except a final DCT or CCITT stage, whose output is a coded picture. The result
 * then becomes one of several kinds: still-deflated 8-bit gray or RGB rows, JPEG bytes, fax bytes
 * with K and inversion, one index byte per pixel with a palette, or rows converted to 1-, 4-, 8-
 * or 24-bit levels. Every decode step is capped by a byte limit derived from the image's width and
 * height.
 */
#include "imaging/formats/pdf_image.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "imaging/dib_graphic.h"
#include "imaging/formats/pdf_filters.h"
#include "imaging/formats/pdf_object.h"
#include "imaging/stream.h"

namespace pictova::imaging {

namespace {

// References followed one after another at most: more is a loop.
constexpr int kMaxReferenceChain = 16;
// Deflate gives at most this many bytes for each byte of its data.
constexpr std::uint64_t kMaxFlateExpansion = 1032;

// cmIndexed arises only from an /Indexed array in Space, and its base is always one of the other
// three.
enum TColorModel { cmGray, cmRgb, cmCmyk, cmIndexed };

// The defaults (gray, one component) are what Read keeps when Space is never called, as for image
// masks and DCT pictures.
struct ColorSpace {
  TColorModel model = cmGray;
  int components = 1;
  // Indexed: the base space, the highest index and the colour table.
  TColorModel base = cmRgb;
  int base_components = 3;
  // Checked in Space to lie in 0..255; palettes therefore have at most 256 entries.
  int high = 0;
  // Holds base_components bytes per entry and at least (high + 1) entries.
  TPdfBytes lookup;
};

// One /Filter name with the /DecodeParms entry at the same position, or null when there is none.
struct Stage {
  std::string filter;
  TPdfValue parms;
};

// Always throws, so callers such as Model and Space need no return after it.
[[noreturn]] void Unsupported(const std::string& what, const std::string& name) {
  throw EPdfError("Unsupported PDF " + what + ": /" + name);
}

// These filters give a coded picture, not samples: Filters requires them to be last, and Undo is
// never asked to run them.
bool IsPictureFilter(const std::string& f) {
  return f == "DCTDecode" || f == "DCT" || f == "CCITTFaxDecode" || f == "CCF";
}

// A whole number from the file, kept where 64 bits hold it exactly.
std::int64_t Whole(double v) {
  constexpr double kLimit = 9007199254740992.0;  // 2^53
  return static_cast<std::int64_t>(std::isnan(v) ? 0 : std::clamp(v, -kLimit, kLimit));
}

// Rounds to the nearest whole number, then clamps. For example, 255.6 gives 255 and -0.4 gives 0.
std::uint8_t Clamp255(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Holds nothing but the parser; ReadPdfImage makes a fresh one for each image.
class ImageReader {
 public:
  explicit ImageReader(TPDFParser& parser) : parser_(parser) {}

  TPdfImageData Read(std::string_view object);

 private:
  TPdfValue Resolve(const TPdfValue* value);
  double Number(const TPdfValue& dictionary, std::string_view key, double fallback);
  std::vector<Stage> Filters(const TPdfValue& dictionary);
  TPdfBytes Undo(const std::vector<Stage>& stages, std::size_t count, TPdfBytes data, std::size_t final_limit,
                 std::size_t intermediate_limit);
  TPdfBytes StreamOf(std::int64_t number, std::size_t limit);
  ColorSpace Space(const TPdfValue* value, int depth);
  static ColorSpace Model(const std::string& name);

  TPDFParser& parser_;
};

// Replaces each reference with the parsed body of the object it names until a direct value
// remains. A null pointer or an empty object gives a default TPdfValue.
TPdfValue ImageReader::Resolve(const TPdfValue* value) {
  if (value == nullptr) return TPdfValue{};
  TPdfValue current = *value;
  for (int i = 0; current.kind == TPdfValue::pvReference; ++i) {
    if (i >= kMaxReferenceChain) throw EPdfError("Invalid PDF stream: references form a loop !");
    const std::string text = parser_.ReadObject(current.object);
    if (text.empty()) return TPdfValue{};  // a missing object is null
    current = ParsePdfObjectBody(text);
  }
  return current;
}

// A missing or null entry gives the fallback; any other non-number throws, so a string width never
// reads as zero.
double ImageReader::Number(const TPdfValue& dictionary, std::string_view key, double fallback) {
  const TPdfValue value = Resolve(dictionary.Find(key));
  if (value.kind == TPdfValue::pvNull) return fallback;
  if (value.kind != TPdfValue::pvNumber) throw EPdfError("Invalid PDF stream: /" + std::string(key) + " not valid !");
  return value.number;
}

// /Filter may be a single name or an array of names. /DecodeParms is matched by position, so a
// lone dictionary beside a filter array goes to the first stage only.
std::vector<Stage> ImageReader::Filters(const TPdfValue& dictionary) {
  std::vector<Stage> stages;
  const TPdfValue filter = Resolve(dictionary.Find("Filter"));
  const TPdfValue parms = Resolve(dictionary.Find("DecodeParms"));
  auto parms_at = [&](std::size_t i) -> TPdfValue {
    if (parms.kind == TPdfValue::pvArray) return i < parms.items.size() ? Resolve(&parms.items[i]) : TPdfValue{};
    return i == 0 ? parms : TPdfValue{};
  };
  if (filter.kind == TPdfValue::pvName) {
    stages.push_back({filter.text, parms_at(0)});
  } else if (filter.kind == TPdfValue::pvArray) {
    for (std::size_t i = 0; i < filter.items.size(); ++i) {
      const TPdfValue name = Resolve(&filter.items[i]);
      if (name.kind != TPdfValue::pvName) throw EPdfError("Invalid PDF stream: /Filter not valid !");
      stages.push_back({name.text, parms_at(i)});
    }
  } else if (filter.kind != TPdfValue::pvNull) {
    throw EPdfError("Invalid PDF stream: /Filter not valid !");
  }
  // A picture filter anywhere but last, or any name outside the five supported decoders and their
  // short forms, throws here, before any data is read.
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const std::string& f = stages[i].filter;
    if (IsPictureFilter(f)) {
      if (i + 1 != stages.size()) throw EPdfError("Unsupported PDF filter chain: /" + f + " is not the last filter");
      continue;
    }
    if (f != "FlateDecode" && f != "Fl" && f != "LZWDecode" && f != "LZW" && f != "RunLengthDecode" && f != "RL" &&
        f != "ASCIIHexDecode" && f != "AHx" && f != "ASCII85Decode" && f != "A85") {
      Unsupported("filter", f);
    }
  }
  return stages;
}

// Runs stages 0..count-1 in order. The last stage run is capped at final_limit and the earlier
// ones at intermediate_limit, so a chain cannot grow without bound in its middle.
TPdfBytes ImageReader::Undo(const std::vector<Stage>& stages, std::size_t count, TPdfBytes data,
                            std::size_t final_limit, std::size_t intermediate_limit) {
  for (std::size_t i = 0; i < count; ++i) {
    const Stage& stage = stages[i];
    const std::string& f = stage.filter;
    const std::size_t limit = i + 1 == count ? final_limit : intermediate_limit;
    if (f == "FlateDecode" || f == "Fl" || f == "LZWDecode" || f == "LZW") {
      TPdfPredictor p;
      // Only LZW uses this; it is true unless /EarlyChange is given as 0.
      bool early_change = true;
      if (stage.parms.kind == TPdfValue::pvDictionary) {
        auto whole = [&](std::string_view key, int fallback) {
          const double v = Number(stage.parms, key, fallback);
          // The negated test also refuses NaN. Non-integers and values outside -1e6..1e9 throw, so
          // the int cast that follows stays in range.
          if (!(v >= -1e6 && v <= 1e9) || v != std::floor(v)) {
            throw EPdfError("Invalid PDF stream: predictor parameters not valid !");
          }
          return static_cast<int>(v);
        };
        p.predictor = whole("Predictor", 1);
        p.colors = whole("Colors", 1);
        p.bits = whole("BitsPerComponent", 8);
        p.columns = whole("Columns", 1);
        early_change = whole("EarlyChange", 1) != 0;
      }
      // The predicted data holds a tag byte per row more than it gives.
      std::size_t coded_limit = limit;
      if (p.predictor >= 10 && p.columns >= 1 && p.colors >= 1 && p.bits >= 1) {
        const std::size_t row = std::max<std::size_t>(1, PdfPredictorRowBytes(p));
        // PNG predictors add a tag byte per row, so the coded data may be longer than the limit.
        // For example, limit 100 with 10-byte rows allows (100 / 10 + 1) * 11 = 121 bytes.
        coded_limit = (limit / row + 1) * (row + 1);
      }
      // Only the four Flate and LZW names reach here, and of those only Flate names start with
      // 'F'.
      data = f[0] == 'F' ? PdfFlateDecode(data, coded_limit) : PdfLzwDecode(data, early_change, coded_limit);
      data = PdfUnpredict(std::move(data), p);
    } else if (f == "RunLengthDecode" || f == "RL") {
      data = PdfRunLengthDecode(data, limit);
    } else if (f == "ASCIIHexDecode" || f == "AHx") {
      data = PdfAsciiHexDecode(data, limit);
    } else {
      data = PdfAscii85Decode(data, limit);
    }
  }
  return data;
}

// Reads a separate stream object, such as an indexed colour table, and undoes all its filters.
// Intermediate stages get 4 * limit + 1 MiB, and the result is cut to limit. For example, a
// 768-byte table allows 1051648 bytes in between.
TPdfBytes ImageReader::StreamOf(std::int64_t number, std::size_t limit) {
  const std::string object = parser_.ReadObject(number);
  if (object.empty()) throw EPdfError("Invalid PDF stream: object " + std::to_string(number) + " not found !");
  const std::vector<Stage> stages = Filters(ParsePdfObjectBody(object));
  for (const Stage& stage : stages) {
    if (IsPictureFilter(stage.filter)) Unsupported("filter", stage.filter);
  }
  TPdfBytes data = Undo(stages, stages.size(), parser_.StreamData(object), limit, 4 * limit + (1u << 20));
  if (data.size() > limit) data.resize(limit);
  return data;
}

// Calibrated spaces count as their device counterparts; every other name throws.
ColorSpace ImageReader::Model(const std::string& name) {
  ColorSpace space;
  if (name == "DeviceGray" || name == "CalGray" || name == "G") {
    space.model = cmGray, space.components = 1;
  } else if (name == "DeviceRGB" || name == "CalRGB" || name == "RGB") {
    space.model = cmRgb, space.components = 3;
  } else if (name == "DeviceCMYK" || name == "CMYK") {
    space.model = cmCmyk, space.components = 4;
  } else {
    Unsupported("colour space", name);
  }
  return space;
}

// depth is 0 at the image's own /ColorSpace and 1 inside an Indexed base, which is how a nested
// Indexed space is refused.
ColorSpace ImageReader::Space(const TPdfValue* value, int depth) {
  const TPdfValue space = Resolve(value);
  if (space.kind == TPdfValue::pvName) return Model(space.text);
  if (space.kind != TPdfValue::pvArray || space.items.empty()) {
    throw EPdfError("Invalid PDF stream: /ColorSpace not valid !");
  }
  const TPdfValue family = Resolve(&space.items[0]);
  if (family.kind != TPdfValue::pvName) throw EPdfError("Invalid PDF stream: /ColorSpace not valid !");
  const std::string& name = family.text;
  if (name == "ICCBased") {
    // The profile's number of components says which device space it is.
    if (space.items.size() < 2 || space.items[1].kind != TPdfValue::pvReference) {
      throw EPdfError("Invalid PDF stream: /ColorSpace not valid !");
    }
    // The profile object is read directly and its /N chooses the device space. A missing profile
    // or missing /N gives 0 and throws.
    const std::string profile = parser_.ReadObject(space.items[1].object);
    const double n = profile.empty() ? 0 : Number(ParsePdfObjectBody(profile), "N", 0);
    if (n == 1) return Model("DeviceGray");
    if (n == 3) return Model("DeviceRGB");
    if (n == 4) return Model("DeviceCMYK");
    throw EPdfError("Invalid PDF stream: /ColorSpace not valid !");
  }
  if (name == "Indexed" || name == "I") {
    if (depth > 0 || space.items.size() < 4) throw EPdfError("Invalid PDF stream: /ColorSpace not valid !");
    ColorSpace indexed = Space(&space.items[1], depth + 1);
    if (indexed.model == cmIndexed) throw EPdfError("Invalid PDF stream: /ColorSpace not valid !");
    indexed.base = indexed.model;
    indexed.base_components = indexed.components;
    indexed.model = cmIndexed;
    indexed.components = 1;
    const TPdfValue high = Resolve(&space.items[2]);
    if (high.kind != TPdfValue::pvNumber || high.number < 0 || high.number > 255) {
      throw EPdfError("Invalid PDF stream: /ColorSpace not valid !");
    }
    indexed.high = static_cast<int>(high.number);
    // For example, high 15 over RGB needs 16 * 3 = 48 bytes.
    const std::size_t needed = static_cast<std::size_t>(indexed.high + 1) * indexed.base_components;
    const TPdfValue& table = space.items[3];
    // A referenced object whose text contains "stream" is read as a stream; anything else must
    // resolve to a string.
    if (table.kind == TPdfValue::pvReference && parser_.ReadObject(table.object).find("stream") != std::string::npos) {
      indexed.lookup = StreamOf(table.object, needed);
    } else {
      const TPdfValue text = Resolve(&table);
      if (text.kind != TPdfValue::pvString) throw EPdfError("Invalid PDF stream: /ColorSpace not valid !");
      indexed.lookup.assign(text.text.begin(), text.text.end());
    }
    if (indexed.lookup.size() < needed) throw EPdfError("Invalid PDF stream: colour table too short !");
    return indexed;
  }
  // CalGray and CalRGB arrays carry a parameter dictionary that is ignored here. A one-element
  // array such as [/DeviceRGB] is read as its name, but only at the top level.
  if (name == "CalGray" || name == "CalRGB" || (space.items.size() == 1 && depth == 0)) return Model(name);
  Unsupported("colour space", name);
}

// Gray, RGB or CMYK 8-bit levels of one pixel as red, green, blue.
void ToRgb(TColorModel model, const std::uint8_t* levels, std::uint8_t rgb[3]) {
  switch (model) {
    case cmGray:
      rgb[0] = rgb[1] = rgb[2] = levels[0];
      break;
    case cmCmyk:
      for (int i = 0; i < 3; ++i) rgb[i] = static_cast<std::uint8_t>(255 - std::min(255, levels[i] + levels[3]));
      break;
    default:
      std::copy(levels, levels + 3, rgb);
      break;
  }
}

TPdfImageData ImageReader::Read(std::string_view object) {
  const TPdfValue dictionary = ParsePdfObjectBody(object);
  if (dictionary.kind != TPdfValue::pvDictionary) throw EPdfError("Invalid PDF stream: image object not valid !");
  TPdfImageData image;
  image.width = Whole(Number(dictionary, "Width", 0));
  image.height = Whole(Number(dictionary, "Height", 0));
  CheckImageSize(image.width, image.height);
  const std::vector<Stage> stages = Filters(dictionary);
  // The name of the final picture filter, or empty when the stream holds samples.
  const std::string picture = !stages.empty() && IsPictureFilter(stages.back().filter) ? stages.back().filter : "";
  const bool mask = Resolve(dictionary.Find("ImageMask")).boolean;

  ColorSpace space;
  int bits = 8;
  // A mask is read as 1-bit gray, and any /ColorSpace or /BitsPerComponent it has is ignored.
  if (mask) {
    bits = 1;
  } else if (picture.empty() || picture[0] == 'C') {
    space = Space(dictionary.Find("ColorSpace"), 0);
    const double b = Number(dictionary, "BitsPerComponent", picture.empty() ? 0 : 1);
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) {
      throw EPdfError("Invalid PDF stream: /BitsPerComponent not valid !");
    }
    bits = static_cast<int>(b);
  }

  // /Decode: one pair per component; anything but the default (or, for
  // one component, its reverse) needs the samples in hand.
  std::vector<double> decode;
  if (const TPdfValue array = Resolve(dictionary.Find("Decode")); array.kind == TPdfValue::pvArray) {
    for (const TPdfValue& item : array.items) {
      const TPdfValue v = Resolve(&item);
      if (v.kind != TPdfValue::pvNumber) throw EPdfError("Invalid PDF stream: /Decode not valid !");
      decode.push_back(v.number);
    }
    // DCT pictures accept any even count, since their component count is never known here.
    if (decode.size() % 2 != 0 || (picture != "DCTDecode" && picture != "DCT" &&
                                   decode.size() != 2u * static_cast<std::size_t>(space.components))) {
      throw EPdfError("Invalid PDF stream: /Decode not valid !");
    }
  }
  // Indexed samples default to [0 2^bits-1], for example [0 15] at 4 bits; all other spaces
  // default to [0 1].
  const double top = space.model == cmIndexed ? (1 << bits) - 1 : 1;
  // Only a single pair can count as reversed, so only one-component images get the cheap
  // inversion.
  bool default_decode = true, reversed_decode = decode.size() == 2;
  for (std::size_t i = 0; i < decode.size(); i += 2) {
    default_decode = default_decode && decode[i] == 0 && decode[i + 1] == top;
    reversed_decode = reversed_decode && decode[i] == top && decode[i + 1] == 0;
  }

  // Rows are padded to whole bytes. For example, width 10 gives 30 bytes for 8-bit RGB and (10 +
  // 7) / 8 = 2 bytes for 1-bit gray.
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(image.width) * space.components * bits + 7) / 8;
  const std::uint64_t sample_bytes = row_bytes * static_cast<std::uint64_t>(image.height);

  // 8-bit gray or RGB samples behind Flate alone (the commonest kind) stay
  // coded: they are inflated straight into the image's rows, so that the
  // picture is held once. Data that cannot hold them is refused first.
  if (picture.empty() && stages.size() == 1 && (stages[0].filter == "FlateDecode" || stages[0].filter == "Fl") &&
      bits == 8 && default_decode && (space.model == cmGray || space.model == cmRgb) &&
      (stages[0].parms.kind != TPdfValue::pvDictionary || Number(stages[0].parms, "Predictor", 1) == 1)) {
    // The bytes are the still-compressed stream data. This path is taken only with /Predictor 1
    // (given or defaulted), since nothing here undoes a predictor.
    image.kind = TPdfImageData::pkFlateRows;
    image.bits = space.model == cmGray ? 8 : 24;
    image.bytes = parser_.StreamData(object);
    if (static_cast<std::uint64_t>(image.bytes.size()) * kMaxFlateExpansion < sample_bytes) {
      throw EPdfError("Invalid PDF stream: image data too short !");
    }
    return image;
  }
  // The picture stage, if any, is left for the JPEG or TIFF class.
  const std::size_t undo = picture.empty() ? stages.size() : stages.size() - 1;
  // Four times the expected size plus 1 MiB, never above 2^40. Picture data is sized as 4 bytes
  // per pixel. For plain samples the last stage is capped at exactly sample_bytes.
  const std::size_t intermediate = static_cast<std::size_t>(std::min<std::uint64_t>(
      4 * (picture.empty() ? sample_bytes : static_cast<std::uint64_t>(image.width) * image.height * 4) + (1u << 20),
      std::uint64_t{1} << 40));
  TPdfBytes data =
      Undo(stages, undo, parser_.StreamData(object), picture.empty() ? sample_bytes : intermediate, intermediate);

  // DCT data needs the default /Decode, meaning every pair given is [0 1].
  if (!picture.empty() && picture[0] == 'D') {
    if (!default_decode) throw EPdfError("Unsupported PDF /Decode array on JPEG data");
    image.kind = TPdfImageData::pkJpeg;
    image.bytes = std::move(data);
    return image;
  }
  if (!picture.empty()) {
    if (bits != 1 || space.model != cmGray || !(default_decode || reversed_decode)) {
      throw EPdfError("Unsupported PDF fax image: only black and white is read");
    }
    const TPdfValue& parms = stages.back().parms;
    image.kind = TPdfImageData::pkFax;
    image.bits = 1;
    if (parms.kind == TPdfValue::pvDictionary) {
      image.k = Whole(Number(parms, "K", 0));
      image.invert = Resolve(parms.Find("BlackIs1")).boolean;
    }
    // The two inversions cancel. For example, /BlackIs1 true with /Decode [1 0] leaves invert
    // false.
    image.invert = image.invert != reversed_decode;
    image.bytes = std::move(data);
    return image;
  }

  // Shorter data throws; anything past sample_bytes is ignored below.
  if (data.size() < sample_bytes) throw EPdfError("Invalid PDF stream: image data too short !");
  const std::size_t w = static_cast<std::size_t>(image.width), h = static_cast<std::size_t>(image.height);
  const std::size_t in_row = static_cast<std::size_t>(row_bytes);
  const int components = space.components;
  const unsigned max_sample = (1u << bits) - 1;
  // Sub-byte samples are packed from the high bit down. For example, at 2 bits sample 5 starts at
  // bit 10: byte 1, shifted right by 8 - 2 - 2 = 4.
  auto sample = [&](const std::uint8_t* row, std::size_t i) -> unsigned {
    if (bits == 8) return row[i];
    if (bits == 16) return (static_cast<unsigned>(row[2 * i]) << 8) | row[2 * i + 1];
    const std::size_t bit = i * static_cast<std::size_t>(bits);
    return (row[bit / 8] >> (8 - bits - static_cast<int>(bit % 8))) & max_sample;
  };

  // bits records 1, 4 or 8 as the palette depth, but bytes holds one index byte per pixel. Indexes
  // above high are clamped to high.
  if (space.model == cmIndexed) {
    if (!default_decode) throw EPdfError("Unsupported PDF /Decode array on indexed samples");
    image.kind = TPdfImageData::pkIndexed;
    image.bits = bits == 1 ? 1 : bits <= 4 ? 4 : 8;
    image.palette.palVersion = kPaletteVersion;
    image.palette.palNumEntries = static_cast<std::uint16_t>(space.high + 1);
    for (int i = 0; i <= space.high; ++i) {
      std::uint8_t rgb[3];
      ToRgb(space.base, space.lookup.data() + static_cast<std::size_t>(i) * space.base_components, rgb);
      image.palette.palPalEntry[i] = TPaletteEntry{rgb[0], rgb[1], rgb[2], 0};
    }
    image.bytes.resize(w * h);
    for (std::size_t y = 0; y < h; ++y) {
      const std::uint8_t* row = data.data() + y * in_row;
      for (std::size_t x = 0; x < w; ++x) {
        image.bytes[y * w + x] = static_cast<std::uint8_t>(std::min<unsigned>(sample(row, x), space.high));
      }
    }
    return image;
  }

  // 8-bit gray and RGB samples with the default mapping are rows already.
  if (bits == 8 && default_decode && space.model != cmCmyk) {
    image.bits = space.model == cmGray ? 8 : 24;
    data.resize(static_cast<std::size_t>(sample_bytes));
    image.bytes = std::move(data);
    return image;
  }
  // 1-bit gray stays black and white, 2- and 4-bit gray become 16 shades;
  // everything else becomes 8-bit gray or RGB levels.
  const bool gray = space.model == cmGray;
  // 1-bit gray with the default or reversed /Decode gives 1, other gray up to 4 bits gives 4, and
  // 8- or 16-bit gray gives 8. RGB and CMYK always give 24.
  image.bits = !gray ? 24 : bits == 1 && (default_decode || reversed_decode) ? 1 : bits <= 4 ? 4 : 8;
  const std::size_t out_row = (w * static_cast<std::size_t>(image.bits) + 7) / 8;
  image.bytes.assign(out_row * h, 0);
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(components));
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = data.data() + y * in_row;
    std::uint8_t* out = image.bytes.data() + y * out_row;
    for (std::size_t x = 0; x < w; ++x) {
      for (int c = 0; c < components; ++c) {
        const unsigned v = sample(row, x * static_cast<std::size_t>(components) + static_cast<std::size_t>(c));
        // Scales to 0..255; for example, 4-bit sample 10 gives 170. A /Decode of [1 0] then maps
        // 170 to (1 - 170 / 255) * 255 = 85.
        double level = v * 255.0 / max_sample;
        if (!default_decode) level = (decode[2 * c] + level / 255 * (decode[2 * c + 1] - decode[2 * c])) * 255;
        levels[static_cast<std::size_t>(c)] = Clamp255(level);
      }
      if (image.bits == 1) {
        // Bits are set from the high bit down; a level of 128 or more is 1, so a reversed /Decode
        // flips every pixel.
        if (levels[0] >= 128) out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      } else if (image.bits == 4) {
        // Rounds 0..255 to 0..15; for example, 170 gives (2550 + 127) / 255 = 10. Even pixels take
        // the high nibble.
        const auto shade = static_cast<std::uint8_t>((levels[0] * 15 + 127) / 255);
        out[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? shade << 4 : shade);
      } else if (image.bits == 8) {
        out[x] = levels[0];
      } else {
        // Writes three bytes at the pixel's place; RGB levels are copied and CMYK is converted.
        ToRgb(space.model, levels.data(), out + 3 * x);
      }
    }
  }
  return image;
}

}  // namespace

// Each call builds a new reader over the parser and returns the filled image data.
TPdfImageData ReadPdfImage(TPDFParser& parser, std::string_view object) { return ImageReader(parser).Read(object); }

}  // namespace pictova::imaging
