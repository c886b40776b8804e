#pragma once
// The one-value prompt: a prompt label above a text box. The caller sets
// the prompt's text (ending in a colon) and the preset value after Init;
// any non-empty text passes, the caller converts it.

#include <string>

#include "app/ui/edit_form.h"

class QLabel;
class QLineEdit;

namespace pictova::app::ui {

class TInputForm : public TEditForm {
 public:
  explicit TInputForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr, QWidget* parent = nullptr);

  void Init(const std::string& caption);
  std::string GetErrors() override;

  void SetPrompt(const std::string& prompt);
  void SetValue(const std::string& value);
  std::string Value() const;

  QLabel* teadvlblPrompt = nullptr;
  QLineEdit* teedtPrompt = nullptr;
};

}  // namespace pictova::app::ui
