/*
 * Builds the red-eye dialog: a preview frame with its header and footer hidden, a toolbar docked
 * along its bottom and an image view on white filling the rest. The toolbar buttons switch the
 * view between drag and rubber-band mouse modes, step the zoom by 5 percent, or run ApplyClick.
 * The caller puts the image in through Image before the dialog runs; ApplyClick recolours the
 * selected area of that same image in place with RedEyeRecolor and refreshes the view, and the
 * caller copies the image back out afterwards.
 */
#include "app/ui/red_eye_reduction_form.h"

#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <cmath>

#include "app/editors/red_eye.h"
#include "app/ui/artwork.h"
#include "app/ui/image_scroll_box.h"
#include "app/ui/system_colors.h"
#include "app/ui/vanto_panel.h"

namespace pictova::app::ui {

namespace {

// The tolerance the dialog recolours with: every pixel of the ellipse.
constexpr double kRedEyeTolerance = 5;

// Makes an auto-raised 33 x 29 toolbar button whose icon is `glyph`, a UTF-8 text drawn at 16
// pixels in SkinAccentColor, and whose tooltip is `hint`.
QToolButton* ToolButton(QToolBar* bar, const char* name, const char* hint, const char* glyph) {
  auto* button = new QToolButton(bar);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(QString::fromUtf8(hint));
  button->setIcon(QIcon(Glyph(QString::fromUtf8(glyph), 16, SkinAccentColor)));
  button->setAutoRaise(true);
  button->setFixedSize(33, 29);
  bar->addWidget(button);
  return button;
}

}  // namespace

TRedEyeReductionForm::TRedEyeReductionForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("RedEyeReductionForm"));
  vntpnlPreview = new TVantoPanel(scpnlMain);
  vntpnlPreview->setObjectName(QStringLiteral("vntpnlPreview"));
  vntpnlPreview->Header().SetVisible(false);
  vntpnlPreview->Footer().SetVisible(false);
  vntpnlPreview->setGeometry(0, 0, 600, 400);
  tetbRedEye = new QToolBar(vntpnlPreview);
  tetbRedEye->setObjectName(QStringLiteral("tetbRedEye"));
  // The toolbar is docked along the bottom at 33 pixels, which fits the 29-pixel buttons.
  vntpnlPreview->Layout().AddWidget(tetbRedEye, TAlign::alBottom, 33);
  imgsbPreview = new TImageScrollBox(vntpnlPreview);
  imgsbPreview->setObjectName(QStringLiteral("imgsbPreview"));
  QPalette white = imgsbPreview->palette();
  white.setColor(QPalette::Window, clWhite);
  imgsbPreview->setPalette(white);
  vntpnlPreview->Layout().AddWidget(imgsbPreview, TAlign::alClient);
  tefxsbtnDrag = ToolButton(tetbRedEye, "tefxsbtnDrag", "Drag Mouse Mode", "\xE2\x9C\x8B");
  tefxsbtnSelectMouseMode = ToolButton(tetbRedEye, "tefxsbtnSelectMouseMode", "Select Red Eye Area", "\xE2\x97\x8B");
  tetbRedEye->addSeparator();
  tefxsbtnZoomOut = ToolButton(tetbRedEye, "tefxsbtnZoomOut", "Zoom Out", "-");
  tefxsbtnZoomIn = ToolButton(tetbRedEye, "tefxsbtnZoomIn", "Zoom In", "+");
  tetbRedEye->addSeparator();
  // Apply is a text button, wider at 75 pixels than the icon buttons.
  tefxButton1 = new QToolButton(tetbRedEye);
  tefxButton1->setObjectName(QStringLiteral("tefxButton1"));
  tefxButton1->setText(QStringLiteral("Apply"));
  tefxButton1->setFixedSize(75, 29);
  tetbRedEye->addWidget(tefxButton1);
  connect(tefxsbtnDrag, &QToolButton::clicked, this, [this] { DragClick(); });
  connect(tefxsbtnSelectMouseMode, &QToolButton::clicked, this, [this] { SelectClick(); });
  connect(tefxsbtnZoomOut, &QToolButton::clicked, this, [this] { ZoomOutClick(); });
  connect(tefxsbtnZoomIn, &QToolButton::clicked, this, [this] { ZoomInClick(); });
  connect(tefxButton1, &QToolButton::clicked, this, [this] { ApplyClick(); });
  FormCreate();
  // A client area of its own, 600 x 453, not fitted to the preview panel.
  setFixedSize(600, 453);
  LayOutNow(this);
}

void TRedEyeReductionForm::Init(const std::string& caption) {
  InitCaption(caption);
  FirstControl = &OkButton();
}

imaging::TDibGraphic& TRedEyeReductionForm::Image() { return imgsbPreview->Image(); }

void TRedEyeReductionForm::showEvent(QShowEvent* event) {
  TEditForm::showEvent(event);
  // The zoom buttons step from the fitted size.
  imgsbPreview->ImageChanged();
  imgsbPreview->SetZoomMode(imaging::zmFitToPage);
  imgsbPreview->SetZoomPercent(imgsbPreview->ZoomPercent());
}

void TRedEyeReductionForm::DragClick() {
  imgsbPreview->SetMouseMode(imaging::mmDrag);
  imgsbPreview->viewport()->unsetCursor();
}

void TRedEyeReductionForm::SelectClick() {
  imgsbPreview->SetMouseMode(imaging::mmRubberband);
  imaging::TRubberbandSettings settings;
  settings.InscribedEllipse = true;
  settings.Animated = true;
  settings.CornerHandles = true;
  // QColor::rgb includes an alpha byte; the mask keeps only the three colour bytes, the same form
  // in which the pen and brush colours are given.
  settings.HandleColor = SkinHotColor.rgb() & 0xFFFFFF;
  settings.PenColor = 0xFFFFFF;
  settings.BrushColor = 0x000000;
  imgsbPreview->SetRubberbandSettings(settings);
  // The cross cursor marks select mode; DragClick unsets it again.
  imgsbPreview->viewport()->setCursor(Qt::CrossCursor);
}

void TRedEyeReductionForm::ZoomInClick() { imgsbPreview->SetZoomPercent(imgsbPreview->ZoomPercent() + 5); }

void TRedEyeReductionForm::ZoomOutClick() { imgsbPreview->SetZoomPercent(imgsbPreview->ZoomPercent() - 5); }

void TRedEyeReductionForm::ApplyClick() {
  // Apply needs select mode: in drag mode it reports and returns with the image unchanged.
  if (imgsbPreview->MouseMode() != imaging::mmRubberband) {
    TeMessage().Error(kRegionNotSelectedText);
    return;
  }
  imaging::TImageRegion region;
  // An ERubberbandError from SelectedRegion is reported with the same text, again leaving the
  // image unchanged.
  try {
    region = imgsbPreview->SelectedRegion();
  } catch (const imaging::ERubberbandError&) {
    TeMessage().Error(kRegionNotSelectedText);
    return;
  }
  // The region's edges are fractional; each is rounded to the nearest pixel, halves away from
  // zero, e.g. Left 10.5 becomes 11 and Right 20.4 becomes 20.
  const TPixelRect rect{static_cast<int>(std::lround(region.Left)), static_cast<int>(std::lround(region.Top)),
                        static_cast<int>(std::lround(region.Right)), static_cast<int>(std::lround(region.Bottom))};
  // Recolours the dialog's own image in place; the view is told the image changed so it redraws
  // the mended pixels.
  RedEyeRecolor(Image(), rect, kRedEyeTolerance);
  imgsbPreview->ImageChanged();
}

}  // namespace pictova::app::ui
