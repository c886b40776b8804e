/*
 * Replays GDI-style drawing calls, such as those read from a metafile, onto a QPainter over an
 * output of a fixed pixel size. The current state lives in dc_: the mapping settings, world
 * transform, pen, brush, font, palette, current position, clip and modes. SaveDC and RestoreDC
 * push and pop copies of dc_ on saved_. Coordinates go from logical units through the world
 * transform, the page-to-device mapping and device_to_output_ (see Full). Handles index the
 * objects_ table, which SelectObject copies from into dc_. The clip is kept in output pixels and
 * passed to the painter only when clip_dirty_ is set, just before drawing. Between BeginPath and
 * EndPath, drawing calls add to path_ instead of painting, and the Fill/Stroke/SelectClip path
 * calls then use closed_path_. Raster operations that Qt has no mode for are computed pixel by
 * pixel in RasterBlt.
 */
#include "imaging/formats/gdi_player.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLineF>
#include <algorithm>
#include <cmath>
#include <utility>

namespace pictova::imaging {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Output pixels of text at most: bigger fonts are not worth a glyph cache.
constexpr double kMaxFontPixels = 4096;
// Text placed farther than this from the picture is not drawn: it cannot
// reach it, and Qt places glyphs in fixed point, which it would overflow.
constexpr double kFarPixels = 1e7;

// Maps the vector (dx, dy) and not a point, so the translation drops out; under a scale of 2,
// Length(t, 3, 0) is 6. Pen widths, dash lengths and font heights are turned into pixels this way.
double Length(const QTransform& t, double dx, double dy) {
  return QLineF(t.map(QPointF(0, 0)), t.map(QPointF(dx, dy))).length();
}

// Only the listed codes have a matching Qt raster mode; any other gives SourceOver, which Bitmap
// takes as the sign to compute the operation itself, unless the code is the plain copy.
QPainter::CompositionMode BlitMode(std::uint32_t rop) {
  switch (rop) {
    case 0xEE0086:
      return QPainter::RasterOp_SourceOrDestination;
    case 0x8800C6:
      return QPainter::RasterOp_SourceAndDestination;
    case 0x660046:
      return QPainter::RasterOp_SourceXorDestination;
    case 0x440328:
      return QPainter::RasterOp_SourceAndNotDestination;
    case 0x330008:
      return QPainter::RasterOp_NotSource;
    case 0x1100A6:
      return QPainter::RasterOp_NotSourceAndNotDestination;
    case 0xBB0226:
      return QPainter::RasterOp_NotSourceOrDestination;
    default:
      return QPainter::CompositionMode_SourceOver;
  }
}

// The default palette: the 20 colours a device context starts with.
const std::vector<QRgb>& SystemPalette() {
  // Used whenever no palette is selected, both for palette-index colours and for PaletteColors.
  static const std::vector<QRgb> kEntries = {
      qRgb(0, 0, 0),       qRgb(128, 0, 0),     qRgb(0, 128, 0),     qRgb(128, 128, 0),   qRgb(0, 0, 128),
      qRgb(128, 0, 128),   qRgb(0, 128, 128),   qRgb(192, 192, 192), qRgb(192, 220, 192), qRgb(166, 202, 240),
      qRgb(255, 251, 240), qRgb(160, 160, 164), qRgb(128, 128, 128), qRgb(255, 0, 0),     qRgb(0, 255, 0),
      qRgb(255, 255, 0),   qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255),   qRgb(255, 255, 255)};
  return kEntries;
}

// Ids 0 to 4 are gray solid brushes from white to black, and id 5 is the null brush; for id 2, g
// is 128 and the colour is 0x808080. Any id above 5 gives nothing, so that SelectStockObject goes
// on to pens and fonts.
std::optional<TGdiBrush> StockBrush(std::uint32_t id) {
  static const int kGrays[] = {255, 192, 128, 64, 0};
  if (id > 5) return std::nullopt;
  TGdiBrush brush;
  if (id == 5) {
    brush.style = 1;  // NULL_BRUSH
    brush.color = 0;
  } else {
    const auto g = static_cast<std::uint32_t>(kGrays[id]);
    brush.color = g | (g << 8) | (g << 16);
  }
  return brush;
}

// Whether a ROP3 (by its index byte) reads the pattern (4), the source (2)
// or the destination (1): its result changes when that operand does.
bool RopUses(std::uint8_t index, int operand) {
  // i ^ operand pairs each input combination with the one that differs only in that operand; if
  // any pair gives different result bits, the operand matters. For index 0xF0 the result is the
  // pattern: operand 4 pairs bits 0 and 4, which differ, while operand 2 finds no pair that
  // differs.
  for (int i = 0; i < 8; ++i) {
    if (((index >> i) & 1) != ((index >> (i ^ operand)) & 1)) return true;
  }
  return false;
}

// A ROP3 on 24-bit values: bit i of the index is the result for pattern,
// source and destination bits i = P * 4 + S * 2 + D.
std::uint32_t Rop3(std::uint8_t index, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  // Each set bit i adds the AND of the three operands, each taken as is or complemented according
  // to the bits of i, over all 24 colour bits at once. For index 0xCC, bits 2, 3, 6 and 7 together
  // give s.
  std::uint32_t out = 0;
  for (int i = 0; i < 8; ++i) {
    if ((index >> i) & 1) out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  // The complements also set the top byte, so it is masked off.
  return out & 0xFFFFFF;
}

// An output coordinate as a whole pixel, kept within +-10^8 so that Qt's
// integer rectangles and regions built from it cannot overflow.
int OutputPixel(double v) { return std::isnan(v) ? 0 : static_cast<int>(std::lround(std::clamp(v, -1e8, 1e8))); }

// The part of a polygon inside a rectangle (Sutherland-Hodgman): inside
// the rectangle it covers the same points under either fill rule.
QPolygonF ClippedPolygon(QPolygonF polygon, const QRectF& window) {
  // Each pass clips the polygon against one side of the window, and the next side works on the
  // result.
  struct Edge {
    bool horizontal;  // tests y, else x
    double at;
    bool keep_below;
  };
  // The left side keeps x >= left, the right keeps x <= right, the top keeps y >= top and the
  // bottom keeps y <= bottom.
  const Edge edges[] = {{false, window.left(), false},
                        {false, window.right(), true},
                        {true, window.top(), false},
                        {true, window.bottom(), true}};
  for (const Edge& edge : edges) {
    auto value = [&](const QPointF& p) { return edge.horizontal ? p.y() : p.x(); };
    auto inside = [&](const QPointF& p) { return edge.keep_below ? value(p) <= edge.at : value(p) >= edge.at; };
    QPolygonF kept;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
      // For the first vertex the previous one is the last, so the closing edge is clipped as well.
      const QPointF& from = polygon[i == 0 ? polygon.size() - 1 : i - 1];
      const QPointF& to = polygon[i];
      if (inside(to) != inside(from)) {
        // This runs only when the two ends lie on different sides, so their values differ and the
        // division is by a nonzero amount; f is the fraction of the way from `from` at which the
        // line is crossed.
        const double f = (edge.at - value(from)) / (value(to) - value(from));
        kept.append(from + (to - from) * f);
      }
      if (inside(to)) kept.append(to);
    }
    polygon = kept;
  }
  return polygon;
}

// A polygon of output pixels as a region, only as far as it lies within
// `window`: Qt builds a polygon's region a scan line at a time, and one
// that reaches far off the picture would take it millions of them.
QRegion PolygonRegion(const QPolygonF& polygon, const QRectF& window, Qt::FillRule rule = Qt::OddEvenFill) {
  // Clipping comes before rounding, so OutputPixel's clamp never squashes far vertices of a
  // polygon that crosses the window.
  const QPolygonF clipped = ClippedPolygon(polygon, window);
  QPolygon pixels;
  pixels.reserve(clipped.size());
  for (const QPointF& p : clipped) pixels.append(QPoint(OutputPixel(p.x()), OutputPixel(p.y())));
  return QRegion(pixels, rule);
}

