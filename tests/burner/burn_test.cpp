// Whole burns onto the simulated drive, checked with independent tools.

#include <algorithm>

#include "tests/burner/burn_fixture.h"

namespace pictova::burner {
namespace {

namespace fs = std::filesystem;
// Runs an external command and returns its result; the checks below read `ok()`, `out` and `err`
// from it.
pictova::test::RunResult Tool(const std::vector<std::string>& argv) {
  return pictova::test::Run(argv);
}
using testing::BurnTest;

// One disc type to burn: `unformatted` makes the simulated drive report a blank that needs
// formatting, and `profile_after` is the profile the drive must report once the burn has finished.
struct MediumCase {
  const char* name;
  TSimMedium medium;
  bool unformatted;
  std::uint16_t profile_after;
};

class BurnRoundTrip : public BurnTest, public ::testing::WithParamInterface<MediumCase> {};

// Burns a staging tree onto the simulated drive, then reads the resulting `disc.img` with three
// outside tools and compares the extracted files with the source, byte for byte.
TEST_P(BurnRoundTrip, StagingTreeReadsBackWithIsoUdfAnd7z) {
  PICTOVA_REQUIRE_TOOL("isoinfo");
  PICTOVA_REQUIRE_TOOL("udfinfo");
  PICTOVA_REQUIRE_TOOL("7z");
  const MediumCase& mc = GetParam();
  fs::path staging = MakeStaging();
  auto drive = NewDrive(mc.medium);
  drive->SetUnformatted(mc.unformatted);
  auto burner = NewComponent(drive, nullptr);
  burner->SetVolumeID("PICTOVA");
  // 2 is the smallest cache the component accepts. Each write below carries 32 sectors of 2048
  // bytes (64 KiB), so the 2 MB ring holds 2 MiB / 64 KiB = 32 writes.
  burner->SetCacheSize(2);
  burner->ClearFiles();
  // Zero for both speeds sends the all-FFFF speed request (see `SpeedsFollowTheDrivesOwnSteps`).
  ASSERT_TRUE(burner->SetSpeeds(0, 0));
  ASSERT_TRUE(burner->AddDirectory("\\", staging.string(), 0, 1, "*.*"));
  ASSERT_GT(burner->BuildImageLayout(), 150u);
  ASSERT_TRUE(burner->StartBurn());
  // `StartBurn` returns once the burn is under way; `Burning()` stays true until the write thread
  // has finished.
  EXPECT_TRUE(burner->Burning());
  ASSERT_TRUE(WaitForWriteDone());
  EXPECT_EQ(done_.calls, 1);
  EXPECT_FALSE(done_.failed);
  // The write thread reports success, so the sender is not the component; the next check requires
  // the event to arrive on this test's thread.
  EXPECT_NE(done_.sender, burner.get());  // the write thread reports
  EXPECT_EQ(done_.thread, std::this_thread::get_id());
  EXPECT_FALSE(burner->Burning());
  EXPECT_EQ(drive->profile(), mc.profile_after);

  const std::string img = Path("disc.img").string();
  auto d = Tool({"isoinfo", "-d", "-i", img});
  ASSERT_TRUE(d.ok()) << d.err;
  EXPECT_NE(d.out.find("Volume id: PICTOVA"), std::string::npos) << d.out;
  auto j = Tool({"isoinfo", "-J", "-f", "-i", img});
  ASSERT_TRUE(j.ok()) << j.err;
  EXPECT_NE(j.out.find("/Holiday 2004/Beach/IMG_0001.JPG"), std::string::npos) << j.out;
  auto u = Tool({"udfinfo", img});
  EXPECT_TRUE(u.ok()) << u.err;
  // 7z extracts the image, and `diff -r` then requires every file and folder of the staging tree
  // to match.
  auto x = Tool({"7z", "x", "-y", "-o" + Path("out").string(), img});
  ASSERT_TRUE(x.ok()) << x.out << x.err;
  auto diff = Tool({"diff", "-r", staging.string(), Path("out").string()});
  EXPECT_TRUE(diff.ok()) << diff.out << diff.err;

  // Every data write went to consecutive addresses from the session start.
  std::uint32_t next = 0;
  std::uint32_t writes = 0;
  for (const TSimCommand& c : drive->Commands()) {
    // Only accepted WRITE(10) commands count: each must start at the next address (CDB bytes 2-5,
    // big-endian) and carry 32 sectors (bytes 7-8).
    if (c.opcode() != 0x2A || !c.ok) continue;
    EXPECT_EQ(GetBE32(c.cdb.data() + 2), next);
    EXPECT_EQ(GetBE16(c.cdb.data() + 7), 32);
    next += 32;
    ++writes;
  }
  EXPECT_GT(writes, 32u);  // more than the ring holds: it went round
  // A FORMAT UNIT command (0x04) must appear exactly when the case's blank is unformatted or the
  // medium is DVD-RW; DVD-RW is formatted even when `unformatted` is false.
  const auto cmds = drive->Commands();
  const bool formatted = std::any_of(cmds.begin(), cmds.end(),
                                     [](const TSimCommand& c) { return c.opcode() == 0x04; });
  EXPECT_EQ(formatted, mc.unformatted || mc.medium == TSimMedium::kDvdRw);
}

// Each instance takes its test name from the case's `name` field, for example
// `EachDiscType/BurnRoundTrip.StagingTreeReadsBackWithIsoUdfAnd7z/DvdRw`.
INSTANTIATE_TEST_SUITE_P(
    EachDiscType, BurnRoundTrip,
    ::testing::Values(MediumCase{"CdR", TSimMedium::kCdR, false, 0x0009},
                      MediumCase{"DvdR", TSimMedium::kDvdR, false, 0x0011},
                      MediumCase{"DvdPlusR", TSimMedium::kDvdPlusR, false, 0x001B},
                      MediumCase{"DvdPlusRw", TSimMedium::kDvdPlusRw, true, 0x001A},
                      MediumCase{"DvdRw", TSimMedium::kDvdRw, false, 0x0013}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pictova::burner

namespace pictova::burner {
namespace {

// A file removed after the layout was built makes `StartBurn` fail on the spot. Unlike a finished
// burn, the failure is reported once by the component itself, and no WRITE reaches the drive.
TEST_F(BurnTest, SmallTreeWithAVanishedFirstFileFailsBeforeTheStart) {
  fs::create_directories(Path("small"));
  pictova::test::WriteFile(Path("small/a.txt"), "a");
  pictova::test::WriteFile(Path("small/b.txt"), "b");
  auto drive = NewDrive(TSimMedium::kCdR);
  auto burner = NewComponent(drive, nullptr);
  burner->ClearFiles();
  ASSERT_TRUE(burner->AddDirectory("\\", Path("small").string(), 0, 1, "*.*"));
  ASSERT_GT(burner->BuildImageLayout(), 0u);
  fs::remove(Path("small/a.txt"));
  EXPECT_FALSE(burner->StartBurn());
  EXPECT_EQ(done_.calls, 1);
  EXPECT_TRUE(done_.failed);
  EXPECT_EQ(done_.sender, burner.get());
  for (const TSimCommand& c : drive->Commands()) EXPECT_NE(c.opcode(), 0x2A);
}

}  // namespace
}  // namespace pictova::burner

namespace pictova::burner {
namespace {

// What StartBurn asks of the drive before the write thread's first command
// (SYNCHRONIZE CACHE): disc type, write parameters, disc information, the
// DVD-RW format and its wait, then where the session starts.
TEST_F(BurnTest, StartBurnPreparesEachDiscType) {
  // Turns a command into its opcode in hex. For 0x51 and 0x52 it appends one more CDB byte, so
  // requests of the same command with different parameters can be told apart.
  auto op = [](const TSimCommand& c) {
    std::string s = testing::Hex(c.cdb.data(), 1);
    if (c.opcode() == 0x51) s += ":" + testing::Hex(c.cdb.data() + 8, 1);
    if (c.opcode() == 0x52) s += ":" + testing::Hex(c.cdb.data() + 5, 1);
    return s;
  };
  auto times = [](int n, const std::string& s) { return std::vector<std::string>(n, s); };
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Every disc type starts with these four commands; the entries in `cases` append what that type
  // needs next.
  const std::vector<std::string> common = {"46", "5A", "55", "51:40"};
  const std::vector<std::string> by_track = {"51:40", "52:01"};
  struct Case {
    const char* name;
    TSimMedium medium;
    std::vector<std::string> ops;
  } cases[] = {
      {"CdR", TSimMedium::kCdR, join({common, by_track})},
      {"DvdR", TSimMedium::kDvdR, join({common, by_track})},
      {"DvdPlusR", TSimMedium::kDvdPlusR, join({common, by_track})},
      // Quick format, then READ DISC INFORMATION while it runs (two polls).
      {"DvdRw", TSimMedium::kDvdRw, join({common, {"04"}, times(3, "51:2A"), by_track})},
      // The existing volume: descriptors 16-31, Joliet first, then primary.
      // Then the size of the disc.
      {"DvdPlusRw", TSimMedium::kDvdPlusRw,
       join({common, {"46", "5A", "55"}, times(32, "28"), {"52:01"}})},
  };
  // The 100000-byte file goes in through `FilesImage` with its size given, so each case burns only
  // a small image.
  pictova::test::WriteFile(Path("one.bin"), std::string(100000, '1'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case shares one fixture, so the previous case's write-done report is cleared first.
    done_ = {};
    auto drive = NewDrive(c.medium);
    auto burner = NewComponent(
        drive, std::make_unique<testing::FilesImage>(
                   std::vector<testing::FilesImage::Source>{{Path("one.bin").string(), 100000}}));
    ASSERT_GT(burner->BuildImageLayout(), 0u);
    // Clearing the commands here leaves only those issued by `StartBurn` and the write thread.
    drive->ClearCommands();
    ASSERT_TRUE(burner->StartBurn());
    ASSERT_TRUE(WaitForWriteDone());
    EXPECT_FALSE(done_.failed);
    std::vector<std::string> ops;
    for (const TSimCommand& cmd : drive->Commands()) {
      // The write thread's first command (0x35) marks the end of what `StartBurn` sent.
      if (cmd.opcode() == 0x35) break;
      ops.push_back(op(cmd));
    }
    EXPECT_EQ(ops, c.ops);
    fs::remove(Path("disc.img"));
  }
}

}  // namespace
}  // namespace pictova::burner
