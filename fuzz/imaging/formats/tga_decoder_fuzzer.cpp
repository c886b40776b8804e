// Feeds arbitrary bytes to the TGA reader.

#include "decoder_fuzz.h"
#include "imaging/formats/tga_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pictova::imaging::fuzz::FuzzDecoder<pictova::imaging::TTgaGraphic>(data, size);
}
