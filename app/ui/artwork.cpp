/*
 * Draws every picture in memory with QPainter and hands it to image lists, either under a name or
 * at an index. Each Fill function adds its pictures in a fixed order, and that order is how their
 * users look them up. Pictures meant to be transparent are drawn on the magenta key colour or on
 * Qt::transparent. The tree images are drawn only on first use, through deferred entries.
 */
#include "app/ui/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/image_list.h"
#include "app/ui/system_colors.h"
#include "app/ui/vanto_image_list.h"

namespace pictova::app::ui {

namespace {

// Background of transparent pictures: the bottom-left pixel keys it out.
const QColor kKey(255, 0, 255);

// Every pixel starts as `fill`, so whatever the drawing leaves untouched keeps that colour.
QPixmap Canvas(int w, int h, const QColor& fill) {
  QPixmap pm(w, h);
  pm.fill(fill);
  return pm;
}

QPixmap AlbumCover(bool hot) {
  QPixmap pm = Canvas(113, 72, SkinWindowColor);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 72);
  g.setColorAt(0, hot ? QColor(255, 236, 180) : QColor(240, 240, 234));
  g.setColorAt(1, hot ? QColor(255, 214, 120) : QColor(214, 212, 202));
  p.fillRect(pm.rect(), g);
  // A small stack of prints.
  for (int i = 2; i >= 0; --i) {
    // Drawn from back to front: the print for i = 0, at 34,14, ends up on top of the two offset
    // ones behind it.
    QRect r(34 + i * 5, 14 + i * 3, 40, 30);
    p.setPen(SkinBorderColor);
    p.setBrush(SkinWindowColor);
    p.drawRect(r);
  }
  // Sits one pixel inside the front print, whose 40 x 30 outline starts at 34,14; the sky is inset
  // a further two pixels.
  QRect photo(35, 15, 38, 28);
  QLinearGradient sky(photo.topLeft(), photo.bottomLeft());
  sky.setColorAt(0, QColor(120, 170, 230));
  sky.setColorAt(1, QColor(200, 225, 250));
  p.fillRect(photo.adjusted(2, 2, -2, -2), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(90, 150, 80));
  p.drawPolygon(QPolygon({QPoint(37, 41), QPoint(50, 28), QPoint(60, 36), QPoint(66, 31), QPoint(71, 41)}));
  return pm;
}

QPixmap Lock() {
  QPixmap pm = Canvas(12, 14, kKey);
  QPainter p(&pm);
  p.setPen(QPen(SkinHotColor, 2));
  // Qt angles are in sixteenths of a degree, so 0 to 180 * 16 draws the upper half of the circle
  // as the shackle.
  p.drawArc(QRect(2, 1, 8, 8), 0, 180 * 16);
  p.drawLine(2, 5, 2, 7);
  p.drawLine(10, 5, 10, 7);
  p.fillRect(QRect(1, 6, 10, 7), QColor(220, 160, 30));
  p.fillRect(QRect(5, 8, 2, 3), QColor(90, 60, 10));
  return pm;
}

QPixmap Modified() {
  QPixmap pm = Canvas(14, 14, kKey);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(210, 50, 40));
  p.drawEllipse(QRect(1, 1, 11, 11));
  p.setPen(QPen(SkinWindowColor, 2));
  p.drawLine(6, 3, 6, 7);
  p.drawPoint(6, 10);
  return pm;
}

// The pixmap is not pre-filled because the gradient fill below covers every pixel. With
// `horizontal` the colours change from top to bottom across a wide, flat strip; otherwise they
// change from left to right.
QPixmap Shadow(int w, int h, bool horizontal) {
  QPixmap pm(w, h);
  QPainter p(&pm);
  QLinearGradient g(0, 0, horizontal ? 0 : w, horizontal ? h : 0);
  g.setColorAt(0, QColor(150, 150, 150));
  g.setColorAt(1, SkinWindowColor);
  p.fillRect(pm.rect(), g);
  return pm;
}

void AddImage(TVantoImageList& list, const char* name, const QPixmap& image, bool transparent = false) {
  // Each call appends one new image, so the order of the calls fixes the indexes.
  TVantoImage& item = list.Images().Add();
  item.SetName(QString::fromLatin1(name));
  item.SetImage(image);
  item.SetTrasnparent(transparent);
}

}  // namespace

void FillAlbumArtwork(TVantoImageList& list) {
  AddImage(list, "Album", AlbumCover(false));
  AddImage(list, "HotAlbum", AlbumCover(true));
  AddImage(list, "Lock", Lock(), true);
  AddImage(list, "HorzShadow", Shadow(119, 4, true));
  AddImage(list, "VertShadow", Shadow(4, 97, false));
  AddImage(list, "Modified", Modified(), true);
}

