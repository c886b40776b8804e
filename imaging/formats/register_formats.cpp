#include "imaging/formats/register_formats.h"

#include <mutex>

#include "imaging/formats/jpeg_graphic.h"

namespace pictova::imaging {

void RegisterImageFormats() {
  static std::once_flag once;
  // One line per format module, in the order the modules start.
  std::call_once(once, [] { RegisterJpegGraphic(); });
}

}  // namespace pictova::imaging
