#include "app/ui/master_form.h"

#include "app/ui/color_manager.h"
#include "app/ui/system_colors.h"
#include "platform/qt/skinned_message_box.h"

namespace pictova::app::ui {

TMasterForm::TMasterForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : QWidget(parent),
      te_message_(message_box != nullptr ? std::move(message_box)
                                         : std::make_unique<platform::TSkinnedMessageBox>(this)) {
  setWindowTitle(QStringLiteral("MasterForm"));
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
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

}  // namespace pictova::app::ui
