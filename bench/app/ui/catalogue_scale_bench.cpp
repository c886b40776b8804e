// Opening a catalogue and showing the first thumbnails of one collection,
// at 10,000 and 100,000 photos (and 1,000,000 with --million), against a
// small SQLite + Qt program doing the same job: every album, collection and
// photo record read into objects of its own, then the thumbnails of one
// collection of 1,000 photos read through the index on the collection and
// decoded (Qt's JPEG reader for the anchor).
//
// The catalogue is one album whose photos fill collections of 1,000 each,
// every photo with a JPEG thumbnail; both sides hold the same rows. Each
// run is a process of its own (this program with --job), so that its peak
// resident memory is the job's own. Ours runs the way the program does:
// the album manager loads the catalogue (tables opened shared), the
// collection is selected and the thumbnail loader fills it, its batches
// published by the main thread. The anchor's database uses journal DELETE
// and synchronous FULL.
//
// Each round runs ours, then the anchor, so that a load on the machine
// that comes and goes touches both alike; PICTOVA_BENCH_ROUNDS sets the
// rounds per size (5 by default, 3 at 1,000,000). Printed at the end, per
// size: the medians of ours and of the anchor, and the median of the
// per-round ratios ours / anchor (below 1 is better for us), for the load
// and the thumbnails (wall clock and the process's CPU time) and the peak
// resident memory, with the machine's load average before and after.
//
// --data=FOLDER keeps the catalogues made there for later runs (the one of
// 1,000,000 photos takes minutes to make).

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data/catalogue_tables.h"
#include "app/data/vellum_catalogue_data.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/headless.h"
#include "app/main_thread.h"
#include "app/model/album_collection.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "bench/support/bench_support.h"
#include "db/components/field.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_table.h"
#include "imaging/dib_graphic.h"
#include "imaging/formats/register_formats.h"
#include "platform/recording_message_box.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace pictova::app;

// Photos per collection; CollectionsOf rounds up, so the last collection may hold fewer. For
// example, 10,500 photos make 11 collections, and the last one holds 500.
constexpr int kPerCollection = 1000;

// ---- The rows, the same on both sides.

struct TPhotoValues {
  // Filled only by PhotoValues. MakeOurs and MakeAnchor both take every row from it, so the two
  // catalogues hold the same values.
  int Id, CollectionId, SortIndex;
  std::string Caption, FileName, Path;
  double Date, FileSize;
};

// Derives every value from the zero-based index. For example, index 1234 gives Id 1235,
// CollectionId 2 (1234 / 1000 + 1), SortIndex 234, name IMG_101235, a path ending in "2000/" (1234
// / 50000 is 0), Date 45000 + 2.468 and FileSize 2400 + 534.
TPhotoValues PhotoValues(int index) {
  const int id = index + 1;
  const std::string name = "IMG_" + std::to_string(100000 + id);
  return {id,
          index / kPerCollection + 1,
          index % kPerCollection,
          name,
          name + ".JPG",
          "/home/photographer/Pictures/" + std::to_string(2000 + index / 50000) + "/",
          45000.0 + index / 500.0,
          2400.0 + index % 700};
}

// Ceiling division: 10,000 photos give 10 collections and 10,001 give 11.
int CollectionsOf(int photos) { return (photos + kPerCollection - 1) / kPerCollection; }

// The collection whose thumbnails are shown: one in the middle.
int ShownCollection(int photos) { return CollectionsOf(photos) / 2 + 1; }

// A photo-like 103 x 70 thumbnail as the loaders write it.
const QByteArray& ThumbnailJpeg() {
  // Built once per process, on the first call, and shared by every later call. The returned
  // reference stays valid because the array is static.
  static QByteArray jpeg;
  if (jpeg.isEmpty()) {
    // The channels stay in range for 103 x 70 pixels: x * 2 reaches 204 and 90 + y reaches 159,
    // while (x * y) % 256 wraps.
    QImage image(103, 70, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 2, 90 + y, (x * y) % 256));
    // The buffer writes straight into the static array, so the encoded JPEG (quality 85) lands in
    // it.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
  }
  return jpeg;
}

