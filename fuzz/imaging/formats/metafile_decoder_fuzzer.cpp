// Feeds arbitrary bytes to the WMF and EMF players.

#include "decoder_fuzz.h"
#include "imaging/formats/metafile_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pictova::imaging::fuzz::FuzzDecoder<pictova::imaging::TMetaFileGraphic>(data, size);
}
