#include "app/data/vellum_catalogue_data.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>

#include "app/data/catalogue_statements.h"
#include "app/data/catalogue_tables.h"
#include "app/date_time.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "db/components/database_error.h"
#include "db/components/field.h"
#include "db/components/stream.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_query.h"
#include "db/components/vellum_session.h"
#include "db/storage/data_directory.h"
#include "db/storage/engine_error.h"
#include "db/storage/error_codes.h"
#include "db/storage/lock_scheme.h"
#include "imaging/dib_graphic.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/os_error.h"

namespace pictova::app {

namespace {

using db::ftGraphic;
using db::TVellumQuery;

// The items of a list by Id (several, should two share one).
template <typename T>
std::unordered_map<std::int32_t, std::vector<T*>> ById(const std::vector<std::unique_ptr<T>>& items) {
  std::unordered_map<std::int32_t, std::vector<T*>> by_id;
  for (const auto& item : items) by_id[item->Id].push_back(item.get());
  return by_id;
}

// The folders of the photos being read, each kept once however many
// photos lie in it (a bounded number of them, lest a catalogue of a
// million folders keep a second copy of each while it loads).
class TSharedPaths {
 public:
  TSharedText Share(const std::string& path) {
    if (path == last_.str()) return last_;
    auto [it, fresh] = seen_.try_emplace(path);
    if (fresh) {
      if (seen_.size() > kMostKept) {
        seen_.clear();
        it = seen_.try_emplace(path).first;
      }
      it->second = path;
    }
    last_ = it->second;
    return last_;
  }

 private:
  static constexpr std::size_t kMostKept = 4096;
  TSharedText last_;
  std::unordered_map<std::string, TSharedText> seen_;
};

std::unique_ptr<TVellumQuery> NewQuery(const std::string& database, const TSqlLines& lines,
                                       const std::string& session = "") {
  auto query = std::make_unique<TVellumQuery>(nullptr);
  if (!session.empty()) query->SetSessionName(session);
  query->SetDatabaseName(database);
  for (const std::string& line : lines) query->SQL().Add(line);
  return query;
}

// A blank text is stored as NULL by the components; a text is a text. One
// longer than its column holds is refused (ETooLongForColumn): the engine
// would cut it.
void SetText(TVellumQuery& query, const std::vector<TCatalogueField>& fields, const char* name,
             const std::string& value) {
  CheckFitsColumn(fields, name, value);
  query.ParamByName(name).SetAsString(value);
}

void SetBlob(TVellumQuery& query, const char* name, const std::vector<std::uint8_t>& bytes) {
  db::TMemoryStream stream(bytes);
  query.ParamByName(name).LoadFromStream(stream, ftGraphic);
}

std::vector<std::uint8_t> GraphicBytes(imaging::TDibGraphic& image) {
  imaging::TMemoryStream stream;
  image.SaveToStream(stream);
  return std::vector<std::uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

void LoadGraphicFrom(imaging::TDibGraphic& image, const std::vector<std::uint8_t>& bytes) {
  imaging::TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), bytes.size());
  stream.SetPosition(0);
  image.LoadFromStream(stream);
}

// Largest Id plus 1; nothing when the table cannot be read (then no Id may
// be handed out: a guess could repeat one).
std::optional<std::int32_t> ReadNextId(const std::string& database, const std::string& table) {
  auto query = NewQuery(database, NextIdSql(table));
  query->ExecSQL();
  if (query->Eof()) return 1;
  db::TField& id = query->FieldByName("Id");
  return id.IsNull() ? 1 : id.AsInteger() + 1;
}

template <typename Action>
bool Reported(TAlbumManager& manager, Action action) {
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    manager.MessageBox().Error(CatalogueErrorText(e));
    return false;
  }
}

}  // namespace

std::string DatabaseOf(const std::string& data_path) {
  std::string database = data_path;
  while (database.size() > 1 && database.back() == '/') database.pop_back();
  return database;
}

