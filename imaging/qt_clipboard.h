#pragma once
// The clipboard: an image goes there as a 24-bit copy, and comes back from
// any bitmap on it. GUI thread only (QClipboard); a QGuiApplication must
// exist.

#include "imaging/dib_graphic.h"

namespace pictova::imaging {

// EZuzezeriError "CopyBitmap: CreateBitmap failed" for an empty image.
void SaveToClipboard(const TDibGraphic& image);

// Replaces the image by the clipboard's bitmap (frames untouched).
// EInvalidGraphic "Unknown clipboard format, 2" when the clipboard holds no
// bitmap.
void LoadFromClipboard(TDibGraphic& image);

// What assigning the clipboard gives: frames freed, then LoadFromClipboard.
void AssignFromClipboard(TDibGraphic& image);

}  // namespace pictova::imaging
