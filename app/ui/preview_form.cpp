/*
 * Builds a before-and-after preview: FramedView makes a captioned frame with its footer hidden,
 * holding an image view without scroll bars, once at x 8 for the original and once at x 297 for
 * the result. Load copies the original into both views, lets `apply` write the result into the
 * second one, and shows each fitted and centred.
 */
#include "app/ui/preview_form.h"

#include <QPushButton>

#include "app/ui/image_scroll_box.h"
#include "app/ui/vanto_panel.h"
#include "imaging/dib_graphic.h"

namespace pictova::app::ui {

namespace {

// The new frame is returned through `panel` and its view as the result; the view fills the frame
// below its header.
TImageScrollBox* FramedView(QWidget* parent, const char* panel_name, const char* view_name, const char* caption,
                            int x, TVantoPanel*& panel) {
  panel = new TVantoPanel(parent);
  panel->setObjectName(QString::fromLatin1(panel_name));
  panel->Header().SetCaption(QString::fromLatin1(caption));
  panel->Footer().SetVisible(false);
  panel->setGeometry(x, 8, 281, 297);
  auto* view = new TImageScrollBox(panel);
  view->setObjectName(QString::fromLatin1(view_name));
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->SetZoomPercent(100);
  panel->Layout().AddWidget(view, TAlign::alClient);
  return view;
}

void ShowFitted(TImageScrollBox& view) {
  view.SetCentered(true);
  view.SetZoomMode(imaging::zmFitToPage);
  view.ImageChanged();
}

}  // namespace

TPreviewForm::TPreviewForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("PreviewForm"));
  ImageScrollBox1 = FramedView(scpnlMain, "VantoPanel1", "ImageScrollBox1", " Original:", 8, VantoPanel1);
  ImageScrollBox2 = FramedView(scpnlMain, "VantoPanel2", "ImageScrollBox2", " Result:", 297, VantoPanel2);
  FormCreate();
}

void TPreviewForm::Init(const std::string& caption) {
  InitCaption(caption);
  // The dialog has no field to fill, so focus starts on OK.
  FirstControl = &OkButton();
}

void TPreviewForm::Load(const imaging::TDibGraphic& original, const TPreviewApply& apply) {
  ImageScrollBox1->Image().Assign(&original);
  ShowFitted(*ImageScrollBox1);
  ImageScrollBox2->Image().Assign(&original);
  // The result view already holds a copy of the original when `apply` runs, so it gets the source
  // and a destination of the same image; if `apply` throws, the left view has already been shown
  // fitted.
  apply(ImageScrollBox1->Image(), ImageScrollBox2->Image());
  ShowFitted(*ImageScrollBox2);
}

}  // namespace pictova::app::ui
