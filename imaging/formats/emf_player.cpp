// Enhanced metafiles: the header's frame gives the picture's size; every
// record is played into a TGdiPlayer.

#include <QRegion>
#include <algorithm>
#include <cmath>

#include "imaging/errors.h"
#include "imaging/formats/gdi_player.h"
#include "imaging/formats/le_bytes.h"
#include "imaging/formats/metafile_format.h"

namespace pictova::imaging {

namespace {

// PlayEmf stops at the EOF record and skips the header record, which ParseHeader has already read.
constexpr std::uint32_t kEmrHeader = 1, kEmrEof = 14;

// The fallback resolution is 96 pixels per inch, about 3.78 per mm. It is kept unless the header's
// device and millimetre sizes are all positive.
struct EmfHeader {
  QRectF bounds;  // device pixels, right and bottom included
  QRectF frame;   // 0.01 mm, as stored
  double x_per_mm = 96 / 25.4, y_per_mm = 96 / 25.4;
  std::uint32_t handles = 0;
};

EmfHeader ParseHeader(const std::vector<std::uint8_t>& file) {
  // 88 bytes covers every header field read below, up to the millimetre height at 84.
  if (!IsEmfData(file) || file.size() < 88) throw EInvalidGraphic("Metafile is not valid");
  const TRecordReader r(file.data(), file.size());
  // The header record's own size, at offset 4, must cover those fields and lie within the file.
  const std::uint32_t size = r.U32(4);
  if (size < 88 || size > file.size()) throw EInvalidGraphic("Metafile is not valid");
  EmfHeader h;
  h.bounds = QRectF(QPointF(r.S32(8), r.S32(12)), QPointF(r.S32(16), r.S32(20)));
  h.frame = QRectF(QPointF(r.S32(24), r.S32(28)), QPointF(r.S32(32), r.S32(36)));
  h.handles = r.U16(56);
  // Device size in pixels and in millimetres; their ratio gives pixels per mm. Example: 1920
  // pixels over 508 mm gives 3.78.
  const std::int32_t device_x = r.S32(72), device_y = r.S32(76), mm_x = r.S32(80), mm_y = r.S32(84);
  if (device_x > 0 && device_y > 0 && mm_x > 0 && mm_y > 0) {
    h.x_per_mm = static_cast<double>(device_x) / mm_x;
    h.y_per_mm = static_cast<double>(device_y) / mm_y;
  }
  return h;
}

// The frame in device pixels; the bounds when the frame is empty.
QRectF DeviceFrame(const EmfHeader& h) {
  // The frame is in 0.01 mm, so it is multiplied by pixels per mm and divided by 100. Example: a
  // frame 2540 wide at 96/25.4 pixels per mm is 96 pixels wide.
  const QRectF frame(h.frame.left() * h.x_per_mm / 100, h.frame.top() * h.y_per_mm / 100,
                     h.frame.width() * h.x_per_mm / 100, h.frame.height() * h.y_per_mm / 100);
  if (frame.width() > 0 && frame.height() > 0) return frame;
  // The bounds include their right and bottom edges, hence the +1.
  return QRectF(h.bounds.left(), h.bounds.top(), h.bounds.width() + 1, h.bounds.height() + 1);
}

QRectF RectL(const TRecordReader& r, std::size_t at) {
  return QRectF(QPointF(r.S32(at), r.S32(at + 4)), QPointF(r.S32(at + 8), r.S32(at + 12)));
}

QPointF PointL(const TRecordReader& r, std::size_t at) { return QPointF(r.S32(at), r.S32(at + 4)); }

// `count` points from `at`: 32-bit pairs, or 16-bit ones.
QPolygonF Points(const TRecordReader& r, std::size_t at, std::uint64_t count, bool small) {
  const std::size_t each = small ? 4 : 8;
  // Testing count against the record size first keeps count * each from overflowing before Has
  // checks that the points lie inside the record.
  if (count > r.Size() / each || !r.Has(at, static_cast<std::size_t>(count) * each)) BadMetafileRecord();
  QPolygonF points;
  points.reserve(static_cast<qsizetype>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t p = at + i * each;
    points.append(small ? QPointF(r.S16(p), r.S16(p + 2)) : QPointF(r.S32(p), r.S32(p + 4)));
  }
  return points;
}

// Poly-poly records: bounds, number of polygons, total points, counts, points.
std::vector<QPolygonF> PolyPoints(const TRecordReader& r, bool small) {
  // After the 8-byte record head come the bounds at 8, the polygon count at 24, the total point
  // count at 28, the per-polygon counts from 32, then the points. Example: 2 polygons with counts
  // 3 and 4 put 7 points at 40.
  const std::uint32_t polygons = r.U32(24), total = r.U32(28);
  // Bounding polygons by the record size keeps 4 * polygons from overflowing.
  if (polygons > r.Size() / 4) BadMetafileRecord();
  const QPolygonF all = Points(r, 32 + 4 * static_cast<std::size_t>(polygons), total, small);
  std::vector<QPolygonF> result;
  qsizetype at = 0;
  for (std::uint32_t i = 0; i < polygons; ++i) {
    const std::uint32_t count = r.U32(32 + 4 * i);
    // Each polygon takes the next `count` points. Counts that would pass `total` throw, while
    // points left over are ignored.
    if (count > all.size() - at) BadMetafileRecord();
    result.push_back(all.mid(at, count));
    at += count;
  }
  return result;
}

QTransform XForm(const TRecordReader& r, std::size_t at) {
  // Six floats in the order m11, m12, m21, m22, dx, dy.
  return QTransform(r.F32(at), r.F32(at + 4), r.F32(at + 8), r.F32(at + 12), r.F32(at + 16), r.F32(at + 20));
}

// A region rectangle's edge, kept within +-2^29 device units so that the
// QRect it goes into cannot overflow its width or height.
int RegionEdge(std::int64_t edge) {
  constexpr std::int64_t kLimit = std::int64_t{1} << 29;
  // Example: 2^31 - 1 becomes 2^29.
  return static_cast<int>(std::clamp(edge, -kLimit, kLimit));
}

// The region data of a clip or fill record (device units).
QRegion RegionData(const TRecordReader& r, std::size_t at, std::uint32_t size) {
  // Region data is a 32-byte header with the rectangle count at offset 8, then 16 bytes per
  // rectangle; the count must fit within `size`.
  if (!r.Has(at, size) || size < 32) BadMetafileRecord();
  const std::uint32_t count = r.U32(at + 8);
  if (count > (size - 32) / 16) BadMetafileRecord();
  QRegion region;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t p = at + 32 + 16 * i;
    // File rectangles exclude their right and bottom edges while a two-point QRect includes them,
    // hence the - 1, done in 64 bits. Example: 0, 0, 10, 10 becomes a 10 by 10 QRect.
    region += QRect(QPoint(RegionEdge(r.S32(p)), RegionEdge(r.S32(p + 4))),
                    QPoint(RegionEdge(std::int64_t{r.S32(p + 8)} - 1), RegionEdge(std::int64_t{r.S32(p + 12)} - 1)));
  }
  return region;
}

// The bitmap of a record: header at off_bmi (cb_bmi bytes), bits at
// off_bits; with `palette` its colour table holds 16-bit indices into it.
QImage RecordBitmap(const TRecordReader& r, std::size_t info_field, bool alpha, bool* top_down,
                    const std::vector<QRgb>* palette = nullptr) {
  // Four 32-bit fields from info_field: header offset and size, then bits offset and size, with
  // each offset counted from the record's start.
  const std::uint32_t off_bmi = r.U32(info_field), cb_bmi = r.U32(info_field + 4);
  const std::uint32_t off_bits = r.U32(info_field + 8), cb_bits = r.U32(info_field + 12);
  const std::uint8_t* info = r.Ptr(off_bmi, cb_bmi);
  const std::uint8_t* bits = r.Ptr(off_bits, cb_bits);
  // `alpha` selects the decoder that keeps an alpha channel.
  return alpha ? DibToAlphaImage(info, cb_bmi, bits, cb_bits, top_down)
               : DibToImage(info, cb_bmi, bits, cb_bits, top_down, palette);
}

// A record's bitmap with its colour usage (DIB_PAL_COLORS 1: colour table
// entries are indices into the selected palette).
QImage UsageBitmap(const TGdiPlayer& gdi, const TRecordReader& r, std::size_t info_field, std::uint32_t usage,
                   bool* top_down) {
  if (usage != 1) return RecordBitmap(r, info_field, false, top_down);
  // The palette is copied here so the pointer passed on stays valid for the call.
  const std::vector<QRgb> palette = gdi.PaletteColors();
  return RecordBitmap(r, info_field, false, top_down, &palette);
}

// The parallelogram of a rectangle's top-left, top-right and bottom-left
// corners.
void Corners(const QRectF& box, QPointF (&corners)[3]) {
  corners[0] = box.topLeft();
  corners[1] = QPointF(box.x() + box.width(), box.y());
  corners[2] = QPointF(box.x(), box.y() + box.height());
}

TGdiPen PenOf(std::uint32_t style, double width, std::uint32_t color) {
  TGdiPen pen;
  pen.style = style;
  pen.width = width;
  pen.color = color;
  return pen;
}

TGdiBrush BrushOf(std::uint32_t style, std::uint32_t color, std::uint32_t hatch) {
  TGdiBrush brush;
  brush.style = style;
  brush.color = color;
  brush.hatch = hatch;
  return brush;
}

// `r` covers the whole record, whose type and size take bytes 0 to 7, so every field below starts
// at 8 or later. Types not listed are ignored.
void PlayRecord(TGdiPlayer& gdi, std::uint32_t type, const TRecordReader& r) {
  switch (type) {
    case 2:  // POLYBEZIER
      // Poly records hold bounds at 8, the point count at 24 and points from 28. Types 85 to 91
      // below are the same with 16-bit points.
      gdi.PolyBezier(Points(r, 28, r.U32(24), false));
      break;
    case 3:  // POLYGON
      gdi.Polygon(Points(r, 28, r.U32(24), false));
      break;
    case 4:  // POLYLINE
      gdi.Polyline(Points(r, 28, r.U32(24), false));
      break;
    case 5:  // POLYBEZIERTO
      gdi.PolyBezierTo(Points(r, 28, r.U32(24), false));
      break;
    case 6:  // POLYLINETO
      gdi.PolylineTo(Points(r, 28, r.U32(24), false));
      break;
    case 7:  // POLYPOLYLINE
      gdi.PolyPolyline(PolyPoints(r, false));
      break;
    case 8:  // POLYPOLYGON
      gdi.PolyPolygon(PolyPoints(r, false));
      break;
    case 9:
      // Window and viewport extents and origins are two 32-bit values at 8 and 12.
      gdi.SetWindowExt(r.S32(8), r.S32(12));
      break;
    case 10:
      gdi.SetWindowOrg(r.S32(8), r.S32(12));
      break;
    case 11:
      gdi.SetViewportExt(r.S32(8), r.S32(12));
      break;
    case 12:
      gdi.SetViewportOrg(r.S32(8), r.S32(12));
      break;
    case 15:  // SETPIXELV
      gdi.SetPixel(PointL(r, 8), r.U32(16));
      break;
    case 17:
      gdi.SetMapMode(r.S32(8));
      break;
    case 18:
      gdi.SetBkMode(r.S32(8));
      break;
    case 19:
      gdi.SetPolyFillMode(r.S32(8));
      break;
    case 20:
      gdi.SetRop2(r.S32(8));
      break;
    case 22:
      gdi.SetTextAlign(r.U32(8));
      break;
    case 24:
      gdi.SetTextColor(r.U32(8));
      break;
    case 25:
      gdi.SetBkColor(r.U32(8));
      break;
    case 26:
      gdi.OffsetClipRegion(r.S32(8), r.S32(12));
      break;
    case 27:
      gdi.MoveTo(PointL(r, 8));
      break;
    case 29:
      gdi.ExcludeClipRect(RectL(r, 8));
      break;
    case 30:
      gdi.IntersectClipRect(RectL(r, 8));
      break;
    case 31:
      gdi.ScaleViewportExt(r.S32(8), r.S32(12), r.S32(16), r.S32(20));
      break;
    case 32:
      gdi.ScaleWindowExt(r.S32(8), r.S32(12), r.S32(16), r.S32(20));
      break;
    case 33:
      gdi.SaveDC();
      break;
    case 34:
      gdi.RestoreDC(r.S32(8));
      break;
    case 35:
      gdi.SetWorldTransform(XForm(r, 8));
      break;
    case 36:
      // The transform fills bytes 8 to 31 and the mode follows at 32.
      gdi.ModifyWorldTransform(XForm(r, 8), static_cast<int>(r.U32(32)));
      break;
    case 37:
      gdi.SelectObject(r.U32(8));
      break;
    case 38:  // CREATEPEN
      // Handle at 8, then style, width and the colour at 24; the 32-bit value at 20 is skipped.
      gdi.SetObject(r.U32(8), PenOf(r.U32(12), r.S32(16), r.U32(24)));
      break;
    case 39:  // CREATEBRUSHINDIRECT
      // Handle, style, colour and hatch, each 32 bits wide, from offset 8 on.
      gdi.SetObject(r.U32(8), BrushOf(r.U32(12), r.U32(16), r.U32(20)));
      break;
    case 40:
      gdi.DeleteObject(r.U32(8));
      break;
    case 41:  // ANGLEARC
      // Centre at 8, radius at 16, then the start and sweep angles as floats at 20 and 24.
      gdi.AngleArc(PointL(r, 8), r.U32(16), r.F32(20), r.F32(24));
      break;
    case 42:
      gdi.Ellipse(RectL(r, 8));
      break;
    case 43:
      gdi.Rectangle(RectL(r, 8));
      break;
    case 44:
      gdi.RoundRect(RectL(r, 8), r.S32(24), r.S32(28));
      break;
    case 45:
    case 46:
    case 47:
    case 55: {
      // Box at 8, start point at 24 and end point at 32; only the kind differs between the four
      // record types.
      const TGdiPlayer::TArcKind kind = type == 45   ? TGdiPlayer::akArc
                                        : type == 46 ? TGdiPlayer::akChord
                                        : type == 47 ? TGdiPlayer::akPie
                                                     : TGdiPlayer::akArcTo;
      gdi.Arc(RectL(r, 8), PointL(r, 24), PointL(r, 32), kind);
      break;
    }
    case 48:  // SELECTPALETTE
      gdi.SelectPalette(r.U32(8));
      break;
    case 49:  // CREATEPALETTE: version, count, entries
      // Handle at 8, a 16-bit version at 12, a 16-bit entry count at 14 and the entries from 16.
      gdi.SetObject(r.U32(8), TGdiPalette{PaletteEntries(r, 16, r.U16(14))});
      break;
    case 50:  // SETPALETTEENTRIES: palette, start, count, entries
      gdi.SetPaletteEntries(r.U32(8), r.U32(12), PaletteEntries(r, 20, r.U32(16)));
      break;
    case 51:  // RESIZEPALETTE
      gdi.ResizePalette(r.U32(8), r.U32(12));
      break;
    case 54:
      gdi.LineTo(PointL(r, 8));
      break;
    case 56:    // POLYDRAW
    case 92: {  // POLYDRAW16
      const std::uint32_t count = r.U32(24);
      const bool small = type == 92;
      const QPolygonF points = Points(r, 28, count, small);
      // Points has already bounded count by the record size, so count * 8 cannot overflow. The
      // type bytes follow the points. Example: 3 points of 8 bytes put the types at 52.
      const std::uint8_t* types = r.Ptr(28 + count * (small ? 4u : 8u), count);
      gdi.PolyDraw(points, std::vector<std::uint8_t>(types, types + count));
      break;
    }
    case 57:
      gdi.SetArcDirection(r.S32(8));
      break;
    case 59:
      gdi.BeginPath();
      break;
    case 60:
      gdi.EndPath();
      break;
    case 61:
      gdi.CloseFigure();
      break;
    case 62:
      gdi.FillPath();
      break;
    case 63:
      gdi.StrokeAndFillPath();
      break;
    case 64:
      gdi.StrokePath();
      break;
    case 67:
      gdi.SelectClipPath(r.S32(8));
      break;
    case 68:
      gdi.AbortPath();
      break;
    case 71: {  // FILLRGN: bounds, size, brush, region
      // Region data size at 24, brush handle at 28, region from 32. An unknown brush handle draws
      // nothing.
      const QRegion region = RegionData(r, 32, r.U32(24));
      if (const std::optional<TGdiBrush> brush = gdi.BrushOf(r.U32(28))) {
        gdi.FillRegion(region, TGdiPlayer::ruDevice, &*brush);
      }
      break;
    }
    case 72: {  // FRAMERGN: bounds, size, brush, stroke width and height, region
      // Stroke width and height at 32 and 36 push the region to offset 40.
      const QRegion region = RegionData(r, 40, r.U32(24));
      if (const std::optional<TGdiBrush> brush = gdi.BrushOf(r.U32(28))) {
        gdi.FrameRegion(region, TGdiPlayer::ruDevice, *brush, r.S32(32), r.S32(36));
      }
      break;
    }
    case 73:  // INVERTRGN
      gdi.InvertRegion(RegionData(r, 28, r.U32(24)), TGdiPlayer::ruDevice);
      break;
    case 74:  // PAINTRGN
      gdi.FillRegion(RegionData(r, 28, r.U32(24)), TGdiPlayer::ruDevice, nullptr);
      break;
    case 75: {  // EXTSELECTCLIPRGN
      const std::uint32_t size = r.U32(8);
      const int mode = r.S32(12);
      // Data size at 8, mode at 12, region at 16; a zero size passes no region along with the
      // mode.
      gdi.SelectClipRegion(size == 0 ? std::nullopt : std::optional<QRegion>(RegionData(r, 16, size)), mode);
      break;
    }
    case 76:    // BITBLT
    case 77:    // STRETCHBLT
    case 114: {  // ALPHABLEND
      // Destination x, y, width and height at 24 to 36, raster operation at 40, source origin at
      // 44 and 48, source usage at 80, bitmap fields from 84.
      const QRectF dest(r.S32(24), r.S32(28), r.S32(32), r.S32(36));
      const std::uint32_t rop = r.U32(40);
      if (r.U32(88) == 0) {  // no source bitmap: a pattern operation
        gdi.PatBlt(dest, rop);
        break;
      }
      bool top_down = false;
      const bool alpha = type == 114 && ((rop >> 24) & 1) != 0;
      // ALPHABLEND always decodes its bitmap with alpha and draws with the fixed raster code below
      // rather than the value at 40.
      const QImage image =
          type == 114 ? RecordBitmap(r, 84, true, &top_down) : UsageBitmap(gdi, r, 84, r.U32(80), &top_down);
      // BITBLT copies a source the size of the destination; STRETCHBLT and ALPHABLEND give the
      // source size at 100 and 104.
      const double sw = type == 76 ? dest.width() : r.S32(100), sh = type == 76 ? dest.height() : r.S32(104);
      // The source is a device context: its y runs from the top.
      gdi.Bitmap(dest, image, QRectF(r.S32(44), r.S32(48), sw, sh), alpha || type == 114 ? 0xCC0020 : rop);
      break;
    }
    case 80:    // SETDIBITSTODEVICE
    case 81: {  // STRETCHDIBITS
      // Source x, y, width and height at 32 to 44, bitmap fields at 48 and usage at 64.
      // STRETCHDIBITS adds its raster operation at 68 and a destination size at 72 and 76, while
      // SETDIBITSTODEVICE draws at the source size.
      const double sx = r.S32(32), sy = r.S32(36), sw = r.S32(40), sh = r.S32(44);
      bool top_down = false;
      const QImage image = UsageBitmap(gdi, r, 48, r.U32(64), &top_down);
      const QRectF dest = type == 81 ? QRectF(r.S32(24), r.S32(28), r.S32(72), r.S32(76))
                                     : QRectF(r.S32(24), r.S32(28), sw, sh);
      // A bottom-up bitmap's source y counts from its last row.
      const double top = top_down ? sy : image.height() - sy - sh;
      gdi.Bitmap(dest, image, QRectF(sx, top, sw, sh), type == 81 ? r.U32(68) : 0xCC0020);
      break;
    }
    case 78: {  // MASKBLT
      // Destination, ROP4, source origin and transform, background colour,
      // source bitmap (usage, offsets), mask origin, mask bitmap.
      const QRectF dest(r.S32(24), r.S32(28), r.S32(32), r.S32(36));
      const std::uint32_t rop4 = r.U32(40);
      // The destination rectangle becomes the three corners that RasterBlt takes.
      QPointF corners[3];
      Corners(dest, corners);
      bool top_down = false;
      QImage source, mask;
      // The source (usage at 80, fields at 84) and the mask (usage at 108, fields at 112) are each
      // decoded only when their header size is non-zero. The source area has the destination's
      // size, and the mask origin sits at 100 and 104.
      if (r.U32(88) != 0) source = UsageBitmap(gdi, r, 84, r.U32(80), &top_down);
      if (r.U32(116) != 0) mask = UsageBitmap(gdi, r, 112, r.U32(108), &top_down);
      const QRectF source_rect(r.S32(44), r.S32(48), dest.width(), dest.height());
      gdi.RasterBlt(corners, source.isNull() ? nullptr : &source, source_rect, mask.isNull() ? nullptr : &mask,
                    QPoint(r.S32(100), r.S32(104)), rop4);
      break;
    }
    case 79: {  // PLGBLT
      // Three destination corners, source rectangle and transform,
      // background colour, source bitmap, mask origin, mask bitmap. Where
      // the mask is clear the destination stays.
      const QPointF corners[3] = {PointL(r, 24), PointL(r, 32), PointL(r, 40)};
      const QRectF source_rect(r.S32(48), r.S32(52), r.S32(56), r.S32(60));
      // Without a source bitmap nothing is drawn.
      if (r.U32(100) == 0) break;
      bool top_down = false;
      const QImage source = UsageBitmap(gdi, r, 96, r.U32(92), &top_down);
      QImage mask;
      // Mask usage at 120, fields at 124, origin at 112 and 116.
      if (r.U32(128) != 0) mask = UsageBitmap(gdi, r, 124, r.U32(120), &top_down);
      gdi.RasterBlt(corners, &source, source_rect, mask.isNull() ? nullptr : &mask, QPoint(r.S32(112), r.S32(116)),
                    0xAACC0020);
      break;
    }
    case 82: {  // EXTCREATEFONTINDIRECTW
      TGdiFont font;
      // Handle at 8. Height, width, escapement and weight are 32-bit values, and the style flags
      // are single bytes at 32 to 34.
      font.height = r.S32(12);
      font.width = r.S32(16);
      font.escapement = r.S32(20);
      font.weight = r.S32(28);
      font.italic = r.Ptr(32, 1)[0] != 0;
      font.underline = r.Ptr(33, 1)[0] != 0;
      font.strike_out = r.Ptr(34, 1)[0] != 0;
      const std::uint8_t* face = r.Ptr(40, 64);
      // The face name is up to 32 UTF-16 units at 40, stopping at the first 0.
      for (int i = 0; i < 32 && LeU16(face + 2 * i) != 0; ++i) font.face.append(QChar(LeU16(face + 2 * i)));
      gdi.SetObject(r.U32(8), font);
      break;
    }
    case 83:    // EXTTEXTOUTA
    case 84: {  // EXTTEXTOUTW
      const QPointF reference = PointL(r, 36);
      // Reference point at 36, then character count, string offset and options, the rectangle at
      // 56 and the offset of the spacing array at 72.
      const std::uint32_t chars = r.U32(44), offset = r.U32(48), options = r.U32(52), off_dx = r.U32(72);
      // Capping chars by the record size keeps 2 * chars from overflowing.
      if (chars > r.Size()) BadMetafileRecord();
      QString text;
      if (type == 84) {
        // EXTTEXTOUTW holds UTF-16 units; EXTTEXTOUTA holds bytes read as Latin-1.
        const std::uint8_t* s = r.Ptr(offset, 2 * static_cast<std::size_t>(chars));
        for (std::uint32_t i = 0; i < chars; ++i) text.append(QChar(LeU16(s + 2 * i)));
      } else {
        const std::uint8_t* s = r.Ptr(offset, chars);
        text = QString::fromLatin1(reinterpret_cast<const char*>(s), static_cast<qsizetype>(chars));
      }
      std::vector<double> dx;
      const std::uint32_t step = (options & 0x2000) ? 8 : 4;  // ETO_PDY: x and y per character
      // Spacing is used only when the whole array lies inside the record, otherwise dx stays
      // empty. With ETO_PDY only the x of each pair is kept.
      if (off_dx != 0 && r.Has(off_dx, static_cast<std::size_t>(chars) * step)) {
        for (std::uint32_t i = 0; i < chars; ++i) dx.push_back(r.S32(off_dx + step * i));
      }
      const QRectF rect = RectL(r, 56);
      gdi.Text(reference, text, dx, options,
               rect.width() != 0 && rect.height() != 0 ? std::optional<QRectF>(rect) : std::nullopt);
      break;
    }
    case 85:
      gdi.PolyBezier(Points(r, 28, r.U32(24), true));
      break;
    case 86:
      gdi.Polygon(Points(r, 28, r.U32(24), true));
      break;
    case 87:
      gdi.Polyline(Points(r, 28, r.U32(24), true));
      break;
    case 88:
      gdi.PolyBezierTo(Points(r, 28, r.U32(24), true));
      break;
    case 89:
      gdi.PolylineTo(Points(r, 28, r.U32(24), true));
      break;
    case 90:
      gdi.PolyPolyline(PolyPoints(r, true));
      break;
    case 91:
      gdi.PolyPolygon(PolyPoints(r, true));
      break;
    case 93:    // CREATEMONOBRUSH
    case 94: {  // CREATEDIBPATTERNBRUSHPT
      bool top_down = false;
      TGdiBrush brush;
      // Style 3 marks a pattern brush.
      brush.style = 3;
      // CREATEMONOBRUSH is read with usage 0, so its colour table is never taken as palette
      // indices, while CREATEDIBPATTERNBRUSHPT uses its usage at 12. Bitmap fields start at 16.
      QImage pattern = UsageBitmap(gdi, r, 16, type == 94 ? r.U32(12) : 0, &top_down);
      // A top-down pattern is flipped vertically.
      brush.pattern = top_down ? pattern.mirrored(false, true) : pattern;
      gdi.SetObject(r.U32(8), brush);
      break;
    }
    case 95: {  // EXTCREATEPEN
      // Pen style at 28, width at 32, brush style at 36, colour at 40, dash count at 48 and dashes
      // from 52.
      TGdiPen pen = PenOf(r.U32(28), r.U32(32), r.U32(40));
      if ((pen.style & 0x10000) == 0) pen.width = 0;  // cosmetic: one pixel
      const std::uint32_t entries = r.U32(48);
      // Bounding the dash count by the record size in 4-byte entries limits the loop below.
      if (entries > r.Size() / 4) BadMetafileRecord();
      for (std::uint32_t i = 0; i < entries; ++i) pen.dashes.push_back(r.U32(52 + 4 * i));
      // Example: style 0x10001 with brush style 1 becomes 0x10005.
      if (r.U32(36) == 1) pen.style = (pen.style & ~0xFu) | 5;  // hollow brush: no line
      gdi.SetObject(r.U32(8), pen);
      break;
    }
    default:
      break;  // records that draw nothing here
  }
}

}  // namespace

