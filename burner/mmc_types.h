#pragma once
// Values the MMC operations share: disc types from the drive's current
// profile, the track information and capabilities page in host order, and
// big-endian field helpers (CDBs and MMC pages are most significant byte
// first).

#include <array>
#include <cstdint>

#include "burner/byte_order.h"

namespace pictova::burner {

enum class TDiscType : int {
  kUnknown = 0,
  kCdRom = 1,
  kCdR = 2,
  kCdRw = 3,
  kDvdRom = 4,
  kDvdR = 5,
  kDvdRam = 6,
  kDvdRwRestricted = 8,
  kDvdRwSequential = 9,
  kDvdPlusRw = 10,
  kDvdPlusR = 11,
  kDvdPlusRDl = 12,
  kDdcdRom = 13,
  kDdcdR = 14,
  kDdcdRw = 15,
};

TDiscType DiscTypeFromProfile(std::uint16_t profile);

// Media whose blocks can be written again in place.
inline bool IsOverwritable(TDiscType t) {
  return t == TDiscType::kDvdPlusRw || t == TDiscType::kDvdRwRestricted ||
         t == TDiscType::kDvdRwSequential || t == TDiscType::kDvdRam;
}
// DVD types that take SET STREAMING.
inline bool UsesStreaming(TDiscType t) {
  return t == TDiscType::kDvdR || t == TDiscType::kDvdRwRestricted ||
         t == TDiscType::kDvdRwSequential || t == TDiscType::kDvdPlusRw ||
         t == TDiscType::kDvdPlusR || t == TDiscType::kDvdPlusRDl;
}

struct TTrackInformation {
  std::array<std::uint8_t, 38> raw{};
  std::uint16_t data_length = 0;
  std::uint32_t track_start = 0;
  std::uint32_t next_writable = 0;
  std::uint32_t free_blocks = 0;
  std::uint32_t fixed_packet_size = 0;
  std::uint32_t track_size = 0;
  std::uint32_t last_recorded = 0;
};

// Mode page 2Ah as last read, speeds in KB/s.
struct TCapabilities {
  std::array<std::uint8_t, 64> page{};
  std::uint16_t max_read_speed = 0;
  std::uint16_t current_read_speed = 0;
  std::uint16_t max_write_speed = 0;
  std::uint16_t current_write_speed = 0;
  bool underrun_free() const { return (page[4] & 0x80) != 0; }
};

struct TUtcTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
TUtcTime CurrentUtcTime();

}  // namespace pictova::burner
