#pragma once
// The FADE procedures as reference drawings, element by element (see
// shape_reference.cpp), by their bare effect names.

#include <vector>

#include "transitions/effect_registry.h"

namespace pictova::transitions::reference {

struct TReferenceShape {
  const char* name;
  TkfxFadeProc procedure;
};

std::vector<TReferenceShape> ReferenceShapes();

}  // namespace pictova::transitions::reference
