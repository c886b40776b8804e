// Block memory hands out pieces that never overlap while they live, takes
// freed pieces back for the next of their size, lets memory whose pieces
// are all free serve pieces of another size, and does so from several
// threads at once (each session's buffers belong to its own thread).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "db/storage/block_memory.h"

namespace pictova::db {
namespace {

// Allocates pieces of many sizes, fills each with its own byte, frees every
// other one, allocates again and checks that no piece was overwritten.
void Churn(std::uint8_t seed) {
  std::vector<std::pair<std::uint8_t*, std::size_t>> pieces;
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::size_t size = 1 + (i * 37 + seed) % 9000 + (i % 50 == 0 ? 70000 : 0);
    auto* piece = static_cast<std::uint8_t*>(AllocateBlockMemory(size));
    std::memset(piece, static_cast<int>((i + seed) & 0xFF), size);
    pieces.emplace_back(piece, size);
  }
  for (std::size_t i = 0; i < pieces.size(); i += 2) FreeBlockMemory(pieces[i].first, pieces[i].second);
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    pieces[i].first = static_cast<std::uint8_t*>(AllocateBlockMemory(pieces[i].second));
    std::memset(pieces[i].first, static_cast<int>((i + seed) & 0xFF), pieces[i].second);
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto [piece, size] = pieces[i];
    const auto expected = static_cast<std::uint8_t>((i + seed) & 0xFF);
    ASSERT_TRUE(std::all_of(piece, piece + size, [&](std::uint8_t byte) { return byte == expected; })) << i;
  }
  for (const auto& [piece, size] : pieces) FreeBlockMemory(piece, size);
}

TEST(BlockMemory, PiecesStayApartAndFreedOnesServeAgain) {
  Churn(1);
  void* first = AllocateBlockMemory(200);
  FreeBlockMemory(first, 200);
  void* again = AllocateBlockMemory(205);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(again, first) << "a freed piece serves the next of its size";
#endif
  FreeBlockMemory(again, 205);
  FreeBlockMemory(nullptr, 10);
  void* small = AllocateBlockMemory(8);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(small) % alignof(std::max_align_t), 0u);
  FreeBlockMemory(small, 8);

  std::vector<std::uint8_t, TBlockAllocator<std::uint8_t>> bytes(5000, 7);
  bytes.resize(12000, 9);
  EXPECT_EQ(bytes[4999], 7);
  EXPECT_EQ(bytes[11999], 9);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(BlockMemory, MemoryFreedWholeServesOtherSizes) {
  // A transaction's records of one size, then the next one's of another.
  std::vector<void*> first(6000);
  for (void*& piece : first) piece = AllocateBlockMemory(176);
  const auto [low, high] = std::minmax_element(first.begin(), first.end());
  const auto start = reinterpret_cast<std::uintptr_t>(*low);
  const auto end = reinterpret_cast<std::uintptr_t>(*high) + 176;
  // Given back in one batch, as a commit trims its pool; a null piece is
  // passed over.
  first.push_back(nullptr);
  FreeBlockMemoryPieces(first.data(), first.size());
  std::vector<void*> second(2000);
  std::size_t reused = 0;
  for (void*& piece : second) {
    piece = AllocateBlockMemory(480);
    const auto address = reinterpret_cast<std::uintptr_t>(piece);
    if (address >= start && address < end) ++reused;
    std::memset(piece, 0x5A, 480);
  }
  EXPECT_GT(reused, second.size() / 2) << "the freed memory serves the new size";
  for (void* piece : second) FreeBlockMemory(piece, 480);
}
#endif

TEST(BlockMemory, ThreadsShareItSafely) {
  std::vector<std::thread> threads;
  for (std::uint8_t seed = 1; seed <= 4; ++seed) threads.emplace_back([seed] { Churn(seed); });
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace pictova::db
