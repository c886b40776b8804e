#include "burner/stale_udf.h"

#include <algorithm>
#include <array>

#include "burner/sectors.h"

namespace pictova::burner {

namespace {

constexpr std::uint32_t kAnchor = 256;
// Longest descriptor sequence followed; ours are 16 sectors.
constexpr std::uint32_t kMaxSequence = 64;

enum : std::uint16_t {
  kPrimaryVolume = 1,
  kAnchorPointer = 2,
  kPartition = 5,
  kLogicalVolume = 6,
  kTerminating = 8,
  kIntegrity = 9,
};

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// The descriptor's tag identifier when a valid tag for `sector` starts it,
// else 0.
std::uint16_t TagAt(const std::uint8_t* d, std::uint32_t sector) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    if (i != 4) sum = static_cast<std::uint8_t>(sum + d[i]);
  }
  const std::uint16_t id = Le16(d);
  if (sum != d[4] || id < kPrimaryVolume || id > kIntegrity) return 0;
  if (Le32(d + 12) != sector) return 0;
  return id;
}

}  // namespace

std::vector<std::uint32_t> StaleUdfSectors(const TSectorReader& read, std::uint32_t limit) {
  std::vector<std::uint32_t> out;
  std::array<std::uint8_t, kSectorSize> s{};
  if (kAnchor >= limit || !read(kAnchor, s.data()) || TagAt(s.data(), kAnchor) != kAnchorPointer) {
    return out;
  }
  out.push_back(kAnchor);
  struct Extent {
    std::uint32_t length, location;
  };
  std::vector<Extent> sequences = {{Le32(s.data() + 16), Le32(s.data() + 20)},
                                   {Le32(s.data() + 24), Le32(s.data() + 28)}};
  std::uint64_t partition_end = 0;
  // Walks one sequence, noting every descriptor found; stops at its
  // terminator or the first sector without a valid tag.
  // (By value: walking a sequence can add to `sequences`.)
  auto walk = [&](Extent e) {
    const std::uint32_t count =
        std::min<std::uint32_t>((e.length + kSectorSize - 1) / kSectorSize, kMaxSequence);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t sector = e.location + i;
      if (sector >= limit || !read(sector, s.data())) return;
      const std::uint16_t id = TagAt(s.data(), sector);
      if (id == 0) return;
      out.push_back(sector);
      if (id == kTerminating) return;
      if (id == kPartition) {
        partition_end = std::uint64_t{Le32(s.data() + 188)} + Le32(s.data() + 192);
      } else if (id == kLogicalVolume) {
        sequences.push_back({Le32(s.data() + 432), Le32(s.data() + 436)});
      }
    }
  };
  for (std::size_t i = 0; i < sequences.size(); ++i) walk(sequences[i]);
  // The closing anchor stands in the sector after the partition.
  if (partition_end > kAnchor && partition_end < limit) {
    const auto last = static_cast<std::uint32_t>(partition_end);
    if (read(last, s.data()) && TagAt(s.data(), last) == kAnchorPointer) out.push_back(last);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace pictova::burner