std::string CatalogueUnavailableText(const std::string& database, const std::string& lock_file) {
  return "The catalogue in \"" + database + "\" cannot be opened now (error 10231): its lock file \"" + lock_file +
         "\" is damaged, and it cannot be rebuilt while another program has the catalogue open. Close every other "
         "Pictova! and anything else that uses the catalogue, then start Pictova! again: the next start rebuilds the "
         "lock file.\r\nClosing down application.";
}

std::string LockFileDamagedText(const std::string& database, const std::string& lock_file) {
  return "The catalogue in \"" + database + "\" is read-only (error 10231): its lock file \"" + lock_file +
         "\" is damaged or is not a file, and Pictova! cannot rebuild it, so no change can be saved. With every "
         "Pictova! closed, remove that lock file or give yourself write access to it: the next start makes a new "
         "one.";
}

std::string ReadOnlyCatalogueText(const std::string& database) {
  return "The catalogue in \"" + database +
         "\" is read-only: Pictova! may not write its lock file there, so no change can be saved. Give yourself "
         "write access to that folder, then start Pictova! again.";
}

std::string CatalogueErrorText(const std::exception& error) {
  const auto* engine = dynamic_cast<const db::EVellumEngineError*>(&error);
  if (engine != nullptr && engine->ErrorCode() == db::errLockFileDamaged)
    return LockFileDamagedText(engine->ErrorDatabaseName(), engine->ErrorTableName());
  return error.what();
}

// ---- Albums.

TAlbumDB::TAlbumDB(TAlbumManager& manager) : manager_(manager) {
  Reported(manager_, [&] {
    WidenAlbumPasswords(DatabaseOf(manager_.DataPath()));
    EnsureCatalogueTable(DatabaseOf(manager_.DataPath()), "Albums");
  });
}

bool TAlbumDB::Delete(const TAlbum& album) {
  return Reported(manager_, [&] {
    auto query = NewQuery(DatabaseOf(manager_.DataPath()), AlbumDeleteSql());
    query->ParamByName("Id").SetAsInteger(album.Id);
    query->ExecSQL();
  });
}

namespace {

// The album's own values, as both the update and the insert take them.
void SetAlbumParams(TVellumQuery& query, const TAlbum& album) {
  query.ParamByName("IsLocked").SetAsBoolean(album.IsLocked);
  query.ParamByName("LastModified").SetAsDateTime(album.LastModified);
  SetText(query, AlbumFields(), "Name", album.Name);
  SetText(query, AlbumFields(), "Note", album.Note);
  SetText(query, AlbumFields(), "Password", album.Password);
  query.ParamByName("SortIndex").SetAsInteger(album.SortIndex);
}

void SetCollectionParams(TVellumQuery& query, const TAlbumCollection& collection) {
  // Set once, it serves every place the name stands in.
  query.ParamByName("AlbumId").SetAsInteger(collection.AlbumId);
  query.ParamByName("IsLocked").SetAsBoolean(collection.IsLocked);
  query.ParamByName("LastModified").SetAsDateTime(collection.LastModified);
  SetText(query, CollectionFields(), "Name", collection.Name);
  SetText(query, CollectionFields(), "Note", collection.Note);
  query.ParamByName("ParentId").SetAsInteger(collection.ParentId);
  query.ParamByName("SortIndex").SetAsInteger(collection.SortIndex);
}

}  // namespace

bool TAlbumDB::Update(const TAlbum& album) {
  return Reported(manager_, [&] {
    auto query = NewQuery(DatabaseOf(manager_.DataPath()), AlbumUpdateSql());
    SetAlbumParams(*query, album);
    query->ParamByName("Id").SetAsInteger(album.Id);
    query->ExecSQL();
  });
}

bool TAlbumDB::Insert(const TAlbum& album, std::int32_t& new_id) {
  const std::string database = DatabaseOf(manager_.DataPath());
  return Reported(manager_, [&] {
    auto query = NewQuery(database, AlbumInsertSql());
    query->ParamByName("Id").SetAsInteger(*ReadNextId(database, "Albums"));
    SetAlbumParams(*query, album);
    query->ExecSQL();
    new_id = query->ParamByName("Id").GetAsInteger();
    EnsureCatalogueTable(database, PhotoTableName(new_id));
  });
}

