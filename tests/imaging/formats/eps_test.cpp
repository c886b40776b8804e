// TEPSGraphic: previews of binary EPS files (a TIFF one made by
// ImageMagick, a WMF one), their refusals, and the writer that never
// writes.

#include <gtest/gtest.h>

#include "format_test_util.h"
#include "image_test_util.h"
#include "imaging/errors.h"
#include "imaging/formats/eps_graphic.h"
#include "imaging/formats/le_bytes.h"
#include "imaging/formats/metafile_graphic.h"
#include "imaging/formats/register_formats.h"
#include "imaging/formats/tiff_graphic.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"
#include "support/test_support.h"

namespace pictova::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A binary EPS: header, PostScript, then the WMF and TIFF previews given.
Bytes BuildEps(const Bytes& wmf, const Bytes& tiff) {
  // A 4-byte mark and six little-endian words (PostScript offset and length, WMF offset and
  // length, TIFF offset and length) make 28 bytes, which is where the PostScript starts. An absent
  // preview gets offset 0 and length 0.
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n";
  Bytes eps;
  PutLeU32(eps, 0xC6D3D0C5u);
  const std::uint32_t ps_at = 28, wmf_at = ps_at + static_cast<std::uint32_t>(ps.size());
  const std::uint32_t tiff_at = wmf_at + static_cast<std::uint32_t>(wmf.size());
  for (std::uint32_t v : {ps_at, static_cast<std::uint32_t>(ps.size()), wmf.empty() ? 0u : wmf_at,
                          static_cast<std::uint32_t>(wmf.size()), tiff.empty() ? 0u : tiff_at,
                          static_cast<std::uint32_t>(tiff.size())}) {
    PutLeU32(eps, v);
  }
  eps.insert(eps.end(), ps.begin(), ps.end());
  eps.insert(eps.end(), wmf.begin(), wmf.end());
  eps.insert(eps.end(), tiff.begin(), tiff.end());
  return eps;
}

class EpsTest : public pictova::test::ScratchTest {
 protected:
  // Builds both previews once per test. The TIFF comes from ImageMagick's convert with LZW
  // compression, and the WMF is a TMetaFileGraphic saved with Enhanced off.
  void SetUp() override {
    RegisterImageFormats();
    test::FillSmooth(tiff_image_, 36, 24);
    test::FillPattern(wmf_image_, 20, 14, ifColor24, 3);
    test::WriteReference(tiff_image_, Path("preview.ppm"));
    test::RunTool({"convert", Path("preview.ppm").string(), "-compress", "lzw", Path("preview.tif").string()});
    tiff_ = pictova::test::ReadBytes(Path("preview.tif"));
    TMetaFileGraphic metafile;
    metafile.Assign(&wmf_image_);
    metafile.Enhanced = false;
    TMemoryStream out;
    metafile.SaveToStream(out);
    wmf_ = out.Bytes();
  }
  // Loading must throw EInvalidGraphic with exactly this text. A successful load counts as a
  // failure.
  void ExpectNoPreview(const Bytes& file) {
    TMemoryStream stream(file);
    TEPSGraphic eps;
    try {
      eps.LoadFromStream(stream);
      ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "EPS file does not have a preview");
    }
  }
  TDibGraphic tiff_image_, wmf_image_;
  Bytes tiff_, wmf_;
};

TEST_F(EpsTest, ThePreviewIsTheImageTiffFirst) {
  PICTOVA_REQUIRE_TOOL("convert");
  struct Case {
    Bytes file;
    const TDibGraphic* want;
  } cases[] = {
      {BuildEps({}, tiff_), &tiff_image_},
      {BuildEps(wmf_, {}), &wmf_image_},
      {BuildEps(wmf_, tiff_), &tiff_image_},
  };
  // When both previews are present, the TIFF is the one loaded. IsValidFormat must leave the
  // stream at position 0.
  for (const Case& c : cases) {
    TMemoryStream stream(c.file);
    TEPSGraphic eps;
    ASSERT_TRUE(eps.IsValidFormat(stream));
    EXPECT_EQ(stream.Position(), 0);
    eps.LoadFromStream(stream);
    EXPECT_EQ(test::CountDifferentPixels(eps, *c.want), 0);
  }
}

