/*
 * Builds the rename dialog: a pattern box, buttons that append tokens, a case group, option
 * checkboxes and a scope combo. The token buttons and Clear act only on the pattern box. GetErrors
 * refuses a blank pattern or one with a folder separator. Values() reads every control into one
 * TRenameValues, which the caller uses after OK. Init only sets the caption and focus and resets
 * the scope to its first entry, so the other controls start from the values the constructor gave
 * them.
 */
#include "app/ui/edit_rename_photo_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

namespace pictova::app::ui {

namespace {

QPushButton* Button(QWidget* parent, const char* name, const char* text, int x, int y) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, y, 75, 25);
  return button;
}

template <typename T>
T* Box(QWidget* parent, const char* name, const char* text, int x, int y, bool checked) {
  auto* box = new T(QString::fromLatin1(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  // Wide enough for its whole text in any font.
  box->setGeometry(x, y, std::max(200, box->sizeHint().width()), 17);
  box->setChecked(checked);
  return box;
}

}  // namespace

TEditRenamePhotoForm::TEditRenamePhotoForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("EditRenamePhotoForm"));
  AddLabel("Name:", 8, 8);
  teedtName = AddEdit("teedtName", 8, 24, 241);
  tefxbtnClear = Button(scpnlMain, "tefxbtnClear", "Clear", 256, 22);
  tefxbtnAlbum = Button(scpnlMain, "tefxbtnAlbum", "Album", 8, 50);
  tefxbtnCollection = Button(scpnlMain, "tefxbtnCollection", "Collection", 88, 50);
  tefxbtnNumber = Button(scpnlMain, "tefxbtnNumber", "Number", 168, 50);
  tefxbtnDash = Button(scpnlMain, "tefxbtnDash", "Dash", 248, 50);
  auto* cases = new QGroupBox(QStringLiteral(" Case Sensitive"), scpnlMain);
  cases->setGeometry(8, 82, 315, 45);
  terbNormal = Box<QRadioButton>(cases, "terbNormal", "Normal", 8, 20, true);
  terbLower = Box<QRadioButton>(cases, "terbLower", "Lower", 112, 20, false);
  terbUpper = Box<QRadioButton>(cases, "terbUpper", "Upper", 216, 20, false);
  // The radio buttons are narrowed again to 90, so all three fit in the 315-wide group at x = 8,
  // 112 and 216, which ends at 306.
  for (QRadioButton* b : {terbNormal, terbLower, terbUpper}) b->setFixedWidth(90);
  auto* options = new QGroupBox(QStringLiteral(" Options"), scpnlMain);
  options->setGeometry(8, 134, 315, 85);
  tefxcbReplaceSpaces = Box<QCheckBox>(options, "tefxcbReplaceSpaces", "Replace Spaces with Underscores", 8, 20, false);
  tefxcbApplyToName = Box<QCheckBox>(options, "tefxcbApplyToName", "Apply To Name", 8, 40, true);
  tefxcbApplyToFileName = Box<QCheckBox>(options, "tefxcbApplyToFileName", "Apply To FileName", 8, 60, true);
  AddLabel("Photos To Rename:", 8, 226);
  tefxApplyTo = new QComboBox(scpnlMain);
  tefxApplyTo->setObjectName(QStringLiteral("tefxApplyTo"));
  tefxApplyTo->setGeometry(8, 242, 241, 21);
  tefxApplyTo->addItem(QStringLiteral("Selected Collection"));
  tefxApplyTo->addItem(QStringLiteral("Selected Photos In Collection"));
  // Each token is appended at the end of the pattern, whatever the caret position.
  connect(tefxbtnAlbum, &QPushButton::clicked, this, [this] { AddToken("%A"); });
  connect(tefxbtnCollection, &QPushButton::clicked, this, [this] { AddToken("%C"); });
  connect(tefxbtnNumber, &QPushButton::clicked, this, [this] { AddToken("%N"); });
  connect(tefxbtnDash, &QPushButton::clicked, this, [this] { AddToken("-"); });
  connect(tefxbtnClear, &QPushButton::clicked, this, [this] { teedtName->clear(); });
  ClickOkOnEnter(teedtName);
  FormCreate();
}

void TEditRenamePhotoForm::Init(const std::string& caption) {
  InitCaption(caption);
  FirstControl = teedtName;
  // The scope is reset to "Selected Collection" on each Init.
  tefxApplyTo->setCurrentIndex(0);
}

void TEditRenamePhotoForm::AddToken(const char* token) {
  // For example, "Trip" plus Number gives "Trip%N", and Dash then gives "Trip%N-".
  teedtName->setText(teedtName->text() + QString::fromLatin1(token));
  teedtName->setFocus();
  teedtName->setCursorPosition(static_cast<int>(teedtName->text().size()));
}

std::string TEditRenamePhotoForm::GetErrors() {
  const std::string pattern = teedtName->text().toStdString();
  // A blank pattern returns at once, so the folder test cannot add a second message.
  if (TrimText(pattern).empty()) return MustContainValueText("Name") + "\n\r";
  // The pattern names files beside the old ones: a folder in it would only
  // be flattened into an odd name such as ".._x".
  if (pattern.find_first_of("/\\") != std::string::npos) return kRenameFolderPartText + std::string("\n\r");
  return {};
}

TRenameValues TEditRenamePhotoForm::Values() const {
  TRenameValues values;
  values.Pattern = teedtName->text().toStdString();
  values.ReplaceSpaces = tefxcbReplaceSpaces->isChecked();
  // Lower wins over Upper, and Normal is the answer when neither is checked.
  values.Case = terbLower->isChecked()   ? TRenameCase::rcLower
                : terbUpper->isChecked() ? TRenameCase::rcUpper
                                         : TRenameCase::rcNormal;
  values.ApplyToName = tefxcbApplyToName->isChecked();
  values.ApplyToFileName = tefxcbApplyToFileName->isChecked();
  // Only index 1 picks the selected photos; index 0, or no selection (-1), means the whole
  // collection.
  values.Choice = tefxApplyTo->currentIndex() == 1 ? TPhotoChoice::pcSelectedPhotosInCollection
                                                   : TPhotoChoice::pcSelectedCollection;
  return values;
}

}  // namespace pictova::app::ui
