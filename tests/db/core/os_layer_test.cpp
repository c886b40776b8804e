/*
 * Checks the engine's POSIX file layer: open, create, read, write, seek, truncate, delete, rename
 * and replace, range locks and share modes, and the mapping a handle makes once it reads its file
 * often. Share modes are open-file-description locks on one share byte. Another descriptor probes
 * them with F_OFD_GETLK, and a Python process probes them with lockf. Reads through the handle are
 * compared with pread on a second descriptor after each change made through either side, including
 * growth and truncation past mapped pages. A failing call leaves a per-thread pending error, which
 * OSErrorToEngineError turns into an engine code. A replacement layer serves the calls while a
 * TScopedOSLayer keeps it installed.
 */
#include "db/core/os_layer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/core/os_errors.h"
#include "support/test_support.h"

namespace pictova::db {
namespace {

// Helpers that build full names under the scratch folder, make files with given contents and open
// a file read-write without the exclusive mode.
class OSLayer : public test::ScratchTest {
 protected:
  std::string Name(const std::string& leaf) const { return Path(leaf).string(); }

  TFileHandle OpenShared(const std::string& name) { return OSOpenFile(name, false, false, false, false); }

  void MakeFile(const std::string& leaf, const std::string& content = "content") {
    test::WriteFile(Path(leaf), content);
  }

  // A new file of 64 KiB in a repeating pattern, open through `handle`,
  // and `other`, a descriptor of it as another process would have.
  void MakePatternedFile(const std::string& name, TFileHandle& handle, int& other) {
    // The second argument false asks for a normal file; a true value there is refused over an
    // existing name, as the temporary-file case below shows.
    handle = OSCreateFile(name, false, false);
    ASSERT_NE(handle, InvalidFileHandle);
    std::vector<char> pattern(64 * 1024);
    // The period of 23 does not divide 4096 (4096 = 23 × 178 + 2), so neighbouring pages differ
    // and a read from the wrong page shows up in the bytes.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>('a' + i % 23);
    ASSERT_EQ(OSWriteFile(handle, pattern.data(), static_cast<std::int64_t>(pattern.size())), 65536);
    // A plain open(2) shares neither the position nor the locks of the handle, just as a
    // descriptor in another process would not.
    other = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
  }
};

// Every combination of readOnly and exclusive fails on a missing name, with the code that ENOENT
// maps to in the errno table below.
TEST_F(OSLayer, OpenFileNeverCreatesAFile) {
  const std::string name = Name("missing.dat");
  for (const bool readOnly : {false, true}) {
    for (const bool exclusive : {false, true}) {
      EXPECT_EQ(OSOpenFile(name, readOnly, exclusive, false, false), InvalidFileHandle);
      EXPECT_EQ(OSErrorToEngineError(), 11010);
    }
  }
  EXPECT_FALSE(test::fs::exists(name));
}

// What has a file's name without being one (a folder, a FIFO) is refused
// at once, never waited on.
TEST_F(OSLayer, OpenFileRefusesWhatIsNoFile) {
  // A FIFO can block an open until the other end appears, so the writer thread below keeps any
  // such wait from hanging the test.
  ASSERT_EQ(::mkfifo(Name("fifo.dat").c_str(), 0600), 0);
  test::fs::create_directory(Path("folder.dat"));
  // Should an open wait on the FIFO for a writer, this one lets it go on.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!done) {
      // A non-blocking open for writing fails on a FIFO with no reader, so it only gets through
      // once some open is waiting as a reader. Closing the descriptor at once then lets that open
      // return.
      const int fd = ::open(Name("fifo.dat").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      std::this_thread::yield();
    }
  });
  for (const char* leaf : {"fifo.dat", "folder.dat"}) {
    for (const bool readOnly : {false, true}) {
      for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(std::string(leaf) + (readOnly ? " read-only" : "") + (exclusive ? " exclusive" : ""));
        const TFileHandle handle = OSOpenFile(Name(leaf), readOnly, exclusive, false, false);
        EXPECT_EQ(handle, InvalidFileHandle);
        // A handle opened against expectation is closed here so that it does not outlive the FIFO
        // and folder.
        if (handle != InvalidFileHandle) OSCloseFile(handle);
        EXPECT_EQ(OSErrorToEngineError(), 11013);
      }
    }
  }
  done = true;
  writer.join();
}

TEST_F(OSLayer, CreateFileEmptiesAnExistingFile) {
  MakeFile("table.dat", "old contents");
  const TFileHandle handle = OSCreateFile(Name("table.dat"), false, false);
  ASSERT_NE(handle, InvalidFileHandle);
  // Seeking to the end returns 0, so the file is already empty while the handle is still open.
  EXPECT_EQ(OSSeekFile(handle, 0, osSeekFromEnd), 0);
  EXPECT_TRUE(OSCloseFile(handle));
  EXPECT_EQ(test::ReadFile(Path("table.dat")), "");
}

