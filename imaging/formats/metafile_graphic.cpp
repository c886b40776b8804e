/*
 * Loads and saves the metafile graphic class. Loading reads the whole stream into memory, chooses
 * EMF or WMF from the leading bytes, and works out a drawing size capped both by the metafile
 * limits and by the thread's pixel cap. It then plays the records through a QPainter straight into
 * a new 24-bit image, flips its rows and moves that image into this object. Saving serialises the
 * current pixels with WriteEmf or WriteWmf, chosen by Enhanced, which each successful load sets
 * from the file it read.
 */
#include "imaging/formats/metafile_graphic.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/errors.h"
#include "imaging/formats/format_support.h"
#include "imaging/formats/metafile_format.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"

namespace pictova::imaging {

namespace {

const TGraphicClass& WindowsMetafileClass() {
  // The factory differs from the default one only in clearing Enhanced, so objects created by the
  // WMF entry save as Windows metafiles until a load changes that.
  static const TGraphicClass kClass{TMetaFileGraphic::kClassName, []() -> std::unique_ptr<TDibGraphic> {
                                      auto graphic = std::make_unique<TMetaFileGraphic>();
                                      graphic->Enhanced = false;
                                      return graphic;
                                    }};
  return kClass;
}

}  // namespace

std::unique_ptr<TDibGraphic> TMetaFileGraphic::CreateNew() const {
  // Only the settings are copied, not the pixels.
  auto copy = std::make_unique<TMetaFileGraphic>();
  copy->BackgroundColor = BackgroundColor;
  copy->Enhanced = Enhanced;
  return copy;
}

bool TMetaFileGraphic::IsValidFormat(TStream& stream) {
  std::vector<std::uint8_t> head(100);
  const std::size_t count = stream.Read(head.data(), head.size());
  // Seeking back by the count actually read restores the position even for a stream shorter than
  // 100 bytes; 100 bytes cover the 44 the EMF test needs.
  stream.Seek(-static_cast<std::int64_t>(count), soCurrent);
  head.resize(count);
  return IsEmfData(head) || IsPlaceableWmfData(head);
}

void TMetaFileGraphic::LoadImageFromStream(TStream& stream, int) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  TStreamFromStart from_start(stream);
  TStream& in = from_start.Get();
  in.SetPosition(0);
  // A negative Size counts as empty, and the buffer is cut to what Read actually returned.
  std::vector<std::uint8_t> file(static_cast<std::size_t>(std::max<std::int64_t>(0, in.Size())));
  file.resize(in.Read(file.data(), file.size()));

  // Anything that is not EMF is passed to the WMF reader, which judges its header.
  const bool enhanced = IsEmfData(file);
  const TMetafileSize size = DrawingSize(enhanced ? ReadEmfSize(file) : ReadWmfSize(file),
                                         std::min(kMaxMetafilePixels, EffectiveMaxImagePixels()));
  // DrawingSize passes zero and negative sizes through, and this check receives them.
  CheckImageSize(size.width, size.height);
  ReportImageProgress(95, 0, 100);

  // Played straight into the pixels of a new image: the picture is never
  // held twice. The painter sees the rows top row first (blue, green, red,
  // as the image keeps them); the image keeps them bottom row first, so
  // they are turned over afterwards.
  TDibGraphic picture;
  picture.NewImage(size.width, size.height, ifColor24, nullptr, 0, 0);
  {
    // The QImage draws into picture's own buffer, and RowStride as its line length keeps each
    // row's padding in place.
    QImage canvas(picture.Bits(), size.width, size.height, picture.RowStride(), QImage::Format_BGR888);
    // The background is filled first, so areas no record draws show BackgroundColor.
    canvas.fill(QColor(RedOf(BackgroundColor), GreenOf(BackgroundColor), BlueOf(BackgroundColor)));
    // The painter lives only in this block, so painting has ended before the rows are flipped and
    // the buffer is handed over.
    QPainter painter(&canvas);
    if (enhanced) {
      PlayEmf(file, painter, size);
    } else {
      PlayWmf(file, painter, size);
    }
  }
  std::vector<std::uint8_t> spare(static_cast<std::size_t>(picture.RowStride()));
  // Pairs are swapped from the outside in; with height 5, rows 0 and 4 swap, then 1 and 3, and row
  // 2 stays.
  for (int top = 0, bottom = size.height - 1; top < bottom; ++top, --bottom) {
    std::memcpy(spare.data(), picture.ScanLine(top), spare.size());
    std::memcpy(picture.ScanLine(top), picture.ScanLine(bottom), spare.size());
    std::memcpy(picture.ScanLine(bottom), spare.data(), spare.size());
  }
  AssignMoved(picture);
  // Enhanced changes only after playing has finished, so a load that throws leaves it as it was.
  Enhanced = enhanced;
  ReportImageProgress(100, 0, 100);
}

void TMetaFileGraphic::SaveToStream(TStream& stream) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  // The whole file is built in memory first, so a writer error, such as a side over 32767 for WMF,
  // comes before any byte reaches the stream.
  const std::vector<std::uint8_t> file = Enhanced ? WriteEmf(*this) : WriteWmf(*this);
  ReportImageProgress(5, 0, 100);
  stream.WriteBuffer(file.data(), file.size());
  ReportImageProgress(100, 0, 100);
}

void RegisterMetaFileGraphic() {
  // Only the WMF entry is tested; when it exists, nothing is registered again.
  if (GraphicClassForFile("WMF") == nullptr) {
    RegisterGraphicClass("WMF", "Windows meta file", WindowsMetafileClass());
    RegisterGraphicClass("EMF", "Enhanced meta file", GraphicClassOf<TMetaFileGraphic>());
  }
}

}  // namespace pictova::imaging
