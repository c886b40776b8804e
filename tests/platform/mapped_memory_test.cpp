// Large blocks mapped from the system: zeros until written, huge-page
// sized ones on a huge-page boundary.
#include "platform/mapped_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using namespace pictova::platform;

TEST(MappedMemory, BlocksReadAsZerosAndHugePageSizedOnesStartOnABoundary) {
  const struct {
    std::size_t bytes;
    bool huge;
    bool aligned;
  } cases[] = {{4096, true, false},
               {kHugePageBytes, true, true},
               {3 * kHugePageBytes, true, true},
               {kHugePageBytes + 4096, true, false},
               // Without huge pages: no boundary asked for, the same zeros.
               {4096, false, false},
               {kHugePageBytes, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << (c.huge ? " huge" : " small pages"));
    auto* block = static_cast<std::uint8_t*>(MapMemory(c.bytes, c.huge));
    ASSERT_NE(block, nullptr);
    if (c.aligned) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePageBytes, 0u);
    }
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[c.bytes - 1], 0);
    PopulateMemory(block, c.bytes);
    std::memset(block, 7, c.bytes);
    EXPECT_EQ(block[c.bytes / 2], 7);
    UnmapMemory(block, c.bytes);
  }
  EXPECT_EQ(MapMemory(0), nullptr);
  UnmapMemory(nullptr, 10);
}

}  // namespace