bool TAlbumDB::LoadAll() {
  const bool ok = Reported(manager_, [&] {
    auto query = NewQuery(DatabaseOf(manager_.DataPath()), AlbumLoadAllSql());
    query->ExecSQL();
    db::TField& id = query->FieldByName("Id");
    db::TField& is_locked = query->FieldByName("IsLocked");
    db::TField& last_modified = query->FieldByName("LastModified");
    db::TField& name = query->FieldByName("Name");
    db::TField& note = query->FieldByName("Note");
    db::TField& password = query->FieldByName("Password");
    db::TField& sort_index = query->FieldByName("SortIndex");
    for (; !query->Eof(); query->Next()) {
      auto album = std::make_unique<TAlbum>();
      album->Id = id.AsInteger();
      album->IsLocked = is_locked.AsBoolean();
      album->LastModified = last_modified.AsDateTime();
      album->Name = name.AsString();
      album->Note = note.AsString();
      album->Password = password.AsString();
      album->SortIndex = sort_index.AsInteger();
      manager_.Albums.push_back(std::move(album));
    }
  });
  // Photo tables of an older catalogue get their wider text columns before
  // their rows are read: a name is never kept cut.
  for (const auto& album : manager_.Albums) {
    Reported(manager_, [&] {
      const std::string database = DatabaseOf(manager_.DataPath());
      const std::string table = PhotoTableName(album->Id);
      RestoreCutCaptions(database, table, WidenPhotoTable(database, table));
    });
  }
  // The albums read before a failure keep their collections.
  const bool collections = manager_.Albums.empty() || manager_.CollectionEditor->Data().LoadForAlbums(manager_.Albums);
  return ok && collections;
}

// ---- Collections.

TCollectionDB::TCollectionDB(TAlbumManager& manager) : manager_(manager) {
  Reported(manager_, [&] { EnsureCatalogueTable(DatabaseOf(manager_.DataPath()), "Collections"); });
}

bool TCollectionDB::Delete(const TAlbumCollection& collection) {
  return Reported(manager_, [&] {
    auto query = NewQuery(DatabaseOf(manager_.DataPath()), CollectionDeleteSql());
    query->ParamByName("AlbumId").SetAsInteger(collection.AlbumId);
    query->ParamByName("Id").SetAsInteger(collection.Id);
    query->ExecSQL();
  });
}

bool TCollectionDB::Update(const TAlbumCollection& collection) {
  return Reported(manager_, [&] {
    auto query = NewQuery(DatabaseOf(manager_.DataPath()), CollectionUpdateSql());
    SetCollectionParams(*query, collection);
    query->ParamByName("Id").SetAsInteger(collection.Id);
    query->ExecSQL();
  });
}

bool TCollectionDB::Insert(const TAlbumCollection& collection, std::int32_t& new_id) {
  const std::string database = DatabaseOf(manager_.DataPath());
  return Reported(manager_, [&] {
    auto query = NewQuery(database, CollectionInsertSql());
    query->ParamByName("Id").SetAsInteger(*ReadNextId(database, "Collections"));
    SetCollectionParams(*query, collection);
    query->ExecSQL();
    new_id = query->ParamByName("Id").GetAsInteger();
  });
}

bool TCollectionDB::LoadForAlbums(const std::vector<std::unique_ptr<TAlbum>>& albums) {
  // One pass over the table for all albums, not one query per album: each
  // row goes to the albums of its AlbumId (several, should two share an Id),
  // and each album's collections so keep their SortIndex order.
  const auto by_id = ById(albums);
  const bool ok = Reported(manager_, [&] {
    auto query = NewQuery(DatabaseOf(manager_.DataPath()), CollectionLoadAllSql());
    query->ExecSQL();
    db::TField& album_id = query->FieldByName("AlbumId");
    db::TField& id = query->FieldByName("Id");
    db::TField& is_locked = query->FieldByName("IsLocked");
    db::TField& last_modified = query->FieldByName("LastModified");
    db::TField& name = query->FieldByName("Name");
    db::TField& note = query->FieldByName("Note");
    db::TField& parent_id = query->FieldByName("ParentId");
    db::TField& sort_index = query->FieldByName("SortIndex");
    for (; !query->Eof(); query->Next()) {
      const auto owners = by_id.find(album_id.AsInteger());
      if (owners == by_id.end()) continue;
      for (TAlbum* album : owners->second) {
        auto collection = std::make_unique<TAlbumCollection>();
        collection->AlbumId = album->Id;
        collection->Id = id.AsInteger();
        collection->IsLocked = is_locked.AsBoolean();
        collection->LastModified = last_modified.AsDateTime();
        collection->Name = name.AsString();
        collection->Note = note.AsString();
        collection->ParentId = parent_id.AsInteger();
        collection->SortIndex = sort_index.AsInteger();
        album->Collections.push_back(std::move(collection));
      }
    }
  });
  // The collections read before a failure get their photos.
  bool photos = true;
  for (const auto& album : albums)
    if (!album->Collections.empty()) photos = manager_.PhotoEditor->Data().LoadForAlbum(*album) && photos;
  return ok && photos;
}