TEST_F(OSLayer, TemporaryFilesAreNeverCreatedOverAnExistingName) {
  MakeFile("scratch.tmp");
  // With the temporary flag set, an existing name is refused with the code that EEXIST maps to,
  // and the existing file is not touched.
  EXPECT_EQ(OSCreateFile(Name("scratch.tmp"), true, false), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  const TFileHandle handle = OSCreateFile(Name("fresh.tmp"), true, false);
  ASSERT_NE(handle, InvalidFileHandle);
  EXPECT_TRUE(OSCloseFile(handle));
}

TEST_F(OSLayer, ReadsWritesSeeksAndTruncatesAtTheHandlePosition) {
  const TFileHandle handle = OSCreateFile(Name("data.dat"), false, false);
  ASSERT_NE(handle, InvalidFileHandle);
  EXPECT_EQ(OSWriteFile(handle, "0123456789", 10), 10);
  EXPECT_EQ(OSSeekFile(handle, 0, osSeekFromCurrent), 10);
  EXPECT_EQ(OSSeekFile(handle, 2, osSeekFromStart), 2);
  char buffer[16] = {};
  EXPECT_EQ(OSReadFile(handle, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "234");
  EXPECT_EQ(OSSeekFile(handle, -3, osSeekFromEnd), 7);
  EXPECT_EQ(OSReadFile(handle, buffer, 16), 3);  // a short read at the end is no failure
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(OSReadFile(handle, buffer, 16), 0);
  // A negative position fails with -1 and leaves the handle at 10, where the reads above ended.
  EXPECT_EQ(OSSeekFile(handle, -1, osSeekFromStart), -1);
  EXPECT_EQ(OSSeekFile(handle, 0, osSeekFromCurrent), 10);
  EXPECT_EQ(OSSeekFile(handle, 4, osSeekFromStart), 4);
  // Truncation cuts at the handle's position, 4, so the file keeps "0123".
  EXPECT_TRUE(OSTruncateFile(handle));
  EXPECT_TRUE(OSFlushFile(handle));
  EXPECT_TRUE(OSCloseFile(handle));
  EXPECT_EQ(test::ReadFile(Path("data.dat")), "0123");
}

// The layer's one-step seek and read against the two calls it stands for:
// the bytes, the seek's position, the result, the handle's position after
// it and the pending error agree, on every path.
TEST_F(OSLayer, ASeekAndReadIsTheSeekThenTheRead) {
  // The cases read inside the file, the whole file, across its end, at its end, past it, at a
  // negative offset, with a negative count, with a zero count and through a bad handle.
  struct TCase {
    std::int64_t offset;
    std::int64_t count;
    bool badHandle;
  };
  const TCase cases[] = {
      {2, 3, false},  {0, 10, false}, {7, 16, false}, {10, 4, false}, {25, 4, false},
      {-1, 4, false}, {3, -1, false}, {3, 0, false},  {0, 4, true},
  };
  MakeFile("data.dat", "0123456789");
  const TFileHandle handle = OpenShared(Name("data.dat"));
  ASSERT_NE(handle, InvalidFileHandle);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count << " bad " << c.badHandle);
    // 987654 is a handle number that this test never opened.
    const TFileHandle used = c.badHandle ? TFileHandle{987654} : handle;
    struct TResult {
      std::int64_t done = 0;
      std::int64_t position = 0;
      std::int64_t after = 0;
      int error = 0;
      std::string bytes;
    };
    // Both forms start with the real handle at position 5 and no pending error. A failure before
    // the seek therefore shows as position 5 afterwards, and no error carries over from the
    // previous case.
    const auto run = [&](auto&& call) {
      TResult result;
      EXPECT_EQ(OSSeekFile(handle, 5, osSeekFromStart), 5);
      OSSetLastError(0);
      char buffer[32] = {};
      result.done = call(buffer);
      result.error = OSGetLastError();
      result.after = OSSeekFile(handle, 0, osSeekFromCurrent);
      // Only the bytes the call reports are compared; the rest of the buffer is ignored.
      result.bytes.assign(buffer, static_cast<std::size_t>(std::max<std::int64_t>(result.done, 0)));
      return result;
    };
    std::int64_t position = 0;
    TResult joined = run([&](char* buffer) { return OSSeekAndReadFile(used, c.offset, buffer, c.count, position); });
    joined.position = position;
    TResult apart = run([&](char* buffer) {
      position = OSSeekFile(used, c.offset, osSeekFromStart);
      // The read happens only when the seek succeeded, so a bad offset yields -1 with the seek's
      // error on both paths.
      return position < 0 ? std::int64_t{-1} : OSReadFile(used, buffer, c.count);
    });
    apart.position = position;
    EXPECT_EQ(joined.done, apart.done);
    EXPECT_EQ(joined.position, apart.position);
    EXPECT_EQ(joined.after, apart.after);
    EXPECT_EQ(joined.error, apart.error);
    EXPECT_EQ(joined.bytes, apart.bytes);
  }
  EXPECT_TRUE(OSCloseFile(handle));
}

// Reads a file of whole pages through three times: enough for a mapping.
void ReadThreeTimesOver(TFileHandle handle) {
  char page[4096];
  // The length comes from the end position, and every read asks for a full page, so the file must
  // be a whole number of pages, which the 64 KiB files here are.
  const std::int64_t length = OSSeekFile(handle, 0, osSeekFromEnd);
  for (int round = 0; round < 3; ++round) {
    for (std::int64_t offset = 0; offset < length; offset += 4096) {
      std::int64_t position = 0;
      ASSERT_EQ(OSSeekAndReadFile(handle, offset, page, 4096, position), 4096);
    }
  }
}

// Reads through `handle` against pread on `other`, a descriptor of the same
// file: the same count and bytes.
void ExpectReadsAgree(TFileHandle handle, int other, const char* step) {
  SCOPED_TRACE(step);
  struct stat info {};
  ASSERT_EQ(::fstat(other, &info), 0);
  const std::int64_t size = info.st_size;
  // The probes cover the first page, the second page, the tail, a read across the end, reads at
  // and past the end, offsets beyond the old 64 KiB, one that crosses 3 MiB, and an odd offset in
  // the middle.
  const std::int64_t probes[][2] = {{0, 512},         {4096, 4096},        {size - 100, 100}, {size - 100, 4096},
                                    {size, 16},       {size + 8192, 4096}, {1 << 20, 4096},   {(3 << 20) - 1, 2},
                                    {(5 << 20), 100}, {size / 2 + 3, 3000}};
  // Each probe read twice, the first time perhaps with a read call.
  for (int round = 0; round < 2; ++round) {
    for (const auto& probe : probes) {
      // When the file is shorter than 100 bytes, offsets computed from its size go negative, and
      // here they are clamped to 0.
      const std::int64_t offset = std::max<std::int64_t>(probe[0], 0);
      const std::int64_t count = probe[1];
      SCOPED_TRACE(testing::Message() << "offset " << offset << " count " << count);
      std::vector<char> ours(static_cast<std::size_t>(count), '?');
      std::vector<char> theirs(static_cast<std::size_t>(count), '?');
      std::int64_t position = 0;
      const std::int64_t done = OSSeekAndReadFile(handle, offset, ours.data(), count, position);
      // pread on the other descriptor sets the expected result, so short counts and 0 at the end
      // must match as well as the bytes.
      const ssize_t expected = ::pread(other, theirs.data(), static_cast<std::size_t>(count), offset);
      ASSERT_EQ(done, expected);
      EXPECT_EQ(position, offset);
      // After a read, the handle sits at the offset plus the bytes read, as after a seek followed
      // by a read.
      EXPECT_EQ(OSSeekFile(handle, 0, osSeekFromCurrent), offset + std::max<std::int64_t>(done, 0));
      EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + std::max<std::int64_t>(done, 0), theirs.begin()));
    }
  }
}

