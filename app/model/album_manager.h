#pragma once
// The catalogue in memory: one album manager per process, made by the main
// window after the settings. It owns the album list (and through it every
// collection, photo and undo entry), the three editors and the message box
// the catalogue code reports through.
//
// Made with a host (TCatalogueHost), it creates the photo, collection and
// album editors in that order; the album editor's creation loads the
// catalogue from the data folder. Destroying it first waits for running
// loader threads, then frees the albums, the album, collection and photo
// editors, and the message box last.
//
// No lock guards the catalogue: the main thread owns it. Loader threads
// hand their results to the main thread, which publishes them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/album.h"

namespace pictova::platform {
class TMessageBox;
}

namespace pictova::app {

class IAlbumData;
class ICollectionData;
class IPhotoData;
class TAlbumEditor;
class TAlbumManager;
class TCatalogueView;
class TCollectionEditor;
class TEditorDialogs;
class TMainThreadQueue;
class TPhotoEditor;

// What the start finds the catalogue allows: everything, reading only, or
// nothing at all (it cannot be opened now).
enum class TCatalogueAccess { caWritable, caReadOnly, caUnavailable };
struct TCatalogueState {
  TCatalogueAccess Access = TCatalogueAccess::caWritable;
  std::string Text;  // why, and what to do; empty when writable
};

// Makes the data-access objects of the editors.
class TCatalogueDataFactory {
 public:
  virtual ~TCatalogueDataFactory() = default;
  virtual std::unique_ptr<IPhotoData> MakePhotoData(TAlbumManager& manager) = 0;
  virtual std::unique_ptr<ICollectionData> MakeCollectionData(TAlbumManager& manager) = 0;
  virtual std::unique_ptr<IAlbumData> MakeAlbumData(TAlbumManager& manager) = 0;
  // What the catalogue in `data_path` allows, with why and what to do
  // when it is not writable (writable when that cannot be told: the loads
  // report it).
  virtual TCatalogueState CatalogueState(const std::string& /*data_path*/) { return {}; }
};

// What the catalogue needs of the program around it; everything must
// outlive the manager.
struct TCatalogueHost {
  std::string DataPath;  // the data folder, with a trailing "/"
  TCatalogueView* View = nullptr;
  TMainThreadQueue* MainThread = nullptr;
  TEditorDialogs* Dialogs = nullptr;
  TCatalogueDataFactory* Data = nullptr;
};

class TAlbumManager {
  // First member, so that it goes last.
  std::unique_ptr<platform::TMessageBox> message_box_;

 public:
  // A catalogue without editors (nothing loaded).
  explicit TAlbumManager(std::unique_ptr<platform::TMessageBox> message_box);
  // Tells the user once, through the box, when the catalogue is not
  // writable (TCatalogueDataFactory::CatalogueState), then creates the
  // editors and loads the catalogue; a catalogue that cannot be opened gets
  // no editors and loads nothing (Unavailable).
  TAlbumManager(std::unique_ptr<platform::TMessageBox> message_box, const TCatalogueHost& host);
  ~TAlbumManager();
  TAlbumManager(const TAlbumManager&) = delete;
  TAlbumManager& operator=(const TAlbumManager&) = delete;

  // The box the catalogue reports through (errors go to the diverted box
  // while one is set).
  platform::TMessageBox& MessageBox() { return diverted_ != nullptr ? *diverted_ : *message_box_; }
  // Sets the box errors go to instead (null: none) and answers the one
  // set before (TFailureCatcher).
  platform::TMessageBox* DivertErrors(platform::TMessageBox* box) {
    platform::TMessageBox* previous = diverted_;
    diverted_ = box;
    return previous != nullptr ? previous : message_box_.get();
  }
  const TCatalogueHost& Host() const { return host_; }
  const std::string& DataPath() const { return host_.DataPath; }
  TCatalogueView& View() { return *host_.View; }
  TEditorDialogs& Dialogs() { return *host_.Dialogs; }

  // The catalogue could not be opened: the box said why and that the
  // program closes down. Nothing in the data folder was touched.
  bool Unavailable() const { return unavailable_; }

  // True when some photo of some album is modified (counted afresh).
  bool AnyAlbumModified() const;
  // Photos over all albums.
  std::int32_t TotalPhotoCount() const;
  // The album of that Id, or nullptr.
  TAlbum* FindAlbum(std::int32_t id) const;

  std::int32_t ProgressTotal = 0;  // steps of the running long operation
  std::int32_t ProgressCount = 0;  // steps done
  bool Closing = false;            // the user chose to save on exit
  std::vector<std::unique_ptr<TAlbum>> Albums;  // in SortIndex order

  // Made in this order (photo, collection, album); null without a host.
  std::unique_ptr<TPhotoEditor> PhotoEditor;
  std::unique_ptr<TCollectionEditor> CollectionEditor;
  std::unique_ptr<TAlbumEditor> AlbumEditor;

 private:
  TCatalogueHost host_;
  platform::TMessageBox* diverted_ = nullptr;
  bool unavailable_ = false;
};

}  // namespace pictova::app
