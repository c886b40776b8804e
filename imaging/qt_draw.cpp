// TDibGraphic::Draw through QPainter.

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTransform>

#include "imaging/dib_graphic.h"
#include "imaging/qt_image.h"

namespace pictova::imaging {

namespace {

// The image's own rows seen as a top-down QImage; the caller draws it
// mirrored vertically. Only 4-bit images, which Qt cannot show, are copied.
QImage RowsView(TDibGraphic& image) {
  const int w = image.GetWidth(), h = image.GetHeight();
  switch (image.BitCount()) {
    case 24:
      return QImage(image.Bits(), w, h, image.RowStride(), QImage::Format_BGR888);
    case 8:
    case 1: {
      QImage view(image.Bits(), w, h, image.RowStride(),
                  image.BitCount() == 8 ? QImage::Format_Indexed8 : QImage::Format_Mono);
      const TLogPalette& p = image.GetLogPalette();
      QList<QRgb> table;
      for (int i = 0; i < p.palNumEntries; ++i) {
        table.push_back(qRgb(p.palPalEntry[i].peRed, p.palPalEntry[i].peGreen, p.palPalEntry[i].peBlue));
      }
      while (table.size() < (1 << image.BitCount())) table.push_back(qRgb(0, 0, 0));
      view.setColorTable(table);
      return view;
    }
    default:
      return ToQImage(image).mirrored(false, true);
  }
}

// A copy in which the transparent colour has become fully transparent.
QImage MaskedCopy(TDibGraphic& image) {
  const TRgbValue key = image.GetTransparentColor();
  QImage out(image.GetWidth(), image.GetHeight(), QImage::Format_ARGB32);
  for (int y = 0; y < image.GetHeight(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(image.GetHeight() - 1 - y));
    for (int x = 0; x < image.GetWidth(); ++x) {
      const TRgbValue v = image.GetPixel(x, y);
      line[x] = v == key ? qRgba(0, 0, 0, 0) : (0xFF000000u | v);
    }
  }
  return out;
}

}  // namespace

void TDibGraphic::Draw(QPainter& painter, const QRect& rect) {
  if (!IsEmpty() && rect.width() > 0 && rect.height() > 0) {
    const QImage view = transparent_ ? MaskedCopy(*this) : RowsView(*this);
    painter.save();
    // Nearest pixels, as a colour-on-colour stretch gives.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    QTransform flip;
    flip.translate(rect.x(), rect.y() + rect.height());
    flip.scale(static_cast<double>(rect.width()) / GetWidth(),
               -static_cast<double>(rect.height()) / GetHeight());
    painter.setTransform(flip, true);
    painter.drawImage(QPointF(0, 0), view);
    painter.restore();
  }
  if (OnAfterDraw) OnAfterDraw(*this);
}

}  // namespace pictova::imaging
