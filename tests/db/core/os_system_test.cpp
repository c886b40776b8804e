/*
 * Tests the platform layer through its public calls: wrap-safe tick arithmetic, GUID text, thread
 * and system identity, recursive critical sections, growable zeroed memory blocks, and the
 * registry that tells live TSafeObject instances from other pointers. Each test builds its own
 * state, except that the two SafeObject tests share the process-wide registry. Critical sections
 * need the order alloc, init, enter and leave, delete, then free.
 */
#include "db/core/os_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "db/core/critical_section.h"
#include "db/core/memory_blocks.h"
#include "db/core/safe_object.h"

namespace pictova::db {
namespace {

TEST(OSSystem, TickDifferenceSurvivesOneWrap) {
  EXPECT_EQ(TickDifference(100, 250), 150u);
  // The tick count wraps at 2^32: from 0xFFFFFFF0 it takes 16 ticks to reach zero and 16 more to
  // reach 0x10, so the difference is 0x20.
  EXPECT_EQ(TickDifference(0xFFFFFFF0u, 0x10u), 0x20u);
  const std::uint32_t before = OSGetTickCount();
  EXPECT_LT(TickDifference(before, OSGetTickCount()), 60000u);
}

TEST(OSSystem, GuidsAreUpperCaseRegistryTextsAndUnique) {
  // 32 hex digits, four dashes and two braces make 38 characters; the fixed 4 and the 8 to B digit
  // pin the version and variant fields.
  const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = CreateGuidString();
    EXPECT_EQ(guid.size(), 38u);
    EXPECT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  // All 100 must be distinct, so any repeat shrinks the set below 100.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(OSSystem, IdentityOfThreadAndSystem) {
  std::uint32_t other = 0;
  std::thread([&] { other = OSGetThreadID(); }).join();
  EXPECT_NE(other, OSGetThreadID());
  EXPECT_GT(OSGetVersionNumber(), 2 * 10000);  // a kernel of version 2.x or later
  EXPECT_EQ(OSGetPlatformId(), 2u);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  TCriticalSection* section = OSAllocCriticalSection();
  OSInitCriticalSection(section);
  int counter = 0;
  const auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      // The second guard on the same thread would block forever if the section were not recursive.
      TCriticalSectionGuard outer(section);
      TCriticalSectionGuard inner(section);  // entering again on the same thread
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  // Two threads of 20000 increments each; lost updates from unexcluded access would leave fewer
  // than 40000.
  EXPECT_EQ(counter, 40000);
  OSDeleteCriticalSection(section);
  OSFreeCriticalSection(section);
  // OSFreeCriticalSection takes the pointer by reference and sets it to null.
  EXPECT_EQ(section, nullptr);
  OSFreeCriticalSection(section);  // freeing null is harmless
}

TEST(CriticalSection, ThreadWaitingForTheHolderEntersOnlyAfterTheLastLeave) {
  TCriticalSection* section = OSAllocCriticalSection();
  OSInitCriticalSection(section);
  std::atomic<bool> started{false};
  std::atomic<bool> entered{false};
  OSEnterCriticalSection(section);
  // Entered twice, so two leaves are needed before another thread may enter.
  OSEnterCriticalSection(section);
  std::thread waiter([&] {
    started = true;
    TCriticalSectionGuard guard(section);
    entered = true;
  });
  while (!started) std::this_thread::yield();
  // Yielding gives the waiter time to reach the guard and block; it does not guarantee it has.
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_FALSE(entered);
  OSLeaveCriticalSection(section);
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_FALSE(entered);  // still held once
  OSLeaveCriticalSection(section);
  waiter.join();
  EXPECT_TRUE(entered);
  // Free again: this thread enters at once.
  OSEnterCriticalSection(section);
  OSLeaveCriticalSection(section);
  OSFreeCriticalSection(section);
}

TEST(MemoryBlocks, ResizeBufferGrowsZeroFilledAndShrinksOnlyWhenAllowed) {
  void* block = nullptr;
  std::int64_t size = 0;
  // A null block of size 0 grows to 10 bytes.
  ResizeBuffer(10, block, size, false);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 10);
  std::memset(block, 0xAB, 10);
  ResizeBuffer(20, block, size, false);
  EXPECT_EQ(size, 20);
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes[i], 0xAB);
  // Grown bytes past the old size come back as zero while the old contents are kept.
  for (int i = 10; i < 20; ++i) EXPECT_EQ(bytes[i], 0);
  ResizeBuffer(10, block, size, false);
  // Without the shrink flag a smaller request leaves the 20-byte block as it is.
  EXPECT_EQ(size, 20);
  ResizeBuffer(10, block, size, true);
  EXPECT_EQ(size, 10);
  // Size zero frees the block and sets both the pointer and the size back to null and 0.
  ResizeBuffer(0, block, size, false);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(size, 0);
}

