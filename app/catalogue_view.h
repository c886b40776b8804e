#pragma once
// What the catalogue code asks of the main window, without knowing it: the
// notifications (codes 1026 to 1031) and a few window hooks the editors
// drive. The main window implements it; tests count what arrives.
//
// Every call comes on the main thread and returns after the window handled
// it. Loader threads never call it: their results reach the main thread
// first (TMainThreadQueue), which then notifies.

#include <string>

namespace pictova::imaging {
class TDibGraphic;
}

namespace pictova::app {

enum TNotification : int {
  nfProgressTick = 1026,       // one step of a long operation done
  nfRefreshThumbnails = 1027,  // repaint the thumbnail strip
  nfRefreshStatus = 1028,      // recompute the status texts
  nfClearPreview = 1029,       // empty the preview and repaint it
  nfRepaintPreview = 1030,     // the preview's image changed
  nfCloseWindow = 1031,        // saving on exit is done: close
};

class TCatalogueView {
 public:
  virtual ~TCatalogueView() = default;

  virtual void Notify(TNotification code) = 0;

  // Long operation on the main thread: hourglass, album grid, collection
  // tree and menu bar disabled while busy.
  virtual void SetBusy(bool busy) {}
  // The hourglass alone, while loader threads run.
  virtual void SetWaitCursor(bool waiting) {}
  // The album grid has `rows` rows; repaint it.
  virtual void SetAlbumRowCount(int rows) {}
  virtual void RepaintAlbums() {}
  // The collection tree model changed its nodes, captions or images.
  virtual void RepaintCollections() {}
  virtual void ResetThumbnailGrid() {}
  // Thumbnails read in the background reached their photos: repaint the
  // strip (without pumping events).
  virtual void ThumbnailsArrived() {}
  virtual void SetPreviewCaption(const std::string& caption) {}
  // The preview takes a copy of `image`.
  virtual void SetPreviewImage(const imaging::TDibGraphic& image) {}
  // The photo-properties text and the header and footer bars.
  virtual void ShowPhotoProperties(const std::string& text, const std::string& header, const std::string& footer) {}
};

}  // namespace pictova::app