// ---- Photos.

TPhotoDB::TPhotoDB(TAlbumManager& manager)
    : manager_(manager), database_(DatabaseOf(manager.DataPath())), thumbnail_query_(std::make_unique<TVellumQuery>(nullptr)) {}

TPhotoDB::~TPhotoDB() = default;

bool TPhotoDB::EnsureTable(const std::string& table_name) {
  return Reported(manager_, [&] { EnsureCatalogueTable(database_, table_name); });
}

bool TPhotoDB::Delete(const TAlbumPhoto& photo) {
  return Reported(manager_, [&] {
    auto query = NewQuery(database_, PhotoDeleteSql(PhotoTableName(photo.AlbumId)));
    query->ParamByName("Id").SetAsInteger(photo.Id);
    query->ExecSQL();
  });
}

bool TPhotoDB::Update(const TAlbumPhoto& photo) {
  return Reported(manager_, [&] {
    auto query = NewQuery(database_, PhotoUpdateSql(PhotoTableName(photo.AlbumId)));
    query->ParamByName("CollectionId").SetAsInteger(photo.CollectionId);
    SetText(*query, PhotoFields(), "Caption", photo.Name);
    SetText(*query, PhotoFields(), "Author", photo.Author);
    query->ParamByName("Date").SetAsDateTime(photo.Date);
    SetText(*query, PhotoFields(), "FileName", photo.FileName());
    SetText(*query, PhotoFields(), "Footer", photo.Footer);
    SetText(*query, PhotoFields(), "Header", photo.Header);
    query->ParamByName("IsLocked").SetAsBoolean(photo.IsLocked);
    SetText(*query, PhotoFields(), "Keywords", photo.Keywords);
    SetText(*query, PhotoFields(), "Note", photo.Note);
    query->ParamByName("Rating").SetAsInteger(photo.Rating);
    query->ParamByName("SortIndex").SetAsInteger(photo.SortIndex);
    query->ParamByName("Id").SetAsInteger(photo.Id);
    query->ExecSQL();
  });
}

