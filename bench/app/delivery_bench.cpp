// Taking photos out: archiving a set of 12-megapixel JPEG photos in a
// collection tree (the archive command's zip writer settings: best method,
// normal deflation) against Info-ZIP's zip -6, and writing the same tree
// as a disc image against xorriso -as mkisofs -J. PICTOVA_BENCH_PHOTOS sets
// the number of photos (200 by default).
//
// BM_ArchivePhotosCommand runs the whole "Archive Photos" command as the
// program runs it (a catalogue of PICTOVA_BENCH_ARCHIVE_PHOTOS photos of
// about 300 KB, 1,000 by default, in 20 collections; staging, the zip
// writer with best method and normal deflation, the archive flushed and
// renamed into place) against zip -6 -r over the same files followed by an
// fsync of its archive and folder, for the same durability. The rounds
// (PICTOVA_BENCH_ROUNDS, 5) are interleaved, the order swapped every round;
// the counters give each side's median and fastest wall time and the
// ratio of the medians (ours / zip -6, lower is better).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data/vellum_catalogue_data.h"
#include "app/delivery/delivery_commands.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/headless.h"
#include "app/main_thread.h"
#include "app/model/album_collection.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "app/start_up_paths.h"
#include "bench/support/bench_support.h"
#include "burner/image_builder.h"
#include "burner/image_file_sink.h"
#include "burner/image_stream.h"
#include "platform/recording_message_box.h"
#include "zip/zipper.h"

