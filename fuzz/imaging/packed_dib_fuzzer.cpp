// Feeds arbitrary bytes as a packed DIB (as the clipboard or another program
// hands one over): refused with an exception or taken into an image, never a
// read outside the block.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "imaging/dib_graphic.h"
#include "imaging/packed_dib.h"
#include "imaging/qt_image.h"
#include "imaging/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pictova::imaging;
  SetMaxImagePixels(std::uint64_t{1} << 22);
  const std::span<const std::uint8_t> dib(data, size);
  try {
    TMemoryStream bmp;
    SaveDibHandleToStream(dib, bmp);
  } catch (const std::exception&) {
  }
  TDibGraphic image;
  try {
    AssignDibHandle(image, dib);
    if (!image.IsEmpty()) image.GetPixel(image.GetWidth() - 1, 0);
  } catch (const std::exception&) {
  }
  return 0;
}