// One folder per size under the scratch folder, for example "ours10000". The job process resolves
// the same name after taking the parent's scratch folder.
fs::path OursFolder(int photos) { return pictova::bench::ScratchFolder() / ("ours" + std::to_string(photos)); }
// For example, "anchor100000.db" under the scratch folder.
fs::path AnchorFile(int photos) {
  return pictova::bench::ScratchFolder() / ("anchor" + std::to_string(photos) + ".db");
}

// A folder that already exists counts as made. This is how catalogues kept with --data are reused
// without being rebuilt.
void MakeOurs(int photos) {
  const fs::path folder = OursFolder(photos);
  if (fs::exists(folder)) return;
  fs::create_directories(folder);
  const std::string database = folder.string();
  // The three tables must exist in the folder before the database and the table objects below open
  // them by name.
  for (const std::string name : {"Albums", "Collections", "Photos1"}) EnsureCatalogueTable(database, name);
  pictova::db::TVellumDatabase db(nullptr);
  db.SetDatabaseName("Scale");
  db.SetDirectory(database);
  db.Open();
  // Each call opens a new table object on the database named "Scale". The returned pointer owns
  // it.
  auto table = [&](const std::string& name) {
    auto t = std::make_unique<pictova::db::TVellumTable>(nullptr);
    t->SetDatabaseName("Scale");
    t->SetTableName(name);
    t->Open();
    return t;
  };
  // The album and the collections go into one transaction. The inner block ends their table
  // objects before the commit.
  db.StartTransaction();
  {
    auto albums = table("Albums");
    albums->Append();
    albums->FieldByName("Id").SetAsInteger(1);
    albums->FieldByName("IsLocked").SetAsBoolean(false);
    albums->FieldByName("LastModified").SetAsDateTime(45000);
    albums->FieldByName("Name").SetAsString("Everything");
    albums->FieldByName("SortIndex").SetAsInteger(0);
    albums->Post();
    auto collections = table("Collections");
    // Collection ids run from 1 to CollectionsOf(photos). Each gets SortIndex c - 1 and ParentId
    // -1, and all belong to album 1.
    for (int c = 1; c <= CollectionsOf(photos); ++c) {
      collections->Append();
      collections->FieldByName("Id").SetAsInteger(c);
      collections->FieldByName("AlbumId").SetAsInteger(1);
      collections->FieldByName("IsLocked").SetAsBoolean(false);
      collections->FieldByName("LastModified").SetAsDateTime(45000);
      collections->FieldByName("Name").SetAsString("Roll " + std::to_string(c));
      collections->FieldByName("ParentId").SetAsInteger(-1);
      collections->FieldByName("SortIndex").SetAsInteger(c - 1);
      collections->Post();
    }
  }
  db.Commit(true);
  const QByteArray& jpeg = ThumbnailJpeg();
  // The JPEG bytes are copied once into the vector. The same vector is given to every photo row.
  const std::vector<std::uint8_t> thumbnail(jpeg.begin(), jpeg.end());
  auto rows = table("Photos1");
  // Photos are committed in batches of 10,000: 100,000 photos take 10 commits and 1,000,000 take
  // 100.
  constexpr int kPerTransaction = 10000;
  for (int first = 0; first < photos; first += kPerTransaction) {
    db.StartTransaction();
    // std::min bounds a final partial batch. For example, with 10,500 photos the second batch
    // covers indices 10000 to 10499.
    for (int i = first; i < std::min(photos, first + kPerTransaction); ++i) {
      const TPhotoValues v = PhotoValues(i);
      rows->Append();
      rows->FieldByName("Id").SetAsInteger(v.Id);
      rows->FieldByName("CollectionId").SetAsInteger(v.CollectionId);
      rows->FieldByName("Caption").SetAsString(v.Caption);
      rows->FieldByName("Date").SetAsDateTime(v.Date);
      rows->FieldByName("FileDate").SetAsDateTime(v.Date);
      rows->FieldByName("FileName").SetAsString(v.FileName);
      rows->FieldByName("FileSize").SetAsFloat(v.FileSize);
      rows->FieldByName("Height").SetAsInteger(3000);
      rows->FieldByName("IsLocked").SetAsBoolean(false);
      rows->FieldByName("IsStored").SetAsBoolean(true);
      rows->FieldByName("Path").SetAsString(v.Path);
      rows->FieldByName("Rating").SetAsInteger(1);
      rows->FieldByName("SortIndex").SetAsInteger(v.SortIndex);
      rows->FieldByName("Thumbnail").SetAsBytes(thumbnail);
      rows->FieldByName("Width").SetAsInteger(4000);
      rows->Post();
    }
    db.Commit(true);
  }
  rows->Close();
  db.Close();
}

