/*
 * Lays out the one-value prompt with TEditForm's helpers: a 200-wide label at (8, 8) and the edit
 * below it at (8, 24). GetErrors passes any value that is not blank after TrimText. Otherwise it
 * builds its message from the prompt label's current text.
 */
#include "app/ui/input_form.h"

#include <QLabel>
#include <QLineEdit>

namespace pictova::app::ui {

TInputForm::TInputForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("InputForm"));
  teadvlblPrompt = AddLabel("Value:", 8, 8);
  teadvlblPrompt->setObjectName(QStringLiteral("teadvlblPrompt"));
  teadvlblPrompt->setFixedWidth(200);
  teedtPrompt = AddEdit("teedtPrompt", 8, 24, 200);
  ClickOkOnEnter(teedtPrompt);
  FormCreate();
}

void TInputForm::Init(const std::string& caption) {
  InitCaption(caption);
  FirstControl = teedtPrompt;
}

std::string TInputForm::GetErrors() {
  if (!TrimText(Value()).empty()) return {};
  // The prompt less its closing colon names the value.
  QString name = teadvlblPrompt->text();
  // chop(1) drops the last character: the prompt "Width:" names the value "Width", and the default
  // "Value:" names "Value".
  name.chop(1);
  return MustContainValueText(name.toStdString()) + "\n\r";
}

void TInputForm::SetPrompt(const std::string& prompt) { teadvlblPrompt->setText(QString::fromStdString(prompt)); }

void TInputForm::SetValue(const std::string& value) { teedtPrompt->setText(QString::fromStdString(value)); }

std::string TInputForm::Value() const { return teedtPrompt->text().toStdString(); }

}  // namespace pictova::app::ui