// A handle that reads its file again and again reads from a mapping of it. Whatever
// another descriptor (another process) or the handle itself does to the
// file, each read returns what a read call would: the same count and bytes.
TEST_F(OSLayer, AHandleThatReadsOftenReadsWhatReadCallsWouldAfterEveryChange) {
  const std::string name = Name("table.dat");
  TFileHandle handle = InvalidFileHandle;
  int other = -1;
  ASSERT_NO_FATAL_FAILURE(MakePatternedFile(name, handle, other));

  ReadThreeTimesOver(handle);
  ExpectReadsAgree(handle, other, "mapped");

  // Seven bytes inside the mapped range are changed behind the handle's back.
  ASSERT_EQ(::pwrite(other, "CHANGED", 7, 30000), 7);
  ExpectReadsAgree(handle, other, "bytes changed by another descriptor");

  // Past the room mapped for the file to grow into.
  const std::vector<char> more(3 << 20, 'm');
  ASSERT_EQ(::pwrite(other, more.data(), more.size(), 65536), static_cast<ssize_t>(more.size()));
  ExpectReadsAgree(handle, other, "grown by another descriptor");

  // Whole pages past the new end would fault; the last one is kept whole.
  ASSERT_EQ(::ftruncate(other, 3 * 4096), 0);
  char page[4096];
  std::int64_t position = 0;
  // The page at 2 MiB now lies past the end and reads 0 bytes, while the page at 8192 is the last
  // whole one and reads in full.
  EXPECT_EQ(OSSeekAndReadFile(handle, 2 << 20, page, 4096, position), 0);
  EXPECT_EQ(OSSeekAndReadFile(handle, 8192, page, 4096, position), 4096);
  EXPECT_EQ(OSSeekAndReadFile(handle, 12288, page, 4096, position), 0);
  ExpectReadsAgree(handle, other, "cut short by another descriptor");

  ASSERT_EQ(OSSeekFile(handle, 0, osSeekFromStart), 0);
  // The handle's own write from offset 0 grows the file to 3 MiB past its mapped size.
  ASSERT_EQ(OSWriteFile(handle, more.data(), static_cast<std::int64_t>(more.size())), 3 << 20);
  ExpectReadsAgree(handle, other, "grown through the handle");

  ASSERT_EQ(OSSeekFile(handle, 5000, osSeekFromStart), 5000);
  // Truncating at 5000 leaves the last page only partly inside the file.
  ASSERT_TRUE(OSTruncateFile(handle));
  ExpectReadsAgree(handle, other, "truncated through the handle");

  ::close(other);
  EXPECT_TRUE(OSCloseFile(handle));
}

// A batch of ranges is read in one step only from a mapping that holds
// them all; it gives what single reads would, bytes and position, and
// leaves the reads to the caller (false) whenever it cannot.
TEST_F(OSLayer, ABatchedReadGivesWhatSingleReadsWouldOrLeavesThemToTheCaller) {
  const std::string name = Name("table.dat");
  TFileHandle handle = InvalidFileHandle;
  int other = -1;
  ASSERT_NO_FATAL_FAILURE(MakePatternedFile(name, handle, other));

  using TSpans = std::vector<std::pair<std::int64_t, std::int64_t>>;
  // buffers own the memory and ranges point into it. prepare fills every buffer before taking any
  // pointer, and moving the TRead out moves vectors whose heap storage stays in place, so the
  // pointers stay valid.
  struct TRead {
    std::vector<std::vector<char>> buffers;
    std::vector<TReadRange> ranges;
  };
  const auto prepare = [](const TSpans& spans) {
    TRead read;
    for (const auto& [offset, count] : spans) read.buffers.emplace_back(static_cast<std::size_t>(count), '?');
    for (std::size_t i = 0; i < spans.size(); ++i) {
      read.ranges.push_back({spans[i].first, read.buffers[i].data(), spans[i].second});
    }
    return read;
  };
  // What the file holds now, by read calls of the other descriptor.
  const auto expectFileBytes = [&](const TRead& read) {
    for (const TReadRange& range : read.ranges) {
      std::vector<char> theirs(static_cast<std::size_t>(range.count));
      ASSERT_EQ(::pread(other, theirs.data(), theirs.size(), range.offset), range.count);
      EXPECT_EQ(std::memcmp(range.buffer, theirs.data(), theirs.size()), 0) << "offset " << range.offset;
    }
  };

  // Not mapped yet: a handle that has barely read its file uses read calls.
  TRead fresh = prepare({{0, 100}});
  // Before ReadThreeTimesOver there is no mapping, so the batch is declined.
  EXPECT_FALSE(OSReadFileRanges(handle, fresh.ranges));

  ReadThreeTimesOver(handle);
  // The first batch is out of order and repeats a range. It crosses the page border at 4096, ends
  // exactly at 65536 and reads the last byte of a page.
  const TSpans batches[] = {
      {{40000, 70}, {100, 70}, {4090, 12}, {65536 - 70, 70}, {100, 70}, {8191, 1}},
      {{0, 65536}},
      {{12345, 3000}, {7, 1}},
  };
  for (const TSpans& spans : batches) {
    SCOPED_TRACE(testing::Message() << "first offset " << spans.front().first);
    TRead read = prepare(spans);
    // Starting at 3 shows that afterwards the handle sits at the end of the last range, as the
    // single reads in order would leave it.
    ASSERT_EQ(OSSeekFile(handle, 3, osSeekFromStart), 3);
    ASSERT_TRUE(OSReadFileRanges(handle, read.ranges));
    expectFileBytes(read);
    EXPECT_EQ(OSSeekFile(handle, 0, osSeekFromCurrent), spans.back().first + spans.back().second);
  }

  // One range the file does not hold, or none at all, or a bad handle: the
  // caller reads.
  const TSpans refused[] = {{{100, 70}, {65536 - 10, 11}}, {{100, 70}, {70000, 1}}, {{100, 0}}, {{-1, 10}}};
  for (const TSpans& spans : refused) {
    TRead read = prepare(spans);
    EXPECT_FALSE(OSReadFileRanges(handle, read.ranges)) << spans.back().first;
  }
  EXPECT_FALSE(OSReadFileRanges(handle, {}));
  TRead someRange = prepare({{0, 10}});
  EXPECT_FALSE(OSReadFileRanges(TFileHandle{987654}, someRange.ranges));

  // A forwarding layer (a fault-injecting one) sees every read on its own.
  {
    // While a forwarding layer is installed, batches are declined, so a fault-injecting layer sees
    // each read as its own call.
    TForwardingOSLayer forwarding(DefaultOSLayer());
    TScopedOSLayer installed(forwarding);
    EXPECT_FALSE(OSReadFileRanges(handle, someRange.ranges));
  }

  // Cut short by another descriptor after the mapping was made: the copy
  // meets the fault, and the single reads that follow find the new end.
  ASSERT_EQ(::ftruncate(other, 3 * 4096), 0);
  TRead cut = prepare({{100, 70}, {40000, 70}, {200, 70}});
  EXPECT_FALSE(OSReadFileRanges(handle, cut.ranges));
  // The single reads that follow the refusal give 70, then 0 at the missing page, then 70.
  const std::int64_t expected[] = {70, 0, 70};
  for (std::size_t i = 0; i < cut.ranges.size(); ++i) {
    const TReadRange& range = cut.ranges[i];
    std::int64_t position = 0;
    EXPECT_EQ(OSSeekAndReadFile(handle, range.offset, range.buffer, range.count, position), expected[i]);
  }
  // Ranges still inside the file read in full afterwards, so the handle keeps working after the
  // failed batch.
  TRead kept = prepare({{100, 70}, {200, 70}});
  for (const TReadRange& range : kept.ranges) {
    std::int64_t position = 0;
    ASSERT_EQ(OSSeekAndReadFile(handle, range.offset, range.buffer, range.count, position), range.count);
  }
  expectFileBytes(kept);
  ExpectReadsAgree(handle, other, "cut short by another descriptor");

  ::close(other);
  EXPECT_TRUE(OSCloseFile(handle));
}

