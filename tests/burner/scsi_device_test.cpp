/*
 * Tests TScsiDevice's scan, selection and command dispatch against a simulated SCSI bus. The
 * fixture builds CD-R sim drives backed by files under dir_ and ScsiDriveInfo entries with or
 * without a host address; each test adds them to a TSimScsiBus, builds a TScsiDevice over it and
 * checks the drive list, its text, the commands drives record and the device's fields. Commands
 * only reach a drive after a scan and a successful selection.
 */
#include "burner/scsi_device.h"

#include "tests/burner/sim_fixture.h"

namespace pictova::burner {
namespace {

using testing::SimDeviceTest;

class ScsiDeviceTest : public SimDeviceTest {
 protected:
  // Each drive gets its own image file in the test's folder.
  std::shared_ptr<TSimDrive> NewDrive(const std::string& name) {
    return std::make_shared<TSimDrive>(TSimMedium::kCdR, (dir_ / name).string());
  }
  // A negative host leaves address_known false, as for a drive whose address is not reported.
  static platform::ScsiDriveInfo Info(const std::string& path, int host = -1) {
    platform::ScsiDriveInfo i;
    i.path = path;
    if (host >= 0) {
      i.address_known = true;
      i.host = host;
    }
    return i;
  }
};

// The drive that cannot be opened is left out, and the disk-type drive is listed with blank
// identification text. The addressed sr1 comes first; the unaddressed sr0 and sr3 get hosts 2 and
// 3. Indexes out of range give empty text, and a scan selects nothing.
TEST_F(ScsiDeviceTest, ScanOrdersDrivesWithoutAddressAfterTheOthers) {
  auto bus = std::make_shared<TSimScsiBus>();
  bus->Add(NewDrive("a.img"), Info("/dev/sr0"));     // address not told
  bus->Add(NewDrive("b.img"), Info("/dev/sr1", 1));  // port 1
  bus->Add(nullptr, Info("/dev/sr2", 0));            // cannot be opened
  auto other = NewDrive("c.img");
  other->SetInquiryDeviceType(0);  // answers as a disk
  bus->Add(other, Info("/dev/sr3"));
  TScsiDevice device(bus);
  ASSERT_TRUE(device.ScanScsiDevices());
  ASSERT_EQ(device.DeviceCount(), 3);
  EXPECT_EQ(device.DeviceText(0), "1:0:0,/dev/sr1: PICTOVA  SIMULATED DRIVE  1.00 ");
  EXPECT_EQ(device.DeviceText(1), "2:0:0,/dev/sr0: PICTOVA  SIMULATED DRIVE  1.00 ");
  EXPECT_EQ(device.DeviceText(2), "3:0:0,/dev/sr3:    ");
  EXPECT_EQ(device.Device(1)->host_adapter, 2);
  EXPECT_EQ(device.DeviceText(3), "");
  EXPECT_EQ(device.DeviceText(-1), "");
  EXPECT_EQ(device.selected_index(), -1);
}

TEST_F(ScsiDeviceTest, ScanWithoutDrivesFindsNothingFurther) {
  TScsiDevice device(std::make_shared<TSimScsiBus>());
  EXPECT_FALSE(device.ScanScsiDevices());
  EXPECT_EQ(device.DeviceCount(), 0);
  EXPECT_FALSE(device.SelectScsiDevice(0));
}

// 30 entries of one drive are cut to kMaxScsiDevices.
TEST_F(ScsiDeviceTest, ListHoldsAtMost26Drives) {
  auto bus = std::make_shared<TSimScsiBus>();
  auto drive = NewDrive("a.img");
  for (int i = 0; i < 30; ++i) bus->Add(drive, Info("/dev/sr" + std::to_string(i), i));
  TScsiDevice device(bus);
  ASSERT_TRUE(device.ScanScsiDevices());
  EXPECT_EQ(device.DeviceCount(), kMaxScsiDevices);
}

TEST_F(ScsiDeviceTest, NothingSelectedSendsNothing) {
  auto bus = std::make_shared<TSimScsiBus>();
  auto drive = NewDrive("a.img");
  bus->Add(drive, Info("/dev/sr0", 0));
  TScsiDevice device(bus);
  TScsiRequest r;
  // Before any scan there is no drive to send to, so the request fails at once.
  EXPECT_EQ(device.ExecuteScsiCommand(r), kSrbStatusError);  // before any scan
  ASSERT_TRUE(device.ScanScsiDevices());
  drive->ClearCommands();
  EXPECT_FALSE(device.TestUnitReady());
  // Index 1 does not exist, so the selection fails and the following command still sends nothing.
  EXPECT_FALSE(device.SelectScsiDevice(1));
  EXPECT_FALSE(device.TestUnitReady());
  EXPECT_TRUE(drive->Commands().empty());
}

TEST_F(ScsiDeviceTest, SelectSendsInquiryAndReadsCapabilitiesTwice) {
  auto drive = NewDrive("a.img");
  auto bus = std::make_shared<TSimScsiBus>();
  bus->Add(drive, Info("/dev/sr0", 0));
  TScsiDevice device(bus);
  ASSERT_TRUE(device.ScanScsiDevices());
  drive->ClearCommands();
  ASSERT_TRUE(device.SelectScsiDevice(0));
  auto cmds = drive->Commands();
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(testing::Hex(cmds[0].cdb), "12 00 00 00 40 00");
  // The CDB asks for 64 bytes (40h) while the request's buffer length is 256. The capabilities
  // page 2Ah is read twice, first with page-control bits 80h set (AAh), then plain.
  EXPECT_EQ(cmds[0].length, 256u);
  EXPECT_EQ(testing::Hex(cmds[1].cdb), "5A 00 AA 00 00 00 00 00 80 00");
  EXPECT_EQ(testing::Hex(cmds[2].cdb), "5A 00 2A 00 00 00 00 00 80 00");
  EXPECT_EQ(device.vendor(), "PICTOVA ");
  EXPECT_EQ(device.product(), "SIMULATED DRIVE ");
  EXPECT_EQ(device.MaxWriteSpeed(), 7056);
  EXPECT_EQ(device.CurrentWriteSpeed(), 7056);
  EXPECT_TRUE(device.capabilities().underrun_free());
}

// A scan resets test_write, finalize_disc, both requested speeds and the selection; burn_proof
// stays as it was set.
TEST_F(ScsiDeviceTest, ScanClearsOptionsButKeepsBurnProof) {
  Attach(TSimMedium::kCdR);
  device_->test_write = true;
  device_->finalize_disc = true;
  device_->burn_proof = false;
  device_->SetSpeeds(1765, 1765);
  ASSERT_TRUE(device_->ScanScsiDevices());
  EXPECT_FALSE(device_->test_write);
  EXPECT_FALSE(device_->finalize_disc);
  EXPECT_FALSE(device_->burn_proof);
  EXPECT_EQ(device_->requested_read_speed, 0);
  EXPECT_EQ(device_->requested_write_speed, 0);
  EXPECT_EQ(device_->selected_index(), -1);
}

TEST_F(ScsiDeviceTest, SenseBusyFlagAndHandleRelease) {
  Attach(TSimMedium::kCdR);
  // Sense 02/04/01 shows in last_asc and last_ascq but does not set busy; the busy injection fails
  // one command, and the next success clears busy and the sense.
  drive_->InjectSense(0x00, 0x02, 0x04, 0x01);
  EXPECT_FALSE(device_->TestUnitReady());
  EXPECT_EQ(device_->last_asc(), 0x04);
  EXPECT_EQ(device_->last_ascq(), 0x01);
  EXPECT_FALSE(device_->busy());
  drive_->InjectSense(0x00, 0, 0, 0, 1, /*busy=*/true);
  EXPECT_FALSE(device_->TestUnitReady());
  EXPECT_TRUE(device_->busy());
  EXPECT_TRUE(device_->TestUnitReady());
  EXPECT_FALSE(device_->busy());
  EXPECT_EQ(device_->last_asc(), 0);

  const int before = drive_->releases();
  // With close_after_command the handle is released after each command, and the next command still
  // succeeds on a reopened handle.
  device_->set_close_after_command(true);
  EXPECT_TRUE(device_->TestUnitReady());
  EXPECT_GT(drive_->releases(), before);
  EXPECT_TRUE(device_->TestUnitReady());  // opened again
}

TEST_F(ScsiDeviceTest, RequestCarriesSelectionAndDirection) {
  Attach(TSimMedium::kCdR);
  std::uint8_t buf[64];
  TScsiRequest r;
  r.flags = 0x00;  // neither in nor out
  r.cdb_length = 6;
  r.cdb[0] = 0x00;
  r.data = buf;
  r.data_length = 0;
  // flags 0 gives ScsiDirection::kNone; host_adapter and sense_length are filled in by the device
  // though the request left them unset.
  EXPECT_EQ(device_->ExecuteScsiCommand(r), kSrbStatusDone);
  EXPECT_EQ(r.host_adapter, 1);
  EXPECT_EQ(r.sense_length, 24);
  auto cmds = drive_->Commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].direction, platform::ScsiDirection::kNone);
}

}  // namespace
}  // namespace pictova::burner