// sqlite3_exec runs every statement in the semicolon-separated text. Any error prints SQLite's
// message and aborts the whole process, so a broken build or job never continues.
void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error);
    std::abort();
  }
}

// Same rows as MakeOurs, in a SQLite file; an existing file counts as made. Columns the inserts
// below do not name (Note, Password, Graphic and others) stay NULL.
void MakeAnchor(int photos) {
  const fs::path file = AnchorFile(photos);
  if (fs::exists(file)) return;
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Exec(db,
       "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
       "CREATE TABLE Albums(Id INTEGER PRIMARY KEY, IsLocked INTEGER, LastModified REAL, Name TEXT, Note TEXT,"
       " Password TEXT, SortIndex INTEGER);"
       "CREATE TABLE Collections(Id INTEGER PRIMARY KEY, AlbumId INTEGER, IsLocked INTEGER, LastModified REAL,"
       " Name TEXT, Note TEXT, ParentId INTEGER, Password TEXT, SortIndex INTEGER);"
       "CREATE TABLE Photos(Id INTEGER PRIMARY KEY, CollectionId INTEGER, AudioFilename TEXT, Author TEXT,"
       " Caption TEXT, Date REAL, FileDate REAL, FileName TEXT, FileSize REAL, Footer TEXT, Graphic BLOB,"
       " Header TEXT, Height INTEGER, IsLocked INTEGER, IsStored INTEGER, Keywords TEXT, Note TEXT,"
       " Password TEXT, Path TEXT, Rating INTEGER, SortIndex INTEGER, Thumbnail BLOB, Width INTEGER);"
       "CREATE INDEX PhotosByCollection ON Photos(CollectionId);"
       "BEGIN;"
       "INSERT INTO Albums VALUES(1, 0, 45000, 'Everything', NULL, NULL, 0);");
  sqlite3_stmt* insert = nullptr;
  // Prepared once and reset after each step so it can be reused. Every parameter is bound again on
  // each pass.
  sqlite3_prepare_v2(db, "INSERT INTO Collections VALUES(?, 1, 0, 45000, ?, NULL, -1, NULL, ?)", -1, &insert, nullptr);
  for (int c = 1; c <= CollectionsOf(photos); ++c) {
    const std::string name = "Roll " + std::to_string(c);
    sqlite3_bind_int(insert, 1, c);
    // SQLITE_TRANSIENT makes SQLite copy the text, because name is destroyed at the end of each
    // iteration.
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, c - 1);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_prepare_v2(db,
                     "INSERT INTO Photos(Id, CollectionId, Caption, Date, FileDate, FileName, FileSize, Height,"
                     " IsLocked, IsStored, Path, Rating, SortIndex, Thumbnail, Width)"
                     " VALUES(?, ?, ?, ?, ?, ?, ?, 3000, 0, 1, ?, 1, ?, ?, 4000)",
                     -1, &insert, nullptr);
  const QByteArray& jpeg = ThumbnailJpeg();
  for (int i = 0; i < photos; ++i) {
    const TPhotoValues v = PhotoValues(i);
    sqlite3_bind_int(insert, 1, v.Id);
    sqlite3_bind_int(insert, 2, v.CollectionId);
    sqlite3_bind_text(insert, 3, v.Caption.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 4, v.Date);
    sqlite3_bind_double(insert, 5, v.Date);
    sqlite3_bind_text(insert, 6, v.FileName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 7, v.FileSize);
    sqlite3_bind_text(insert, 8, v.Path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 9, v.SortIndex);
    // SQLITE_STATIC needs no copy, since the bytes belong to the static array returned by
    // ThumbnailJpeg, which outlives the statement.
    sqlite3_bind_blob(insert, 10, jpeg.constData(), int(jpeg.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  // All photos are committed at once, unlike the 10,000-row batches on our side.
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

// ---- The jobs, each in a process of its own.

struct TJobResult {
  // The five numbers a job prints, in this field order. PrintResult writes that order and RunJob's
  // sscanf reads it back, so all three must change together.
  double LoadMs = 0, ThumbnailsMs = 0, PeakMb = 0, LoadCpuMs = 0, ThumbnailsCpuMs = 0;
};

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of the whole process (every thread) so far.
double CpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  // Seconds and nanoseconds are combined into milliseconds: 1 s plus 500,000,000 ns gives 1500.0.
  return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

void PrintResult(const TJobResult& r) {
  // A single line of five numbers on stdout, which is the parent's pipe. RunJob parses from the
  // start of that output, so anything else a job prints goes to stderr.
  std::printf("%f %f %f %f %f\n", r.LoadMs, r.ThumbnailsMs, r.PeakMb, r.LoadCpuMs, r.ThumbnailsCpuMs);
}

double PeakMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux, ru_maxrss is in kilobytes, so 204,800 gives 200 MB. It is the process's peak so far,
  // read after the thumbnails.
  return double(usage.ru_maxrss) / 1024.0;
}

// Non-zero returns mark a failed check: 2 for a wrong photo count, 3 for the wrong or no current
// collection, 4 for a missing or wrong thumbnail. RunJob aborts the run on any of them.
int OursJob(int photos) {
  // Format registration and the host's set-up happen before the clocks start, so only the
  // manager's construction counts as the load.
  pictova::imaging::RegisterImageFormats();
  TSilentCatalogueView view;
  TCancelledDialogs dialogs;
  TPendingCalls calls;
  TVellumCatalogueData data;
  TCatalogueHost host{OursFolder(photos).string() + "/", &view, &calls, &dialogs, &data};
  // The load span covers making the message box and constructing the manager, which loads the
  // catalogue from the host's folder.
  const auto start = std::chrono::steady_clock::now();
  const double start_cpu = CpuMs();
  auto messages = std::make_unique<pictova::platform::TRecordingMessageBox>();
  // The reference is taken before the box is moved into the manager. It stays valid because moving
  // a unique_ptr does not move the object it points to.
  const auto& shown_messages = messages->Messages;
  TAlbumManager manager(std::move(messages), host);
  TJobResult result;
  result.LoadMs = MsSince(start);
  result.LoadCpuMs = CpuMs() - start_cpu;
  // Checked after the load time is taken, so the check itself is not timed.
  if (manager.TotalPhotoCount() != photos) return 2;
  const auto shown = std::chrono::steady_clock::now();
  const double shown_cpu = CpuMs();
  // The node index is one less than the collection id. With 10,000 photos the shown collection is
  // 6, at node 5.
  manager.AlbumEditor->SelectAlbum(0);
  TCollectionTree& tree = manager.CollectionEditor->Tree();
  tree.Select(tree.NodeAt(ShownCollection(photos) - 1));
  while (manager.PhotoEditor->ThumbnailsLoading()) calls.WaitAndRun(std::chrono::milliseconds(2));
  result.ThumbnailsMs = MsSince(shown);
  result.ThumbnailsCpuMs = CpuMs() - shown_cpu;
  TAlbumCollection* collection = manager.CollectionEditor->CurrentCollection;
  if (collection == nullptr || collection->Id != ShownCollection(photos)) return 3;
  // Messages shown during the run go to stderr, keeping stdout to the single result line.
  for (const auto& message : shown_messages) std::fprintf(stderr, "%s\n", message.Text.c_str());
  for (const auto& photo : collection->Photos)
    if (!photo->Thumbnail || photo->Thumbnail->GetWidth() != 103) return 4;
  result.PeakMb = PeakMb();
  PrintResult(result);
  return 0;
}

// What a small Qt program keeps of the catalogue.
struct TAnchorPhoto {
  int Id = 0, CollectionId = 0, SortIndex = 0, Rating = 0, Width = 0, Height = 0;
  bool IsLocked = false, IsStored = false;
  double Date = 0, FileDate = 0, FileSize = 0;
  QString Caption, AudioFilename, Author, FileName, Footer, Header, Keywords, Note, Path;
  QImage Thumbnail;
};
struct TAnchorCollection {
  int Id = 0, AlbumId = 0, ParentId = 0, SortIndex = 0;
  bool IsLocked = false;
  double LastModified = 0;
  QString Name, Note;
  std::vector<std::unique_ptr<TAnchorPhoto>> Photos;
};
struct TAnchorAlbum {
  int Id = 0, SortIndex = 0;
  bool IsLocked = false;
  double LastModified = 0;
  QString Name, Note, Password;
  std::vector<std::unique_ptr<TAnchorCollection>> Collections;
};

// A NULL column gives a null QString. The length comes from sqlite3_column_bytes, called after
// sqlite3_column_text as SQLite requires for a correct byte count.
QString Text(sqlite3_stmt* row, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  return text == nullptr ? QString() : QString::fromUtf8(text, sqlite3_column_bytes(row, column));
}

int AnchorJob(int photos) {
  const auto start = std::chrono::steady_clock::now();
  const double start_cpu = CpuMs();
  sqlite3* db = nullptr;
  sqlite3_open(AnchorFile(photos).c_str(), &db);
  Exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
  std::vector<std::unique_ptr<TAnchorAlbum>> albums;
  // Looks up collections by id for the photo pass. The pointers refer to collections owned by
  // albums, which lives to the end of the job.
  std::map<int, TAnchorCollection*> collections;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT Id, IsLocked, LastModified, Name, Note, Password, SortIndex FROM Albums"
                     " WHERE Id > 0 ORDER BY SortIndex",
                     -1, &select, nullptr);
  while (sqlite3_step(select) == SQLITE_ROW) {
    auto album = std::make_unique<TAnchorAlbum>();
    album->Id = sqlite3_column_int(select, 0);
    album->IsLocked = sqlite3_column_int(select, 1) != 0;
    album->LastModified = sqlite3_column_double(select, 2);
    album->Name = Text(select, 3);
    album->Note = Text(select, 4);
    album->Password = Text(select, 5);
    album->SortIndex = sqlite3_column_int(select, 6);
    albums.push_back(std::move(album));
  }
  sqlite3_finalize(select);
  sqlite3_prepare_v2(db,
                     "SELECT Id, AlbumId, IsLocked, LastModified, Name, Note, ParentId, SortIndex"
                     " FROM Collections WHERE AlbumId = ? ORDER BY SortIndex",
                     -1, &select, nullptr);
  // One statement serves every album: it is rebound, stepped through and reset for each.
  for (auto& album : albums) {
    sqlite3_bind_int(select, 1, album->Id);
    while (sqlite3_step(select) == SQLITE_ROW) {
      auto collection = std::make_unique<TAnchorCollection>();
      collection->Id = sqlite3_column_int(select, 0);
      collection->AlbumId = sqlite3_column_int(select, 1);
      collection->IsLocked = sqlite3_column_int(select, 2) != 0;
      collection->LastModified = sqlite3_column_double(select, 3);
      collection->Name = Text(select, 4);
      collection->Note = Text(select, 5);
      collection->ParentId = sqlite3_column_int(select, 6);
      collection->SortIndex = sqlite3_column_int(select, 7);
      collections[collection->Id] = collection.get();
      album->Collections.push_back(std::move(collection));
    }
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  sqlite3_prepare_v2(db,
                     "SELECT Id, CollectionId, AudioFilename, Author, Caption, Date, FileDate, FileName,"
                     " FileSize, Footer, Header, Height, IsLocked, IsStored, Keywords, Note, Path, Rating,"
                     " SortIndex, Width FROM Photos",
                     -1, &select, nullptr);
  // The photo query leaves out the Thumbnail and Graphic blobs. Thumbnails are read only for the
  // shown collection.
  int loaded = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    auto owner = collections.find(sqlite3_column_int(select, 1));
    // A photo whose collection was not loaded is skipped and not counted, so the count check below
    // fails with 2.
    if (owner == collections.end()) continue;
    auto photo = std::make_unique<TAnchorPhoto>();
    photo->Id = sqlite3_column_int(select, 0);
    photo->CollectionId = sqlite3_column_int(select, 1);
    photo->AudioFilename = Text(select, 2);
    photo->Author = Text(select, 3);
    photo->Caption = Text(select, 4);
    photo->Date = sqlite3_column_double(select, 5);
    photo->FileDate = sqlite3_column_double(select, 6);
    photo->FileName = Text(select, 7);
    photo->FileSize = sqlite3_column_double(select, 8);
    photo->Footer = Text(select, 9);
    photo->Header = Text(select, 10);
    photo->Height = sqlite3_column_int(select, 11);
    photo->IsLocked = sqlite3_column_int(select, 12) != 0;
    photo->IsStored = sqlite3_column_int(select, 13) != 0;
    photo->Keywords = Text(select, 14);
    photo->Note = Text(select, 15);
    photo->Path = Text(select, 16);
    photo->Rating = sqlite3_column_int(select, 17);
    photo->SortIndex = sqlite3_column_int(select, 18);
    photo->Width = sqlite3_column_int(select, 19);
    owner->second->Photos.push_back(std::move(photo));
    ++loaded;
  }
  sqlite3_finalize(select);
  // Each collection in SortIndex order, as ours puts them (one pass in
  // table order, then a sort per collection).
  for (auto& [id, collection] : collections)
    std::stable_sort(collection->Photos.begin(), collection->Photos.end(),
                     [](const auto& a, const auto& b) { return a->SortIndex < b->SortIndex; });
  TJobResult result;
  result.LoadMs = MsSince(start);
  result.LoadCpuMs = CpuMs() - start_cpu;
  // Like ours, the count is checked only after the load time is taken.
  if (loaded != photos) return 2;
  const auto shown = std::chrono::steady_clock::now();
  const double shown_cpu = CpuMs();
  // at() throws if the shown collection was not loaded.
  TAnchorCollection& collection = *collections.at(ShownCollection(photos));
  // Maps ids to photos, so each row of the thumbnail query finds its photo whatever order SQLite
  // returns the rows in.
  std::map<int, TAnchorPhoto*> by_id;
  for (auto& photo : collection.Photos) by_id[photo->Id] = photo.get();
  // The WHERE on CollectionId can be served by the PhotosByCollection index made in MakeAnchor.
  sqlite3_prepare_v2(db, "SELECT Id, Thumbnail FROM Photos WHERE CollectionId = ?", -1, &select, nullptr);
  sqlite3_bind_int(select, 1, collection.Id);
  while (sqlite3_step(select) == SQLITE_ROW) {
    TAnchorPhoto& photo = *by_id.at(sqlite3_column_int(select, 0));
    // Decoded by Qt's JPEG reader. A failed decode leaves a null image of width 0, which the width
    // check below turns into 4.
    photo.Thumbnail.loadFromData(static_cast<const uchar*>(sqlite3_column_blob(select, 1)),
                                 sqlite3_column_bytes(select, 1), "JPG");
  }
  sqlite3_finalize(select);
  result.ThumbnailsMs = MsSince(shown);
  result.ThumbnailsCpuMs = CpuMs() - shown_cpu;
  for (const auto& photo : collection.Photos)
    if (photo->Thumbnail.width() != 103) return 4;
  result.PeakMb = PeakMb();
  sqlite3_close(db);
  PrintResult(result);
  return 0;
}

// ---- The benchmarks: each iteration one job process.

std::string g_self;

// Re-runs this executable as "--job side photos scratch" and parses its one output line. Any
// failure of the child aborts the whole benchmark.
TJobResult RunJob(const char* side, int photos) {
  int out[2];
  if (::pipe(out) != 0) std::abort();
  const std::string count = std::to_string(photos);
  // The child is given the parent's scratch folder, so the catalogue paths it builds point at the
  // files made here.
  const std::string scratch = pictova::bench::ScratchFolder().string();
  // In the child, stdout becomes the pipe's write end and both pipe descriptors are closed before
  // exec. A failed exec exits with 127.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(g_self.c_str(), g_self.c_str(), "--job", side, count.c_str(), scratch.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  // read returns 0 only once every write end is closed. That is why the parent closed its own
  // before this loop; EOF then comes when the child exits.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  TJobResult result;
  // Failure covers an abnormal end, a non-zero exit code (2, 3, 4 or 127) and output without five
  // numbers.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf", &result.LoadMs, &result.ThumbnailsMs, &result.PeakMb,
                  &result.LoadCpuMs, &result.ThumbnailsCpuMs) != 5) {
    // The status printed is the raw wait status, not the exit code.
    std::fprintf(stderr, "%s job for %d photos failed (status %d)\n", side, photos, status);
    std::abort();
  }
  return result;
}

