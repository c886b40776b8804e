// Burns that add a session to a disc that already holds one: the previous
// session's files are taken over and stay readable, nothing destroys them,
// and every address of the new session counts from its start.

#include <algorithm>
#include <fstream>
#include <functional>

#include "tests/burner/burn_fixture.h"

namespace pictova::burner {
namespace {

namespace fs = std::filesystem;
using testing::BurnTest;

pictova::test::RunResult Tool(const std::vector<std::string>& argv) {
  return pictova::test::Run(argv);
}

class BurnSessionTest : public BurnTest {
 protected:
  void SetUp() override {
    fs::create_directories(Path("first/photos"));
    pictova::test::WriteFile(Path("first/photos/old.txt"), "first session\n");
    fs::create_directories(Path("second/more"));
    pictova::test::WriteFile(Path("second/more/new.txt"), "second session\n");
  }
  // One burn of `folder`, optionally over the imported last session.
  void Burn(const std::shared_ptr<TSimDrive>& drive, const std::string& folder, bool import, bool udf = true,
            bool joliet = true) {
    auto burner = NewComponent(drive, nullptr);
    burner->SetUDFBridge(udf);
    burner->SetJolietFileSystem(joliet);
    burner->ClearFiles();
    if (import) {
      EXPECT_GT(burner->ImportSession(0, "\\"), 0);
    }
    ASSERT_TRUE(burner->AddDirectory("\\", Path(folder).string(), 0, 1, "*.*"));
    ASSERT_GT(burner->BuildImageLayout(), 0u);
    done_ = {};
    ASSERT_TRUE(burner->StartBurn());
    ASSERT_TRUE(WaitForWriteDone());
    ASSERT_FALSE(done_.failed);
  }
  std::string Extract(const std::string& path, std::uint32_t session_start) {
    return Tool({"isoinfo", "-J", "-T", std::to_string(session_start), "-x", path + ";1", "-i",
                 Path("disc.img").string()})
        .out;
  }
};

TEST_F(BurnSessionTest, SecondSessionOnWriteOnceMediaKeepsTheFirstFiles) {
  PICTOVA_REQUIRE_TOOL("isoinfo");
  for (TSimMedium medium : {TSimMedium::kCdR, TSimMedium::kDvdR, TSimMedium::kDvdPlusR}) {
    SCOPED_TRACE(static_cast<int>(medium));
    auto drive = NewDrive(medium);
    Burn(drive, "first", false);
    Burn(drive, "second", true);
    const auto sessions = drive->Sessions();
    ASSERT_EQ(sessions.size(), 2u);
    const std::uint32_t start = sessions[1].start;
    ASSERT_GT(start, 0u);
    auto listing = Tool({"isoinfo", "-J", "-f", "-T", std::to_string(start), "-i",
                         Path("disc.img").string()});
    EXPECT_NE(listing.out.find("/photos/old.txt"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("/more/new.txt"), std::string::npos) << listing.out;
    EXPECT_EQ(Extract("/photos/old.txt", start), "first session\n");
    EXPECT_EQ(Extract("/more/new.txt", start), "second session\n");
    fs::remove(Path("disc.img"));
  }
}

// A session burned without Joliet is taken over by its ISO 9660 tree: the
// next session still shows its files (by their ISO names).
TEST_F(BurnSessionTest, APreviousSessionWithoutJolietIsTakenOverByItsIsoTree) {
  PICTOVA_REQUIRE_TOOL("xorriso");
  for (TSimMedium medium : {TSimMedium::kCdR, TSimMedium::kDvdPlusR}) {
    SCOPED_TRACE(static_cast<int>(medium));
    auto drive = NewDrive(medium);
    Burn(drive, "first", false, true, /*joliet=*/false);
    Burn(drive, "second", true);
    const auto sessions = drive->Sessions();
    ASSERT_EQ(sessions.size(), 2u);
    const auto xo = Tool({"xorriso", "-load", "sbsector", std::to_string(sessions[1].start), "-indev",
                          Path("disc.img").string(), "-find", "/", "-type", "f"});
    ASSERT_TRUE(xo.ok()) << xo.err;
    EXPECT_NE(xo.out.find("/PHOTOS/OLD.TXT"), std::string::npos) << xo.out;
    EXPECT_NE(xo.out.find("/more/new.txt"), std::string::npos) << xo.out;
    EXPECT_EQ(Tool({"isoinfo", "-J", "-T", std::to_string(sessions[1].start), "-x", "/PHOTOS/OLD.TXT;1", "-i",
                    Path("disc.img").string()})
                  .out,
              "first session\n");
    fs::remove(Path("disc.img"));
  }
}

// When the previous session cannot be found, nothing is burned over it:
// the import says why and the burn is not started.
TEST_F(BurnSessionTest, APreviousSessionThatCannotBeFoundIsNeverBurnedOver) {
  auto drive = NewDrive(TSimMedium::kCdR);
  Burn(drive, "first", false);
  drive->InjectSense(0x52, 0x05, 0x24, 0x00, -1);  // READ TRACK INFORMATION refused
  auto burner = NewComponent(drive, nullptr);
  burner->ClearFiles();
  EXPECT_EQ(burner->ImportSession(0, "\\"), -1);
  EXPECT_NE(burner->ErrorText().find("session 1"), std::string::npos) << burner->ErrorText();
  EXPECT_EQ(drive->Sessions().size(), 1u);
}

// A damaged previous session is refused with the reason, on a disc as in a
// disc image file, and nothing is written over it: a cut image ends where
// its file ends (its volume claims more), a zeroed folder is no empty one,
// nor is a Joliet root that lost the entries the ISO 9660 root still holds;
// an inserted image file stays as it was.
TEST_F(BurnSessionTest, ADamagedPreviousSessionIsNeverBurnedOver) {
  // The root folder of the primary (16) or Joliet (17) descriptor.
  auto root_sector = [](const fs::path& image, std::uint32_t descriptor) {
    return GetLE32(pictova::test::ReadBytes(image).data() + descriptor * 2048 + 158);
  };
  // Zeroes a sector from byte `from` on.
  auto zero_sector = [](const fs::path& image, std::uint32_t sector, std::uint32_t from = 0) {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff{sector} * 2048 + from);
    const std::vector<char> zeros(2048 - from, 0);
    f.write(zeros.data(), 2048 - from);
    ASSERT_TRUE(f.good());
  };
  struct Case {
    const char* what;
    TSimMedium medium;
    std::function<void(TSimDrive&)> damage;  // on the disc holding the first session
    const char* error;
  };
  const Case cases[] = {
      {"image file cut short", TSimMedium::kDvdPlusRw,
       [&](TSimDrive& drive) {
         fs::copy_file(Path("disc.img"), Path("cut.iso"));
         fs::resize_file(Path("cut.iso"), 40 * 2048);
         drive.InsertDisc(Path("cut.iso").string());
       },
       "cut short"},
      {"zeroed root folder on a CD-R", TSimMedium::kCdR,
       [&](TSimDrive&) { zero_sector(Path("disc.img"), root_sector(Path("disc.img"), 17)); }, "corrupt"},
      {"zeroed ISO 9660 root folder on a DVD+R", TSimMedium::kDvdPlusR,
       [&](TSimDrive&) { zero_sector(Path("disc.img"), root_sector(Path("disc.img"), 16)); }, "corrupt"},
      {"image file whose Joliet root lost its entries", TSimMedium::kDvdPlusRw,
       [&](TSimDrive& drive) {
         fs::copy_file(Path("disc.img"), Path("cut.iso"));
         zero_sector(Path("cut.iso"), root_sector(Path("cut.iso"), 17), 68);  // "." and ".." stay
         drive.InsertDisc(Path("cut.iso").string());
       },
       "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto drive = NewDrive(c.medium);
    Burn(drive, "first", false);
    c.damage(*drive);
    drive->ClearCommands();
    const std::string inserted = fs::exists(Path("cut.iso")) ? pictova::test::ReadFile(Path("cut.iso")) : "";
    auto burner = NewComponent(drive, nullptr);
    burner->ClearFiles();
    EXPECT_EQ(burner->ImportSession(0, "\\"), -1);
    EXPECT_NE(burner->ErrorText().find(c.error), std::string::npos) << burner->ErrorText();
    if (!inserted.empty()) {
      EXPECT_EQ(pictova::test::ReadFile(Path("cut.iso")), inserted);
    }
    const auto cmds = drive->Commands();
    EXPECT_TRUE(std::none_of(cmds.begin(), cmds.end(), [](const TSimCommand& k) { return k.opcode() == 0x2A; }));
    EXPECT_EQ(drive->Sessions().size(), c.medium == TSimMedium::kDvdPlusRw ? 0u : 1u);
    drive.reset();
    fs::remove(Path("disc.img"));
    fs::remove(Path("cut.iso"));
  }
}

// ReplaceFile decides which copy of a name both sources hold stays, for
// imported entries as for added ones.
TEST_F(BurnSessionTest, ReplaceFileAppliesToTheImportedSession) {
  PICTOVA_REQUIRE_TOOL("isoinfo");
  fs::create_directories(Path("again/photos"));
  pictova::test::WriteFile(Path("again/photos/old.txt"), "added again\n");
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    auto drive = NewDrive(TSimMedium::kCdR);
    Burn(drive, "first", false);
    auto burner = NewComponent(drive, nullptr);
    burner->ClearFiles();
    ASSERT_TRUE(burner->AddDirectory("\\", Path("again").string(), 0, 1, "*.*"));
    burner->SetReplaceFile(replace);
    ASSERT_EQ(burner->ImportSession(0, "\\"), 1);
    ASSERT_GT(burner->BuildImageLayout(), 0u);
    done_ = {};
    ASSERT_TRUE(burner->StartBurn());
    ASSERT_TRUE(WaitForWriteDone());
    ASSERT_FALSE(done_.failed);
    const auto sessions = drive->Sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(Extract("/photos/old.txt", sessions[1].start),
              replace ? "first session\n" : "added again\n");
    fs::remove(Path("disc.img"));
  }
}

TEST_F(BurnSessionTest, ImportedDvdRwIsNotFormattedAgain) {
  PICTOVA_REQUIRE_TOOL("isoinfo");
  auto drive = NewDrive(TSimMedium::kDvdRw);
  Burn(drive, "first", false);  // formats the blank disc, then writes
  drive->ClearCommands();
  Burn(drive, "second", true);
  const auto cmds = drive->Commands();
  EXPECT_TRUE(std::none_of(cmds.begin(), cmds.end(),
                           [](const TSimCommand& c) { return c.opcode() == 0x04 && c.ok &&
                                                             (c.data_out[8] >> 2) == 0x15; }));
  // Restricted overwrite: the new descriptors reached block 0, the old
  // files are still there.
  EXPECT_EQ(Extract("/photos/old.txt", 0), "first session\n");
  EXPECT_EQ(Extract("/more/new.txt", 0), "second session\n");
}

TEST_F(BurnSessionTest, ImportedSequentialDvdRwGetsAnAppendedSessionInsteadOfAFormat) {
  PICTOVA_REQUIRE_TOOL("isoinfo");
  auto drive = NewDrive(TSimMedium::kDvdRw);
  drive->InjectSense(0x04, 0x05, 0x26, 0x00, 2);  // this drive will not format it
  Burn(drive, "first", false);
  ASSERT_EQ(drive->profile(), 0x0014);  // still sequential, one session
  drive->ClearCommands();
  Burn(drive, "second", true);
  const auto cmds = drive->Commands();
  EXPECT_TRUE(std::none_of(cmds.begin(), cmds.end(),
                           [](const TSimCommand& c) { return c.opcode() == 0x04; }));
  const auto sessions = drive->Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(Extract("/photos/old.txt", sessions[1].start), "first session\n");
  EXPECT_EQ(Extract("/more/new.txt", sessions[1].start), "second session\n");
}

// A later volume on rewritable media replaces the descriptors at block 0
// last. It carries no UDF bridge, so the first volume's UDF anchor and
// descriptors are made invalid: every reader takes the new ISO 9660 /
// Joliet tree, which holds both sessions' files.
TEST_F(BurnSessionTest, AppendedRewritableVolumeReadsTheSameInEveryReader) {
  PICTOVA_REQUIRE_TOOL("isoinfo");
  PICTOVA_REQUIRE_TOOL("xorriso");
  PICTOVA_REQUIRE_TOOL("7z");
  PICTOVA_REQUIRE_TOOL("udfinfo");
  for (TSimMedium medium : {TSimMedium::kDvdPlusRw, TSimMedium::kDvdRw}) {
    SCOPED_TRACE(static_cast<int>(medium));
    auto drive = NewDrive(medium);
    Burn(drive, "first", false);
    const std::string img = Path("disc.img").string();
    ASSERT_NE(Tool({"7z", "l", img}).out.find("Type = Udf"), std::string::npos);
    ASSERT_TRUE(Tool({"udfinfo", img}).ok());
    drive->ClearCommands();
    Burn(drive, "second", true);
    const auto cmds = drive->Commands();
    std::vector<std::uint32_t> lbas;
    for (const TSimCommand& c : cmds) {
      if (c.opcode() == 0x2A && c.ok) lbas.push_back(GetBE32(c.cdb.data() + 2));
    }
    ASSERT_GE(lbas.size(), 2u);
    EXPECT_GT(lbas.front(), 0u);
    EXPECT_EQ(std::count(lbas.begin(), lbas.end(), 0u), 1);
    EXPECT_EQ(Extract("/photos/old.txt", 0), "first session\n");
    EXPECT_EQ(Extract("/more/new.txt", 0), "second session\n");
    std::vector<std::uint8_t> disc = pictova::test::ReadBytes(Path("disc.img"));
    const std::string head(disc.begin(), disc.begin() + 32 * 2048);
    EXPECT_EQ(head.find("NSR02"), std::string::npos);
    // No anchor left at 256, and no UDF volume for udfinfo.
    EXPECT_TRUE(std::all_of(disc.begin() + 256 * 2048, disc.begin() + 257 * 2048,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_FALSE(Tool({"udfinfo", img}).ok());

    auto seven = Tool({"7z", "l", img});
    EXPECT_EQ(seven.out.find("Type = Udf"), std::string::npos) << seven.out;
    EXPECT_NE(seven.out.find("old.txt"), std::string::npos) << seven.out;
    EXPECT_NE(seven.out.find("new.txt"), std::string::npos) << seven.out;
    auto x = Tool({"7z", "x", "-y", "-o" + Path("out").string(), img});
    ASSERT_TRUE(x.ok()) << x.out << x.err;
    EXPECT_EQ(pictova::test::ReadFile(Path("out/photos/old.txt")), "first session\n");
    EXPECT_EQ(pictova::test::ReadFile(Path("out/more/new.txt")), "second session\n");
    auto xo = Tool({"xorriso", "-indev", img, "-find", "/", "-type", "f"});
    EXPECT_NE(xo.out.find("/photos/old.txt"), std::string::npos) << xo.out << xo.err;
    EXPECT_NE(xo.out.find("/more/new.txt"), std::string::npos) << xo.out << xo.err;
    fs::remove_all(Path("out"));
    fs::remove(Path("disc.img"));
  }
}

// A disc image file is a disc holding its sessions: inserted into the
// simulated drive, the new session goes after its volume and takes over its
// tree, as on a rewritable disc, so readers of the file see both.
TEST_F(BurnSessionTest, AnInsertedImageFileGetsASessionThatKeepsItsFiles) {
  PICTOVA_REQUIRE_TOOL("xorriso");
  PICTOVA_REQUIRE_TOOL("isoinfo");
  fs::create_directories(Path("src/old"));
  pictova::test::WriteFile(Path("src/old/keep.txt"), "kept\n");
  const std::string old_iso = Path("old.iso").string();
  const auto made =
      Tool({"xorriso", "-outdev", old_iso, "-joliet", "on", "-map", Path("src").string(), "/", "-commit"});
  ASSERT_TRUE(made.ok()) << made.err;
  const std::string old_bytes = pictova::test::ReadFile(old_iso);

  auto drive = NewDrive(TSimMedium::kDvdPlusRw);
  drive->InsertDisc(old_iso);
  Burn(drive, "second", true);
  const std::string img = Path("disc.img").string();
  const auto xo = Tool({"xorriso", "-indev", img, "-find", "/", "-type", "f"});
  ASSERT_TRUE(xo.ok()) << xo.err;
  EXPECT_NE(xo.out.find("/old/keep.txt"), std::string::npos) << xo.out;
  EXPECT_NE(xo.out.find("/more/new.txt"), std::string::npos) << xo.out;
  EXPECT_EQ(Extract("/old/keep.txt", 0), "kept\n");
  EXPECT_EQ(Extract("/more/new.txt", 0), "second session\n");
  // The image file itself is left as it was.
  EXPECT_EQ(pictova::test::ReadFile(old_iso), old_bytes);

  // A blank disc again: nothing of the image stays.
  drive->InsertDisc("");
  EXPECT_EQ(fs::file_size(img), 0u);
  Burn(drive, "first", false);
  const auto fresh = Tool({"xorriso", "-indev", img, "-find", "/", "-type", "f"});
  EXPECT_EQ(fresh.out.find("keep.txt"), std::string::npos) << fresh.out;
  EXPECT_NE(fresh.out.find("/photos/old.txt"), std::string::npos) << fresh.out;
}

}  // namespace
}  // namespace pictova::burner
