#include "app/ui/master_form.h"

#include <QScreen>
#include <QShowEvent>
#include <algorithm>

#include "app/ui/color_manager.h"
#include "app/ui/font_configuration.h"
#include "app/ui/system_colors.h"
#include "platform/qt/skinned_message_box.h"

namespace pictova::app::ui {

TMasterForm::TMasterForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : QWidget(parent),
      te_message_(message_box != nullptr ? std::move(message_box)
                                         : std::make_unique<platform::TSkinnedMessageBox>(this)) {
  setWindowTitle(QStringLiteral("MasterForm"));
  setFont(ProgramFont(QStringLiteral("MS Sans Serif"), 8));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, clBtnFace);
  setPalette(pal);
  setAutoFillBackground(true);
}

TMasterForm::~TMasterForm() { FormDestroy(); }

void TMasterForm::FormCreate() {
  color_manager_ = std::make_unique<TColorManager>();
  color_manager_->ApplyToForm(this);
}

void TMasterForm::FormDestroy() { color_manager_.reset(); }

QRect TMasterForm::PlacementArea() const { return screen()->availableGeometry(); }

void TMasterForm::showEvent(QShowEvent* event) {
  // A show off the screen (to lay a form out) does not place it.
  if (!placed_ && isWindow() && screen() != nullptr && !testAttribute(Qt::WA_DontShowOnScreen)) {
    placed_ = true;
    QRect area = PlacementArea();
    // Half the room left on each side (the odd pixel goes right and down).
    QPoint at(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    // A form larger than the screen keeps its top left corner on it.
    move(std::max(at.x(), area.left()), std::max(at.y(), area.top()));
  }
  QWidget::showEvent(event);
}

}  // namespace pictova::app::ui
