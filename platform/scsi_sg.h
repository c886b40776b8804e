#pragma once
// Linux SCSI generic access to CD/DVD drives.
//
// SgScsiBus finds drives through sysfs: every <sysfs>/class/block/sr*
// whose device/type reads 5, in numeric order of the sr number; the address
// comes from the name of the device's H:C:T:L folder. SgScsiTransport sends
// commands with the SG_IO ioctl on the block device, opened read-write and
// non-blocking, falling back to read-only (the "cdrom" group's usual
// rights are enough). The handle is opened lazily and kept until Release.

#include <string>

#include "platform/scsi_transport.h"

namespace pictova::platform {

class SgScsiTransport final : public ScsiTransport {
 public:
  // Default timeout for commands that do not carry one.
  static constexpr std::uint32_t kDefaultTimeoutMs = 12'000'000;

  explicit SgScsiTransport(std::string device_path);
  ~SgScsiTransport() override;
  SgScsiTransport(const SgScsiTransport&) = delete;
  SgScsiTransport& operator=(const SgScsiTransport&) = delete;

  ScsiOutcome Execute(const ScsiCommand& command) override;
  void Release() override;

  // Opens the device now; false when neither read-write nor read-only works.
  bool OpenNow();
  bool read_only() const { return read_only_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool read_only_ = false;
};

class SgScsiBus final : public ScsiBus {
 public:
  // `sysfs_root` and `dev_root` are replaceable so tests can lay out a tree.
  explicit SgScsiBus(std::string sysfs_root = "/sys", std::string dev_root = "/dev");
  std::vector<ScsiDriveInfo> ListDrives() override;
  std::unique_ptr<ScsiTransport> Open(const ScsiDriveInfo& drive) override;

 private:
  std::string sysfs_root_;
  std::string dev_root_;
};

// Parses "H:C:T:L"; false when the text is not four non-negative numbers.
bool ParseScsiAddress(const std::string& text, ScsiDriveInfo* drive);

}  // namespace pictova::platform
