#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#include "db/core/blowfish.h"
#include "db/core/md5.h"
#include "db/storage/block_copy.h"
#include "db/storage/block_memory.h"
#include "db/storage/error_codes.h"
#include "storage_test_util.h"
#include "support/test_support.h"

namespace pictova::db {
namespace {

using test_util::RaisedCode;
using test_util::TRecordingOSLayer;
using test_util::TTestBufferedFile;
using test_util::TTestCursor;
using test_util::TTestOwner;

constexpr std::int64_t kHeader = 512;
constexpr std::int64_t kBlock = 32;

std::int64_t BlockOffset(std::int32_t number) { return kHeader + (number - 1) * kBlock; }

class BufferedFiles : public test::ScratchTest {
 protected:
  void SetUp() override {
    session_ = engine_.CreateSession();
    owner_.Session = session_;
    cursor_.Session = session_;
    file_ = std::make_unique<TTestBufferedFile>(engine_, owner_);
    file_->SetFileName(Path("Albums.dat").string());
  }

  // A file of `count` blocks, block n filled with the byte n, all on disk
  // and out of the pool.
  void MakeBlocks(std::int32_t count) {
    file_->CreateWithHeader();
    for (std::int32_t n = 1; n <= count; ++n) {
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(file_->GetBuffer(nullptr, 0, buffer, rdNone, false, n));
      std::vector<std::uint8_t> bytes(kBlock, static_cast<std::uint8_t>(n));
      buffer->SetData(bytes.data());
      buffer->Unpin();
    }
    file_->FlushBuffers(false);
    file_->WriteHeader(false);
    file_->FreeAllBuffers();
    file_->ResetBufferStats();
  }

  // Four blocks on disk, and a fifth the pool once held but the file never
  // got: the table counts it, the disk stops short of it.
  void MakeBlocksAndAnUnwrittenFifth() {
    MakeBlocks(4);
    TBuffer* appended = nullptr;
    ASSERT_TRUE(file_->GetBuffer(nullptr, 0, appended, rdNone, false, 5));
    appended->Unpin();
    file_->FreeAllBuffers();
  }

  std::uint8_t FirstByte(std::int32_t number) {
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(file_->GetBuffer(&cursor_, 0, buffer, rdNone, false, number));
    const std::uint8_t value = buffer->Data()[0];
    buffer->Unpin();
    return value;
  }

  void Dirty(std::int32_t number, std::uint8_t value, bool keepPinned = false) {
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file_->GetBuffer(nullptr, 0, buffer, rdNone, false, number));
    std::vector<std::uint8_t> bytes(kBlock, value);
    buffer->SetData(bytes.data());
    if (!keepPinned) buffer->Unpin();
  }

  std::vector<std::uint8_t> DiskBytes() { return test::ReadBytes(Path("Albums.dat")); }

  // A full flush that must write, and the writes it made.
  std::vector<TRecordingOSLayer::TTransfer> FlushedWrites() {
    TRecordingOSLayer layer;
    TScopedOSLayer scoped(layer);
    EXPECT_TRUE(file_->FlushBuffers(false));
    return layer.Writes;
  }

  TDataEngine engine_;
  TDataSession* session_ = nullptr;
  TTestOwner owner_;
  TTestCursor cursor_;
  std::unique_ptr<TTestBufferedFile> file_;
};

TEST_F(BufferedFiles, TheHeaderLayout) {
  file_->CreateWithHeader();
  std::vector<std::uint8_t> disk = DiskBytes();
  ASSERT_EQ(disk.size(), 512u);
  TMD5Digest signature{};
  MD5DigestString(engine_.EngineSignature(), signature);
  EXPECT_EQ(GetHeaderInt32(disk.data(), 0), 1);  // a forced write raised the counter
  EXPECT_EQ(GetHeaderInt32(disk.data(), 4), 0);
  EXPECT_EQ(disk[8], 6);
  EXPECT_EQ(std::memcmp(disk.data() + 9, signature.data(), 16), 0);
  EXPECT_EQ(disk[29], 0);  // a forced write of an unchanged header
  EXPECT_TRUE(owner_.Written);

  file_->SetHeaderChanged();
  EXPECT_EQ(file_->GetChangeCount(), 2);
  EXPECT_EQ(file_->Header()[29], 1);
  EXPECT_TRUE(file_->WriteHeader(false));
  disk = DiskBytes();
  EXPECT_EQ(GetHeaderInt32(disk.data(), 0), 3);
  EXPECT_EQ(disk[29], 1);  // written as it stood
  EXPECT_EQ(file_->Header()[29], 0);
  EXPECT_FALSE(file_->WriteHeader(false));
  EXPECT_EQ(GetHeaderInt32(DiskBytes().data(), 0), 3);

  file_->Header()[29] = 1;
  file_->ReadHeader();
  EXPECT_EQ(file_->Header()[29], 0);
  EXPECT_EQ(file_->GetChangeCount(), 3);
  EXPECT_FALSE(file_->RefreshHeader());
}

TEST_F(BufferedFiles, AnEncryptedHeaderIsStoredEnciphered) {
  owner_.Encrypted = true;
  file_->CreateWithHeader();
  const std::vector<std::uint8_t> disk = DiskBytes();
  EXPECT_EQ(disk[8], 6 ^ 0xA5);
  file_->Header()[8] = 0;
  file_->ReadHeader();
  EXPECT_EQ(file_->Header()[8], 6);
}

TEST_F(BufferedFiles, AppendingAndBlocksOutsideTheFile) {
  MakeBlocks(3);
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(file_->GetBuffer(nullptr, 0, buffer, rdNone, false, 4));
  EXPECT_EQ(file_->GetBlockCount(), 4);
  EXPECT_EQ(buffer->BlockNumber(), 4);
  EXPECT_TRUE(buffer->Pinned());
  EXPECT_EQ(std::count(buffer->Data(), buffer->Data() + kBlock, 0), kBlock);
  buffer->Unpin();

  const auto size = DiskBytes().size();
  EXPECT_EQ(RaisedCode([&] { file_->GetBuffer(nullptr, 0, buffer, rdNone, false, 0); }), errRecordBuffersCorrupt);
  // Reading a block past the end never appends one.
  EXPECT_EQ(RaisedCode([&] { file_->GetBuffer(nullptr, 0, buffer, rdNone, false, 6); }), errRecordBuffersCorrupt);
  EXPECT_EQ(RaisedCode([&] { file_->GetBuffer(nullptr, 0, buffer, rdNone, false, -1); }), errRecordBuffersCorrupt);
  EXPECT_EQ(file_->GetBlockCount(), 4);
  EXPECT_EQ(file_->PeekBuffer(6), nullptr);
  EXPECT_EQ(DiskBytes().size(), size);

  file_->MaxBlocks = 4;
  EXPECT_EQ(RaisedCode([&] { file_->GetBuffer(nullptr, 0, buffer, rdNone, false, 5); }), errTableFull);
  EXPECT_EQ(file_->GetExpectedFileSize(), kHeader + 4 * kBlock);
}

TEST_F(BufferedFiles, RunsOfDirtyBlocksAreWrittenInOneWriteEach) {
  MakeBlocks(10);
  Dirty(9, 0x99);
  Dirty(5, 0x55);
  Dirty(6, 0x66);
  const auto writes = FlushedWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].Offset, BlockOffset(5));
  EXPECT_EQ(writes[0].Length, 2 * kBlock);
  EXPECT_EQ(writes[1].Offset, BlockOffset(9));
  EXPECT_EQ(writes[1].Length, kBlock);
  EXPECT_EQ(file_->Stats().DiskWrites, 2u);

  const std::vector<std::uint8_t> disk = DiskBytes();
  for (const auto& [number, value] : std::vector<std::pair<int, int>>{{4, 4}, {5, 0x55}, {6, 0x66}, {7, 7}, {9, 0x99}}) {
    EXPECT_EQ(disk[static_cast<std::size_t>(BlockOffset(number))], value) << number;
  }
  EXPECT_FALSE(file_->FlushBuffers(false));  // nothing dirty is left
}

