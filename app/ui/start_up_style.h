#pragma once
// The program's style: the platform's own, but for the extension arrows of
// menu bars and toolbars (shown only when a bar overflows), whose pictures
// are read from the style's image files when first drawn rather than when
// the bar is made. Reading them at once would load Qt's image format
// plug-ins before the main window first shows. Install it on the
// application before the first widget is made; the application owns it.
// `key` names the style it stands for: the application's own, so that a
// style the user chose (QT_STYLE_OVERRIDE, -style) still holds.

#include <QProxyStyle>

namespace pictova::app::ui {

class TStartUpStyle : public QProxyStyle {
 public:
  explicit TStartUpStyle(const QString& key) : QProxyStyle(key) {}

  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace pictova::app::ui
