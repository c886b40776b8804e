// The main window's middle: the thumbnail strip and the preview.
#include <QAction>
#include <QMouseEvent>
#include <QPainter>

#include "app/editors/photo_editor.h"
#include "app/model/album_manager.h"
#include "app/settings/settings_manager.h"
#include "app/ui/align_layout.h"
#include "app/ui/draw_grid.h"
#include "app/ui/image_scroll_box.h"
#include "app/ui/main_form.h"
#include "app/ui/panel.h"
#include "app/ui/photo_property_form.h"
#include "app/ui/system_colors.h"
#include "app/ui/vanto_graphics.h"
#include "app/ui/vanto_image_list.h"
#include "app/ui/vanto_panel.h"
#include "imaging/dib_graphic.h"

namespace pictova::app::ui {

namespace {

// The width of one thumbnail column, from which the vertical layout works out how many columns
// fit. kBlankPhotoImage is the art index drawn when a photo has no thumbnail.
constexpr int kCellWidth = 129;
constexpr int kBlankPhotoImage = 3;

// A rectangle from its left, top, right and bottom edges, the right and
// bottom ones just outside it.
QRect Edges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

// The text is centred on one line and not clipped, so a long name can run past the rectangle.
void DrawLine(QPainter& painter, const QRect& rect, const std::string& text) {
  painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, QString::fromStdString(text));
}

}  // namespace

// Left counts when the button is held (buttons()) or is the one that raised the event (button()),
// which covers a release too. Shift and Ctrl are added from the modifiers.
unsigned ShiftStateOf(const QMouseEvent& event) {
  unsigned shift = 0;
  if (event.buttons() & Qt::LeftButton || event.button() == Qt::LeftButton) shift |= ssLeft;
  if (event.modifiers() & Qt::ShiftModifier) shift |= ssShift;
  if (event.modifiers() & Qt::ControlModifier) shift |= ssCtrl;
  return shift;
}

// ---- Layouts.

void TMainForm::ThumbnailsArrived() { tedgThumbnails->viewport()->update(); }

// Empties the grid, then re-triggers whichever layout action is checked, which fills it again for
// the current collection. A locked collection or no collection leaves the grid empty.
void TMainForm::ResetThumbnailGrid() {
  tedgThumbnails->SetRowCount(0);
  tedgThumbnails->SetColCount(0);
  const TAlbumCollection* collection = CurrentCollection();
  // While the view is set up the checked layout still runs: it keeps the
  // choice in the settings.
  if ((collection != nullptr && !collection->IsLocked) || initializing_) {
    // During initialisation this runs even without a collection, because LayOutThumbnails stores
    // the layout in the settings before it checks for one.
    for (const char* name : {"actViewThumbnailLayoutHorizontal", "actViewThumbnailLayoutVertical"})
      if (Action(name)->isChecked()) Action(name)->trigger();
  }
}

// Layout 0 is a single row with one column per photo. Any other value fills as many columns as the
// width holds, with rows rounded up: a width of 400 gives 3 columns, and 7 photos need (7 + 2) / 3
// = 3 rows. An empty collection gets 0 rows horizontally but 1 row vertically.
void TMainForm::LayOutThumbnails(int layout) {
  if (settings_manager_ != nullptr) settings_manager_->Display().ThumbnailLayout = layout;
  const TAlbumCollection* collection = CurrentCollection();
  if (collection == nullptr) return;
  const int count = static_cast<int>(collection->Photos.size());
  if (layout == 0) {
    tedgThumbnails->SetScrollBars(ssHorizontal);
    tedgThumbnails->SetColCount(count);
    tedgThumbnails->SetRowCount(count > 0 ? 1 : 0);
  } else {
    const int columns = std::max(1, tedgThumbnails->width() / kCellWidth);
    tedgThumbnails->SetScrollBars(ssVertical);
    tedgThumbnails->SetColCount(columns);
    tedgThumbnails->SetRowCount(std::max(1, (count + columns - 1) / columns));
  }
  // The current cell follows the collection's current photo, so that the
  // next and previous buttons go on from it.
  const int current = collection->CurrentPhotoIndex;
  // For example, photo 4 with 3 columns becomes cell (1, 1). In the horizontal layout the column
  // count equals the photo count, so the photo index is the column and the row is always 0.
  const int columns = std::max(1, tedgThumbnails->ColCount());
  if (current >= 0 && current < count) {
    tedgThumbnails->SetCurrentCell(current % columns, current / columns);
  } else {
    tedgThumbnails->SetCurrentCell(0, 0);
  }
  tedgThumbnails->viewport()->update();
}

void TMainForm::tedgThumbnailsResize() {
  // While the preview shows, resizing the strip remembers its height.
  if (!initializing_ && settings_manager_ != nullptr && !vntpnlPreview->isHidden() &&
      pnlMain->Layout().Align(vntpnlThumbnails) == TAlign::alBottom) {
    settings_manager_->Display().ThumbnailHeight = pnlMain->Layout().Size(vntpnlThumbnails);
  }
  // The vertical layout takes as many columns as the new width holds.
  if (Action("actViewThumbnailLayoutVertical")->isChecked() && tedgThumbnails->ColCount() > 0 &&
      std::max(1, tedgThumbnails->width() / kCellWidth) != tedgThumbnails->ColCount()) {
    LayOutThumbnails(1);
  }
}