// A table's flush joins runs over a short gap, writing the gap's blocks
// back as the file holds them (whatever the pool has of them); a longer gap
// still splits the runs. 32-byte blocks: gaps of up to 64 blocks are filled.
// A run's gaps are read in one read, however many it has.
TEST_F(BufferedFiles, AFlushThatFillsGapsJoinsRunsOverShortGapsOnly) {
  struct TCase {
    const char* what;
    std::vector<std::int32_t> dirty;
    std::vector<TFileRegion> writes;  // in blocks: first block, block count
    std::vector<TFileRegion> reads;   // the same
  };
  const std::vector<TCase> cases{
      {"a gap of two blocks", {5, 6, 9}, {{5, 5}}, {{7, 2}}},
      {"every other block", {2, 4, 6, 8, 10}, {{2, 9}}, {{3, 7}}},
      {"a gap of 64 blocks", {1, 66}, {{1, 66}}, {{2, 64}}},
      {"a gap of 65 blocks", {1, 67}, {{1, 1}, {67, 1}}, {}},
      {"runs and gaps", {1, 2, 4, 80, 81, 83}, {{1, 4}, {80, 4}}, {{3, 1}, {82, 1}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    file_.reset();
    file_ = std::make_unique<TTestBufferedFile>(engine_, owner_);
    file_->SetFileName(Path("Albums.dat").string());
    MakeBlocks(100);
    file_->MaxBuffers = 200;
    file_->ResetBufferStats();
    // A block of the gap the pool holds changed only in memory without
    // being marked (as a pinned buffer's may be): the file's bytes go back.
    FirstByte(3);
    file_->PeekBuffer(3)->Data()[0] = 0xEE;
    for (const std::int32_t n : c.dirty) Dirty(n, static_cast<std::uint8_t>(0x80 + n));
    std::vector<TFileRegion> pending;
    file_->AddPendingRegions(pending);
    TRecordingOSLayer layer;
    {
      TScopedOSLayer scoped(layer);
      EXPECT_TRUE(file_->FlushBuffers(false, true));
    }
    ASSERT_EQ(layer.Writes.size(), c.writes.size());
    ASSERT_EQ(pending.size(), c.writes.size());
    ASSERT_EQ(layer.Reads.size(), c.reads.size());
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_EQ(layer.Reads[i].Offset, BlockOffset(static_cast<std::int32_t>(c.reads[i].Offset)));
      EXPECT_EQ(layer.Reads[i].Length, c.reads[i].Length * kBlock);
    }
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      EXPECT_EQ(layer.Writes[i].Offset, BlockOffset(static_cast<std::int32_t>(c.writes[i].Offset)));
      EXPECT_EQ(layer.Writes[i].Length, c.writes[i].Length * kBlock);
      // The journal is told the same regions.
      EXPECT_EQ(pending[i].Offset, layer.Writes[i].Offset);
      EXPECT_EQ(pending[i].Length, layer.Writes[i].Length);
    }
    const std::vector<std::uint8_t> disk = DiskBytes();
    for (std::int32_t n = 1; n <= 100; ++n) {
      const bool changed = std::find(c.dirty.begin(), c.dirty.end(), n) != c.dirty.end();
      const auto at = static_cast<std::size_t>(BlockOffset(n));
      EXPECT_EQ(std::count(disk.begin() + at, disk.begin() + at + kBlock, changed ? 0x80 + n : n), kBlock) << n;
    }
    EXPECT_FALSE(file_->PeekBuffer(3)->Dirty());
  }
}

// The gap past the file's end (blocks appended and never written) goes out
// as zeros; a failed write leaves the dirty blocks dirty and nothing else.
TEST_F(BufferedFiles, AFilledGapPastTheEndIsZerosAndAFailedWriteKeepsOnlyChangesDirty) {
  MakeBlocks(4);
  owner_.Transaction = true;
  Dirty(5, 0x55);
  FirstByte(6);  // appended: zeros, clean
  Dirty(7, 0x77);
  FirstByte(2);
  Dirty(1, 0x11);
  Dirty(3, 0x33);
  {
    TRecordingOSLayer layer;
    TScopedOSLayer scoped(layer);
    layer.FailWrites = true;
    EXPECT_EQ(RaisedCode([&] { file_->FlushBuffers(false, true); }), errWriteError);
  }
  for (std::int32_t n = 1; n <= 7; ++n) {
    const TBuffer* buffer = file_->PeekBuffer(n);
    EXPECT_EQ(buffer != nullptr && buffer->Dirty(), n % 2 == 1) << n;
  }
  TRecordingOSLayer layer;
  {
    TScopedOSLayer scoped(layer);
    EXPECT_TRUE(file_->FlushBuffers(false, true));
  }
  ASSERT_EQ(layer.Writes.size(), 1u);
  EXPECT_EQ(layer.Writes[0].Length, 7 * kBlock);
  const std::vector<std::uint8_t> disk = DiskBytes();
  ASSERT_EQ(disk.size(), static_cast<std::size_t>(BlockOffset(8)));
  const std::vector<std::uint8_t> firsts{0x11, 2, 0x33, 4, 0x55, 0, 0x77};
  for (std::int32_t n = 1; n <= 7; ++n) {
    const auto at = static_cast<std::size_t>(BlockOffset(n));
    EXPECT_EQ(std::count(disk.begin() + at, disk.begin() + at + kBlock, firsts[n - 1]), kBlock) << n;
  }
}

TEST_F(BufferedFiles, ALongRunGoesOutInPiecesAndEveryBlockLandsInPlace) {
  // 64 KB pieces of 32-byte blocks; the run also crosses the pool's groups
  // of 512 slots, and block 1500 stays clean, splitting it.
  constexpr std::int32_t piece = (64 << 10) / kBlock;
  constexpr std::int32_t kCount = 1500 + piece + 100;
  MakeBlocks(kCount);
  file_->MaxBuffers = kCount;
  file_->ResetBufferStats();
  const auto value = [](std::int32_t n) { return static_cast<std::uint8_t>(n * 7 + 1); };
  for (std::int32_t n = 1; n <= kCount; ++n) {
    if (n != 1500) Dirty(n, value(n));
  }
  const auto writes = FlushedWrites();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].Offset, BlockOffset(1));
  EXPECT_EQ(writes[0].Length, 1499 * kBlock);
  EXPECT_EQ(writes[1].Offset, BlockOffset(1501));
  EXPECT_EQ(writes[1].Length, piece * kBlock);
  EXPECT_EQ(writes[2].Offset, BlockOffset(1501 + piece));
  EXPECT_EQ(writes[2].Length, 100 * kBlock);
  const std::vector<std::uint8_t> disk = DiskBytes();
  ASSERT_EQ(disk.size(), static_cast<std::size_t>(BlockOffset(kCount + 1)));
  for (std::int32_t n = 1; n <= kCount; ++n) {
    const std::uint8_t expected = n == 1500 ? static_cast<std::uint8_t>(n) : value(n);
    ASSERT_EQ(disk[static_cast<std::size_t>(BlockOffset(n))], expected) << n;
    ASSERT_EQ(disk[static_cast<std::size_t>(BlockOffset(n) + kBlock - 1)], expected) << n;
  }
}

