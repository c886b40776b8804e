/*
 * Keeps the panels in `panels_` and paints them in one row: the setters change a panel and
 * schedule a repaint, and paintEvent places each panel through PanelRect, which adds up the widths
 * of the earlier panels plus a 2-pixel gap. An auto-sized panel whose text grows therefore shifts
 * every later panel. Panel() reaches panels_ through at(), so an index out of range throws
 * std::out_of_range.
 */
#include "app/ui/status_bar.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include "app/ui/system_colors.h"

namespace pictova::app::ui {

TStatusBar::TStatusBar(QWidget* parent)
    : QWidget(parent), Color(clBtnFace), HighlightColor(clBtnHighlight), ShadowColor(clBtnShadow) {}

int TStatusBar::AddPanel(const TStatusPanel& panel) {
  panels_.push_back(panel);
  // The panel takes the bar's Color as it is now; a later change to Color does not reach it.
  if (!panels_.back().Color.isValid()) panels_.back().Color = Color;
  update();
  return int(panels_.size()) - 1;
}

void TStatusBar::SetPanelText(int index, const QString& text) {
  Panel(index).Text = text;
  update();
}

void TStatusBar::SetGaugePosition(int index, int position) {
  // Kept in 0..100 so that the gauge fill never passes the inner rectangle; 150 becomes 100.
  Panel(index).Position = std::clamp(position, 0, 100);
  update();
}

int TStatusBar::PanelWidth(const TStatusPanel& panel) const {
  if (!panel.AutoSize || panel.Gauge) return panel.Width;
  // Gauge panels ignore AutoSize. An auto-sized panel whose text is 80 pixels wide is 90 wide,
  // unless its Width is larger.
  return std::max(panel.Width, QFontMetrics(font()).horizontalAdvance(panel.Text) + 10);
}

QRect TStatusBar::PanelRect(int index) const {
  int x = 0;
  for (int i = 0; i < index; ++i) x += PanelWidth(panels_[std::size_t(i)]) + 2;
  return QRect(x, 1, PanelWidth(panels_.at(std::size_t(index))), height() - 2);
}

void TStatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Color);
  for (int i = 0; i < PanelCount(); ++i) {
    const TStatusPanel& panel = panels_[std::size_t(i)];
    QRect r = PanelRect(i);
    p.fillRect(r, panel.Color);
    // Shadow on the top and left and highlight on the bottom and right give the sunken look.
    p.setPen(ShadowColor);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(HighlightColor);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    QRect inner = r.adjusted(2, 2, -2, -2);
    if (panel.Gauge) {
      QRect filled = inner;
      // Integer division: inner width 96 at position 33 fills 3168 / 100 = 31 pixels; a fill of 0
      // draws nothing.
      filled.setWidth(inner.width() * panel.Position / 100);
      if (filled.width() > 0) {
        QLinearGradient g(filled.topLeft(), filled.bottomLeft());
        g.setColorAt(0, SkinAccentColor.lighter(160));
        g.setColorAt(1, SkinAccentColor);
        p.fillRect(filled, g);
      }
    }
    if (!panel.Text.isEmpty()) {
      p.setPen(palette().color(QPalette::ToolTipText));
      p.drawText(inner.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, panel.Text);
    }
  }
}

}  // namespace pictova::app::ui
