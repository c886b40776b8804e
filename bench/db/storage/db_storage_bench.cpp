// Storage benchmarks, each beside its anchor in the same run:
// - a compressed copy of 4 MB (level 6) against zlib's compress2 of the
//   same pieces, and reading it back against zlib's uncompress;
// - a forward scan of 16384 blocks of 64 bytes through a buffered file
//   with read-ahead against SQLite scanning 16384 rows of 64-byte BLOBs.
// Prints, after the table, each pair's speed ratio (anchor time / ours).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/db/storage/bench_cursor.h"
#include "bench/support/bench_support.h"
#include "db/storage/buffered_file.h"
#include "db/storage/compressed_copy_format.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_file.h"

namespace {

using namespace pictova::db;
namespace fs = std::filesystem;
using pictova::bench::ScratchFolder;

// Sizes shared by the benchmarks: the copy source is 4 << 20 = 4194304 bytes, and the scan covers
// 16384 blocks of 64 bytes, i.e. 1 MB of block data.
constexpr std::size_t kCopyBytes = 4 << 20;
constexpr std::int32_t kBlocks = 16384;
constexpr std::uint32_t kBlockSize = 64;

// Of every 97 bytes, the first 60 follow the repeating pattern i % 13 and the other 37 come from a
// generator seeded with 42. The result is partly compressible and is the same on every run, so our
// copy and zlib always work on identical input. For example, bytes 0 to 59 are 0..12 repeated and
// bytes 60 to 96 are random.
std::vector<std::uint8_t> TableLikeBytes(std::size_t size) {
  std::mt19937 random(42);
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = (i % 97 < 60) ? static_cast<std::uint8_t>(i % 13) : static_cast<std::uint8_t>(random());
  }
  return bytes;
}

// Built once on first use and shared by all four copy benchmarks, so the 4 MB source is not
// regenerated per benchmark.
const std::vector<std::uint8_t>& CopySource() {
  static const std::vector<std::uint8_t> bytes = TableLikeBytes(kCopyBytes);
  return bytes;
}

// InMemory is set before CreateNew so that the file is created in memory. The given bytes are then
// written as the file's whole content.
void MakeMemoryFile(TEngineFile& file, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  file.InMemory = true;
  file.SetFileName(name);
  file.CreateNew();
  file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// Only the copy and its deletion are timed. The in-memory source is filled before the loop.
void BM_CompressedCopy_Ours(benchmark::State& state) {
  TDataEngine engine;
  TEngineFile source(engine);
  MakeMemoryFile(source, "Source.dat", CopySource());
  for (auto _ : state) {
    source.CopyToNewFile("Copy.cpy", 6, 100, nullptr, nullptr);
    // Deleting the copy each pass makes the next CopyToNewFile create a new file again.
    engine.DeleteFile("Copy.cpy", true);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopyBytes));
}

// The source is compressed in pieces of the copy format's CopyPieceSize, as our copy does, so the
// two sides do comparable work. One output buffer of compressBound(CopyPieceSize) bytes fits any
// piece, including a shorter last one.
void BM_CompressedCopy_Zlib(benchmark::State& state) {
  const auto& source = CopySource();
  std::vector<std::uint8_t> out(compressBound(CopyPieceSize));
  for (auto _ : state) {
    for (std::size_t offset = 0; offset < source.size(); offset += CopyPieceSize) {
      const auto length = static_cast<uLong>(std::min<std::size_t>(CopyPieceSize, source.size() - offset));
      // compress2 overwrites size with the compressed length, so it is reset to the buffer's
      // capacity before each piece.
      uLongf size = out.size();
      compress2(out.data(), &size, source.data() + offset, length, 6);
      benchmark::DoNotOptimize(size);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopyBytes));
}

