// Adding 200 twelve-megapixel JPEGs to the catalogue (decode, thumbnail,
// insert with its BLOB, commit) against vipsthumbnail making the same
// thumbnails plus inserting them into SQLite rows, with the same number of
// threads. Opening large catalogues is catalogue_scale_bench.

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/data/vellum_catalogue_data.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/headless.h"
#include "app/main_thread.h"
#include "app/model/album_manager.h"
#include "bench/support/bench_support.h"
#include "imaging/formats/register_formats.h"
#include "platform/recording_message_box.h"

namespace {

namespace fs = std::filesystem;
using namespace pictova::app;

// Also the count the album must hold after a run.
constexpr int kPhotos = 200;
// The anchor starts this many threads.
constexpr int kThreads = 11;  // the loaders' most at once

using SilentView = TSilentCatalogueView;
using NoDialogs = TCancelledDialogs;

// Built on the first call and kept in the static list; every file is a copy of one generated JPEG.
const std::vector<std::string>& Photos() {
  static std::vector<std::string> files;
  if (files.empty()) {
    const fs::path folder = pictova::bench::ScratchFolder() / "photos";
    fs::create_directories(folder);
    // A photo-like picture: noise over a gradient, so that the entropy
    // decoder has real work.
    const std::string first = (folder / "p000.jpg").string();
    // 4000 by 3000 is twelve megapixels.
    pictova::bench::RunTool({"/usr/bin/convert", "-size", "4000x3000", "gradient:red-blue", "+noise", "Gaussian",
                             "-quality", "90", first});
    files.push_back(first);
    for (int i = 1; i < kPhotos; ++i) {
      // Sixteen bytes fit the longest name, "p199.jpg".
      char name[16];
      std::snprintf(name, sizeof name, "p%03d.jpg", i);
      fs::copy_file(first, folder / name);
      files.push_back((folder / name).string());
    }
  }
  return files;
}

// Manager is declared last, so it is destroyed before the view, calls, dialogs and data whose
// addresses its host holds.
struct TCatalogue {
  SilentView view;
  NoDialogs dialogs;
  TPendingCalls calls;
  TVellumCatalogueData data;
  std::unique_ptr<TAlbumManager> manager;
  explicit TCatalogue(const fs::path& folder) {
    fs::create_directories(folder);
    // The catalogue folder is passed with a trailing "/".
    TCatalogueHost host{folder.string() + "/", &view, &calls, &dialogs, &data};
    manager = std::make_unique<TAlbumManager>(std::make_unique<pictova::platform::TRecordingMessageBox>(), host);
  }
};

// Only adding the files and waiting for the loaders is timed; making the catalogue, its album and
// its collection, and the check and clean-up, are not.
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
    // Albums[0] is the "Bench" album made above.
    if (catalogue.manager->Albums[0]->PhotoCount() != kPhotos) state.SkipWithError("photos were lost");
    // The manager is released before the folder is removed, so the catalogue's files are closed
    // first.
    catalogue.manager.reset();
    fs::remove_all(folder);
    state.ResumeTiming();
  }
}

// The table is made before the timing starts; each thread then opens its own connection.
void BM_VipsThumbnailSqlite(benchmark::State& state) {
  const auto& files = Photos();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = pictova::bench::ScratchFolder() / ("anchor" + std::to_string(run++));
    fs::create_directories(folder);
    sqlite3* db = nullptr;
    sqlite3_open((folder / "photos.db").c_str(), &db);
    // DELETE journaling with FULL sync makes each commit durable.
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
        // BEGIN IMMEDIATE takes the write lock, so the other threads wait up to 60 seconds for it.
        sqlite3_busy_timeout(own, 60000);
        // The atomic counter gives each index to one thread only; a thread stops once its index
        // reaches 200.
        for (int i = next++; i < kPhotos; i = next++) {
          const std::string out = (folder / ("t" + std::to_string(i) + ".jpg")).string();
          // Fits each thumbnail within 103 by 70.
          pictova::bench::RunTool({"/usr/bin/vipsthumbnail", "--size", "103x70", "-o", out, files[static_cast<std::size_t>(i)]});
          std::ifstream in(out, std::ios::binary);
          const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          // One transaction per photo.
          sqlite3_exec(own, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
          sqlite3_stmt* insert = nullptr;
          sqlite3_prepare_v2(own, "INSERT INTO Photos VALUES (?, ?, ?)", -1, &insert, nullptr);
          sqlite3_bind_int(insert, 1, i + 1);
          sqlite3_bind_text(insert, 2, files[static_cast<std::size_t>(i)].c_str(), -1, SQLITE_TRANSIENT);
          // SQLITE_TRANSIENT makes SQLite copy the bytes, since the buffer is freed at the end of
          // each pass.
          sqlite3_bind_blob(insert, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
          sqlite3_step(insert);
          sqlite3_finalize(insert);
          sqlite3_exec(own, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_close(own);
        (void)t;
      });
    }
    // Joined before the pause, so the time includes every thread's last commit.
    for (auto& thread : threads) thread.join();
    state.PauseTiming();
    fs::remove_all(folder);
    state.ResumeTiming();
  }
}

// Real time, because the work runs on other threads; two iterations.
BENCHMARK(BM_PictovaAddPhotos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_VipsThumbnailSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  // The pair is named by Google Benchmark's full run names, suffixes included: ours, then the
  // anchor.
  return pictova::bench::RunWithSpeedRatios(argc, argv, {{"BM_PictovaAddPhotos/iterations:2/real_time", "BM_VipsThumbnailSqlite/iterations:2/real_time"}});
}