// The lock another open file description meets on the byte at `offset` of
// a file (the share byte unless told): "READ", "WRITE" or "" for none. Asked
// of the kernel rather than read from /proc/locks, which shifts while other
// test processes lock.
std::string LockOn(const std::string& name, std::int64_t offset = ShareModeLockOffset) {
  // The probe uses a fresh open file description, which holds no lock, so any lock that
  // F_OFD_GETLK reports belongs to another description.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << name;
  // "?" matches no expected value, so a failed open fails the comparison instead of stopping the
  // test.
  if (fd < 0) return "?";
  struct flock probe {};
  // A write-lock probe conflicts with both read and write locks, so the reply reveals either kind
  // of lock.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = offset;
  probe.l_len = 1;
  EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &probe), 0);
  ::close(fd);
  if (probe.l_type == F_UNLCK) return "";
  EXPECT_EQ(probe.l_pid, -1) << "not an open-file-description lock";
  if (offset == ShareModeLockOffset) {
    EXPECT_EQ(probe.l_start, ShareModeLockOffset);
    EXPECT_EQ(probe.l_len, 1);
  }
  return probe.l_type == F_WRLCK ? "WRITE" : "READ";
}

// The lines of /proc/self/maps that map the file `name`.
int MappingsOf(const std::string& name) {
  // Counts every line whose text contains the full path, so a mapping split into several regions
  // would count more than once.
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) ++count;
  }
  return count;
}

// A table is closed with its last cursor and opened again by the next
// statement: the mapping its closed handle made serves the next handle of
// the same file, which reads what read calls would whatever happened to the
// file while no handle had it open.
TEST_F(OSLayer, AClosedHandlesMappingServesTheNextHandleOfTheSameFile) {
  const std::string name = Name("table.dat");
  test::WriteFile(Path("table.dat"), std::string(64 * 1024, 'x'));
  const int other = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  const std::vector<char> more(3 << 20, 'm');
  struct TStep {
    const char* what;
    std::function<void()> change;
  };
  // The changes accumulate. Each one acts on the file as the previous steps left it, and each
  // happens while no handle of the layer has the file open. The last step grows the empty file to
  // 81920 bytes, 20 whole pages.
  const TStep steps[] = {
      {"unchanged", [] {}},
      {"bytes changed", [&] { ASSERT_EQ(::pwrite(other, "CHANGED", 7, 30000), 7); }},
      {"grown past the room mapped",
       [&] { ASSERT_EQ(::pwrite(other, more.data(), more.size(), 65536), static_cast<ssize_t>(more.size())); }},
      {"cut short", [&] { ASSERT_EQ(::ftruncate(other, 3 * 4096), 0); }},
      {"emptied", [&] { ASSERT_EQ(::ftruncate(other, 0), 0); }},
      {"grown again", [&] { ASSERT_EQ(::pwrite(other, more.data(), 81920, 0), 81920); }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    TFileHandle handle = OpenShared(name);
    ASSERT_NE(handle, InvalidFileHandle);
    ReadThreeTimesOver(handle);
    ASSERT_TRUE(OSCloseFile(handle));
    // Kept, one mapping, no handle.
    EXPECT_EQ(MappingsOf(name), 1);
    step.change();
    handle = OpenShared(name);
    ASSERT_NE(handle, InvalidFileHandle);
    ExpectReadsAgree(handle, other, step.what);
    // Taken over, not made again beside the kept one.
    EXPECT_EQ(MappingsOf(name), 1);
    ASSERT_TRUE(OSCloseFile(handle));
  }
  ::close(other);
}

// A mapping keeps the open file it was made from, and so that file's locks:
// the one kept past its handle's close must hold neither the handle's share
// mode nor its range locks.
TEST_F(OSLayer, AKeptMappingHoldsNoLockOfTheHandleItCameFrom) {
  const std::string name = Name("table.dat");
  test::WriteFile(Path("table.dat"), std::string(64 * 1024, 'x'));
  // The third argument asks for the exclusive mode, so the kept mapping would carry a write lock
  // on the share byte if it kept the handle's locks.
  TFileHandle handle = OSOpenFile(name, false, true, false, false);
  ASSERT_NE(handle, InvalidFileHandle);
  ReadThreeTimesOver(handle);
  ASSERT_TRUE(OSLockFileRange(handle, 1000, 10));
  ASSERT_TRUE(OSCloseFile(handle));
  ASSERT_EQ(MappingsOf(name), 1);
  EXPECT_EQ(LockOn(name), "");
  EXPECT_EQ(LockOn(name, 1000), "");
  // A second exclusive open succeeds, so no share-mode lock lingers with the mapping.
  handle = OSOpenFile(name, false, true, false, false);
  EXPECT_NE(handle, InvalidFileHandle);
  EXPECT_TRUE(OSCloseFile(handle));
}

// A kept mapping would hold a file's blocks after its last name went: a
// file deleted or replaced lets go of it.
TEST_F(OSLayer, DeletingOrReplacingAFileLetsGoOfItsKeptMapping) {
  const auto keepMapping = [&](const std::string& leaf) {
    test::WriteFile(Path(leaf), std::string(64 * 1024, 'x'));
    const TFileHandle handle = OpenShared(Name(leaf));
    ASSERT_NE(handle, InvalidFileHandle);
    ReadThreeTimesOver(handle);
    ASSERT_TRUE(OSCloseFile(handle));
    ASSERT_EQ(MappingsOf(Name(leaf)), 1);
  };
  keepMapping("deleted.dat");
  ASSERT_TRUE(OSDeleteFile(Name("deleted.dat")));
  // Deleting the file drops its mapping at once, rather than leaving its blocks held until the
  // process ends.
  EXPECT_EQ(MappingsOf(Name("deleted.dat")), 0);

  keepMapping("replaced.dat");
  MakeFile("replacement.dat", "new");
  ASSERT_TRUE(OSReplaceFile(Name("replacement.dat"), Name("replaced.dat")));
  // The replaced name has no mapping afterwards, and it holds the replacement's contents.
  EXPECT_EQ(MappingsOf(Name("replaced.dat")), 0);
  EXPECT_EQ(test::ReadFile(Path("replaced.dat")), "new");
}

// The guard for reads of a file cut short takes only its own faults: any
// other bus error still ends the process.
TEST_F(OSLayer, ABusErrorOutsideAMappedReadStillEndsTheProcess) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer takes over the delivery of raised signals";
#endif
  const std::string name = Name("table.dat");
  test::WriteFile(Path("table.dat"), std::string(65536, 'x'));
  // The death test runs the block in a child process. Reads first set up a mapping with its guard,
  // and then a SIGBUS raised outside any read must still kill the child. The empty pattern accepts
  // any output.
  EXPECT_DEATH(
      {
        ReadThreeTimesOver(OSOpenFile(name, false, false, false, false));
        ::raise(SIGBUS);
      },
      "");
}