// ---- Cards.

void TMainForm::tedgThumbnailsDrawCell(QPainter& painter, int col, int row, const QRect& rect) {
  FillCellBackground(painter, rect, Qt::SolidPattern, SkinWindowColor);
  const TAlbumCollection* collection = CurrentCollection();
  if (collection == nullptr || collection->IsLocked || collection->Photos.empty()) return;
  // Cells past the last photo, such as those at the end of the last vertical row, stay blank.
  const int index = row * tedgThumbnails->ColCount() + col;
  if (index < 0 || index >= static_cast<int>(collection->Photos.size())) return;
  TAlbumPhoto& photo = *collection->Photos[static_cast<std::size_t>(index)];

  // The card and the ring around it; edges as left, top, right, bottom.
  const int kl = rect.left() + 5, kt = rect.top() + 13, kr = rect.left() + rect.width() - 5,
            kb = rect.top() + rect.height() - 13;
  const QRect card = Edges(kl, kt, kr, kb);
  const QRect outer = InflateRectBy(card, 1, 1, 1, 1);

  const TVantoImages& art = vntilThumbnails->Images();
  // The shadow art is a 6-pixel strip under the card, a 5-pixel strip to its right, and a corner
  // piece.
  painter.drawPixmap(Edges(kl, kb, kr, kb + 6), art[0].Image());
  painter.drawPixmap(Edges(kr, kt, kr + 5, kb), art[1].Image());
  painter.drawPixmap(kr, kb, art[2].Image());

  painter.setBrush(Qt::NoBrush);
  if (photo.Selected) {
    painter.setPen(SkinHotFrameColor);
    FrameRect(painter, outer);
    painter.setPen(SkinHotColor);
  } else if (index == thumbnail_under_mouse_) {
    painter.setPen(SkinAccentColor);
    FrameRect(painter, outer);
  } else {
    painter.setPen(SkinBorderColor);
  }
  FrameRect(painter, card);
  // SetCanvasFont changes the pen for text, so the frame pen is kept here for the picture frame
  // drawn later.
  const QPen frame_pen = painter.pen();

  // The text lines are drawn only when the photo has a file name, but the lock and modified icons
  // are drawn regardless. The lines stack upwards from the bottom: file size, then dimensions,
  // then date, each placed from the Arial height h2.
  const bool texts = !photo.FileName().empty();
  const int h1 = SetCanvasFont(painter, QStringLiteral("MS Sans Serif"), 8, false, clBlack);
  if (texts) DrawLine(painter, Edges(kl, kt + 2, kr, kt + h1), photo.FileName());
  const int h2 = SetCanvasFont(painter, QStringLiteral("Arial"), 8, false, clBlack);
  const QRect last = Edges(kl, kb - h2 - 1, kr, kb);
  if (texts) DrawLine(painter, last, photo.FileSizeText());
  if (photo.IsLocked) painter.drawPixmap(last.left() + 2, last.top() - 2, vntilAlbums->ImageByName("Lock"));
  if (photo.Modified) {
    const QPixmap& modified = vntilAlbums->ImageByName("Modified");
    painter.drawPixmap(kr - modified.width() - 2, last.top() - 2, modified);
  }
  const QRect dimensions = Edges(kl, last.top() - h2 + 3, kr, last.top() + 2);
  if (texts) DrawLine(painter, dimensions, photo.SizeText());
  const QRect date = Edges(kl, dimensions.top() - h2 + 3, kr, dimensions.top() + 2);

  painter.setPen(frame_pen);
  // The picture frame sits between the file name line and the date line, 6 pixels in from each
  // side. The image is centred 2 pixels inside it.
  const QRect frame = Edges(kl + 6, kt + h1 + 1, kr - 6, date.top() - 1);
  FrameRect(painter, frame);
  const QRect picture = InflateRectBy(frame, -2, -2, -2, -2);
  if (photo.Thumbnail != nullptr && !photo.Thumbnail->IsEmpty()) {
    DrawCentered(painter, *photo.Thumbnail, picture);
  } else {
    DrawCentered(painter, art[kBlankPhotoImage].Image(), picture);
  }

  if (texts) {
    painter.setPen(clBlack);
    DrawLine(painter, date, photo.FileDateText());
  }
}

// ---- Mouse and buttons.

void TMainForm::tedgThumbnailsMouseMove(QMouseEvent* event) {
  int col = 0, row = 0;
  // The index may point past the last photo, on an empty cell, and drawing ignores that. A repaint
  // happens only when the hovered index changes.
  const int index = tedgThumbnails->MouseToCell(event->position().toPoint(), col, row)
                        ? row * tedgThumbnails->ColCount() + col
                        : -1;
  if (index == thumbnail_under_mouse_) return;
  thumbnail_under_mouse_ = index;
  tedgThumbnails->viewport()->update();
}

