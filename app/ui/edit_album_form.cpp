/*
 * Builds the album edit form on TEditForm and fills it from an album. A password the album already
 * has is shown as six bullets in both boxes; a TStandInClearer event filter empties such a box at
 * its first changing key, and password_edited_ records any typed edit, so that Password() can tell
 * a password left untouched (nullopt) from a new or emptied one.
 */
#include "app/ui/edit_album_form.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/catalogue_columns.h"
#include "app/model/album.h"

namespace pictova::app::ui {

namespace {

// Six bullets in both boxes while the album keeps its password.
const QString kPasswordStandIn = QString(6, QChar(0x2022));

// The first key that changes a box still holding the stand-in empties it
// first, so that typing starts a new password.
class TStandInClearer : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    // Acts only on key presses to a line edit still holding exactly the six bullets.
    if (edit == nullptr || event->type() != QEvent::KeyPress || edit->text() != kPasswordStandIn) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Printable text, Backspace, Delete and Paste count as changes; arrows and Tab do not, so
    // moving through a box keeps the bullets.
    const bool changes = (!key->text().isEmpty() && key->text().at(0).isPrint()) ||
                         key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                         key->matches(QKeySequence::Paste);
    if (changes) edit->clear();
    // False even after clearing, so the key still reaches the box and a typed character lands in
    // the now empty text.
    return false;
  }
};

}  // namespace

TEditAlbumForm::TEditAlbumForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("EditAlbumForm"));
  AddLabel("Name:", 8, 8);
  teedtName = AddEdit("teedtName", 8, 24, 257);
  LimitToColumn(teedtName, kAlbumNameSize, "Name");
  AddLabel("Note:", 8, 52);
  tememNote = AddMemo("tememNote", 8, 68, 257, 89);
  AddLabel("Password:", 8, 164);
  teedtPassword = AddEdit("teedtPassword", 8, 180, 125);
  AddLabel("Confirm Password:", 140, 164);
  teedtConfirmPassword = AddEdit("teedtConfirmPassword", 140, 180, 125);
  auto* clearer = new TStandInClearer(this);
  for (QLineEdit* box : {teedtPassword, teedtConfirmPassword}) {
    // Any length: the catalogue keeps a hash of the password, never the
    // text itself.
    box->setEchoMode(QLineEdit::Password);
    box->installEventFilter(clearer);
    // Typed text is the user's, even six bullets.
    connect(box, &QLineEdit::textEdited, this, [this] { password_edited_ = true; });
  }
  ClickOkOnEnter(teedtName);
  FormCreate();
}

void TEditAlbumForm::Init(bool owner_is_action, const std::string& caption, const TAlbum* album) {
  InitCaption(caption);
  // The name box comes first for a new album or when opened from an action; otherwise the password
  // box does.
  FirstControl = (owner_is_action || album == nullptr) ? teedtName : teedtPassword;
  if (album == nullptr) return;
  teedtName->setText(QString::fromStdString(album->Name));
  tememNote->setPlainText(QString::fromStdString(album->Note));
  // An album without a password shows both boxes empty.
  const QString password = album->Password.empty() ? QString() : kPasswordStandIn;
  teedtPassword->setText(password);
  teedtConfirmPassword->setText(password);
  ShowLastModified(album->LastModified);
}

std::string TEditAlbumForm::GetErrors() {
  std::string errors;
  if (TrimText(Name()).empty()) errors += MustContainValueText("Name") + "\n\r";
  // Trimmed on both sides, so leading or trailing spaces alone never make a mismatch.
  if (TrimText(teedtPassword->text().toStdString()) != TrimText(teedtConfirmPassword->text().toStdString()))
    errors += "Password confirmation does not match up.\n\r";
  return errors + ColumnErrors();
}

std::string TEditAlbumForm::Name() const { return teedtName->text().toStdString(); }

std::string TEditAlbumForm::Note() const { return tememNote->toPlainText().toStdString(); }

std::optional<std::string> TEditAlbumForm::Password() const {
  // nullopt only when neither box was edited and both still hold the six bullets; any other case
  // answers the trimmed text, which may be empty.
  if (!password_edited_ && teedtPassword->text() == kPasswordStandIn &&
      teedtConfirmPassword->text() == kPasswordStandIn)
    return std::nullopt;
  return TrimText(teedtPassword->text().toStdString());
}

}  // namespace pictova::app::ui
