// Frame times of the thumbnail strip: a collection of 10,000 photos painted
// and scrolled end to end one card at a time, against a QListWidget in icon
// mode showing the same pictures and texts. And switching between two
// collections of 1,000 photos on the catalogue (rows read, thumbnails
// decoded, strip laid out and painted), against SQLite rows read with their
// thumbnails decoded by Qt.

#include <sqlite3.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/model/album.h"
#include "app/model/album_collection.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "app/start_up_paths.h"
#include "app/ui/draw_grid.h"
#include "app/ui/main_form.h"
#include "bench/support/bench_support.h"
#include "imaging/dib_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/qt_image.h"
#include "platform/recording_message_box.h"

namespace {

namespace fs = std::filesystem;
using namespace pictova::app;
using namespace pictova::app::ui;

constexpr int kStripPhotos = 10000;
constexpr int kSwitchPhotos = 1000;
constexpr int kCellWidth = 129;

QImage Thumbnail(int i) {
  QImage image(103, 70, QImage::Format_RGB32);
  image.fill(QColor::fromHsv(i * 37 % 360, 180, 220));
  return image;
}

// The window on a catalogue in the scratch folder, with an album and one
// collection current.
struct TWindow {
  std::unique_ptr<TMainForm> form;
  std::vector<std::string> chosen;
  TWindow() {
    const fs::path root = pictova::bench::ScratchFolder() / "window";
    // The config path ends in a slash because the settings file name is appended to it by plain
    // string concatenation below.
    const std::string config = (root / "config").string() + "/";
    fs::create_directories(config);
    fs::create_directories(root / "bin");
    // Set before the form is constructed and cleared only after it is destroyed, so the form sees
    // these folders for its whole life.
    SetStartUpPaths({(root / "bin").string() + "/", config, (root / "cache").string() + "/",
                     (root / "cache/Burn").string(), (root / "share").string() + "/"});
    // Writes a settings file whose DataPath puts the catalogue under the scratch folder; the same
    // file name is handed to the form below.
    std::ofstream(config + "Pictova!.ini") << "[General]\nDataPath=" << (root / "data").string() << "\n";
    TMainFormServices s;
    s.TeMessage = std::make_unique<pictova::platform::TRecordingMessageBox>();
    s.CatalogueMessageBox = std::make_unique<pictova::platform::TRecordingMessageBox>(true);
    s.SettingsFileName = config + "Pictova!.ini";
    // Answers each request for pictures with a copy of `chosen` and true, so `chosen` must be set
    // before the add-photo action is triggered.
    s.OpenPictures = [this](std::vector<std::string>& files) {
      files = chosen;
      return true;
    };
    form = std::make_unique<TMainForm>(std::move(s));
    form->show();
    // Adds an album through its toolbar button, looked up by object name, so that AddCollection
    // has an album to add to; processEvents lets the queued work run.
    form->findChild<QToolButton*>("tefxbtnAddAlbum")->click();
    QApplication::processEvents();
  }
  ~TWindow() {
    // The form is destroyed first, while the start-up paths it was built with are still set.
    form.reset();
    ClearStartUpPaths();
  }
  // The strip benchmark relies on the clicked collection becoming the current one.
  void AddCollection() { form->findChild<QToolButton*>("tefxbtnAddCollection")->click(); }
  // Looks the strip up by object name on every call.
  TDrawGrid& Strip() { return *form->findChild<TDrawGrid*>("tedgThumbnails"); }
};

// Scrolls a scroll bar from its start to its end in `step` pixels,
// painting every frame at once; answers the frames painted.
int ScrollEndToEnd(QAbstractScrollArea& area, QScrollBar& bar, int step) {
  int frames = 0;
  // Values run 0, step, 2*step and so on, the last clamped to the maximum: with a maximum of 300
  // and a step of 129 the frames sit at 0, 129, 258 and 300, four in all; a maximum of 0 still
  // paints one frame.
  for (int value = 0;; value += step) {
    bar.setValue(std::min(value, bar.maximum()));
    // repaint paints synchronously, unlike update, so each frame's cost falls inside the caller's
    // timing.
    area.viewport()->repaint();
    ++frames;
    // The test comes after the paint, so the end position is painted too.
    if (value >= bar.maximum()) break;
  }
  return frames;
}

void BM_PictovaStripScroll(benchmark::State& state) {
  TWindow window;
  window.AddCollection();
  // Photos are built straight into this collection's model here rather than through the loaders.
  TAlbumCollection& collection = *window.form->CurrentCollection();
  for (int i = 0; i < kStripPhotos; ++i) {
    auto photo = std::make_unique<TAlbumPhoto>();
    photo->Collection = &collection;
    photo->SortIndex = i;
    photo->FileSize = 100 + i;
    photo->FileDate = 45000 + i;
    photo->Height = 480;
    photo->SetWidth(640);
    // Names run IMG_10000.JPG to IMG_19999.JPG, the same names the Qt list shows.
    photo->SetLoadedFileName("IMG_" + std::to_string(10000 + i) + ".JPG");
    auto thumbnail = std::make_shared<pictova::imaging::TDibGraphic>();
    // The same picture the Qt list gets for index i, held by the photo as its thumbnail.
    pictova::imaging::AssignBitmapHandle(*thumbnail, Thumbnail(i));
    photo->Thumbnail = std::move(thumbnail);
    collection.Photos.push_back(std::move(photo));
  }
  // Rebuilds the strip from the collection's photos; the column check just after expects one
  // column per photo.
  window.form->ResetThumbnailGrid();
  TDrawGrid& strip = window.Strip();
  if (strip.ColCount() != kStripPhotos) state.SkipWithError("the strip does not hold every photo");
  int frames = 0;
  QElapsedTimer clock;
  qint64 first_paint_ns = 0;
  for (auto _ : state) {
    // Each pass starts from the left edge; the paint at position 0 is timed apart as the first
    // paint, and ScrollEndToEnd then paints position 0 again as its first frame.
    strip.horizontalScrollBar()->setValue(0);
    clock.start();
    strip.viewport()->repaint();
    first_paint_ns += clock.nsecsElapsed();
    frames += ScrollEndToEnd(strip, *strip.horizontalScrollBar(), kCellWidth);
  }
  // Frames per pass, averaged over the iterations.
  state.counters["frames"] = double(frames) / double(state.iterations());
  // An inverted rate: the run's real time divided by the frames, so the first paints and the
  // resets to 0 are included in this per-frame time.
  state.counters["frame_us"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Nanoseconds summed over the passes, turned to microseconds and averaged per pass.
  state.counters["first_paint_us"] = double(first_paint_ns) / 1000.0 / double(state.iterations());
  // The photos are dropped while the window still exists.
  collection.Photos.clear();
}

void BM_QtListViewScroll(benchmark::State& state) {
  QListWidget list;
  list.setViewMode(QListView::IconMode);
  list.setFlow(QListView::LeftToRight);
  list.setWrapping(false);
  list.setUniformItemSizes(true);
  // Same icon size as Thumbnail, and a grid 129 wide, equal to kCellWidth, so one scroll step
  // moves one item.
  list.setIconSize(QSize(103, 70));
  list.setGridSize(QSize(129, 154));
  // Per-pixel scrolling makes the scroll bar count pixels, so kCellWidth is the same distance on
  // both sides.
  list.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  list.resize(780, 124);
  for (int i = 0; i < kStripPhotos; ++i) {
    // Each item carries the picture and four text lines built from the same index as the strip's
    // photo.
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(Thumbnail(i))),
                                     QStringLiteral("IMG_%1.JPG\n12/13/2026 12:54 AM\n640x480\n%2 KB")
                                         .arg(10000 + i)
                                         .arg(100 + i));
    list.addItem(item);
  }
  list.show();
  // Lets the shown list lay out before the first timed pass.
  QApplication::processEvents();
  int frames = 0;
  for (auto _ : state) {
    list.horizontalScrollBar()->setValue(0);
    frames += ScrollEndToEnd(list, *list.horizontalScrollBar(), kCellWidth);
  }
  state.counters["frames"] = double(frames) / double(state.iterations());
  state.counters["frame_us"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Small photos for the switching benchmark, made once.
const std::vector<std::string>& SmallPhotos(const char* prefix) {
  // Keyed by prefix, so each prefix gets its own folder and files, and later calls return the list
  // already made.
  static std::map<std::string, std::vector<std::string>> made;
  std::vector<std::string>& files = made[prefix];
  if (files.empty()) {
    const fs::path folder = pictova::bench::ScratchFolder() / prefix;
    fs::create_directories(folder);
    const std::string first = (folder / "p0000.jpg").string();
    // One gradient JPEG is drawn by the external convert tool and then copied, so every file of a
    // prefix holds the same bytes.
    pictova::bench::RunTool({"/usr/bin/convert", "-size", "320x240", "gradient:orange-blue", first});
    files.push_back(first);
    for (int i = 1; i < kSwitchPhotos; ++i) {
      char name[16];
      // Names run p0001.jpg to p0999.jpg; %04d keeps them at 9 characters, within the 16-byte
      // buffer.
      std::snprintf(name, sizeof name, "p%04d.jpg", i);
      fs::copy_file(first, folder / name);
      files.push_back((folder / name).string());
    }
  }
  return files;
}

void BM_PictovaSwitchCollections(benchmark::State& state) {
  // Registered before the window is built and any photo is added.
  pictova::imaging::RegisterImageFormats();
  TWindow window;
  QTreeWidget& tree = *window.form->findChild<QTreeWidget*>("tetvCollectionBrowser");
  for (const char* prefix : {"a", "b"}) {
    window.AddCollection();
    window.chosen = SmallPhotos(prefix);
    window.form->Action("actFileAddPhotoFromFile")->trigger();
    while (window.form->AlbumManager()->PhotoEditor->LoadersRunning()) QApplication::processEvents();
    QApplication::processEvents();
  }
  // The second collection went under the first.
  std::vector<QTreeWidgetItem*> items;
  // Collects every item in the tree, nested ones included; the switch alternates between them.
  for (QTreeWidgetItemIterator it(&tree); *it != nullptr; ++it) items.push_back(*it);
  if (items.size() != 2) state.SkipWithError("two collections were not made");
  int turn = 0;
  double first_paint = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Cold: the thumbnails of the collection switched to come from the table.
    QTreeWidgetItem* item = items[std::size_t(turn++ % 2)];
    // Every photo of every collection in the album loses its thumbnail, untimed, so each switch
    // loads its thumbnails afresh.
    for (auto& c : window.form->CurrentAlbum()->Collections)
      for (auto& p : c->Photos) p->Thumbnail.reset();
    state.ResumeTiming();
    // A clock of its own beside the benchmark's, measuring only up to the first paint after the
    // switch.
    const auto start = std::chrono::steady_clock::now();
    tree.setCurrentItem(item);
    window.Strip().viewport()->repaint();
    // The window is usable here (blank cards); the time runs on until every
    // thumbnail is in and painted.
    first_paint += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    TPhotoEditor& photos = *window.form->AlbumManager()->PhotoEditor;
    while (photos.ThumbnailsLoading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // A last paint with every thumbnail in, so the iteration time covers loading and painting.
    window.Strip().viewport()->repaint();
  }
  // Milliseconds from the switch to the first strip paint, averaged per iteration.
  state.counters["strip_shown_ms"] = first_paint / double(state.iterations());
  // Checked after the loop: the last collection selected must still hold all 1,000 photos.
  TAlbumCollection* current = window.form->CurrentCollection();
  if (current == nullptr || current->Photos.size() != std::size_t(kSwitchPhotos))
    state.SkipWithError("the collection does not hold its photos");
}

// The anchor: 1,000 rows with a JPEG thumbnail each, read from SQLite and
// decoded by Qt.
void BM_SqliteQtReadThumbnails(benchmark::State& state) {
  const std::string file = (pictova::bench::ScratchFolder() / "anchor.db").string();
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE photos(id INTEGER PRIMARY KEY, collection INTEGER, name TEXT, thumbnail BLOB)",
               nullptr, nullptr, nullptr);
  QByteArray jpeg;
  {
    // JPEG bytes of one thumbnail, encoded once in memory and stored in every row.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    Thumbnail(1).save(&buffer, "JPG");
  }
  // All 2,000 inserts in one transaction; one prepared statement is rebound and reset per row.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO photos(collection, name, thumbnail) VALUES(?, ?, ?)", -1, &insert, nullptr);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kSwitchPhotos; ++i) {
      sqlite3_bind_int(insert, 1, c);
      // SQLITE_STATIC: the literal and the jpeg buffer outlive every step, so SQLite need not copy
      // them.
      sqlite3_bind_text(insert, 2, "p.jpg", -1, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 3, jpeg.constData(), int(jpeg.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // Built after the bulk insert; it serves the collection filter of the timed select.
  sqlite3_exec(db, "CREATE INDEX by_collection ON photos(collection)", nullptr, nullptr, nullptr);
  int turn = 0;
  for (auto _ : state) {
    // Prepared inside the loop, so statement preparation is part of each timed switch.
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, thumbnail FROM photos WHERE collection = ? ORDER BY id", -1, &select,
                       nullptr);
    // Alternates collections 0 and 1, as the other side alternates tree items.
    sqlite3_bind_int(select, 1, turn++ % 2);
    int rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      QImage image;
      image.loadFromData(static_cast<const uchar*>(sqlite3_column_blob(select, 1)), sqlite3_column_bytes(select, 1),
                         "JPG");
      // Keeps the decoded pixels in use so the decode cannot be optimised away.
      benchmark::DoNotOptimize(image.constBits());
      ++rows;
    }
    sqlite3_finalize(select);
    // Each collection holds 1,000 rows, so any other count marks the run.
    if (rows != kSwitchPhotos) state.SkipWithError("rows were lost");
  }
  sqlite3_close(db);
}

// Fixed iterations and real time make the names "…/iterations:3/real_time" that main pairs;
// changing either means changing those strings.
BENCHMARK(BM_PictovaStripScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_QtListViewScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PictovaSwitchCollections)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_SqliteQtReadThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
  // Offscreen rendering unless the environment already chooses a platform, so no display is
  // needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt gets only the program name, leaving every command-line flag to the benchmark library;
  // static because QApplication keeps referring to argc and argv while it lives.
  static int qt_argc = 1;
  static char name[] = "window_bench";
  static char* qt_argv[] = {name, nullptr};
  QApplication application(qt_argc, qt_argv);
  // Each pair names the measured benchmark first and its anchor second, by the exact registered
  // names.
  return pictova::bench::RunWithSpeedRatios(
      argc, argv,
      {{"BM_PictovaStripScroll/iterations:3/real_time", "BM_QtListViewScroll/iterations:3/real_time"},
       {"BM_PictovaSwitchCollections/iterations:6/real_time", "BM_SqliteQtReadThumbnails/iterations:6/real_time"}});
}
