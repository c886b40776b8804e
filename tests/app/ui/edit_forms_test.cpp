// The edit dialogs, driven without a modal loop: their checks with the exact
// messages, what they show for an object, and the column limits of their
// text boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "app/catalogue_columns.h"
#include "app/model/album.h"
#include "app/model/album_collection.h"
#include "app/model/album_photo.h"
#include "app/ui/crop_photo_form.h"
#include "app/ui/edit_album_form.h"
#include "app/ui/edit_collection_form.h"
#include "app/ui/edit_photo_form.h"
#include "app/ui/edit_rename_photo_form.h"
#include "app/ui/enter_password_form.h"
#include "app/ui/export_form.h"
#include "app/ui/input_form.h"
#include "app/ui/panel.h"
#include "app/ui/photo_resize_form.h"
#include "app/ui/preview_form.h"
#include "app/ui/search_photo_form.h"
#include "app/ui/select_collection_form.h"
#include "app/ui/settings_form.h"
#include "app/ui/vanto_form_resizer.h"
#include "platform/recording_message_box.h"
#include "support/qt_app.h"

namespace {

using namespace pictova::app;
using namespace pictova::app::ui;
using pictova::platform::TMessageKind;
using pictova::platform::TRecordedMessage;
using pictova::platform::TRecordingMessageBox;

// Keys as the user types them: one press per character.
void Type(QWidget* w, const QString& text) {
  // Each character is sent as a KeyPress with key code 0 and the character as its text, so the
  // widget inserts it through its own key handling rather than through setText. No key release is
  // sent.
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

// Return goes to the given widget itself with "\r" as its text, so the tests observe that widget's
// own reaction to Enter: a line edit's route to OK, or a focused button's click.
void PressEnter(QWidget* w) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(w, &press);
}

// Makes a dialog whose error box records; `box` is the recorder.
template <typename T>
std::unique_ptr<T> Make(TRecordingMessageBox*& box) {
  // QtApp runs first so that an application object exists before any widget is built.
  pictova::test::QtApp();
  auto recorder = std::make_unique<TRecordingMessageBox>();
  // The raw pointer is taken before the move, because after std::move the local unique_ptr is
  // empty. The caller gets a pointer without ownership, and must not use it after the dialog is
  // destroyed.
  box = recorder.get();
  return std::make_unique<T>(std::move(recorder));
}

using TDialogMaker = std::pair<const char*, std::function<std::unique_ptr<TEditForm>()>>;

// Every edit dialog as it opens with nothing to show.
std::vector<TDialogMaker> EveryEditDialog() {
  // Each entry pairs a trace label with a factory, so every loop builds a fresh dialog and nothing
  // from one check carries into the next. No factory calls Init, so each dialog is in its unfilled
  // state.
  return {
      {"album", [] { return std::make_unique<TEditAlbumForm>(); }},
      {"collection", [] { return std::make_unique<TEditCollectionForm>(); }},
      {"photo", [] { return std::make_unique<TEditPhotoForm>(); }},
      {"password", [] { return std::make_unique<TEnterPasswordForm>(); }},
      {"value prompt", [] { return std::make_unique<TInputForm>(); }},
      {"crop", [] { return std::make_unique<TCropPhotoForm>(); }},
      {"resize", [] { return std::make_unique<TPhotoResizeForm>(); }},
      {"preview", [] { return std::make_unique<TPreviewForm>(); }},
      {"export", [] { return std::make_unique<TExportForm>(); }},
      {"rename", [] { return std::make_unique<TEditRenamePhotoForm>(); }},
      {"search", [] { return std::make_unique<TSearchPhotoForm>(); }},
      {"select collection", [] { return std::make_unique<TSelectCollectionForm>(); }},
      {"settings", [] { return std::make_unique<TSettingsForm>(); }},
  };
}

// Every label and check box shows its whole text.
void ExpectWholeTexts(QWidget* dialog) {
  // Only labels the dialog shows, that do not wrap and that have text are checked. A wrapping
  // label may be narrower than its one-line size hint, and an empty label has nothing to clip. A
  // width at least the size hint means the text is not cut off.
  for (QLabel* label : dialog->findChildren<QLabel*>())
    if (label->isVisibleTo(dialog) && !label->wordWrap() && !label->text().isEmpty())
      EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
  // Check boxes are checked whenever they are visible, whatever their text.
  for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
    if (box->isVisibleTo(dialog)) EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
}

// Every edit dialog fits its panel to the panel's controls plus the
// padding, also before it was ever shown, and keeps that size on screen:
// no empty band to the right or below.
TEST(EditFormsTest, EachDialogsPanelIsItsControlsPlusThePadding) {
  pictova::test::QtApp();
  for (const auto& [what, make] : EveryEditDialog()) {
    SCOPED_TRACE(what);
    std::unique_ptr<TEditForm> dialog = make();
    // SizeToControl is the panel whose size the resizer derives from its controls. The padding
    // fields below come from the same resizer.
    TVantoFormResizer& resizer = dialog->Resizer();
    QWidget* panel = resizer.SizeToControl;
    ASSERT_NE(panel, nullptr);
    QRect controls;
    // Only direct children that are not separate windows count. Each one adds a rectangle from the
    // panel origin to its bottom-right corner, so left and top margins are included. For example,
    // a child at (10,10) sized 80x20 has bottomRight (89,29), giving a 90x30 union.
    for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (!child->isWindow()) controls |= QRect(QPoint(0, 0), child->geometry().bottomRight());
    // If HorizontalPadding were 8, that 90-wide union would give a fitted width of 90 + 8 + 4 =
    // 102.
    const QSize fitted(controls.width() + resizer.HorizontalPadding + 4,
                       controls.height() + resizer.VerticalPadding + 4);
    // This is checked before the dialog is ever shown, so the fit has to happen at construction
    // and not only in a show handler.
    EXPECT_EQ(panel->size(), fitted);
    dialog->show();
    // processEvents lets the show, move and resize events run, so the second check sees the
    // on-screen geometry.
    QApplication::processEvents();
    EXPECT_EQ(panel->size(), fitted) << "on screen";
    // Placed in the middle of the screen at its fitted size.
    const QRect area = dialog->screen()->availableGeometry();
    // The expected position uses integer division, and a difference of up to one pixel is allowed
    // for rounding. With an available area 1920 wide starting at 0 and a dialog 401 wide, the
    // expected x is 759, so any x from 758 to 760 passes.
    EXPECT_LE(std::abs(dialog->x() - (area.left() + (area.width() - dialog->width()) / 2)), 1);
    EXPECT_LE(std::abs(dialog->y() - (area.top() + (area.height() - dialog->height()) / 2)), 1);
    // Texts are checked while the dialog is shown, when the widths are final.
    ExpectWholeTexts(dialog.get());
    dialog->hide();
  }
}

// The widgets a dialog lays out side by side: the direct children of the
// dialog, of its panels and group boxes and of its pages, each with the
// rectangle it has to stay in.
void ExpectControlsApartAndInside(QWidget* dialog) {
  // Holders start with the dialog. Then come every TPanel, every group box and every page of a
  // stacked widget, each found anywhere below the dialog. Each holder's visible direct children
  // must fit inside it and must not overlap one another.
  std::vector<QWidget*> holders = {dialog};
  for (QWidget* w : dialog->findChildren<QWidget*>())
    if (dynamic_cast<TPanel*>(w) != nullptr || qobject_cast<QGroupBox*>(w) != nullptr ||
        qobject_cast<QStackedWidget*>(w->parentWidget()) != nullptr)
      holders.push_back(w);
  for (QWidget* holder : holders) {
    // Hidden holders are skipped, such as stacked pages that are not current, because their
    // controls are never on screen at the same time as the visible ones. The dialog itself is
    // always checked.
    if (!holder->isVisibleTo(dialog) && holder != dialog) continue;
    std::vector<QWidget*> shown;
    for (QWidget* child : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (!child->isWindow() && child->isVisibleTo(dialog)) shown.push_back(child);
    const auto name = [](QWidget* w) {
      // Widgets without a "text" property give an empty string here, so the failure message shows
      // empty quotes for them.
      const QString text = w->property("text").toString();
      return (w->objectName() + QLatin1Char(' ') + w->metaObject()->className() + QStringLiteral(" \"") + text +
              QLatin1Char('"'))
          .toStdString();
    };
    // Child geometry is in the holder's coordinates, which is why it is compared against
    // holder->rect(), whose origin is at (0,0). Each pair is compared once (j > i), so n children
    // take n(n-1)/2 overlap checks.
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_TRUE(holder->rect().contains(shown[i]->geometry())) << name(shown[i]) << " lies outside " << name(holder);
      for (std::size_t j = i + 1; j < shown.size(); ++j)
        EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
            << name(shown[i]) << " overlaps " << name(shown[j]) << " in " << name(holder);
    }
  }
}

// No control of a dialog covers another or lies outside the dialog, also
// when an album or collection dialog shows when its object last changed
// (the "Last Modified:" labels beside OK and Cancel).
TEST(EditFormsTest, NoControlCoversAnotherOrLiesOutsideItsDialog) {
  pictova::test::QtApp();
  // The album and collection carry a name and a LastModified value, so the dialogs Init'ed with
  // them have something to show in the fields this test lays out.
  TAlbum album;
  album.Name = "Trip";
  album.LastModified = 45291.999;  // 12/31/2023 11:58 PM, as wide as a date gets
  TAlbumCollection collection;
  collection.Name = "Beach";
  collection.LastModified = album.LastModified;
  std::vector<TDialogMaker> dialogs = EveryEditDialog();
  // The factories capture album and collection by reference. That works because both locals
  // outlive the loop that calls the factories.
  dialogs.push_back({"album to edit", [&] {
                       auto form = std::make_unique<TEditAlbumForm>();
                       form->Init(true, "Edit Album", &album);
                       return form;
                     }});
  dialogs.push_back({"album to lock", [&] {
                       auto form = std::make_unique<TEditAlbumForm>();
                       // This is the same album with false as the first Init argument, traced as
                       // "album to lock", so that variant's layout is checked too.
                       form->Init(false, "Edit Album", &album);
                       return form;
                     }});
  dialogs.push_back({"collection to edit", [&] {
                       auto form = std::make_unique<TEditCollectionForm>();
                       form->Init("Edit Collection", &collection);
                       return form;
                     }});
  for (const auto& [what, make] : dialogs) {
    SCOPED_TRACE(what);
    std::unique_ptr<TEditForm> dialog = make();
    // The dialog is shown and events are processed so that every geometry read below is the one on
    // screen.
    dialog->show();
    QApplication::processEvents();
    ExpectControlsApartAndInside(dialog.get());
    ExpectWholeTexts(dialog.get());
    dialog->hide();
  }
}

TEST(EditFormsTest, AlbumDialogShowsEveryFailedCheckInOneBoxNameFirst) {
  TRecordingMessageBox* box = nullptr;
  auto form = Make<TEditAlbumForm>(box);
  // A null object makes this the create case, with empty fields apart from what the test sets.
  form->Init(true, "Create Album", nullptr);
  // A name of blanks only fails the name check, as the first expected message shows.
  form->teedtName->setText("   ");
  form->teedtPassword->setText("one");
  form->teedtConfirmPassword->setText("two");
  form->tebtnOKClick();
  // ErrorText ends every message with "\n\r". The single error box joins the same messages with
  // "\r\n" and has no trailing separator.
  EXPECT_EQ(form->ErrorText, "Name must contain a value.\n\rPassword confirmation does not match up.\n\r");
  ASSERT_EQ(box->Messages.size(), 1u);
  EXPECT_EQ(box->Messages[0], (TRecordedMessage{TMessageKind::mkError,
                                                "Name must contain a value.\r\nPassword confirmation does not match up."}));
  // The dialog stays open after the failed OK: ModalResult stays mrNone and the typed text is
  // kept.
  EXPECT_EQ(form->ModalResult(), mrNone);  // the dialog stays open with its input
  EXPECT_EQ(form->teedtName->text(), "   ");

  // Passwords that differ only by blanks at either end match.
  form->teedtName->setText("Trip");
  // Blanks at the ends are ignored when the confirmation is compared, and Password() returns the
  // text without them, as the expectation below shows.
  form->teedtPassword->setText(" secret ");
  form->teedtConfirmPassword->setText("secret");
  form->tebtnOKClick();
  // A passing OK adds no message, so the count is still the one from the failed attempt.
  EXPECT_EQ(box->Messages.size(), 1u);
  EXPECT_EQ(form->ModalResult(), mrOk);
  EXPECT_EQ(form->Password(), std::optional<std::string>("secret"));
}

TEST(EditFormsTest, EnterInTheNameBoxClicksOk) {
  TRecordingMessageBox* box = nullptr;
  auto form = Make<TEditAlbumForm>(box);
  form->Init(true, "Create Album", nullptr);
  // Enter in the name box runs the same checks as OK. With an empty name, exactly the one name
  // message is recorded.
  PressEnter(form->teedtName);
  ASSERT_EQ(box->Messages.size(), 1u);
  EXPECT_EQ(box->Messages[0].Text, "Name must contain a value.");
  form->teedtName->setText("Trip");
  PressEnter(form->teedtName);
  EXPECT_EQ(form->ModalResult(), mrOk);
}

TEST(EditFormsTest, EnterPressesTheFocusedButton) {
  // A fresh dialog is built on each pass, so the result of the first button cannot carry into the
  // second.
  for (const bool ok : {true, false}) {
    TRecordingMessageBox* box = nullptr;
    auto form = Make<TEditAlbumForm>(box);
    form->Init(true, "Create Album", nullptr);
    form->teedtName->setText("Trip");
    // The dialog is shown so that setFocus on the button takes effect.
    form->show();
    // Cancel is found by its object name, so renaming that button breaks this test.
    QPushButton& button = ok ? form->OkButton() : *form->findChild<QPushButton*>("tefxbtnCancel");
    button.setFocus();
    PressEnter(&button);
    EXPECT_EQ(form->ModalResult(), ok ? mrOk : mrCancel);
  }
}

TEST(EditFormsTest, CollectionDialogForASubCollectionShowsItAndLocksThePlace) {
  TRecordingMessageBox* box = nullptr;
  auto form = Make<TEditCollectionForm>(box);
  TAlbumCollection sub;
  sub.Name = "Beach";
  // A ParentId of 3 is the case the test expects to come up as a sub-collection: its radio is
  // checked and both radios are locked.
  sub.ParentId = 3;
  form->Init("Edit Collection", &sub);
  EXPECT_EQ(form->Name(), "Beach");
  EXPECT_TRUE(form->terbSubCollection->isChecked());
  EXPECT_FALSE(form->terbSubCollection->isEnabled());
  EXPECT_FALSE(form->terbRootCollection->isEnabled());

  // Make points box at the new dialog's recorder, so the messages counted below come from fresh
  // alone.
  auto fresh = Make<TEditCollectionForm>(box);
  fresh->Init("Add Collection", nullptr);
  EXPECT_TRUE(fresh->terbRootCollection->isChecked());
  EXPECT_TRUE(fresh->terbRootCollection->isEnabled());
  // OK with nothing typed fails only the name check.
  fresh->tebtnOKClick();
  ASSERT_EQ(box->Messages.size(), 1u);
  EXPECT_EQ(box->Messages[0].Text, "Name must contain a value.");
}

TEST(EditFormsTest, PhotoDialogWithNoRatingChosenReportsNone) {
  TRecordingMessageBox* box = nullptr;
  // Ratings that the combo does not list, here 0, 6 and -1, leave it with no selection (index -1),
  // and Rating() reports nullopt.
  for (int rating : {0, 6, -1}) {
    // Each pass repoints box at the new dialog's recorder.
    auto form = Make<TEditPhotoForm>(box);
    TAlbumPhoto photo;
    photo.Name = "Sunset";
    photo.Rating = rating;
    form->Init("Edit Photo", photo);
    EXPECT_EQ(form->tecbRating->currentIndex(), -1) << rating;
    EXPECT_EQ(form->Rating(), std::nullopt) << rating;
  }
  // A rating of 4 is selected and reported back. The photo's Name is left unset, so OK fails on
  // the empty caption.
  auto form = Make<TEditPhotoForm>(box);
  TAlbumPhoto photo;
  photo.Rating = 4;
  form->Init("Edit Photo", photo);
  EXPECT_EQ(form->Rating(), std::optional<int>(4));
  form->tebtnOKClick();  // an empty caption
  ASSERT_EQ(box->Messages.size(), 1u);
  EXPECT_EQ(box->Messages[0].Text, "Name must contain a value.");
}

TEST(EditFormsTest, PasswordPromptRefusesAWrongEntryOnEnterAndKeepsIt) {
  TRecordingMessageBox* box = nullptr;
  auto form = Make<TEnterPasswordForm>(box);
  // This Verify accepts a stored value equal to "h(" + the trimmed entry + ")". So "open" builds
  // "h(open)", which does not equal the stored "h(open sesame)".
  form->Verify = [](const std::string& stored, const std::string& typed) { return stored == "h(" + TrimText(typed) + ")"; };
  form->Init("Unlock Album", "h(open sesame)");
  form->teedtPassword->setText("open");
  PressEnter(form->teedtPassword);
  ASSERT_EQ(box->Messages.size(), 1u);
  // As in the album dialog, ErrorText ends with "\n\r" while the recorded box text has no
  // separator.
  EXPECT_EQ(form->ErrorText, "Invalid password entry.\n\r");
  EXPECT_EQ(box->Messages[0], (TRecordedMessage{TMessageKind::mkError, "Invalid password entry."}));
  EXPECT_EQ(form->ModalResult(), mrNone);
  EXPECT_EQ(form->teedtPassword->text(), "open");
  // TrimText in this Verify drops the outer blanks, so this entry matches.
  form->teedtPassword->setText(" open sesame ");
  PressEnter(form->teedtPassword);
  EXPECT_EQ(form->ModalResult(), mrOk);
}

TEST(EditFormsTest, ValuePromptNamesThePromptLessItsColon) {
  TRecordingMessageBox* box = nullptr;
  const struct {
    const char* prompt;
    const char* message;
  } cases[] = {
      {"Gamma value (0.1 - 7.0):", "Gamma value (0.1 - 7.0) must contain a value."},
      {"Angle:", "Angle must contain a value."},
  };
  for (const auto& c : cases) {
    auto form = Make<TInputForm>(box);
    // Both cases use the same caption. The error message is the prompt without its trailing colon:
    // "Angle:" gives "Angle must contain a value.".
    form->Init("Gamma");
    form->SetPrompt(c.prompt);
    form->SetValue("  ");
    form->tebtnOKClick();
    // This guards back(), which must not be called on an empty vector.
    ASSERT_FALSE(box->Messages.empty());
    EXPECT_EQ(box->Messages.back().Text, c.message);
    EXPECT_EQ(form->ModalResult(), mrNone);
    form->SetValue("x");  // any text passes; the caller converts it
    form->tebtnOKClick();
    EXPECT_EQ(form->ModalResult(), mrOk);
  }
}

TEST(EditFormsTest, TextBoxesKeepWhatIsTypedAndRefuseTooMuchForTheirColumnOnOk) {
  TRecordingMessageBox* album_box = nullptr;
  TRecordingMessageBox* collection_box = nullptr;
  TRecordingMessageBox* photo_box = nullptr;
  // Each Make overwrites the pointer it is given, so every dialog needs its own recorder variable.
  auto album = Make<TEditAlbumForm>(album_box);
  album->Init(true, "Create Album", nullptr);
  album->teedtName->setText("Trip");
  auto collection = Make<TEditCollectionForm>(collection_box);
  collection->Init("Add Collection", nullptr);
  collection->teedtName->setText("Day 1");
  auto photo = Make<TEditPhotoForm>(photo_box);
  photo->Init("Edit Photo", TAlbumPhoto{});
  // Every other field is given a valid value, so the only error left is the one from the box under
  // test.
  photo->teedtCaption->setText("Sunset");
  const struct {
    TEditForm* form;
    TRecordingMessageBox* box;
    QLineEdit* edit;
    int bytes;
    const char* name;
  } boxes[] = {{album.get(), album_box, album->teedtName, kAlbumNameSize, "Name"},
               {collection.get(), collection_box, collection->teedtName, kCollectionNameSize, "Name"},
               {photo.get(), photo_box, photo->teedtCaption, kPhotoCaptionSize, "Caption"},
               {photo.get(), photo_box, photo->tedtKeywords, kPhotoKeywordsSize, "Keywords"},
               {photo.get(), photo_box, photo->teedtAuthor, kPhotoAuthorSize, "Author"},
               {photo.get(), photo_box, photo->teedtHeader, kPhotoHeaderSize, "Header"},
               {photo.get(), photo_box, photo->teedtFooter, kPhotoFooterSize, "Footer"}};
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.edit->objectName().toStdString());
    // The field's starting text is saved and restored at the end of the row, so the next row on
    // the same dialog sees only its own error.
    const QString kept = b.edit->text();
    // For example, if kAlbumNameSize were 50, the album row would expect "Name must not be longer
    // than 50 characters (letters outside plain ASCII count two to four times).".
    const std::string refusal = b.name + std::string(" must not be longer than ") + std::to_string(b.bytes) +
                                " characters (letters outside plain ASCII count two to four times).";
    // Typed or pasted, nothing is cut; OK refuses and the dialog keeps it.
    b.edit->clear();
    b.edit->setFocus();
    // Five characters over the limit are typed, and the box keeps them all, which shows that no
    // length cap cuts the input.
    Type(b.edit, QString(b.bytes + 5, QLatin1Char('a')));
    EXPECT_EQ(b.edit->text().size(), b.bytes + 5);
    // Text set directly is not cut either.
    b.edit->setText(QString(b.bytes + 1, QLatin1Char('b')));
    EXPECT_EQ(b.edit->text().size(), b.bytes + 1);
    // GetErrors runs the checks without showing anything. Each message it returns ends with
    // "\n\r".
    EXPECT_EQ(b.form->GetErrors(), refusal + "\n\r");
    // Clearing the recorder first means the count below covers only this OK click.
    b.box->Messages.clear();
    b.form->tebtnOKClick();
    EXPECT_EQ(b.form->ModalResult(), mrNone);
    ASSERT_EQ(b.box->Messages.size(), 1u);
    EXPECT_EQ(b.box->Messages[0].Text, refusal);
    // Counted in bytes as the column stores them: a two-byte letter takes two.
    b.edit->setText(QString(b.bytes / 2 + 1, QChar(0x00E9)));
    EXPECT_EQ(b.form->GetErrors(), refusal + "\n\r");
    b.edit->setText(QString(b.bytes / 2, QChar(0x00E9)));
    EXPECT_EQ(b.form->GetErrors(), "");
    // Exactly the limit in one-byte letters passes, so the limit is inclusive.
    b.edit->setText(QString(b.bytes, QLatin1Char('c')));
    EXPECT_EQ(b.form->GetErrors(), "");
    b.edit->setText(kept);
  }
}

