#pragma once
// FilesImage: a disc image for burn tests that is a plain concatenation of
// source files, each padded to whole sectors, so tests can make a source
// vanish or shrink at a chosen moment of a burn.

#include <string>
#include <vector>

#include "burner/burn_image.h"
#include "burner/file_tree.h"
#include "tests/support/test_support.h"

namespace pictova::burner::testing {

class FilesImage final : public TDiscImageSource {
 public:
  struct Source {
    std::string path;
    std::uint64_t size;
  };
  explicit FilesImage(std::vector<Source> sources) : sources_(std::move(sources)) {}

  void ClearFiles() override {}
  TDirNode* AddDirectory(const std::string&, const std::string&, bool, bool, const std::string&,
                         const TImageOptions&) override {
    return &root_;
  }
  int ImportSession(TScsiDevice&, int, const std::string&, const TImageOptions&) override {
    return 0;
  }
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
  TDirNode root_;
  std::uint32_t sectors_ = 0;
};

}  // namespace pictova::burner::testing
