/*
 * Asks for a password and accepts OK only when Verify approves the typed text against the one
 * stored by Init. Verify is a replaceable member; by default it compares both texts with their
 * blanks trimmed at either end.
 */
#include "app/ui/enter_password_form.h"

#include <QLabel>
#include <QLineEdit>

#include "app/ui/artwork.h"

namespace pictova::app::ui {

TEnterPasswordForm::TEnterPasswordForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent),
      Verify([](const std::string& stored, const std::string& typed) { return TrimText(stored) == TrimText(typed); }) {
  setObjectName(QStringLiteral("EnterPasswordForm"));
  teimgKey = new QLabel(scpnlMain);
  teimgKey->setObjectName(QStringLiteral("teimgKey"));
  teimgKey->setPixmap(KeyPicture());
  teimgKey->setGeometry(8, 8, 32, 32);
  AddLabel("Password:", 48, 8);
  teedtPassword = AddEdit("teedtPassword", 48, 24, 160);
  // Any length: it is checked against the stored hash.
  teedtPassword->setEchoMode(QLineEdit::Password);
  // Enter in the box runs the same check as OK.
  ClickOkOnEnter(teedtPassword);
  FormCreate();
}

void TEnterPasswordForm::Init(const std::string& caption, const std::string& stored_password) {
  InitCaption(caption);
  FirstControl = teedtPassword;
  stored_ = stored_password;
}

std::string TEnterPasswordForm::GetErrors() {
  // On a mismatch the single message keeps the dialog open for another try.
  return Verify(stored_, teedtPassword->text().toStdString()) ? std::string() : "Invalid password entry.\n\r";
}

}  // namespace pictova::app::ui