bool TPhotoDB::LoadForAlbum(TAlbum& album) {
  // One pass over the album's table, not one query per collection: each row
  // goes to the collections of its CollectionId (several, should two share
  // an Id). The rows are read straight from the table (a live result, no
  // sorted copy) and each collection is put in SortIndex order afterwards,
  // equal ones keeping their table order as a sorted result keeps them.
  const auto by_id = ById(album.Collections);
  try {
    EnsureCollectionIndex(database_, PhotoTableName(album.Id));
  } catch (const std::exception&) {
    // A table another program holds open gets its index another time; the
    // collection reads are the same without it, only slower.
  }
  const bool ok = Reported(manager_, [&] {
    auto query = NewQuery(database_, PhotoLoadForAlbumSql(PhotoTableName(album.Id)));
    query->SetRequestLive(true);
    query->ExecSQL();
    db::TField& collection_id = query->FieldByName("CollectionId");
    db::TField& id = query->FieldByName("Id");
    db::TField& caption = query->FieldByName("Caption");
    db::TField& audio_filename = query->FieldByName("AudioFilename");
    db::TField& author = query->FieldByName("Author");
    db::TField& date = query->FieldByName("Date");
    db::TField& file_date = query->FieldByName("FileDate");
    db::TField& file_size = query->FieldByName("FileSize");
    db::TField& path = query->FieldByName("Path");
    db::TField& file_name_field = query->FieldByName("FileName");
    db::TField& footer = query->FieldByName("Footer");
    db::TField& header = query->FieldByName("Header");
    db::TField& height = query->FieldByName("Height");
    db::TField& is_locked = query->FieldByName("IsLocked");
    db::TField& is_stored = query->FieldByName("IsStored");
    db::TField& keywords = query->FieldByName("Keywords");
    db::TField& note = query->FieldByName("Note");
    db::TField& rating = query->FieldByName("Rating");
    db::TField& sort_index = query->FieldByName("SortIndex");
    db::TField& width = query->FieldByName("Width");
    TSharedPaths paths;
    for (; !query->Eof(); query->Next()) {
      const auto owners = by_id.find(collection_id.AsInteger());
      if (owners == by_id.end()) continue;
      for (TAlbumCollection* collection : owners->second) {
        auto photo = std::make_unique<TAlbumPhoto>();
        photo->Id = id.AsInteger();
        photo->CollectionId = collection->Id;
        photo->AlbumId = collection->AlbumId;
        photo->Name = caption.AsString();
        photo->AudioFilename = audio_filename.AsString();
        photo->Author = author.AsString();
        photo->Date = date.AsDateTime();
        photo->FileDate = file_date.AsDateTime();
        photo->FileSize = WholeKilobytes(file_size.AsFloat());
        photo->Path = paths.Share(path.AsString());
        const std::string file_name = file_name_field.AsString();
        if (photo->FileSize == 0) {
          // The size is read from the file again; a missing or unreadable
          // file never stops the load: the photo then shows as missing.
          try {
            photo->SetFileName(file_name);
          } catch (const std::exception&) {
            photo->SetLoadedFileName(file_name);
          }
        } else {
          photo->SetLoadedFileName(file_name);
        }
        photo->Footer = footer.AsString();
        photo->Header = header.AsString();
        photo->Height = height.AsInteger();
        photo->IsLocked = is_locked.AsBoolean();
        photo->IsStored = is_stored.AsBoolean();
        photo->Keywords = keywords.AsString();
        photo->Note = note.AsString();
        photo->Collection = collection;
        photo->Rating = rating.AsInteger();
        photo->SortIndex = sort_index.AsInteger();
        photo->SetWidth(width.AsInteger());
        collection->Photos.push_back(std::move(photo));
      }
    }
  });
  // Also after a failure: the photos read so far are in order.
  for (const auto& collection : album.Collections)
    std::stable_sort(collection->Photos.begin(), collection->Photos.end(),
                     [](const auto& a, const auto& b) { return a->SortIndex < b->SortIndex; });
  return ok;
}

void TPhotoDB::CloseThumbnailQuery() {
  thumbnail_query_->Close();
  thumbnail_table_.clear();
}

bool TPhotoDB::LoadBlob(TAlbumPhoto& photo, const std::string& column, const std::string& album_password) {
  const bool graphic = column == "Graphic";
  const std::string table = PhotoTableName(photo.AlbumId);
  TVellumQuery& query = *thumbnail_query_;
  bool ok = Reported(manager_, [&] {
    query.SetDatabaseName(database_);
    // The default session keeps the engine's per-user private folder for
    // its result tables: the program folder may be read-only or shared,
    // and a folder set here would outlive this catalogue in the session.
    // The open query serves one album's table only.
    if (graphic || (query.Active() && thumbnail_table_ != table)) CloseThumbnailQuery();
    if (query.Active()) {
      MoveThumbnailFilter(photo.Id);
    } else {
      query.SQL().Clear();
      for (const std::string& line : PhotoLoadBlobSql(column, table)) query.SQL().Add(line);
      if (graphic) {
        query.ParamByName("Id").SetAsInteger(photo.Id);
        query.SetFiltered(false);
        query.ExecSQL();
      } else {
        OpenThumbnailQuery(photo.Id);
      }
      thumbnail_table_ = table;
    }
    if (query.Eof()) throw std::runtime_error("The photo " + photo.FileName() + " has no row in " + table);
    const std::vector<std::uint8_t> bytes = query.FieldByName(column).AsBytes();
    if (graphic) {
      auto image = std::shared_ptr<imaging::TDibGraphic>(imaging::CreateGraphicForFile(query.FieldByName("FileName").AsString()));
      LoadGraphicFrom(*image, bytes);
      photo.Graphic = image;
    } else {
      if (!photo.Thumbnail) photo.Thumbnail = std::shared_ptr<imaging::TDibGraphic>(imaging::CreateGraphicForFile(photo.FileName()));
      LoadGraphicFrom(*photo.Thumbnail, bytes);
      if (photo.IsLocked) ScrambleThumbnail(*photo.Thumbnail, album_password);
    }
  });
  if (graphic) CloseThumbnailQuery();
  return ok;
}