// The frame in 0.01 mm converts at a fixed 96 pixels per 2540 hundredths of a millimetre, unlike
// DeviceFrame, which uses the header's resolution. Example: a frame 5080 wide gives 192 pixels. An
// empty frame falls back to the inclusive bounds.
TMetafileSize ReadEmfSize(const std::vector<std::uint8_t>& file) {
  const EmfHeader h = ParseHeader(file);
  if (h.frame.width() > 0 && h.frame.height() > 0) {
    return {ClampedPixels(h.frame.width() * 96 / 2540), ClampedPixels(h.frame.height() * 96 / 2540)};
  }
  return {ClampedPixels(h.bounds.width() + 1), ClampedPixels(h.bounds.height() + 1)};
}

void PlayEmf(const std::vector<std::uint8_t>& file, QPainter& painter, TMetafileSize size) {
  const EmfHeader h = ParseHeader(file);
  TGdiPlayer gdi(painter, QSize(size.width, size.height));
  gdi.SetDeviceResolution(h.x_per_mm, h.y_per_mm);
  const QRectF frame = DeviceFrame(h);
  if (frame.width() <= 0 || frame.height() <= 0) return;
  // Maps the device frame onto the output size. Example: frame 0, 0, 200, 100 drawn into 400 by
  // 200 scales by 2 on both axes.
  gdi.SetDeviceToOutput(QTransform::fromTranslate(-frame.left(), -frame.top()) *
                        QTransform::fromScale(size.width / frame.width(), size.height / frame.height()));
  // The handle count comes from the header.
  gdi.ReserveObjects(h.handles);

  // Records start at byte 0 with the header record itself, and each one holds its type and size in
  // its first 8 bytes.
  std::size_t at = 0;
  while (at < file.size()) {
    if (file.size() - at < 8) MetafileRecordPastEnd();
    const std::uint32_t type = LeU32(file.data() + at), record_size = LeU32(file.data() + at + 4);
    if (record_size > file.size() - at) MetafileRecordPastEnd();
    // A record must be at least its own 8-byte head and a multiple of 4 long; one that reaches
    // past the file has already thrown above.
    if (record_size < 8 || record_size % 4 != 0) BadMetafileRecord();
    // Bytes after the EOF record are not read; without one, playback ends at the end of the file.
    if (type == kEmrEof) break;
    if (type != kEmrHeader) PlayRecord(gdi, type, TRecordReader(file.data() + at, record_size));
    at += record_size;
  }
}

}  // namespace pictova::imaging
