#pragma once
// The shared body of the image decoder fuzz targets: arbitrary bytes go to
// a format class's reader (every page of a multi-page format, up to a few),
// which must fail with an exception or load an image, never crash, hang or
// run out of memory. Whatever loads is read back and written again.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "imaging/dib_graphic.h"
#include "imaging/stream.h"

namespace pictova::imaging::fuzz {

template <class T>
int FuzzDecoder(const std::uint8_t* data, std::size_t size, int max_pages = 1) {
  // Headers may claim huge pictures; keep what is decoded small.
  SetMaxImagePixels(std::uint64_t{1} << 22);
  const std::vector<std::uint8_t> bytes(data, data + size);
  int pages = 1;
  if (max_pages > 1) {
    try {
      TMemoryStream stream(bytes);
      T counter;
      pages = counter.GetImageCount(stream);
    } catch (const std::exception&) {
    }
    if (pages < 1) pages = 1;
    if (pages > max_pages) pages = max_pages;
  }
  for (int page = 1; page <= pages; ++page) {
    TMemoryStream stream(bytes);
    T image;
    try {
      image.IsValidFormat(stream);
      image.SetLoadIndex(page);
      image.LoadFromStream(stream);
      if (!image.IsEmpty()) {
        image.GetPixel(image.GetWidth() - 1, image.GetHeight() - 1);
        TMemoryStream out;
        image.SaveToStream(out);
      }
    } catch (const std::exception&) {
    }
  }
  return 0;
}

}  // namespace pictova::imaging::fuzz
