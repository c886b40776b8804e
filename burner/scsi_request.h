#pragma once
// The execute-command request every MMC wrapper fills in and hands to
// TScsiDevice::ExecuteScsiCommand: flags, lengths, the caller's data buffer
// and the CDB in; status, target status and sense data out. The buffer is
// the caller's and must outlive the call.

#include <array>
#include <cstdint>

namespace pictova::burner {

inline constexpr std::uint8_t kSrbExecuteCommand = 2;
inline constexpr std::uint8_t kSrbStatusPending = 0;
inline constexpr std::uint8_t kSrbStatusDone = 1;
inline constexpr std::uint8_t kSrbStatusError = 4;

inline constexpr std::uint8_t kSrbDirIn = 0x08;
inline constexpr std::uint8_t kSrbDirOut = 0x10;
inline constexpr std::uint8_t kSrbEventNotify = 0x40;
inline constexpr std::uint8_t kSrbFlagsIn = kSrbEventNotify | kSrbDirIn;    // 48h
inline constexpr std::uint8_t kSrbFlagsOut = kSrbEventNotify | kSrbDirOut;  // 50h
inline constexpr std::uint8_t kSrbFlagsNone = kSrbEventNotify;              // 40h

inline constexpr std::uint8_t kTargetStatusBusy = 0x08;
inline constexpr std::uint8_t kSenseLength = 24;

struct TScsiRequest {
  std::uint8_t command = kSrbExecuteCommand;
  std::uint8_t status = kSrbStatusPending;
  std::uint8_t host_adapter = 0;
  std::uint8_t flags = kSrbFlagsNone;
  std::uint8_t target = 0;
  std::uint8_t lun = 0;
  std::uint32_t data_length = 0;
  std::uint8_t* data = nullptr;
  std::uint8_t sense_length = kSenseLength;
  std::uint8_t cdb_length = 0;
  std::uint8_t target_status = 0;
  std::array<std::uint8_t, 16> cdb{};
  std::array<std::uint8_t, 32> sense{};
};

}  // namespace pictova::burner
