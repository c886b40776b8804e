#pragma once
// TGdiPlayer: the drawing context that Windows metafile records are played
// into, drawing onto a QPainter whose device is the output image.
//
// It keeps what a device context keeps: the object table (pens, brushes,
// fonts, palettes, regions), the selected objects and palette, the colours
// and modes, the mapping from logical units through the world transform
// and the window/viewport mapping to device units, the clip region, the
// current position, an open path and the stack of saved states. The WMF
// and EMF readers (wmf_player.cpp, emf_player.cpp) decode records and call
// it; coordinates they pass are logical units.
//
// Colours are COLORREFs, resolved when they are drawn: 0x01 in the top
// byte names an entry of the selected palette (the 20-colour default
// palette when none is selected; entry 0 for an index past its end), any
// other value is its low three bytes as red, green, blue.
//
// Shapes are built in logical units, mapped to output pixels and drawn
// aliased, as the screen would draw them. Raster operations other than a
// plain copy (BitBlt-style ROP3 codes, MaskBlt's ROP4 with its mask,
// PlgBlt's parallelogram) are worked out pixel by pixel on the output
// image, which must then be a QImage. Text needs a QGuiApplication for its
// fonts; without one, text records draw nothing. The player holds the
// painter by reference: both live for one playback.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace pictova::imaging {

// A COLORREF: 0x00BBGGRR, or 0x0100iiii for palette entry iiii.
using TGdiColor = std::uint32_t;

struct TGdiPen {
  std::uint32_t style = 0;  // PS_* bits
  double width = 0;         // logical units; 0: one pixel
  TGdiColor color = 0;
  std::vector<double> dashes;  // PS_USERSTYLE entries
};

struct TGdiBrush {
  std::uint32_t style = 0;  // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN ...
  TGdiColor color = 0xFFFFFF;
  std::uint32_t hatch = 0;
  QImage pattern;
};

struct TGdiFont {
  int height = 0;
  int width = 0;
  int escapement = 0;  // tenths of a degree
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  QString face;
};

// A logical palette: its entries as opaque RGB values.
struct TGdiPalette {
  std::vector<QRgb> entries;
};

// A region of a Windows metafile, in logical units (enhanced metafiles
// carry their regions in their records, in device units).
struct TGdiRegion {
  QRegion region;
};

struct TGdiPlaceholder {};

using TGdiObject = std::variant<std::monostate, TGdiPen, TGdiBrush, TGdiFont, TGdiPalette, TGdiRegion, TGdiPlaceholder>;

class TGdiPlayer {
 public:
  // Objects the table may hold at most.
  static constexpr std::size_t kMaxObjects = 65536;
  // Saved states kept at most; older saves beyond it are dropped.
  static constexpr std::size_t kMaxSavedStates = 4096;

  TGdiPlayer(QPainter& painter, QSize output);

  // ---- Mapping.
  // Device units to output pixels (the playback rectangle).
  void SetDeviceToOutput(const QTransform& transform) { device_to_output_ = transform; }
  // Device pixels per millimetre, for the metric and English map modes.
  void SetDeviceResolution(double x_per_mm, double y_per_mm);
  void SetMapMode(int mode);
  void SetWindowOrg(double x, double y);
  void SetWindowExt(double x, double y);
  void SetViewportOrg(double x, double y);
  void SetViewportExt(double x, double y);
  void OffsetWindowOrg(double dx, double dy);
  void OffsetViewportOrg(double dx, double dy);
  void ScaleWindowExt(double x_num, double x_den, double y_num, double y_den);
  void ScaleViewportExt(double x_num, double x_den, double y_num, double y_den);
  void SetWorldTransform(const QTransform& transform);
  // 1 identity, 2 left multiply, 3 right multiply, 4 set.
  void ModifyWorldTransform(const QTransform& transform, int mode);
  QPointF WindowExt() const { return dc_.window_ext; }

