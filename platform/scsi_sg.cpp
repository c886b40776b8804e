/*
 * Talks to optical drives through the Linux sg driver's SG_IO ioctl and finds them in sysfs.
 * SgScsiBus::ListDrives lists srN block entries of SCSI device type 5 (CD/DVD), ordered by N, with
 * their host:channel:target:lun address when known. Open turns one of them into an SgScsiTransport
 * that already holds an open descriptor. Execute reuses that descriptor and reopens it after
 * Release.
 */
#include "platform/scsi_sg.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace pictova::platform {

namespace fs = std::filesystem;

SgScsiTransport::SgScsiTransport(std::string device_path) : path_(std::move(device_path)) {}

SgScsiTransport::~SgScsiTransport() { Release(); }

// Resetting fd_ to -1 lets a later OpenNow reopen and keeps the destructor from closing twice.
void SgScsiTransport::Release() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Tries read-write, then read-only; read_only_ records which worked, and a failure leaves fd_
// negative so the next call tries again.
bool SgScsiTransport::OpenNow() {
  if (fd_ >= 0) return true;
  // Non-blocking so that a drive without a medium still opens.
  fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  read_only_ = false;
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    read_only_ = fd_ >= 0;
  }
  return fd_ >= 0;
}

// An undelivered outcome means no status from the device is known: the open or the ioctl failed,
// or the host reported an error.
ScsiOutcome SgScsiTransport::Execute(const ScsiCommand& command) {
  ScsiOutcome outcome;
  if (!OpenNow()) return outcome;
  std::array<std::uint8_t, 32> sense{};
  sg_io_hdr_t hdr{};
  hdr.interface_id = 'S';
  switch (command.direction) {
    case ScsiDirection::kIn: hdr.dxfer_direction = SG_DXFER_FROM_DEV; break;
    case ScsiDirection::kOut: hdr.dxfer_direction = SG_DXFER_TO_DEV; break;
    case ScsiDirection::kNone: hdr.dxfer_direction = SG_DXFER_NONE; break;
  }
  // A zero data length forces no transfer whatever the direction, so the header carries no length
  // or buffer.
  if (command.data_length == 0) hdr.dxfer_direction = SG_DXFER_NONE;
  hdr.cmd_len = command.cdb_length;
  hdr.cmdp = const_cast<unsigned char*>(command.cdb.data());
  hdr.mx_sb_len = 24;
  hdr.sbp = sense.data();
  hdr.dxfer_len = hdr.dxfer_direction == SG_DXFER_NONE ? 0 : command.data_length;
  hdr.dxferp = hdr.dxfer_direction == SG_DXFER_NONE ? nullptr : command.data;
  hdr.timeout = command.timeout_ms ? command.timeout_ms : kDefaultTimeoutMs;
  int rc;
  do {
    rc = ::ioctl(fd_, SG_IO, &hdr);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0 || hdr.host_status != 0) return outcome;
  outcome.delivered = true;
  outcome.status = hdr.status;
  if (hdr.sb_len_wr > 0) {
    std::copy_n(sense.begin(), std::min<std::size_t>(hdr.sb_len_wr, 24), outcome.sense.begin());
    // A sense report with a clean status byte is still a failed command.
    if (outcome.status == kScsiStatusGood) outcome.status = kScsiStatusCheckCondition;
  } else if (outcome.status == kScsiStatusGood && (hdr.driver_status & 0x0F) != 0) {
    // A good status with no sense but a driver error in driver_status's low four bits counts as
    // undelivered.
    outcome.delivered = false;
  }
  return outcome;
}

// Parses exactly four non-negative decimals joined by colons, e.g. "1:0:0:0"; anything else
// returns false and leaves drive unchanged.
bool ParseScsiAddress(const std::string& text, ScsiDriveInfo* drive) {
  int parts[4];
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 4; ++i) {
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc() || parts[i] < 0) return false;
    p = next;
    if (i < 3) {
      if (p == end || *p != ':') return false;
      ++p;
    }
  }
  if (p != end) return false;
  drive->host = parts[0];
  drive->channel = parts[1];
  drive->target = parts[2];
  drive->lun = parts[3];
  drive->address_known = true;
  return true;
}

SgScsiBus::SgScsiBus(std::string sysfs_root, std::string dev_root)
    : sysfs_root_(std::move(sysfs_root)), dev_root_(std::move(dev_root)) {}

std::vector<ScsiDriveInfo> SgScsiBus::ListDrives() {
  std::vector<std::pair<int, ScsiDriveInfo>> found;
  std::error_code ec;
  fs::path block = fs::path(sysfs_root_) / "class" / "block";
  for (fs::directory_iterator it(block, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Only "sr" followed by digits alone, e.g. "sr0" or "sr12"; the number orders the result.
    if (name.size() < 3 || name.compare(0, 2, "sr") != 0) continue;
    int number = 0;
    auto [p, err] = std::from_chars(name.data() + 2, name.data() + name.size(), number);
    if (err != std::errc() || p != name.data() + name.size()) continue;
    std::ifstream type_file(it->path() / "device" / "type");
    int type = -1;
    if (!(type_file >> type) || type != 5) continue;
    ScsiDriveInfo drive;
    drive.path = (fs::path(dev_root_) / name).string();
    std::error_code link_ec;
    fs::path target = fs::canonical(it->path() / "device", link_ec);
    // If the link cannot be resolved or parsed, the drive is still listed, without its address.
    if (!link_ec) ParseScsiAddress(target.filename().string(), &drive);
    found.emplace_back(number, std::move(drive));
  }
  // Sorted by number, so sr2 precedes sr10, which a name sort would not give.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ScsiDriveInfo> drives;
  for (auto& [number, drive] : found) drives.push_back(std::move(drive));
  return drives;
}

std::unique_ptr<ScsiTransport> SgScsiBus::Open(const ScsiDriveInfo& drive) {
  auto transport = std::make_unique<SgScsiTransport>(drive.path);
  // Null when neither open mode works.
  if (!transport->OpenNow()) return nullptr;
  return transport;
}

}  // namespace pictova::platform
