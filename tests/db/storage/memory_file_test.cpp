/*
 * Tests the in-memory files that the data engine keeps. They are created, opened, closed, renamed
 * and deleted through TDataEngine with its in-memory flag set, and read and written by handle
 * through the returned TMemoryFile. Contents sit in fixed-size blocks that grow with the file and
 * are freed when it is cut to zero; blocks past a shorter cut stay until ReleaseSpareMemory, and
 * gaps read as zeros. Byte-range locks, sharing rules, temporary files, naming and listing are
 * covered as well. TEngineFile wraps a memory file and raises errors on short or failed transfers,
 * and SeekAndWrite is compared case by case with a Seek followed by a Write.
 */
#include "db/storage/memory_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <numeric>
#include <span>
#include <vector>

#include "db/storage/data_engine.h"
#include "db/storage/engine_file.h"
#include "db/storage/error_codes.h"
#include "db/storage/physical_file.h"
#include "storage_test_util.h"

namespace pictova::db {
namespace {

using test_util::RaisedCode;

// Each test gets a fresh engine, so in-memory names and handles never carry over from one test to
// the next.
class MemoryFiles : public ::testing::Test {
 protected:
  // Creates "Memory/name" in the in-memory table with the bytes given.
  TMemoryFile* Make(const std::string& name, std::int64_t size, std::int32_t& handle) {
    TBaseFile* file = nullptr;
    handle = engine_.CreateFile(name, true, false, false, file);
    EXPECT_GT(handle, 0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // Byte i holds i % 256, so any later read can be checked against its own offset.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    // Reads, writes and seeks all name the handle, whose position they use and move.
    EXPECT_EQ(file->Write(handle, bytes.data(), size), size);
    // The cast relies on CreateFile handing back a TMemoryFile when the in-memory flag is set.
    return static_cast<TMemoryFile*>(file);
  }

  TDataEngine engine_;
};

TEST_F(MemoryFiles, BlocksGrowWithTheFileAndTruncatingToZeroFreesThem) {
  std::int32_t handle = 0;
  TMemoryFile* file = Make("Big.dat", 100000, handle);
  // 100000 bytes need two blocks.
  EXPECT_EQ(file->BlockCount(), 2u);
  EXPECT_EQ(file->GetSize(), 100000);

  file->Seek(handle, 0, 50);
  // A write of zero bytes cuts the file at the current position, here 50, yet both blocks stay
  // held.
  EXPECT_EQ(file->Write(handle, nullptr, 0), 0);
  EXPECT_EQ(file->GetSize(), 50);
  EXPECT_EQ(file->BlockCount(), 2u);  // kept short of zero

  file->Seek(handle, 0, 0);
  // A cut to zero frees every block, unlike any shorter cut.
  file->Write(handle, nullptr, 0);
  EXPECT_EQ(file->GetSize(), 0);
  EXPECT_EQ(file->BlockCount(), 0u);
}

// A cut keeps the blocks past the end for the file to grow into again;
// releasing the spare memory gives them back and keeps every byte within
// the file, which grows again as before.
TEST_F(MemoryFiles, SpareBlocksPastACutAreGivenBackOnRequest) {
  std::int32_t handle = 0;
  TMemoryFile* file = Make("Cut.dat", 300000, handle);
  // 300000 bytes take five blocks; after the cut to 70000, HeldMemory still counts all five until
  // ReleaseSpareMemory drops the three past the end.
  EXPECT_EQ(file->BlockCount(), 5u);
  file->Seek(handle, 0, 70000);
  file->Write(handle, nullptr, 0);
  EXPECT_EQ(file->HeldMemory(), 5 * TMemoryFile::BlockSize);
  file->ReleaseSpareMemory();
  EXPECT_EQ(file->BlockCount(), 2u);
  EXPECT_EQ(file->HeldMemory(), 2 * TMemoryFile::BlockSize);
  std::vector<std::uint8_t> bytes(70000);
  file->Seek(handle, 0, 0);
  ASSERT_EQ(file->Read(handle, bytes.data(), 70000), 70000);
  // Bytes at the start, inside and at the last kept offset must still equal their offset modulo
  // 256 after the release.
  for (std::size_t at : {std::size_t{0}, std::size_t{65527}, std::size_t{65528}, std::size_t{69999}}) {
    EXPECT_EQ(bytes[at], static_cast<std::uint8_t>(at % 256)) << at;
  }
  const std::uint8_t tail = 7;
  std::int64_t position = 0;
  // Writing one byte at 200000 grows the file back to four blocks; everything from 70000 up is a
  // gap, so the byte at 100000 must read as zero.
  EXPECT_EQ(file->SeekAndWrite(handle, 200000, &tail, 1, position), 1);
  EXPECT_EQ(file->BlockCount(), 4u);
  std::uint8_t gap = 1;
  file->Seek(handle, 0, 100000);
  ASSERT_EQ(file->Read(handle, &gap, 1), 1);
  EXPECT_EQ(gap, 0);
  // No block lies past the end any more, so a second release frees nothing.
  file->ReleaseSpareMemory();
  EXPECT_EQ(file->BlockCount(), 4u);
}

TEST_F(MemoryFiles, SeekAndReadBehaveAsOnDisk) {
  std::int32_t handle = 0;
  TMemoryFile* file = Make("Small.dat", 1000, handle);
  // Origin 2 counts from the end: 1000 - 200 gives 800.
  EXPECT_EQ(file->Seek(handle, 2, -200), 800);

  std::vector<std::uint8_t> buffer(500);
  file->Seek(handle, 0, 900);
  // A read stops at the end: from 900 only 100 of the 500 bytes come back; from 1200, past the
  // end, none come back, and an unknown handle also reads nothing.
  EXPECT_EQ(file->Read(handle, buffer.data(), 500), 100);
  EXPECT_EQ(buffer[0], static_cast<std::uint8_t>(900 % 256));
  EXPECT_EQ(buffer[99], static_cast<std::uint8_t>(999 % 256));
  file->Seek(handle, 0, 1200);
  EXPECT_EQ(file->Read(handle, buffer.data(), 500), 0);
  EXPECT_EQ(file->Read(handle + 100, buffer.data(), 10), 0);  // unknown handle
}

TEST_F(MemoryFiles, ReadsAcrossABlockBoundaryAndGapsReadAsZeros) {
  std::int32_t handle = 0;
  TMemoryFile* file = Make("Span.dat", 70000, handle);
  std::vector<std::uint8_t> buffer(20);
  // Starting 10 bytes before the block boundary, the 20 bytes come half from each block and must
  // still match their offsets.
  file->Seek(handle, 0, TMemoryFile::BlockSize - 10);
  ASSERT_EQ(file->Read(handle, buffer.data(), 20), 20);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(buffer[static_cast<std::size_t>(i)], static_cast<std::uint8_t>((TMemoryFile::BlockSize - 10 + i) % 256));
  }

