// Feeds arbitrary bytes to the DCX reader.

#include "decoder_fuzz.h"
#include "imaging/formats/dcx_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pictova::imaging::fuzz::FuzzDecoder<pictova::imaging::TDcxGraphic>(data, size, 4);
}