  // ---- Objects. WMF adds at the lowest free index; EMF names the index.
  void ReserveObjects(std::size_t count);
  void AddObject(TGdiObject object);
  void SetObject(std::uint32_t index, TGdiObject object);
  // Selecting a region makes it the clip region, as selecting one does in
  // a device context.
  void SelectObject(std::uint32_t index);
  void SelectStockObject(std::uint32_t id);
  void DeleteObject(std::uint32_t index);
  // The brush of a slot or of a stock id (top bit set); nullopt for
  // anything else.
  std::optional<TGdiBrush> BrushOf(std::uint32_t index) const;
  // The region of a slot, or nullptr.
  const TGdiRegion* RegionOf(std::uint32_t index) const;

  // ---- Palettes. An index that names no palette selects the default one.
  void SelectPalette(std::uint32_t index);
  // Entries from `start` of the palette in slot `index` (nullopt: the
  // selected one); entries past the palette's end are left out.
  void SetPaletteEntries(std::optional<std::uint32_t> index, std::size_t start, const std::vector<QRgb>& entries);
  void ResizePalette(std::optional<std::uint32_t> index, std::size_t count);
  // The selected palette's entries.
  std::vector<QRgb> PaletteColors() const;
  QColor Color(TGdiColor color) const;

  // ---- Attributes.
  void SetTextColor(TGdiColor color) { dc_.text_color = color; }
  void SetBkColor(TGdiColor color) { dc_.bk_color = color; }
  void SetBkMode(int mode) { dc_.bk_mode = mode; }
  void SetPolyFillMode(int mode) { dc_.fill_mode = mode; }
  void SetTextAlign(std::uint32_t align) { dc_.text_align = align; }
  void SetRop2(int rop) { dc_.rop2 = rop; }
  void SetArcDirection(int direction) { dc_.arc_direction = direction; }

  // ---- Saved states.
  void SaveDC();
  void RestoreDC(int which);

  // ---- Clipping and regions. Rectangles are in logical units; regions in
  // the units named (rectangles of a region exclude their right and bottom
  // edges).
  enum TRegionUnits { ruLogical, ruDevice };
  void IntersectClipRect(const QRectF& rect);
  void ExcludeClipRect(const QRectF& rect);
  void OffsetClipRegion(double dx, double dy);
  // RGN_AND 1, RGN_OR 2, RGN_XOR 3, RGN_DIFF 4, RGN_COPY 5; nullopt: none.
  void SelectClipRegion(const std::optional<QRegion>& region, int mode, TRegionUnits units = ruDevice);
  void SelectClipPath(int mode);
  // Fills a region with a brush (nullptr: the selected one).
  void FillRegion(const QRegion& region, TRegionUnits units, const TGdiBrush* brush);
  // Inverts the colours inside a region.
  void InvertRegion(const QRegion& region, TRegionUnits units);
  // Paints a border inside the region's edges with a brush: `width` wide
  // on its left and right edges, `height` high on its top and bottom ones,
  // both in logical units.
  void FrameRegion(const QRegion& region, TRegionUnits units, const TGdiBrush& brush, double width, double height);

  // ---- Drawing.
  void MoveTo(QPointF p);
  void LineTo(QPointF p);
  void Polyline(const QPolygonF& points);
  void PolylineTo(const QPolygonF& points);
  void PolyBezier(const QPolygonF& points);
  void PolyBezierTo(const QPolygonF& points);
  // types: PT_MOVETO 6, PT_LINETO 2, PT_BEZIERTO 4, each with PT_CLOSEFIGURE 1.
  void PolyDraw(const QPolygonF& points, const std::vector<std::uint8_t>& types);
  void Polygon(const QPolygonF& points);
  void PolyPolygon(const std::vector<QPolygonF>& polygons);
  void PolyPolyline(const std::vector<QPolygonF>& polylines);
  void Rectangle(const QRectF& box);
  void RoundRect(const QRectF& box, double corner_width, double corner_height);
  void Ellipse(const QRectF& box);
  enum TArcKind { akArc, akArcTo, akPie, akChord };
  void Arc(const QRectF& box, QPointF start, QPointF end, TArcKind kind);
  void AngleArc(QPointF centre, double radius, double start_degrees, double sweep_degrees);
  void SetPixel(QPointF p, TGdiColor color);
  // ETO_OPAQUE 2, ETO_CLIPPED 4; dx: per-character advances in logical units.
  void Text(QPointF reference, const QString& text, const std::vector<double>& dx, std::uint32_t options,
            const std::optional<QRectF>& rect);
  // A bitmap's source rectangle (in its pixels, from the top) stretched
  // over the logical destination rectangle, with a raster operation.
  void Bitmap(const QRectF& dest, const QImage& image, const QRectF& source, std::uint32_t rop);
  // A rectangle filled by a raster operation that takes no source.
  void PatBlt(const QRectF& dest, std::uint32_t rop);
  // The general raster operation: the source rectangle of `source` (its
  // pixels from the top; nullptr: no source) mapped onto the logical
  // parallelogram whose corners dest[0], dest[1] and dest[2] are the
  // images of the source rectangle's top-left, top-right and bottom-left
  // corners, combined with the brush and the output by a ROP4: where the
  // mask is set the ROP3 of the low three bytes, elsewhere the ROP3 whose
  // index is the top byte. The mask (nullptr: set everywhere) is read at
  // mask_origin plus the offset into the source rectangle; its light
  // pixels are set, its dark ones clear.
  void RasterBlt(const QPointF (&dest)[3], const QImage* source, const QRectF& source_rect, const QImage* mask,
                 QPoint mask_origin, std::uint32_t rop4);