namespace {

namespace fs = std::filesystem;

int PhotoCount() {
  const char* text = std::getenv("PICTOVA_BENCH_PHOTOS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 200;
}

struct TPhotoTree {
  fs::path tree;
  std::vector<std::string> relative;  // "Trip N/Day M/photo K.jpg"
  TPhotoTree() {
    tree = pictova::bench::ScratchFolder() / "staging";
    fs::create_directories(tree);
    const fs::path sample = pictova::bench::ScratchFolder() / "sample.jpg";
    // A noisy photo compresses about as little as a real one.
    pictova::bench::RunTool({"/usr/bin/convert", "-size", "4000x3000", "gradient:navy-orange", "-attenuate", "0.4",
                             "+noise", "Gaussian", "-quality", "90", sample.string()});
    std::ifstream in(sample, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int k = 0; k < PhotoCount(); ++k) {
      const std::string rel =
          "Trip " + std::to_string(k / 50) + "/Day " + std::to_string(k / 10) + "/photo " + std::to_string(k) + ".jpg";
      fs::create_directories((tree / rel).parent_path());
      std::ofstream out(tree / rel, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out << k;  // after the end marker: every file differs
      relative.push_back(rel);
    }
  }
};

TPhotoTree& Tree() {
  static TPhotoTree tree;
  return tree;
}

fs::path Output(const char* name) { return pictova::bench::ScratchFolder() / name; }

void BM_PictovaArchive(benchmark::State& state) {
  Tree();  // made before the timing, once
  for (auto _ : state) {
    fs::remove(Output("ours.zip"));
    pictova::zip::TZaZipper zipper;
    zipper.SetBaseDirectory(Tree().tree.string() + "/");
    zipper.SetFileName(Output("ours.zip").string());
    zipper.SetCompressionMethodToUse(2);
    zipper.SetDeflationOption(1);
    for (const std::string& rel : Tree().relative) zipper.AddMatchingFiles(rel, 0);
    zipper.SaveArchive();
  }
}

void BM_InfoZip6(benchmark::State& state) {
  Tree();  // made before the timing, once
  for (auto _ : state) {
    fs::remove(Output("anchor.zip"));
    pictova::bench::RunTool({"/usr/bin/zip", "-6", "-r", "-q", Output("anchor.zip").string(), Tree().tree.string()});
  }
}

void BM_PictovaDiscImage(benchmark::State& state) {
  Tree();  // made before the timing, once
  for (auto _ : state) {
    fs::remove(Output("ours.iso"));
    pictova::burner::TImageBuilder builder;
    builder.AddDirectory("\\", Tree().tree.string(), false, true, "*.*");
    builder.ComputeImageLayout();
    builder.WriteImageMetadata();
    pictova::burner::TImageFileSink sink(Output("ours.iso").string());
    if (pictova::burner::StreamImage(builder, sink, nullptr) != pictova::burner::TStreamStatus::ssDone ||
        !sink.Commit())
      state.SkipWithError("image not written");
  }
}

void BM_XorrisoJoliet(benchmark::State& state) {
  Tree();  // made before the timing, once
  for (auto _ : state) {
    fs::remove(Output("anchor.iso"));
    pictova::bench::RunTool({"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", Output("anchor.iso").string(),
                             Tree().tree.string()});
  }
}

int Setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : fallback;
}

// Photos the size of a phone's smaller JPEGs, each file different, in 20
// folders that are the catalogue's collections.
struct TCataloguePhotos {
  fs::path folder;
  std::vector<std::pair<std::string, std::string>> files;  // (folder with "/", name)
  TCataloguePhotos() {
    folder = pictova::bench::ScratchFolder() / "catalogue photos";
    const fs::path sample = pictova::bench::ScratchFolder() / "small.jpg";
    pictova::bench::RunTool({"/usr/bin/convert", "-size", "1024x768", "gradient:navy-orange", "-attenuate", "0.3",
                             "+noise", "Gaussian", "-quality", "85", sample.string()});
    std::ifstream in(sample, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int count = Setting("PICTOVA_BENCH_ARCHIVE_PHOTOS", 1000);
    for (int k = 0; k < count; ++k) {
      const fs::path dir = folder / ("Trip " + std::to_string(k % 20));
      fs::create_directories(dir);
      const std::string name = "IMG_" + std::to_string(1000 + k) + ".jpg";
      std::ofstream out(dir / name, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out << k;
      files.emplace_back(dir.string() + "/", name);
    }
  }
};

// An album "Bench" whose 20 root collections hold the photos by reference,
// as "Add Photos" leaves them (not stored in the catalogue).
struct TArchiveCatalogue {
  pictova::app::TSilentCatalogueView view;
  pictova::app::TCancelledDialogs dialogs;
  pictova::app::TPendingCalls calls;
  pictova::app::TVellumCatalogueData data;
  std::unique_ptr<pictova::app::TAlbumManager> manager;
  explicit TArchiveCatalogue(const TCataloguePhotos& photos) {
    using namespace pictova::app;
    const fs::path root = pictova::bench::ScratchFolder() / "archive catalogue";
    fs::create_directories(root / "data");
    TStartUpPaths paths;
    paths.TempPath = (root / "cache/Temp").string() + "/";
    paths.BurnPath = paths.TempPath + "Burn";
    SetStartUpPaths(paths);
    TCatalogueHost host{(root / "data").string() + "/", &view, &calls, &dialogs, &data};
    manager = std::make_unique<TAlbumManager>(std::make_unique<pictova::platform::TRecordingMessageBox>(), host);
    manager->AlbumEditor->AddAlbum("Bench", "", "");
    std::map<std::string, TAlbumCollection*> collections;
    for (const auto& [folder, name] : photos.files) {
      TAlbumCollection*& c = collections[folder];
      if (c == nullptr) {
        manager->CollectionEditor->AddCollection(fs::path(folder).parent_path().filename().string(), "", true);
        c = manager->CollectionEditor->CurrentCollection;
      }
      auto photo = std::make_unique<TAlbumPhoto>();
      photo->Path = folder;
      photo->SetFileName(name);
      photo->Collection = c;
      photo->AlbumId = c->AlbumId;
      c->Photos.push_back(std::move(photo));
    }
  }
};

void SyncFile(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) std::abort();
  ::close(fd);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_ArchivePhotosCommand(benchmark::State& state) {
  static TCataloguePhotos photos;
  TArchiveCatalogue catalogue(photos);
  const fs::path ours_zip = Output("command.zip");
  const fs::path anchor_zip = Output("command-anchor.zip");
  const auto run_ours = [&] {
    fs::remove(ours_zip);
    pictova::app::TArchiveValues values;
    values.ArchiveName = ours_zip.string();
    values.Choice = pictova::app::TPhotoChoice::pcSelectedAlbum;
    const auto start = std::chrono::steady_clock::now();
    pictova::app::ArchivePhotos(*catalogue.manager, values);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const auto run_anchor = [&] {
    fs::remove(anchor_zip);
    const auto start = std::chrono::steady_clock::now();
    pictova::bench::RunTool({"/usr/bin/zip", "-6", "-r", "-q", anchor_zip.string(), photos.folder.string()});
    SyncFile(anchor_zip, O_RDONLY);
    SyncFile(anchor_zip.parent_path(), O_RDONLY | O_DIRECTORY);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> ours, anchor, ratios;
  for (auto _ : state) {
    const int rounds = Setting("PICTOVA_BENCH_ROUNDS", 5);
    for (int round = 0; round < rounds; ++round) {
      double a = 0, b = 0;
      if (round % 2 == 0) {
        a = run_ours();
        b = run_anchor();
      } else {
        b = run_anchor();
        a = run_ours();
      }
      ours.push_back(a);
      anchor.push_back(b);
      ratios.push_back(a / b);
    }
  }
  if (!fs::exists(ours_zip)) state.SkipWithError("no archive was written");
  state.counters["photos"] = static_cast<double>(photos.files.size());
  state.counters["ours_median_ms"] = Median(ours) * 1e3;
  state.counters["ours_fastest_ms"] = *std::min_element(ours.begin(), ours.end()) * 1e3;
  state.counters["zip6_median_ms"] = Median(anchor) * 1e3;
  state.counters["zip6_fastest_ms"] = *std::min_element(anchor.begin(), anchor.end()) * 1e3;
  state.counters["ratio_of_medians"] = Median(ours) / Median(anchor);
  state.counters["median_round_ratio"] = Median(ratios);
  pictova::app::ClearStartUpPaths();
}

BENCHMARK(BM_PictovaArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_InfoZip6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PictovaDiscImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_XorrisoJoliet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ArchivePhotosCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return pictova::bench::RunWithSpeedRatios(
      argc, argv,
      {{"BM_PictovaArchive/iterations:2/real_time", "BM_InfoZip6/iterations:2/real_time"},
       {"BM_PictovaDiscImage/iterations:2/real_time", "BM_XorrisoJoliet/iterations:2/real_time"}});
}
