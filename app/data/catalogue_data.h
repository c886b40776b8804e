#pragma once
// The catalogue's data access, one interface per table family. TAlbumDB,
// TCollectionDB and TPhotoDB implement them on the database components;
// the editors hold them through these interfaces.
//
// Main-thread operations report a failure themselves (the error's text in
// the album manager's message box) and answer false; the catalogue in
// memory is then left to the caller as it was. The two loader-thread
// operations (IPhotoData::Insert and BackupPhoto) show nothing: they answer
// the error's text, which the main thread reports. They may run on several
// threads at once, each on a session of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/date_time.h"

namespace pictova::app {

class TAlbum;
class TAlbumCollection;
class TAlbumPhoto;

class IAlbumData {
 public:
  virtual ~IAlbumData() = default;
  virtual bool Delete(const TAlbum& album) = 0;
  virtual bool Update(const TAlbum& album) = 0;
  // Takes the next Id, inserts the row and makes the album's photo table.
  virtual bool Insert(const TAlbum& album, std::int32_t& new_id) = 0;
  // Every album with its collections and photos, into the manager's Albums.
  virtual bool LoadAll() = 0;
};

class ICollectionData {
 public:
  virtual ~ICollectionData() = default;
  virtual bool Delete(const TAlbumCollection& collection) = 0;
  virtual bool Update(const TAlbumCollection& collection) = 0;
  virtual bool Insert(const TAlbumCollection& collection, std::int32_t& new_id) = 0;
  // The collections of every album in `albums`, each with its photos.
  virtual bool LoadForAlbums(const std::vector<std::unique_ptr<TAlbum>>& albums) = 0;
};

// One new photo row as a loader thread inserts it.
struct TPhotoRow {
  std::int32_t AlbumId = 0;
  std::int32_t Id = 0;
  std::int32_t CollectionId = 0;
  std::int32_t SortIndex = 0;
  std::string Caption;
  std::string FileName;
  std::string Path;  // with a trailing "/"
  TDateTime Date = 0;
  TDateTime FileDate = 0;
  double FileSize = 0;  // KB
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t Rating = 1;
  bool IsLocked = false;
  bool IsStored = false;
  std::vector<std::uint8_t> Thumbnail;  // written by the photo's image class
};

class IPhotoData {
 public:
  virtual ~IPhotoData() = default;
  virtual bool EnsureTable(const std::string& table_name) = 0;
  virtual bool Delete(const TAlbumPhoto& photo) = 0;
  virtual bool Update(const TAlbumPhoto& photo) = 0;
  // The photos of every collection of the album.
  virtual bool LoadForAlbum(TAlbum& album) = 0;
  // Reads the photo's "Graphic" into a new Graphic, or its "Thumbnail" into
  // a new Thumbnail; a locked photo's thumbnail is scrambled with
  // `album_password` (the album's stored hash).
  virtual bool LoadBlob(TAlbumPhoto& photo, const std::string& column, const std::string& album_password) = 0;
  virtual void CloseThumbnailQuery() = 0;
  // Writes the Graphic column's bytes, unchanged, to `target` (replacing
  // a file there safely).
  virtual bool ExtractGraphic(const TAlbumPhoto& photo, const std::string& target) = 0;
  // Writes an edited photo back: into its file (an unstored photo) or its
  // Graphic column (a stored one), its thumbnail and sizes into the row.
  // A failure leaves file and row as they were.
  virtual bool SaveImage(TAlbumPhoto& photo, const std::string& album_password) = 0;
  // Largest Id of the table plus 1 (1 for an empty table).
  virtual std::int32_t NextId(const std::string& table_name) = 0;

  // Loader threads.
  virtual bool Insert(const TPhotoRow& row, std::string& error) = 0;
  virtual bool BackupPhoto(std::int32_t album_id, std::int32_t photo_id, const std::string& file,
                           std::string& error) = 0;
  // The thumbnail loader's thread: one pass over the rows of one collection
  // of the album's photo table on a session of its own, handing the
  // Thumbnail bytes of every row whose Id `wanted` accepts to `each`, which
  // returns false to stop. False with `error` set when the table could not
  // be read.
  virtual bool ReadThumbnails(std::int32_t album_id, std::int32_t collection_id,
                              const std::function<bool(std::int32_t id)>& wanted,
                              const std::function<bool(std::int32_t id, const std::vector<std::uint8_t>& bytes)>& each,
                              std::string& error) = 0;
};

}  // namespace pictova::app