// A rectangle (right and bottom edges out) mapped to output pixels: edges
// rounded when the mapping keeps axes, else the polygon it becomes, as
// far as it lies within `window`.
QRegion MappedRegion(const QRectF& rect, const QTransform& t, const QRectF& window) {
  // Translation and scale keep the rectangle axis-aligned. The corners of a QRect are inclusive,
  // so 1 is taken off the right and bottom: logical 0..10 at scale 1 gives pixels 0 to 9.
  if (t.type() <= QTransform::TxScale) {
    const QRectF r = t.mapRect(rect.normalized());
    return QRegion(QRect(QPoint(OutputPixel(r.left()), OutputPixel(r.top())),
                         QPoint(OutputPixel(r.right()) - 1, OutputPixel(r.bottom()) - 1)));
  }
  // Under rotation or shear the four corners become a polygon, whose region is built only as far
  // as it lies within the window.
  return PolygonRegion(t.map(QPolygonF(rect)), window);
}

QRegion Shifted(const QRegion& region, int by, bool horizontal) {
  return horizontal ? region.translated(by, 0) : region.translated(0, by);
}

// The pixels of a region whose neighbours up to `reach` away along one axis
// all lie in it. Runs of 2 * reach + 1 pixels are built by doubling, so the
// work grows with the logarithm of the reach.
QRegion Shrunk(const QRegion& region, int reach, bool horizontal) {
  // Works on the binary form of the run length. power marks pixels that start a run of
  // power_length, doubled each round by ANDing it with itself shifted. For reach 1, the length is
  // 3 (binary 11): result first takes runs of 1, then ANDs with runs of 2 that start one pixel on,
  // which gives starts of runs of 3.
  int length = 2 * reach + 1, result_length = 0, power_length = 1;
  QRegion result, power = region;  // pixels that start a run of that length
  while (length > 0) {
    if (length & 1) {
      // Shifting by a negative amount puts a pixel in the shifted region when the pixel that many
      // places further on is in the original.
      result = result_length == 0 ? power : result & Shifted(power, -result_length, horizontal);
      result_length += power_length;
    }
    length >>= 1;
    if (length > 0) {
      power &= Shifted(power, -power_length, horizontal);
      power_length *= 2;
    }
  }
  // The result marks the start of each run; moving it on by reach puts each mark on the centre of
  // its run.
  return Shifted(result, reach, horizontal);
}

constexpr std::uint32_t kSrcCopy = 0x00CC0020;
constexpr std::uint32_t kPatCopy = 0x00F00021;
// Under Rop3 this index gives the destination bit unchanged, so RasterBlt skips such pixels.
constexpr std::uint8_t kKeepDestination = 0xAA;
// Frame strokes wider than this many pixels are cut to it.
constexpr int kMaxFramePixels = 4096;

}  // namespace

TGdiPlayer::TGdiPlayer(QPainter& painter, QSize output) : painter_(painter), output_(QPoint(0, 0), output) {
  // Antialiasing is off so that edges and raster operations fall on whole pixels.
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // A picture that draws before selecting anything gets this fill, pen and font.
  SelectStockObject(0);   // white brush
  SelectStockObject(7);   // black pen
  SelectStockObject(13);  // system font
}

// ---- Mapping.

void TGdiPlayer::SetDeviceResolution(double x_per_mm, double y_per_mm) {
  // Resolutions that are zero, negative or not finite are ignored and the previous value is kept.
  if (x_per_mm > 0 && std::isfinite(x_per_mm)) x_per_mm_ = x_per_mm;
  if (y_per_mm > 0 && std::isfinite(y_per_mm)) y_per_mm_ = y_per_mm;
}

void TGdiPlayer::SetMapMode(int mode) {
  // Modes outside 1..8 leave the current mode in place.
  if (mode >= 1 && mode <= 8) dc_.map_mode = mode;
}
void TGdiPlayer::SetWindowOrg(double x, double y) { dc_.window_org = QPointF(x, y); }
void TGdiPlayer::SetWindowExt(double x, double y) {
  // Zero extents are refused, because PageToDevice divides the viewport extent by the window
  // extent.
  if (x != 0 && y != 0) dc_.window_ext = QPointF(x, y);
}
void TGdiPlayer::SetViewportOrg(double x, double y) { dc_.viewport_org = QPointF(x, y); }
void TGdiPlayer::SetViewportExt(double x, double y) {
  if (x != 0 && y != 0) dc_.viewport_ext = QPointF(x, y);
}
void TGdiPlayer::OffsetWindowOrg(double dx, double dy) { dc_.window_org += QPointF(dx, dy); }
void TGdiPlayer::OffsetViewportOrg(double dx, double dy) { dc_.viewport_org += QPointF(dx, dy); }
void TGdiPlayer::ScaleWindowExt(double x_num, double x_den, double y_num, double y_den) {
  // A window extent of 100 scaled by 3/2 becomes 150; a result with a zero in it is then refused
  // by SetWindowExt.
  if (x_den != 0 && y_den != 0) SetWindowExt(dc_.window_ext.x() * x_num / x_den, dc_.window_ext.y() * y_num / y_den);
}
void TGdiPlayer::ScaleViewportExt(double x_num, double x_den, double y_num, double y_den) {
  if (x_den != 0 && y_den != 0) {
    SetViewportExt(dc_.viewport_ext.x() * x_num / x_den, dc_.viewport_ext.y() * y_num / y_den);
  }
}
void TGdiPlayer::SetWorldTransform(const QTransform& transform) { dc_.world = transform; }
void TGdiPlayer::ModifyWorldTransform(const QTransform& transform, int mode) {
  // Mode 1 resets to the identity. Mode 2 applies the given transform before the current one and
  // mode 3 after it, as Qt maps with row vectors. Mode 4 replaces the transform; other modes are
  // ignored.
  switch (mode) {
    case 1:
      dc_.world = QTransform();
      break;
    case 2:
      dc_.world = transform * dc_.world;
      break;
    case 3:
      dc_.world = dc_.world * transform;
      break;
    case 4:
      dc_.world = transform;
      break;
    default:
      break;
  }
}

