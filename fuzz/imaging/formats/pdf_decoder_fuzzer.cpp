// Feeds arbitrary bytes to the PDF reader: cross-reference sections, page
// tree, object and stream bounds.

#include "decoder_fuzz.h"
#include "imaging/formats/pdf_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pictova::imaging::fuzz::FuzzDecoder<pictova::imaging::TPdfGraphic>(data, size, 3);
}