// The compressed copy is made once, before timing, and each pass reads all of it back into the
// empty in-memory target.
void BM_CopyReadBack_Ours(benchmark::State& state) {
  TDataEngine engine;
  TEngineFile source(engine);
  MakeMemoryFile(source, "Source.dat", CopySource());
  source.CopyToNewFile("Copy.cpy", 6, 100, nullptr, nullptr);
  TEngineFile target(engine);
  MakeMemoryFile(target, "Target.dat", {});
  for (auto _ : state) target.CopyFromFile("Copy.cpy", 100, nullptr, nullptr);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopyBytes));
}

// Each piece is compressed before timing and trimmed to its compressed length, so uncompress gets
// exactly one piece's bytes. The last piece may be shorter than CopyPieceSize because of the
// std::min.
void BM_CopyReadBack_Zlib(benchmark::State& state) {
  const auto& source = CopySource();
  std::vector<std::vector<std::uint8_t>> pieces;
  for (std::size_t offset = 0; offset < source.size(); offset += CopyPieceSize) {
    const auto length = static_cast<uLong>(std::min<std::size_t>(CopyPieceSize, source.size() - offset));
    std::vector<std::uint8_t> piece(compressBound(length));
    uLongf size = piece.size();
    compress2(piece.data(), &size, source.data() + offset, length, 6);
    piece.resize(size);
    pieces.push_back(std::move(piece));
  }
  // A buffer of CopyPieceSize bytes holds any piece once decompressed.
  std::vector<std::uint8_t> out(CopyPieceSize);
  for (auto _ : state) {
    for (const auto& piece : pieces) {
      uLongf size = out.size();
      uncompress(out.data(), &size, piece.data(), piece.size());
      benchmark::DoNotOptimize(size);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopyBytes));
}

// A table file of fixed 64-byte blocks whose count is at header offset 25.
class TBenchOwner : public TBufferedFileOwner {
 public:
  std::string GetMessageName() const override { return "Bench"; }
  // The owner is never exclusive, never in a transaction and never encrypted, so the buffered file
  // takes its plain paths.
  bool IsExclusive() const override { return false; }
  bool InTransaction() const override { return false; }
  bool HasWritten() const override { return false; }
  void SetWritten() override {}
  TDataSession* GetSession() const override { return nullptr; }
  bool IsEncrypted() const override { return false; }
  // With IsEncrypted false, these two do nothing, and buffers go to and from the file as they are.
  void EncryptBuffer(void*, std::uint32_t) override {}
  void DecryptBuffer(void*, std::uint32_t) override {}
};

class TBenchFile : public TBufferedFile {
 public:
  using TBufferedFile::TBufferedFile;
  // Each buffer is a plain TBuffer bound to this file.
  std::unique_ptr<TBuffer> NewBuffer() override { return std::make_unique<TBuffer>(*this); }
  [[noreturn]] void RaiseBuffersCorrupt() override { engine_.RaiseError(8962, GetFileName()); }
  void CheckCanGrow() override {}
  // Reads the count from the header and writes it back one higher at the same offset, so
  // GetBlockCount sees each new block.
  void IncBlockCount() override { SetHeaderInt32(Header(), 25, GetBlockCount() + 1); }
  std::int32_t GetMaxBufferCount() override { return 512; }
  std::int32_t GetBufferReserve() override { return 256; }
  // Block size and data size are both 64, so a block carries no header bytes of its own.
  std::uint32_t GetBlockSize() override { return kBlockSize; }
  std::uint32_t GetBlockDataSize() override { return kBlockSize; }
  std::int64_t GetHeaderAreaSize() override { return 512; }
  std::int32_t GetBlockCount() override { return GetHeaderInt32(Header(), 25); }
  int GetRecentSearchDepth() override { return 4; }
  int GetPoolGrowth() override { return 64; }
  // Read-ahead is always 64 blocks, whatever cursor or argument is passed.
  std::int32_t GetReadAheadCount(TCursorServices*, int) override { return 64; }
  void VerifyHeader() override {}
  // No header is checked or repaired. A repair request reports success and does nothing.
  bool RepairHeader(TCursorServices*, bool) override { return true; }
  // 29 is the first byte after the four-byte block count stored at 25 to 28.
  std::size_t GetPendingChangeOffset() const override { return 29; }
};

