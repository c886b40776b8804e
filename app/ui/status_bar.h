#pragma once
// The status bar: a row of bevelled panels, the first of which may be a
// gradient progress gauge. Panels keep their width, or fit their text when
// auto-sized. The colour manager sets its face, highlight, shadow and panel
// colours.

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

namespace pictova::app::ui {

struct TStatusPanel {
  QString Text;
  int Width = 50;
  bool AutoSize = false;
  bool Gauge = false;
  int Position = 0;  // gauge: 0 to 100
  QColor Color;
};

class TStatusBar : public QWidget {
 public:
  explicit TStatusBar(QWidget* parent = nullptr);

  QColor Color;
  QColor HighlightColor;
  QColor ShadowColor;

  int AddPanel(const TStatusPanel& panel);
  int PanelCount() const { return int(panels_.size()); }
  TStatusPanel& Panel(int index) { return panels_.at(std::size_t(index)); }
  void SetPanelText(int index, const QString& text);
  void SetGaugePosition(int index, int position);
  // Where panel `index` is drawn.
  QRect PanelRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int PanelWidth(const TStatusPanel& panel) const;
  std::vector<TStatusPanel> panels_;
};

}  // namespace pictova::app::ui
