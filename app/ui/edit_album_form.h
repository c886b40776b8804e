#pragma once
// The album dialog: name, note, password and its confirmation. Used to
// create an album (no album given), to edit one, and to give an album a
// password when it is locked without one (the focus then starts in the
// password box).
//
// The catalogue keeps no password in the clear, so an album's password
// cannot be shown back: while the album has one, both password boxes hold a
// stand-in, and Password() answers std::nullopt as long as neither box was
// edited (the album keeps its password). The password boxes take any
// length; the name is bounded by its column.

#include <optional>
#include <string>

#include "app/ui/edit_form.h"

class QLineEdit;
class QPlainTextEdit;

namespace pictova::app {
class TAlbum;
}

namespace pictova::app::ui {

class TEditAlbumForm : public TEditForm {
 public:
  explicit TEditAlbumForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr, QWidget* parent = nullptr);

  // `owner_is_action`: opened by a menu command (focus on the name).
  void Init(bool owner_is_action, const std::string& caption, const TAlbum* album);
  std::string GetErrors() override;

  std::string Name() const;
  std::string Note() const;
  // std::nullopt: the album keeps its password; "": no password; else the
  // new password as typed, trimmed.
  std::optional<std::string> Password() const;

  QLineEdit* teedtName = nullptr;
  QPlainTextEdit* tememNote = nullptr;
  QLineEdit* teedtPassword = nullptr;
  QLineEdit* teedtConfirmPassword = nullptr;

 private:
  bool password_edited_ = false;
};

}  // namespace pictova::app::ui
