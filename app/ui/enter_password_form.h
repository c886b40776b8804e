#pragma once
// The password prompt: accepts only the password of the object it was set
// up with. The object's stored password is compared by Verify, which by
// default compares the trimmed texts; the catalogue sets it to compare
// with its stored hash.

#include <functional>
#include <string>

#include "app/ui/edit_form.h"

class QLabel;
class QLineEdit;

namespace pictova::app::ui {

class TEnterPasswordForm : public TEditForm {
 public:
  using TVerify = std::function<bool(const std::string& stored, const std::string& typed)>;

  explicit TEnterPasswordForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr,
                              QWidget* parent = nullptr);

  // `stored_password`: the password of the album, collection or photo.
  void Init(const std::string& caption, const std::string& stored_password);
  std::string GetErrors() override;

  TVerify Verify;
  QLabel* teimgKey = nullptr;
  QLineEdit* teedtPassword = nullptr;

 private:
  std::string stored_;
};

}  // namespace pictova::app::ui
