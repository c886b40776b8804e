#pragma once
// TDcxGraphic: DCX files, a table of up to 1024 page offsets (ended by the
// first 0) after the signature 987654321, followed by complete PCX pages.
//
// Offsets count from the first byte of the signature. Page i (from 1) runs
// from its offset to the next one, the last page to the end of the stream.
// Writing starts the first page at 4100 and keeps the last table slot 0, so
// a file holds at most 1023 pages; further pages are added with
// AppendToStream (also through SaveImagesToStream).
//
// Failures: EDcxError "The DCX file header is not valid" for a table that
// does not hold the page asked for (or names bytes the stream lacks),
// "The DCX file header is full" when no page can be added; EReadError
// "Stream read error" for a stream shorter than the signature; the PCX
// errors of the page itself.

#include <stdexcept>

#include "imaging/formats/pcx_graphic.h"

namespace pictova::imaging {

class EDcxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TDcxGraphic : public TPcxGraphic {
 public:
  static constexpr const char* kClassName = "TDcxGraphic";

  const char* ClassName() const override { return kClassName; }
  std::unique_ptr<TDibGraphic> CreateNew() const override;

  // Reads the 4-byte signature at the stream's position.
  void ReadHeader(TStream& stream);
  int GetImageCount(TStream& stream) override;
  // Reads page `index` (from 1) of the DCX that starts at the position.
  void LoadImageFromStream(TStream& stream, int index) override;
  // A new DCX with this image as its only page.
  void SaveToStream(TStream& stream) override;
  // Enters a page already written at `offset` in the table of the DCX that
  // the stream holds from its start.
  void AppendPage(TStream& stream, std::int64_t offset);
  // Adds this image as a further page at the end of the stream, then enters
  // it in the table; an empty stream gets a new DCX. A page that cannot be
  // written whole is cut off again (memory and file streams) and the table
  // is left as it was.
  void AppendToStream(TStream& stream) override;
  // True when the first 4 bytes are the signature; the position is restored.
  bool IsValidFormat(TStream& stream) override;

 private:
  // The stream offset of the table's closing 0, which the next page takes.
  std::int64_t FreeSlot(TStream& stream);
};

// Registers "DCX" ("DCX file").
void RegisterDcxGraphic();

}  // namespace pictova::imaging
