// The component's properties and its device operations as the burn dialog
// uses them.

#include "burner/burner_component.h"
#include "burner/file_tree.h"

#include "tests/burner/burn_fixture.h"

namespace pictova::burner {
namespace {

using testing::BurnTest;
using testing::Hex;
namespace fs = std::filesystem;

// Each test gets a component on a simulated CD-R drive. The commands issued while setting up are
// cleared, so a test sees only the commands it caused.
class ComponentTest : public BurnTest {
 protected:
  void SetUp() override {
    drive_ = NewDrive(TSimMedium::kCdR);
    burner_ = NewComponent(drive_, nullptr);
    drive_->ClearCommands();
  }
  std::shared_ptr<TSimDrive> drive_;
  std::unique_ptr<TDAZEvuvezUdi> burner_;
};

// This component is built on an empty bus, so it finds no device and `ScanDevices` fails.
TEST_F(ComponentTest, Defaults) {
  TDAZEvuvezUdi c(nullptr, std::make_shared<TSimScsiBus>());
  EXPECT_TRUE(c.GetBurnProof());
  EXPECT_FALSE(c.GetTestWrite());
  EXPECT_FALSE(c.GetFinalizeDisc());
  EXPECT_FALSE(c.GetReplaceFile());
  EXPECT_EQ(c.GetVolumeID(), "DadadeRiroz");
  EXPECT_EQ(c.GetCacheSize(), 2u);
  EXPECT_TRUE(c.GetJolietFileSystem());
  EXPECT_TRUE(c.GetUDFBridge());
  EXPECT_EQ(c.GetBootImage(), "");
  EXPECT_EQ(c.GetVersion(), "1.0.0 (3/15/2005)");
  EXPECT_FALSE(c.OnWriteDone);
  EXPECT_FALSE(c.OnEraseDone);
  EXPECT_EQ(c.GetDeviceCount(), 0);
  EXPECT_FALSE(c.ScanDevices(""));
}

// Values from 2 to 2047 are kept as set. Anything outside that range falls back to 2 rather than
// being clamped: 1 gives 2, and 2048 and 0xFFFFFFFF give 2 as well.
TEST_F(ComponentTest, CacheSizeHasAFloorOfTwoMegabytes) {
  struct Case {
    std::uint32_t set, get;
  } cases[] = {{0, 2},       {1, 2},    {2, 2},    {3, 3},          {64, 64},
               {2047, 2047}, {2048, 2}, {4096, 2}, {0xFFFFFFFF, 2}};
  for (const Case& c : cases) {
    burner_->SetCacheSize(c.set);
    EXPECT_EQ(burner_->GetCacheSize(), c.get) << c.set;
  }
}

// A rescan resets test write, finalize, the requested write speed and the device selection. Burn
// proof keeps the false set above.
TEST_F(ComponentTest, ScanKeepsOnlyBurnProof) {
  burner_->SetTestWrite(true);
  burner_->SetFinalizeDisc(true);
  burner_->SetBurnProof(false);
  ASSERT_TRUE(burner_->SetSpeeds(1765, 1765));
  ASSERT_TRUE(burner_->ScanDevices(""));
  EXPECT_FALSE(burner_->GetTestWrite());
  EXPECT_FALSE(burner_->GetFinalizeDisc());
  EXPECT_FALSE(burner_->GetBurnProof());
  EXPECT_EQ(burner_->device().requested_write_speed, 0);
  EXPECT_EQ(burner_->device().selected_index(), -1);
}

TEST_F(ComponentTest, DeviceNamesAndSelection) {
  ASSERT_EQ(burner_->GetDeviceCount(), 1);
  EXPECT_EQ(burner_->GetDeviceName(0), "0:0:0,/dev/sr0: PICTOVA  SIMULATED DRIVE  1.00 ");
  // An index past the last device gives an empty name and cannot be selected.
  EXPECT_EQ(burner_->GetDeviceName(1), "");
  EXPECT_FALSE(burner_->SelectDevice(1));
  EXPECT_TRUE(burner_->SelectDevice(0));
}

// With "medium not present" injected, the single TEST UNIT READY fails, yet the method returns
// true and the drive is released afterwards.
TEST_F(ComponentTest, TestUnitReadyIsTrueWithoutADiscAndReleasesTheDrive) {
  drive_->InjectSense(0x00, 0x02, 0x3A, 0x00);  // medium not present
  const int released = drive_->releases();
  EXPECT_TRUE(burner_->TestUnitReady());
  EXPECT_GT(drive_->releases(), released);
  ASSERT_EQ(drive_->Commands().size(), 1u);
  EXPECT_FALSE(drive_->Commands()[0].ok);
}

TEST_F(ComponentTest, SpeedsFollowTheDrivesOwnSteps) {
  EXPECT_EQ(burner_->GetMaxWriteSpeed(), 7056);
  ASSERT_TRUE(burner_->SetSpeeds(0, 0));
  // Zero speeds go out as FFFF in both speed fields of the SET CD SPEED command.
  EXPECT_EQ(Hex(drive_->Commands().back().cdb), "BB 00 FF FF FF FF 00 00 00 00 00 00");
  // The dialog's list: n x 176.46 KB/s, read back after each request.
  std::vector<std::uint16_t> shown;
  // 7056 / 176.46 + 0.5 = 40.49, so there are 40 entries.
  const int n = static_cast<int>(burner_->GetMaxWriteSpeed() / 176.46 + 0.5);
  for (int d = 1; d <= n; ++d) {
    burner_->SetSpeeds(static_cast<std::uint16_t>(d * 176.46 + 0.5),
                       static_cast<std::uint16_t>(d * 176.46 + 0.5));
    shown.push_back(burner_->GetCurrentWriteSpeed());
  }
  EXPECT_EQ(n, 40);
  // The requests resolve to a drive step at or below them, or to the slowest step when below it.
  // d=1 asks 176 and gets 1764; d=20 asks 3529 and gets 3528; d=40 asks 7058 and gets 7056.
  EXPECT_EQ(shown.front(), 1764);  // below the slowest step: the slowest
  EXPECT_EQ(shown[19], 3528);      // 20x
  EXPECT_EQ(shown.back(), 7056);
}

// Only files of exactly 2048, 1228800, 1474560 or 2949120 bytes are accepted; any other size, or a
// missing file, leaves the boot image empty.
TEST_F(ComponentTest, BootImageTakesOnlyFloppyAndSectorSizes) {
  struct Case {
    std::size_t size;
    bool kept;
  } cases[] = {{2048, true}, {1228800, true}, {1474560, true}, {2949120, true},
               {2047, false}, {0, false},     {1474561, false}};
  for (const Case& c : cases) {
    const fs::path p = Path("boot" + std::to_string(c.size) + ".img");
    pictova::test::WriteFile(p, std::string(c.size, 'b'));
    // The image is cleared first, so a rejected size cannot leave the previous case's path behind
    // to be compared.
    burner_->SetBootImage("");
    burner_->SetBootImage(p.string());
    EXPECT_EQ(burner_->GetBootImage(), c.kept ? p.string() : "") << c.size;
  }
  burner_->SetBootImage(Path("missing.img").string());
  EXPECT_EQ(burner_->GetBootImage(), "");
}

// Adding under a folder that is not in the tree returns null. The root node is its own parent, and
// with the third argument at 1 the files go into a new child named after the source's last folder.
TEST_F(ComponentTest, AFolderNotInTheTreeTakesNothing) {
  TDAZEvuvezUdi c(nullptr, std::make_shared<TSimScsiBus>());
  c.ClearFiles();
  fs::create_directories(Path("src"));
  pictova::test::WriteFile(Path("src/a.txt"), "a");
  EXPECT_EQ(c.AddDirectory("\\missing", Path("src").string(), 0, 1, "*.*"), nullptr);
  const TDirNode* root = c.AddDirectory("\\", Path("src").string(), 0, 1, "*.*");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->parent, root);
  // Keeping the source path: the files go into its last folder.
  const TDirNode* kept = c.AddDirectory("\\", Path("src").string(), 1, 1, "*.*");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->joliet_name, u"src");
  EXPECT_NE(kept->parent, kept);
  EXPECT_GT(c.BuildImageLayout(), 150u);
}

