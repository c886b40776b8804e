/*
 * Tests TBufferRing, the queue of 64 KB buffers (32 sectors of 2048 bytes) between a burn's
 * producer and its writer, and tests StreamSourceFile. A producer either Puts bytes or fills
 * BufferToFill in place and calls PutFilled, then ends with Finish and ProducerDone. The writer
 * waits with WaitPrimed and drains with Take until kNoMoreData. Abort, or a producer that reports
 * failure, ends both sides.
 */
#include "burner/buffer_ring.h"

#include <cstring>
#include <thread>

#include "burner/burn_image.h"
#include "tests/support/test_support.h"

namespace pictova::burner {
namespace {

namespace fs = std::filesystem;

TEST(BufferRing, CapacityFromCacheSize) {
  struct Case {
    std::uint64_t cache;
    std::uint32_t capacity;
  } cases[] = {{0, 32},
               {2u << 20, 32},
               {3u << 20, 48},
               {64u << 20, 1024},
               {625ull << 20, 10000},
               {4096ull << 20, 10000}};
  for (const Case& c : cases) EXPECT_EQ(TBufferRing(c.cache, 1).capacity(), c.capacity);
}

TEST(BufferRing, ShortImageEndsWithAZeroPaddedBuffer) {
  // 150 sectors of data in an image of 160: five whole buffers.
  TBufferRing ring(2u << 20, 160);
  std::vector<std::uint8_t> data(150 * 2048, 0x5A);
  ASSERT_TRUE(ring.Put(data.data(), data.size()));
  ring.Finish();
  ring.ProducerDone(false);
  EXPECT_EQ(ring.queued(), 5u);
  TBufferRing::TBuffer staging;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(ring.Take(staging), 65536);
  // After five Takes, staging holds the last buffer, which starts at sector 128. Its byte 22 *
  // 2048 - 1 is the last data byte, and everything from 22 * 2048 on is padding.
  EXPECT_EQ(staging[(150 - 128) * 2048 - 1], 0x5A);
  EXPECT_EQ(staging[(150 - 128) * 2048], 0);
  EXPECT_EQ(staging[TBufferRing::kBufferBytes - 1], 0);
  // Without waiting, Take on a drained, finished ring returns kNoMoreData at once.
  EXPECT_EQ(ring.Take(staging), TBufferRing::kNoMoreData);
  EXPECT_EQ(ring.sectors_left(), 0u);
}

// With a 2 MB cache the ring holds 32 buffers: it is primed full while the
// sectors before the file data are queued, one short of full once file data
// is read, and as soon as a short image is queued whole.
TEST(BufferRing, PrimedWhenFullOrOneShortAndWriterDrains) {
  struct Case {
    std::uint64_t image_buffers;
    std::uint64_t before_file_data;  // sectors
    std::size_t queued_when_primed;
  } cases[] = {{100, 0, 31}, {100, 40 * 32, 32}, {100, 8 * 32 + 5, 31}, {100, 100 * 32, 32},
               {10, 0, 10},  {10, 3 * 32, 10}};
  for (const Case& c : cases) {
    for (bool whole : {false, true}) {  // put in pieces, or filled in place
      SCOPED_TRACE(::testing::Message() << c.image_buffers << " " << c.before_file_data
                                        << (whole ? " whole" : " pieces"));
      const std::uint64_t sectors = c.image_buffers * 32;
      TBufferRing ring(2u << 20, sectors, c.before_file_data);
      std::thread producer([&] {
        std::vector<std::uint8_t> chunk(10000, 1);
        std::uint64_t left = sectors * 2048;
        while (left > 0) {
          if (whole) {
            std::uint8_t* buffer = ring.BufferToFill();
            // A null buffer or a failed PutFilled ends the producer early, as a failed Put does
            // below.
            if (buffer == nullptr) return;
            std::memset(buffer, 1, TBufferRing::kBufferBytes);
            if (!ring.PutFilled()) return;
            left -= TBufferRing::kBufferBytes;
            continue;
          }
          // Pieces of 10000 bytes straddle the 65536-byte buffer boundaries, so one Put spans two
          // buffers.
          const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
          if (!ring.Put(chunk.data(), n)) return;
          left -= n;
        }
        ring.Finish();
        ring.ProducerDone(false);
      });
      ring.WaitPrimed();
      EXPECT_EQ(ring.queued(), c.queued_when_primed);
      TBufferRing::TBuffer staging;
      std::uint64_t taken = 0;
      for (int n; (n = ring.Take(staging, /*wait=*/true)) != TBufferRing::kNoMoreData;) {
        ASSERT_EQ(n, 65536);
        ++taken;
      }
      producer.join();
      EXPECT_EQ(taken, c.image_buffers);
    }
  }
}

TEST(BufferRing, AbortReleasesAWaitingProducerAndFailureStopsTheWriter) {
  TBufferRing ring(2u << 20, 1000 * 32);
  std::atomic<bool> put_result{true};
  std::thread producer([&] {
    std::vector<std::uint8_t> chunk(TBufferRing::kBufferBytes * 40, 1);
    // Forty buffers exceed the 32-buffer ring, so this Put blocks until the Abort makes it return
    // false.
    put_result = ring.Put(chunk.data(), chunk.size());
  });
  ring.WaitPrimed();
  ring.Abort();
  producer.join();
  EXPECT_FALSE(put_result);

  // A writer waiting for data that is slow to come is woken by the abort.
  TBufferRing empty(2u << 20, 32);
  std::atomic<int> taken{1};
  std::thread writer([&] {
    TBufferRing::TBuffer staging;
    taken = empty.Take(staging, /*wait=*/true);
  });
  // The pause lets the writer block inside Take before the Abort.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  empty.Abort();
  writer.join();
  EXPECT_EQ(taken, TBufferRing::kNoMoreData);

  TBufferRing failed(2u << 20, 64);
  std::vector<std::uint8_t> chunk(TBufferRing::kBufferBytes, 1);
  ASSERT_TRUE(failed.Put(chunk.data(), chunk.size()));
  // Once the producer reports failure, Take returns kNoMoreData although one buffer is still
  // queued, with or without waiting.
  failed.ProducerDone(true);
  TBufferRing::TBuffer staging;
  EXPECT_EQ(failed.Take(staging), TBufferRing::kNoMoreData);
  EXPECT_EQ(failed.Take(staging, /*wait=*/true), TBufferRing::kNoMoreData);
  EXPECT_TRUE(failed.producer_failed());
}

// Collects every byte StreamSourceFile sends and accepts each one.
class Collect final : public TBurnOutput {
 public:
  bool Put(const std::uint8_t* data, std::size_t bytes) override {
    bytes_.insert(bytes_.end(), data, data + bytes);
    return true;
  }
  std::vector<std::uint8_t> bytes_;
};

TEST(StreamSourceFile, ChecksEveryRead) {
  pictova::test::ScratchDir dir;
  pictova::test::WriteFile(dir / "f", std::string(3000, 'f'));
  pictova::test::WriteFile(dir / "empty", "");
  Collect out;
  ASSERT_TRUE(StreamSourceFile((dir / "f").string(), 3000, out));
  // 3000 bytes take two 2048-byte sectors, so 4096 bytes come out, with every byte from 3000 on
  // zero.
  ASSERT_EQ(out.bytes_.size(), 4096u);
  EXPECT_EQ(out.bytes_[2999], 'f');
  EXPECT_EQ(out.bytes_[3000], 0);
  Collect none;
  EXPECT_TRUE(StreamSourceFile((dir / "empty").string(), 0, none));
  EXPECT_TRUE(none.bytes_.empty());  // no data sectors for an empty file
  Collect shorter;
  // A listed size larger than the file fails instead of being padded.
  EXPECT_FALSE(StreamSourceFile((dir / "f").string(), 5000, shorter));  // shrunk since listed
  Collect missing;
  EXPECT_FALSE(StreamSourceFile((dir / "gone").string(), 10, missing));
}

}  // namespace
}  // namespace pictova::burner
