#pragma once
// One SCSI command to one device, and the place where devices are found.
//
// ScsiTransport carries a command descriptor block with an optional data
// buffer to a single device and reports what the device answered. It never
// throws: a command that could not be delivered comes back with
// `delivered == false`. The caller owns the data buffer, which must stay
// valid for the duration of Execute. One command at a time per transport.
//
// ScsiBus lists the CD/DVD drives it can reach and opens transports to them.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pictova::platform {

enum class ScsiDirection : std::uint8_t { kNone, kIn, kOut };

struct ScsiCommand {
  std::array<std::uint8_t, 16> cdb{};
  std::uint8_t cdb_length = 0;  // 6, 10 or 12
  ScsiDirection direction = ScsiDirection::kNone;
  std::uint8_t* data = nullptr;
  std::uint32_t data_length = 0;
  std::uint32_t timeout_ms = 0;  // 0: the transport's default
};

// SCSI status bytes the callers look at.
inline constexpr std::uint8_t kScsiStatusGood = 0x00;
inline constexpr std::uint8_t kScsiStatusCheckCondition = 0x02;
inline constexpr std::uint8_t kScsiStatusBusy = 0x08;

struct ScsiOutcome {
  bool delivered = false;    // the command reached the device
  std::uint8_t status = 0;   // SCSI status byte
  std::array<std::uint8_t, 32> sense{};  // fixed-format sense data, zero when none
  bool ok() const { return delivered && status == kScsiStatusGood; }
};

class ScsiTransport {
 public:
  virtual ~ScsiTransport() = default;
  virtual ScsiOutcome Execute(const ScsiCommand& command) = 0;
  // Releases the device handle; the next command opens it again.
  virtual void Release() = 0;
};

// A drive as the bus found it. `address_known` is false when the system
// would not tell its host/target/LUN address; those fields are then 0.
struct ScsiDriveInfo {
  std::string path;  // e.g. "/dev/sr0"
  bool address_known = false;
  int host = 0;
  int channel = 0;
  int target = 0;
  int lun = 0;
};

class ScsiBus {
 public:
  virtual ~ScsiBus() = default;
  // CD/DVD drives (peripheral device type 5) in a stable order.
  virtual std::vector<ScsiDriveInfo> ListDrives() = 0;
  // A transport for the drive, or nullptr when it cannot be opened at all.
  virtual std::unique_ptr<ScsiTransport> Open(const ScsiDriveInfo& drive) = 0;
};

// Helpers for fixed-format sense data (response codes 70h/71h).
inline std::uint8_t SenseKey(const std::array<std::uint8_t, 32>& s) { return s[2] & 0x0F; }
inline std::uint8_t SenseAsc(const std::array<std::uint8_t, 32>& s) { return s[12]; }
inline std::uint8_t SenseAscq(const std::array<std::uint8_t, 32>& s) { return s[13]; }

}  // namespace pictova::platform
