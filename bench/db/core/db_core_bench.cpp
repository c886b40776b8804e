// Core services against their anchors, in one run: MD5 against OpenSSL's
// EVP MD5 (goal: at least 0.7 of its speed), 16-byte key comparison against
// memcmp, and counting a record bitmap of 1M records against std::bitset.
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

void BM_MD5_Ours(benchmark::State& state) {
  const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)), 1);
  TMD5Digest digest{};
  for (auto _ : state) {
    MD5DigestBuffer(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_MD5_OpenSSL(benchmark::State& state) {
  const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)), 1);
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
  auto keys = RandomBytes(16 * 4096, 2);
  std::mt19937 random(3);
  for (std::size_t k = 1; k < 4096; ++k) {
    const std::size_t shared = random() % 16;
    std::memcpy(&keys[k * 16], &keys[(k - 1) * 16], shared);
  }
  return keys;
}

void BM_KeyCompare_Ours(benchmark::State& state) {
  const auto keys = Keys();
  for (auto _ : state) {
    int sum = 0;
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
  for (int i = 0; i < kRecords / 3; ++i) bitmap.SetBit(static_cast<std::int32_t>(1 + random() % kRecords));
  for (auto _ : state) benchmark::DoNotOptimize(bitmap.CountSetBits());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_BitmapCount_Bitset(benchmark::State& state) {
  auto bits = std::make_unique<std::bitset<kRecords>>();
  std::mt19937 random(4);
  for (int i = 0; i < kRecords / 3; ++i) bits->set(random() % kRecords);
  for (auto _ : state) benchmark::DoNotOptimize(bits->count());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_MD5_Ours)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_MD5_OpenSSL)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_KeyCompare_Ours);
BENCHMARK(BM_KeyCompare_Memcmp);
BENCHMARK(BM_BitmapCount_Ours);
BENCHMARK(BM_BitmapCount_Bitset);

}  // namespace

int main(int argc, char** argv) {
  return pictova::bench::RunWithSpeedRatios(argc, argv, {
      {"BM_MD5_Ours/64", "BM_MD5_OpenSSL/64"},
      {"BM_MD5_Ours/1048576", "BM_MD5_OpenSSL/1048576"},
      {"BM_KeyCompare_Ours", "BM_KeyCompare_Memcmp"},
      {"BM_BitmapCount_Ours", "BM_BitmapCount_Bitset"},
  });
}