void FillThumbnailArtwork(TVantoImageList& list) {
  AddImage(list, "Horizontal Shadow", Shadow(8, 6, true));
  AddImage(list, "Vertical Shadow", Shadow(5, 8, false));
  QPixmap corner = Canvas(5, 6, SkinWindowColor);
  {
    QPainter p(&corner);
    // Centred on the top-left corner with radius 6, so the grey fades out towards the opposite
    // corner of the 5 x 6 picture.
    QRadialGradient g(0, 0, 6);
    g.setColorAt(0, QColor(150, 150, 150));
    g.setColorAt(1, SkinWindowColor);
    p.fillRect(corner.rect(), g);
  }
  AddImage(list, "Shadow Corner", corner);
  // On the key background, only the dashed frame and its two diagonals stay visible once the key
  // colour is removed.
  QPixmap blank = Canvas(103, 70, kKey);
  {
    QPainter p(&blank);
    p.setPen(QPen(SkinLineColor, 1, Qt::DashLine));
    p.drawRect(QRect(20, 8, 62, 52));
    p.drawLine(20, 8, 82, 60);
    p.drawLine(82, 8, 20, 60);
  }
  AddImage(list, "Blank Photo", blank, true);
}

void FillCollectionImages(TImageList& list) {
  auto folder = [](const QColor& body, bool locked) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(body.darker(150));
    p.setBrush(body);
    p.drawRect(QRect(1, 4, 13, 9));
    p.drawRect(QRect(1, 2, 5, 2));
    if (locked) p.fillRect(QRect(9, 8, 6, 6), QColor(220, 160, 30));
    return pm;
  };
  // A 9 x 9 box in the middle of a 16 x 16 picture, as every tree image is
  // 16 x 16: drawn where the tree puts it, the box sits on the lines.
  auto button = [](bool expanded) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.fillRect(QRect(3, 3, 9, 9), SkinWindowColor);
    p.setPen(SkinLineColor);
    // drawRect with a one-pixel pen covers pixels 3 to 11, so it frames the same 9 x 9 area as the
    // fill.
    p.drawRect(QRect(3, 3, 8, 8));
    p.setPen(SkinShadowColor);
    p.drawLine(5, 7, 9, 7);
    // The horizontal stroke alone is a minus; the vertical one turns it into a plus for the
    // collapsed state.
    if (!expanded) p.drawLine(7, 5, 7, 9);
    return pm;
  };
  auto row = [](const QColor& top, const QColor& bottom) {
    QPixmap pm(16, 16);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, 16);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(pm.rect(), g);
    return pm;
  };
  // Drawn when the tree first draws them: it is empty until the catalogue
  // opens, after the window's first paint.
  const QSize size(16, 16);
  // The helper lambdas are captured by value, so the deferred calls can still run after this
  // function has returned.
  list.AddDeferred(size, [folder] { return folder(QColor(240, 200, 90), false); });
  list.AddDeferred(size, [folder] { return folder(QColor(200, 200, 200), true); });
  list.AddDeferred(size, [folder] { return folder(QColor(255, 220, 120), false); });
  list.AddDeferred(size, [button] { return button(false); });
  list.AddDeferred(size, [button] { return button(true); });
  list.AddDeferred(size, [row] { return row(SkinSelectedColor.lighter(110), SkinSelectedColor); });
  list.AddDeferred(size, [row] { return row(SkinWindowColor, QColor(238, 242, 250)); });
}

QPixmap KeyPicture() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor gold(220, 160, 30);
  p.setPen(QPen(gold.darker(140), 1));
  p.setBrush(gold);
  p.drawEllipse(QRectF(3, 3, 14, 14));
  p.setBrush(SkinWindowColor);
  p.drawEllipse(QRectF(7, 7, 6, 6));
  p.setBrush(gold);
  // The shaft runs from the ring down to the lower right, with two notches near its end as the
  // bit.
  p.drawPolygon(QPolygonF({QPointF(15, 14), QPointF(29, 28), QPointF(26, 31), QPointF(24, 29), QPointF(22, 31),
                           QPointF(20, 29), QPointF(22, 27), QPointF(13, 18)}));
  return pm;
}

QPixmap Glyph(const QString& letters, int size, const QColor& color) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, size);
  g.setColorAt(0, color.lighter(135));
  g.setColorAt(1, color);
  QPainterPath path;
  // Inset by one pixel so the outline drawn with the pen stays inside the picture.
  path.addRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 6.0, size / 6.0);
  p.fillPath(path, g);
  p.setPen(color.darker(140));
  p.drawPath(path);
  QFont f = p.font();
  f.setBold(true);
  // One letter gets 3/5 of the size and more letters get 2/5, never under 6 pixels: size 16 gives
  // 9 for one letter and 6 for two.
  f.setPixelSize(std::max(6, size * (letters.size() > 1 ? 2 : 3) / 5));
  p.setFont(f);
  p.setPen(SkinWindowColor);
  p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, letters);
  return pm;
}

}  // namespace pictova::app::ui