TEST(EditFormsTest, PasswordBoxesTakePasswordsOfAnyLengthWhole) {
  TRecordingMessageBox* box = nullptr;
  // The password has inner blanks and punctuation and is longer than a short field would hold.
  const QString password = QStringLiteral("Pa55 w0rd-$ecret, and a good deal longer than that");
  auto album = Make<TEditAlbumForm>(box);
  album->Init(true, "Create Album", nullptr);
  album->teedtName->setText("Trip");
  // The same text is typed key by key into both boxes, so the confirmation matches.
  for (QLineEdit* edit : {album->teedtPassword, album->teedtConfirmPassword}) {
    edit->setFocus();
    Type(edit, password);
  }
  // The whole text comes back, inner blanks included.
  EXPECT_EQ(album->Password(), std::optional<std::string>(password.toStdString()));
  // A confirmation that differs only in its last letter does not match.
  album->teedtConfirmPassword->setText(password.left(password.size() - 1) + "X");
  EXPECT_EQ(album->GetErrors(), "Password confirmation does not match up.\n\r");

  // box now points at the prompt's recorder, and the album's recorder is no longer reachable
  // through it.
  auto prompt = Make<TEnterPasswordForm>(box);
  std::string checked;
  // This Verify stores what it is handed and accepts it, so the test can compare the exact string
  // the prompt passes on.
  prompt->Verify = [&](const std::string&, const std::string& typed) {
    checked = typed;
    return true;
  };
  prompt->Init("Enter Password", "stored");
  prompt->teedtPassword->setFocus();
  Type(prompt->teedtPassword, password);
  prompt->tebtnOKClick();
  // The whole password reaches Verify, inner blanks included and nothing cut.
  EXPECT_EQ(checked, password.toStdString());
}

TEST(EditFormsTest, AnAlbumsPasswordStaysUntilABoxIsEdited) {
  TRecordingMessageBox* box = nullptr;
  TAlbum trip;
  trip.Name = "Trip";
  // An album that already has a password is opened, and with no box edited Password() reports
  // nullopt.
  trip.Password = "stored hash";
  auto form = Make<TEditAlbumForm>(box);
  form->Init(true, "Edit Album", &trip);
  EXPECT_EQ(form->Password(), std::nullopt);
  // Typing the very text of the stand-in is a new password all the same.
  const QString bullets(6, QChar(0x2022));
  for (QLineEdit* edit : {form->teedtPassword, form->teedtConfirmPassword}) {
    edit->setFocus();
    Type(edit, bullets);
    // Each box holds exactly what was typed.
    EXPECT_EQ(edit->text(), bullets);
  }
  // The boxes were edited by key presses, so Password() reports the typed bullets rather than
  // nullopt.
  EXPECT_EQ(form->Password(), std::optional<std::string>(bullets.toStdString()));
}

}  // namespace