TEST_F(BufferedFiles, ALargeFullFlushStartsTheDeviceOnWholePagesItHasWritten) {
  // 3 MB of new blocks, kept in the pool as a transaction keeps them.
  constexpr std::int32_t kCount = (3 << 20) / kBlock;
  constexpr std::int64_t kPage = 4096;
  file_->CreateWithHeader();
  owner_.Transaction = true;
  for (std::int32_t n = 1; n <= kCount; ++n) Dirty(n, static_cast<std::uint8_t>(n));
  owner_.Transaction = false;

  TRecordingOSLayer layer;
  {
    TScopedOSLayer scoped(layer);
    ASSERT_TRUE(file_->FlushBuffers(false));
  }
  const std::int64_t end = BlockOffset(kCount + 1);
  ASSERT_GE(layer.Starts.size(), 2u);
  // The header's page is left to the flush: the header is written after
  // the blocks.
  std::int64_t from = kPage;
  for (std::size_t i = 0; i < layer.Starts.size(); ++i) {
    const auto& start = layer.Starts[i];
    // Each stretch follows the last and was written whole before its start.
    EXPECT_EQ(start.Offset, from) << i;
    std::int64_t written = 0;
    for (std::size_t w = 0; w < start.WritesBefore; ++w) {
      written = std::max(written, layer.Writes[w].Offset + layer.Writes[w].Length);
    }
    EXPECT_LE(start.Offset + start.Length, written) << i;
    // Only the last one may end inside a page.
    if (i + 1 < layer.Starts.size()) {
      EXPECT_EQ((start.Offset + start.Length) % kPage, 0) << i;
      EXPECT_GE(start.Length, 1 << 20) << i;
    }
    from = start.Offset + start.Length;
  }
  EXPECT_EQ(from, end);
  const std::vector<std::uint8_t> disk = DiskBytes();
  ASSERT_EQ(disk.size(), static_cast<std::size_t>(end));
  for (std::int32_t n = 1; n <= kCount; n += 997) {
    ASSERT_EQ(disk[static_cast<std::size_t>(BlockOffset(n))], static_cast<std::uint8_t>(n)) << n;
  }
}

TEST_F(BufferedFiles, SmallAndPartialFlushesStartNothing) {
  MakeBlocks(3000);
  file_->MaxBuffers = 3000;
  file_->ResetBufferStats();
  for (std::int32_t n = 1; n <= 10; ++n) Dirty(n, 0x11);
  TRecordingOSLayer layer;
  TScopedOSLayer scoped(layer);
  EXPECT_TRUE(file_->FlushBuffers(false));
  for (std::int32_t n = 1; n <= 3000; ++n) Dirty(n, 0x22);
  EXPECT_TRUE(file_->FlushBuffers(true));
  EXPECT_EQ(layer.Writes.size(), 3u);  // the ten blocks, then 3000 in two pieces
  EXPECT_TRUE(layer.Starts.empty());
}

TEST_F(BufferedFiles, FullAndPartialFlushesMeetingAPinnedDirtyBuffer) {
  MakeBlocks(4);
  Dirty(2, 0x22, true);
  Dirty(3, 0x33);
  EXPECT_EQ(RaisedCode([&] { file_->FlushBuffers(false); }), errRecordBuffersCorrupt);
  EXPECT_TRUE(file_->FlushBuffers(true));
  EXPECT_TRUE(file_->PeekBuffer(2)->Dirty());
  EXPECT_FALSE(file_->PeekBuffer(3)->Dirty());
  EXPECT_EQ(DiskBytes()[static_cast<std::size_t>(BlockOffset(2))], 2);
  EXPECT_EQ(DiskBytes()[static_cast<std::size_t>(BlockOffset(3))], 0x33);
}

TEST_F(BufferedFiles, AFailedWriteKeepsItsBuffersDirty) {
  MakeBlocks(4);
  Dirty(2, 0x22);
  Dirty(3, 0x33);
  TRecordingOSLayer layer;
  TScopedOSLayer scoped(layer);
  layer.FailWrites = true;
  EXPECT_EQ(RaisedCode([&] { file_->FlushBuffers(false); }), errWriteError);
  EXPECT_TRUE(file_->PeekBuffer(2)->Dirty());
  EXPECT_TRUE(file_->PeekBuffer(3)->Dirty());
  layer.FailWrites = false;
  EXPECT_TRUE(file_->FlushBuffers(false));
  EXPECT_EQ(DiskBytes()[static_cast<std::size_t>(BlockOffset(3))], 0x33);
}

TEST_F(BufferedFiles, ReadAheadWindowsAreReadInOneRead) {
  MakeBlocks(20);
  cursor_.ReadAhead = 4;
  struct TCase {
    const char* what;
    std::int32_t block;
    int direction;
    std::int32_t first;
    std::int32_t last;
  };
  const TCase cases[] = {
      {"forward", 3, rdForward, 3, 6},
      {"backward", 10, rdBackward, 7, 10},
      {"backward near block 1", 2, rdBackward, 1, 2},
      {"forward near the last block", 19, rdForward, 19, 20},
      {"no direction", 12, rdNone, 12, 12},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    file_->FreeAllBuffers();
    file_->ResetBufferStats();
    TRecordingOSLayer layer;
    TScopedOSLayer scoped(layer);
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file_->GetBuffer(&cursor_, 0, buffer, c.direction, true, c.block));
    EXPECT_EQ(buffer->Data()[0], c.block);
    buffer->Unpin();
    ASSERT_EQ(layer.Reads.size(), 1u);
    EXPECT_EQ(layer.Reads[0].Offset, BlockOffset(c.first));
    EXPECT_EQ(layer.Reads[0].Length, (c.last - c.first + 1) * kBlock);
    EXPECT_EQ(file_->BufferCount(), static_cast<std::size_t>(c.last - c.first + 1));
    EXPECT_EQ(file_->RecentlyUsedOrder().front(), c.block);
    for (std::int32_t n = c.first; n <= c.last; ++n) EXPECT_EQ(FirstByte(n), n);
    EXPECT_EQ(layer.Reads.size(), 1u);  // the rest of the window came from the pool
    EXPECT_EQ(file_->Stats().DiskReads, 1u);
  }
  // Read-ahead never goes beyond the reserve.
  cursor_.ReadAhead = 1000;
  file_->MaxBuffers = 6;
  file_->FreeAllBuffers();
  file_->ResetBufferStats();
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(file_->GetBuffer(&cursor_, 0, buffer, rdForward, true, 1));
  buffer->Unpin();
  EXPECT_EQ(file_->BufferCount(), 3u);
}

TEST_F(BufferedFiles, ASparseReadAheadWindowLoadsOnlyTheBlocksTheCursorWants) {
  MakeBlocks(20);
  cursor_.ReadAhead = 8;
  struct TCase {
    const char* what;
    std::int32_t block;
    int direction;
    std::set<std::int32_t> wanted;
    std::vector<std::int32_t> pooled;  // most recently used first
  };
  const TCase cases[] = {
      {"forward", 3, rdForward, {5, 8, 9, 12}, {3, 5, 8, 9}},
      {"backward", 10, rdBackward, {1, 4, 7}, {10, 7, 4}},
      {"none wanted", 6, rdForward, {1}, {6}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    cursor_.Wanted = c.wanted;
    file_->FreeAllBuffers();
    TRecordingOSLayer layer;
    TScopedOSLayer scoped(layer);
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file_->GetBuffer(&cursor_, 0, buffer, c.direction, true, c.block));
    buffer->Unpin();
    EXPECT_EQ(layer.Reads.size(), 1u);
    EXPECT_EQ(file_->RecentlyUsedOrder(), c.pooled);
    for (const std::int32_t n : c.pooled) EXPECT_EQ(file_->PeekBuffer(n)->Data()[0], n);
  }
  cursor_.Wanted.clear();
}

