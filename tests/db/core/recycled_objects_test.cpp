// Containers given back on a thread pass on their memory, never their
// elements, and only small ones are kept. Freed blocks are kept up to a
// limit and handed out again, the last kept first.

#include "db/core/recycled_objects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "db/core/memory_blocks.h"

namespace pictova::db {
namespace {

// Its own element type, so that no other code on the thread shares the list.
struct TItem {
  int Value = 0;
};
using TItems = std::vector<TItem>;
using TKept = TKeptCapacity<TItems, 2, 1024>;

TEST(KeptCapacityTest, PassesOnMemoryWithoutElements) {
  std::thread([] {
    TItems first(10, TItem{7});
    TKept::Give(first);
    EXPECT_TRUE(first.empty());
    TItems next;
    TKept::Take(next);
    EXPECT_TRUE(next.empty());
    if (!kAddressSanitizer) {
      EXPECT_GE(next.capacity(), 10u);
    }
    // Nothing is left to take: the next container starts without memory.
    TItems other;
    TKept::Take(other);
    EXPECT_EQ(other.capacity(), 0u);
  }).join();
}

TEST(KeptCapacityTest, KeepsNeitherLargeContainersNorMoreThanItsLimit) {
  std::thread([] {
    TItems large(1024);
    TKept::Give(large);
    TItems a(4), b(4), c(4);
    TKept::Give(a);
    TKept::Give(b);
    TKept::Give(c);
    std::size_t taken = 0;
    for (int i = 0; i < 4; ++i) {
      TItems into;
      TKept::Take(into);
      EXPECT_TRUE(into.empty());
      EXPECT_LT(into.capacity(), 1024u);
      if (into.capacity() != 0) ++taken;
    }
    EXPECT_EQ(taken, kAddressSanitizer ? 0u : 2u);
  }).join();
}

TEST(KeptBlocksTest, KeepsUpToItsLimitAndHandsOutTheLastKeptFirst) {
  struct TCase {
    std::size_t Given;
    std::size_t Kept;
  };
  for (const TCase& c : {TCase{0, 0}, TCase{1, 1}, TCase{3, 3}, TCase{4, 3}, TCase{7, 3}}) {
    SCOPED_TRACE(c.Given);
    TKeptBlocks<3> list;
    list.Give(nullptr);
    std::vector<void*> given;
    for (std::size_t i = 0; i < c.Given; ++i) given.push_back(std::malloc(16));
    for (void* block : given) list.Give(block);
    // Only the first `Kept` blocks stay; the rest went back to the heap.
    for (std::size_t i = c.Kept; i-- > 0;) {
      void* taken = list.Take(16);
      EXPECT_EQ(taken, given[i]);
      std::free(taken);
    }
    void* fresh = list.Take(16);
    ASSERT_NE(fresh, nullptr);
    std::free(fresh);
  }
}

TEST(KeptCapacityTest, LeavesAContainerWithMemoryAlone) {
  std::thread([] {
    std::string given(100, 'x');
    TKeptCapacity<std::string>::Give(given);
    std::string own;
    own.reserve(50);
    const char* const before = own.data();
    TKeptCapacity<std::string>::Take(own);
    EXPECT_EQ(own.data(), before);
    std::string empty;
    TKeptCapacity<std::string>::Take(empty);
    EXPECT_TRUE(empty.empty());
    if (!kAddressSanitizer) {
      EXPECT_GE(empty.capacity(), 100u);
    }
  }).join();
}

}  // namespace
}  // namespace pictova::db