TEST_F(OSLayer, ReadOnlyHandlesCannotWrite) {
  MakeFile("data.dat");
  const TFileHandle handle = OSOpenFile(Name("data.dat"), true, false, false, false);
  ASSERT_NE(handle, InvalidFileHandle);
  // A write through a read-only handle fails with the code that EBADF maps to.
  EXPECT_EQ(OSWriteFile(handle, "x", 1), -1);
  EXPECT_EQ(OSErrorToEngineError(), 11014);
  EXPECT_TRUE(OSCloseFile(handle));
}

TEST_F(OSLayer, ClosedOrUnknownHandlesFail) {
  EXPECT_FALSE(OSCloseFile(12345678));
  EXPECT_EQ(OSErrorToEngineError(), 11014);
  // A zero count does not excuse an invalid handle, which still gives -1.
  EXPECT_EQ(OSReadFile(InvalidFileHandle, nullptr, 0), -1);
  EXPECT_EQ(OSErrorToEngineError(), 11014);
}

TEST_F(OSLayer, ARangeLockedThroughOneHandleExcludesASecondHandleOfTheProcess) {
  MakeFile("vellum.lck");
  const TFileHandle first = OpenShared(Name("vellum.lck"));
  const TFileHandle second = OpenShared(Name("vellum.lck"));
  ASSERT_NE(first, InvalidFileHandle);
  ASSERT_NE(second, InvalidFileHandle);

  const std::int64_t top = std::numeric_limits<std::int64_t>::max();
  // The range occupies the last 65535 offsets below the int64 maximum, so that it reaches the
  // maximum itself.
  const std::int64_t base = top - 65535;
  ASSERT_TRUE(OSLockFileRange(first, base, 65535));
  EXPECT_FALSE(OSLockFileRange(second, base, 65535));
  EXPECT_FALSE(OSLockFileRange(second, base + 100, 1));  // inside
  EXPECT_FALSE(OSLockFileRange(second, base - 10, 11));  // overlapping its first byte
  // Even the handle that holds the range cannot lock part of it again.
  EXPECT_FALSE(OSLockFileRange(first, base + 5, 1));     // the same handle again
  EXPECT_TRUE(OSLockFileRange(second, base - 10, 10));   // just below it
  // An unlock must come from the same handle that took the range and name it exactly as taken.
  EXPECT_FALSE(OSUnlockFileRange(second, base, 65535));  // not this handle's range
  EXPECT_FALSE(OSUnlockFileRange(first, base, 100));     // not the range as taken
  ASSERT_TRUE(OSUnlockFileRange(first, base, 65535));
  EXPECT_TRUE(OSLockFileRange(second, base, 65535));
  // Closing `second` frees the range it held, so `first` can take it again.
  EXPECT_TRUE(OSCloseFile(second));  // closing releases its ranges
  EXPECT_TRUE(OSLockFileRange(first, base, 65535));
  EXPECT_TRUE(OSCloseFile(first));
}

TEST_F(OSLayer, RefusesRangesThatAreEmptyNegativeOrPastTheOffsetRange) {
  MakeFile("vellum.lck");
  const TFileHandle handle = OpenShared(Name("vellum.lck"));
  ASSERT_NE(handle, InvalidFileHandle);
  const std::int64_t top = std::numeric_limits<std::int64_t>::max();
  EXPECT_FALSE(OSLockFileRange(handle, 10, 0));
  EXPECT_FALSE(OSLockFileRange(handle, -5, 10));
  // offset + length must not pass the int64 maximum. A length of 2 at the maximum would pass it,
  // while a length of 1 ends exactly on it.
  EXPECT_FALSE(OSLockFileRange(handle, top, 2));
  EXPECT_TRUE(OSLockFileRange(handle, top, 1));
  EXPECT_TRUE(OSCloseFile(handle));
}

TEST_F(OSLayer, ARangeHeldHereExcludesAnotherProcess) {
  MakeFile("vellum.lck");
  const TFileHandle handle = OpenShared(Name("vellum.lck"));
  ASSERT_NE(handle, InvalidFileHandle);
  // This range sits 4096 below the one used above. The other process tries one byte inside it, at
  // offset + 7.
  const std::int64_t offset = std::numeric_limits<std::int64_t>::max() - 65535 - 4096;
  const auto tryLock = [&] {
    // Python's lockf takes a classic POSIX lock, which conflicts with the layer's
    // open-file-description locks. LOCK_NB turns a conflict into an OSError, which the script
    // prints as "refused".
    const test::RunResult python = test::Python(
        "import fcntl, sys\n"
        "with open(sys.argv[1], 'r+b') as f:\n"
        "    try:\n"
        "        fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, int(sys.argv[2]))\n"
        "        print('locked')\n"
        "    except OSError:\n"
        "        print('refused')\n",
        {Name("vellum.lck"), std::to_string(offset + 7)});
    EXPECT_TRUE(python.ok()) << python.err;
    return python.out;
  };
  ASSERT_TRUE(OSLockFileRange(handle, offset, 4096));
  EXPECT_EQ(tryLock(), "refused\n");
  ASSERT_TRUE(OSUnlockFileRange(handle, offset, 4096));
  EXPECT_EQ(tryLock(), "locked\n");
  EXPECT_TRUE(OSCloseFile(handle));
}

