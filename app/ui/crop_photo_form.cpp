/*
 * Builds the crop dialog on TEditForm with four edits: Left, Top, Right and Bottom. Edges returns
 * their texts in that order, and GetErrors passes them to CropErrors.
 */
#include "app/ui/crop_photo_form.h"

#include <QLineEdit>

#include "app/editors/tool_values.h"

namespace pictova::app::ui {

TCropPhotoForm::TCropPhotoForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("CropPhotoForm"));
  AddLabel("Left:", 8, 8);
  teedtLeft = AddEdit("teedtLeft", 8, 24, 121);
  AddLabel("Top:", 144, 8);
  teedtTop = AddEdit("teedtTop", 144, 24, 121);
  AddLabel("Right:", 8, 52);
  teedtRight = AddEdit("teedtRight", 8, 68, 121);
  AddLabel("Bottom:", 144, 52);
  teedtBottom = AddEdit("teedtBottom", 144, 68, 121);
  // Each box starts with "0", so the dialog opens holding whole numbers that pass the check.
  for (QLineEdit* edit : {teedtLeft, teedtTop, teedtRight, teedtBottom}) edit->setText(QStringLiteral("0"));
  FormCreate();
}

void TCropPhotoForm::Init(const std::string& caption) {
  InitCaption(caption);
  FirstControl = teedtLeft;
}

std::string TCropPhotoForm::GetErrors() { return CropErrors(Edges()); }

std::array<std::string, 4> TCropPhotoForm::Edges() const {
  return {teedtLeft->text().toStdString(), teedtTop->text().toStdString(), teedtRight->text().toStdString(),
          teedtBottom->text().toStdString()};
}

}  // namespace pictova::app::ui
