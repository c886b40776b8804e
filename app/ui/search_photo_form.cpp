/*
 * Builds the photo search dialog: a text edit, eight Search By check boxes in three columns, four
 * Where radio buttons labelled from kPhotoChoiceTexts, a read-only results memo, and a Find button
 * left of OK. Values gathers the text, the checked fields and the kPhotoChoices entry of the
 * checked radio button. FindClick clears the memo, hands Values to the Search callback and shows
 * the lines it returns, one per memo line.
 */
#include "app/ui/search_photo_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "app/ui/export_form.h"

namespace pictova::app::ui {

TSearchPhotoForm::TSearchPhotoForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("SearchPhotoForm"));
  AddLabel("Text To Find:", 8, 8);
  auto* by = new QGroupBox(QStringLiteral("Search By"), scpnlMain);
  // Ties each member pointer to its object name and label, so one loop creates all eight boxes.
  const struct {
    QCheckBox** box;
    const char* name;
    const char* text;
  } boxes[] = {{&tefxcbAuthor, "tefxcbAuthor", "Author"},    {&tefxcbCaption, "tefxcbCaption", "Caption"},
               {&tefxcbDate, "tefxcbDate", "Date (MM/DD/YYYY)"}, {&tefxcbFooter, "tefxcbFooter", "Footer"},
               {&tefxcbHeader, "tefxcbHeader", "Header"},    {&tefxcbKeywords, "tefxcbKeywords", "Keywords"},
               {&tefxcbNote, "tefxcbNote", "Note"},          {&tefxcbRating, "tefxcbRating", "Rating"}};
  // Three columns as wide as the widest text needs (at least 122), so that
  // "Date (MM/DD/YYYY)" shows whole in any font.
  int column = 122;
  for (const auto& b : boxes) {
    *b.box = new QCheckBox(QString::fromLatin1(b.text), by);
    (*b.box)->setObjectName(QString::fromLatin1(b.name));
    // Each box's preferred width in the current font can widen every column.
    column = std::max(column, (*b.box)->sizeHint().width());
  }
  // With the minimum column of 122 this gives 8 + 3 × 125 + 5 = 388, so the text edit, both group
  // boxes and the memo all share this width.
  const int width = std::max(385, 8 + 3 * (column + 3) + 5);
  // i % 3 picks the column and i / 3 the row: box 7 (Rating) lands in column 1, row 2, at x 8 +
  // 125 = 133 and y 60 with 122-pixel columns.
  for (int i = 0; i < 8; ++i) (*boxes[i].box)->setGeometry(8 + (i % 3) * (column + 3), 20 + (i / 3) * 20, column, 17);
  teedtTextToFind = AddEdit("teedtTextToFind", 8, 24, width);
  by->setGeometry(8, 52, width, 85);
  auto* where = new QGroupBox(QStringLiteral("Where"), scpnlMain);
  where->setGeometry(8, 144, width, 65);
  // Two radio columns share the group's inner width: with width 388 each is (388 − 23) / 2 = 182
  // pixels.
  const int half = (width - 8 - 15) / 2;
  for (int i = 0; i < 4; ++i) {
    terbWhere[i] = new QRadioButton(QString::fromLatin1(kPhotoChoiceTexts[i]), where);
    terbWhere[i]->setGeometry(8 + (i % 2) * (half + 3), 20 + (i / 2) * 20, half, 17);
  }
  // Radio buttons in one group box exclude each other, so starting with the first checked keeps
  // exactly one checked and lets Values always find a choice.
  terbWhere[0]->setChecked(true);
  AddLabel("Results:", 8, 216);
  tememResults = AddMemo("tememResults", 8, 232, width, 121);
  tememResults->setReadOnly(true);
  tefxbtnFind = new QPushButton(QStringLiteral("Find"), scpnlButtons);
  tefxbtnFind->setObjectName(QStringLiteral("tefxbtnFind"));
  connect(tefxbtnFind, &QPushButton::clicked, this, [this] { FindClick(); });
  FormCreate();
  // Left of OK in the button panel.
  tefxbtnFind->setGeometry(OkButton().x() - 81, OkButton().y(), OkButton().width(), OkButton().height());
}

void TSearchPhotoForm::Init(const std::string& caption) {
  InitCaption(caption);
  FirstControl = teedtTextToFind;
}

TSearchValues TSearchPhotoForm::Values() const {
  TSearchValues v;
  v.Text = teedtTextToFind->text().toStdString();
  v.Author = tefxcbAuthor->isChecked();
  v.Caption = tefxcbCaption->isChecked();
  v.Date = tefxcbDate->isChecked();
  v.Footer = tefxcbFooter->isChecked();
  v.Header = tefxcbHeader->isChecked();
  v.Keywords = tefxcbKeywords->isChecked();
  v.Note = tefxcbNote->isChecked();
  v.Rating = tefxcbRating->isChecked();
  for (int i = 0; i < 4; ++i)
    if (terbWhere[i]->isChecked()) v.Choice = kPhotoChoices[i];
  return v;
}

void TSearchPhotoForm::FindClick() {
  tememResults->clear();
  // Without a Search callback the memo is just left empty.
  if (!Search) return;
  QStringList lines;
  // Each returned line becomes one memo line; an empty result leaves the memo empty.
  for (const std::string& line : Search(Values())) lines << QString::fromStdString(line);
  tememResults->setPlainText(lines.join(QLatin1Char('\n')));
}

}  // namespace pictova::app::ui
