/*
 * Moves images between TDibGraphic and the codec layer. A read guesses the entry from the type
 * name's extension, then reads the header, checks the size, reads and converts the palette, makes
 * the image and lets the entry fill its bits. A write copies the size, depth and palette into a
 * layer record and hands the image's bits to CodecWrite. Every layer result other than success
 * becomes an exception. A ProgressRelay sits between the layer's plain callback and the caller's
 * std::function, and the event and nullptr overloads only adapt their argument and forward.
 */
#include "imaging/formats/codec_image.h"

#include "imaging/dib_format.h"
#include "imaging/errors.h"
#include "imaging/formats/codec.h"
#include "imaging/negative_transform.h"
#include "imaging/stream.h"

namespace pictova::imaging {

namespace {

// Keeps the percentages of one read or write, so that none repeats.
struct ProgressRelay {
  // Refers to the caller's function, so a relay must not outlive the read or write it serves.
  const TCodecImageProgress& progress;
  // -1 matches no percentage, so the first Send always passes. The read's own Send(0) and
  // Send(100) then merge with the layer's start and end reports into one 0 and one 100.
  int last = -1;
  void Send(int percent) {
    if (percent == last) return;
    last = percent;
    if (progress) progress(percent);
  }
  // The plain function handed to the layer; `data` is the relay's address, passed alongside it.
  static void Proc(int percent, void* data) { static_cast<ProgressRelay*>(data)->Send(percent); }
};

// A depth the codec layer reports but no image format has is its fault.
TDibFormat FormatForBits(int bits) {
  // Rethrown as ECodecError, so a read raises one exception family for anything the layer reports
  // wrongly.
  try {
    return BitCountToImageFormat(bits);
  } catch (const EZuzezeriError&) {
    throw ECodecError("Internal error: Invalid image format");
  }
}

int GuessType(const std::string& type_name) {
  int type = 0;
  // Only the name's extension counts: "File.tga" selects the Targa entry whatever the stream
  // holds.
  if (CodecGuessFileType(type_name.c_str(), &type) != kCodecOk) {
    throw ECodecError("codec_guess_filetype failed.");
  }
  return type;
}

}  // namespace

void ReadCodecImage(TStream& stream, TDibGraphic& image, const std::string& type_name,
                    const TCodecImageProgress& progress, const std::string& options) {
  ProgressRelay relay{progress};
  relay.Send(0);
  const int type = GuessType(type_name);
  TCodecImage record;
  const int header = CodecReadHeader(type_name.c_str(), &stream, type, &record, options.c_str());
  // Tested before the general case, so callers can catch a cut-short file apart from other codec
  // errors.
  if (header == kCodecDataCutShort) throw ECodecDataCutShort("Image file is cut short");
  if (header != kCodecOk) throw ECodecError("codec_read_header failed.");
  const TDibFormat format = FormatForBits(record.bits_per_pixel);
  // Refuse a hostile size before the palette and pixels are read.
  CheckImageSize(record.width, record.height);

  bool invert = false;
  TLogPalette palette{};
  // Only 1-, 4- and 8-bit images read a palette; 24-bit images are made without one.
  if (format != ifColor24) {
    TCodecPalette entries{};
    if (CodecReadPalette(&stream, type, &record, &entries) != kCodecOk) {
      throw ECodecError("codec_read_header failed.");
    }
    // Example: entries (white, black) become (black, white), and every bit is flipped after
    // reading, so a pixel stored as 0 still shows white.
    if (format == ifBilevel && entries[1].red == 0 && entries[1].green == 0 && entries[1].blue == 0) {
      entries[0] = TCodecRgb{0, 0, 0};
      entries[1] = TCodecRgb{255, 255, 255};
      invert = true;
    }
    // 1, 4 and 8 bits give 2, 16 and 256 entries, all within the layer's 256 slots.
    const int count = 1 << record.bits_per_pixel;
    palette.palVersion = kPaletteVersion;
    palette.palNumEntries = static_cast<std::uint16_t>(count);
    for (int i = 0; i < count; ++i) {
      const TCodecRgb& e = entries[static_cast<std::size_t>(i)];
      palette.palPalEntry[i] = TPaletteEntry{e.red, e.green, e.blue, 0};
    }
  }
  // Made only after the header, the size check and the palette succeeded, so a refused file leaves
  // the image untouched.
  image.NewImage(record.width, record.height, format, format != ifColor24 ? &palette : nullptr, 0, 0);
  const int data = CodecReadData(&stream, type, &record, image.Bits(), &ProgressRelay::Proc, &relay);
  if (data == kCodecDataCutShort) throw ECodecDataCutShort("Image file is cut short");
  if (data != kCodecOk) throw ECodecError("codec_read_data failed.");
  // Runs after the data, because the entry writes the bits as stored.
  if (invert) TNegativeTransform().Apply(image);
  relay.Send(100);
}

void WriteCodecImage(TStream& stream, const TDibGraphic& image, const std::string& type_name,
                     const TCodecImageProgress& progress) {
  ProgressRelay relay{progress};
  const int type = GuessType(type_name);
  TCodecImage record;
  record.width = image.GetWidth();
  record.height = image.GetHeight();
  if (image.ImageFormat() > ifColor24) throw ECodecError("Internal error: Invalid image format");
  record.bits_per_pixel = ImageFormatBitCount(image.ImageFormat());
  // Zero-filled, so slots past palNumEntries go out black.
  TCodecPalette entries{};
  if (image.ImageFormat() != ifColor24) {
    const TLogPalette& p = image.GetLogPalette();
    for (int i = 0; i < p.palNumEntries && i < 256; ++i) {
      entries[static_cast<std::size_t>(i)] =
          TCodecRgb{p.palPalEntry[i].peRed, p.palPalEntry[i].peGreen, p.palPalEntry[i].peBlue};
    }
  }
  // No options are passed; the write sends no 0 itself, since the layer's start report supplies
  // it.
  if (CodecWrite(type_name.c_str(), &stream, type, &record, &entries, image.Bits(), "",
                 &ProgressRelay::Proc, &relay) != kCodecOk) {
    throw ECodecError("codec_write failed.");
  }
}

namespace {

TCodecImageProgress FromEvent(const TDibGraphic& image, const TZuzezeriProgressEvent& event) {
  // An empty event becomes an empty function, which ProgressRelay::Send tests before calling.
  if (!event) return nullptr;
  // Holds image and event by reference, so it is valid only during the forwarding call.
  // Percentages 0..100 fit the byte.
  return [&image, &event](int percent) { event(&image, static_cast<std::uint8_t>(percent)); };
}

}  // namespace

void ReadCodecImage(TStream& stream, TDibGraphic& image, const std::string& type_name,
                    const TZuzezeriProgressEvent& progress, const std::string& options) {
  ReadCodecImage(stream, image, type_name, FromEvent(image, progress), options);
}

void ReadCodecImage(TStream& stream, TDibGraphic& image, const std::string& type_name, std::nullptr_t,
                    const std::string& options) {
  ReadCodecImage(stream, image, type_name, TCodecImageProgress(), options);
}

void WriteCodecImage(TStream& stream, const TDibGraphic& image, const std::string& type_name,
                     const TZuzezeriProgressEvent& progress) {
  WriteCodecImage(stream, image, type_name, FromEvent(image, progress));
}

void WriteCodecImage(TStream& stream, const TDibGraphic& image, const std::string& type_name,
                     std::nullptr_t) {
  WriteCodecImage(stream, image, type_name, TCodecImageProgress());
}

void WriteCodecImage(TStream& stream, const TDibGraphic& image, const std::string& type_name) {
  WriteCodecImage(stream, image, type_name, image.OnImageProgress);
}

}  // namespace pictova::imaging