TEST_F(EpsTest, FilesWithoutAUsablePreviewAreRefused) {
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n";
  // Refused alike: a plain PostScript file with no binary header, a header with both previews
  // empty, a TIFF cut 10 bytes short, and a TIFF length word at offset 24 raised to 0xFFFFFFF0,
  // which is far past the end of the file.
  ExpectNoPreview(Bytes(ps.begin(), ps.end()));
  ExpectNoPreview(BuildEps({}, {}));
  // A preview that claims more bytes than the file has.
  Bytes cut = BuildEps({}, tiff_);
  cut.resize(cut.size() - 10);
  ExpectNoPreview(cut);
  Bytes huge = BuildEps({}, tiff_);
  SetLeU32(huge, 24, 0xFFFFFFF0u);
  ExpectNoPreview(huge);
  // Five bytes cannot hold the header, so this fails as a read error, not as a missing preview.
  TMemoryStream short_file(Bytes{0xC5, 0xD0, 0xD3, 0xC6, 0});
  TEPSGraphic eps;
  EXPECT_THROW(eps.LoadFromStream(short_file), EReadError);
}

TEST_F(EpsTest, APreviewTheFileCannotHoldIsRefusedBeforeTheMemoryIsTaken) {
  TEPSGraphic eps;
  // The TIFF reader's own refusal text comes through the EPS loader unchanged. ExpectRefusedSmall
  // is given a bound of 32 << 20 bytes.
  test::ExpectRefusedSmall(
      test::LoadExpectingRefusal(eps, BuildEps({}, test::TiffDeclaringMoreThanItHolds(16000, 16000))),
      "ETiffError The file holds too little image data for a 16000 x 16000 page", 32ll << 20, "EPS");
}

// A WMF preview whose header claims a huge picture is drawn scaled down,
// as a metafile of its own is.
TEST_F(EpsTest, AHugeWmfPreviewIsDrawnScaledDown) {
  // A placeable metafile whose box is 32767 units square at 137 units per
  // inch (22,961 pixels square): its right half filled black.
  Bytes wmf;
  PutLeU32(wmf, 0x9AC6CDD7u);
  for (std::uint32_t v : {0u, 0u, 0u, 32767u, 32767u, 137u, 0u, 0u, 0u}) PutLeU16(wmf, v);
  for (std::uint32_t v : {1u, 9u, 0x300u, 30u, 0u, 1u, 7u, 0u, 0u}) PutLeU16(wmf, v);
  for (std::uint32_t v : {7u, 0u, 0x02FCu, 0u, 0u, 0u, 0u}) PutLeU16(wmf, v);              // a black brush
  for (std::uint32_t v : {4u, 0u, 0x012Du, 0u}) PutLeU16(wmf, v);                          // selected
  for (std::uint32_t v : {7u, 0u, 0x041Bu, 32767u, 32767u, 0u, 16384u}) PutLeU16(wmf, v);  // the right half
  for (std::uint32_t v : {3u, 0u, 0u}) PutLeU16(wmf, v);
  // The thread's pixel cap of 1 << 20 equals 1024 x 1024, the size the square preview is drawn at.
  const TThreadPixelCap cap(1 << 20);
  TMemoryStream stream(BuildEps(wmf, {}));
  TEPSGraphic eps;
  eps.LoadFromStream(stream);
  ASSERT_EQ(eps.GetWidth(), 1024);
  ASSERT_EQ(eps.GetHeight(), 1024);
  // x = 256 lies in the left half, which stays white. x = 768 lies in the filled right half, which
  // is black.
  EXPECT_EQ(eps.GetPixel(256, 512), 0xFFFFFFu);
  EXPECT_EQ(eps.GetPixel(768, 512), 0u);
}

TEST_F(EpsTest, SavingIsRefusedAndTheFileStays) {
  const Bytes file = BuildEps({}, tiff_);
  pictova::test::WriteBytes(Path("photo.eps"), file);
  // The registry picks TEPSGraphic from the ".eps" extension alone.
  auto image = CreateGraphicForFile("photo.eps");
  ASSERT_STREQ(image->ClassName(), "TEPSGraphic");
  image->LoadFromFile(Path("photo.eps").string());
  try {
    image->SaveToFile(Path("photo.eps").string());
    ADD_FAILURE();
  } catch (const EZuzezeriError& e) {
    EXPECT_STREQ(e.what(), "EPS files cannot be saved");
  }
  // The refused save must leave the file's bytes exactly as they were written.
  EXPECT_EQ(pictova::test::ReadBytes(Path("photo.eps")), file);
}

}  // namespace
}  // namespace pictova::imaging
