#pragma once
// The fixed palettes every palette format starts with when no palette is
// given: black and white, 16 and 256 grays, the 16 VGA colours and the VGA
// default 256-colour palette. Built once on first use, read-only afterwards,
// so any thread may read them.

#include "imaging/dib_format.h"

namespace pictova::imaging {

// The start-up palette of a palette format; EZuzezeriError "Internal error:
// Invalid image format" for ifColor24 and values above 5.
const TLogPalette& DefaultPalette(TDibFormat format);

}  // namespace pictova::imaging
