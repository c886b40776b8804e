// Finding what an old volume left of UDF: every descriptor of the bridge,
// never file data, and nothing where no bridge was written.

#include "burner/stale_udf.h"

#include <algorithm>

#include "burner/image_builder.h"
#include "burner_test_util.h"

namespace pictova::burner {
namespace {

namespace fs = std::filesystem;

class StaleUdfTest : public pictova::test::ScratchTest {
 protected:
  std::vector<std::uint32_t> Find(const fs::path& image, std::uint32_t limit) {
    return StaleUdfSectors(
        [&](std::uint32_t sector, std::uint8_t* out) {
          if ((std::uint64_t{sector} + 1) * 2048 > fs::file_size(image)) return false;
          const std::vector<std::uint8_t> s = test::ReadSector(image, sector);
          std::copy(s.begin(), s.end(), out);
          return true;
        },
        limit);
  }
};

TEST_F(StaleUdfTest, FindsEveryDescriptorOfTheBridgeAndNoFileData) {
  PICTOVA_REQUIRE_TOOL("udfinfo");
  PICTOVA_REQUIRE_TOOL("isoinfo");
  test::MakeFile(Path("src/a.jpg"), "a");
  TImageBuilder first;
  ASSERT_NE(first.AddDirectory("\\", Path("src").string(), false, true, "*.*"), nullptr);
  test::WriteImage(first, Path("first.iso"));
  // A photo that holds copies of the first image's anchor and main
  // sequence: valid tags, but not at their own locations.
  std::vector<std::uint8_t> forged = test::ReadSector(Path("first.iso"), 256);
  for (std::uint32_t s = 32; s < 38; ++s) {
    const auto d = test::ReadSector(Path("first.iso"), s);
    forged.insert(forged.end(), d.begin(), d.end());
  }
  test::MakeFile(Path("src/forged.jpg"), std::string(forged.begin(), forged.end()));

  TImageBuilder b;
  ASSERT_NE(b.AddDirectory("\\", Path("src").string(), false, true, "*.*"), nullptr);
  test::WriteImage(b, Path("img.iso"));
  const std::uint32_t last = b.layout().image_sectors - 1;
  std::vector<std::uint32_t> expected = {32, 33, 34, 35, 36, 37, 48, 49, 50,
                                         51, 52, 53, 64, 65, 256, last};
  EXPECT_EQ(Find(Path("img.iso"), last + 1), expected);
  // Only what lies below the limit (the new session's start).
  EXPECT_TRUE(Find(Path("img.iso"), 256).empty());
  expected.pop_back();
  EXPECT_EQ(Find(Path("img.iso"), last), expected);

  // Cleared, the image is no UDF volume, and still the same ISO 9660 one.
  for (std::uint32_t s : Find(Path("img.iso"), last + 1)) {
    test::Overwrite(Path("img.iso"), std::uint64_t{s} * 2048, std::vector<std::uint8_t>(2048, 0));
  }
  EXPECT_FALSE(pictova::test::Run({"udfinfo", Path("img.iso").string()}).ok());
  auto listing = pictova::test::Run({"isoinfo", "-J", "-f", "-i", Path("img.iso").string()});
  EXPECT_NE(listing.out.find("/forged.jpg"), std::string::npos) << listing.out;
  auto x = pictova::test::Run(
      {"isoinfo", "-J", "-x", "/forged.jpg;1", "-i", Path("img.iso").string()});
  EXPECT_EQ(x.out, std::string(forged.begin(), forged.end()));
}

TEST_F(StaleUdfTest, AVolumeWithoutTheBridgeHasNothingToClear) {
  test::MakeFile(Path("src/a.jpg"), "a");
  TImageBuilder b;
  b.SetUDFBridge(false);
  ASSERT_NE(b.AddDirectory("\\", Path("src").string(), false, true, "*.*"), nullptr);
  test::WriteImage(b, Path("img.iso"));
  EXPECT_TRUE(Find(Path("img.iso"), 100000).empty());
}

}  // namespace
}  // namespace pictova::burner
