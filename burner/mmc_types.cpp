/*
 * Maps GET CONFIGURATION current-profile codes to TDiscType, with any unlisted code giving
 * kUnknown, and reads the current time in UTC.
 */
#include "burner/mmc_types.h"

#include <ctime>

namespace pictova::burner {

TDiscType DiscTypeFromProfile(std::uint16_t profile) {
  switch (profile) {
    case 0x0008: return TDiscType::kCdRom;
    case 0x0009: return TDiscType::kCdR;
    case 0x000A: return TDiscType::kCdRw;
    case 0x0010: return TDiscType::kDvdRom;
    case 0x0011: return TDiscType::kDvdR;
    case 0x0012: return TDiscType::kDvdRam;
    case 0x0013: return TDiscType::kDvdRwRestricted;
    case 0x0014: return TDiscType::kDvdRwSequential;
    case 0x001A: return TDiscType::kDvdPlusRw;
    case 0x001B: return TDiscType::kDvdPlusR;
    case 0x002B: return TDiscType::kDvdPlusRDl;
    case 0x0020: return TDiscType::kDdcdRom;
    case 0x0021: return TDiscType::kDdcdR;
    case 0x0022: return TDiscType::kDdcdRw;
    default: return TDiscType::kUnknown;
  }
}

TUtcTime CurrentUtcTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // gmtime_r is POSIX. tm counts years from 1900 and months from 0, hence the offsets below.
  gmtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace pictova::burner