// Sorts its own copy. With an even count it averages the middle two: {3, 1, 4, 2} gives (2 + 3) /
// 2 = 2.5. An empty set gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double LoadAverage() {
  double load = 0;
  // Reads the first field of /proc/loadavg, the one-minute average. A missing or unreadable file
  // gives 0.
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

int Rounds(int photos) {
  const char* text = std::getenv("PICTOVA_BENCH_ROUNDS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  // Only a positive value in the variable counts. Unset, zero, negative or non-numeric text (atoi
  // gives 0) falls back to 3 rounds at 1,000,000 photos or more, and 5 otherwise.
  return n > 0 ? n : photos >= 1000000 ? 3 : 5;
}

// One size: ours and the anchor in turn, each round.
struct TSizeResult {
  int Photos = 0;
  // Ours[i] and Anchor[i] come from the same round. MedianRatio pairs them by index.
  std::vector<TJobResult> Ours, Anchor;
  double LoadBefore = 0, LoadAfter = 0;
};

// The median over the rounds of ours / anchor for one field.
double MedianRatio(const TSizeResult& size, double TJobResult::*field) {
  std::vector<double> r;
  // For example, ours at 120 ms and the anchor at 100 ms in one round give 1.2 for that round.
  for (std::size_t i = 0; i < size.Ours.size(); ++i) r.push_back(size.Ours[i].*field / size.Anchor[i].*field);
  return Median(r);
}

// A function-local static. BM_Rounds appends to it and PrintNote reads it after every benchmark
// has run.
std::vector<TSizeResult>& Results() {
  static std::vector<TSizeResult> results;
  return results;
}

void BM_Rounds(benchmark::State& state) {
  const int photos = int(state.range(0));
  // The catalogues are built, or found, before the rounds, so building never enters a job's times.
  MakeOurs(photos);
  MakeAnchor(photos);
  TSizeResult size;
  size.Photos = photos;
  size.LoadBefore = LoadAverage();
  for (auto _ : state) {
    size.Ours.push_back(RunJob("ours", photos));
    size.Anchor.push_back(RunJob("anchor", photos));
    // The manual time given to the benchmark library is ours alone, load plus thumbnails, in
    // seconds: 800 ms plus 50 ms gives 0.85. The anchor appears only in the counters and in
    // PrintNote.
    state.SetIterationTime((size.Ours.back().LoadMs + size.Ours.back().ThumbnailsMs) / 1000.0);
  }
  size.LoadAfter = LoadAverage();
  const auto ratio = [&](double TJobResult::*field) { return MedianRatio(size, field); };
  // Only the wall-clock and peak ratios become counters. The CPU ratios appear only in PrintNote's
  // table.
  state.counters["load_ratio"] = ratio(&TJobResult::LoadMs);
  state.counters["thumbnails_ratio"] = ratio(&TJobResult::ThumbnailsMs);
  state.counters["peak_ratio"] = ratio(&TJobResult::PeakMb);
  // Moved into Results only after the counters have read from it.
  Results().push_back(std::move(size));
}

// Three lines per size, in the order the sizes ran: our medians, the anchor's medians, then the
// median ratios.
void PrintNote() {
  std::printf(
      "\nOpening a catalogue and its first thumbnails: medians over interleaved rounds, ours / anchor\n"
      "(below 1 is better for us); ms of wall clock, CPU ms of the process, MB of peak resident memory\n");
  // The "machine" column is filled only on the ratio line, as the load average before and after
  // that size's rounds.
  std::printf("%-9s %-11s %10s %10s %10s %10s %10s %10s\n", "photos", "", "load", "load cpu", "thumbs", "thumbs cpu",
              "peak MB", "machine");
  for (const TSizeResult& size : Results()) {
    // Collects one field across a side's runs and takes its median.
    auto median = [](const std::vector<TJobResult>& runs, double TJobResult::*field) {
      std::vector<double> v;
      for (const TJobResult& r : runs) v.push_back(r.*field);
      return Median(v);
    };
    const auto ratio = [&](double TJobResult::*field) { return MedianRatio(size, field); };
    const auto row = [&](const char* what, const std::vector<TJobResult>& runs) {
      std::printf("%-9d %-11s %10.1f %10.1f %10.1f %10.1f %10.1f\n", size.Photos, what,
                  median(runs, &TJobResult::LoadMs), median(runs, &TJobResult::LoadCpuMs),
                  median(runs, &TJobResult::ThumbnailsMs), median(runs, &TJobResult::ThumbnailsCpuMs),
                  median(runs, &TJobResult::PeakMb));
    };
    row("ours", size.Ours);
    row("anchor", size.Anchor);
    std::printf("%-9d %-11s %10.2f %10.2f %10.2f %10.2f %10.2f  load %.1f..%.1f\n", size.Photos, "ours/anchor",
                ratio(&TJobResult::LoadMs), ratio(&TJobResult::LoadCpuMs), ratio(&TJobResult::ThumbnailsMs),
                ratio(&TJobResult::ThumbnailsCpuMs), ratio(&TJobResult::PeakMb), size.LoadBefore, size.LoadAfter);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Job mode takes exactly four arguments, in the order RunJob passes them. Any side other than
  // "ours" runs the anchor.
  if (argc == 5 && std::strcmp(argv[1], "--job") == 0) {
    // A job: the scratch folder and its files are the parent's.
    const int photos = std::atoi(argv[3]);
    // Set before OursFolder or AnchorFile is resolved, so the job finds the parent's files.
    pictova::bench::UseScratchFolder(argv[4]);
    return std::strcmp(argv[2], "ours") == 0 ? OursJob(photos) : AnchorJob(photos);
  }
  // The absolute path of this executable, which RunJob runs for each job.
  g_self = fs::canonical("/proc/self/exe").string();
  bool million = false;
  std::string kept;
  std::vector<char*> args;
  // --million and --data= are removed here, so only the remaining arguments, argv[0] included,
  // reach the benchmark library.
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--million") == 0) {
      million = true;
    } else if (std::strncmp(argv[i], "--data=", 7) == 0) {
      // Everything after the seven characters of "--data=" is kept: "--data=/srv/cat" keeps
      // "/srv/cat". If given twice, the last one wins.
      kept = argv[i] + 7;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!kept.empty()) {
    // The catalogues made in this folder stay for the next run.
    fs::create_directories(kept);
    // The folder is created first because fs::canonical requires the path to exist. The canonical
    // path is what jobs receive.
    pictova::bench::UseScratchFolder(fs::canonical(kept));
  }
  int args_count = int(args.size());
  // Initialize may remove the flags it recognises, changing args_count.
  benchmark::Initialize(&args_count, args.data());
  std::vector<int> sizes = {10000, 100000};
  if (million) sizes.push_back(1000000);
  // One registration per size, with manual time and a fixed iteration count equal to the rounds
  // for that size.
  for (int size : sizes) {
    benchmark::RegisterBenchmark("BM_Rounds", BM_Rounds)
        ->Arg(size)
        ->UseManualTime()
        ->Iterations(Rounds(size))
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  // Printed after all sizes have run, from what BM_Rounds collected.
  PrintNote();
  // Without --data, the scratch folder is removed along with every catalogue made in it.
  if (kept.empty()) pictova::bench::RemoveScratchFolder();
  benchmark::Shutdown();
  return 0;
}
