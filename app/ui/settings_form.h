#pragma once
// The settings dialog: the general page (data folder shown only, the
// sender's name and address for e-mail) and the slideshow page (transition,
// background colour, repeat and display time), each list offering the
// settings' own choices. The check accepts always.

#include <string>

#include "app/settings/preferences_dialog.h"
#include "app/ui/edit_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;

namespace pictova::app::ui {

class TSettingsForm : public TEditForm {
 public:
  explicit TSettingsForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr, QWidget* parent = nullptr);

  // Turns to `page` (0 "General", 1 "Slideshow") and shows `values` with
  // the lists of `choices`.
  void Init(const std::string& caption, int page, const TSlideShowSettings& choices, const TPreferences& values);
  // What the boxes hold now; the data folder as it came.
  TPreferences Values() const;

  QTabWidget* tepgcPhoto = nullptr;
  QLineEdit* teedtDataPath = nullptr;
  QLineEdit* teedtSendersName = nullptr;
  QLineEdit* teedtSendersEmail = nullptr;
  QComboBox* tefxcbEffects = nullptr;
  QComboBox* tefxcbResolution = nullptr;
  QComboBox* tefxcbRotation = nullptr;
  QComboBox* tefxcbTileCount = nullptr;
  QComboBox* tefxcbTime = nullptr;
  QComboBox* tefxcbBackgroundColor = nullptr;
  QCheckBox* tefxcbRepeatSlideShow = nullptr;
  QComboBox* tefxcbDisplayTime = nullptr;

 private:
  std::string data_path_;
};

// The settings manager's dialog: a TSettingsForm run by `run` (which shows
// it modally and answers its modal result).
class TSettingsDialog : public TPreferencesDialog {
 public:
  using TRun = std::function<int(TEditForm& form)>;
  TSettingsDialog(QWidget* parent, TRun run) : parent_(parent), run_(std::move(run)) {}
  bool Execute(const std::string& caption, int page, const TSlideShowSettings& choices,
               TPreferences& values) override;

 private:
  QWidget* parent_;
  TRun run_;
};

}  // namespace pictova::app::ui
