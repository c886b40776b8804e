/*
 * Checks the SCSI generic layer against files built in a scratch folder. The tests cover three
 * things: address text parsed into host, channel, target and lun; the bus listing drives from a
 * fake sysfs tree; and the transport opening paths and reporting commands it cannot send.
 * SgScsiBus takes a sysfs root and a device folder, so the tests point it at their own tree and
 * not the machine's.
 */
#include "platform/scsi_sg.h"

#include <sys/stat.h>

#include "tests/support/test_support.h"

namespace pictova::platform {
namespace {

using pictova::test::ScratchTest;
using pictova::test::WriteFile;
namespace fs = std::filesystem;

// Only exactly four colon-separated non-negative numbers with nothing trailing parse; the fields
// are compared only when parsing succeeds.
TEST(ScsiAddress, ParsesOnlyFourNumbers) {
  struct Case {
    const char* text;
    bool ok;
    int h, c, t, l;
  } cases[] = {
      {"2:0:0:0", true, 2, 0, 0, 0},   {"10:1:3:7", true, 10, 1, 3, 7},
      {"2:0:0", false, 0, 0, 0, 0},    {"2:0:0:0:0", false, 0, 0, 0, 0},
      {"host2", false, 0, 0, 0, 0},    {"2:-1:0:0", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},         {"2:0:0:0x", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ScsiDriveInfo d;
    EXPECT_EQ(ParseScsiAddress(c.text, &d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(d.host, c.h);
      EXPECT_EQ(d.channel, c.c);
      EXPECT_EQ(d.target, c.t);
      EXPECT_EQ(d.lun, c.l);
      EXPECT_TRUE(d.address_known);
    }
  }
}

class SgBusTest : public ScratchTest {
 protected:
  // Lays out <root>/class/block/<name>/device -> ../../devices/<addr> with a type file.
  void AddBlock(const std::string& name, const std::string& addr, const std::string& type) {
    // The bus reads the type file through the block entry's device link; in these tests type 5 is
    // a CD/DVD drive and 0 is not.
    fs::path devices = Path("sys/devices") / addr;
    fs::create_directories(devices);
    WriteFile(devices / "type", type + "\n");
    fs::path block = Path("sys/class/block") / name;
    fs::create_directories(block);
    fs::create_directory_symlink(devices, block / "device");
  }
};

// Expected order is numeric by name (sr2, sr4, sr10), not string order (sr10, sr2, sr4); sda and
// type-0 sr3 are dropped, while sr4 stays with address_known false.
TEST_F(SgBusTest, ListsOnlyCdDrivesInNumericOrderWithAddresses) {
  AddBlock("sr10", "3:0:1:0", "5");
  AddBlock("sr2", "1:0:0:0", "5");
  AddBlock("sda", "0:0:0:0", "0");
  AddBlock("sr3", "4:0:0:0", "0");  // not a CD/DVD drive
  AddBlock("sr4", "weird", "5");    // address not told
  SgScsiBus bus(Path("sys").string(), "/dev");
  auto drives = bus.ListDrives();
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].path, "/dev/sr2");
  EXPECT_TRUE(drives[0].address_known);
  EXPECT_EQ(drives[0].host, 1);
  EXPECT_EQ(drives[1].path, "/dev/sr4");
  EXPECT_FALSE(drives[1].address_known);
  EXPECT_EQ(drives[2].path, "/dev/sr10");
  EXPECT_EQ(drives[2].host, 3);
  EXPECT_EQ(drives[2].target, 1);
}

TEST_F(SgBusTest, MissingSysfsListsNothing) {
  SgScsiBus bus(Path("nothing-here").string(), "/dev");
  EXPECT_TRUE(bus.ListDrives().empty());
}

TEST_F(SgBusTest, OpenFallsBackToReadOnlyAndFailsCleanly) {
  // A folder opens read-only but never read-write: the fallback path.
  SgScsiTransport folder(dir_.path().string());
  EXPECT_TRUE(folder.OpenNow());
  EXPECT_TRUE(folder.read_only());
  // SG_IO on something that is no SCSI device is not delivered.
  ScsiCommand tur;
  tur.cdb_length = 6;
  // A six-byte CDB with all other fields default stands for a simple status command; on a folder
  // it is not even delivered.
  EXPECT_FALSE(folder.Execute(tur).delivered);

  // A device path that does not exist yields null rather than an exception.
  SgScsiBus bus(Path("sys").string(), Path("dev").string());
  EXPECT_EQ(bus.Open({Path("dev/sr0").string()}), nullptr);

  // A plain file opens read-write, so read_only is false, yet the command still fails.
  WriteFile(Path("plain"), "x");
  SgScsiTransport plain(Path("plain").string());
  EXPECT_TRUE(plain.OpenNow());
  EXPECT_FALSE(plain.read_only());
  EXPECT_FALSE(plain.Execute(tur).ok());
}

}  // namespace
}  // namespace pictova::platform
