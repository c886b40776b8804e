/*
 * Checks the engine's compressed copies of table files, whose layout is a 16-byte tag, one level
 * byte and then pieces that each hold a 4-byte length and one zlib stream. An external Python
 * reader confirms the written layout, and the engine's own restore paths read it back into files
 * on disk or in memory and skip over it within backup files. Damaged copies must raise a specific
 * engine error and never restore quietly short. The last two tests exercise the engine's compress
 * and decompress entry points directly, including the hooks that replace zlib and the check that
 * tells whether a value decompresses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "db/storage/compressed_copy_format.h"
#include "db/storage/data_engine.h"
#include "db/storage/engine_file.h"
#include "db/storage/error_codes.h"
#include "storage_test_util.h"
#include "support/test_support.h"

namespace pictova::db {
namespace {

using test_util::RaisedCode;

// Reads a compressed copy as its format describes it and compares the
// inflated pieces with the original; prints the level and piece count.
const char* const kPythonReader = R"(
import hashlib, struct, sys, zlib
copy = open(sys.argv[1], 'rb').read()
original = open(sys.argv[2], 'rb').read()
assert copy[:16] == hashlib.md5(b'Vellum_COMP').digest(), 'tag'
level = copy[16]
assert 1 <= level <= 9, 'level'
position, inflated, pieces = 17, bytearray(), 0
while position < len(copy):
    (length,) = struct.unpack_from('<i', copy, position)
    position += 4
    assert 0 < length <= 131056, 'piece length'
    stream = zlib.decompressobj()
    piece = stream.decompress(copy[position:position + length])
    assert stream.eof and not stream.unused_data, 'one complete stream'
    assert len(piece) <= 65528, 'piece size'
    position += length
    inflated += piece
    pieces += 1
assert position == len(copy), 'trailing bytes'
assert bytes(inflated) == original, 'contents'
print(level, pieces)
)";

// Builds deterministic test content from the seed: in each stretch of 97 positions, the first 60
// hold the repeating pattern i % 13 and the other 37 take random bytes. The content therefore
// compresses well without being trivial, and the same seed always gives the same bytes.
std::vector<std::uint8_t> PhotoLikeBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // Runs of repeated records with noise, as table files look.
    bytes[i] = (i % 97 < 60) ? static_cast<std::uint8_t>(i % 13) : static_cast<std::uint8_t>(random());
  }
  return bytes;
}

// Collects every progress callback in the order it arrives, so a test can check the percents and
// the file name reported.
struct TProgressLog {
  std::vector<int> percents;
  std::vector<std::string> names;
};

// Matches the progress callback the copy methods take. `owner` is the pointer passed after the
// callback, which here must be a TProgressLog.
void LogProgress(void* owner, const std::string& name, int percent) {
  static_cast<TProgressLog*>(owner)->percents.push_back(percent);
  static_cast<TProgressLog*>(owner)->names.push_back(name);
}

// Each test runs in a scratch directory. Files are first written with test helpers and then opened
// through a TEngineFile tied to this fixture's engine.
class CompressedCopies : public test::ScratchTest {
 protected:
  std::string Name(const std::string& leaf) const { return Path(leaf).string(); }

  // Writes the bytes to disk first, so the engine opens an existing file whose content is exactly
  // `bytes`.
  std::unique_ptr<TEngineFile> OpenFile(const std::string& leaf, const std::vector<std::uint8_t>& bytes) {
    test::WriteBytes(Path(leaf), bytes);
    auto file = std::make_unique<TEngineFile>(engine_);
    file->SetFileName(Name(leaf));
    file->Open();
    return file;
  }

  // Creates an empty engine file for tests that write sections into it or restore into it.
  std::unique_ptr<TEngineFile> NewFile(const std::string& leaf) {
    auto file = std::make_unique<TEngineFile>(engine_);
    file->SetFileName(Name(leaf));
    file->CreateNew();
    return file;
  }

  TDataEngine engine_;
};

// Runs only where python3 is available. The 200000-byte content splits into pieces of at most
// 65528 bytes: three full pieces of 65528 bytes (196584 in all) and a last piece of 3416 bytes, so
// the reader must print "6 4".
TEST_F(CompressedCopies, AnIndependentReaderReadsACopyBack) {
  PICTOVA_REQUIRE_TOOL("python3");
  const std::vector<std::uint8_t> original = PhotoLikeBytes(200000, 7);
  auto source = OpenFile("Albums.dat", original);
  TProgressLog progress;
  // Level 6 is the byte the reader must find at offset 16. The progress log receives callbacks
  // named after the source file.
  source->CopyToNewFile(Name("Albums.cpy"), 6, 10, LogProgress, &progress);

  const auto result = test::Python(kPythonReader, {Name("Albums.cpy"), Name("Albums.dat")});
  ASSERT_TRUE(result.ok()) << result.err;
  EXPECT_EQ(result.out, "6 4\n");

  // At least the 0 and 100 callbacks plus one in between, with the percents never falling.
  ASSERT_GE(progress.percents.size(), 3u);
  EXPECT_EQ(progress.percents.front(), 0);
  EXPECT_EQ(progress.percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.percents.begin(), progress.percents.end()));
  EXPECT_EQ(progress.names.front(), Name("Albums.dat"));

  // And the engine reads it back into a file holding something else.
  auto target = OpenFile("Restored.dat", std::vector<std::uint8_t>(300000, 0xAB));
  target->CopyFromFile(Name("Albums.cpy"), 100, nullptr, nullptr);
  target->Close();
  EXPECT_EQ(test::ReadBytes(Path("Restored.dat")), original);
}

// With no content there are no pieces, so the copy is just 16 tag bytes plus the level byte, 17 in
// all.
TEST_F(CompressedCopies, AnEmptyFilesCopyIsTheTagAndTheLevel) {
  auto source = OpenFile("Empty.dat", {});
  source->CopyToNewFile(Name("Empty.cpy"), 1, 100, nullptr, nullptr);
  const std::vector<std::uint8_t> copy = test::ReadBytes(Path("Empty.cpy"));
  ASSERT_EQ(copy.size(), 17u);
  EXPECT_EQ(std::memcmp(copy.data(), CompressionTag().data(), 16), 0);
  EXPECT_EQ(copy[16], 1);

  auto target = OpenFile("Target.dat", {1, 2, 3});
  // Restoring an empty copy leaves the 3-byte target at size 0.
  target->CopyFromFile(Name("Empty.cpy"), 100, nullptr, nullptr);
  EXPECT_EQ(target->GetSize(), 0);
}

// 65528 bytes is exactly one piece. The source must be read in one request of that size, and the
// packed copy must hold exactly one piece.
TEST_F(CompressedCopies, PieceBoundaries) {
  const std::vector<std::uint8_t> original = PhotoLikeBytes(65528, 3);
  auto source = OpenFile("Piece.dat", original);

  // The recording layer sees the OS reads only while `scoped` lives. That is why the second copy,
  // made after the block, is not recorded.
  test_util::TRecordingOSLayer layer;
  {
    TScopedOSLayer scoped(layer);
    // Level 0 writes no tag, no level and no pieces: the copy is byte-for-byte the original.
    source->CopyToNewFile(Name("Plain.cpy"), 0, 100, nullptr, nullptr);
  }
  ASSERT_EQ(layer.Reads.size(), 2u);  // the second read returns nothing
  EXPECT_EQ(layer.Reads[0].Length, 65528);
  EXPECT_EQ(test::ReadBytes(Path("Plain.cpy")), original);

  source->CopyToNewFile(Name("Packed.cpy"), 6, 100, nullptr, nullptr);
  const std::vector<std::uint8_t> packed = test::ReadBytes(Path("Packed.cpy"));
  // A copy of 21 bytes would be the header plus an empty length field, so anything more means a
  // piece body follows.
  ASSERT_GT(packed.size(), 21u);
  std::int32_t length = 0;
  // The first piece length sits just after the 17-byte header. If it equals everything after the
  // 21 bytes of header and length, there is no second piece.
  std::memcpy(&length, packed.data() + 17, 4);
  EXPECT_EQ(static_cast<std::size_t>(length), packed.size() - 21);  // one piece
  EXPECT_EQ(packed[16], 6);
}

// Lays out a backup as "HDR", a level-6 section of `first`, a plain section of `second`, a plain
// section of `first`, and "END". The test then checks that reading or skipping a section stops
// exactly at its end.
TEST_F(CompressedCopies, SectionsOfABackupFileAreReadAndSkippedExactly) {
  const std::vector<std::uint8_t> first = PhotoLikeBytes(150000, 1);
  const std::vector<std::uint8_t> second = PhotoLikeBytes(100, 2);
  auto a = OpenFile("A.dat", first);
  auto b = OpenFile("B.dat", second);
  auto backup = NewFile("Set.bak");
  // CopyToOpenFile writes at the backup's current position, so the sections follow this 3-byte
  // header back to back.
  backup->Write("HDR", 3);
  a->CopyToOpenFile(*backup, 6, 100, nullptr, nullptr);
  b->CopyToOpenFile(*backup, 0, 100, nullptr, nullptr);
  a->CopyToOpenFile(*backup, 0, 100, nullptr, nullptr);
  backup->Write("END", 3);

  auto restored = NewFile("Restored.dat");
  // Seek takes the origin first and the offset second: origin 0 with offset 3 puts the position
  // just after "HDR", at the start of the compressed section.
  backup->Seek(0, 3);
  // Skipping a compressed section needs only its uncompressed length. The piece lengths stored in
  // the section carry the position past it.
  backup->SkipInOpenFile(*backup, static_cast<std::int64_t>(first.size()));
  restored->CopyFromOpenFile(*backup, static_cast<std::int64_t>(second.size()), 100, nullptr, nullptr);
  // Origin 1 with offset 0 reports the current position without moving it, which is where the
  // plain `second` section ends.
  const std::int64_t afterSecond = backup->Seek(1, 0);
  backup->SkipInOpenFile(*backup, static_cast<std::int64_t>(first.size()));
  char tail[3];
  // Reading "END" proves the plain skip of 150000 bytes landed exactly at the end of the last
  // section.
  backup->Read(tail, 3);
  EXPECT_EQ(std::string(tail, 3), "END");
  restored->Close();
  EXPECT_EQ(test::ReadBytes(Path("Restored.dat")), second);

  // A plain section of 100 bytes followed by other data.
  backup->Seek(0, afterSecond - 100);
  backup->SkipInOpenFile(*backup, 100);
  EXPECT_EQ(backup->Seek(1, 0), afterSecond);

  auto again = NewFile("Again.dat");
  // Reading the compressed section again from its start must restore `first` in full, just as the
  // skip passed over it.
  backup->Seek(0, 3);
  again->CopyFromOpenFile(*backup, static_cast<std::int64_t>(first.size()), 100, nullptr, nullptr);
  again->Close();
  EXPECT_EQ(test::ReadBytes(Path("Again.dat")), first);
}

// A compressed copy of `bytes` with its pieces as the test gives them.
std::vector<std::uint8_t> CopyWithPieces(const std::vector<std::vector<std::uint8_t>>& pieces) {
  // Tag, then level 6, then each piece preceded by its length as the four in-memory bytes of an
  // int32. The pieces are used exactly as given, so a test can supply broken ones.
  std::vector<std::uint8_t> copy(CompressionTag().begin(), CompressionTag().end());
  copy.push_back(6);
  for (const auto& piece : pieces) {
    const auto length = static_cast<std::int32_t>(piece.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&length);
    copy.insert(copy.end(), bytes, bytes + 4);
    copy.insert(copy.end(), piece.begin(), piece.end());
  }
  return copy;
}

// Each case is a copy damaged in one way, and restoring it must raise the listed code rather than
// yield a partial file.
TEST_F(CompressedCopies, DamagedCopiesAreErrorsAndNeverSilentlyShort) {
  TDataEngine& engine = engine_;
  std::vector<std::uint8_t> stream;
  const std::vector<std::uint8_t> content(1000, 'p');
  // A valid zlib stream of 1000 bytes that the cases below cut or surround.
  engine.Compress(content.data(), static_cast<std::uint32_t>(content.size()), 6, stream);
  std::vector<std::uint8_t> bomb;
  const std::vector<std::uint8_t> tooLarge(65529, 0);
  // 65529 bytes is one byte more than a piece may inflate to, so this stream is well-formed but
  // too large.
  engine.Compress(tooLarge.data(), static_cast<std::uint32_t>(tooLarge.size()), 9, bomb);

  struct TCase {
    const char* what;
    std::vector<std::uint8_t> copy;
    std::uint32_t code;
  };
  std::vector<std::uint8_t> truncated = CopyWithPieces({stream});
  // Dropping the last 3 bytes leaves the stored length promising more than the file holds.
  truncated.resize(truncated.size() - 3);
  std::vector<std::uint8_t> halfLength = CopyWithPieces({stream});
  // After one good piece, only 2 of the next length's 4 bytes are present.
  halfLength.push_back(5);
  halfLength.push_back(0);
  std::vector<std::uint8_t> huge = CopyWithPieces({});
  // Little-endian, these bytes give 0x0001FFF1 = 131057, one more than the largest piece length
  // the reader accepts (131056).
  for (const std::uint8_t byte : {0xF1, 0xFF, 0x01, 0x00}) huge.push_back(byte);
  std::vector<std::uint8_t> negative = CopyWithPieces({});
  // All bytes 0xFF read as the int32 -1.
  for (const std::uint8_t byte : {0xFF, 0xFF, 0xFF, 0xFF}) negative.push_back(byte);
  // 40 bytes of 0x33, which is no zlib stream and goes into a piece with a valid length.
  std::vector<std::uint8_t> garbage(40, 0x33);

  // Short reads of a length or of a body give errReadError, and impossible lengths give
  // errInvalidTableFile. Bodies that fail to inflate, or inflate past 65528 bytes, give
  // errUncompress.
  const TCase cases[] = {
      {"a piece read short", truncated, errReadError},
      {"a length read short", halfLength, errReadError},
      {"a piece longer than the reading buffer", huge, errInvalidTableFile},
      {"a negative piece length", negative, errInvalidTableFile},
      {"a piece that is no zlib stream", CopyWithPieces({garbage}), errUncompress},
      {"a piece that inflates beyond a piece", CopyWithPieces({bomb}), errUncompress},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBytes(Path("Damaged.cpy"), c.copy);
    // A fresh 3-byte target each time, so no case depends on what an earlier one left behind.
    auto target = OpenFile("Target.dat", {9, 9, 9});
    EXPECT_EQ(RaisedCode([&] { target->CopyFromFile(Name("Damaged.cpy"), 100, nullptr, nullptr); }), c.code);
    target->Close();
    // The copy's own file was released whatever happened.
    EXPECT_EQ(engine.FileCount(false), 0u);
  }
}

// A section's recorded length must match what it holds. Asking for more is a read error when the
// data runs out; asking for less than a compressed section inflates to is an invalid file.
TEST_F(CompressedCopies, ASectionMustHoldExactlyItsRecordedLength) {
  const std::vector<std::uint8_t> content = PhotoLikeBytes(1000, 5);
  auto source = OpenFile("S.dat", content);
  auto backup = NewFile("Set.bak");
  source->CopyToOpenFile(*backup, 6, 100, nullptr, nullptr);
  auto plain = NewFile("Plain.bak");
  source->CopyToOpenFile(*plain, 0, 100, nullptr, nullptr);

  auto target = NewFile("T.dat");
  backup->Seek(0, 0);
  // The compressed section inflates to only 1000 bytes, so asking for 2000 runs out of pieces.
  EXPECT_EQ(RaisedCode([&] { target->CopyFromOpenFile(*backup, 2000, 100, nullptr, nullptr); }), errReadError);
  backup->Seek(0, 0);
  // 999 bytes is one short of what the first piece inflates to, so the section cannot end where
  // recorded.
  EXPECT_EQ(RaisedCode([&] { target->CopyFromOpenFile(*backup, 999, 100, nullptr, nullptr); }),
            errInvalidTableFile);
  backup->Seek(0, 0);
  // A negative section length is refused before anything is read.
  EXPECT_EQ(RaisedCode([&] { backup->SkipInOpenFile(*backup, -1); }), errInvalidTableFile);
  plain->Seek(0, 0);
  // The plain section holds 1000 bytes, and asking for 1001 hits the end of the file.
  EXPECT_EQ(RaisedCode([&] { target->CopyFromOpenFile(*plain, 1001, 100, nullptr, nullptr); }), errReadError);
}

// A write failure or a flush failure both surface as errWriteError, and in both cases the
// half-made copy is removed.
TEST_F(CompressedCopies, AFailedCopyLeavesNoNewFile) {
  auto source = OpenFile("Albums.dat", PhotoLikeBytes(1000, 9));
  test_util::TRecordingOSLayer layer;
  TScopedOSLayer scoped(layer);
  // Only writes fail at first; flushes are tested separately below, with writes working again.
  layer.FailWrites = true;
  EXPECT_EQ(RaisedCode([&] { source->CopyToNewFile(Name("Albums.cpy"), 6, 100, nullptr, nullptr); }), errWriteError);
  EXPECT_FALSE(test::fs::exists(Path("Albums.cpy")));
  layer.FailWrites = false;
  layer.FailFlushes = true;
  EXPECT_EQ(RaisedCode([&] { source->CopyToNewFile(Name("Albums.cpy"), 6, 100, nullptr, nullptr); }), errWriteError);
  EXPECT_FALSE(test::fs::exists(Path("Albums.cpy")));
}

// Copies from and to a file kept in memory: the copy it writes is found by FileExists with the
// flag set to true, and restoring from it gives the content back.
TEST_F(CompressedCopies, CopiesRunBetweenDiskAndMemory) {
  const std::vector<std::uint8_t> content = PhotoLikeBytes(70000, 11);
  TEngineFile memory(engine_);
  // Set before CreateNew, so the file is created in memory rather than on disk.
  memory.InMemory = true;
  memory.SetFileName("Albums.dat");
  memory.CreateNew();
  memory.Write(content.data(), static_cast<std::int64_t>(content.size()));
  memory.CopyToNewFile("Albums.cpy", 9, 100, nullptr, nullptr);
  EXPECT_TRUE(engine_.FileExists("Albums.cpy", true));

  memory.Seek(0, 0);
  // A zero-length write at position 0 goes ahead of the restore into the same file.
  memory.Write(nullptr, 0);
  memory.CopyFromFile("Albums.cpy", 100, nullptr, nullptr);
  std::vector<std::uint8_t> back(content.size());
  memory.Seek(0, 0);
  memory.Read(back.data(), static_cast<std::int64_t>(back.size()));
  EXPECT_EQ(back, content);
  // Restoring from a copy that does not exist raises errFileNotFound.
  EXPECT_EQ(RaisedCode([&] { memory.CopyFromFile("Missing.cpy", 100, nullptr, nullptr); }), errFileNotFound);
}

// Without hooks, zlib refuses level 0 (errCompress) and refuses "abc" as a stream (errUncompress).
// With hooks installed, their output is used as is, and an exception from a hook becomes
// errUncompress.
TEST(Compression, HooksReplaceZlibAndFailuresBecomeEngineErrors) {
  TDataEngine engine;
  std::vector<std::uint8_t> out;
  EXPECT_EQ(RaisedCode([&] { engine.Compress("abc", 3, 0, out); }), errCompress);
  EXPECT_EQ(RaisedCode([&] { engine.Decompress("abc", 3, out); }), errUncompress);

  // Reversing the bytes makes it plain that the hook's output, not zlib's, ends up in `out`.
  engine.SetCompressEvent(nullptr, [](void*, const void* data, std::uint32_t length, int, std::vector<std::uint8_t>& r) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    r.assign(bytes, bytes + length);
    std::reverse(r.begin(), r.end());
  });
  // Throws a plain std::runtime_error, which the engine must turn into an engine error.
  engine.SetDecompressEvent(nullptr, [](void*, const void*, std::uint32_t, std::vector<std::uint8_t>&) {
    throw std::runtime_error("broken");
  });
  // Level 0 failed without the hook, but with the hook any level goes to the hook.
  engine.Compress("abc", 3, 6, out);
  EXPECT_EQ(std::string(out.begin(), out.end()), "cba");
  EXPECT_EQ(RaisedCode([&] { engine.Decompress("cba", 3, out); }), errUncompress);
}

// Telling whether a stored value decompresses, as verification does, agrees
// with decompressing it, without keeping the output; and the bytes a value
// of the default compression begins with are told apart from those of the
// files people store as they are.
TEST(Compression, WhetherAValueDecompressesIsToldWithoutKeepingIt) {
  // Every third byte is random and the rest are 'a', giving 300000 bytes that compress without
  // being trivial.
  TDataEngine engine;
  std::vector<std::uint8_t> big(300000);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = i % 3 == 0 ? static_cast<std::uint8_t>(random()) : 'a';
  std::vector<std::vector<std::uint8_t>> streams;
  for (int level = 1; level <= 9; ++level) {
    std::vector<std::uint8_t> stream;
    engine.Compress(big.data(), static_cast<std::uint32_t>(big.size()), level, stream);
    streams.push_back(stream);
  }
  // streams[5] is the level-6 stream. Flipping one bit in its middle corrupts it.
  std::vector<std::uint8_t> flipped = streams[5];
  flipped[flipped.size() / 2] ^= 0x20;
  // One byte after a complete stream counts as a failure.
  std::vector<std::uint8_t> trailing = streams[5];
  trailing.push_back(0);
  // Dropping the last 3 bytes leaves the stream incomplete.
  const std::vector<std::uint8_t> cut(streams[5].begin(), streams[5].end() - 3);
  // These text bytes begin as a zlib header would, yet are no stream.
  const std::string text = "x^ notes taken in the garden";
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    std::uint32_t Limit;
  } cases[] = {
      {"level 1", streams[0], 0xFFFFFFFFu},
      {"level 6", streams[5], 0xFFFFFFFFu},
      {"level 9", streams[8], 0xFFFFFFFFu},
      {"at its size", streams[5], static_cast<std::uint32_t>(big.size())},
      {"past the limit", streams[5], static_cast<std::uint32_t>(big.size() - 1)},
      {"a flipped byte", flipped, 0xFFFFFFFFu},
      {"a byte past the stream", trailing, 0xFFFFFFFFu},
      {"cut short", cut, 0xFFFFFFFFu},
      {"text with a stream's header", std::vector<std::uint8_t>(text.begin(), text.end()), 0xFFFFFFFFu},
      {"nothing", {}, 0xFFFFFFFFu},
  };
  // For every case, Decompresses must agree with whether Decompress raised, and a successful
  // Decompress must yield `big` itself. The limit is the largest output allowed, so `big.size()`
  // passes and one less fails.
  for (const auto& item : cases) {
    SCOPED_TRACE(item.Name);
    std::vector<std::uint8_t> out;
    // RaisedCode returns 0 when nothing was raised, which marks success.
    const bool decompressed =
        RaisedCode([&] {
          engine.Decompress(item.Bytes.data(), static_cast<std::uint32_t>(item.Bytes.size()), out, item.Limit);
        }) == 0;
    EXPECT_EQ(engine.Decompresses(item.Bytes.data(), static_cast<std::uint32_t>(item.Bytes.size()), item.Limit),
              decompressed);
    if (decompressed) {
      EXPECT_EQ(out, big);
    }
  }
  // Without a limit, the corrupted stream still fails and the level-1 stream still passes.
  EXPECT_FALSE(engine.Decompresses(flipped.data(), static_cast<std::uint32_t>(flipped.size())));
  EXPECT_TRUE(engine.Decompresses(streams[0].data(), static_cast<std::uint32_t>(streams[0].size())));

  // Two bytes, the zlib header, are enough to recognize every level's stream.
  for (const auto& stream : streams) EXPECT_TRUE(engine.BeginsDefaultCompressedForm(stream.data(), 2));
  // Leading bytes of file types stored uncompressed, plus inputs too short for a header. None may
  // be taken as compressed.
  const std::vector<std::vector<std::uint8_t>> plain{
      {0xFF, 0xD8, 0xFF, 0xE0}, {0x89, 'P', 'N', 'G'}, {'B', 'M'}, {'I', 'I', 42, 0}, {'t', 'a'}, {'x'}, {}};
  for (const auto& bytes : plain) {
    EXPECT_FALSE(engine.BeginsDefaultCompressedForm(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  }
  // Under a decompression hook the stored form is the hook's.
  engine.SetDecompressEvent(nullptr, [](void*, const void* data, std::uint32_t length, std::vector<std::uint8_t>& r) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (length == 0 || bytes[0] != 'Z') throw std::runtime_error("not ours");
    r.assign(bytes + 1, bytes + length);
  });
  // Once a decompression hook is set, a zlib header no longer marks a stored value as compressed,
  // and a real zlib stream is judged only by the hook.
  EXPECT_FALSE(engine.BeginsDefaultCompressedForm(streams[5].data(), 2));
  EXPECT_FALSE(engine.Decompresses(streams[5].data(), static_cast<std::uint32_t>(streams[5].size())));
  // The hook accepts "Zabc" and yields "abc", 3 bytes, which a limit of 2 then refuses.
  EXPECT_TRUE(engine.Decompresses("Zabc", 4));
  EXPECT_FALSE(engine.Decompresses("Zabc", 4, 2));
}

}  // namespace
}  // namespace pictova::db
