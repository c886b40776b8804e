#include "app/ui/vanto_form_resizer.h"

#include <QWidget>

#include "app/ui/align_layout.h"

namespace pictova::app::ui {

TVantoFormResizer::TVantoFormResizer(QObject* parent) : QObject(parent), Form(qobject_cast<QWidget*>(parent)) {}

void TVantoFormResizer::FitToControls() {
  if (Form == nullptr || SizeToControl == nullptr) return;
  // The panel's size must be the one the form's layout gives it, also on a
  // form that was never shown: a panel not yet laid out still has its
  // default size, and the form would grow by the difference.
  LayOutNow(Form);
  int needed_height = 0, needed_width = 0;
  for (QObject* child : SizeToControl->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w == nullptr || w->isWindow()) continue;
    needed_height = std::max(needed_height, w->y() + w->height());
    needed_width = std::max(needed_width, w->x() + w->width());
  }
  int height = VerticalPadding + needed_height + Form->height() - SizeToControl->height() + 4;
  int width = Form->width() + HorizontalPadding + needed_width - SizeToControl->width() + 4;
  Form->resize(width, height);
  // The panel follows the form through the form's layout, also before the
  // dialog is first shown.
  LayOutNow(Form);
}

}  // namespace pictova::app::ui
