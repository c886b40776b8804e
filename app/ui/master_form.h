#pragma once
// The base of the main window and the dialogs: owns the message box that
// every confirmation and error of the form goes through (TeMessage) and a
// colour manager. A derived form builds its components, then calls
// FormCreate, which lays the skin palette over them; FormDestroy (also run
// by the destructor) frees the colour manager. A form shown as a window of
// its own opens centred on its screen.

#include <QWidget>
#include <memory>

#include "platform/message_box.h"

namespace pictova::app::ui {

class TColorManager;

class TMasterForm : public QWidget {
 public:
  // `message_box` becomes TeMessage; when null, the window message box
  // parented to this form is used.
  explicit TMasterForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr, QWidget* parent = nullptr);
  ~TMasterForm() override;

  platform::TMessageBox& TeMessage() { return *te_message_; }

  // Makes the colour manager and lays the skin palette over the components
  // the form holds now; FormDestroy frees the manager.
  void FormCreate();
  void FormDestroy();

 protected:
  void showEvent(QShowEvent* event) override;
  // Where a form shown as a window of its own is centred the first time
  // it shows: the available area of its screen.
  virtual QRect PlacementArea() const;

 private:
  bool placed_ = false;
  std::unique_ptr<platform::TMessageBox> te_message_;
  std::unique_ptr<TColorManager> color_manager_;
};

}  // namespace pictova::app::ui
