/*
 * Resolves from the shared library named at build time each libtiff function this program calls,
 * and hands out the resulting table. Load fills one field per lookup. TiffLibrary keeps the table
 * in a function-local static and turns a load failure into ETiffError. TiffLibraryLoaded reports
 * only whether the library itself loaded.
 */
#include "imaging/formats/tiff_library.h"

#include <stdexcept>

#include "imaging/formats/tiff_graphic.h"
#include "platform/shared_library.h"

namespace pictova::imaging {

namespace {

// The build names the library it compiled against.
const platform::TSharedLibrary g_libtiff(PICTOVA_LIBTIFF_SONAME);

TTiffLibrary Load() {
  TTiffLibrary t{};
// Each field resolves the symbol "TIFF" plus its own name, so ClientOpenExt looks up
// "TIFFClientOpenExt". decltype gives the lookup the field's pointer type.
#define PICTOVA_TIFF_ENTRY(name) t.name = g_libtiff.Function<decltype(t.name)>("TIFF" #name)
  PICTOVA_TIFF_ENTRY(ClientOpenExt);
  PICTOVA_TIFF_ENTRY(Close);
  PICTOVA_TIFF_ENTRY(ComputeStrip);
  PICTOVA_TIFF_ENTRY(Flush);
  PICTOVA_TIFF_ENTRY(GetField);
  PICTOVA_TIFF_ENTRY(GetFieldDefaulted);
  PICTOVA_TIFF_ENTRY(IsTiled);
  PICTOVA_TIFF_ENTRY(MergeFieldInfo);
  PICTOVA_TIFF_ENTRY(NumberOfStrips);
  PICTOVA_TIFF_ENTRY(NumberOfTiles);
  PICTOVA_TIFF_ENTRY(OpenOptionsAlloc);
  PICTOVA_TIFF_ENTRY(OpenOptionsFree);
  PICTOVA_TIFF_ENTRY(OpenOptionsSetErrorHandlerExtR);
  PICTOVA_TIFF_ENTRY(OpenOptionsSetWarningHandlerExtR);
  PICTOVA_TIFF_ENTRY(RGBAImageBegin);
  PICTOVA_TIFF_ENTRY(RGBAImageEnd);
  PICTOVA_TIFF_ENTRY(RGBAImageGet);
  PICTOVA_TIFF_ENTRY(ReadDirectory);
  PICTOVA_TIFF_ENTRY(ReadScanline);
  PICTOVA_TIFF_ENTRY(ScanlineSize64);
  PICTOVA_TIFF_ENTRY(SetDirectory);
  PICTOVA_TIFF_ENTRY(SetField);
  PICTOVA_TIFF_ENTRY(SetTagExtender);
  PICTOVA_TIFF_ENTRY(WriteScanline);
#undef PICTOVA_TIFF_ENTRY
  return t;
}

}  // namespace

const TTiffLibrary& TiffLibrary() {
  // A failed load throws out of the initialiser, so the next call tries again.
  static const TTiffLibrary library = [] {
    try {
      return Load();
    } catch (const std::runtime_error& e) {
      // The library's message is kept after the "ETiffError " prefix.
      throw ETiffError(e.what());
    }
  }();
  return library;
}

bool TiffLibraryLoaded() { return g_libtiff.Loaded(); }

}  // namespace pictova::imaging
