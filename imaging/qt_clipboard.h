#pragma once
// The clipboard: an image goes there as a 24-bit copy, and comes back from
// any bitmap on it, with its colour table. The clipboard's bitmap format is
// numbered 2 (kClipboardBitmapFormat), the number error texts name.
//
// SaveToClipboardFormat and LoadFromClipboardFormat exchange the bitmap
// itself and need no clipboard; SaveToClipboard, LoadFromClipboard and
// AssignFromClipboard use the application's clipboard (GUI thread only,
// a QGuiApplication must exist).

#include <QImage>

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

inline constexpr int kClipboardBitmapFormat = 2;

// `format` becomes kClipboardBitmapFormat and `data` a 24-bit copy of the
// image. EZuzezeriError "CopyBitmap: CreateBitmap failed" for an empty
// image or when the copy cannot be made.
void SaveToClipboardFormat(const TDibGraphic& image, int& format, QImage& data);

// Replaces the image by the bitmap `data` (frames untouched). EInvalidGraphic
// "Unknown clipboard format, %d" with `format` for any format but the bitmap
// one or for no data; the image is then unchanged.
void LoadFromClipboardFormat(TDibGraphic& image, int format, const QImage& data);

// Puts the image on the clipboard; errors as SaveToClipboardFormat.
void SaveToClipboard(const TDibGraphic& image);

// Replaces the image by the clipboard's bitmap (frames untouched).
// EInvalidGraphic "Unknown clipboard format, 2" when the clipboard holds no
// bitmap.
void LoadFromClipboard(TDibGraphic& image);

// What assigning the clipboard gives: frames freed, then LoadFromClipboard.
void AssignFromClipboard(TDibGraphic& image);

}  // namespace pictova::imaging
