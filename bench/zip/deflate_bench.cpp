// Our deflate encoder against zlib at the matching level, on one mixed
// corpus, in one run. Each comparison row times both on the same data and
// reports size_ratio (ours / zlib, lower is better) and speed_ratio (our
// throughput / zlib's, higher is better). Both sides compute the CRC-32 a
// zip entry needs.
//
// Matching levels: doSuperFast ~ zlib 1, doFast ~ zlib 3, doNormal ~ zlib 6
// (the default), doMaximum ~ zlib 9.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "zip/deflate.h"
#include "zip/stream.h"

namespace {

using namespace pictova::zip;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadPrefix(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() > limit) data.resize(limit);
  return data;
}

// Text (licence and our own sources), machine code, a photo-like picture
// (smooth gradients with sensor noise) and incompressible bytes.
const Bytes& Corpus() {
  // The lambda runs once, on the first call, and every benchmark row shares the same bytes.
  static const Bytes corpus = [] {
    Bytes all;
    auto append = [&all](const Bytes& b) { all.insert(all.end(), b.begin(), b.end()); };
    // ReadPrefix reads the whole file before truncating, so the 1 MB limit bounds the corpus and
    // not the read.
    append(ReadPrefix("/usr/share/common-licenses/GPL-3", 1 << 20));
    namespace fs = std::filesystem;
    std::vector<fs::path> sources;
    for (const auto& e : fs::directory_iterator(std::string(PICTOVA_SOURCE_DIR) + "/zip")) sources.push_back(e.path());
    // directory_iterator order is unspecified, and sorting keeps the corpus identical between
    // runs.
    std::sort(sources.begin(), sources.end());
    for (const auto& p : sources) append(ReadPrefix(p.string(), 1 << 20));
    append(ReadPrefix("/bin/bash", 1 << 20));
    // The fixed seed makes the picture and the random tail the same on every run; both draw from
    // this one generator.
    std::mt19937 rng(1);
    Bytes picture;
    // This makes 512 x 512 pixels of 3 bytes each, 786,432 bytes in all, with one noise value from
    // -3 to 3 shared by a pixel's channels. For x=10, y=4 and noise 2 the bytes are 7, 4 and 5.
    for (int y = 0; y < 512; ++y) {
      for (int x = 0; x < 512; ++x) {
        int noise = static_cast<int>(rng() % 7) - 3;
        picture.push_back(static_cast<std::uint8_t>((x / 2 + noise) & 0xFF));
        picture.push_back(static_cast<std::uint8_t>((y / 2 + noise) & 0xFF));
        picture.push_back(static_cast<std::uint8_t>(((x + y) / 4 + noise) & 0xFF));
      }
    }
    append(picture);
    // 262,144 bytes, each the low 8 bits of one generator output.
    Bytes random(256 * 1024);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    append(random);
    return all;
  }();
  return corpus;
}

std::size_t OurDeflate(const Bytes& data, char letter) {
  TZaDeflateHelper h;
  h.SetOptionLetter('0');
  h.SetOptionLetter(letter);
  TMemoryStream src(data), dst;
  // Passing Deflate's result to DoNotOptimize keeps the call from being elided, and the returned
  // size is the output stream's length.
  benchmark::DoNotOptimize(Deflate(&src, &dst, &h));
  return dst.Data().size();
}

std::size_t ZlibDeflate(const Bytes& data, int level) {
  z_stream z{};
  // Negative windowBits gives raw deflate with no zlib header or trailer, the form a zip entry
  // stores.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the output so a single Z_FINISH call completes the stream.
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  std::size_t size = z.total_out;
  deflateEnd(&z);
  // The CRC is computed inside the timed zlib call, as Deflate's is on our side.
  benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
  return size;
}

struct Level {
  const char* name;
  char letter;
  int zlib_level;
};
const Level kLevels[] = {{"SuperFast_vs_zlib1", 's', 1},
                         {"Fast_vs_zlib3", 'f', 3},
                         {"Normal_vs_zlib6", 'n', 6},
                         {"Maximum_vs_zlib9", 'x', 9}};

void BM_Compare(benchmark::State& state) {
  // range(0) runs 0 to 3 under DenseRange and picks one kLevels entry per row.
  const Level& level = kLevels[state.range(0)];
  const Bytes& data = Corpus();
  double ours_s = 0, zlib_s = 0;
  std::size_t ours_size = 0, zlib_size = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ours_size = OurDeflate(data, level.letter);
    auto t1 = std::chrono::steady_clock::now();
    // Ours always runs first, then zlib; the sizes kept are those of the last iteration.
    zlib_size = ZlibDeflate(data, level.zlib_level);
    auto t2 = std::chrono::steady_clock::now();
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    zlib_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.SetLabel(level.name);
  state.counters["corpus_bytes"] = static_cast<double>(data.size());
  state.counters["ours_bytes"] = static_cast<double>(ours_size);
  state.counters["zlib_bytes"] = static_cast<double>(zlib_size);
  state.counters["size_ratio"] = static_cast<double>(ours_size) / static_cast<double>(zlib_size);
  // Both sides compress the same bytes, so the time ratio equals the throughput ratio: ours 0.2 s
  // against zlib 0.1 s gives 0.5.
  state.counters["speed_ratio"] = zlib_s / ours_s;
  // 5e6 bytes over 10 iterations in 0.5 s gives 100 MB/s.
  state.counters["ours_MBps"] = static_cast<double>(data.size()) * state.iterations() / ours_s / 1e6;
  state.counters["zlib_MBps"] = static_cast<double>(data.size()) * state.iterations() / zlib_s / 1e6;
}
// The library keeps iterating each of the four rows for at least one second.
BENCHMARK(BM_Compare)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
