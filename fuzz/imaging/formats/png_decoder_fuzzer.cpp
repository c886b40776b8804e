// Feeds arbitrary bytes to the PNG reader.

#include "decoder_fuzz.h"
#include "imaging/formats/png_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pictova::imaging::fuzz::FuzzDecoder<pictova::imaging::TPngGraphic>(data, size);
}
