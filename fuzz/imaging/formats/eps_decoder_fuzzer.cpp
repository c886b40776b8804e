// Feeds arbitrary bytes to the EPS preview reader.

#include "decoder_fuzz.h"
#include "imaging/formats/eps_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pictova::imaging::fuzz::FuzzDecoder<pictova::imaging::TEPSGraphic>(data, size);
}
