/*
 * Offers the codec layer as a C-style call surface over a fixed table of three format entries,
 * indexed by type number. Each call checks its pointers and its type, then wraps the TStream and
 * the progress callback in the codec's adapter objects. It forwards to the entry's function and
 * returns that function's status code. CodecGuessFileType maps a file name's extension to a type
 * number. Init and deinit keep no state.
 */
#include "imaging/formats/codec.h"

#include <cctype>
#include <string>
#include <string_view>

#include "imaging/formats/codec_entry.h"

namespace pictova::imaging {

namespace {

using codec::TCodecEntry;

// The order of this table fixes the type numbers: 0 is BMP, 1 is PCX and 2 is TGA.
const TCodecEntry* const kEntries[] = {&codec::kBmpEntry, &codec::kPcxEntry, &codec::kTgaEntry};
constexpr int kEntryCount = static_cast<int>(std::size(kEntries));

const TCodecEntry* Entry(int type) {
  // Any number outside 0..2 gives nullptr, which every caller reports as kCodecBadArgument.
  return type >= 0 && type < kEntryCount ? kEntries[type] : nullptr;
}

// Separators in option and extension lists. A run of them counts as one.
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // toupper takes the byte as unsigned char, because a negative char value would be undefined
    // behaviour for it.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Calls `f` with each word of `text`; stops when it returns true.
template <class F>
bool AnyWord(std::string_view text, F&& f) {
  // Leading or repeated separators produce no empty words. Example: " bmp,,dib" yields "bmp" and
  // "dib".
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    if (i > start && f(text.substr(start, i - start))) return true;
  }
  return false;
}

}  // namespace

int CodecFormatCount() { return kEntryCount; }

const TCodecFormatInfo* CodecFormat(int type) {
  const TCodecEntry* entry = Entry(type);
  return entry != nullptr ? &entry->info : nullptr;
}

bool HasCodecOption(const char* options, const char* name) {
  if (options == nullptr || name == nullptr) return false;
  // Matches whole words, ignoring case. Example: "INV" matches options "inv", but "invert" does
  // not.
  return AnyWord(options, [&](std::string_view word) { return EqualNoCase(word, name); });
}

int CodecGuessFileType(const char* file_name, int* type) {
  if (file_name == nullptr || type == nullptr) return kCodecBadArgument;
  const std::string_view name(file_name);
  std::string_view extension;
  const std::size_t dot = name.rfind('.');
  // The extension counts only if no slash or backslash follows the last dot, so "dir.v2/file" has
  // none. An empty extension never matches, because AnyWord yields no empty words.
  if (dot != std::string_view::npos && name.find_first_of("/\\", dot) == std::string_view::npos) {
    extension = name.substr(dot + 1);
  }
  for (int i = 0; i < kEntryCount; ++i) {
    // Entries are tried in table order, and the first one listing the extension wins.
    if (AnyWord(kEntries[i]->info.extensions,
                [&](std::string_view word) { return EqualNoCase(word, extension); })) {
      *type = i;
      return kCodecOk;
    }
  }
  return kCodecNotFound;
}

int CodecReadHeader(const char* file_name, TStream* stream, int type, TCodecImage* image,
                    const char* options) {
  if (file_name == nullptr || options == nullptr || image == nullptr || stream == nullptr) {
    return kCodecBadArgument;
  }
  const TCodecEntry* entry = Entry(type);
  if (entry == nullptr) return kCodecBadArgument;
  codec::TCodecStream hooks(*stream);
  return entry->read_header(hooks, *image, options);
}

int CodecReadPalette(TStream* stream, int type, TCodecImage* image, TCodecPalette* palette) {
  if (image == nullptr || palette == nullptr || stream == nullptr) return kCodecBadArgument;
  const TCodecEntry* entry = Entry(type);
  if (entry == nullptr) return kCodecBadArgument;
  codec::TCodecStream hooks(*stream);
  return entry->read_palette(hooks, *image, *palette);
}

int CodecReadData(TStream* stream, int type, TCodecImage* image, std::uint8_t* pixels,
                  TCodecProgressProc progress, void* progress_data) {
  if (image == nullptr || pixels == nullptr || stream == nullptr) return kCodecBadArgument;
  const TCodecEntry* entry = Entry(type);
  if (entry == nullptr) return kCodecBadArgument;
  // A width or height below 1 returns kCodecBadImageSize before any adapter touches the stream.
  if (image->width < 1 || image->height < 1) return kCodecBadImageSize;
  codec::TCodecStream hooks(*stream);
  codec::TCodecProgress reporter(progress, progress_data);
  return entry->read_data(hooks, *image, pixels, reporter);
}

int CodecWrite(const char* file_name, TStream* stream, int type, const TCodecImage* image,
               const TCodecPalette* palette, const std::uint8_t* pixels, const char* options,
               TCodecProgressProc progress, void* progress_data) {
  if (file_name == nullptr || options == nullptr || image == nullptr || palette == nullptr ||
      pixels == nullptr || stream == nullptr) {
    return kCodecBadArgument;
  }
  const TCodecEntry* entry = Entry(type);
  if (entry == nullptr) return kCodecBadArgument;
  // An entry without a write function is read-only, and this is reported before the image size is
  // checked.
  if (entry->write == nullptr) return kCodecNotSupported;
  if (image->width < 1 || image->height < 1) return kCodecBadImageSize;
  codec::TCodecStream hooks(*stream);
  codec::TCodecProgress reporter(progress, progress_data);
  return entry->write(hooks, *image, *palette, pixels, options, reporter);
}

// Nothing is set up or released, and both calls always return kCodecOk.
int CodecInit() { return kCodecOk; }
int CodecDeinit() { return kCodecOk; }

}  // namespace pictova::imaging
