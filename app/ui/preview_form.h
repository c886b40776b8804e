#pragma once
// The before-and-after preview of an image operation: the original on the
// left, what the operation makes of it on the right, both fitted and
// centred. The check accepts always.

#include <string>

#include "app/editor_dialogs.h"
#include "app/ui/edit_form.h"

namespace pictova::app::ui {

class TImageScrollBox;
class TVantoPanel;

class TPreviewForm : public TEditForm {
 public:
  explicit TPreviewForm(std::unique_ptr<platform::TMessageBox> message_box = nullptr, QWidget* parent = nullptr);

  void Init(const std::string& caption);
  // Shows a copy of `original` and runs `apply` from it into the result
  // view; errors of `apply` pass on.
  void Load(const imaging::TDibGraphic& original, const TPreviewApply& apply);

  TVantoPanel* VantoPanel1 = nullptr;
  TVantoPanel* VantoPanel2 = nullptr;
  TImageScrollBox* ImageScrollBox1 = nullptr;
  TImageScrollBox* ImageScrollBox2 = nullptr;
};

}  // namespace pictova::app::ui
