#pragma once
// Thread identity, millisecond ticks, the operating-system version and GUID
// texts. Each call is one system call; none fails observably.

#include <cstdint>
#include <string>

#include "db/core/field_types.h"

namespace pictova::db {

std::uint32_t OSGetThreadID();

// Milliseconds of the monotonic clock, advancing in steps of the kernel's
// timer tick (a few ms); wraps after about 49.7 days.
std::uint32_t OSGetTickCount();
// later - earlier in 32-bit arithmetic, so one wrap in between is harmless.
std::uint32_t TickDifference(std::uint32_t earlier, std::uint32_t later);

// The kernel's major and minor version read as one decimal number ("6" and
// "1" give 6.1, "5" and "15" give 5.15), as a currency value (4 decimals).
TCurrency OSGetVersionNumber();
// The platform family: always 2, never the one whose case mapping needs a
// separate buffer.
std::uint32_t OSGetPlatformId();

// A new random GUID in registry form: upper case, in braces, 38 characters.
std::string CreateGuidString();

}  // namespace pictova::db
