#include "imaging/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "imaging/errors.h"
#include "imaging/qt_image.h"

namespace pictova::imaging {

namespace {
// The bitmap clipboard format's number, named in the error text.
constexpr int kBitmapClipboardFormat = 2;
}  // namespace

void SaveToClipboard(const TDibGraphic& image) {
  if (image.IsEmpty()) throw EZuzezeriError("CopyBitmap: CreateBitmap failed");
  const QImage bitmap = AssignToBitmap(image);
  if (bitmap.isNull()) throw EZuzezeriError("CopyBitmap: CreateBitmap failed");
  QGuiApplication::clipboard()->setImage(bitmap);
}

void LoadFromClipboard(TDibGraphic& image) {
  const QImage bitmap = QGuiApplication::clipboard()->image();
  if (bitmap.isNull()) {
    throw EInvalidGraphic(FormatMessage("Unknown clipboard format, %d", kBitmapClipboardFormat));
  }
  AssignBitmapHandle(image, bitmap);
}

void AssignFromClipboard(TDibGraphic& image) {
  image.ClearFrames();
  LoadFromClipboard(image);
}

}  // namespace pictova::imaging
