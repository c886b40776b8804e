// Feeds arbitrary bytes to the PCX reader.

#include "decoder_fuzz.h"
#include "imaging/formats/pcx_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pictova::imaging::fuzz::FuzzDecoder<pictova::imaging::TPcxGraphic>(data, size);
}