void TPhotoDB::OpenThumbnailQuery(std::int32_t photo_id) {
  TVellumQuery& query = *thumbnail_query_;
  thumbnail_id_ = photo_id;
  query.SetOnFilterRecord(nullptr);
  try {
    query.SetFilter(ThumbnailFilter(photo_id));
    query.SetFiltered(true);
    query.ExecSQL();
    expression_filter_ = true;
    return;
  } catch (const db::EDatabaseError&) {
    // An engine without filter expressions: the same row is picked by a
    // record callback comparing the Id.
    query.Close();
    query.SetFiltered(false);
    query.SetFilter("");
  }
  expression_filter_ = false;
  query.SetOnFilterRecord([this](db::TDataSet& rows, bool& accept) {
    accept = rows.FieldByName("Id").AsInteger() == thumbnail_id_;
  });
  query.SetFiltered(true);
  query.ExecSQL();
}

void TPhotoDB::MoveThumbnailFilter(std::int32_t photo_id) {
  TVellumQuery& query = *thumbnail_query_;
  thumbnail_id_ = photo_id;
  if (expression_filter_) {
    query.SetFilter(ThumbnailFilter(photo_id));
  } else {
    query.First();
  }
}

bool TPhotoDB::ExtractGraphic(const TAlbumPhoto& photo, const std::string& target) {
  return Reported(manager_, [&] {
    auto query = NewQuery(database_, PhotoExtractGraphicSql(PhotoTableName(photo.AlbumId)));
    query->ParamByName("Id").SetAsInteger(photo.Id);
    query->ExecSQL();
    std::vector<std::uint8_t> bytes;
    if (!query->Eof()) bytes = query->FieldByName("Graphic").AsBytes();
    query->Close();
    platform::WriteFileSafely(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  });
}

bool TPhotoDB::SaveImage(TAlbumPhoto& photo, const std::string& album_password) {
  const bool ok = Reported(manager_, [&] {
    if (!photo.Graphic) throw std::runtime_error("The photo " + photo.FileName() + " has no image to save");
    // The row keeps the plain thumbnail even of a locked photo.
    std::vector<std::uint8_t> thumbnail;
    if (photo.Thumbnail && !photo.Thumbnail->IsEmpty()) {
      auto plain = imaging::CreateGraphicForFile(photo.FileName());
      plain->Assign(photo.Thumbnail.get());
      if (photo.IsLocked) ScrambleThumbnail(*plain, album_password);
      thumbnail = GraphicBytes(*plain);
    }
    // Written into memory first: a class that cannot write the image fails
    // before any file or row is touched.
    const std::vector<std::uint8_t> image = GraphicBytes(*photo.Graphic);
    // The size is that of the bytes saved (the file's, or the stored
    // image's); the date is the rewritten file's, a stored photo's file is
    // left alone and keeps its date.
    const double file_size = WholeKilobytesOfBytes(static_cast<double>(image.size()));
    TDateTime file_date = photo.FileDate;
    auto query = NewQuery(database_, PhotoSaveImageSql(PhotoTableName(photo.AlbumId), photo.IsStored));
    query->ParamByName("FileSize").SetAsFloat(file_size);
    query->ParamByName("Height").SetAsInteger(photo.Height);
    query->ParamByName("Width").SetAsInteger(photo.Width());
    if (photo.IsStored) SetBlob(*query, "Graphic", image);
    SetBlob(*query, "Thumbnail", thumbnail);
    query->ParamByName("Id").SetAsInteger(photo.Id);
    if (photo.IsStored) {
      query->ParamByName("FileDate").SetAsDateTime(file_date);
      query->ExecSQL();
    } else {
      // New file beside the old one, flushed, renamed over it; then the
      // row. A row that cannot be written puts the old file back.
      const std::string path = photo.Path + photo.FileName();
      platform::ReplaceFileThen(path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), [&] {
        file_date = DateTimeFromFileTime(platform::FileModifiedTime(path));
        query->ParamByName("FileDate").SetAsDateTime(file_date);
        query->ExecSQL();
      });
    }
    photo.SetFileFacts(file_size, file_date);
  });
  if (ok) photo.ClearHistory();
  return ok;
}

