#pragma once
// The crop dialog: how many pixels to cut from each edge. Every box must
// hold a whole number (negative ones too) before OK closes it; an empty box
// is refused as well, as the crop needs all four.

#include <array>
#include <string>

#include "app/ui/edit_form.h"

class QLineEdit;

namespace pictova::app::ui {

class TCropPhotoForm : public TEditForm {
 public:
  explicit TCropPhotoForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr, QWidget* parent = nullptr);

  void Init(const std::string& caption);
  std::string GetErrors() override;
  // Left, Top, Right, Bottom.
  std::array<std::string, 4> Edges() const;

  QLineEdit* teedtLeft = nullptr;
  QLineEdit* teedtTop = nullptr;
  QLineEdit* teedtRight = nullptr;
  QLineEdit* teedtBottom = nullptr;
};

}  // namespace pictova::app::ui
