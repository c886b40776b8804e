// Adding 200 twelve-megapixel JPEGs to the catalogue (decode, thumbnail,
// insert with its BLOB, commit) against vipsthumbnail making the same
// thumbnails plus inserting them into SQLite rows, with the same number of
// threads; and opening a generated catalogue of 100,000 photos.

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/data/catalogue_tables.h"
#include "app/data/vellum_catalogue_data.h"
#include "app/headless.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/main_thread.h"
#include "app/model/album_manager.h"
#include "bench/support/bench_support.h"
#include "db/components/field.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_table.h"
#include "imaging/formats/register_formats.h"
#include "platform/recording_message_box.h"

namespace {

namespace fs = std::filesystem;
using namespace pictova::app;

constexpr int kPhotos = 200;
constexpr int kThreads = 11;  // the loaders' most at once
constexpr int kCatalogueAlbums = 10, kCatalogueCollections = 10, kCataloguePhotos = 1000;

using SilentView = TSilentCatalogueView;
using NoDialogs = TCancelledDialogs;

const std::vector<std::string>& Photos() {
  static std::vector<std::string> files;
  if (files.empty()) {
    const fs::path folder = pictova::bench::ScratchFolder() / "photos";
    fs::create_directories(folder);
    // A photo-like picture: noise over a gradient, so that the entropy
    // decoder has real work.
    const std::string first = (folder / "p000.jpg").string();
    pictova::bench::RunTool({"/usr/bin/convert", "-size", "4000x3000", "gradient:red-blue", "+noise", "Gaussian",
                             "-quality", "90", first});
    files.push_back(first);
    for (int i = 1; i < kPhotos; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "p%03d.jpg", i);
      fs::copy_file(first, folder / name);
      files.push_back((folder / name).string());
    }
  }
  return files;
}

struct TCatalogue {
  SilentView view;
  NoDialogs dialogs;
  TPendingCalls calls;
  TVellumCatalogueData data;
  std::unique_ptr<TAlbumManager> manager;
  explicit TCatalogue(const fs::path& folder) {
    fs::create_directories(folder);
    TCatalogueHost host{folder.string() + "/", &view, &calls, &dialogs, &data};
    manager = std::make_unique<TAlbumManager>(std::make_unique<pictova::platform::TRecordingMessageBox>(), host);
  }
};

void BM_PictovaAddPhotos(benchmark::State& state) {
  pictova::imaging::RegisterImageFormats();
  const auto& files = Photos();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = pictova::bench::ScratchFolder() / ("catalogue" + std::to_string(run++));
    TCatalogue catalogue(folder);
    catalogue.manager->AlbumEditor->AddAlbum("Bench", "", "");
    catalogue.manager->CollectionEditor->AddCollection("All", "", true);
    state.ResumeTiming();
    catalogue.manager->PhotoEditor->AddFiles(files);
    while (catalogue.manager->PhotoEditor->LoadersRunning()) catalogue.calls.WaitAndRun(std::chrono::milliseconds(5));
    state.PauseTiming();
    if (catalogue.manager->Albums[0]->PhotoCount() != kPhotos) state.SkipWithError("photos were lost");
    catalogue.manager.reset();
    fs::remove_all(folder);
    state.ResumeTiming();
  }
}

