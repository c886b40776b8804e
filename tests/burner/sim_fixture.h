/*
 * Test base that puts one simulated drive on a simulated SCSI bus, hands the bus to a TScsiDevice
 * with short timings, and records the command blocks the drive receives so tests can compare them
 * as hex text.
 */
#pragma once
// A TScsiDevice wired to simulated drives, with fast timings.

#include <memory>
#include <string>
#include <vector>

#include "burner/scsi_device.h"
#include "burner/sim_drive.h"
#include "tests/support/test_support.h"

namespace pictova::burner::testing {

// Shrinks every poll and retry delay to 1 ms and caps polling at 200 ms, so waits in the tested
// code cost almost nothing.
inline TBurnTimings FastTimings() {
  TBurnTimings t;
  t.poll_interval_ms = 1;
  t.poll_limit_ms = 200;
  t.write_retry_ms = 1;
  t.first_write_retry_ms = 1;
  t.reset_extra_ms = 1;
  return t;
}

// "5B 01 02 00 ..." for comparing command blocks and pages.
inline std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
inline std::string Hex(const std::vector<std::uint8_t>& v) { return Hex(v.data(), v.size()); }

class SimDeviceTest : public pictova::test::ScratchTest {
 protected:
  // One simulated drive at host 1, selected.
  std::shared_ptr<TSimDrive> Attach(TSimMedium medium, TScsiDevice* device = nullptr) {
    // The drive's disc image lives in the test's scratch folder; background polls are off so only
    // the device's own commands are recorded.
    drive_ = std::make_shared<TSimDrive>(medium, (dir_ / "disc.img").string());
    drive_->SetBackgroundPolls(0);
    bus_ = std::make_shared<TSimScsiBus>();
    platform::ScsiDriveInfo info;
    info.path = "/dev/sr0";
    info.address_known = true;
    info.host = 1;
    bus_->Add(drive_, info);
    device_ = std::make_unique<TScsiDevice>(bus_);
    device_->timings = FastTimings();
    EXPECT_TRUE(device_->ScanScsiDevices());
    EXPECT_TRUE(device_->SelectScsiDevice(0));
    // Scanning and selecting send commands too; clearing them here makes Cdbs() report only what
    // the test itself causes.
    drive_->ClearCommands();
    return drive_;
  }
  // Full CDBs the drive received, as hex.
  std::vector<std::string> Cdbs() const {
    std::vector<std::string> out;
    for (const TSimCommand& c : drive_->Commands()) out.push_back(Hex(c.cdb));
    return out;
  }

  std::shared_ptr<TSimDrive> drive_;
  std::shared_ptr<TSimScsiBus> bus_;
  std::unique_ptr<TScsiDevice> device_;
};

}  // namespace pictova::burner::testing
