#pragma once
// Moves images between the stream codec layer (codec.h) and TDibGraphic.
//
// ReadCodecImage reads the file at the start of `stream` with the entry that
// the type name's extension selects ("File.bmp", "File.pcx", "File.tga"),
// making the image with NewImage at the screen's resolution. A 1-bit image
// whose palette entry 1 is black comes out with palette (black, white) and
// inverted bits, so it looks as the file does. WriteCodecImage writes the
// image at the stream's position.
//
// Failures raise ECodecError with a fixed text (the layer's result codes are
// not shown); size checks of NewImage raise EZuzezeriError. After a failure
// past NewImage the image keeps whatever the reader filled in. Exceptions of
// the stream pass through. `progress` gets 0 first, 100 last, and never the
// same percentage twice in a row.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

class TStream;

class ECodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A file that ends before the picture its header declares does (the
// entry's result kCodecDataCutShort): "Image file is cut short".
class ECodecDataCutShort : public ECodecError {
 public:
  using ECodecError::ECodecError;
};

using TCodecImageProgress = std::function<void(int percent)>;

void ReadCodecImage(TStream& stream, TDibGraphic& image, const std::string& type_name,
                    const TCodecImageProgress& progress, const std::string& options);
// The same with the image's own kind of progress event (fired with the image
// as sender), or with none.
void ReadCodecImage(TStream& stream, TDibGraphic& image, const std::string& type_name,
                    const TZuzezeriProgressEvent& progress, const std::string& options);
void ReadCodecImage(TStream& stream, TDibGraphic& image, const std::string& type_name,
                    std::nullptr_t progress, const std::string& options);

// 16- and 256-shade gray images are written with 4 and 8 bits and their gray
// palette.
void WriteCodecImage(TStream& stream, const TDibGraphic& image, const std::string& type_name,
                     const TCodecImageProgress& progress);
void WriteCodecImage(TStream& stream, const TDibGraphic& image, const std::string& type_name,
                     const TZuzezeriProgressEvent& progress);
void WriteCodecImage(TStream& stream, const TDibGraphic& image, const std::string& type_name,
                     std::nullptr_t progress);
// Progress goes to the image's OnImageProgress.
void WriteCodecImage(TStream& stream, const TDibGraphic& image, const std::string& type_name);

}  // namespace pictova::imaging