TEST_F(BufferedFiles, AFullPoolKeepsEveryBlockOfAReadAheadWindow) {
  MakeBlocks(12);
  file_->MaxBuffers = 6;
  file_->ResetBufferStats();
  // 5 and 6 are the least recently used of a full pool.
  for (std::int32_t n : {5, 6, 7, 8, 9, 10}) FirstByte(n);
  cursor_.ReadAhead = 3;
  TRecordingOSLayer layer;
  TScopedOSLayer scoped(layer);
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(file_->GetBuffer(&cursor_, 0, buffer, rdForward, true, 4));
  buffer->Unpin();
  EXPECT_EQ(file_->RecentlyUsedOrder(), (std::vector<std::int32_t>{4, 5, 6, 10, 9, 8}));
  // The window's blocks the pool held already are not read a second time.
  EXPECT_EQ(FirstByte(5), 5);
  EXPECT_EQ(FirstByte(6), 6);
  EXPECT_EQ(layer.Reads.size(), 1u);
}

TEST_F(BufferedFiles, AReadAheadWindowLeavesChangedBuffersAlone) {
  MakeBlocks(10);
  Dirty(8, 0x88);
  TBuffer* pinned = nullptr;
  ASSERT_TRUE(file_->GetBuffer(nullptr, 0, pinned, rdNone, false, 9));
  pinned->Data()[0] = 0x90;  // changed in place, still pinned
  cursor_.ReadAhead = 4;
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(file_->GetBuffer(&cursor_, 0, buffer, rdForward, true, 7));
  buffer->Unpin();
  EXPECT_EQ(file_->PeekBuffer(8)->Data()[0], 0x88);
  EXPECT_EQ(file_->PeekBuffer(9)->Data()[0], 0x90);
  EXPECT_EQ(file_->PeekBuffer(10)->Data()[0], 10);
  pinned->Unpin();
}

