/*
 * Builds the photo dialog on a one-page tab widget, fills it from a photo, and gives the edited
 * values back. Calendar days are converted to and from TDateTime by counting whole days from a
 * fixed day zero. The dialog keeps the photo's time of day in time_of_day_, so that Date() changes
 * only the day. The rating combo maps ratings 1 to 5 to indexes 0 to 4, and any other rating to no
 * selection.
 */
#include "app/ui/edit_photo_form.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <cmath>

#include "app/catalogue_columns.h"
#include "app/model/album_photo.h"
#include "app/ui/vanto_form_resizer.h"

namespace pictova::app::ui {

namespace {

const QDate kDayZero(1899, 12, 30);

}  // namespace

QDate DateOf(TDateTime value) { return kDayZero.addDays(static_cast<qint64>(std::floor(value))); }

// The result is always whole, so it marks the day's start; Date() adds the time of day back.
TDateTime DateTimeOf(const QDate& date) { return static_cast<TDateTime>(kDayZero.daysTo(date)); }

TEditPhotoForm::TEditPhotoForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("EditPhotoForm"));
  tepgcPhoto = new QTabWidget(scpnlMain);
  tepgcPhoto->setObjectName(QStringLiteral("tepgcPhoto"));
  scpnlMain->Layout().AddWidget(tepgcPhoto, TAlign::alClient);
  tetsData = new QWidget();
  tetsData->setObjectName(QStringLiteral("Data"));
  tepgcPhoto->addTab(tetsData, QStringLiteral("Data"));

  QWidget* page = tetsData;
  AddLabel("Caption:", 8, 8, page);
  teedtCaption = AddEdit("teedtCaption", 8, 24, 273, page);
  LimitToColumn(teedtCaption, kPhotoCaptionSize, "Caption");
  AddLabel("Note:", 8, 52, page);
  tememNote = AddMemo("tememNote", 8, 68, 273, 73, page);
  AddLabel("Keywords:", 8, 148, page);
  tedtKeywords = AddEdit("tedtKeywords", 8, 164, 273, page);
  LimitToColumn(tedtKeywords, kPhotoKeywordsSize, "Keywords");
  AddLabel("Author:", 8, 192, page);
  teedtAuthor = AddEdit("teedtAuthor", 8, 208, 273, page);
  LimitToColumn(teedtAuthor, kPhotoAuthorSize, "Author");
  AddLabel("Header:", 8, 236, page);
  teedtHeader = AddEdit("teedtHeader", 8, 252, 273, page);
  LimitToColumn(teedtHeader, kPhotoHeaderSize, "Header");
  AddLabel("Footer:", 8, 280, page);
  teedtFooter = AddEdit("teedtFooter", 8, 296, 273, page);
  LimitToColumn(teedtFooter, kPhotoFooterSize, "Footer");
  AddLabel("Date:", 8, 324, page);
  tedtpDate = new QDateEdit(page);
  tedtpDate->setObjectName(QStringLiteral("tedtpDate"));
  tedtpDate->setDisplayFormat(QStringLiteral("d-MMM-yyyy"));
  tedtpDate->setCalendarPopup(true);
  // This stops the picker from going below year 100.
  tedtpDate->setMinimumDate(QDate(100, 1, 1));
  tedtpDate->setGeometry(8, 340, 133, 21);
  AddLabel("Rating:", 148, 324, page);
  tecbRating = new QComboBox(page);
  tecbRating->setObjectName(QStringLiteral("tecbRating"));
  for (const char* item : {"1", "2", "3", "4", "5"}) tecbRating->addItem(QString::fromLatin1(item));
  // No rating is selected at first, and Rating() answers std::nullopt until one is chosen.
  tecbRating->setCurrentIndex(-1);
  tecbRating->setGeometry(148, 340, 133, 21);

  // The form fits the page, which a tab widget places only while it is
  // shown: the dialog is laid out once as shown, off the screen.
  Resizer().SizeToControl = tetsData;
  tepgcPhoto->setCurrentIndex(0);
  // Showing with WA_DontShowOnScreen lays the page out without it ever appearing. The attribute is
  // cleared afterwards so ShowModal shows the dialog normally.
  setAttribute(Qt::WA_DontShowOnScreen, true);
  show();
  FormCreate();
  hide();
  setAttribute(Qt::WA_DontShowOnScreen, false);
}

void TEditPhotoForm::Init(const std::string& caption, const TAlbumPhoto& photo) {
  InitCaption(caption);
  FirstControl = teedtCaption;
  teedtCaption->setText(QString::fromStdString(photo.Name));
  tememNote->setPlainText(QString::fromStdString(photo.Note));
  tedtKeywords->setText(QString::fromStdString(photo.Keywords));
  teedtAuthor->setText(QString::fromStdString(photo.Author));
  teedtHeader->setText(QString::fromStdString(photo.Header));
  teedtFooter->setText(QString::fromStdString(photo.Footer));
  tedtpDate->setDate(DateOf(photo.Date));
  // The fractional part of the date, for example 0.75 of 2.75, which Date() adds to the picked
  // day.
  time_of_day_ = photo.Date - std::floor(photo.Date);
  // A rating of 3 selects index 2; 0 or 7 selects nothing.
  tecbRating->setCurrentIndex(photo.Rating >= 1 && photo.Rating <= 5 ? photo.Rating - 1 : -1);
}

std::string TEditPhotoForm::GetErrors() {
  // A blank caption is refused with the message naming "Name"; the byte bounds of the four other
  // bounded boxes follow.
  return (TrimText(Caption()).empty() ? MustContainValueText("Name") + "\n\r" : std::string()) + ColumnErrors();
}

std::string TEditPhotoForm::Caption() const { return teedtCaption->text().toStdString(); }
std::string TEditPhotoForm::Note() const { return tememNote->toPlainText().toStdString(); }
std::string TEditPhotoForm::Keywords() const { return tedtKeywords->text().toStdString(); }
std::string TEditPhotoForm::Author() const { return teedtAuthor->text().toStdString(); }
std::string TEditPhotoForm::Header() const { return teedtHeader->text().toStdString(); }
std::string TEditPhotoForm::Footer() const { return teedtFooter->text().toStdString(); }

// With time 0.75 and the day picked moved from day 2 to day 5, the result is 5.75.
TDateTime TEditPhotoForm::Date() const { return DateTimeOf(tedtpDate->date()) + time_of_day_; }

std::optional<int> TEditPhotoForm::Rating() const {
  const int index = tecbRating->currentIndex();
  if (index < 0) return std::nullopt;
  // The item's text is one of "1" to "5", so this gives the rating itself, index + 1.
  return tecbRating->itemText(index).toInt();
}

}  // namespace pictova::app::ui
