#pragma once
// ZaDetermineArcType: the kind of an archive file, by its first bytes and
// end record when it exists and is not empty, else by its extension alone.

#include <string>

#include "zip/types.h"

namespace pictova::zip {

TZaArchiveType ZaDetermineArcType(const std::string& file_name, TZaArchiveType type_to_test = atUnknown);

}  // namespace pictova::zip
