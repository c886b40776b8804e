// Windows metafiles: the placeable header (or, without one, the first
// window extent) gives the picture's size. Playing starts as a viewer
// plays a metafile into a picture: the window is the placeable header's
// bounds and the viewport the whole picture, so that the window the
// records set is mapped onto the picture. The picture's pixels are the
// device units, so viewport records act as they do on a screen.

#include <cmath>

#include "imaging/errors.h"
#include "imaging/formats/gdi_player.h"
#include "imaging/formats/le_bytes.h"
#include "imaging/formats/metafile_format.h"

namespace pictova::imaging {

namespace {

// Size of the placeable header that precedes the standard header when IsPlaceableWmfData holds.
constexpr std::size_t kPlaceableSize = 22;
// Size of the standard header; its own word count at offset 2 must be 9, which matches these 18
// bytes.
constexpr std::size_t kHeaderSize = 18;

// Holds what ParseLayout reads from the headers; PictureSize and PlayWmf both use it.
struct WmfLayout {
  std::size_t records = 0;  // offset of the first record
  bool placeable = false;
  QRectF bounds;            // logical units (placeable files)
  // A zero in the file is replaced by 96, so PictureSize never divides by zero.
  double units_per_inch = 96;
  // The header's object count, which PlayWmf reserves before any record plays.
  std::uint16_t objects = 0;
};

WmfLayout ParseLayout(const std::vector<std::uint8_t>& file) {
  WmfLayout layout;
  if (IsPlaceableWmfData(file)) {
    // A placeable file needs both headers, so at least 40 bytes.
    if (file.size() < kPlaceableSize + kHeaderSize) throw EInvalidGraphic("Metafile is not valid");
    layout.placeable = true;
    const std::uint8_t* p = file.data();
    // The bounds are left, top, right and bottom as signed 16-bit values at offsets 6 to 12; they
    // may be inverted, which PictureSize absorbs with fabs.
    layout.bounds = QRectF(QPointF(LeS16(p + 6), LeS16(p + 8)), QPointF(LeS16(p + 10), LeS16(p + 12)));
    const std::uint16_t inch = LeU16(p + 14);
    layout.units_per_inch = inch == 0 ? 96 : inch;
    layout.records = kPlaceableSize;
  }
  if (file.size() < layout.records + kHeaderSize) throw EInvalidGraphic("Metafile is not valid");
  const std::uint8_t* h = file.data() + layout.records;
  const std::uint16_t type = LeU16(h), header_words = LeU16(h + 2), version = LeU16(h + 4);
  // Only type 1 or 2, a 9-word header and version 0x0100 or 0x0300 are accepted.
  if ((type != 1 && type != 2) || header_words != 9 || (version != 0x0100 && version != 0x0300)) {
    throw EInvalidGraphic("Metafile is not valid");
  }
  layout.objects = LeU16(h + 10);
  // records now points past both headers, at the first record.
  layout.records += kHeaderSize;
  return layout;
}

// Calls `each` for every record (function, parameters reader) up to the
// end-of-file record.
template <class Each>
void ForEachRecord(const std::vector<std::uint8_t>& file, std::size_t at, Each each) {
  while (at < file.size()) {
    // Each record starts with a 32-bit size in 16-bit words and a 16-bit function, and fewer than
    // 6 remaining bytes cannot hold them.
    if (file.size() - at < 6) MetafileRecordPastEnd();
    // Doubling in 64 bits stops a huge word count from wrapping before it is compared with the
    // bytes left; for example, a size of 3 words gives 6 bytes, which is only the record header.
    const std::uint64_t bytes = 2ull * LeU32(file.data() + at);
    const std::uint16_t function = LeU16(file.data() + at + 4);
    if (bytes > file.size() - at) MetafileRecordPastEnd();
    // Refusing sizes under 6 bytes also makes at advance on every pass, so the loop always ends.
    if (bytes < 6) BadMetafileRecord();
    // Function 0 ends the walk even if more bytes follow.
    if (function == 0) return;
    // The reader spans the whole record, header included, which is why parameters start at offset
    // 6.
    if (!each(function, TRecordReader(file.data() + at, static_cast<std::size_t>(bytes)))) return;
    at += static_cast<std::size_t>(bytes);
  }
}

// For example, parameters 40, 30, 20, 10 give the rectangle from (10, 20) to (30, 40).
QRectF RectS(const TRecordReader& r, std::size_t at) {
  // Bottom, right, top, left.
  return QRectF(QPointF(r.S16(at + 6), r.S16(at + 4)), QPointF(r.S16(at + 2), r.S16(at)));
}

QPolygonF PointsS(const TRecordReader& r, std::size_t at, std::size_t count) {
  // Each point is x then y, 4 bytes in all; the whole run is checked before any point is read.
  if (!r.Has(at, 4 * count)) BadMetafileRecord();
  QPolygonF points;
  points.reserve(static_cast<qsizetype>(count));
  for (std::size_t i = 0; i < count; ++i) points.append(QPointF(r.S16(at + 4 * i), r.S16(at + 4 * i + 2)));
  return points;
}

QString AnsiText(const std::uint8_t* s, std::size_t count) {
  return QString::fromLatin1(reinterpret_cast<const char*>(s), static_cast<qsizetype>(count));
}

// A bitmap that fills the rest of the record from `at`; with `palette` its
// colour table holds 16-bit indices into it.
QImage RecordDib(const TRecordReader& r, std::size_t at, bool* top_down, const std::vector<QRgb>* palette = nullptr) {
  // The first 4 bytes give the bitmap header's own size; 12 is the smallest accepted, and the
  // whole header must lie inside the record.
  if (!r.Has(at, 12)) BadMetafileRecord();
  const std::uint32_t header = LeU32(r.Ptr(at, 4));
  if (header < 12 || !r.Has(at, header)) BadMetafileRecord();
  std::size_t colours = DibColorCount(r.Ptr(at, header), header);
  // A 40-byte header whose field at offset 16 is 3 is followed by three 4-byte masks, which are
  // counted as colour entries.
  if (header == 40 && r.U32(at + 16) == 3) colours += 3;  // the bit-field masks
  // Entries take 2 bytes when they index the palette, 3 after a 12-byte header and 4 otherwise;
  // for example, a 40-byte header with 256 colours takes 40 + 1024 = 1064 bytes before the pixels.
  const std::size_t info_size = header + colours * (palette != nullptr ? 2 : header == 12 ? 3 : 4);
  if (!r.Has(at, info_size)) BadMetafileRecord();
  // Everything after the header and colour table is handed on as pixel data.
  return DibToImage(r.Ptr(at, info_size), info_size, r.Ptr(at + info_size, r.Size() - at - info_size),
                    r.Size() - at - info_size, top_down, palette);
}

// The palette a bitmap's colour usage calls for: DIB_PAL_COLORS (1) names
// entries of the selected palette.
std::optional<std::vector<QRgb>> UsagePalette(const TGdiPlayer& gdi, std::uint32_t usage) {
  if (usage == 1) return gdi.PaletteColors();
  return std::nullopt;
}

// A region object: its scans of left-right pairs between a top and a
// bottom, in logical units, right and bottom edges excluded.
QRegion RegionObject(const TRecordReader& r, std::size_t at) {
  // The scan count sits at offset 10 of the object, and the scans begin at offset 22.
  const std::uint16_t scans = r.U16(at + 10);
  std::size_t scan = at + 22;
  QRegion region;
  for (std::uint16_t i = 0; i < scans; ++i) {
    // Each scan holds its value count, top and bottom, then the values, then one more word; both
    // the size check and the step to the next scan include that word.
    const std::uint16_t count = r.U16(scan);
    const int top = r.S16(scan + 2), bottom = r.S16(scan + 4);
    if (!r.Has(scan + 6, 2u * count + 2)) BadMetafileRecord();
    // Values pair up as left and right; an odd last value is ignored, and empty or inverted spans
    // add nothing.
    for (std::uint16_t k = 0; k + 1 < count; k += 2) {
      const int left = r.S16(scan + 6 + 2u * k), right = r.S16(scan + 8 + 2u * k);
      if (right > left && bottom > top) region += QRect(left, top, right - left, bottom - top);
    }
    // For example, a scan with 4 values occupies 6 + 8 + 2 = 16 bytes.
    scan += 6 + 2u * count + 2;
  }
  return region;
}

void PlayRecord(TGdiPlayer& gdi, std::uint16_t function, const TRecordReader& r) {
  const std::size_t p = 6;  // parameters start after size and function
  // The record size in words, including the 3 header words; the bitmap blit records compare it to
  // tell a bitmap from a pattern-only operation.
  const std::uint16_t words = static_cast<std::uint16_t>(r.Size() / 2);
  switch (function) {
    case 0x001E:
      gdi.SaveDC();
      break;
    case 0x0102:
      gdi.SetBkMode(r.U16(p));
      break;
    case 0x0103:
      // Any mode other than 7 is played as mode 8.
      gdi.SetMapMode(r.U16(p) == 7 ? 7 : 8);
      break;
    case 0x0104:
      gdi.SetRop2(r.U16(p));
      break;
    case 0x0106:
      gdi.SetPolyFillMode(r.U16(p));
      break;
    case 0x0127:
      gdi.RestoreDC(r.S16(p));
      break;
    case 0x012D:
      gdi.SelectObject(r.U16(p));
      break;
    case 0x012E:
      gdi.SetTextAlign(r.U16(p));
      break;
    case 0x01F0:
      gdi.DeleteObject(r.U16(p));
      break;
    case 0x0201:
      gdi.SetBkColor(r.U32(p));
      break;
    case 0x0209:
      gdi.SetTextColor(r.U32(p));
      break;
    case 0x020B:
      // Coordinate pairs are stored y first, so x is read from p + 2 and y from p; the other
      // origin, extent and point records use the same order.
      gdi.SetWindowOrg(r.S16(p + 2), r.S16(p));
      break;
    case 0x020C:
      gdi.SetWindowExt(r.S16(p + 2), r.S16(p));
      break;
    case 0x020F:
      gdi.OffsetWindowOrg(r.S16(p + 2), r.S16(p));
      break;
    case 0x0410:
      // Scale records hold four values in reverse order: the one at p + 6 is passed first.
      gdi.ScaleWindowExt(r.S16(p + 6), r.S16(p + 4), r.S16(p + 2), r.S16(p));
      break;
    case 0x020D:
      gdi.SetViewportOrg(r.S16(p + 2), r.S16(p));
      break;
    case 0x020E:
      gdi.SetViewportExt(r.S16(p + 2), r.S16(p));
      break;
    case 0x0211:
      gdi.OffsetViewportOrg(r.S16(p + 2), r.S16(p));
      break;
    case 0x0412:
      gdi.ScaleViewportExt(r.S16(p + 6), r.S16(p + 4), r.S16(p + 2), r.S16(p));
      break;
    case 0x012C: {  // SELECTCLIPREGION: a slot without a region clears the clip
      const TGdiRegion* region = gdi.RegionOf(r.U16(p));
      // A region selected as the clip always uses mode 5 and logical units.
      gdi.SelectClipRegion(region != nullptr ? std::optional<QRegion>(region->region) : std::nullopt, 5,
                           TGdiPlayer::ruLogical);
      break;
    }
    case 0x012A:    // INVERTREGION
    case 0x012B: {  // PAINTREGION
      const TGdiRegion* region = gdi.RegionOf(r.U16(p));
      if (region == nullptr) break;
      if (function == 0x012A) {
        gdi.InvertRegion(region->region, TGdiPlayer::ruLogical);
      } else {
        gdi.FillRegion(region->region, TGdiPlayer::ruLogical, nullptr);
      }
      break;
    }
    case 0x0228: {  // FILLREGION: region, brush
      const TGdiRegion* region = gdi.RegionOf(r.U16(p));
      const std::optional<TGdiBrush> brush = gdi.BrushOf(r.U16(p + 2));
      if (region != nullptr && brush) gdi.FillRegion(region->region, TGdiPlayer::ruLogical, &*brush);
      break;
    }
    case 0x0429: {  // FRAMEREGION: region, brush, height, width
      const TGdiRegion* region = gdi.RegionOf(r.U16(p));
      const std::optional<TGdiBrush> brush = gdi.BrushOf(r.U16(p + 2));
      if (region != nullptr && brush) {
        gdi.FrameRegion(region->region, TGdiPlayer::ruLogical, *brush, r.S16(p + 6), r.S16(p + 4));
      }
      break;
    }
    case 0x0234:  // SELECTPALETTE
      gdi.SelectPalette(r.U16(p));
      break;
    case 0x0037:    // SETPALENTRIES: start, count, entries
    case 0x0436: {  // ANIMATEPALETTE
      // Both records are played the same way: the first index is at p, the count at p + 2 and the
      // entries from p + 4.
      gdi.SetPaletteEntries(std::nullopt, r.U16(p), PaletteEntries(r, p + 4, r.U16(p + 2)));
      break;
    }
    case 0x0139:  // RESIZEPALETTE
      gdi.ResizePalette(std::nullopt, r.U16(p));
      break;
    case 0x0213:
      gdi.LineTo(QPointF(r.S16(p + 2), r.S16(p)));
      break;
    case 0x0214:
      gdi.MoveTo(QPointF(r.S16(p + 2), r.S16(p)));
      break;
    case 0x0220:
      gdi.OffsetClipRegion(r.S16(p + 2), r.S16(p));
      break;
    case 0x0415:
      gdi.ExcludeClipRect(RectS(r, p));
      break;
    case 0x0416:
      gdi.IntersectClipRect(RectS(r, p));
      break;
    case 0x0418:
      gdi.Ellipse(RectS(r, p));
      break;
    case 0x041B:
      gdi.Rectangle(RectS(r, p));
      break;
    case 0x041F:
      gdi.SetPixel(QPointF(r.S16(p + 6), r.S16(p + 4)), r.U32(p));
      break;
    case 0x061C:
      gdi.RoundRect(RectS(r, p + 4), r.S16(p + 2), r.S16(p));
      break;
    case 0x0817:
    case 0x081A:
    case 0x0830: {
      const TGdiPlayer::TArcKind kind = function == 0x0817   ? TGdiPlayer::akArc
                                        : function == 0x081A ? TGdiPlayer::akPie
                                                             : TGdiPlayer::akChord;
      gdi.Arc(RectS(r, p + 8), QPointF(r.S16(p + 6), r.S16(p + 4)), QPointF(r.S16(p + 2), r.S16(p)), kind);
      break;
    }
    case 0x0324:
      // The signed count is cast to 16 bits unsigned, and PointsS checks it against the record
      // before reading.
      gdi.Polygon(PointsS(r, p + 2, static_cast<std::uint16_t>(r.S16(p))));
      break;
    case 0x0325:
      gdi.Polyline(PointsS(r, p + 2, static_cast<std::uint16_t>(r.S16(p))));
      break;
    case 0x0538: {
      const std::uint16_t polygons = r.U16(p);
      // All per-polygon counts come first, one word each, followed by every point; for example, 2
      // polygons of 3 and 4 points have counts at p + 2 and p + 4 and points from p + 6, with the
      // second polygon at p + 18.
      std::size_t at = p + 2 + 2u * polygons;
      std::vector<QPolygonF> all;
      for (std::uint16_t i = 0; i < polygons; ++i) {
        const std::uint16_t count = r.U16(p + 2 + 2u * i);
        all.push_back(PointsS(r, at, count));
        at += 4u * count;
      }
      gdi.PolyPolygon(all);
      break;
    }
    case 0x02FA: {  // CREATEPENINDIRECT
      TGdiPen pen;
      pen.style = r.U16(p);
      pen.width = r.S16(p + 2);
      // The word at p + 4 is skipped; the colour follows at p + 6.
      pen.color = r.U32(p + 6);
      gdi.AddObject(pen);
      break;
    }
    case 0x02FC: {  // CREATEBRUSHINDIRECT
      TGdiBrush brush;
      brush.style = r.U16(p);
      brush.color = r.U32(p + 2);
      brush.hatch = r.U16(p + 6);
      gdi.AddObject(brush);
      break;
    }
    case 0x02FB: {  // CREATEFONTINDIRECT
      TGdiFont font;
      font.height = r.S16(p);
      font.width = r.S16(p + 2);
      font.escapement = r.S16(p + 4);
      font.weight = r.S16(p + 8);
      font.italic = r.Ptr(p + 10, 1)[0] != 0;
      font.underline = r.Ptr(p + 11, 1)[0] != 0;
      font.strike_out = r.Ptr(p + 12, 1)[0] != 0;
      // The face name is read one byte at a time from p + 18, stopping after 32 bytes, at a zero
      // byte or at the end of the record; each byte becomes one character.
      for (std::size_t i = 0; i < 32 && r.Has(p + 18 + i, 1) && r.Ptr(p + 18 + i, 1)[0] != 0; ++i) {
        font.face.append(QChar(r.Ptr(p + 18 + i, 1)[0]));
      }
      gdi.AddObject(font);
      break;
    }
    case 0x0142: {  // DIBCREATEPATTERNBRUSH
      TGdiBrush brush;
      brush.style = 3;
      bool top_down = false;
      const auto palette = UsagePalette(gdi, r.U16(p + 2));
      const QImage pattern = RecordDib(r, p + 4, &top_down, palette ? &*palette : nullptr);
      // A pattern stored top-down is flipped vertically before the brush keeps it.
      brush.pattern = top_down ? pattern.mirrored(false, true) : pattern;
      gdi.AddObject(brush);
      break;
    }
    case 0x00F7:  // CREATEPALETTE: start, count, entries
      gdi.AddObject(TGdiPalette{PaletteEntries(r, p + 4, r.U16(p + 2))});
      break;
    case 0x06FF:  // CREATEREGION
      gdi.AddObject(TGdiRegion{RegionObject(r, p)});
      break;
    case 0x01F9:  // CREATEPATTERNBRUSH
      // Its bitmap is not read, but a placeholder still takes its place among the objects that
      // later records address by number.
      gdi.AddObject(TGdiPlaceholder{});
      break;
    case 0x0521: {  // TEXTOUT
      const std::uint16_t count = static_cast<std::uint16_t>(r.S16(p));
      // The string is padded to an even length; for example, 5 characters take 6 bytes, which puts
      // y at p + 8 and x at p + 10.
      const std::size_t padded = (count + 1u) & ~1u;
      const QString text = AnsiText(r.Ptr(p + 2, count), count);
      gdi.Text(QPointF(r.S16(p + 2 + padded + 2), r.S16(p + 2 + padded)), text, {}, 0, std::nullopt);
      break;
    }
    case 0x0A32: {  // EXTTEXTOUT
      const QPointF reference(r.S16(p + 2), r.S16(p));
      const std::uint16_t count = static_cast<std::uint16_t>(r.S16(p + 4));
      const std::uint16_t options = r.U16(p + 6);
      std::size_t at = p + 8;
      std::optional<QRectF> rect;
      // When either of the option bits 2 and 4 is set, an 8-byte rectangle (left, top, right,
      // bottom) comes before the string.
      if (options & 6) {
        rect = QRectF(QPointF(r.S16(at), r.S16(at + 2)), QPointF(r.S16(at + 4), r.S16(at + 6)));
        at += 8;
      }
      const QString text = AnsiText(r.Ptr(at, count), count);
      at += (count + 1u) & ~1u;
      std::vector<double> dx;
      // Character spacing is used only when a full array of count values follows the padded
      // string; otherwise dx stays empty.
      if (r.Has(at, 2u * count) && count > 0) {
        for (std::uint16_t i = 0; i < count; ++i) dx.push_back(r.S16(at + 2u * i));
      }
      gdi.Text(reference, text, dx, options, rect);
      break;
    }
    case 0x061D:  // PATBLT
      // Height, width, y and x are stored in that order after the 4-byte raster operation.
      gdi.PatBlt(QRectF(r.S16(p + 10), r.S16(p + 8), r.S16(p + 6), r.S16(p + 4)), r.U32(p));
      break;
    case 0x0940:    // DIBBITBLT
    case 0x0B41: {  // DIBSTRETCHBLT
      const bool stretch = function == 0x0B41;
      const std::uint32_t rop = r.U32(p);
      // With parameters alone, the size is the function's high byte plus the 3 header words: 12
      // words for 0x0940 and 14 for 0x0B41. A longer record carries a bitmap.
      if (words == (function >> 8) + 3) {  // no bitmap: a pattern operation
        const std::size_t d = p + (stretch ? 14 : 10);
        gdi.PatBlt(QRectF(r.S16(d + 6), r.S16(d + 4), r.S16(d + 2), r.S16(d)), rop);
        break;
      }
      double sw, sh, sx, sy;
      QRectF dest;
      std::size_t dib;
      if (stretch) {
        sh = r.S16(p + 4), sw = r.S16(p + 6), sy = r.S16(p + 8), sx = r.S16(p + 10);
        dest = QRectF(r.S16(p + 18), r.S16(p + 16), r.S16(p + 14), r.S16(p + 12));
        dib = p + 20;
      } else {
        sy = r.S16(p + 4), sx = r.S16(p + 6), sh = r.S16(p + 8), sw = r.S16(p + 10);
        // The plain blit draws the source at its own size, with no scaling.
        dest = QRectF(r.S16(p + 14), r.S16(p + 12), sw, sh);
        dib = p + 16;
      }
      bool top_down = false;
      // The source is a device context: its y runs from the top.
      gdi.Bitmap(dest, RecordDib(r, dib, &top_down), QRectF(sx, sy, sw, sh), rop);
      break;
    }
    case 0x0F43: {  // STRETCHDIB
      const std::uint32_t rop = r.U32(p);
      const double sh = r.S16(p + 6), sw = r.S16(p + 8), sy = r.S16(p + 10), sx = r.S16(p + 12);
      const QRectF dest(r.S16(p + 20), r.S16(p + 18), r.S16(p + 16), r.S16(p + 14));
      bool top_down = false;
      const auto palette = UsagePalette(gdi, r.U16(p + 4));
      const QImage image = RecordDib(r, p + 22, &top_down, palette ? &*palette : nullptr);
      // A bottom-up image counts the source y from its bottom row; for example, a 100-row image
      // with sy 10 and sh 20 gives a top of 70.
      const double top = top_down ? sy : image.height() - sy - sh;
      gdi.Bitmap(dest, image, QRectF(sx, top, sw, sh), rop);
      break;
    }
    case 0x0D33: {  // SETDIBTODEV
      const double h = r.S16(p + 10), w = r.S16(p + 12), sy = r.S16(p + 6), sx = r.S16(p + 8);
      const QRectF dest(r.S16(p + 16), r.S16(p + 14), w, h);
      bool top_down = false;
      const auto palette = UsagePalette(gdi, r.U16(p));
      const QImage image = RecordDib(r, p + 18, &top_down, palette ? &*palette : nullptr);
      // Same orientation rule as the record above, but with a fixed raster operation and the
      // source size also used as the destination size.
      gdi.Bitmap(dest, image, QRectF(sx, top_down ? sy : image.height() - sy - h, w, h), 0xCC0020);
      break;
    }
    default:
      break;  // records that draw nothing here
  }
}

// The picture's own size in screen pixels, from a parsed layout.
TMetafileSize PictureSize(const std::vector<std::uint8_t>& file, const WmfLayout& layout) {
  TMetafileSize size;
  if (layout.placeable) {
    // Logical units become 96-per-inch pixels; for example, bounds 1440 units wide at 1440 units
    // per inch give 96 pixels.
    size.width = ClampedPixels(std::fabs(layout.bounds.width()) * 96 / layout.units_per_inch);
    size.height = ClampedPixels(std::fabs(layout.bounds.height()) * 96 / layout.units_per_inch);
    return size;
  }
  // Without the placeable header the first window extent is the picture.
  ForEachRecord(file, layout.records, [&size](std::uint16_t function, const TRecordReader& r) {
    // Only the first window-extent record counts: its y is at 6 and x at 8, and returning false
    // stops the walk. If there is none, size stays as default-constructed.
    if (function != 0x020C) return true;
    size.height = std::abs(r.S16(6));
    size.width = std::abs(r.S16(8));
    return false;
  });
  return size;
}

}  // namespace

TMetafileSize ReadWmfSize(const std::vector<std::uint8_t>& file) { return PictureSize(file, ParseLayout(file)); }

void PlayWmf(const std::vector<std::uint8_t>& file, QPainter& painter, TMetafileSize size) {
  const WmfLayout layout = ParseLayout(file);
  const TMetafileSize picture = PictureSize(file, layout);
  // A picture with no extent draws nothing.
  if (picture.width < 1 || picture.height < 1) return;
  // For example, a 200 by 100 picture drawn at 100 by 50 gets a device-to-output scale of 0.5 on
  // both axes.
  TGdiPlayer gdi(painter, QSize(size.width, size.height));
  // The device is the picture at its own size, its pixels scaled onto the
  // output when that is smaller.
  gdi.SetDeviceToOutput(QTransform::fromScale(static_cast<double>(size.width) / picture.width,
                                              static_cast<double>(size.height) / picture.height));
  // The window the records set is mapped onto the picture; until they set
  // one, it is the placeable header's bounds.
  gdi.SetMapMode(8);
  // The viewport and window are set after the mapping mode and before any record, so records that
  // change them start from the picture's extent.
  gdi.SetViewportOrg(0, 0);
  gdi.SetViewportExt(picture.width, picture.height);
  if (layout.placeable) {
    gdi.SetWindowOrg(layout.bounds.left(), layout.bounds.top());
    gdi.SetWindowExt(layout.bounds.width(), layout.bounds.height());
  } else {
    // Without a placeable header, the window keeps its default origin and takes the picture's
    // extent, which came from the file's first window-extent record.
    gdi.SetWindowExt(picture.width, picture.height);
  }
  // The header's object count is reserved before any record creates an object.
  gdi.ReserveObjects(layout.objects);
  ForEachRecord(file, layout.records, [&gdi](std::uint16_t function, const TRecordReader& r) {
    // Every record up to the end record is played; PlayRecord skips functions it does not handle.
    PlayRecord(gdi, function, r);
    return true;
  });
}

}  // namespace pictova::imaging