void BM_VipsThumbnailSqlite(benchmark::State& state) {
  const auto& files = Photos();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = pictova::bench::ScratchFolder() / ("anchor" + std::to_string(run++));
    fs::create_directories(folder);
    sqlite3* db = nullptr;
    sqlite3_open((folder / "photos.db").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                     "CREATE TABLE Photos (Id INTEGER, FileName TEXT, Thumbnail BLOB)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    state.ResumeTiming();
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        sqlite3* own = nullptr;
        sqlite3_open((folder / "photos.db").c_str(), &own);
        sqlite3_busy_timeout(own, 60000);
        for (int i = next++; i < kPhotos; i = next++) {
          const std::string out = (folder / ("t" + std::to_string(i) + ".jpg")).string();
          pictova::bench::RunTool({"/usr/bin/vipsthumbnail", "--size", "103x70", "-o", out, files[static_cast<std::size_t>(i)]});
          std::ifstream in(out, std::ios::binary);
          const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          sqlite3_exec(own, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
          sqlite3_stmt* insert = nullptr;
          sqlite3_prepare_v2(own, "INSERT INTO Photos VALUES (?, ?, ?)", -1, &insert, nullptr);
          sqlite3_bind_int(insert, 1, i + 1);
          sqlite3_bind_text(insert, 2, files[static_cast<std::size_t>(i)].c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_blob(insert, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
          sqlite3_step(insert);
          sqlite3_finalize(insert);
          sqlite3_exec(own, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_close(own);
        (void)t;
      });
    }
    for (auto& thread : threads) thread.join();
    state.PauseTiming();
    fs::remove_all(folder);
    state.ResumeTiming();
  }
}

// A catalogue of 10 albums x 10 collections x 1,000 photos, written
// straight through table components in one transaction per table.
const fs::path& LargeCatalogue() {
  static fs::path folder;
  if (!folder.empty()) return folder;
  folder = pictova::bench::ScratchFolder() / "large";
  fs::create_directories(folder);
  const std::string database = folder.string();
  for (const std::string name : {"Albums", "Collections"}) EnsureCatalogueTable(database, name);
  pictova::db::TVellumDatabase db(nullptr);
  db.SetDatabaseName("Large");
  db.SetDirectory(database);
  db.Open();
  auto table = [&](const std::string& name) {
    auto t = std::make_unique<pictova::db::TVellumTable>(nullptr);
    t->SetDatabaseName("Large");
    t->SetTableName(name);
    return t;
  };
  db.StartTransaction();
  auto albums = table("Albums");
  auto collections = table("Collections");
  albums->Open();
  collections->Open();
  int collection_id = 0;
  for (int a = 1; a <= kCatalogueAlbums; ++a) {
    albums->Append();
    albums->FieldByName("Id").SetAsInteger(a);
    albums->FieldByName("IsLocked").SetAsBoolean(false);
    albums->FieldByName("LastModified").SetAsDateTime(45000);
    albums->FieldByName("Name").SetAsString("Album " + std::to_string(a));
    albums->FieldByName("SortIndex").SetAsInteger(a - 1);
    albums->Post();
    EnsureCatalogueTable(database, "Photos" + std::to_string(a));
    for (int c = 0; c < kCatalogueCollections; ++c) {
      collections->Append();
      collections->FieldByName("Id").SetAsInteger(++collection_id);
      collections->FieldByName("AlbumId").SetAsInteger(a);
      collections->FieldByName("IsLocked").SetAsBoolean(false);
      collections->FieldByName("LastModified").SetAsDateTime(45000);
      collections->FieldByName("Name").SetAsString("Collection " + std::to_string(c));
      collections->FieldByName("ParentId").SetAsInteger(-1);
      collections->FieldByName("SortIndex").SetAsInteger(c);
      collections->Post();
    }
  }
  albums->Close();
  collections->Close();
  db.Commit(true);
  for (int a = 1; a <= kCatalogueAlbums; ++a) {
    db.StartTransaction();
    auto photos = table("Photos" + std::to_string(a));
    photos->Open();
    int id = 0;
    for (int c = 0; c < kCatalogueCollections; ++c) {
      for (int p = 0; p < kCataloguePhotos; ++p) {
        photos->Append();
        photos->FieldByName("Id").SetAsInteger(++id);
        photos->FieldByName("CollectionId").SetAsInteger((a - 1) * kCatalogueCollections + c + 1);
        photos->FieldByName("Caption").SetAsString("IMG_" + std::to_string(id));
        photos->FieldByName("FileDate").SetAsDateTime(45000 + p);
        photos->FieldByName("Date").SetAsDateTime(45000 + p);
        photos->FieldByName("FileName").SetAsString("IMG_" + std::to_string(id) + ".jpg");
        photos->FieldByName("FileSize").SetAsFloat(2500);
        photos->FieldByName("Height").SetAsInteger(3000);
        photos->FieldByName("IsLocked").SetAsBoolean(false);
        photos->FieldByName("IsStored").SetAsBoolean(false);
        photos->FieldByName("Path").SetAsString("/photos/" + std::to_string(a) + "/");
        photos->FieldByName("Rating").SetAsInteger(1);
        photos->FieldByName("SortIndex").SetAsInteger(p);
        photos->FieldByName("Width").SetAsInteger(4000);
        photos->Post();
      }
    }
    photos->Close();
    db.Commit(true);
  }
  return folder;
}

void BM_PictovaOpenLargeCatalogue(benchmark::State& state) {
  const fs::path& folder = LargeCatalogue();
  for (auto _ : state) {
    TCatalogue catalogue(folder);
    catalogue.manager->AlbumEditor->SelectAlbum(0);
    if (catalogue.manager->TotalPhotoCount() != kCatalogueAlbums * kCatalogueCollections * kCataloguePhotos)
      state.SkipWithError("photos were lost");
    state.PauseTiming();
    catalogue.manager.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_PictovaAddPhotos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_VipsThumbnailSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PictovaOpenLargeCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return pictova::bench::RunWithSpeedRatios(argc, argv, {{"BM_PictovaAddPhotos/iterations:2/real_time", "BM_VipsThumbnailSqlite/iterations:2/real_time"}});
}
