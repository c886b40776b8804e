/*
 * Builds the collection dialog on the base form's main panel and fills it from a collection when
 * one is given; the caller reads Name, Note and AsRoot after OK. The name's byte bound is
 * registered before FormCreate, so the form is fitted to its final set of controls.
 */
#include "app/ui/edit_collection_form.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "app/catalogue_columns.h"
#include "app/model/album_collection.h"
#include "app/ui/vanto_form_resizer.h"

namespace pictova::app::ui {

TEditCollectionForm::TEditCollectionForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("EditCollectionForm"));
  AddLabel("Name:", 8, 8);
  teedtName = AddEdit("teedtName", 8, 24, 257);
  LimitToColumn(teedtName, kCollectionNameSize, "Name");
  AddLabel("Note:", 8, 52);
  tememNote = AddMemo("tememNote", 8, 68, 257, 89);
  terbRootCollection = new QRadioButton(QStringLiteral("Root Collection"), scpnlMain);
  terbRootCollection->setObjectName(QStringLiteral("terbRootCollection"));
  terbRootCollection->setGeometry(8, 164, 120, 17);
  // Root is checked for a new collection; Init changes the choice only when it is given a
  // collection.
  terbRootCollection->setChecked(true);
  terbSubCollection = new QRadioButton(QStringLiteral("SubCollection"), scpnlMain);
  terbSubCollection->setObjectName(QStringLiteral("terbSubCollection"));
  terbSubCollection->setGeometry(140, 164, 120, 17);
  ClickOkOnEnter(teedtName);
  Resizer().VerticalPadding = 1;
  FormCreate();
}

void TEditCollectionForm::Init(const std::string& caption, const TAlbumCollection* collection) {
  InitCaption(caption);
  FirstControl = teedtName;
  // No collection means a new one: both fields stay empty and both choices stay enabled.
  if (collection == nullptr) return;
  teedtName->setText(QString::fromStdString(collection->Name));
  tememNote->setPlainText(QString::fromStdString(collection->Note));
  terbRootCollection->setEnabled(false);
  terbSubCollection->setEnabled(false);
  (collection->ParentId != -1 ? terbSubCollection : terbRootCollection)->setChecked(true);
  ShowLastModified(collection->LastModified);
}

std::string TEditCollectionForm::GetErrors() {
  // Only an all-blank name is refused; the name itself is kept untrimmed. The column bound is
  // checked after it, so both messages can appear together.
  return (TrimText(Name()).empty() ? MustContainValueText("Name") + "\n\r" : std::string()) + ColumnErrors();
}

std::string TEditCollectionForm::Name() const { return teedtName->text().toStdString(); }

std::string TEditCollectionForm::Note() const { return tememNote->toPlainText().toStdString(); }

bool TEditCollectionForm::AsRoot() const { return terbRootCollection->isChecked(); }

}  // namespace pictova::app::ui
