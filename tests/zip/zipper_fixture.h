#pragma once
// The fixture of the zipper tests: a scratch folder whose "base" folder
// holds the files to add, and the archive "out.zip" beside it.

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "support/test_support.h"
#include "zip/zipper.h"
#include "zip_inspect.h"

namespace pictova::zip::test {

// `n` bytes of a fixed pseudo-random sequence: data deflate cannot shrink.
inline std::string RandomText(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, ' ');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

class ZipperFixture : public pictova::test::ScratchTest {
 protected:
  void SetUp() override { std::filesystem::create_directories(Path("base")); }
  std::string Base() const { return Path("base").string(); }
  std::string Archive() const { return Path("out.zip").string(); }
  // Writes a file below the base folder, making its folders.
  void Put(const std::string& rel, const std::string& content) {
    std::filesystem::create_directories(Path("base/" + rel).parent_path());
    pictova::test::WriteFile(Path("base/" + rel), content);
  }
  // A zipper on the archive, adding from the base folder.
  std::unique_ptr<TZaZipper> Open(TZaStoreOptions options = TZaStoreOptions{soStripDrive, soRemoveDots}) {
    auto z = std::make_unique<TZaZipper>();
    z->SetBaseDirectory(Base());
    z->SetFileName(Archive());
    z->SetStoreOptions(options);
    Watch(*z);
    return z;
  }
  // Where a fixture attaches its event handlers to each zipper it opens.
  virtual void Watch(TZaZipper&) {}
  std::string Content(const std::string& name, const std::string& password = {}) {
    return ReadEntryHex(Archive(), name, password);
  }
};

}  // namespace pictova::zip::test
