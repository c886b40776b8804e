#include "imaging/formats/metafile_graphic.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "imaging/errors.h"
#include "imaging/formats/format_support.h"
#include "imaging/formats/metafile_format.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"

namespace pictova::imaging {

namespace {

const TGraphicClass& WindowsMetafileClass() {
  static const TGraphicClass kClass{TMetaFileGraphic::kClassName, []() -> std::unique_ptr<TDibGraphic> {
                                      auto graphic = std::make_unique<TMetaFileGraphic>();
                                      graphic->Enhanced = false;
                                      return graphic;
                                    }};
  return kClass;
}

}  // namespace

std::unique_ptr<TDibGraphic> TMetaFileGraphic::CreateNew() const {
  auto copy = std::make_unique<TMetaFileGraphic>();
  copy->BackgroundColor = BackgroundColor;
  copy->Enhanced = Enhanced;
  return copy;
}

bool TMetaFileGraphic::IsValidFormat(TStream& stream) {
  std::vector<std::uint8_t> head(100);
  const std::size_t count = stream.Read(head.data(), head.size());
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
  std::vector<std::uint8_t> file(static_cast<std::size_t>(std::max<std::int64_t>(0, in.Size())));
  file.resize(in.Read(file.data(), file.size()));

  const bool enhanced = IsEmfData(file);
  const TMetafileSize size = enhanced ? ReadEmfSize(file) : ReadWmfSize(file);
  CheckImageSize(size.width, size.height);
  ReportImageProgress(95, 0, 100);

  QImage canvas(size.width, size.height, QImage::Format_RGB32);
  if (canvas.isNull()) throw EOutOfResources("Out of resources");
  canvas.fill(QColor(RedOf(BackgroundColor), GreenOf(BackgroundColor), BlueOf(BackgroundColor)));
  {
    QPainter painter(&canvas);
    if (enhanced) {
      PlayEmf(file, painter, size);
    } else {
      PlayWmf(file, painter, size);
    }
  }

  NewImage(size.width, size.height, ifColor24, nullptr, 0, 0);
  for (int y = 0; y < size.height; ++y) {
    const auto* in_row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
    std::uint8_t* out = ScanLine(y);
    for (int x = 0; x < size.width; ++x) {
      out[3 * x] = static_cast<std::uint8_t>(qBlue(in_row[x]));
      out[3 * x + 1] = static_cast<std::uint8_t>(qGreen(in_row[x]));
      out[3 * x + 2] = static_cast<std::uint8_t>(qRed(in_row[x]));
    }
  }
  Enhanced = enhanced;
  ReportImageProgress(100, 0, 100);
}

void TMetaFileGraphic::SaveToStream(TStream& stream) {
  BeginImageProgress();
  ReportImageProgress(0, 0, 100);
  const std::vector<std::uint8_t> file = Enhanced ? WriteEmf(*this) : WriteWmf(*this);
  ReportImageProgress(5, 0, 100);
  stream.WriteBuffer(file.data(), file.size());
  ReportImageProgress(100, 0, 100);
}

void RegisterMetaFileGraphic() {
  if (GraphicClassForFile("WMF") == nullptr) {
    RegisterGraphicClass("WMF", "Windows meta file", WindowsMetafileClass());
    RegisterGraphicClass("EMF", "Enhanced meta file", GraphicClassOf<TMetaFileGraphic>());
  }
}

}  // namespace pictova::imaging