std::int32_t TPhotoDB::NextId(const std::string& table_name) {
  try {
    return *ReadNextId(database_, table_name);
  } catch (const std::exception& e) {
    manager_.MessageBox().Error(CatalogueErrorText(e));
    return 0;
  }
}

namespace {

// Runs one statement on a session, database and query of its own (a loader
// thread's), in a transaction committed with a flush; rolled back on error.
// Freed in the reverse order of their making.
// A thread's own session and database on one album's photo table, named
// after that table; the database goes before the session.
struct TOwnSession {
  TOwnSession(const std::string& session_name, const std::string& folder, std::int32_t album_id)
      : Name(session_name), DatabaseName(PhotoTableName(album_id)), Session(nullptr), Database(&Session) {
    Session.SetSessionName(Name);
    Database.SetSessionName(Name);
    Database.SetDatabaseName(DatabaseName);
    Database.SetDirectory(folder);
    Database.Open();
  }
  const std::string Name;
  const std::string DatabaseName;
  db::TVellumSession Session;
  db::TVellumDatabase Database;
};

void ExecInOwnSession(const std::string& session_name, const std::string& folder, std::int32_t album_id,
                      const std::function<TSqlLines(const std::string&)>& lines,
                      const std::function<void(TVellumQuery&)>& set_params) {
  TOwnSession own(session_name, folder, album_id);
  db::TVellumDatabase& database = own.Database;
  auto query = NewQuery(own.DatabaseName, lines(own.DatabaseName), session_name);
  set_params(*query);
  database.StartTransaction();
  try {
    query->ExecSQL();
    database.Commit(true);
  } catch (...) {
    if (database.InTransaction()) database.Rollback();
    throw;
  }
}

}  // namespace

bool TPhotoDB::Insert(const TPhotoRow& row, std::string& error) {
  try {
    ExecInOwnSession("InsertPhotoSession" + std::to_string(row.Id), database_, row.AlbumId, PhotoInsertSql,
                     [&](TVellumQuery& query) {
                       SetText(query, PhotoFields(), "Caption", row.Caption);
                       query.ParamByName("CollectionId").SetAsInteger(row.CollectionId);
                       query.ParamByName("Date").SetAsDateTime(row.Date);
                       query.ParamByName("FileDate").SetAsDateTime(row.FileDate);
                       SetText(query, PhotoFields(), "FileName", row.FileName);
                       query.ParamByName("FileSize").SetAsFloat(row.FileSize);
                       query.ParamByName("Height").SetAsInteger(row.Height);
                       query.ParamByName("Id").SetAsInteger(row.Id);
                       query.ParamByName("IsLocked").SetAsBoolean(row.IsLocked);
                       query.ParamByName("IsStored").SetAsBoolean(row.IsStored);
                       SetText(query, PhotoFields(), "Path", row.Path);
                       query.ParamByName("Rating").SetAsInteger(row.Rating);
                       query.ParamByName("SortIndex").SetAsInteger(row.SortIndex);
                       SetBlob(query, "Thumbnail", row.Thumbnail);
                       query.ParamByName("Width").SetAsInteger(row.Width);
                     });
    return true;
  } catch (const std::exception& e) {
    error = CatalogueErrorText(e);
    return false;
  }
}

