// Feeds arbitrary bytes to the PBM, PGM and PPM reader.

#include "decoder_fuzz.h"
#include "imaging/formats/ppm_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pictova::imaging::fuzz::FuzzDecoder<pictova::imaging::TPpmGraphic>(data, size);
}
