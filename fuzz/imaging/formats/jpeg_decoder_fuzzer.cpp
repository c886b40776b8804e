// Feeds arbitrary bytes to the JPEG reader: it must fail with an exception or
// load an image, never crash, hang or run out of memory.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "imaging/dib_graphic.h"
#include "imaging/formats/jpeg_graphic.h"
#include "imaging/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pictova::imaging;
  // Headers may claim up to 65500 x 65500 pixels; keep what is decoded small.
  SetMaxImagePixels(std::uint64_t{1} << 22);
  TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  TJpegGraphic image;
  try {
    image.IsValidFormat(stream);
    image.LoadFromStream(stream);
    if (!image.IsEmpty()) {
      // Whatever loaded must be consistent enough to read back and write.
      image.GetPixel(image.GetWidth() - 1, image.GetHeight() - 1);
      TMemoryStream out;
      image.SaveToStream(out);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
