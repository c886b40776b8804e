#pragma once
// Grows a dialog so that one panel exactly holds its child controls plus
// padding; every edit dialog uses it once when it is made. Holds no
// ownership: Form and SizeToControl belong to the dialog.

#include <QObject>

class QWidget;

namespace pictova::app::ui {

class TVantoFormResizer : public QObject {
 public:
  // A resizer made on a form resizes that form unless told otherwise.
  explicit TVantoFormResizer(QObject* parent = nullptr);

  QWidget* Form = nullptr;
  QWidget* SizeToControl = nullptr;
  int HorizontalPadding = 0;
  int VerticalPadding = 0;

  // Needed size := the largest right and bottom edges of SizeToControl's
  // direct children (0 without any); the form then grows or shrinks by the
  // difference between that plus padding plus 4 and the panel's size.
  void FitToControls();
};

}  // namespace pictova::app::ui
