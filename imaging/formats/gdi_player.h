#pragma once
// TGdiPlayer: the drawing context that Windows metafile records are played
// into, drawing onto a QPainter whose device is the output image.
//
// It keeps what a device context keeps: the object table (pens, brushes,
// fonts; palettes and regions as placeholders), the selected objects, the
// colours and modes, the mapping from logical units through the world
// transform and the window/viewport mapping to device units, the clip
// region, the current position, an open path and the stack of saved
// states. The WMF and EMF readers (wmf_player.cpp, emf_player.cpp) decode
// records and call it; coordinates they pass are logical units.
//
// Shapes are built in logical units, mapped to output pixels and drawn
// aliased, as the screen would draw them. Text needs a QGuiApplication for
// its fonts; without one, text records draw nothing. The player holds the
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

struct TGdiPen {
  std::uint32_t style = 0;  // PS_* bits
  double width = 0;         // logical units; 0: one pixel
  QColor color = Qt::black;
  std::vector<double> dashes;  // PS_USERSTYLE entries
};

struct TGdiBrush {
  std::uint32_t style = 0;  // BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN ...
  QColor color = Qt::white;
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

struct TGdiPlaceholder {};

using TGdiObject = std::variant<std::monostate, TGdiPen, TGdiBrush, TGdiFont, TGdiPlaceholder>;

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
  void SelectObject(std::uint32_t index);
  void SelectStockObject(std::uint32_t id);
  void DeleteObject(std::uint32_t index);

  // ---- Attributes.
  void SetTextColor(QColor color) { dc_.text_color = color; }
  void SetBkColor(QColor color) { dc_.bk_color = color; }
  void SetBkMode(int mode) { dc_.bk_mode = mode; }
  void SetPolyFillMode(int mode) { dc_.fill_mode = mode; }
  void SetTextAlign(std::uint32_t align) { dc_.text_align = align; }
  void SetRop2(int rop) { dc_.rop2 = rop; }
  void SetArcDirection(int direction) { dc_.arc_direction = direction; }

  // ---- Saved states.
  void SaveDC();
  void RestoreDC(int which);

  // ---- Clipping (rectangles in logical units, regions in device units).
  void IntersectClipRect(const QRectF& rect);
  void ExcludeClipRect(const QRectF& rect);
  void OffsetClipRegion(double dx, double dy);
  // RGN_AND 1, RGN_OR 2, RGN_XOR 3, RGN_DIFF 4, RGN_COPY 5; nullopt: none.
  void SelectClipRegion(const std::optional<QRegion>& device_region, int mode);
  void SelectClipPath(int mode);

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
  void SetPixel(QPointF p, QColor color);
  // ETO_OPAQUE 2, ETO_CLIPPED 4; dx: per-character advances in logical units.
  void Text(QPointF reference, const QString& text, const std::vector<double>& dx, std::uint32_t options,
            const std::optional<QRectF>& rect);
  // A bitmap's source rectangle (in its pixels, from the top) stretched
  // over the logical destination rectangle, with a raster operation.
  void Bitmap(const QRectF& dest, const QImage& image, const QRectF& source, std::uint32_t rop);
  // A rectangle filled by a raster operation that takes no source.
  void PatBlt(const QRectF& dest, std::uint32_t rop);
  // Fills a device region with a brush (nullptr: the selected one).
  void FillRegion(const QRegion& device_region, const TGdiBrush* brush);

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
    QColor text_color = Qt::black;
    QColor bk_color = Qt::white;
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
  QRegion OutputRegionOf(const QRectF& logical) const;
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
