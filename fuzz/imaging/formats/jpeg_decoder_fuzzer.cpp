// Feeds arbitrary bytes to the JPEG reader (headers may claim up to
// 65500 x 65500 pixels).

#include "decoder_fuzz.h"
#include "imaging/formats/jpeg_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pictova::imaging::fuzz::FuzzDecoder<pictova::imaging::TJpegGraphic>(data, size);
}