// Without a layout, `StartBurn` fails before reporting anything and sends no command.
TEST_F(ComponentTest, StartBurnNeedsALayout) {
  EXPECT_FALSE(burner_->StartBurn());
  EXPECT_EQ(done_.calls, 0);
  EXPECT_TRUE(drive_->Commands().empty());
}

// After the rescan no device is selected, so `StartBurn` fails at once: one failed report from the
// component and no command sent.
TEST_F(ComponentTest, StartBurnWithoutADriveFailsAtOnce) {
  fs::create_directories(Path("src"));
  pictova::test::WriteFile(Path("src/a.txt"), "a");
  burner_->ClearFiles();
  ASSERT_NE(burner_->AddDirectory("\\", Path("src").string(), 0, 1, "*.*"), nullptr);
  ASSERT_GT(burner_->BuildImageLayout(), 0u);
  ASSERT_TRUE(burner_->ScanDevices(""));  // found, but none selected
  drive_->ClearCommands();
  EXPECT_FALSE(burner_->StartBurn());
  EXPECT_EQ(done_.calls, 1);
  EXPECT_TRUE(done_.failed);
  EXPECT_EQ(done_.sender, burner_.get());
  EXPECT_TRUE(drive_->Commands().empty());
}

}  // namespace
}  // namespace pictova::burner
