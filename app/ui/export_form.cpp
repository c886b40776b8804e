/*
 * Builds the export dialog's controls on the base form's main panel. Init picks the default photo
 * choice, GetErrors insists on a directory, and Values collects the trimmed folder, the override
 * flag and the chosen photo set. The Browse button passes the typed folder to the BrowseFolder
 * callback and takes back the choice; with no callback set, it does nothing.
 */
#include "app/ui/export_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace pictova::app::ui {

TExportForm::TExportForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("ExportForm"));
  AddLabel("Select Directory:", 8, 8);
  teedtSelectDirectory = AddEdit("teedtSelectDirectory", 8, 24, 233);
  tefxbtnBrowse = new QPushButton(QStringLiteral("Browse..."), scpnlMain);
  tefxbtnBrowse->setObjectName(QStringLiteral("tefxbtnBrowse"));
  tefxbtnBrowse->setGeometry(248, 22, 75, 25);
  AddLabel("Photos To Export:", 8, 52);
  tefxcbContents = new QComboBox(scpnlMain);
  tefxcbContents->setObjectName(QStringLiteral("tefxcbContents"));
  tefxcbContents->setGeometry(8, 68, 233, 21);
  for (const char* text : kPhotoChoiceTexts) tefxcbContents->addItem(QString::fromLatin1(text));
  tefxcbOverrideExistingPhotos = new QCheckBox(QStringLiteral("Override Existing Photos"), scpnlMain);
  tefxcbOverrideExistingPhotos->setObjectName(QStringLiteral("tefxcbOverrideExistingPhotos"));
  tefxcbOverrideExistingPhotos->setGeometry(8, 96, 233, 17);
  connect(tefxbtnBrowse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  ClickOkOnEnter(teedtSelectDirectory);
  FormCreate();
}

void TExportForm::Init(const std::string& caption) {
  InitCaption(caption);
  FirstControl = teedtSelectDirectory;
  tefxcbContents->setCurrentIndex(2);  // "Selected Photos"
}

std::string TExportForm::GetErrors() {
  // The text is trimmed first, so a directory of only spaces counts as empty.
  return TrimText(teedtSelectDirectory->text().toStdString()).empty() ? MustContainValueText("Directory") + "\n\r"
                                                                      : std::string();
}

TExportValues TExportForm::Values() const {
  TExportValues values;
  values.Folder = TrimText(teedtSelectDirectory->text().toStdString());
  values.OverrideExisting = tefxcbOverrideExistingPhotos->isChecked();
  // currentIndex is -1 when the list has no current item; std::max maps that to the first choice
  // rather than reading before the array.
  values.Choice = kPhotoChoices[std::max(0, tefxcbContents->currentIndex())];
  return values;
}

void TExportForm::BrowseClick() {
  std::string folder = teedtSelectDirectory->text().toStdString();
  // The text is written back only when a callback exists and reports a choice, so cancelling
  // leaves the typed folder as it was.
  if (BrowseFolder && BrowseFolder(folder)) teedtSelectDirectory->setText(QString::fromStdString(folder));
}

}  // namespace pictova::app::ui
