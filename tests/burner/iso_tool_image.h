#pragma once
// Disc images for burn tests that do not depend on our own image layout:
//
// IsoToolImage lays a staging folder out with genisoimage (Joliet, and UDF
// when asked), addressed from the session start, and streams the resulting
// image file as its one source file.
//
// FilesImage is a plain concatenation of source files, each padded to whole
// sectors, so tests can make a source vanish or shrink during a burn.

#include <string>
#include <vector>

#include "burner/burn_image.h"
#include "tests/support/test_support.h"

namespace pictova::burner::testing {

class IsoToolImage final : public TDiscImageSource {
 public:
  explicit IsoToolImage(std::string work_folder) : work_(std::move(work_folder)) {}

  void ClearFiles() override { sources_.clear(); }
  bool AddDirectory(const std::string& disc_folder, const std::string& source_folder, bool,
                    bool, const std::string&, const TImageOptions&) override {
    if (!disc_folder.empty() && disc_folder != "\\" && disc_folder != "/") return false;
    sources_.push_back(source_folder);
    return true;
  }
  int ImportSession(TScsiDevice&, int, const std::string&) override { return 0; }
  std::uint32_t BuildImageLayout(const TImageOptions& options) override {
    options_ = options;
    return Make(0) ? sectors_ : 0;
  }
  bool PrepareSession(std::uint32_t session_start, std::uint32_t) override {
    return Make(session_start);
  }
  std::uint32_t SectorCount() const override { return sectors_; }
  bool Produce(TBurnOutput& out) override {
    return StreamSourceFile(image_path(), std::uint64_t{sectors_} * 2048, out);
  }

  std::string image_path() const { return work_ + "/layout.iso"; }

 private:
  bool Make(std::uint32_t session_start) {
    std::vector<std::string> argv = {"genisoimage", "-quiet", "-o", image_path(), "-V",
                                     options_.volume_id};
    if (options_.joliet) argv.push_back("-J");
    if (options_.udf_bridge) argv.push_back("-udf");
    if (session_start) argv.insert(argv.end(), {"-C", "0," + std::to_string(session_start)});
    argv.insert(argv.end(), sources_.begin(), sources_.end());
    auto r = pictova::test::Run(argv);
    if (!r.ok()) {
      ADD_FAILURE() << r.err;
      return false;
    }
    sectors_ = static_cast<std::uint32_t>(
        std::filesystem::file_size(image_path()) / 2048);
    return true;
  }

  std::string work_;
  std::vector<std::string> sources_;
  TImageOptions options_;
  std::uint32_t sectors_ = 0;
};

class FilesImage final : public TDiscImageSource {
 public:
  struct Source {
    std::string path;
    std::uint64_t size;
  };
  explicit FilesImage(std::vector<Source> sources) : sources_(std::move(sources)) {}

  void ClearFiles() override {}
  bool AddDirectory(const std::string&, const std::string&, bool, bool, const std::string&,
                    const TImageOptions&) override {
    return true;
  }
  int ImportSession(TScsiDevice&, int, const std::string&) override { return 0; }
  std::uint32_t BuildImageLayout(const TImageOptions&) override {
    std::uint64_t sectors = 0;
    for (const Source& s : sources_) sectors += (s.size + 2047) / 2048;
    sectors_ = static_cast<std::uint32_t>(sectors);
    return sectors_;
  }
  bool PrepareSession(std::uint32_t, std::uint32_t) override { return true; }
  std::uint32_t SectorCount() const override { return sectors_; }
  bool Produce(TBurnOutput& out) override {
    for (const Source& s : sources_) {
      if (!StreamSourceFile(s.path, s.size, out)) return false;
    }
    return true;
  }

 private:
  std::vector<Source> sources_;
  std::uint32_t sectors_ = 0;
};

}  // namespace pictova::burner::testing