// The file is created, given a header, filled with 16384 blocks of byte 7 and flushed, all before
// timing. Only the forward scan is timed.
void BM_BufferedScan_Ours(benchmark::State& state) {
  TDataEngine engine;
  TDataSession* session = engine.CreateSession();
  TBenchOwner owner;
  TBenchFile file(engine, owner);
  file.SetFileName((ScratchFolder() / "Scan.dat").string());
  file.CreateNew();
  file.InitHeader();
  file.WriteHeader(true);
  file.ResetBufferStats();
  std::vector<std::uint8_t> bytes(kBlockSize, 7);
  for (std::int32_t n = 1; n <= kBlocks; ++n) {
    TBuffer* buffer = nullptr;
    // Blocks are numbered from 1. rdNone with no cursor means that filling does no read-ahead.
    file.GetBuffer(nullptr, 0, buffer, rdNone, false, n);
    buffer->SetData(bytes.data());
    buffer->Unpin();
  }
  // Flushing the blocks and then writing the header stores both the data and the final block count
  // before the scan starts.
  file.FlushBuffers(false);
  file.WriteHeader(false);
  TBenchCursor cursor(session);
  for (auto _ : state) {
    // Freeing every buffer at the start of a pass makes each scan read the blocks again instead of
    // finding them still pooled.
    file.FreeAllBuffers();
    std::uint64_t sum = 0;
    for (std::int32_t n = 1; n <= kBlocks; ++n) {
      TBuffer* buffer = nullptr;
      // rdForward with the bench cursor lets the file read ahead 64 blocks at a time. The buffer
      // must be unpinned after its first byte is read.
      file.GetBuffer(&cursor, 0, buffer, rdForward, true, n);
      sum += buffer->Data()[0];
      buffer->Unpin();
    }
    // Every block's first byte is 7, so sum ends at 16384 * 7 = 114688. Passing it here keeps the
    // reads from being optimized away.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_BufferedScan_SQLite(benchmark::State& state) {
  const std::string path = (ScratchFolder() / "scan.sqlite").string();
  // Removing the old file makes each run start with an empty table.
  fs::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The table is created and a transaction is opened in one call, so that the 16384 inserts are
  // committed together.
  sqlite3_exec(db, "CREATE TABLE t(b BLOB); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &insert, nullptr);
  std::vector<std::uint8_t> bytes(kBlockSize, 7);
  for (std::int32_t n = 1; n <= kBlocks; ++n) {
    // SQLITE_STATIC is enough because bytes outlives every step that reads it.
    sqlite3_bind_blob(insert, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* scan = nullptr;
  sqlite3_prepare_v2(db, "SELECT b FROM t", -1, &scan, nullptr);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) sum += static_cast<const std::uint8_t*>(sqlite3_column_blob(scan, 0))[0];
    // Resetting the statement lets the next pass scan from the first row again.
    sqlite3_reset(scan);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(scan);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

// Each pair of benchmarks is registered next to each other and uses the same time unit as its
// partner.
BENCHMARK(BM_CompressedCopy_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedCopy_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyReadBack_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyReadBack_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferedScan_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BufferedScan_SQLite)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The names in these pairs must match the registered benchmark names, with ours first and the
  // anchor second.
  return pictova::bench::RunWithSpeedRatios(argc, argv, {
      {"BM_CompressedCopy_Ours", "BM_CompressedCopy_Zlib"},
      {"BM_CopyReadBack_Ours", "BM_CopyReadBack_Zlib"},
      {"BM_BufferedScan_Ours", "BM_BufferedScan_SQLite"},
  });
}
