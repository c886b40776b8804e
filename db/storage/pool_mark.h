#pragma once
// A file's pool at one moment: every change, load or save of one of the
// file's blocks draws a new stamp from it, and every drop of its pool a new
// generation. While the file's mark equals one taken earlier, every byte
// its pool holds is as it was then: state derived from those bytes (a
// record copied out, a key count, a position) still stands.

#include <cstdint>

namespace pictova::db {

struct TPoolMark {
  std::uint64_t Stamp = 0;
  std::uint64_t Generation = 0;
  bool operator==(const TPoolMark&) const = default;
};

}  // namespace pictova::db