TEST_F(BufferedFiles, ChangesByAnotherProcessAreFoundAtABufferMiss) {
  MakeBlocks(5);
  cursor_.CheckChanges = [this] {
    if (!file_->RefreshHeader()) return false;
    file_->FreeAllBuffers();
    return true;
  };
  EXPECT_EQ(FirstByte(2), 2);
  EXPECT_EQ(cursor_.ChangeChecks, 1);
  EXPECT_EQ(FirstByte(2), 2);  // a hit: no check
  EXPECT_EQ(cursor_.ChangeChecks, 1);

  // Another process writes block 3 and raises the header's counter.
  {
    std::fstream other(Path("Albums.dat"), std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> bytes(kBlock, 0x33);
    other.seekp(BlockOffset(3));
    other.write(bytes.data(), kBlock);
    std::uint8_t counter[4];
    SetHeaderInt32(counter, 0, file_->GetChangeCount() + 1);
    other.seekp(0);
    other.write(reinterpret_cast<const char*>(counter), 4);
  }
  TBuffer* buffer = nullptr;
  EXPECT_FALSE(file_->GetBuffer(&cursor_, 0, buffer, rdNone, false, 3));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(file_->BufferCount(), 0u);
  ASSERT_TRUE(file_->GetBuffer(&cursor_, 0, buffer, rdNone, false, 3));
  EXPECT_EQ(buffer->Data()[0], 0x33);
  buffer->Unpin();

  // Strict change detection leaves the check to the cursor's own locks.
  session_->SetStrictChangeDetection(true);
  const int checks = cursor_.ChangeChecks;
  EXPECT_EQ(FirstByte(4), 4);
  EXPECT_EQ(cursor_.ChangeChecks, checks);
}

TEST_F(BufferedFiles, AFullPoolInsideATransactionGrowsInsteadOfWriting) {
  MakeBlocks(2);
  file_->MaxBuffers = 8;
  file_->ResetBufferStats();
  owner_.Transaction = true;
  TRecordingOSLayer layer;
  TScopedOSLayer scoped(layer);
  for (std::int32_t n = 3; n <= 10; ++n) Dirty(n, static_cast<std::uint8_t>(n));
  EXPECT_EQ(file_->Capacity(), 8u);
  Dirty(11, 11);
  EXPECT_EQ(file_->Capacity(), 72u);
  EXPECT_TRUE(layer.Writes.empty());
  EXPECT_EQ(file_->BufferCount(), 9u);

  // Outside the transaction a full pool makes room by writing.
  owner_.Transaction = false;
  file_->TrimBuffers();
  EXPECT_EQ(file_->BufferCount(), 8u);
  EXPECT_EQ(file_->Capacity(), 8u);
  EXPECT_FALSE(layer.Writes.empty());
}

// A write's savepoint keeps a copy of each block the transaction had
// changed before it, once, however often the write pins the block: few
// copies are looked through one by one, many through a set.
TEST_F(BufferedFiles, ASavepointPutsBackEveryBlockItsWriteChangedHoweverMany) {
  constexpr std::int32_t kBlocks = 80;
  MakeBlocks(kBlocks);
  owner_.Transaction = true;
  // Changed by the transaction before any write's savepoint.
  for (std::int32_t n = 1; n <= kBlocks; ++n) Dirty(n, static_cast<std::uint8_t>(n + 100));
  struct TCase {
    std::int32_t Changed;  // blocks 1 to this one
    bool KeptFirst;        // a write that ends changes them first
  };
  for (const TCase test : {TCase{1, false}, TCase{32, false}, TCase{33, false}, TCase{kBlocks, false}, TCase{33, true},
                           TCase{kBlocks, true}}) {
    SCOPED_TRACE(std::to_string(test.Changed) + (test.KeptFirst ? " kept first" : ""));
    std::vector<std::uint8_t> expected;
    for (std::int32_t n = 1; n <= kBlocks; ++n) expected.push_back(FirstByte(n));
    if (test.KeptFirst) {
      file_->BeginSavepoint();
      for (std::int32_t n = 1; n <= test.Changed; ++n) Dirty(n, static_cast<std::uint8_t>(n + 1));
      file_->EndSavepoint();
      for (std::int32_t n = 1; n <= test.Changed; ++n) {
        expected[static_cast<std::size_t>(n - 1)] = static_cast<std::uint8_t>(n + 1);
      }
    }
    file_->BeginSavepoint();
    // Each block changed, then the first ones pinned and changed again
    // after every other was kept.
    for (std::int32_t n = 1; n <= test.Changed; ++n) Dirty(n, 250);
    for (std::int32_t n = 1; n <= std::min(test.Changed, 5); ++n) Dirty(n, 251);
    EXPECT_TRUE(file_->RollbackToSavepoint());
    file_->EndSavepoint();
    for (std::int32_t n = 1; n <= kBlocks; ++n) {
      ASSERT_EQ(FirstByte(n), expected[static_cast<std::size_t>(n - 1)]) << "block " << n;
    }
  }
}

TEST_F(BufferedFiles, ReusedBuffersComeFromTheLeastRecentlyUsedEnd) {
  MakeBlocks(6);
  file_->MaxBuffers = 3;
  file_->ResetBufferStats();
  for (std::int32_t n : {1, 2, 3}) FirstByte(n);
  FirstByte(1);  // 1 is used again: 2 is now the oldest
  EXPECT_EQ(file_->RecentlyUsedOrder(), (std::vector<std::int32_t>{1, 3, 2}));
  FirstByte(4);
  EXPECT_EQ(file_->PeekBuffer(2), nullptr);
  EXPECT_EQ(file_->RecentlyUsedOrder(), (std::vector<std::int32_t>{4, 1, 3}));
  EXPECT_EQ(file_->Capacity(), 3u);
}

// A transaction's changes fill the tail of the chain while clean blocks
// come and go above them: each search for a buffer to reuse looks at them
// once, not every time, so the cost stays in proportion to the blocks read.
TEST_F(BufferedFiles, SearchesForAReusableBufferPassATransactionsChangesOnce) {
  constexpr std::int32_t kChanged = 2000;
  constexpr std::int32_t kRead = 4000;
  MakeBlocks(kChanged + kRead);
  file_->MaxBuffers = 64;
  file_->ResetBufferStats();
  owner_.Transaction = true;
  for (std::int32_t n = 1; n <= kChanged; ++n) Dirty(n, 0xD0);
  const std::size_t grown = file_->Capacity();
  for (std::int32_t n = kChanged + 1; n <= kChanged + kRead; ++n) {
    ASSERT_EQ(FirstByte(n), static_cast<std::uint8_t>(n));
  }
  // The clean blocks took turns in the pool's limit beside the changes:
  // nothing was written and the pool grew by that limit at most (and one
  // step of growth).
  EXPECT_LE(file_->BufferCount(), static_cast<std::size_t>(kChanged + 64 + 64));
  EXPECT_LE(file_->Capacity(), grown + 64 + 64);
  for (std::int32_t n = 1; n <= kChanged; ++n) ASSERT_TRUE(file_->PeekBuffer(n)->Dirty()) << n;
  EXPECT_LT(file_->Stats().ReuseSearchSteps, static_cast<std::uint64_t>(4 * (kChanged + kRead)));
}

// Which buffer a full pool reuses: the first from the tail that is neither
// dirty nor pinned, whatever an earlier search passed over and whatever
// happened to those buffers since. (Outside a transaction: inside one, a
// pool this small would grow rather than reuse the two clean buffers.)
TEST_F(BufferedFiles, TheBufferReusedIsTheFirstFromTheTailThatIsCleanAndFree) {
  struct TCase {
    const char* what;
    // Done to blocks 1 to 4 (the oldest, dirty or pinned, passed over by a
    // first search) before block 8 is read into the full pool.
    std::function<void(std::vector<TBuffer*>&)> change;
    std::int32_t reused;  // the block whose buffer block 8 takes
  };
  const std::vector<TCase> cases{
      {"nothing changes", [](std::vector<TBuffer*>&) {}, 6},
      {"the oldest is cleaned", [](std::vector<TBuffer*>& held) { held[0]->SetDirty(false); }, 1},
      {"a middle one is unpinned", [](std::vector<TBuffer*>& held) { held[2]->Unpin(); }, 3},
      {"a middle one is cleaned", [](std::vector<TBuffer*>& held) { held[1]->SetDirty(false); }, 2},
      {"the newest passed over is unpinned", [](std::vector<TBuffer*>& held) { held[3]->Unpin(); }, 4},
      {"a dirty one becomes the most recent and is cleaned",
       [this](std::vector<TBuffer*>& held) {
         TBuffer* again = file_->PinPooled(2, file_->GetBlockCount());
         again->Unpin();
         held[1]->SetDirty(false);
       },
       6},
      {"everything is written", [this](std::vector<TBuffer*>&) { file_->FlushBuffers(true); }, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    file_.reset();
    file_ = std::make_unique<TTestBufferedFile>(engine_, owner_);
    file_->SetFileName(Path("Albums.dat").string());
    MakeBlocks(8);
    file_->MaxBuffers = 6;
    file_->ResetBufferStats();
    std::vector<TBuffer*> held;
    for (std::int32_t n = 1; n <= 4; ++n) {
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(file_->GetBuffer(nullptr, 0, buffer, rdNone, false, n));
      // Blocks 1 and 2 dirty, 3 and 4 pinned.
      if (n <= 2) {
        buffer->SetDirty(true);
        buffer->Unpin();
      }
      held.push_back(buffer);
    }
    FirstByte(5);
    FirstByte(6);
    // The pool is full: 7 takes 5's buffer after passing over 1 to 4.
    EXPECT_EQ(FirstByte(7), 7);
    ASSERT_EQ(file_->PeekBuffer(5), nullptr);
    c.change(held);
    EXPECT_EQ(FirstByte(8), 8);
    EXPECT_EQ(file_->PeekBuffer(c.reused), nullptr);
    EXPECT_EQ(file_->BufferCount(), 6u);
  }
}

// A transaction's changes fill a small pool: the clean blocks it reads
// stay beside them, up to the pool's limit, instead of taking turns in
// what room is left and being read from the file each time again. Beyond
// that limit clean blocks are reused, oldest first; a changed one never.
TEST_F(BufferedFiles, InsideATransactionCleanBlocksKeepThePoolsLimitBesideTheChanges) {
  MakeBlocks(40);
  file_->MaxBuffers = 4;
  file_->ResetBufferStats();
  owner_.Transaction = true;
  // Two clean blocks and two changed ones fill the pool.
  FirstByte(1);
  FirstByte(2);
  Dirty(3, 0xD3);
  Dirty(4, 0xD4);
  ASSERT_EQ(file_->BufferCount(), 4u);
  ASSERT_EQ(file_->Capacity(), 4u);
  FirstByte(5);
  FirstByte(6);
  const std::uint32_t reads = file_->Stats().DiskReads;
  for (int round = 0; round < 3; ++round) {
    for (std::int32_t n : {1, 2, 5, 6}) ASSERT_EQ(FirstByte(n), n);
  }
  EXPECT_EQ(file_->Stats().DiskReads, reads);

  // Many more clean blocks: the pool holds the changes and at most its
  // limit of clean ones (plus one step of growth).
  for (std::int32_t n = 7; n <= 40; ++n) ASSERT_EQ(FirstByte(n), n);
  EXPECT_LE(file_->BufferCount(), 2u + 4u + 64u);
  for (std::int32_t n = 3; n <= 4; ++n) {
    ASSERT_NE(file_->PeekBuffer(n), nullptr);
    EXPECT_TRUE(file_->PeekBuffer(n)->Dirty());
    EXPECT_EQ(file_->PeekBuffer(n)->Data()[0], 0xD0 + n);
  }
  EXPECT_EQ(DiskBytes()[static_cast<std::size_t>(BlockOffset(3))], 3);

  // The commit's flush and trim bring the pool back to its limit.
  owner_.Transaction = false;
  EXPECT_TRUE(file_->FlushBuffers(false));
  file_->TrimBuffers();
  EXPECT_EQ(file_->BufferCount(), 4u);
  EXPECT_EQ(file_->Capacity(), 4u);
  EXPECT_EQ(DiskBytes()[static_cast<std::size_t>(BlockOffset(4))], 0xD4);
}

TEST_F(BufferedFiles, ShortReadsAreErrorsUnlessTheTableWroteThemItself) {
  ASSERT_NO_FATAL_FAILURE(MakeBlocksAndAnUnwrittenFifth());
  TBuffer* buffer = nullptr;
  owner_.Written = false;
  EXPECT_EQ(RaisedCode([&] { file_->GetBuffer(nullptr, 0, buffer, rdNone, false, 5); }), errReadError);
  owner_.Written = true;
  owner_.Exclusive = true;
  ASSERT_TRUE(file_->GetBuffer(nullptr, 0, buffer, rdNone, false, 5));
  EXPECT_EQ(std::count(buffer->Data(), buffer->Data() + kBlock, 0), kBlock);
  buffer->Unpin();
}

// A block read alone that the disk cannot give fails before the full pool
// lets a buffer go: the pool keeps every block in its order.
TEST_F(BufferedFiles, AFailedReadOfOneBlockLeavesAFullPoolAsItWas) {
  ASSERT_NO_FATAL_FAILURE(MakeBlocksAndAnUnwrittenFifth());
  owner_.Written = false;
  file_->MaxBuffers = 3;
  file_->ResetBufferStats();
  for (std::int32_t n : {1, 2, 3}) FirstByte(n);
  TBuffer* buffer = nullptr;
  EXPECT_EQ(RaisedCode([&] { file_->GetBuffer(nullptr, 0, buffer, rdNone, false, 5); }), errReadError);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(file_->RecentlyUsedOrder(), (std::vector<std::int32_t>{3, 2, 1}));
  EXPECT_EQ(file_->Stats().ReadRequests, 4u);
  EXPECT_EQ(file_->Stats().DiskReads, 3u);
  // The next block read alone takes the least recently used buffer.
  EXPECT_EQ(FirstByte(4), 4);
  EXPECT_EQ(file_->RecentlyUsedOrder(), (std::vector<std::int32_t>{4, 3, 2}));
  EXPECT_EQ(file_->Stats().DiskReads, 4u);
}

// Scattered blocks copied out for a cursor: those in the pool from it, the
// others from the file, in one batched read once the file is mapped, each
// counted as a read of its own as single reads would be; a layer that
// watches reads sees each of them.
TEST_F(BufferedFiles, ScatteredCopiesReadWhatSingleReadsWouldAndCountEachRead) {
  // Blocks over several pages, some of them past the first.
  file_->CopiesData = true;
  MakeBlocks(1000);
  owner_.Written = false;
  const std::vector<std::int32_t> numbers = {400, 3, 5, 17, 1000, 1, 333};
  struct TCopy {
    std::vector<std::uint8_t> bytes;
    std::uint32_t requests = 0;
    std::uint32_t reads = 0;
    std::uint64_t bytesRead = 0;
  };
  const auto copy = [&] {
    TCopy result;
    result.bytes.assign(numbers.size() * kBlock, 0xEE);
    std::vector<TBlockCopy> copies;
    for (std::size_t i = 0; i < numbers.size(); ++i) copies.push_back({numbers[i], result.bytes.data() + i * kBlock});
    file_->ResetBufferStats();
    EXPECT_TRUE(file_->CopyBlocksData(&cursor_, copies));
    result.requests = file_->Stats().ReadRequests;
    result.reads = file_->Stats().DiskReads;
    result.bytesRead = file_->Stats().BytesRead;
    return result;
  };
  // Block 5 pooled and changed: its copy is the pool's.
  Dirty(5, 0x55);
  std::vector<std::uint8_t> expected;
  for (std::int32_t n : numbers) expected.insert(expected.end(), kBlock, static_cast<std::uint8_t>(n == 5 ? 0x55 : n));
  // Enough rounds for the handle to map its file.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const TCopy result = copy();
    EXPECT_EQ(result.bytes, expected);
    EXPECT_EQ(result.requests, 6u);
    EXPECT_EQ(result.reads, 6u);
    EXPECT_EQ(result.bytesRead, 6u * kBlock);
  }
  TRecordingOSLayer layer;
  {
    TScopedOSLayer scoped(layer);
    const TCopy watched = copy();
    EXPECT_EQ(watched.bytes, expected);
    EXPECT_EQ(watched.reads, 6u);
  }
  ASSERT_EQ(layer.Reads.size(), 6u);
  EXPECT_EQ(layer.Reads.front().Offset, BlockOffset(400));
  EXPECT_EQ(layer.Reads.back().Offset, BlockOffset(333));

  // Cut short by another process, pages that held blocks gone: those are
  // a short read, an error unless the table wrote them itself, then zeros.
  std::filesystem::resize_file(Path("Albums.dat"), static_cast<std::uintmax_t>(BlockOffset(20)));
  EXPECT_EQ(RaisedCode([&] { copy(); }), errReadError);
  owner_.Written = true;
  owner_.Exclusive = true;
  const TCopy cut = copy();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::int32_t n = numbers[i];
    const std::uint8_t byte = n == 5 ? 0x55 : n < 20 ? static_cast<std::uint8_t>(n) : 0;
    EXPECT_EQ(std::count(cut.bytes.begin() + static_cast<std::ptrdiff_t>(i * kBlock),
                         cut.bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * kBlock), byte),
              kBlock)
        << n;
  }
  EXPECT_EQ(cut.reads, 6u);
  EXPECT_EQ(cut.bytesRead, 3u * kBlock);
}

