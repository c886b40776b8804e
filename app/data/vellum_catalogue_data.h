#pragma once
// The catalogue's data access on the database components: TAlbumDB,
// TCollectionDB and TPhotoDB, the only code that runs SQL for the
// catalogue. Main-thread queries use the default session on DataPath;
// TPhotoDB::Insert and BackupPhoto make a session, database and query of
// their own per call (named after the photo Id), so loader threads never
// share one.
//
// Every statement's text is the one catalogue_statements.h builds; values
// go through parameters only.

#include <exception>
#include <memory>
#include <string>

#include "app/data/catalogue_data.h"
#include "app/model/album_manager.h"

namespace pictova::db {
class TVellumQuery;
}

namespace pictova::app {

class TAlbumDB : public IAlbumData {
 public:
  // Makes sure Albums exists (widening an old Password column first).
  explicit TAlbumDB(TAlbumManager& manager);
  bool Delete(const TAlbum& album) override;
  bool Update(const TAlbum& album) override;
  bool Insert(const TAlbum& album, std::int32_t& new_id) override;
  bool LoadAll() override;

 private:
  TAlbumManager& manager_;
};

class TCollectionDB : public ICollectionData {
 public:
  explicit TCollectionDB(TAlbumManager& manager);
  bool Delete(const TAlbumCollection& collection) override;
  bool Update(const TAlbumCollection& collection) override;
  bool Insert(const TAlbumCollection& collection, std::int32_t& new_id) override;
  bool LoadForAlbums(const std::vector<std::unique_ptr<TAlbum>>& albums) override;

 private:
  TAlbumManager& manager_;
};

class TPhotoDB : public IPhotoData {
 public:
  explicit TPhotoDB(TAlbumManager& manager);
  ~TPhotoDB() override;
  bool EnsureTable(const std::string& table_name) override;
  bool Delete(const TAlbumPhoto& photo) override;
  bool Update(const TAlbumPhoto& photo) override;
  bool LoadForAlbum(TAlbum& album) override;
  bool LoadBlob(TAlbumPhoto& photo, const std::string& column, const std::string& album_password) override;
  void CloseThumbnailQuery() override;
  bool ExtractGraphic(const TAlbumPhoto& photo, const std::string& target) override;
  bool SaveImage(TAlbumPhoto& photo, const std::string& album_password) override;
  std::int32_t NextId(const std::string& table_name) override;
  bool Insert(const TPhotoRow& row, std::string& error) override;
  bool ReadThumbnails(std::int32_t album_id, std::int32_t collection_id,
                      const std::function<bool(std::int32_t id)>& wanted,
                      const std::function<bool(std::int32_t id, const std::vector<std::uint8_t>& bytes)>& each,
                      std::string& error) override;
  bool BackupPhoto(std::int32_t album_id, std::int32_t photo_id, const std::string& file,
                   std::string& error) override;

 private:
  TAlbumManager& manager_;
  const std::string database_;  // DataPath without its trailing "/"
  std::unique_ptr<db::TVellumQuery> thumbnail_query_;
  // Opens the thumbnail query on the photo's row: by the filter text, or,
  // where the engine has no filter expressions, by a record callback.
  void OpenThumbnailQuery(std::int32_t photo_id);
  // Moves the open thumbnail query to another photo's row.
  void MoveThumbnailFilter(std::int32_t photo_id);

  std::string thumbnail_table_;  // the table the open thumbnail query reads
  std::int32_t thumbnail_id_ = 0;
  bool expression_filter_ = true;
};

// Makes the three data-access objects on the components.
class TVellumCatalogueData : public TCatalogueDataFactory {
 public:
  TCatalogueState CatalogueState(const std::string& data_path) override;
  std::unique_ptr<IPhotoData> MakePhotoData(TAlbumManager& manager) override;
  std::unique_ptr<ICollectionData> MakeCollectionData(TAlbumManager& manager) override;
  std::unique_ptr<IAlbumData> MakeAlbumData(TAlbumManager& manager) override;
};

// The database name of a data folder: the folder without trailing "/".
std::string DatabaseOf(const std::string& data_path);

// What the start tells the user of a catalogue it cannot open or change,
// by the cause: a damaged lock file that another program keeps open (no
// table may be read either, so the program closes down); a damaged lock
// file, or something else under its name, that cannot be rebuilt (the
// engine's error 10231: read-only); a lock file it may not write at all
// (11013: read-only).
std::string CatalogueUnavailableText(const std::string& database, const std::string& lock_file);
std::string LockFileDamagedText(const std::string& database, const std::string& lock_file);
std::string ReadOnlyCatalogueText(const std::string& database);

// The text a failure of the catalogue shows: the error's own, but for a
// damaged lock file the program's own advice (keyed on the error's code,
// not on the engine's words), the same the start gave.
std::string CatalogueErrorText(const std::exception& error);

}  // namespace pictova::app
