/*
 * Builds the resize dialog on TEditForm's main panel: width and height edits, an Aspect Ratio
 * check box, and a checkable Interpolated group holding a filter and a destination-format combo
 * box. Init stores the photo's size in width_ and height_, the ratio later keystrokes scale
 * against. An event filter on both edits calls WidthKeyUp or HeightKeyUp on each key release, and
 * these rewrite the other edit through AspectSize while Aspect Ratio is checked. Values reads the
 * controls back as text and codes, and GetErrors hands them to ResizeErrors.
 */
#include "app/ui/photo_resize_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>

#include "app/editors/tool_values.h"
#include "app/model/album_photo.h"

namespace pictova::app::ui {

namespace {

// Each name's index is the code stored with its combo entry, e.g. "Lanczos3" carries 4.
const char* const kFilters[] = {"Triangle", "Hermite", "Bell", "BSpline", "Lanczos3", "Mitchell"};
// The image formats in their order.
const char* const kFormats[] = {"Black & White", "Gray Scale 16", "Gray Scale 256", "Color 16", "Color 256",
                                "True Color"};

}  // namespace

TPhotoResizeForm::TPhotoResizeForm(std::unique_ptr<platform::TMessageBox> message_box, QWidget* parent)
    : TEditForm(std::move(message_box), parent) {
  setObjectName(QStringLiteral("PhotoResizeForm"));
  AddLabel("Width:", 8, 8);
  teedtWidth = AddEdit("teedtWidth", 8, 24, 121);
  AddLabel("Height:", 144, 8);
  teedtHeight = AddEdit("teedtHeight", 144, 24, 121);
  tefxcbAspectRatio = new QCheckBox(QStringLiteral("Aspect Ratio"), scpnlMain);
  tefxcbAspectRatio->setObjectName(QStringLiteral("tefxcbAspectRatio"));
  tefxcbAspectRatio->setGeometry(8, 52, 120, 17);
  tecbfxInterpolated = new QGroupBox(QStringLiteral("Interpolated"), scpnlMain);
  tecbfxInterpolated->setObjectName(QStringLiteral("tecbfxInterpolated"));
  tecbfxInterpolated->setCheckable(true);
  tecbfxInterpolated->setChecked(false);
  tecbfxInterpolated->setGeometry(8, 76, 257, 113);
  AddLabel("Filter:", 8, 20, tecbfxInterpolated);
  tefxcbFilter = new QComboBox(tecbfxInterpolated);
  tefxcbFilter->setObjectName(QStringLiteral("tefxcbFilter"));
  tefxcbFilter->setGeometry(8, 36, 241, 21);
  AddLabel("Destination Format:", 8, 62, tecbfxInterpolated);
  tefxcbDestinationFormat = new QComboBox(tecbfxInterpolated);
  tefxcbDestinationFormat->setObjectName(QStringLiteral("tefxcbDestinationFormat"));
  tefxcbDestinationFormat->setGeometry(8, 78, 241, 21);
  teedtWidth->installEventFilter(this);
  teedtHeight->installEventFilter(this);
  FormCreate();
}

void TPhotoResizeForm::Init(const std::string& caption, const TAlbumPhoto& photo) {
  InitCaption(caption);
  FirstControl = teedtWidth;
  width_ = photo.Width();
  height_ = photo.Height;
  teedtWidth->setText(QString::number(width_));
  teedtHeight->setText(QString::number(height_));
  // The codes ride with the entries; nothing is chosen at first.
  for (int code = 0; code < 6; ++code) {
    tefxcbFilter->addItem(QString::fromLatin1(kFilters[code]), code);
    tefxcbDestinationFormat->addItem(QString::fromLatin1(kFormats[code]), code);
  }
  // Adding the first item to an empty QComboBox makes it current, so both boxes are reset to -1 to
  // start with no choice.
  tefxcbFilter->setCurrentIndex(-1);
  tefxcbDestinationFormat->setCurrentIndex(-1);
}

std::string TPhotoResizeForm::GetErrors() {
  const TResizeValues v = Values();
  // Width and height go on as raw text, so checking that they are numbers happens in ResizeErrors;
  // a negative code means no entry was chosen.
  return ResizeErrors(v.Width, v.Height, v.Interpolated, v.Filter >= 0, v.Format >= 0);
}

TResizeValues TPhotoResizeForm::Values() const {
  TResizeValues v;
  v.Width = teedtWidth->text().toStdString();
  v.Height = teedtHeight->text().toStdString();
  v.Interpolated = tecbfxInterpolated->isChecked();
  // -1 when nothing is chosen, otherwise the stored code, not the row, so reordering the entries
  // would not change the codes.
  v.Filter = tefxcbFilter->currentIndex() >= 0 ? tefxcbFilter->currentData().toInt() : -1;
  v.Format = tefxcbDestinationFormat->currentIndex() >= 0 ? tefxcbDestinationFormat->currentData().toInt() : -1;
  return v;
}

void TPhotoResizeForm::WidthKeyUp() {
  if (!tefxcbAspectRatio->isChecked()) return;
  // Scales from the original size, not the edited one; when AspectSize yields nothing, such as for
  // text it cannot use, the height edit keeps its text.
  if (auto height = AspectSize(teedtWidth->text().toStdString(), width_, height_))
    teedtHeight->setText(QString::number(*height));
}

void TPhotoResizeForm::HeightKeyUp() {
  if (!tefxcbAspectRatio->isChecked()) return;
  // The same as WidthKeyUp with the roles of width and height swapped.
  if (auto width = AspectSize(teedtHeight->text().toStdString(), height_, width_))
    teedtWidth->setText(QString::number(*width));
}

bool TPhotoResizeForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    if (watched == teedtWidth) WidthKeyUp();
    if (watched == teedtHeight) HeightKeyUp();
  }
  // The key release is acted on but not consumed: the base filter still decides what happens to
  // the event.
  return TEditForm::eventFilter(watched, event);
}

}  // namespace pictova::app::ui
