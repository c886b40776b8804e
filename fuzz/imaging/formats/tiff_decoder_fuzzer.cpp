// Feeds arbitrary bytes to the TIFF reader.

#include "decoder_fuzz.h"
#include "imaging/formats/tiff_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pictova::imaging::fuzz::FuzzDecoder<pictova::imaging::TTiffGraphic>(data, size, 3);
}