TEST(MemoryBlocks, RoundUpToMultipleAndFreeMemAndNil) {
  EXPECT_EQ(RoundUpToMultiple(13, 8), 16);
  EXPECT_EQ(RoundUpToMultiple(16, 8), 16);
  EXPECT_EQ(RoundUpToMultiple(0, 8), 0);
  // A multiple of zero returns the value unchanged rather than dividing by it.
  EXPECT_EQ(RoundUpToMultiple(7, 0), 7);
  void* block = nullptr;
  std::int64_t size = 0;
  ResizeBuffer(5, block, size, false);
  FreeMemAndNil(block);
  EXPECT_EQ(block, nullptr);
  FreeMemAndNil(block);
}

class TEngineThing : public TSafeObject {};

TEST(SafeObject, TellsLiveEngineObjectsFromOthers) {
  EXPECT_EQ(std::strlen(DefaultEngineSignature), 10u);
  auto* object = new TEngineThing();
  const TSafeObject* handle = object;
  EXPECT_TRUE(TSafeObject::IsValidObject(handle));
  EXPECT_TRUE(object->IsValidObject());
  EXPECT_EQ(object->Signature(), DefaultEngineSignature);
  EXPECT_FALSE(TSafeObject::IsValidObject(nullptr));
  int notAnObject[8] = {};
  // A zeroed stack array is not a registered object, so it is rejected.
  EXPECT_FALSE(TSafeObject::IsValidObject(reinterpret_cast<const TSafeObject*>(notAnObject)));
  delete object;
  // The registry answers for the stale pointer; its memory is not read.
  EXPECT_FALSE(TSafeObject::IsValidObject(handle));
}

TEST(SafeObject, RegistryKeepsManyObjectsMadeAndFreedInAnyOrder) {
  // Enough objects for the registry to grow several times, freed in an
  // order unlike their making, so that freed slots sit inside runs of
  // others: every live one stays known, every freed one is not.
  std::vector<std::unique_ptr<TEngineThing>> live;
  std::vector<const TSafeObject*> freed;
  std::uint32_t seed = 12345;
  const auto next = [&] {
    // A fixed linear congruential step keeps the sequence the same on every run; the shift drops
    // its weaker low bits.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 4000; ++round) {
    // About two rounds in three make an object; the rest free a random one by swapping it with the
    // last and popping.
    if (live.empty() || next() % 3 != 0) {
      live.push_back(std::make_unique<TEngineThing>());
    } else {
      const std::size_t at = next() % live.size();
      freed.push_back(live[at].get());
      live[at] = std::move(live.back());
      live.pop_back();
    }
  }
  for (const auto& object : live) EXPECT_TRUE(TSafeObject::IsValidObject(object.get()));
  std::set<const TSafeObject*> reused;
  for (const auto& object : live) reused.insert(object.get());
  for (const TSafeObject* stale : freed) {
    // A freed address may be handed out again to a later object, so such addresses are skipped
    // while that object lives.
    if (reused.count(stale) == 0) {
      EXPECT_FALSE(TSafeObject::IsValidObject(stale));
    }
  }
  live.clear();
  // Once every object is gone, all freed addresses, reused ones included, must be unknown.
  for (const TSafeObject* stale : freed) EXPECT_FALSE(TSafeObject::IsValidObject(stale));
}

}  // namespace
}  // namespace pictova::db