TEST_F(OSLayer, ExclusiveOpensExcludeEveryOtherOpen) {
  MakeFile("table.dat");
  const std::string name = Name("table.dat");
  const TFileHandle exclusive = OSOpenFile(name, false, true, false, false);
  ASSERT_NE(exclusive, InvalidFileHandle);
  // An exclusive handle refuses both read-write and read-only shared opens.
  EXPECT_EQ(OpenShared(name), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_EQ(OSOpenFile(name, true, false, false, false), InvalidFileHandle);
  EXPECT_TRUE(OSCloseFile(exclusive));

  const TFileHandle shared = OpenShared(name);
  ASSERT_NE(shared, InvalidFileHandle);
  // A shared handle refuses exclusive opens and creates over its name.
  EXPECT_EQ(OSOpenFile(name, false, true, false, false), InvalidFileHandle);
  EXPECT_EQ(OSCreateFile(name, false, false), InvalidFileHandle);
  EXPECT_EQ(test::ReadFile(Path("table.dat")), "content");  // a refused create empties nothing
  EXPECT_TRUE(OSCloseFile(shared));
}

TEST_F(OSLayer, ShareModesAreOpenFileDescriptionLocksOnTheShareByte) {
  MakeFile("table.dat");
  MakeFile("readonly.dat");
  ASSERT_EQ(::chmod(Name("readonly.dat").c_str(), 0444), 0);
  const struct {
    const char* leaf;
    bool readOnly, exclusive;
    const char* lock;
  } cases[] = {
      {"table.dat", false, false, "READ"},     {"table.dat", true, false, "READ"},
      {"table.dat", false, true, "WRITE"},     {"table.dat", true, true, "WRITE"},
      {"readonly.dat", true, false, "READ"},   {"readonly.dat", true, true, "READ"},  // no write bits: for every user
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.leaf) + (c.readOnly ? " read-only" : " read-write") +
                 (c.exclusive ? " exclusive" : " shared"));
    const std::string name = Name(c.leaf);
    const TFileHandle handle = OSOpenFile(name, c.readOnly, c.exclusive, false, false);
    ASSERT_NE(handle, InvalidFileHandle);
    EXPECT_EQ(LockOn(name), c.lock);
    EXPECT_TRUE(OSCloseFile(handle));
    // Closing the handle releases its lock on the share byte.
    EXPECT_EQ(LockOn(name), "");
  }
  const TFileHandle created = OSCreateFile(Name("new.dat"), false, false);
  ASSERT_NE(created, InvalidFileHandle);
  // A file made by OSCreateFile is held in the exclusive mode.
  EXPECT_EQ(LockOn(Name("new.dat")), "WRITE");
  EXPECT_TRUE(OSCloseFile(created));
}

TEST_F(OSLayer, APeekReadsAFileStartWithoutTakingOrDroppingAShareMode) {
  MakeFile("table.jnl");
  const std::string name = Name("table.jnl");
  const TFileHandle exclusive = OSOpenFile(name, false, true, false, false);
  ASSERT_NE(exclusive, InvalidFileHandle);
  char bytes[16] = {};
  // The peek reads the file even while another handle holds it exclusively.
  EXPECT_EQ(OSPeekFile(name, bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, 4), "cont");
  EXPECT_EQ(OSPeekFile(name, bytes, sizeof bytes), 7) << "a shorter file gives what it has";
  // The peek's own descriptor is closed: the handle's share mode stays.
  EXPECT_EQ(LockOn(name), "WRITE");
  EXPECT_TRUE(OSCloseFile(exclusive));
  const TFileHandle again = OSOpenFile(name, false, true, false, false);
  EXPECT_NE(again, InvalidFileHandle) << "a peek leaves nothing behind";
  EXPECT_TRUE(OSCloseFile(again));

  // A missing name gives -1 with the code that ENOENT maps to, and a folder is refused as well.
  EXPECT_EQ(OSPeekFile(Name("missing.jnl"), bytes, 4), -1);
  EXPECT_EQ(OSErrorToEngineError(), 11010);
  test::fs::create_directory(Path("folder"));
  EXPECT_EQ(OSPeekFile(Name("folder"), bytes, 4), -1);
}

TEST_F(OSLayer, AnotherProcessSeesTheShareModeOnItsByte) {
  MakeFile("table.dat");
  const std::string name = Name("table.dat");
  // What a lock of the other process on the share byte meets: shared or
  // exclusive, as an open would be.
  const auto otherProcess = [&] {
    // The script tries a shared lock and then an exclusive one on the share byte, releasing each
    // one it gets, and prints "free" or "held" for each.
    const test::RunResult python = test::Python(
        "import fcntl, sys\n"
        "with open(sys.argv[1], 'r+b') as f:\n"
        "    for kind in (fcntl.LOCK_SH, fcntl.LOCK_EX):\n"
        "        try:\n"
        "            fcntl.lockf(f, kind | fcntl.LOCK_NB, 1, int(sys.argv[2]))\n"
        "            fcntl.lockf(f, fcntl.LOCK_UN, 1, int(sys.argv[2]))\n"
        "            print('free', end=' ')\n"
        "        except OSError:\n"
        "            print('held', end=' ')\n",
        {name, std::to_string(ShareModeLockOffset)});
    EXPECT_TRUE(python.ok()) << python.err;
    return python.out;
  };
  const TFileHandle shared = OpenShared(name);
  ASSERT_NE(shared, InvalidFileHandle);
  // A shared mode lets another reader in but refuses a writer; an exclusive mode, even through a
  // read-only handle, refuses both.
  EXPECT_EQ(otherProcess(), "free held ");
  EXPECT_TRUE(OSCloseFile(shared));
  const TFileHandle exclusive = OSOpenFile(name, true, true, false, false);
  ASSERT_NE(exclusive, InvalidFileHandle);
  EXPECT_EQ(otherProcess(), "held held ");
  EXPECT_TRUE(OSCloseFile(exclusive));
  EXPECT_EQ(otherProcess(), "free free ");
}