void TMainForm::tedgThumbnailsMouseLeave() {
  thumbnail_under_mouse_ = -1;
  tedgThumbnails->viewport()->update();
}

void TMainForm::tedgThumbnailsMouseDown(QMouseEvent* event) {
  // Only left clicks on a real photo that is not already current reach the editor, together with
  // the Shift and Ctrl state.
  if (event->button() != Qt::LeftButton) return;
  const TAlbumCollection* collection = CurrentCollection();
  if (collection == nullptr || collection->IsLocked || collection->Photos.empty()) return;
  int col = 0, row = 0;
  if (!tedgThumbnails->MouseToCell(event->position().toPoint(), col, row)) return;
  const int index = row * tedgThumbnails->ColCount() + col;
  if (index >= static_cast<int>(collection->Photos.size())) return;
  if (collection->Photos[static_cast<std::size_t>(index)].get() == CurrentPhoto()) return;
  album_manager_->PhotoEditor->SelectPhoto(index, ShiftStateOf(*event));
}

// Moves to the next photo: it selects the index after the current cell, then moves the cell right,
// wrapping to column 0 of the next row. With 3 columns at (2, 0), it selects index 3 and moves to
// (0, 1).
void TMainForm::tefxButton2Click() {
  const TAlbumCollection* collection = CurrentCollection();
  if (CurrentPhoto() == nullptr || collection == nullptr) return;
  const int columns = tedgThumbnails->ColCount();
  const int index = tedgThumbnails->Row() * columns + tedgThumbnails->Col() + 1;
  if (index >= static_cast<int>(collection->Photos.size())) return;
  album_manager_->PhotoEditor->SelectPhoto(index, ssLeft);
  if (tedgThumbnails->Col() + 1 < columns) {
    tedgThumbnails->SetCurrentCell(tedgThumbnails->Col() + 1, tedgThumbnails->Row());
  } else {
    tedgThumbnails->SetCurrentCell(0, tedgThumbnails->Row() + 1);
  }
}

// Moves to the previous photo; on the first cell the index is -1 and nothing happens. From column
// 0 the cell moves to the last column of the row above.
void TMainForm::tefxButton1Click() {
  if (CurrentPhoto() == nullptr || CurrentCollection() == nullptr) return;
  const int columns = tedgThumbnails->ColCount();
  const int index = tedgThumbnails->Row() * columns + tedgThumbnails->Col() - 1;
  if (index < 0) return;
  album_manager_->PhotoEditor->SelectPhoto(index, ssLeft);
  if (tedgThumbnails->Col() > 0) {
    tedgThumbnails->SetCurrentCell(tedgThumbnails->Col() - 1, tedgThumbnails->Row());
  } else if (tedgThumbnails->Row() > 0 && tedgThumbnails->RowCount() >= 2) {
    tedgThumbnails->SetCurrentCell(columns - 1, tedgThumbnails->Row() - 1);
  }
}

// ---- Preview.

void TMainForm::SetPreviewCaption(const std::string& caption) {
  vntpnlPreview->Header().SetCaption(QString::fromStdString(caption));
}

void TMainForm::SetPreviewImage(const imaging::TDibGraphic& image) {
  // The preview's own image takes the contents through Assign, along with the annotations, and is
  // then told it changed.
  imgsbPreview->Image().Assign(&image);
  imgsbPreview->SetAnnotations(image.Annotations());
  imgsbPreview->ImageChanged();
}

void TMainForm::ShowPhotoProperties(const std::string& text, const std::string& header, const std::string& footer) {
  // The text is kept so that a property form created later starts with it.
  photo_properties_ = text;
  if (photo_property_form_ != nullptr) photo_property_form_->SetProperties(text);
  pnlHeader->SetCaption(QString::fromStdString(header));
  pnlFooter->SetCaption(QString::fromStdString(footer));
}

void TMainForm::CreatePhotoPropertyFormWithCatalogue() {
  // While the catalogue is pending and set to load after the first paint, creation is only
  // recorded as owed in photo_property_form_pending_.
  if (catalogue_pending_ && catalogue_after_first_paint_)
    photo_property_form_pending_ = true;
  else
    CreatePhotoPropertyForm();
}

// Creates the form once and returns it on every later call, clearing the pending flag either way.
// Closing the form unchecks the show/hide action, and the new form's visibility follows that
// action's checked state.
TPhotoPropertyForm& TMainForm::CreatePhotoPropertyForm() {
  photo_property_form_pending_ = false;
  if (photo_property_form_ != nullptr) return *photo_property_form_;
  // A window of this one's: it floats above it and never keeps the program
  // running once this window closes.
  photo_property_form_ = new TPhotoPropertyForm(this);
  QAction* show_hide = Action("actViewShowHidePhotoProperites");
  photo_property_form_->OnClose = [show_hide] { show_hide->setChecked(false); };
  photo_property_form_->SetProperties(photo_properties_);
  photo_property_form_->setVisible(show_hide->isChecked());
  return *photo_property_form_;
}

}  // namespace pictova::app::ui
