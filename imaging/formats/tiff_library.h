#pragma once
// libtiff's entry points, taken from the library the first time a TIFF
// file is read or written (internal to the TIFF class): the library and its
// codecs would otherwise be mapped at every start of the program.
//
// TiffLibrary() loads it once per process and throws ETiffError when the
// library or one of its entry points cannot be found. Each member has the
// type of libtiff's own function of the same name without "TIFF".

#include <tiffio.h>

namespace pictova::imaging {

struct TTiffLibrary {
  decltype(&::TIFFClientOpenExt) ClientOpenExt;
  decltype(&::TIFFClose) Close;
  decltype(&::TIFFComputeStrip) ComputeStrip;
  decltype(&::TIFFFlush) Flush;
  decltype(&::TIFFGetField) GetField;
  decltype(&::TIFFGetFieldDefaulted) GetFieldDefaulted;
  decltype(&::TIFFIsTiled) IsTiled;
  decltype(&::TIFFMergeFieldInfo) MergeFieldInfo;
  decltype(&::TIFFNumberOfStrips) NumberOfStrips;
  decltype(&::TIFFNumberOfTiles) NumberOfTiles;
  decltype(&::TIFFOpenOptionsAlloc) OpenOptionsAlloc;
  decltype(&::TIFFOpenOptionsFree) OpenOptionsFree;
  decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR;
  decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) OpenOptionsSetWarningHandlerExtR;
  decltype(&::TIFFRGBAImageBegin) RGBAImageBegin;
  decltype(&::TIFFRGBAImageEnd) RGBAImageEnd;
  decltype(&::TIFFRGBAImageGet) RGBAImageGet;
  decltype(&::TIFFReadDirectory) ReadDirectory;
  decltype(&::TIFFReadScanline) ReadScanline;
  decltype(&::TIFFScanlineSize64) ScanlineSize64;
  decltype(&::TIFFSetDirectory) SetDirectory;
  decltype(&::TIFFSetField) SetField;
  decltype(&::TIFFSetTagExtender) SetTagExtender;
  decltype(&::TIFFWriteScanline) WriteScanline;
};

const TTiffLibrary& TiffLibrary();

// Whether the process holds libtiff now (for tests of the deferred load).
bool TiffLibraryLoaded();

}  // namespace pictova::imaging
