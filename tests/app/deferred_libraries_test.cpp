// Libraries the program loads on first use rather than at start: each
// case runs in a fresh child process, which must not hold the library
// before the command that needs it, and must do that command in full after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/password_hash.h"
#include "imaging/dib_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/formats/tiff_library.h"
#include "imaging/graphic_registry.h"
#include "support/test_support.h"

namespace {

using namespace pictova;

constexpr const char* kTiffPath = "PICTOVA_DEFERRED_TIFF";

class DeferredLibraries : public test::ScratchTest {};

// Child: saves a TIFF through the registered formats, as the editors do,
// and reads it back.
TEST(DeferredLibrariesChild, DISABLED_SavesATiff) {
  const char* path = std::getenv(kTiffPath);
  ASSERT_NE(path, nullptr);
  ASSERT_FALSE(imaging::TiffLibraryLoaded());
  imaging::RegisterImageFormats();
  ASSERT_FALSE(imaging::TiffLibraryLoaded()) << "registering the formats loaded libtiff";
  auto image = imaging::CreateGraphicForFile(path);
  ASSERT_NE(image, nullptr);
  image->NewImage(7, 5, imaging::ifColor24, nullptr, 0, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) image->SetPixel(x, y, static_cast<std::uint32_t>(x * 30 + y * 40 * 256));
  image->SaveToFile(path);
  EXPECT_TRUE(imaging::TiffLibraryLoaded());
  auto back = imaging::CreateGraphicForFile(path);
  back->LoadFromFile(path);
  EXPECT_EQ(back->GetWidth(), 7);
  EXPECT_EQ(back->GetHeight(), 5);
  EXPECT_EQ(back->GetPixel(6, 4), static_cast<std::uint32_t>(6 * 30 + 4 * 40 * 256));
  imaging::ClearGraphicClassRegistry();
}

// Child: a catalogue password hashed and checked.
TEST(DeferredLibrariesChild, DISABLED_HashesAPassword) {
  ASSERT_FALSE(app::PasswordLibraryLoaded());
  EXPECT_FALSE(app::VerifyCataloguePassword("", "x"));
  EXPECT_TRUE(app::VerifyCataloguePassword(" old ", "old")) << "clear text of an old catalogue";
  const std::string hash = app::HashCataloguePassword("secret");
  EXPECT_TRUE(app::PasswordLibraryLoaded());
  EXPECT_TRUE(app::IsPasswordHash(hash)) << hash;
  EXPECT_TRUE(app::VerifyCataloguePassword(hash, "secret"));
  EXPECT_FALSE(app::VerifyCataloguePassword(hash, "Secret"));
}

TEST_F(DeferredLibraries, TiffSavedAfterLibtiffIsLoadedOnFirstUse) {
  const std::string path = Path("photo.tif").string();
  ASSERT_EQ(test::WaitFor(test::SpawnSelf("DeferredLibrariesChild.DISABLED_SavesATiff", {{kTiffPath, path}})), 0);
  const auto identify = test::Run({"identify", "-format", "%m %w %h", path});
  EXPECT_EQ(identify.out, "TIFF 7 5") << identify.err;
}

TEST_F(DeferredLibraries, PasswordHashedAfterLibsodiumIsLoadedOnFirstUse) {
  EXPECT_EQ(test::WaitFor(test::SpawnSelf("DeferredLibrariesChild.DISABLED_HashesAPassword")), 0);
}

}  // namespace
