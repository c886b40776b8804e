#pragma once
// The graphic-class registry: which image class reads and writes files of a
// given extension.
//
// Extensions are kept upper case without the dot, in registration order;
// registering an extension twice keeps both and look-up finds the first.
// Format modules register at start-up (imaging/formats/register_formats.h);
// the registry is written only then and at shut-down, and may be read from
// any thread (a lock keeps a late registration safe all the same).

#include <memory>
#include <string>
#include <vector>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

// An image class: its name and its virtual constructor.
struct TGraphicClass {
  const char* name;
  std::unique_ptr<TDibGraphic> (*create)();
};

// The class object of a TDibGraphic descendant T, which must have a default
// constructor and a static `kClassName`.
template <class T>
const TGraphicClass& GraphicClassOf() {
  static const TGraphicClass kClass{T::kClassName,
                                    []() -> std::unique_ptr<TDibGraphic> { return std::make_unique<T>(); }};
  return kClass;
}

struct TGraphicFormat {
  std::string extension;    // upper case, no dot
  std::string description;  // shown in open-picture dialogs
  const TGraphicClass* graphic_class;
};

void RegisterGraphicClass(const std::string& extension, const std::string& description,
                          const TGraphicClass& graphic_class);

// The class for the file's extension (the text after the last "." that no
// "/" follows; a name without one is itself taken as the extension),
// compared without case; nullptr when none is registered.
const TGraphicClass* GraphicClassForFile(const std::string& file_name);

// A new image of the class for the file's extension. EZuzezeriError "Graphic
// files of %s format are not supported or not registered" with the
// extension as written, dot included, when there is none.
std::unique_ptr<TDibGraphic> CreateGraphicForFile(const std::string& file_name);

// Every registration, in order (for file dialogs' filters).
std::vector<TGraphicFormat> RegisteredGraphicFormats();

// Shut-down: forgets every registration.
void ClearGraphicClassRegistry();

}  // namespace pictova::imaging
