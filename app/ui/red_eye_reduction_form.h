#pragma once
// The red-eye dialog: the image to mend in a zoomable view with a drag
// mode, a select mode whose rubber band shows the inscribed ellipse, zoom
// steps of 5 percent from the fitted size, and "Apply", which recolours
// the selected ellipse. The caller copies the image in before showing the
// dialog and reads it back on OK.

#include <string>

#include "app/ui/edit_form.h"

class QToolBar;
class QToolButton;

namespace pictova::imaging {
class TDibGraphic;
}

namespace pictova::app::ui {

class TImageScrollBox;
class TVantoPanel;

inline constexpr const char* kRegionNotSelectedText = "A region is not selected";

class TRedEyeReductionForm : public TEditForm {
 public:
  explicit TRedEyeReductionForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr,
                                QWidget* parent = nullptr);

  void Init(const std::string& caption);
  // The image the dialog works on.
  imaging::TDibGraphic& Image();

  void DragClick();
  void SelectClick();
  void ZoomInClick();
  void ZoomOutClick();
  // Recolours the selected ellipse; without a selected region it reports
  // kRegionNotSelectedText and changes nothing.
  void ApplyClick();

  TVantoPanel* vntpnlPreview = nullptr;
  TImageScrollBox* imgsbPreview = nullptr;
  QToolBar* tetbRedEye = nullptr;
  QToolButton* tefxsbtnDrag = nullptr;
  QToolButton* tefxsbtnSelectMouseMode = nullptr;
  QToolButton* tefxsbtnZoomOut = nullptr;
  QToolButton* tefxsbtnZoomIn = nullptr;
  QToolButton* tefxButton1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace pictova::app::ui