TEST_F(OSLayer, AnExclusiveReadOnlyOpenKeepsWritersOutAndWritesNothing) {
  MakeFile("table.dat");
  const std::string name = Name("table.dat");
  const TFileHandle exclusive = OSOpenFile(name, true, true, false, false);
  ASSERT_NE(exclusive, InvalidFileHandle);
  EXPECT_EQ(OpenShared(name), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_EQ(OSOpenFile(name, true, false, false, false), InvalidFileHandle);
  // The handle is read-only, so writing and truncating both fail with the code that EBADF maps to,
  // and the file keeps its contents.
  EXPECT_EQ(OSWriteFile(exclusive, "x", 1), -1);
  EXPECT_FALSE(OSTruncateFile(exclusive));
  EXPECT_EQ(OSErrorToEngineError(), 11014);
  EXPECT_TRUE(OSCloseFile(exclusive));
  EXPECT_EQ(test::ReadFile(Path("table.dat")), "content");
}

TEST_F(OSLayer, RangesNeverTakeInTheShareByte) {
  MakeFile("vellum.lck");
  const TFileHandle handle = OpenShared(Name("vellum.lck"));
  ASSERT_NE(handle, InvalidFileHandle);
  const std::int64_t share = ShareModeLockOffset;
  const struct {
    std::int64_t offset, length;
    bool allowed;
  } cases[] = {
      {share, 1, false},     {share - 10, 11, false}, {share - 10, 10, true},
      {share + 1, 10, true}, {0, share + 1, false},   {0, share, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OSLockFileRange(handle, c.offset, c.length), c.allowed) << c.offset << " + " << c.length;
    if (c.allowed) {
      EXPECT_TRUE(OSUnlockFileRange(handle, c.offset, c.length));
    } else {
      // Unlocking a range that was refused also fails, because nothing was taken.
      EXPECT_FALSE(OSUnlockFileRange(handle, c.offset, c.length));
    }
  }
  // The handle still holds its shared mode.
  EXPECT_EQ(OSOpenFile(Name("vellum.lck"), false, true, false, false), InvalidFileHandle);
  EXPECT_TRUE(OSCloseFile(handle));
}

TEST_F(OSLayer, OpenFilesCannotBeDeletedOrRenamed) {
  MakeFile("table.dat");
  const TFileHandle handle = OpenShared(Name("table.dat"));
  ASSERT_NE(handle, InvalidFileHandle);
  // The handle is open, so deleting the file fails with the code EACCES maps to, and renaming it
  // fails as well.
  EXPECT_FALSE(OSDeleteFile(Name("table.dat")));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_FALSE(OSRenameFile(Name("table.dat"), Name("other.dat")));
  EXPECT_TRUE(OSCloseFile(handle));
  EXPECT_TRUE(OSRenameFile(Name("table.dat"), Name("other.dat")));
  EXPECT_TRUE(OSDeleteFile(Name("other.dat")));
  EXPECT_FALSE(test::fs::exists(Path("other.dat")));
  // A second delete finds no file and gives the code for a missing name.
  EXPECT_FALSE(OSDeleteFile(Name("other.dat")));
  EXPECT_EQ(OSErrorToEngineError(), 11010);
}

TEST_F(OSLayer, RenameNeverReplacesAFile) {
  MakeFile("a.dat", "a");
  MakeFile("b.dat", "b");
  // The rename is refused because the target exists, and b.dat keeps its contents.
  EXPECT_FALSE(OSRenameFile(Name("a.dat"), Name("b.dat")));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_EQ(test::ReadFile(Path("b.dat")), "b");
  test::fs::create_directory(Path("sub"));
  // Renaming into a subfolder moves the file.
  EXPECT_TRUE(OSRenameFile(Name("a.dat"), Name("sub/a.dat")));
  EXPECT_EQ(test::ReadFile(Path("sub/a.dat")), "a");
}

TEST_F(OSLayer, ReplaceTakesTheNameOfAFileOrLinkWithoutFollowingIt) {
  MakeFile("new.txt", "new");
  MakeFile("old.txt", "old");
  EXPECT_TRUE(OSReplaceFile(Name("new.txt"), Name("old.txt")));
  EXPECT_EQ(test::ReadFile(Path("old.txt")), "new");
  EXPECT_FALSE(OSFileExists(Name("new.txt")));
  MakeFile("target.txt", "target");
  test::fs::create_symlink(Path("target.txt"), Path("link.txt"));
  MakeFile("next.txt", "next");
  // Replacing a symlink swaps the link itself for the file; its target stays as it was.
  EXPECT_TRUE(OSReplaceFile(Name("next.txt"), Name("link.txt")));
  EXPECT_FALSE(test::fs::is_symlink(Path("link.txt")));
  EXPECT_EQ(test::ReadFile(Path("link.txt")), "next");
  EXPECT_EQ(test::ReadFile(Path("target.txt")), "target");
  const TFileHandle held = OSOpenFile(Name("old.txt"), false, false, false, false);
  ASSERT_NE(held, InvalidFileHandle);
  MakeFile("third.txt", "third");
  // old.txt is still open through `held`, so the replacement is refused.
  EXPECT_FALSE(OSReplaceFile(Name("third.txt"), Name("old.txt"))) << "an open file keeps its name";
  OSCloseFile(held);
}

TEST_F(OSLayer, ReadOnlyAttribute) {
  // 255 marks a missing file, with the code for a missing name; 0 and 1 are the answers for an
  // existing file.
  EXPECT_EQ(OSIsFileReadOnly(Name("missing.dat")), 255);
  EXPECT_EQ(OSErrorToEngineError(), 11010);
  MakeFile("table.dat");
  EXPECT_EQ(OSIsFileReadOnly(Name("table.dat")), 0);
  ASSERT_EQ(::chmod(Name("table.dat").c_str(), 0444), 0);
  EXPECT_EQ(OSIsFileReadOnly(Name("table.dat")), 1);
  EXPECT_EQ(OpenShared(Name("table.dat")), InvalidFileHandle);  // for every user, root included
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  // Read-only opens still succeed on a file without write bits.
  const TFileHandle reader = OSOpenFile(Name("table.dat"), true, false, false, false);
  EXPECT_NE(reader, InvalidFileHandle);
  EXPECT_TRUE(OSCloseFile(reader));
}

TEST_F(OSLayer, FileDatesAndExistence) {
  test::fs::create_directory(Path("folder"));
  // A folder is not a file, so it gets no date and does not count as existing.
  EXPECT_EQ(OSGetFileDateTime(Name("folder")), -1);
  EXPECT_FALSE(OSFileExists(Name("folder")));
  EXPECT_EQ(OSGetFileDateTime(Name("missing")), -1);
  EXPECT_FALSE(OSFileExists(Name("missing")));

  MakeFile("photo.dat");
  std::tm local{};
  local.tm_year = 2007 - 1900;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 12;
  local.tm_min = 34;
  local.tm_sec = 56;
  // With -1, mktime chooses daylight saving itself, so the local fields set here are the ones read
  // back.
  local.tm_isdst = -1;
  utimbuf times{};
  times.actime = times.modtime = std::mktime(&local);
  ASSERT_EQ(::utime(Name("photo.dat").c_str(), &times), 0);
  // In the DOS packing, the year since 1980 sits from bit 25, the month 1 to 12 from bit 21
  // (tm_mon 5 is June, 6), the day from 16, the hour from 11, the minute from 5, and seconds
  // halved in bits 0 to 4, so 56 is stored as 28.
  const auto dos = static_cast<std::uint32_t>(OSGetFileDateTime(Name("photo.dat")));
  EXPECT_EQ(dos >> 25, 2007u - 1980u);
  EXPECT_EQ((dos >> 21) & 15u, 6u);
  EXPECT_EQ((dos >> 16) & 31u, 15u);
  EXPECT_EQ((dos >> 11) & 31u, 12u);
  EXPECT_EQ((dos >> 5) & 63u, 34u);
  EXPECT_EQ((dos & 31u) * 2, 56u);

  // A file dated before 1980 has no DOS date, but it exists.
  local.tm_year = 1975 - 1900;
  times.actime = times.modtime = std::mktime(&local);
  ASSERT_EQ(::utime(Name("photo.dat").c_str(), &times), 0);
  EXPECT_EQ(OSGetFileDateTime(Name("photo.dat")), -1);
  EXPECT_TRUE(OSFileExists(Name("photo.dat")));
}

TEST_F(OSLayer, FillFileListMatchesTheMaskWithoutCase) {
  MakeFile("orders.dat");
  MakeFile("Stock.DAT");
  MakeFile("orders.idx");
  MakeFile(".hidden.dat");
  test::fs::create_directory(Path("folder.dat"));
  // "stale" disappears, so FillFileList clears the list before filling it.
  std::vector<std::string> list = {"stale"};
  // The mask matches regardless of case and includes names that start with a dot, but it leaves
  // out the folder that also matches. False as the third argument drops each name's extension.
  FillFileList(list, Name("*.dat"), true);
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{".hidden.dat", "Stock.DAT", "orders.dat"}));
  FillFileList(list, Name("*.DAT"), false);
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{".hidden", "Stock", "orders"}));
  // A folder that does not exist gives an empty list rather than an error.
  FillFileList(list, Name("nothing/*.dat"), true);
  EXPECT_TRUE(list.empty());
}