QTransform TGdiPlayer::PageToDevice() const {
  double sx = 1, sy = 1;
  // Mode 1, and any mode not listed, maps one unit to one device pixel.
  switch (dc_.map_mode) {
    case 2:
      // The metric modes give units per millimetre times the device resolution, with y negated so
      // that y grows upward. In mode 2 at 4 pixels per mm, sx is 0.4, so 10 units (1 mm) become 4
      // pixels.
      sx = 0.1 * x_per_mm_, sy = -0.1 * y_per_mm_;
      break;
    case 3:
      sx = 0.01 * x_per_mm_, sy = -0.01 * y_per_mm_;
      break;
    case 4:
      sx = 0.254 * x_per_mm_, sy = -0.254 * y_per_mm_;
      break;
    case 5:
      sx = 0.0254 * x_per_mm_, sy = -0.0254 * y_per_mm_;
      break;
    case 6:
      sx = 25.4 / 1440 * x_per_mm_, sy = -25.4 / 1440 * y_per_mm_;
      break;
    case 7:
    case 8:
      sx = dc_.viewport_ext.x() / dc_.window_ext.x();
      sy = dc_.viewport_ext.y() / dc_.window_ext.y();
      // Mode 7 uses the smaller scale on both axes and keeps each axis's sign. A viewport of 200
      // by 100 over a window of 100 by 100 gives 2 and 1, and then 1 on both axes.
      if (dc_.map_mode == 7) {
        const double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default:
      break;
  }
  // The window origin is moved to 0, then scaled, then moved to the viewport origin.
  return QTransform::fromTranslate(-dc_.window_org.x(), -dc_.window_org.y()) * QTransform::fromScale(sx, sy) *
         QTransform::fromTranslate(dc_.viewport_org.x(), dc_.viewport_org.y());
}

// The world transform applies first, then the page mapping, then the device-to-output pixels.
QTransform TGdiPlayer::Full() const { return dc_.world * PageToDevice() * device_to_output_; }

// Every drawing call returns early when this is false. Transforms with non-finite or huge
// coefficients, or a near-zero determinant, are refused, so later mapping and inversion stay
// finite.
bool TGdiPlayer::Usable(const QTransform& t) const {
  const double v[] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
  for (double x : v) {
    if (!std::isfinite(x) || std::fabs(x) > 1e9) return false;
  }
  return std::fabs(t.determinant()) > 1e-12;
}

// ---- Objects.

void TGdiPlayer::ReserveObjects(std::size_t count) { objects_.resize(std::min(count, kMaxObjects)); }

// The lowest empty slot is filled first, so handles freed by DeleteObject are reused. Once the
// table holds kMaxObjects, a further object is dropped.
void TGdiPlayer::AddObject(TGdiObject object) {
  for (TGdiObject& slot : objects_) {
    if (std::holds_alternative<std::monostate>(slot)) {
      slot = std::move(object);
      return;
    }
  }
  if (objects_.size() < kMaxObjects) objects_.push_back(std::move(object));
}

void TGdiPlayer::SetObject(std::uint32_t index, TGdiObject object) {
  // Indices at or past the limit are ignored; growing the table fills the gap with empty slots.
  if (index >= kMaxObjects) return;
  if (index >= objects_.size()) objects_.resize(index + 1);
  objects_[index] = std::move(object);
}

void TGdiPlayer::SelectObject(std::uint32_t index) {
  // The high bit marks a stock object id instead of a table index.
  if (index & 0x80000000u) {
    SelectStockObject(index & 0x7FFFFFFFu);
    return;
  }
  if (index >= objects_.size()) return;
  const TGdiObject& object = objects_[index];
  // The object is copied into dc_, so a later DeleteObject does not change what is selected.
  if (const auto* pen = std::get_if<TGdiPen>(&object)) dc_.pen = *pen;
  if (const auto* brush = std::get_if<TGdiBrush>(&object)) dc_.brush = *brush;
  if (const auto* font = std::get_if<TGdiFont>(&object)) dc_.font = *font;
  // Selecting a region replaces the clip (mode 5), reading the region in logical units.
  if (const auto* region = std::get_if<TGdiRegion>(&object)) SelectClipRegion(region->region, 5, ruLogical);
}

std::optional<TGdiBrush> TGdiPlayer::BrushOf(std::uint32_t index) const {
  // Used to look up a brush by handle without selecting it; a stock id, an out-of-range index or
  // another kind of object gives its own answer or nothing.
  if (index & 0x80000000u) return StockBrush(index & 0x7FFFFFFFu);
  if (index >= objects_.size()) return std::nullopt;
  if (const auto* brush = std::get_if<TGdiBrush>(&objects_[index])) return *brush;
  return std::nullopt;
}

const TGdiRegion* TGdiPlayer::RegionOf(std::uint32_t index) const {
  return index < objects_.size() ? std::get_if<TGdiRegion>(&objects_[index]) : nullptr;
}

// ---- Palettes.

const TGdiPalette* TGdiPlayer::PaletteAt(std::optional<std::uint32_t> index) const {
  // No index, an out-of-range index or a slot holding another kind of object all give null.
  if (!index || *index >= objects_.size()) return nullptr;
  return std::get_if<TGdiPalette>(&objects_[*index]);
}

TGdiPalette* TGdiPlayer::PaletteAt(std::optional<std::uint32_t> index) {
  // Shares the const lookup, so both overloads follow the same rules.
  return const_cast<TGdiPalette*>(std::as_const(*this).PaletteAt(index));
}

void TGdiPlayer::SelectPalette(std::uint32_t index) {
  // A handle that is not a palette leaves no palette selected, so colours then come from
  // SystemPalette.
  dc_.palette.reset();
  if (PaletteAt(index) != nullptr) dc_.palette = index;
}

void TGdiPlayer::SetPaletteEntries(std::optional<std::uint32_t> index, std::size_t start,
                                   const std::vector<QRgb>& entries) {
  // With no index given, the selected palette is changed.
  TGdiPalette* palette = PaletteAt(index ? index : dc_.palette);
  if (palette == nullptr) return;
  // Entries that would fall past the palette's end are dropped; a start beyond the end changes
  // nothing.
  for (std::size_t i = 0; i < entries.size() && start + i < palette->entries.size(); ++i) {
    palette->entries[start + i] = entries[i];
  }
}

void TGdiPlayer::ResizePalette(std::optional<std::uint32_t> index, std::size_t count) {
  TGdiPalette* palette = PaletteAt(index ? index : dc_.palette);
  // Counts outside 1..1024 are ignored, and entries added by growing start black.
  if (palette != nullptr && count >= 1 && count <= 1024) palette->entries.resize(count, qRgb(0, 0, 0));
}

std::vector<QRgb> TGdiPlayer::PaletteColors() const {
  const TGdiPalette* palette = PaletteAt(dc_.palette);
  return palette != nullptr ? palette->entries : SystemPalette();
}

QColor TGdiPlayer::Color(TGdiColor color) const {
  // A top byte of 1 means a palette index in the low 16 bits: 0x01000005 is entry 5 of the
  // selected or system palette. An index past the end uses entry 0, and an empty palette gives
  // black.
  if ((color >> 24) == 1) {
    const TGdiPalette* palette = PaletteAt(dc_.palette);
    const std::vector<QRgb>& entries = palette != nullptr ? palette->entries : SystemPalette();
    const std::size_t index = color & 0xFFFF;
    if (entries.empty()) return QColor(0, 0, 0);
    return QColor(entries[index < entries.size() ? index : 0]);
  }
  // Otherwise red is the low byte, then green, then blue, so 0x0000FF is pure red.
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

void TGdiPlayer::SelectStockObject(std::uint32_t id) {
  // Brush ids 0 to 5 are handled first; all other ids go to the switch.
  if (const std::optional<TGdiBrush> brush = StockBrush(id)) {
    dc_.brush = *brush;
    return;
  }
  auto pen = [this](std::uint32_t style, TGdiColor color) {
    dc_.pen = TGdiPen{};
    dc_.pen.style = style;
    dc_.pen.color = color;
  };
  // Id 6 is a white pen and id 7 a black one; id 8 has pen style 5, which DrawOutput never
  // strokes. The font ids all reset to the default TGdiFont.
  switch (id) {
    case 6:
      pen(0, 0xFFFFFF);
      break;
    case 7:
      pen(0, 0);
      break;
    case 8:
      pen(5, 0);
      break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case 17:
      dc_.font = TGdiFont{};
      break;
    default:
      break;
  }
}

void TGdiPlayer::DeleteObject(std::uint32_t index) {
  // Emptying the slot lets AddObject reuse it; dc_ holds its own copies, so what is selected stays
  // in effect.
  if (index < objects_.size()) objects_[index] = std::monostate{};
}

// ---- Saved states.

void TGdiPlayer::SaveDC() {
  // When the stack is full, the oldest saved state is dropped.
  if (saved_.size() >= kMaxSavedStates) saved_.erase(saved_.begin());
  saved_.push_back(dc_);
}

void TGdiPlayer::RestoreDC(int which) {
  // A negative value counts back from the newest saved state, and a positive one is 1-based from
  // the oldest. With 3 saved, -1 and 3 both pick index 2. Zero or an index out of range does
  // nothing.
  const long long index = which < 0 ? static_cast<long long>(saved_.size()) + which : which - 1LL;
  if (which == 0 || index < 0 || index >= static_cast<long long>(saved_.size())) return;
  dc_ = saved_[static_cast<std::size_t>(index)];
  // The restored state and every newer one are removed from the stack.
  saved_.resize(static_cast<std::size_t>(index));
  clip_dirty_ = true;
}

// ---- Clipping.

QRectF TGdiPlayer::RegionWindow() const {
  // The picture and as much again on every side, for clip regions that a
  // later offset moves in.
  const double w = std::max(output_.width(), 1), h = std::max(output_.height(), 1);
  // For a 100 by 50 output the window runs from (-100, -50) to (200, 100).
  return QRectF(output_).adjusted(-w, -h, w, h);
}

QRegion TGdiPlayer::OutputRegionOf(const QRectF& logical) const {
  const QTransform t = Full();
  // A mapping that cannot be used gives an empty region, so intersecting with it leaves nothing
  // drawable.
  return Usable(t) ? MappedRegion(logical, t, RegionWindow()) : QRegion();
}

void TGdiPlayer::IntersectClipRect(const QRectF& rect) {
  const QRegion r = OutputRegionOf(rect);
  // With no clip yet, the rectangle itself becomes the clip.
  dc_.clip = dc_.clip ? *dc_.clip & r : r;
  clip_dirty_ = true;
}

void TGdiPlayer::ExcludeClipRect(const QRectF& rect) {
  // With no clip, excluding starts from the whole output.
  const QRegion base = dc_.clip ? *dc_.clip : QRegion(output_);
  dc_.clip = base - OutputRegionOf(rect);
  clip_dirty_ = true;
}

void TGdiPlayer::OffsetClipRegion(double dx, double dy) {
  if (!dc_.clip) return;
  const QTransform t = Full();
  if (!Usable(t)) return;
  // The offset is mapped as a vector, so the origin's translation drops out; the shift is then
  // rounded to whole pixels.
  const QPointF d = t.map(QPointF(dx, dy)) - t.map(QPointF(0, 0));
  dc_.clip->translate(OutputPixel(d.x()), OutputPixel(d.y()));
  clip_dirty_ = true;
}

QRegion TGdiPlayer::OutputRegionOf(const QRegion& region, TRegionUnits units) const {
  // Device-unit regions skip the world and page mappings.
  const QTransform t = units == ruLogical ? Full() : device_to_output_;
  if (!Usable(t)) return QRegion();
  const QRectF window = RegionWindow();
  QRegion output;
  // Each rectangle of the region is mapped on its own and the results are joined.
  for (const QRect& r : region) output += MappedRegion(QRectF(r), t, window);
  return output;
}

void TGdiPlayer::SelectClipRegion(const std::optional<QRegion>& region, int mode, TRegionUnits units) {
  if (!region) {
    // A missing region counts only in mode 5, where it removes the clip; the other modes ignore
    // it.
    if (mode == 5) {
      dc_.clip.reset();
      clip_dirty_ = true;
    }
    return;
  }
  CombineClip(OutputRegionOf(*region, units), mode);
}

// The region is already in output pixels. Mode 1 intersects, 2 joins, 3 takes the symmetric
// difference, 4 subtracts and 5 replaces. No clip stands for the whole output, so a join with no
// clip leaves it unclipped.
void TGdiPlayer::CombineClip(const QRegion& region, int mode) {
  clip_dirty_ = true;
  const QRegion all(output_);
  switch (mode) {
    case 1:
      dc_.clip = (dc_.clip ? *dc_.clip : all) & region;
      break;
    case 2:
      if (dc_.clip) dc_.clip = *dc_.clip | region;
      break;
    case 3:
      dc_.clip = (dc_.clip ? *dc_.clip : all) ^ region;
      break;
    case 4:
      dc_.clip = (dc_.clip ? *dc_.clip : all) - region;
      break;
    case 5:
      dc_.clip = region;
      break;
    default:
      break;
  }
}

void TGdiPlayer::SelectClipPath(int mode) {
  // A path still open is ended first. closed_path_ is already in output pixels, so no mapping is
  // applied, and the path is used up afterwards.
  if (path_) EndPath();
  const QRegion region = PolygonRegion(closed_path_.toFillPolygon(), RegionWindow(),
                                       closed_path_.fillRule() == Qt::WindingFill ? Qt::WindingFill : Qt::OddEvenFill);
  closed_path_ = QPainterPath();
  CombineClip(region, mode);  // in output pixels already
}

void TGdiPlayer::ApplyClip() {
  // The painter's clip is set only after a change, right before drawing. Each call that changes
  // dc_.clip or restores a state sets clip_dirty_.
  if (!clip_dirty_) return;
  if (dc_.clip) {
    painter_.setClipRegion(*dc_.clip);
  } else {
    painter_.setClipping(false);
  }
  clip_dirty_ = false;
}

// ---- Pens, brushes, raster operations.

void TGdiPlayer::ApplyRop(int rop2) {
  // Indexed by the mix code 1..16. Entry 0 is never used, and entries 11 and 13 draw plainly; code
  // 11 never reaches here from DrawOutput, which returns before this call.
  static const QPainter::CompositionMode kModes[17] = {
      QPainter::CompositionMode_SourceOver,
      QPainter::RasterOp_ClearDestination,
      QPainter::RasterOp_NotSourceAndNotDestination,
      QPainter::RasterOp_NotSourceAndDestination,
      QPainter::RasterOp_NotSource,
      QPainter::RasterOp_SourceAndNotDestination,
      QPainter::RasterOp_NotDestination,
      QPainter::RasterOp_SourceXorDestination,
      QPainter::RasterOp_NotSourceOrNotDestination,
      QPainter::RasterOp_SourceAndDestination,
      QPainter::RasterOp_NotSourceXorDestination,
      QPainter::CompositionMode_SourceOver,
      QPainter::RasterOp_NotSourceOrDestination,
      QPainter::CompositionMode_SourceOver,
      QPainter::RasterOp_SourceOrNotDestination,
      QPainter::RasterOp_SourceOrDestination,
      QPainter::RasterOp_SetDestination,
  };
  painter_.setCompositionMode(rop2 >= 1 && rop2 <= 16 ? kModes[rop2] : QPainter::CompositionMode_SourceOver);
}

QPen TGdiPlayer::OutputPen(const QTransform& t, const QPainterPath& outline) const {
  const TGdiPen& gdi = dc_.pen;
  QPen pen(Color(gdi.color));
  // The width goes through the transform's x length. Up to 1.5 pixels the pen is cosmetic (width
  // 0, one pixel whatever the scale): width 3 at scale 0.4 gives 1.2, so it is cosmetic.
  const double width = gdi.width > 0 ? Length(t, gdi.width, 0) : 0;
  const bool cosmetic = width <= 1.5;
  pen.setWidthF(cosmetic ? 0 : width);
  if (cosmetic) {
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
  } else {
    // Cap and join bits count only for wide pens; any value not listed gives round.
    const std::uint32_t cap = gdi.style & 0xF00, join = gdi.style & 0xF000;
    pen.setCapStyle(cap == 0x100 ? Qt::SquareCap : cap == 0x200 ? Qt::FlatCap : Qt::RoundCap);
    pen.setJoinStyle(join == 0x1000 ? Qt::BevelJoin : join == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin);
  }
  // A dash pattern over a huge outline would cost millions of dashes.
  const QRectF bounds = outline.controlPointRect();
  // For an 800 by 600 output the limit is 51200 pixels; a larger outline is drawn solid.
  const double limit = 64.0 * std::max(output_.width(), output_.height());
  const bool dash_ok = bounds.width() < limit && bounds.height() < limit;
  switch (gdi.style & 0xF) {
    case 1:
      if (dash_ok) pen.setStyle(Qt::DashLine);
      break;
    case 2:
    case 8:
      if (dash_ok) pen.setStyle(Qt::DotLine);
      break;
    case 3:
      if (dash_ok) pen.setStyle(Qt::DashDotLine);
      break;
    case 4:
      if (dash_ok) pen.setStyle(Qt::DashDotDotLine);
      break;
    case 5:
      pen.setStyle(Qt::NoPen);
      break;
    case 7: {
      QList<qreal> pattern;
      // Qt measures dash patterns in pen widths, so each dash (at least one pixel) is divided by
      // the width.
      const double unit = std::max(1.0, cosmetic ? 1.0 : width);
      for (double d : gdi.dashes) pattern.push_back(std::max(1.0, Length(t, d, 0)) / unit);
      // A pattern with fewer than two entries or an odd count is ignored, and the line stays
      // solid.
      if (dash_ok && pattern.size() >= 2 && pattern.size() % 2 == 0) pen.setDashPattern(pattern);
      break;
    }
    default:
      break;
  }
  return pen;
}

QBrush TGdiPlayer::OutputBrush(const TGdiBrush& brush) const {
  // Style 0 is solid and 2 is hatched, with hatch values 0..5 (any other becomes solid). Styles 3,
  // 5 and 6 use the pattern image, or the colour when there is none. Everything else, the null
  // style 1 among them, gives no brush.
  switch (brush.style) {
    case 0:
      return QBrush(Color(brush.color));
    case 2: {
      static const Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
      return QBrush(Color(brush.color), brush.hatch < 6 ? kHatches[brush.hatch] : Qt::SolidPattern);
    }
    case 3:
    case 5:
    case 6:
      return brush.pattern.isNull() ? QBrush(Color(brush.color)) : QBrush(brush.pattern);
    default:
      return QBrush(Qt::NoBrush);
  }
}

// ---- Drawing.

void TGdiPlayer::DrawOutput(const QPainterPath& output, bool fill, bool stroke) {
  if (dc_.rop2 == 11) return;  // R2_NOP
  ApplyClip();
  ApplyRop(dc_.rop2);
  // Opaque background mode fills the gaps of hatched brushes and dashed pens with the background
  // colour.
  painter_.setBackgroundMode(dc_.bk_mode == 2 ? Qt::OpaqueMode : Qt::TransparentMode);
  painter_.setBackground(Color(dc_.bk_color));
  // Style 1 is the null brush, which fills nothing.
  if (fill && dc_.brush.style != 1) {
    QPainterPath filled = output;
    filled.setFillRule(dc_.fill_mode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
    painter_.fillPath(filled, OutputBrush(dc_.brush));
  }
  // The pen is built against Full() so that its width and dashes follow the mapping.
  if (stroke && (dc_.pen.style & 0xF) != 5) painter_.strokePath(output, OutputPen(Full(), output));
  // The mode is reset so that the mix does not carry over to other calls that paint directly.
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TGdiPlayer::Draw(const QPainterPath& logical, bool fill, bool stroke, bool closed_figure) {
  const QTransform t = Full();
  if (!Usable(t)) return;
  Emit(t.map(logical), fill, stroke, closed_figure);
}

void TGdiPlayer::Emit(const QPainterPath& output, bool fill, bool stroke, bool closed_figure) {
  // While a path is open, output is recorded and not painted. Closed figures start their own
  // subpaths, and open strokes are joined onto the last one, so LineTo after LineTo builds one
  // figure.
  if (path_) {
    if (closed_figure) {
      path_->addPath(output);
    } else {
      path_->connectPath(output);
    }
    return;
  }
  DrawOutput(output, fill, stroke);
}

void TGdiPlayer::DrawBox(const QRectF& box, const std::function<void(QPainterPath&, const QRectF&)>& shape) {
  const QTransform t = Full();
  if (!Usable(t)) return;
  QPainterPath path;
  // Box (0, 0, 10, 10) at scale 2 maps to 0..20 and is trimmed to 0..19, so the shape covers 20
  // pixels.
  if (t.type() <= QTransform::TxScale) {
    // The screen leaves a box's right and bottom edges out.
    QRectF output = t.mapRect(box.normalized());
    output.adjust(0, 0, -1, -1);
    shape(path, output.normalized());
    Emit(path, true, true, true);
  } else {
    // Rotated or sheared boxes are shaped in logical units and mapped whole, without the one-pixel
    // trim.
    shape(path, box.normalized());
    Emit(t.map(path), true, true, true);
  }
}

void TGdiPlayer::MoveTo(QPointF p) {
  dc_.position = p;
  const QTransform t = Full();
  // Inside a path, a move starts a new subpath at the mapped point.
  if (path_ && Usable(t)) path_->moveTo(t.map(p));
}

void TGdiPlayer::LineTo(QPointF p) {
  QPainterPath line;
  // The line starts at the current position, and the position moves to p only after drawing.
  line.moveTo(dc_.position);
  line.lineTo(p);
  Draw(line, false, true, false);
  dc_.position = p;
}

void TGdiPlayer::Polyline(const QPolygonF& points) {
  // Neither reads nor moves the current position. In a path the polyline is added as a separate
  // subpath, not joined to the previous figure.
  if (points.size() < 2) return;
  QPainterPath path;
  path.addPolygon(points);
  if (path_) {
    const QTransform t = Full();
    if (Usable(t)) path_->addPath(t.map(path));
    return;
  }
  Draw(path, false, true, false);
}

void TGdiPlayer::PolylineTo(const QPolygonF& points) {
  if (points.isEmpty()) return;
  QPainterPath path;
  // Starts at the current position and leaves it on the last point.
  path.moveTo(dc_.position);
  for (const QPointF& p : points) path.lineTo(p);
  Draw(path, false, true, false);
  dc_.position = points.back();
}

void TGdiPlayer::PolyBezier(const QPolygonF& points) {
  if (points.size() < 4) return;
  QPainterPath path;
  path.moveTo(points[0]);
  // Takes a start point and then three points per curve; points left over are ignored, so 6 points
  // draw one curve and points 4 and 5 are dropped.
  for (qsizetype i = 1; i + 2 < points.size(); i += 3) path.cubicTo(points[i], points[i + 1], points[i + 2]);
  if (path_) {
    const QTransform t = Full();
    if (Usable(t)) path_->addPath(t.map(path));
    return;
  }
  Draw(path, false, true, false);
}

void TGdiPlayer::PolyBezierTo(const QPolygonF& points) {
  if (points.size() < 3) return;
  QPainterPath path;
  path.moveTo(dc_.position);
  qsizetype i = 0;
  // With 5 points only one curve fits: i stops at 3 and the position becomes points[2].
  for (; i + 2 < points.size(); i += 3) path.cubicTo(points[i], points[i + 1], points[i + 2]);
  Draw(path, false, true, false);
  dc_.position = points[i - 1];
}

void TGdiPlayer::PolyDraw(const QPolygonF& points, const std::vector<std::uint8_t>& types) {
  QPainterPath path;
  path.moveTo(dc_.position);
  for (qsizetype i = 0; i < points.size() && static_cast<std::size_t>(i) < types.size(); ++i) {
    // The low bit is the close flag and is stripped here. Type 6 moves, and type 4 starts a curve
    // that needs two more points; anything else, including a curve start too near the end, draws a
    // line.
    const std::uint8_t type = types[static_cast<std::size_t>(i)] & 0xFE;
    if (type == 6) {
      path.moveTo(points[i]);
    } else if (type == 4 && i + 2 < points.size()) {
      path.cubicTo(points[i], points[i + 1], points[i + 2]);
      i += 2;
    } else {
      path.lineTo(points[i]);
    }
    // The close flag read is that of the point just used, which after a curve is its third point.
    if (types[static_cast<std::size_t>(std::min<qsizetype>(i, points.size() - 1))] & 1) path.closeSubpath();
  }
  // The position is set before drawing, as Draw does not read it.
  if (!points.isEmpty()) dc_.position = points.back();
  Draw(path, false, true, false);
}

void TGdiPlayer::Polygon(const QPolygonF& points) {
  // Closed, filled and stroked; fewer than two points draws nothing.
  if (points.size() < 2) return;
  QPainterPath path;
  path.addPolygon(points);
  path.closeSubpath();
  Draw(path, true, true, true);
}

void TGdiPlayer::PolyPolygon(const std::vector<QPolygonF>& polygons) {
  QPainterPath path;
  for (const QPolygonF& polygon : polygons) {
    // All polygons go into one path, so the fill rule works across them and overlaps can leave
    // holes.
    if (polygon.size() < 2) continue;
    path.addPolygon(polygon);
    path.closeSubpath();
  }
  Draw(path, true, true, true);
}

void TGdiPlayer::PolyPolyline(const std::vector<QPolygonF>& polylines) {
  QPainterPath path;
  for (const QPolygonF& line : polylines) {
    if (line.size() >= 2) path.addPolygon(line);
  }
  if (path_) {
    const QTransform t = Full();
    if (Usable(t)) path_->addPath(t.map(path));
    return;
  }
  Draw(path, false, true, false);
}

void TGdiPlayer::Rectangle(const QRectF& box) {
  DrawBox(box, [](QPainterPath& path, const QRectF& r) { path.addRect(r); });
}

void TGdiPlayer::RoundRect(const QRectF& box, double corner_width, double corner_height) {
  // The corner ellipse scales with the box.
  const double rx = box.width() != 0 ? std::fabs(corner_width / box.width()) * 100 : 0;
  // Qt's RelativeSize takes radii as a percentage of half the box, and the corner value is a full
  // ellipse width. A box 200 wide with corner 50 gives 25, a radius of 25; values are capped at
  // 100.
  const double ry = box.height() != 0 ? std::fabs(corner_height / box.height()) * 100 : 0;
  DrawBox(box, [rx, ry](QPainterPath& path, const QRectF& r) {
    path.addRoundedRect(r, std::min(rx, 100.0), std::min(ry, 100.0), Qt::RelativeSize);
  });
}

void TGdiPlayer::Ellipse(const QRectF& box) {
  DrawBox(box, [](QPainterPath& path, const QRectF& r) { path.addEllipse(r); });
}

QPainterPath TGdiPlayer::ArcPath(const QRectF& box, QPointF start, QPointF end, TArcKind kind, bool clockwise,
                                 QPointF* arc_start, QPointF* arc_end) {
  const QPointF c = box.center();
  const double rx = box.width() / 2, ry = box.height() / 2;
  // Qt's angles are parametric: the radial through a point meets the
  // ellipse at parameter atan2(-dy * rx, dx * ry).
  auto angle = [&](QPointF p) { return std::atan2(-(p.y() - c.y()) * rx, (p.x() - c.x()) * ry) * 180 / kPi; };
  const double a0 = angle(start);
  double sweep = angle(end) - a0;
  // Counter-clockwise sweeps lie in (0, 360] and clockwise ones in [-360, 0), so equal start and
  // end points give a full ellipse. From 90 degrees to 0 counter-clockwise the sweep is -90 + 360
  // = 270.
  if (!clockwise && sweep <= 0) sweep += 360;
  if (clockwise && sweep >= 0) sweep -= 360;
  auto at = [&](double degrees) {
    const double r = degrees * kPi / 180;
    return QPointF(c.x() + rx * std::cos(r), c.y() - ry * std::sin(r));
  };
  *arc_start = at(a0);
  *arc_end = at(a0 + sweep);
  QPainterPath path;
  // A pie runs from the centre and back; a chord closes the arc with a straight line; a plain arc
  // and ArcTo stay open.
  if (kind == akPie) {
    path.moveTo(c);
    path.arcTo(box, a0, sweep);
    path.closeSubpath();
  } else {
    path.arcMoveTo(box, a0);
    path.arcTo(box, a0, sweep);
    if (kind == akChord) path.closeSubpath();
  }
  return path;
}

void TGdiPlayer::Arc(const QRectF& box, QPointF start, QPointF end, TArcKind kind) {
  const QTransform t = Full();
  if (!Usable(t)) return;
  const bool closed = kind == akPie || kind == akChord;
  const QPointF from = t.map(dc_.position);
  QPointF first, last;
  QPainterPath output;
  // Same one-pixel trim as DrawBox; start and end are mapped so that the angles are taken in
  // output pixels.
  if (t.type() <= QTransform::TxScale) {
    // In output pixels, as a box is drawn: counter-clockwise is as seen.
    QRectF r = t.mapRect(box.normalized());
    r.adjust(0, 0, -1, -1);
    output = ArcPath(r.normalized(), t.map(start), t.map(end), kind, dc_.arc_direction == 2, &first, &last);
    // The arc's end is mapped back to logical units for the current position.
    if (kind == akArcTo) dc_.position = t.inverted().map(last);
  } else {
    // Counter-clockwise as seen in the output, whatever the mapping flips.
    const bool clockwise = (dc_.arc_direction == 2) != (t.determinant() < 0);
    const QPainterPath logical = ArcPath(box.normalized(), start, end, kind, clockwise, &first, &last);
    output = t.map(logical);
    first = t.map(first);
    // Here `last` is already in logical units.
    if (kind == akArcTo) dc_.position = last;
  }
  // ArcTo first draws a line from the current position to the arc's start.
  if (kind == akArcTo) {
    QPainterPath joined;
    joined.moveTo(from);
    joined.lineTo(first);
    joined.connectPath(output);
    output = joined;
  }
  // Only pies and chords are filled and closed.
  Emit(output, closed, true, closed);
}

void TGdiPlayer::AngleArc(QPointF centre, double radius, double start_degrees, double sweep_degrees) {
  // Calls with values that are not finite are dropped, and sweeps are capped at ten turns either
  // way.
  if (!std::isfinite(start_degrees) || !std::isfinite(sweep_degrees) || !std::isfinite(radius)) return;
  sweep_degrees = std::clamp(sweep_degrees, -3600.0, 3600.0);
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  // A mirroring mapping would reverse the arc, so the angles are negated and the arc turns the
  // same way as seen in the output.
  const double flip = Full().determinant() < 0 ? -1 : 1;
  QPainterPath path;
  path.moveTo(dc_.position);
  path.arcTo(box, flip * start_degrees, flip * sweep_degrees);
  // The new position is the arc's end; the path also starts with a line from the old position.
  dc_.position = path.currentPosition();
  Draw(path, false, true, false);
}

void TGdiPlayer::SetPixel(QPointF p, TGdiColor color) {
  const QTransform t = Full();
  if (!Usable(t)) return;
  const QPointF out = t.map(p);
  // floor picks the pixel that contains the mapped point; points outside the output are skipped.
  const QPoint pixel(OutputPixel(std::floor(out.x())), OutputPixel(std::floor(out.y())));
  if (!output_.contains(pixel)) return;
  ApplyClip();
  painter_.fillRect(QRect(pixel, QSize(1, 1)), Color(color));
}

void TGdiPlayer::Text(QPointF reference, const QString& text, const std::vector<double>& dx, std::uint32_t options,
                      const std::optional<QRectF>& rect) {
  const QTransform t = Full();
  if (!Usable(t)) return;
  ApplyClip();
  painter_.save();
  // Option 2 fills the rectangle with the background colour and option 4 clips to it; both are
  // undone by the restore.
  if (rect && (options & 2)) painter_.fillRect(t.mapRect(rect->normalized()) & QRectF(output_), Color(dc_.bk_color));
  if (rect && (options & 4)) painter_.setClipRegion(OutputRegionOf(*rect), Qt::IntersectClip);
  const bool update_position = (dc_.text_align & 1) != 0;
  // Fonts need a QGuiApplication; without one, or with empty text, only the rectangle options take
  // effect.
  if (text.isEmpty() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    painter_.restore();
    return;
  }

  const TGdiFont& gdi = dc_.font;
  const double y_scale = Length(t, 0, 1), x_scale = Length(t, 1, 0);
  QFont font;
  if (!gdi.face.isEmpty()) font.setFamily(gdi.face);
  font.setWeight(static_cast<QFont::Weight>(std::clamp(gdi.weight == 0 ? 400 : gdi.weight, 100, 900)));
  font.setItalic(gdi.italic);
  font.setUnderline(gdi.underline);
  font.setStrikeOut(gdi.strike_out);
  // Height 0 means 12 units, and a negative height is the em size itself. Height 20 at scale 2
  // with a probe cell of 120 at size 100 gives an em of 40 * 100 / 120, about 33.
  double em = (gdi.height == 0 ? 12.0 : std::fabs(static_cast<double>(gdi.height))) * y_scale;
  if (gdi.height > 0) {
    // A positive height is the character cell's: ascent plus descent.
    font.setPixelSize(100);
    const QFontMetricsF probe(font);
    if (probe.height() > 0) em = em * 100 / probe.height();
  }
  font.setPixelSize(static_cast<int>(std::clamp(std::round(em), 1.0, kMaxFontPixels)));
  const QFontMetricsF metrics(font);

  std::vector<double> advances;
  double width = 0;
  if (!dx.empty()) {
    // dx holds logical advances per character, and only those for characters present count toward
    // the width.
    for (double d : dx) advances.push_back(d * x_scale);
    for (std::size_t i = 0; i < advances.size() && i < static_cast<std::size_t>(text.size()); ++i) width += advances[i];
  } else {
    width = metrics.horizontalAdvance(text);
  }
  const QPointF origin = t.map(update_position ? dc_.position : reference);
  // Written with a not, so a NaN origin is also skipped.
  if (!(std::fabs(origin.x()) < kFarPixels && std::fabs(origin.y()) < kFarPixels)) {
    painter_.restore();
    // The current position still moves on by the text's logical width.
    if (update_position && x_scale > 0) dc_.position.rx() += width / x_scale;
    return;
  }
  double x = 0, baseline = metrics.ascent();
  // Bits 6 centre the text, bit 2 alone ends it at the origin, and otherwise it starts there. Bits
  // 24 put the baseline on the origin, bit 8 alone puts the bottom there, and otherwise the top.
  if ((dc_.text_align & 6) == 6) {
    x = -width / 2;
  } else if ((dc_.text_align & 6) == 2) {
    x = -width;
  }
  if ((dc_.text_align & 24) == 24) {
    baseline = 0;
  } else if ((dc_.text_align & 24) == 8) {
    baseline = -metrics.descent();
  }
  // The origin becomes (0, 0) and escapement is in tenths of a degree, negated for y pointing
  // down, so x and baseline are pixels from the reference point.
  painter_.setTransform(QTransform::fromTranslate(origin.x(), origin.y()).rotate(-gdi.escapement / 10.0) *
                        painter_.transform());
  painter_.setFont(font);
  if (dc_.bk_mode == 2) {
    const QRectF cell(x, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent());
    // The cell is cut to the far bounds before filling.
    painter_.fillRect(cell & QRectF(-kFarPixels, -kFarPixels, 2 * kFarPixels, 2 * kFarPixels), Color(dc_.bk_color));
  }
  painter_.setPen(Color(dc_.text_color));
  if (advances.empty()) {
    if (std::fabs(x) < kFarPixels) painter_.drawText(QPointF(x, baseline), text);
  } else {
    double at = x;
    for (qsizetype i = 0; i < text.size(); ++i) {
      // With given advances each character is drawn on its own at its own x.
      if (std::fabs(at) < kFarPixels) painter_.drawText(QPointF(at, baseline), QString(text[i]));
      if (static_cast<std::size_t>(i) < advances.size()) at += advances[static_cast<std::size_t>(i)];
    }
  }
  painter_.restore();
  if (update_position && x_scale > 0) dc_.position.rx() += width / x_scale;
}

void TGdiPlayer::Bitmap(const QRectF& dest, const QImage& image, const QRectF& source, std::uint32_t rop) {
  const QTransform t = Full();
  if (!Usable(t) || image.isNull() || source.width() == 0 || source.height() == 0) return;
  // This code leaves the destination unchanged, so nothing is drawn.
  if (rop == 0x00AA0029) return;  // destination kept
  const double sx = dest.width() / source.width(), sy = dest.height() / source.height();
  // Maps source pixel coordinates onto the logical destination: a 10 by 10 source into a 20 by 20
  // destination scales by 2.
  const QTransform to_logical(sx, 0, 0, sy, dest.x() - source.x() * sx, dest.y() - source.y() * sy);
  const QTransform to_output = to_logical * t;
  if (!Usable(to_output)) return;
  const QPainter::CompositionMode mode = BlitMode(rop);
  // Operations with no Qt mode are computed in RasterBlt over the parallelogram given by three
  // destination corners.
  if (mode == QPainter::CompositionMode_SourceOver && rop != kSrcCopy) {
    // A raster operation the painter has no mode for.
    const QPointF corners[3] = {dest.topLeft(), QPointF(dest.x() + dest.width(), dest.y()),
                                QPointF(dest.x(), dest.y() + dest.height())};
    RasterBlt(corners, &image, source, nullptr, QPoint(), rop);
    return;
  }
  ApplyClip();
  painter_.save();
  painter_.setTransform(to_output);
  painter_.setCompositionMode(mode);
  const bool raster_op = mode != QPainter::CompositionMode_SourceOver;
  // The transform maps source coordinates to the output, so the source rectangle is also the
  // target; raster modes get the image as RGB32.
  painter_.drawImage(source, raster_op ? image.convertToFormat(QImage::Format_RGB32) : image, source);
  painter_.restore();
}

void TGdiPlayer::PatBlt(const QRectF& dest, std::uint32_t rop) {
  const QTransform t = Full();
  if (!Usable(t)) return;
  QPainterPath path;
  path.addRect(dest.normalized());
  const QPainterPath output = t.map(path);
  ApplyClip();
  painter_.save();
  // These codes fill black, fill white, invert the destination, XOR it with the brush, keep it, or
  // copy the brush.
  switch (rop) {
    case 0x00000042:
      painter_.fillPath(output, Qt::black);
      break;
    case 0x00FF0062:
      painter_.fillPath(output, Qt::white);
      break;
    case 0x00550009:
      painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
      painter_.fillPath(output, Qt::black);
      break;
    case 0x005A0049:
      painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      painter_.fillPath(output, OutputBrush(dc_.brush));
      break;
    case 0x00AA0029:
      break;
    case kPatCopy:
      painter_.setBackgroundMode(dc_.bk_mode == 2 ? Qt::OpaqueMode : Qt::TransparentMode);
      painter_.setBackground(Color(dc_.bk_color));
      painter_.fillPath(output, OutputBrush(dc_.brush));
      break;
    default: {
      // Any other operation of pattern and destination; one that reads a
      // source has none here and draws nothing.
      if (RopUses(static_cast<std::uint8_t>(rop >> 16), 2)) break;
      const QRectF box = dest.normalized();
      const QPointF corners[3] = {box.topLeft(), box.topRight(), box.bottomLeft()};
      // The source rectangle is the box's size, so each output pixel maps back to a point inside
      // it.
      RasterBlt(corners, nullptr, QRectF(0, 0, box.width(), box.height()), nullptr, QPoint(), rop);
      break;
    }
  }
  painter_.restore();
}

void TGdiPlayer::RasterBlt(const QPointF (&dest)[3], const QImage* source, const QRectF& source_rect,
                           const QImage* mask, QPoint mask_origin, std::uint32_t rop4) {
  // The destination pixels must be read, so this works only when the painter draws on a QImage.
  auto* canvas = dynamic_cast<QImage*>(painter_.device());
  if (canvas == nullptr || source_rect.width() == 0 || source_rect.height() == 0) return;
  const auto fore = static_cast<std::uint8_t>(rop4 >> 16);
  // The top byte is the operation for pixels where the mask is off; without a mask, every pixel
  // uses fore.
  const auto back = mask != nullptr ? static_cast<std::uint8_t>(rop4 >> 24) : fore;
  if (fore == kKeepDestination && back == kKeepDestination) return;
  const bool reads_source = RopUses(fore, 2) || RopUses(back, 2);
  if (reads_source && (source == nullptr || source->isNull())) return;

  // Source pixels to logical units (the parallelogram) to output pixels.
  const QPointF across = dest[1] - dest[0], down = dest[2] - dest[0];
  // One source pixel across and down becomes one step along each edge of the parallelogram.
  const QTransform to_logical(across.x() / source_rect.width(), across.y() / source_rect.width(),
                              down.x() / source_rect.height(), down.y() / source_rect.height(), 0, 0);
  const QTransform to_output = QTransform::fromTranslate(-source_rect.x(), -source_rect.y()) * to_logical *
                               QTransform::fromTranslate(dest[0].x(), dest[0].y()) * Full();
  if (!Usable(to_output)) return;
  // The inverse maps each output pixel centre back to the source point it samples.
  const QTransform to_source = to_output.inverted();
  const QRectF inside = source_rect.normalized();
  // Only output pixels that both the output and the canvas cover are worked on.
  const QRect box = (to_output.mapRect(inside) & QRectF(output_)).toAlignedRect() & output_ & canvas->rect();
  if (box.isEmpty()) return;

  // The brush as it lies on the output, its pattern aligned to the origin.
  QImage pattern;
  if (RopUses(fore, 4) || RopUses(back, 4)) {
    pattern = QImage(box.size(), QImage::Format_RGB32);
    // The image starts as the brush colour, or the background colour for patterned brushes, so
    // gaps in a hatch take the background. The brush origin lines the pattern up with the output,
    // not the box.
    pattern.fill(Color(dc_.brush.style == 0 ? dc_.brush.color : dc_.bk_color));
    QPainter brush_painter(&pattern);
    brush_painter.setBrushOrigin(-box.topLeft());
    brush_painter.fillRect(pattern.rect(), OutputBrush(dc_.brush));
  }
  QImage result(box.size(), QImage::Format_ARGB32);
  // Pixels left out stay transparent, so the SourceOver draw below keeps the canvas there.
  result.fill(Qt::transparent);
  for (int y = box.top(); y <= box.bottom(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(result.scanLine(y - box.top()));
    for (int x = box.left(); x <= box.right(); ++x) {
      const QPointF at = to_source.map(QPointF(x + 0.5, y + 0.5));
      if (!(at.x() >= inside.left() && at.x() < inside.right() && at.y() >= inside.top() && at.y() < inside.bottom())) {
        continue;
      }
      std::uint32_t s = 0;
      if (reads_source) {
        // Compared before the conversion: a source rectangle may lie
        // beyond the int range.
        if (!(at.x() >= 0 && at.y() >= 0 && at.x() < source->width() && at.y() < source->height())) continue;
        s = source->pixel(static_cast<int>(at.x()), static_cast<int>(at.y()));
      }
      bool set = true;
      if (mask != nullptr) {
        // The mask is indexed from the source rectangle's corner plus mask_origin. A mask pixel
        // with gray of 128 or more counts as set, and one outside the mask counts as unset.
        const std::int64_t mx = mask_origin.x() + static_cast<std::int64_t>(std::floor(at.x() - source_rect.x()));
        const std::int64_t my = mask_origin.y() + static_cast<std::int64_t>(std::floor(at.y() - source_rect.y()));
        set = mx >= 0 && my >= 0 && mx < mask->width() && my < mask->height() &&
              qGray(mask->pixel(static_cast<int>(mx), static_cast<int>(my))) >= 128;
      }
      const std::uint8_t rop = set ? fore : back;
      if (rop == kKeepDestination) continue;
      const std::uint32_t p = pattern.isNull() ? 0 : pattern.pixel(x - box.left(), y - box.top());
      // The result is forced opaque so that it replaces the canvas pixel.
      out[x - box.left()] = 0xFF000000u | Rop3(rop, p, s, canvas->pixel(x, y));
    }
  }
  // Clipping is left to the painter when the result is drawn; the loop computes every pixel in the
  // box.
  ApplyClip();
  painter_.save();
  painter_.resetTransform();
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.drawImage(box.topLeft(), result);
  painter_.restore();
}

// ---- Regions.

void TGdiPlayer::FillOutputRegion(const QRegion& output, const TGdiBrush& brush) {
  ApplyClip();
  painter_.save();
  painter_.setBackgroundMode(dc_.bk_mode == 2 ? Qt::OpaqueMode : Qt::TransparentMode);
  painter_.setBackground(Color(dc_.bk_color));
  const QBrush fill = OutputBrush(brush);
  // Each rectangle of the region is filled with the brush.
  for (const QRect& r : output) painter_.fillRect(r, fill);
  painter_.restore();
}

void TGdiPlayer::FillRegion(const QRegion& region, TRegionUnits units, const TGdiBrush* brush) {
  FillOutputRegion(OutputRegionOf(region, units), brush != nullptr ? *brush : dc_.brush);
}

void TGdiPlayer::InvertRegion(const QRegion& region, TRegionUnits units) {
  ApplyClip();
  painter_.save();
  // NotDestination with a black fill inverts every pixel it covers.
  painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
  for (const QRect& r : OutputRegionOf(region, units)) painter_.fillRect(r, Qt::black);
  painter_.restore();
}

void TGdiPlayer::FrameRegion(const QRegion& region, TRegionUnits units, const TGdiBrush& brush, double width,
                             double height) {
  const QTransform t = Full();
  if (!Usable(t) || !std::isfinite(width) || !std::isfinite(height)) return;
  const QRegion output = OutputRegionOf(region, units);
  // The frame is what shrinking the region by the stroke sizes takes off.
  auto pixels = [](double length) {
    // Frame sizes are at least one pixel and at most kMaxFramePixels.
    return static_cast<int>(std::clamp(std::round(length), 1.0, static_cast<double>(kMaxFramePixels)));
  };
  const int across = pixels(Length(t, width, 0)), down = pixels(Length(t, 0, height));
  // For a 10 by 10 square with both sizes 1, shrinking keeps columns and rows 1 to 8, so the frame
  // is the one-pixel ring.
  FillOutputRegion(output - Shrunk(Shrunk(output, across, true), down, false), brush);
}

// ---- Paths.

void TGdiPlayer::BeginPath() {
  // Any earlier open path is discarded, and the new one starts at the mapped current position.
  path_ = QPainterPath();
  const QTransform t = Full();
  if (Usable(t)) path_->moveTo(t.map(dc_.position));
}

void TGdiPlayer::EndPath() {
  if (!path_) return;
  // The fill rule is fixed when the path is ended, from the fill mode at that moment.
  closed_path_ = *path_;
  closed_path_.setFillRule(dc_.fill_mode == 2 ? Qt::WindingFill : Qt::OddEvenFill);
  path_.reset();
}

void TGdiPlayer::AbortPath() {
  // Both the open and the ended path are dropped.
  path_.reset();
  closed_path_ = QPainterPath();
}

void TGdiPlayer::CloseFigure() {
  // Has an effect only while a path is open.
  if (path_) path_->closeSubpath();
}

void TGdiPlayer::FillPath() {
  // The path is used once and then cleared, so a second call draws nothing.
  if (path_) EndPath();
  DrawOutput(closed_path_, true, false);
  closed_path_ = QPainterPath();
}

void TGdiPlayer::StrokePath() {
  // Same as FillPath, but only stroked.
  if (path_) EndPath();
  DrawOutput(closed_path_, false, true);
  closed_path_ = QPainterPath();
}

void TGdiPlayer::StrokeAndFillPath() {
  // Same as FillPath, but filled and then stroked.
  if (path_) EndPath();
  DrawOutput(closed_path_, true, true);
  closed_path_ = QPainterPath();
}

}  // namespace pictova::imaging
