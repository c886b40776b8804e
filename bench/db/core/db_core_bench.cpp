// Core services against their anchors, in one run: MD5 against OpenSSL's
// EVP MD5 (goal: at least 0.7 of its speed), 16-byte key comparison against
// memcmp, and counting a record bitmap of 1M records against std::bitset;
// a filter's life over 1M records (cleared, a few or many records marked
// in index order, counted, walked) against std::bitset.
// Prints, after the table, each pair's speed ratio (anchor time / ours).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <bitset>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "db/core/index_keys.h"
#include "db/core/md5.h"
#include "db/core/records_bitmap.h"

namespace {

using namespace pictova::db;

std::vector<std::uint8_t> RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Input length comes from range(0), either 64 bytes or 1 MiB (1 << 20), and both MD5 benchmarks
// draw their bytes with seed 1, so each pair hashes identical input; the bytes-processed count is
// iterations times that length.
void BM_MD5_Ours(benchmark::State& state) {
  const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)), 1);
  TMD5Digest digest{};
  for (auto _ : state) {
    MD5DigestBuffer(data.data(), data.size(), digest);
    // DoNotOptimize on the digest keeps the compiler from discarding a hash whose result is
    // otherwise never read.
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_MD5_OpenSSL(benchmark::State& state) {
  const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)), 1);
  // EVP_MAX_MD_SIZE is the largest digest any EVP method writes; EVP_Digest stores the real length
  // (16 for MD5) in length, and the null engine argument selects the default implementation.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Keys that share a prefix of random length, as neighbours in an index do.
std::vector<std::uint8_t> Keys() {
  // Holds 4096 keys of 16 bytes each, from seed 2; every key after the first then takes 0 to 15
  // leading bytes from its predecessor, so comparisons must scan to a varying depth before finding
  // a difference.
  auto keys = RandomBytes(16 * 4096, 2);
  std::mt19937 random(3);
  for (std::size_t k = 1; k < 4096; ++k) {
    // The modulus never yields 16, so a key is never wholly copied from its neighbour; with shared
    // = 5, bytes 0 to 4 match and byte 5 onward stays random.
    const std::size_t shared = random() % 16;
    std::memcpy(&keys[k * 16], &keys[(k - 1) * 16], shared);
  }
  return keys;
}

void BM_KeyCompare_Ours(benchmark::State& state) {
  const auto keys = Keys();
  for (auto _ : state) {
    int sum = 0;
    // Adds the results for the 4095 adjacent pairs, and DoNotOptimize on the sum keeps the loop
    // from being dropped.
    for (std::size_t k = 1; k < 4096; ++k) sum += CompareBuffers(&keys[(k - 1) * 16], &keys[k * 16], 16, false);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 4095);
}

void BM_KeyCompare_Memcmp(benchmark::State& state) {
  const auto keys = Keys();
  for (auto _ : state) {
    int sum = 0;
    for (std::size_t k = 1; k < 4096; ++k) {
      const int c = std::memcmp(&keys[(k - 1) * 16], &keys[k * 16], 16);
      // memcmp's result may have any magnitude, so it is reduced to -1, 0 or 1 before summing, and
      // the sum then holds only the order of each pair.
      sum += (c > 0) - (c < 0);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 4095);
}

constexpr int kRecords = 1000000;

void BM_BitmapCount_Ours(benchmark::State& state) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(kRecords);
  std::mt19937 random(4);
  // Record numbers run from 1 to kRecords; the bitset version reuses seed 4 without the + 1,
  // giving the same draws shifted one place lower, so both counts match; repeated draws collapse,
  // so fewer than kRecords / 3 bits end up set.
  for (int i = 0; i < kRecords / 3; ++i) bitmap.SetBit(static_cast<std::int32_t>(1 + random() % kRecords));
  for (auto _ : state) benchmark::DoNotOptimize(bitmap.CountSetBits());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_BitmapCount_Bitset(benchmark::State& state) {
  // A bitset of 1,000,000 bits takes 125,000 bytes, so it lives on the heap instead of the stack.
  auto bits = std::make_unique<std::bitset<kRecords>>();
  std::mt19937 random(4);
  for (int i = 0; i < kRecords / 3; ++i) bits->set(random() % kRecords);
  for (auto _ : state) benchmark::DoNotOptimize(bits->count());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The records an index range gives: record order is not key order.
std::vector<std::int32_t> FilterRecords(int count) {
  std::mt19937 random(7);
  std::vector<std::int32_t> records(static_cast<std::size_t>(count));
  for (auto& record : records) record = static_cast<std::int32_t>(1 + random() % kRecords);
  return records;
}

void BM_BitmapFilter_Ours(benchmark::State& state) {
  // range(0) is 20 or 100000, a few or many marks; the record numbers are 1-based with seed 7 and
  // may repeat.
  const auto records = FilterRecords(static_cast<int>(state.range(0)));
  TRecordsBitmap bitmap;
  bitmap.SetSize(kRecords);
  for (auto _ : state) {
    // SetAll followed by ClearAll runs inside the timing in every round, matching set() and
    // reset() on the bitset side, so each round starts from a cleared filter.
    bitmap.SetAll();
    bitmap.ClearAll();
    for (const std::int32_t record : records) bitmap.SetBit(record);
    std::int64_t sum = bitmap.CountSetBits();
    // The loop body is empty, so only FindNext advances at, and the loop ends when FindNext
    // returns false; at starts at 0, below the first record number.
    for (std::int32_t at = 0; bitmap.FindNext(at, 1);) sum += at;
    benchmark::DoNotOptimize(sum);
  }
}

void BM_BitmapFilter_Bitset(benchmark::State& state) {
  const auto records = FilterRecords(static_cast<int>(state.range(0)));
  auto bits = std::make_unique<std::bitset<kRecords>>();
  for (auto _ : state) {
    bits->set();
    bits->reset();
    for (const std::int32_t record : records) bits->set(static_cast<std::size_t>(record - 1));
    auto sum = static_cast<std::int64_t>(bits->count());
    // _Find_first and _Find_next are libstdc++ extensions that return the bitset's size, here
    // kRecords, once no set bit remains.
    for (std::size_t at = bits->_Find_first(); at < kRecords; at = bits->_Find_next(at)) {
      sum += static_cast<std::int64_t>(at + 1);
    }
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(BM_MD5_Ours)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_MD5_OpenSSL)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_KeyCompare_Ours);
BENCHMARK(BM_KeyCompare_Memcmp);
BENCHMARK(BM_BitmapCount_Ours);
BENCHMARK(BM_BitmapCount_Bitset);
BENCHMARK(BM_BitmapFilter_Ours)->Arg(20)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitmapFilter_Bitset)->Arg(20)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Each pair names an entry as the library prints it, with the argument appended, for example
  // BM_MD5_Ours/1048576; a name that differs from a registered benchmark would not match its
  // result.
  return pictova::bench::RunWithSpeedRatios(argc, argv,
                                            {
                                                {"BM_MD5_Ours/64", "BM_MD5_OpenSSL/64"},
                                                {"BM_MD5_Ours/1048576", "BM_MD5_OpenSSL/1048576"},
                                                {"BM_KeyCompare_Ours", "BM_KeyCompare_Memcmp"},
                                                {"BM_BitmapCount_Ours", "BM_BitmapCount_Bitset"},
                                                {"BM_BitmapFilter_Ours/20", "BM_BitmapFilter_Bitset/20"},
                                                {"BM_BitmapFilter_Ours/100000", "BM_BitmapFilter_Bitset/100000"},
                                            });
}