TEST_F(OSLayer, FoldersOfTheProcess) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(OSGetCurrentDir(), cwd);
  const std::string temp = OSGetTempPath();
  ASSERT_FALSE(temp.empty());
  // The temporary path is absolute and ends in a slash, so a file name can be appended directly.
  EXPECT_EQ(temp.front(), '/');
  EXPECT_EQ(temp.back(), '/');
}

TEST(OSErrors, MapErrnoToEngineCodes) {
  // Several errno values share one engine code, for example ENOENT and ENOTDIR. 0 maps to 11047,
  // the same code as ENOSPC and EIO.
  const std::pair<int, int> cases[] = {
      {ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012}, {EACCES, 11013},
      {EPERM, 11013},  {EROFS, 11013},   {EEXIST, 11013}, {EBUSY, 11013},  {EAGAIN, 11013},
      {EISDIR, 11013}, {EBADF, 11014},   {ENOMEM, 11016}, {ENODEV, 11023}, {ENXIO, 11023},
      {EXDEV, 11025},  {ENOSPC, 11047},  {EIO, 11047},    {0, 11047},
  };
  for (const auto& [osError, code] : cases) EXPECT_EQ(OSErrorToEngineError(osError), code) << "errno " << osError;
}

TEST(OSErrors, ThePendingErrorBelongsToTheThread) {
  OSSetLastError(ENOENT);
  int seenByOtherThread = -1;
  // A new thread starts with no pending error, and setting one here does not reach it.
  std::thread([&] { seenByOtherThread = OSGetLastError(); }).join();
  EXPECT_EQ(seenByOtherThread, 0);
  EXPECT_EQ(OSGetLastError(), ENOENT);
}

// A layer that fails writes as a full disk would: the storage layer's tests
// install such layers the same way.
class TFullDiskLayer : public TForwardingOSLayer {
 public:
  // Every call goes to the default layer except WriteFile, which fails as a full disk would.
  TFullDiskLayer() : TForwardingOSLayer(DefaultOSLayer()) {}
  std::int64_t WriteFile(TFileHandle, const void*, std::int64_t) override {
    // ENOSPC set as the pending error is what turns into 11047 for the caller.
    OSSetLastError(ENOSPC);
    ++writes;
    return -1;
  }
  int writes = 0;
};

TEST_F(OSLayer, AReplacementLayerServesTheOSCallsWhileInstalled) {
  TFullDiskLayer full;
  {
    // The layer serves calls only inside these braces. Afterwards the default layer is current
    // again and writes succeed.
    TScopedOSLayer installed(full);
    const TFileHandle handle = OSCreateFile(Name("table.dat"), false, false);
    ASSERT_NE(handle, InvalidFileHandle);
    EXPECT_EQ(OSWriteFile(handle, "abc", 3), -1);
    EXPECT_EQ(OSErrorToEngineError(), 11047);
    EXPECT_TRUE(OSCloseFile(handle));
  }
  // Only the write inside the scope reached the layer; the one after it went to the default layer.
  EXPECT_EQ(full.writes, 1);
  EXPECT_EQ(&CurrentOSLayer(), &DefaultOSLayer());
  const TFileHandle handle = OSOpenFile(Name("table.dat"), false, false, false, false);
  EXPECT_EQ(OSWriteFile(handle, "abc", 3), 3);
  EXPECT_TRUE(OSCloseFile(handle));
}

}  // namespace
}  // namespace pictova::db
