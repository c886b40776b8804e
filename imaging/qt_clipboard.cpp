/*
 * Moves images to and from the clipboard as 24-bit QImage bitmaps. Saving makes an AssignToBitmap
 * copy and tags it with the bitmap format; loading checks that tag and hands the bitmap to
 * AssignBitmapHandle. The clipboard functions wrap these two around the application's clipboard.
 */
#include "imaging/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "imaging/errors.h"
#include "imaging/qt_image.h"

namespace pictova::imaging {

void SaveToClipboardFormat(const TDibGraphic& image, int& format, QImage& data) {
  if (image.IsEmpty()) throw EZuzezeriError("CopyBitmap: CreateBitmap failed");
  QImage bitmap = AssignToBitmap(image);
  if (bitmap.isNull()) throw EZuzezeriError("CopyBitmap: CreateBitmap failed");
  format = kClipboardBitmapFormat;
  data = std::move(bitmap);
}

void LoadFromClipboardFormat(TDibGraphic& image, int format, const QImage& data) {
  if (format != kClipboardBitmapFormat || data.isNull()) {
    throw EInvalidGraphic(FormatMessage("Unknown clipboard format, %d", format));
  }
  AssignBitmapHandle(image, data);
}

void SaveToClipboard(const TDibGraphic& image) {
  int format = 0;
  QImage bitmap;
  SaveToClipboardFormat(image, format, bitmap);
  QGuiApplication::clipboard()->setImage(bitmap);
}

void LoadFromClipboard(TDibGraphic& image) {
  // An empty clipboard gives a null QImage, which LoadFromClipboardFormat rejects with format 2.
  LoadFromClipboardFormat(image, kClipboardBitmapFormat, QGuiApplication::clipboard()->image());
}

void AssignFromClipboard(TDibGraphic& image) {
  image.ClearFrames();
  LoadFromClipboard(image);
}

}  // namespace pictova::imaging