  // ---- Paths.
  void BeginPath();
  void EndPath();
  void AbortPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();

 private:
  struct DcState {
    TGdiPen pen;
    TGdiBrush brush;
    TGdiFont font;
    TGdiColor text_color = 0;
    TGdiColor bk_color = 0xFFFFFF;
    std::optional<std::uint32_t> palette;  // slot of the selected palette
    int bk_mode = 2;  // OPAQUE
    int fill_mode = 1;
    std::uint32_t text_align = 0;
    int rop2 = 13;
    int arc_direction = 1;
    int map_mode = 1;
    QPointF window_org, window_ext{1, 1}, viewport_org, viewport_ext{1, 1};
    QTransform world;
    std::optional<QRegion> clip;  // output pixels
    QPointF position;             // logical
  };

  QTransform Full() const;
  QTransform PageToDevice() const;
  bool Usable(const QTransform& t) const;
  void ApplyClip();
  void ApplyRop(int rop2);
  QPen OutputPen(const QTransform& t, const QPainterPath& outline) const;
  QBrush OutputBrush(const TGdiBrush& brush) const;
  void Draw(const QPainterPath& logical, bool fill, bool stroke, bool closed_figure);
  // Draws an output path, or adds it to the open path.
  void Emit(const QPainterPath& output, bool fill, bool stroke, bool closed_figure);
  // A shape inside a box, built in output pixels when the mapping keeps
  // axes, so that the box's right and bottom edges stay out as on screen.
  void DrawBox(const QRectF& box, const std::function<void(QPainterPath&, const QRectF&)>& shape);
  void DrawOutput(const QPainterPath& output, bool fill, bool stroke);
  // Where a region built from a polygon is kept: around the picture.
  QRectF RegionWindow() const;
  QRegion OutputRegionOf(const QRectF& logical) const;
  QRegion OutputRegionOf(const QRegion& region, TRegionUnits units) const;
  // Combines an output-pixel region with the clip region.
  void CombineClip(const QRegion& output, int mode);
  const TGdiPalette* PaletteAt(std::optional<std::uint32_t> index) const;
  TGdiPalette* PaletteAt(std::optional<std::uint32_t> index);
  // Fills output pixels with a brush, through the clip region.
  void FillOutputRegion(const QRegion& output, const TGdiBrush& brush);
  static QPainterPath ArcPath(const QRectF& box, QPointF start, QPointF end, TArcKind kind, bool clockwise,
                              QPointF* arc_start, QPointF* arc_end);

  QPainter& painter_;
  QRect output_;
  QTransform device_to_output_;
  double x_per_mm_ = 96 / 25.4, y_per_mm_ = 96 / 25.4;
  DcState dc_;
  std::vector<DcState> saved_;
  std::vector<TGdiObject> objects_;
  std::optional<QPainterPath> path_;  // open path, output pixels
  QPainterPath closed_path_;          // the last path ended
  bool clip_dirty_ = true;
};

}  // namespace pictova::imaging
