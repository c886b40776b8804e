// Feeds arbitrary bytes to the BMP reader.

#include "decoder_fuzz.h"
#include "imaging/formats/bitmap_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pictova::imaging::fuzz::FuzzDecoder<pictova::imaging::TBitmapGraphic>(data, size);
}