// A transaction's appended blocks live only in the pool; reading ahead from
// a committed block runs into them past the end of the file, whether the
// table wrote anything since it was opened or not.
TEST_F(BufferedFiles, ReadingAheadPastTheEndOfTheFileTakesWhatTheDiskHolds) {
  MakeBlocks(4);
  owner_.Transaction = true;
  owner_.Written = false;
  // Blocks 1 to 4 are on disk and out of the pool; 5 to 8 only in it.
  for (std::int32_t n = 5; n <= 8; ++n) Dirty(n, static_cast<std::uint8_t>(0x50 + n));
  cursor_.ReadAhead = 8;
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(file_->GetBuffer(&cursor_, 0, buffer, rdForward, true, 1));
  EXPECT_EQ(buffer->Data()[0], 1);
  buffer->Unpin();
  for (std::int32_t n = 2; n <= 4; ++n) EXPECT_EQ(file_->PeekBuffer(n)->Data()[0], n);
  for (std::int32_t n = 5; n <= 8; ++n) EXPECT_EQ(file_->PeekBuffer(n)->Data()[0], 0x50 + n);

  // Blocks the disk lacks and the pool does not hold are not made up by a
  // read-ahead; asked for themselves they are still an error.
  file_->FreeAllBuffers();
  ASSERT_TRUE(file_->GetBuffer(&cursor_, 0, buffer, rdForward, true, 3));
  buffer->Unpin();
  EXPECT_EQ(file_->BufferCount(), 2u);
  EXPECT_EQ(file_->PeekBuffer(5), nullptr);
  EXPECT_EQ(RaisedCode([&] { file_->GetBuffer(nullptr, 0, buffer, rdNone, false, 5); }), errReadError);
}

TEST_F(BufferedFiles, EmptyingCutsTheFileAfterTheHeaderArea) {
  MakeBlocks(4);
  session_->SetForceBufferFlush(true);
  owner_.Written = false;
  TRecordingOSLayer layer;
  TScopedOSLayer scoped(layer);
  file_->EmptyFile();
  EXPECT_EQ(DiskBytes().size(), static_cast<std::size_t>(kHeader));
  EXPECT_EQ(layer.Flushes, 1);
  EXPECT_TRUE(owner_.Written);
}

TEST_F(BufferedFiles, ErrorsNameTheTableAndClosingFreesTheBuffers) {
  MakeBlocks(2);
  owner_.MessageName = "Photos7";
  TBuffer* buffer = nullptr;
  EXPECT_EQ(test_util::RaisedText([&] { file_->GetBuffer(nullptr, 0, buffer, rdNone, false, 0); }),
            "Vellum Engine Error # 8962 Data record buffers corrupt in the table 'Photos7'");
  FirstByte(1);
  EXPECT_EQ(file_->BufferCount(), 1u);
  file_->Close();
  EXPECT_EQ(file_->BufferCount(), 0u);
  file_->Open();
  file_->Open();  // already open: nothing
  EXPECT_EQ(engine_.FileCount(false), 1u);
}