  // Cut to 10 bytes, then write beyond the end: the gap reads as zeros, not
  // as what the file held before.
  file->Seek(handle, 0, 10);
  file->Write(handle, nullptr, 0);
  const std::uint8_t tail = 0xEE;
  file->Seek(handle, 0, 100);
  file->Write(handle, &tail, 1);
  std::vector<std::uint8_t> gap(91);
  file->Seek(handle, 0, 10);
  ASSERT_EQ(file->Read(handle, gap.data(), 91), 91);
  // Bytes 10 to 99 form the gap and must be zero although the file held data there before the cut;
  // byte 100 is the tail.
  EXPECT_EQ(std::count(gap.begin(), gap.begin() + 90, 0), 90);
  EXPECT_EQ(gap[90], 0xEE);

  // Growing by a cut, or by a write past fresh blocks, reads zeros too.
  file->Seek(handle, 0, 3 * TMemoryFile::BlockSize);
  // A zero-byte write at three blocks grows the file by cutting beyond its end; the write at five
  // blocks then opens a further gap. Everything from 101 up to that tail must read zero.
  file->Write(handle, nullptr, 0);
  file->Seek(handle, 0, 5 * TMemoryFile::BlockSize);
  file->Write(handle, &tail, 1);
  std::vector<std::uint8_t> grown(static_cast<std::size_t>(5 * TMemoryFile::BlockSize - 101));
  file->Seek(handle, 0, 101);
  ASSERT_EQ(file->Read(handle, grown.data(), static_cast<std::int64_t>(grown.size())),
            static_cast<std::int64_t>(grown.size()));
  EXPECT_EQ(std::count(grown.begin(), grown.end(), 0), static_cast<std::ptrdiff_t>(grown.size()));
}

TEST_F(MemoryFiles, ByteRangeLocksRefuseOverlaps) {
  std::int32_t handle = 0;
  TMemoryFile* file = Make("Locks.dat", 0, handle);
  // Any overlap is refused, including a shared start. A range that fits exactly between two held
  // ones, [20,29] between [10,19] and [30,39], is accepted.
  ASSERT_TRUE(file->LockRange(10, 10));    // [10, 19]
  EXPECT_FALSE(file->LockRange(15, 10));   // overlaps the range before
  EXPECT_FALSE(file->LockRange(10, 1));    // same start
  ASSERT_TRUE(file->LockRange(30, 10));    // [30, 39]
  EXPECT_FALSE(file->LockRange(20, 16));   // [20, 35] overlaps the range after
  EXPECT_TRUE(file->LockRange(20, 10));    // [20, 29]
  EXPECT_TRUE(file->UnlockRange(10, 999)); // the length is not compared
  // The unlock above already freed [10,19], so this unlock of 10 finds nothing to free.
  EXPECT_FALSE(file->UnlockRange(10, 10));
  // [0,19] now fits; together with [20,29] and [30,39], three ranges are held.
  EXPECT_TRUE(file->LockRange(0, 20));
  EXPECT_EQ(file->HeldRangeCount(), 3u);
}

// Record locks of a long transaction: one byte per record below the top.
TEST_F(MemoryFiles, ManyAdjacentRangesAreHeldAndReleasedOneByOne) {
  std::int32_t handle = 0;
  TMemoryFile* file = Make("Photos.dat", 0, handle);
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  constexpr std::int32_t records = 100000;
  int failures = 0;
  // Record n locks the single byte at top - n, so record 1 ends exactly at the largest 64-bit
  // offset.
  for (std::int32_t n = 1; n <= records; ++n) failures += file->LockRange(top - n, 1) ? 0 : 1;
  ASSERT_EQ(failures, 0);
  // Every odd record is unlocked, which leaves 50000 held.
  for (std::int32_t n = 1; n <= records; n += 2) failures += file->UnlockRange(top - n, 1) ? 0 : 1;
  ASSERT_EQ(failures, 0);
  EXPECT_EQ(file->HeldRangeCount(), static_cast<std::size_t>(records / 2));
  int wrong = 0;
  for (std::int32_t n = 1; n <= records; ++n) {
    const bool taken = file->LockRange(top - n, 1);
    // A lock must now succeed exactly for the odd, freed records and fail for the even ones; a
    // lock that is taken is undone, so the held set stays the same.
    wrong += taken == (n % 2 == 0) ? 1 : 0;
    if (taken) file->UnlockRange(top - n, 1);
  }
  EXPECT_EQ(wrong, 0);
  // From top - 6, three bytes cover records 6, 5 and 4, and records 4 and 6 are still held.
  EXPECT_FALSE(file->LockRange(top - 6, 3));  // records 4 to 6
  // A range lying wholly below record 100000 overlaps nothing.
  EXPECT_TRUE(file->LockRange(top - records - 10, 10));
}

TEST_F(MemoryFiles, TheTableKeepsFilesUntilTheyAreDeleted) {
  std::int32_t handle = 0;
  TMemoryFile* file = Make("Albums.dat", 300, handle);
  // A closed file that is not temporary stays in the table. Lookups ignore surrounding spaces but
  // match case, and the in-memory flag picks the table, so the disk side does not see the file.
  EXPECT_EQ(engine_.CloseFile(file, true, handle), 0);
  EXPECT_TRUE(engine_.FileExists(" Albums.dat ", true));
  // Names are told apart by case, as on disk.
  EXPECT_FALSE(engine_.FileExists("albums.DAT", true));
  EXPECT_FALSE(engine_.FileExists("Albums.dat", false));

  TEngineFile reopened(engine_);
  reopened.InMemory = true;
  reopened.SetFileName("Albums.dat");
  reopened.Open();
  EXPECT_EQ(reopened.GetSize(), 300);
  // Deleting a file that an engine file holds open is refused with the error code negated; once
  // the file is closed, rename and delete succeed, and a later delete or rename of the gone name
  // gives not found.
  EXPECT_EQ(engine_.DeleteFile("Albums.dat", true), -errAccessDenied);
  reopened.Close();
  EXPECT_EQ(engine_.RenameFile("Albums.dat", true, "Old.dat"), 0);
  EXPECT_FALSE(engine_.FileExists("Albums.dat", true));
  EXPECT_EQ(engine_.DeleteFile("Old.dat", true), 0);
  EXPECT_EQ(engine_.FileCount(true), 0u);
  EXPECT_EQ(engine_.DeleteFile("Old.dat", true), -errFileNotFound);
  EXPECT_EQ(engine_.RenameFile("Old.dat", true, "New.dat"), -errFileNotFound);
}

TEST_F(MemoryFiles, OpeningFollowsTheShareRules) {
  TBaseFile* file = nullptr;
  bool readOnly = false;
  bool attributeReadOnly = false;
  // OpenFile returns a positive handle, or a negated error code.
  EXPECT_EQ(engine_.OpenFile("Missing.dat", true, false, false, false, readOnly, attributeReadOnly, file),
            -errFileNotFound);

  std::int32_t created = 0;
  TMemoryFile* made = Make("Shared.dat", 10, created);
  // A created file is held exclusively until it is closed.
  EXPECT_EQ(engine_.OpenFile("Shared.dat", true, false, false, false, readOnly, attributeReadOnly, file),
            -errAccessDenied);
  engine_.CloseFile(made, true, created);
  TBaseFile* shared = nullptr;
  int index = 0;
  ASSERT_TRUE(engine_.FindFile("Shared.dat", true, index));
  // Two shared opens of one file give the same file object under two different handles.
  const std::int32_t first =
      engine_.OpenFile("Shared.dat", true, false, false, false, readOnly, attributeReadOnly, shared);
  ASSERT_GT(first, 0);
  TBaseFile* again = nullptr;
  const std::int32_t second =
      engine_.OpenFile("Shared.dat", true, false, false, false, readOnly, attributeReadOnly, again);
  ASSERT_GT(second, 0);
  EXPECT_EQ(again, shared);
  EXPECT_NE(first, second);
  // Setting the fifth flag is refused while shared handles are held, and so is creating a file
  // over the name.
  EXPECT_EQ(engine_.OpenFile("Shared.dat", true, false, false, true, readOnly, attributeReadOnly, again),
            -errAccessDenied);
  EXPECT_EQ(engine_.CreateFile("Shared.dat", true, false, false, again), -errAccessDenied);
  EXPECT_EQ(engine_.CloseFile(shared, true, first), 0);
  EXPECT_EQ(engine_.CloseFile(shared, true, second), 0);
  // Each handle closes once; closing the second handle again finds no such handle.
  EXPECT_EQ(engine_.CloseFile(shared, true, second), -errFileNotFound);
}

TEST_F(MemoryFiles, TemporaryFilesGoWithTheirLastHandle) {
  TBaseFile* file = nullptr;
  // The third flag marks the file temporary, so closing its last handle removes it from the table.
  const std::int32_t handle = engine_.CreateFile("Scratch.dat", true, true, false, file);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(engine_.CloseFile(file, true, handle), 0);
  EXPECT_FALSE(engine_.FileExists("Scratch.dat", true));
}

TEST_F(MemoryFiles, ListingAndUniqueNames) {
  std::int32_t handle = 0;
  for (const char* name : {"Albums.dat", "Albums.idx", "Photos1.dat"}) {
    TMemoryFile* file = Make(name, 1, handle);
    engine_.CloseFile(file, true, handle);
  }
  std::vector<std::string> list;
  // The pattern matches without regard to case, unlike FileExists, and Albums.idx does not match;
  // the last argument keeps or drops the extension in the results.
  engine_.ListFiles(true, "*.dat", list, false);
  EXPECT_EQ(list, (std::vector<std::string>{"Albums", "Photos1"}));
  engine_.ListFiles(true, "*.DAT", list, true);
  EXPECT_EQ(list, (std::vector<std::string>{"Albums.dat", "Photos1.dat"}));

  // With an empty folder, the unique name ends in the given extension and names no file; once a
  // file takes that name, the next call gives a different one.
  const std::string unique = engine_.MakeUniqueFileName("", ".dat", true);
  EXPECT_FALSE(engine_.FileExists(unique, true));
  EXPECT_EQ(unique.substr(unique.size() - 4), ".dat");
  TMemoryFile* taken = Make(unique, 1, handle);
  engine_.CloseFile(taken, true, handle);
  EXPECT_NE(engine_.MakeUniqueFileName("", ".dat", true), unique);
}

TEST_F(MemoryFiles, EngineFilesRaiseShortTransfers) {
  TEngineFile file(engine_);
  file.InMemory = true;
  file.SetFileName("Short.dat");
  file.CreateNew();
  file.Write("abcdef", 6);
  file.Seek(0, 0);
  char buffer[10];
  // Without the third argument, a read that returns fewer bytes than asked raises errReadError;
  // with true, the short count of 6 is returned.
  EXPECT_EQ(RaisedCode([&] { file.Read(buffer, 10); }), errReadError);
  file.Seek(0, 0);
  EXPECT_EQ(file.Read(buffer, 10, true), 6);
  file.Seek(0, 3);
  // Cuts the file to 3 bytes.
  file.Write(nullptr, 0);
  EXPECT_EQ(file.GetSize(), 3);
  EXPECT_EQ(file.Seek(1, 0), 3);  // GetSize put the position back
  file.Close();
  // After Close, reads and writes raise their own transfer errors.
  EXPECT_EQ(RaisedCode([&] { file.Read(buffer, 1); }), errReadError);
  EXPECT_EQ(RaisedCode([&] { file.Write(buffer, 1); }), errWriteError);
}

// A seek and write in one call leaves what the two calls leave: the result,
// the position, the size and every byte (gaps and grown cuts reading zeros).
TEST_F(MemoryFiles, SeekAndWriteMatchesASeekThenAWrite) {
  struct TCase {
    std::int64_t Size;    // the file's bytes before
    std::int64_t Offset;  // where the write goes
    std::int64_t Count;   // 0 cuts (or grows) the file there
  };
  const std::int64_t block = TMemoryFile::BlockSize;
  // The rows cover writes inside the file, across its end, at its end and past it (leaving a gap);
  // cuts below, at and above the size; an empty file; a write across a block boundary; one far
  // past the blocks; a cut of a two-block file; a negative offset; and a negative count.
  const TCase cases[] = {
      {1000, 10, 20},          {1000, 990, 30},    {1000, 1000, 5},
      {1000, 3000, 5},         {1000, 500, 0},     {1000, 1000, 0},
      {1000, 4000, 0},         {0, 0, 0},          {block + 20, block - 4, 8},
      {100, 2 * block + 7, 9}, {2 * block, 10, 0}, {1000, -5, 4},
      {1000, 10, -1},
  };
  std::vector<std::uint8_t> data(64);
  std::iota(data.begin(), data.end(), std::uint8_t{100});
  int number = 0;
  for (const TCase& test : cases) {
    SCOPED_TRACE(testing::Message() << "case " << number);
    std::int32_t twoCalls = 0;
    std::int32_t oneCall = 0;
    TMemoryFile* reference = Make("Two" + std::to_string(number) + ".dat", test.Size, twoCalls);
    TMemoryFile* file = Make("One" + std::to_string(number) + ".dat", test.Size, oneCall);
    ++number;
    // A count of 0 passes null, which makes both forms cut or grow the file.
    const void* bytes = test.Count == 0 ? nullptr : data.data();
    const std::int64_t seek = reference->Seek(twoCalls, 0, test.Offset);
    // A refused seek means the reference writes nothing, so 0 is expected; the one-call form must
    // report the same seek result in position.
    const std::int64_t expected = seek < 0 ? 0 : reference->Write(twoCalls, bytes, test.Count);
    // Position starts at 1, so a call that never sets it is caught.
    std::int64_t position = 1;
    EXPECT_EQ(file->SeekAndWrite(oneCall, test.Offset, bytes, test.Count, position), expected);
    EXPECT_EQ(position, seek);
    // Origin 1 with offset 0 reads back the current position, which must agree between the two
    // files.
    EXPECT_EQ(file->Seek(oneCall, 1, 0), reference->Seek(twoCalls, 1, 0));
    ASSERT_EQ(file->GetSize(), reference->GetSize());
    std::vector<std::uint8_t> got(static_cast<std::size_t>(file->GetSize()));
    std::vector<std::uint8_t> want(got.size());
    file->Seek(oneCall, 0, 0);
    reference->Seek(twoCalls, 0, 0);
    EXPECT_EQ(file->Read(oneCall, got.data(), file->GetSize()),
              reference->Read(twoCalls, want.data(), file->GetSize()));
    EXPECT_EQ(got, want);
  }
  // An unknown handle writes nothing and leaves the size alone.
  std::int32_t handle = 0;
  TMemoryFile* file = Make("Unknown.dat", 100, handle);
  std::int64_t position = 1;
  // With an unknown handle, the call resets position to 0 as well as writing nothing.
  EXPECT_EQ(file->SeekAndWrite(handle + 50, 10, data.data(), 4, position), 0);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(file->GetSize(), 100);
}

// The engine file's form raises as its two steps do: a failed seek with its
// own code, a write that does not go through with the write error.
TEST_F(MemoryFiles, EngineFileSeekAndWriteRaisesAsItsSteps) {
  TEngineFile file(engine_);
  file.InMemory = true;
  file.SetFileName("Placed.dat");
  file.CreateNew();
  // A write at offset 4 into an empty file leaves bytes 0 to 3 as a zero gap and puts both the
  // size and the position at 8.
  file.SeekAndWrite(4, "wxyz", 4);
  EXPECT_EQ(file.GetSize(), 8);
  EXPECT_EQ(file.Seek(1, 0), 8);
  // Null with count 0 cuts the file to 6, keeping "wx".
  file.SeekAndWrite(6, nullptr, 0);
  EXPECT_EQ(file.GetSize(), 6);
  char buffer[6];
  file.Seek(0, 0);
  file.Read(buffer, 6);
  EXPECT_EQ(std::string(buffer, 6), std::string("\0\0\0\0wx", 6));
  // The code that Seek raises for a negative offset is captured rather than fixed, and
  // SeekAndWrite must raise the same code and leave the size at 6.
  const std::uint16_t seekCode = RaisedCode([&] { file.Seek(0, -3); });
  EXPECT_NE(seekCode, 0u);
  EXPECT_EQ(RaisedCode([&] { file.SeekAndWrite(-3, "a", 1); }), seekCode);
  file.Seek(0, 0);
  EXPECT_EQ(file.GetSize(), 6);
  file.Close();
  // After Close, the combined call raises the write error, not a seek error.
  EXPECT_EQ(RaisedCode([&] { file.SeekAndWrite(0, "a", 1); }), errWriteError);
}

// The bytes a file in memory holds in one piece from an offset: within its
// size and its block, and empty outside them.
TEST_F(MemoryFiles, HeldBytesLieInOnePieceWithinTheSize) {
  struct TCase {
    std::int64_t Offset;
    std::int64_t Length;
    std::int64_t Held;  // bytes answered
  };
  const std::int64_t block = TMemoryFile::BlockSize;
  // Two blocks and 100 bytes, so the third block is only partly used.
  const std::int64_t size = 2 * block + 100;
  // HeldBytes answers up to the end of the block that holds the offset and up to the file's size:
  // 5 with a block's length gives block - 5, and one byte before a boundary gives 1. A length past
  // the end is clipped, and negative offsets or lengths of zero or less give nothing.
  const TCase cases[] = {
      {0, 10, 10},           {5, block, block - 5},
      {block - 1, 8, 1},     {block, 3 * block, block},
      {2 * block, 500, 100}, {size - 1, 10, 1},
      {size, 10, 0},         {size + block, 10, 0},
      {-1, 10, 0},           {10, 0, 0},
      {10, -4, 0},
  };
  std::int32_t handle = 0;
  TMemoryFile* file = Make("Held.dat", size, handle);
  for (const TCase& test : cases) {
    SCOPED_TRACE(testing::Message() << test.Offset << " " << test.Length);
    const std::span<const std::uint8_t> held = file->HeldBytes(test.Offset, test.Length);
    ASSERT_EQ(static_cast<std::int64_t>(held.size()), test.Held);
    for (std::size_t i = 0; i < held.size(); ++i) {
      // The bytes come from Make, so each equals its offset modulo 256.
      ASSERT_EQ(held[i], static_cast<std::uint8_t>(test.Offset + static_cast<std::int64_t>(i)));
    }
  }
}

// A read window may lie on the bytes a file in memory holds while its write
// generation stays: every change of those bytes or of where they lie through
// an engine file (a write, a growth that zeros a gap, a cut, an emptying)
// moves it. A file on disk holds none.
TEST_F(MemoryFiles, EveryChangeOfHeldBytesMovesTheWriteGeneration) {
  TEngineFile file(engine_);
  file.InMemory = true;
  file.SetFileName("Generations.dat");
  const std::vector<std::uint8_t> bytes(3 * TMemoryFile::BlockSize, 7);
  // Each change touches held bytes in a different way: an overwrite, a seek then a write, a write
  // past the end that zeros a gap, cuts at one and at two blocks, and a cut to empty.
  const std::vector<std::function<void()>> changes = {
      [&] { file.SeekAndWrite(10, bytes.data(), 20); },
      [&] {
        file.Seek(0, 100);
        file.Write(bytes.data(), 5);
      },
      [&] { file.SeekAndWrite(3 * TMemoryFile::BlockSize, bytes.data(), 4); },
      [&] { file.SeekAndWrite(TMemoryFile::BlockSize, nullptr, 0); },
      [&] { file.SeekAndWrite(2 * TMemoryFile::BlockSize, nullptr, 0); },
      [&] { file.SeekAndWrite(0, nullptr, 0); },
  };
  file.CreateNew();
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    // The file is refilled to three blocks before each change, so bytes are held at offset 0 and
    // each cut or growth really alters them.
    file.SeekAndWrite(0, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    const std::uint64_t before = file.GetWriteGeneration();
    ASSERT_FALSE(file.UnderlyingFile()->HeldBytes(0, 100).empty());
    changes[i]();
    EXPECT_NE(file.GetWriteGeneration(), before);
  }
  file.Close();
  // A unique name for the disk side names no existing file, and a physical file for it answers
  // HeldBytes with nothing.
  const std::string path = engine_.MakeUniqueFileName("", ".dat", false);
  EXPECT_TRUE(TPhysicalFile(engine_, path).HeldBytes(0, 10).empty());
}

}  // namespace
}  // namespace pictova::db
