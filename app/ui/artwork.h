#pragma once
// The pictures of the main window (card artwork, tree icons, toolbar and menu
// glyphs), drawn in memory so that nothing is loaded from disk while the
// panes paint.

#include <QColor>
#include <QIcon>
#include <QString>

namespace pictova::app::ui {

class TImageList;
class TVantoImageList;

// "Album", "HotAlbum", "Lock", "HorzShadow", "VertShadow", "Modified"
// ("Lock" and "Modified" transparent).
void FillAlbumArtwork(TVantoImageList& list);
// "Horizontal Shadow", "Vertical Shadow", "Shadow Corner", "Blank Photo"
// (the last transparent), used by index 0 to 3.
void FillThumbnailArtwork(TVantoImageList& list);
// Tree images by index: 0 unlocked collection, 1 locked collection,
// 2 selected unlocked collection, 3 collapsed button, 4 expanded button,
// 5 selected row background, 6 hot row background.
void FillCollectionImages(TImageList& list);
// The key picture of the password prompt, 32 x 32.
QPixmap KeyPicture();
// A square glyph of `size` pixels: a rounded tile in `color` with `letters`.
QPixmap Glyph(const QString& letters, int size, const QColor& color);

}  // namespace pictova::app::ui