bool TPhotoDB::BackupPhoto(std::int32_t album_id, std::int32_t photo_id, const std::string& file,
                           std::string& error) {
  try {
    std::string bytes;
    if (!platform::ReadWholeFile(file, bytes, std::size_t{1} << 31)) throw platform::EInOutError(ENOENT, file);
    ExecInOwnSession("BackupPhotoSession" + std::to_string(photo_id), database_, album_id, PhotoBackupSql,
                     [&](TVellumQuery& query) {
                       SetBlob(query, "Graphic", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                       query.ParamByName("IsStored").SetAsBoolean(true);
                       query.ParamByName("Id").SetAsInteger(photo_id);
                     });
    return true;
  } catch (const std::exception& e) {
    error = CatalogueErrorText(e);
    return false;
  }
}

bool TPhotoDB::ReadThumbnails(std::int32_t album_id, std::int32_t collection_id,
                              const std::function<bool(std::int32_t id)>& wanted,
                              const std::function<bool(std::int32_t id, const std::vector<std::uint8_t>& bytes)>& each,
                              std::string& error) {
  // The collection's rows only, through the collection index, read live:
  // no copy of the rows is made, and the rest of the album is never stepped
  // through.
  static std::atomic<std::uint32_t> serial{0};
  const std::string session_name = "ThumbnailSession" + std::to_string(serial++);
  try {
    TOwnSession own(session_name, database_, album_id);
    auto query = NewQuery(own.DatabaseName, PhotoCollectionThumbnailsSql(own.DatabaseName), session_name);
    query->ParamByName("CollectionId").SetAsInteger(collection_id);
    query->SetRequestLive(true);
    query->ExecSQL();
    db::TField& id_field = query->FieldByName("Id");
    db::TField& thumbnail = query->FieldByName("Thumbnail");
    for (; !query->Eof(); query->Next()) {
      const std::int32_t id = id_field.AsInteger();
      if (!wanted(id)) continue;
      if (!each(id, thumbnail.AsBytes())) break;
    }
    query->Close();
    return true;
  } catch (const std::exception& e) {
    error = CatalogueErrorText(e);
    return false;
  }
}

// ---- The factory.

TCatalogueState TVellumCatalogueData::CatalogueState(const std::string& data_path) {
  const std::string database = DatabaseOf(data_path);
  try {
    // Opened as the catalogue's queries open it, and left to them.
    struct TOpened {
      db::TVellumSession& Session;
      db::TVellumDatabase& Database;
      ~TOpened() { Session.CloseDatabase(Database); }
    } opened{db::GetDefaultSession(), db::GetDefaultSession().OpenDatabase(database)};
    const db::TDataDirectory* directory = opened.Database.DataDirectory();
    if (directory == nullptr) return {};
    // By the engine's own account of its lock file, never by its words.
    const db::TDataDirectoryLocks* locks = directory->Locks();
    if (locks != nullptr && locks->LockFileDamagedInUse())
      return {TCatalogueAccess::caUnavailable, CatalogueUnavailableText(database, locks->LockFileName())};
    if (!directory->ReadOnly) return {};
    if (locks != nullptr && locks->LockFileDamaged())
      return {TCatalogueAccess::caReadOnly, LockFileDamagedText(database, locks->LockFileName())};
    return {TCatalogueAccess::caReadOnly, ReadOnlyCatalogueText(database)};
  } catch (const std::exception&) {
    // A catalogue that cannot be opened at all is reported by its loads.
  }
  return {};
}

std::unique_ptr<IPhotoData> TVellumCatalogueData::MakePhotoData(TAlbumManager& manager) {
  return std::make_unique<TPhotoDB>(manager);
}
std::unique_ptr<ICollectionData> TVellumCatalogueData::MakeCollectionData(TAlbumManager& manager) {
  return std::make_unique<TCollectionDB>(manager);
}
std::unique_ptr<IAlbumData> TVellumCatalogueData::MakeAlbumData(TAlbumManager& manager) {
  return std::make_unique<TAlbumDB>(manager);
}

}  // namespace pictova::app
