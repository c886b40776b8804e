#pragma once
// The photo details dialog: caption, note, keywords, author, header,
// footer, date and rating of one photo, on a page "Data".
//
// A photo whose rating is outside 1 to 5 shows no rating; leaving it so
// keeps the photo's rating (Rating() answers std::nullopt).

#include <QDate>
#include <optional>
#include <string>

#include "app/date_time.h"
#include "app/ui/edit_form.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

namespace pictova::app {
class TAlbumPhoto;
}

namespace pictova::app::ui {

class TEditPhotoForm : public TEditForm {
 public:
  explicit TEditPhotoForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr, QWidget* parent = nullptr);

  void Init(const std::string& caption, const TAlbumPhoto& photo);
  std::string GetErrors() override;

  std::string Caption() const;
  std::string Note() const;
  std::string Keywords() const;
  std::string Author() const;
  std::string Header() const;
  std::string Footer() const;
  // The picked day at the photo's own time of day.
  TDateTime Date() const;
  // The chosen rating, or std::nullopt when none is chosen.
  std::optional<int> Rating() const;

  QTabWidget* tepgcPhoto = nullptr;
  QWidget* tetsData = nullptr;
  QLineEdit* teedtCaption = nullptr;
  QPlainTextEdit* tememNote = nullptr;
  QLineEdit* tedtKeywords = nullptr;
  QLineEdit* teedtAuthor = nullptr;
  QLineEdit* teedtHeader = nullptr;
  QLineEdit* teedtFooter = nullptr;
  QDateEdit* tedtpDate = nullptr;
  QComboBox* tecbRating = nullptr;

 private:
  double time_of_day_ = 0;
};

// A date-time's day as a calendar date, and back (the day's start).
QDate DateOf(TDateTime value);
TDateTime DateTimeOf(const QDate& date);

}  // namespace pictova::app::ui
