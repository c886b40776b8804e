#pragma once
// The About window: borderless, always on top, centred on the screen, a
// picture over a bold line of text and a "Close" button; shaped by a mask
// (a rounded outline) and faded in when shown. Shown modally; "Close" ends
// it with mrOk; Escape, as a window's close box, with mrCancel.

#include "app/ui/master_form.h"

class QEventLoop;
class QLabel;
class QPushButton;

namespace pictova::app::ui {

class TSplashScreenForm : public TMasterForm {
 public:
  static constexpr int kFadeMs = 950;

  explicit TSplashScreenForm(QWidget* parent = nullptr);

  // Shows the window and waits until it is closed; answers the result.
  int ShowModal();
  void CloseClick();
  int ModalResult() const { return modal_result_; }

  QLabel* imgPicture = nullptr;
  QLabel* telblCaption = nullptr;
  QPushButton* tefxbtnClose = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int modal_result_ = 0;
  QEventLoop* loop_ = nullptr;
};

}  // namespace pictova::app::ui
