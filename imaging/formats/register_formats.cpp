#include "imaging/formats/register_formats.h"

#include <mutex>

#include "imaging/formats/bitmap_graphic.h"
#include "imaging/formats/codec.h"
#include "imaging/formats/dcx_graphic.h"
#include "imaging/formats/eps_graphic.h"
#include "imaging/formats/icon_graphic.h"
#include "imaging/formats/jpeg_graphic.h"
#include "imaging/formats/metafile_graphic.h"
#include "imaging/formats/pcx_graphic.h"
#include "imaging/formats/pdf_graphic.h"
#include "imaging/formats/png_graphic.h"
#include "imaging/formats/ppm_graphic.h"
#include "imaging/formats/tga_graphic.h"
#include "imaging/formats/tiff_graphic.h"

namespace pictova::imaging {

void RegisterImageFormats() {
  static std::once_flag once;
  // One line per format module, in the order the modules start.
  std::call_once(once, [] {
    RegisterPpmGraphic();
    RegisterTiffGraphic();
    RegisterJpegGraphic();
    RegisterPdfGraphic();
    RegisterPngGraphic();
    CodecInit();
    RegisterPcxGraphic();
    RegisterDcxGraphic();
    RegisterEpsGraphic();
    RegisterTgaGraphic();
    // The main window's registrations, which only take a free extension.
    RegisterBitmapGraphic();
    RegisterIconGraphic();
    RegisterMetaFileGraphic();
  });
}

}  // namespace pictova::imaging
