#pragma once
// DOS date and time of zip headers: time in the low 16 bits (hours 15..11,
// minutes 10..5, seconds / 2 in 4..0), date in the high 16 bits (years since
// 1980 in 15..9, month 8..5, day 4..0), in local time. Times outside the
// format's 1980..2107 range are clamped to its first or last moment.

#include <cstdint>
#include <ctime>

namespace pictova::zip {

std::uint32_t ZaDosDateTime(std::time_t t);
std::uint32_t ZaCurrentDosDateTime();

}  // namespace pictova::zip
