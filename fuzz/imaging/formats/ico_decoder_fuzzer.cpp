// Feeds arbitrary bytes to the icon reader.

#include "decoder_fuzz.h"
#include "imaging/formats/icon_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pictova::imaging::fuzz::FuzzDecoder<pictova::imaging::TIconGraphic>(data, size);
}
