#pragma once
// The resize dialog: the new width and height, kept in the photo's aspect
// ratio while "Aspect Ratio" is checked, and for an interpolated resize the
// resampling filter and the format of the result.

#include <string>

#include "app/editor_dialogs.h"
#include "app/ui/edit_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

namespace pictova::app {
class TAlbumPhoto;
}

namespace pictova::app::ui {

class TPhotoResizeForm : public TEditForm {
 public:
  explicit TPhotoResizeForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr, QWidget* parent = nullptr);

  // Shows the photo's size and keeps it for the aspect ratio.
  void Init(const std::string& caption, const TAlbumPhoto& photo);
  std::string GetErrors() override;
  TResizeValues Values() const;

  // What releasing a key in either box does.
  void WidthKeyUp();
  void HeightKeyUp();

  QLineEdit* teedtWidth = nullptr;
  QLineEdit* teedtHeight = nullptr;
  QCheckBox* tefxcbAspectRatio = nullptr;
  QGroupBox* tecbfxInterpolated = nullptr;
  QComboBox* tefxcbFilter = nullptr;
  QComboBox* tefxcbDestinationFormat = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

}  // namespace pictova::app::ui