TEST_F(BufferedFiles, BuffersCleanedOrUnpinnedAreReusedInsteadOfGrowingThePool) {
  MakeBlocks(8);
  file_->MaxBuffers = 4;
  file_->ResetBufferStats();
  owner_.Transaction = true;
  struct TCase {
    const char* what;
    bool dirty;  // else pinned
  };
  for (const TCase& c : {TCase{"dirty, then flushed", true}, TCase{"pinned, then unpinned", false}}) {
    SCOPED_TRACE(c.what);
    file_->FreeAllBuffers();
    file_->ResetBufferStats();
    std::vector<TBuffer*> held;
    for (std::int32_t n = 1; n <= 4; ++n) {
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(file_->GetBuffer(nullptr, 0, buffer, rdNone, false, n));
      if (c.dirty) {
        buffer->SetDirty(true);
        buffer->Unpin();
      } else {
        held.push_back(buffer);
      }
    }
    // Nothing reusable inside a transaction: the pool grows.
    EXPECT_EQ(FirstByte(5), 5);
    EXPECT_EQ(file_->Capacity(), 68u);
    file_->TrimBuffers();  // frees block 5, the only clean and free one
    EXPECT_EQ(file_->Capacity(), 4u);
    EXPECT_EQ(file_->PeekBuffer(5), nullptr);

    if (c.dirty) {
      EXPECT_TRUE(file_->FlushBuffers(false));
    }
    for (TBuffer* buffer : held) buffer->Unpin();
    // Now every buffer may be reused: the next block takes the oldest.
    EXPECT_EQ(FirstByte(6), 6);
    EXPECT_EQ(file_->Capacity(), 4u);
    EXPECT_EQ(file_->BufferCount(), 4u);
    EXPECT_EQ(file_->PeekBuffer(1), nullptr);
  }
}

TEST_F(BufferedFiles, AnEmptiedPoolSetsItsUnpinnedBuffersAsideAndFillsAgain) {
  MakeBlocks(600);
  file_->MaxBuffers = 16;
  file_->ResetBufferStats();
  struct TCase {
    const char* what;
    std::vector<std::int32_t> blocks;  // in the order read
    std::int32_t pinned;               // 0: none
  };
  for (const TCase& c : {TCase{"one block", {1}, 0}, TCase{"a few, in two slot groups", {600, 2, 1}, 2},
                         TCase{"more than a few", {5, 1, 600, 3, 2, 4}, 3}}) {
    SCOPED_TRACE(c.what);
    std::vector<TBuffer*> read;
    for (const std::int32_t n : c.blocks) {
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(file_->GetBuffer(nullptr, 0, buffer, rdNone, false, n));
      if (n != c.pinned) buffer->Unpin();
      read.push_back(buffer);
    }
    file_->FreeAllBuffers(true, true);
    EXPECT_EQ(file_->BufferCount(), 0u);
    EXPECT_EQ(file_->Capacity(), 16u);
    EXPECT_FALSE(file_->HasDirtyBlocks());
    for (const std::int32_t n : c.blocks) EXPECT_EQ(file_->PeekBuffer(n), nullptr);
    // The unpinned ones come back highest block first; the pinned one went.
    std::vector<std::int32_t> order = c.blocks;
    std::sort(order.rbegin(), order.rend());
    for (const std::int32_t n : order) {
      if (n == c.pinned) continue;
      const std::unique_ptr<TBuffer> spare = file_->TakeSpare(0);
      ASSERT_NE(spare, nullptr);
      EXPECT_EQ(spare.get(),
                read[static_cast<std::size_t>(std::find(c.blocks.begin(), c.blocks.end(), n) - c.blocks.begin())]);
    }
    EXPECT_EQ(file_->TakeSpare(0), nullptr);
    // The emptied pool takes its blocks again.
    for (const std::int32_t n : c.blocks) EXPECT_EQ(FirstByte(n), static_cast<std::uint8_t>(n));
    EXPECT_EQ(file_->BufferCount(), c.blocks.size());
    file_->FreeAllBuffers();
  }
}

// A table whose blocks are enciphered on disk through the engine, and so
// through any cipher hook the application installs.
class TEngineCipherOwner : public TTestOwner {
 public:
  explicit TEngineCipherOwner(TDataEngine& engine) : engine_(engine) {
    const std::uint8_t key[16] = {7, 1, 4, 2, 8, 5, 7, 1, 4, 2, 8, 5, 7, 1, 4, 2};
    engine_.CryptoInit(key, sizeof key, contextSize_, context_);
  }
  ~TEngineCipherOwner() override { FreeCipherContext(context_, contextSize_); }
  void EncryptBuffer(void* buffer, std::uint32_t length) override { engine_.EncryptBuffer(context_, buffer, length); }
  void DecryptBuffer(void* buffer, std::uint32_t length) override { engine_.DecryptBuffer(context_, buffer, length); }

 private:
  TDataEngine& engine_;
  void* context_ = nullptr;
  std::uint32_t contextSize_ = 0;
};

class TCipherBuffer : public TBuffer {
 public:
  using TBuffer::TBuffer;
  void LoadFromBuffer(const std::uint8_t* image) override {
    TBuffer::LoadFromBuffer(image);
    Owner().Owner().DecryptBuffer(Data(), UsedSize());
  }
  void SaveToBuffer(std::uint8_t* image) override {
    TBuffer::SaveToBuffer(image);
    Owner().Owner().EncryptBuffer(image, UsedSize());
  }
};

class TCipherBufferedFile : public TTestBufferedFile {
 public:
  using TTestBufferedFile::TTestBufferedFile;
  std::unique_ptr<TBuffer> NewBuffer() override { return std::make_unique<TCipherBuffer>(*this); }
};

// A block routine that fails at its `FailAt`th call (counting from 1).
struct TFailingCipher {
  int Calls = 0;
  int FailAt = 0;
  static void Decrypt(void* owner, void* context, void* block) {
    auto& self = *static_cast<TFailingCipher*>(owner);
    if (++self.Calls == self.FailAt) throw std::runtime_error("cipher hook failed");
    BlowfishDecryptCBC(*static_cast<TBlowfishContext*>(context), block, block);
  }
  static void Encrypt(void* owner, void* context, void* block) {
    auto& self = *static_cast<TFailingCipher*>(owner);
    if (++self.Calls == self.FailAt) throw std::runtime_error("cipher hook failed");
    BlowfishEncryptCBC(*static_cast<TBlowfishContext*>(context), block, block);
  }
};

class CipherHookFailures : public test::ScratchTest {
 protected:
  void SetUp() override {
    session_ = engine_.CreateSession();
    owner_.Session = session_;
    cursor_.Session = session_;
    file_ = std::make_unique<TCipherBufferedFile>(engine_, owner_);
    file_->SetFileName(Path("Albums.dat").string());
    file_->CreateWithHeader();
    file_->MaxBuffers = 16;
    file_->ResetBufferStats();
    for (std::int32_t n = 1; n <= 12; ++n) {
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(file_->GetBuffer(nullptr, 0, buffer, rdNone, false, n));
      std::vector<std::uint8_t> bytes(kBlock, static_cast<std::uint8_t>(n));
      buffer->SetData(bytes.data());
      buffer->Unpin();
    }
    file_->FlushBuffers(false);
    file_->FreeAllBuffers();
  }

  void Read(std::int32_t number, int direction = rdNone) {
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file_->GetBuffer(&cursor_, 0, buffer, direction, direction != rdNone, number));
    buffer->Unpin();
  }

  // The chain and the pool hold the same live buffers, and every block
  // reads back its own bytes.
  void ExpectSoundPool() {
    const std::vector<std::int32_t> order = file_->RecentlyUsedOrder();
    EXPECT_EQ(order.size(), file_->BufferCount());
    EXPECT_EQ(std::set<std::int32_t>(order.begin(), order.end()).size(), order.size());
    for (const std::int32_t number : order) EXPECT_NE(file_->PeekBuffer(number), nullptr) << number;
    engine_.SetDecryptBlockEvent(nullptr, nullptr);
    engine_.SetEncryptBlockEvent(nullptr, nullptr);
    for (std::int32_t n = 1; n <= 12; ++n) {
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(file_->GetBuffer(&cursor_, 0, buffer, rdNone, false, n));
      EXPECT_EQ(std::count(buffer->Data(), buffer->Data() + kBlock, n), kBlock) << n;
      buffer->Unpin();
    }
    EXPECT_EQ(file_->RecentlyUsedOrder().size(), file_->BufferCount());
  }

  TDataEngine engine_;
  TDataSession* session_ = nullptr;
  TEngineCipherOwner owner_{engine_};
  TTestCursor cursor_;
  std::unique_ptr<TCipherBufferedFile> file_;
  TFailingCipher cipher_;
};

TEST_F(CipherHookFailures, AFailedLoadLeavesNoBufferBehind) {
  // A 32-byte block is four cipher blocks: failing at call 5 fails the
  // second block the window loads (7 of the window 5 to 8, loaded from 8
  // down to 5).
  struct TCase {
    const char* what;
    std::int32_t maxBuffers;
    std::vector<std::int32_t> cached;  // read one by one before the window
  };
  const TCase cases[] = {
      {"a new buffer", 16, {}},
      {"a clean buffer the window reloads", 16, {7, 2}},
      {"a buffer reused from a full pool", 4, {9, 10, 11, 12}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    file_->FreeAllBuffers();
    file_->MaxBuffers = c.maxBuffers;
    file_->ResetBufferStats();
    for (const std::int32_t number : c.cached) Read(number);
    cipher_ = TFailingCipher{0, 5};
    engine_.SetDecryptBlockEvent(&cipher_, &TFailingCipher::Decrypt);
    cursor_.ReadAhead = 4;
    TBuffer* buffer = nullptr;
    EXPECT_THROW(file_->GetBuffer(&cursor_, 0, buffer, rdForward, true, c.maxBuffers == 4 ? 7 : 5),
                 std::runtime_error);
    EXPECT_EQ(buffer, nullptr);
    cursor_.ReadAhead = 1;
    ExpectSoundPool();
  }
}

TEST_F(CipherHookFailures, AFailedSaveKeepsTheWholeRunDirty) {
  file_->FreeAllBuffers();
  file_->ResetBufferStats();
  for (std::int32_t n = 5; n <= 7; ++n) {
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file_->GetBuffer(nullptr, 0, buffer, rdNone, false, n));
    buffer->SetDirty(true);
    buffer->Unpin();
  }
  // Block 5 is saved, block 6 fails: nothing of the run reached the disk.
  cipher_ = TFailingCipher{0, 5};
  engine_.SetEncryptBlockEvent(&cipher_, &TFailingCipher::Encrypt);
  EXPECT_THROW(file_->FlushBuffers(false), std::runtime_error);
  for (std::int32_t n = 5; n <= 7; ++n) EXPECT_TRUE(file_->PeekBuffer(n)->Dirty()) << n;
  engine_.SetEncryptBlockEvent(nullptr, nullptr);
  EXPECT_TRUE(file_->FlushBuffers(false));
  file_->FreeAllBuffers();
  ExpectSoundPool();
}

TEST(Buffers, DataCopiesAndComparisons) {
  TDataEngine engine;
  TTestOwner owner;
  TTestBufferedFile file(engine, owner);
  TBuffer first(file);
  TBuffer second(file);
  EXPECT_EQ(first.UsedSize(), 32u);
  std::vector<std::uint8_t> bytes(32, 7);
  first.SetData(bytes.data());
  first.SetBufferNumber(4);
  EXPECT_TRUE(first.Dirty());
  EXPECT_TRUE(first.SameData(bytes.data()));
  EXPECT_FALSE(first.SameAs(second));
  second.Assign(first);
  EXPECT_TRUE(second.SameAs(first));
  EXPECT_EQ(second.BlockNumber(), 4);
  EXPECT_TRUE(second.Dirty());
  std::vector<std::uint8_t> image(32);
  second.SaveToBuffer(image.data());
  EXPECT_FALSE(second.Dirty());
  EXPECT_EQ(image, bytes);
  second.Clear();
  EXPECT_FALSE(second.SameAs(first));
  second.Pin();
  second.Unpin();
  second.Unpin();
  EXPECT_EQ(second.PinCount(), 0);
  second.SetDataSize(40);
  EXPECT_EQ(second.AllocatedSize(), 40u);
  std::memset(second.Data(), 0xAB, 40);
  second.SetDataSize(16);
  EXPECT_EQ(second.AllocatedSize(), 40u);  // never shrinks
  // Emptied, the area keeps its storage for the next block and reads as
  // zeros again, as a fresh one would.
  const std::uint8_t* storage = second.Data();
  second.SetDataSize(0);
  EXPECT_EQ(second.UsedSize(), 0u);
  second.SetDataSize(24);
  EXPECT_EQ(second.Data(), storage);
  EXPECT_TRUE(std::all_of(second.Data(), second.Data() + 40, [](std::uint8_t b) { return b == 0; }));
}

// A buffer type whose first data area may share its object's piece.
class TSharedPieceBuffer : public TBuffer {
 public:
  explicit TSharedPieceBuffer(TBufferedFile& owner) : TBuffer(owner) {}
  TSharedPieceBuffer(TBufferedFile& owner, std::uint8_t* area, std::uint32_t size) : TBuffer(owner, area, size) {}
};

TEST(Buffers, ADataAreaInTheObjectsPieceStartsZeroedGrowsOutAndGoesWithTheObject) {
  TDataEngine engine;
  TTestOwner owner;
  TTestBufferedFile file(engine, owner);
  constexpr std::size_t objectBytes = (sizeof(TSharedPieceBuffer) + 15) / 16 * 16;
  struct TCase {
    bool Grow;
    bool Dispose;
  };
  // Each round frees what the next one takes again, filled: a reused piece
  // must still give a zeroed area.
  for (const TCase& c :
       {TCase{false, false}, TCase{false, true}, TCase{true, false}, TCase{true, true}, TCase{false, false}}) {
    SCOPED_TRACE(testing::Message() << "grow " << c.Grow << ", dispose " << c.Dispose);
    std::unique_ptr<TBuffer> buffer = TBuffer::NewWithData<TSharedPieceBuffer>(file, 32);
    const std::uint8_t* shared = reinterpret_cast<const std::uint8_t*>(buffer.get()) + objectBytes;
    ASSERT_EQ(buffer->Data(), shared);
    EXPECT_EQ(buffer->UsedSize(), 32u);
    EXPECT_EQ(buffer->AllocatedSize(), 32u);
    EXPECT_TRUE(std::all_of(buffer->Data(), buffer->Data() + 32, [](std::uint8_t b) { return b == 0; }));
    std::memset(buffer->Data(), 0x5A, 32);
    if (c.Grow) {
      buffer->SetDataSize(100);
      EXPECT_NE(buffer->Data(), shared);
      EXPECT_EQ(buffer->AllocatedSize(), 100u);
      EXPECT_TRUE(std::all_of(buffer->Data(), buffer->Data() + 32, [](std::uint8_t b) { return b == 0x5A; }));
      EXPECT_TRUE(std::all_of(buffer->Data() + 32, buffer->Data() + 100, [](std::uint8_t b) { return b == 0; }));
    }
    if (c.Dispose) {
      void* pieces[2] = {};
      const std::size_t count = TBuffer::Dispose(buffer.release(), pieces);
      EXPECT_EQ(count, c.Grow ? 2u : 1u);
      FreeBlockMemoryPieces(pieces, count);
    }
  }
  // Too large to share one piece: the area is a piece of its own.
  std::unique_ptr<TBuffer> large = TBuffer::NewWithData<TSharedPieceBuffer>(file, kLargestBlockPiece);
  EXPECT_NE(large->Data(), reinterpret_cast<const std::uint8_t*>(large.get()) + objectBytes);
  EXPECT_EQ(large->UsedSize(), 32u);
}

}  // namespace
}  // namespace pictova::db
