// One-byte ranges on one file laid out as record locks are (record n at the
// top of the offset range minus n): the many a long transaction holds, and
// handles on several threads racing for the same records.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "db/core/os_layer.h"
#include "support/test_support.h"

namespace pictova::db {
namespace {

constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t kRecords = 100000;

std::int64_t RecordByte(std::int32_t record) { return kTop - record; }

// What another process sees of the records' bytes, held being "all",
// "even" or "none": through F_OFD_GETLK, the number of wrong answers for
// every 1009th record (each probe walks the file's whole kernel lock list);
// from /proc/locks, when asked, the number of kernel locks on those bytes
// and whether exactly the expected ones are held.
std::string SeenByAnotherProcess(const std::string& name, const std::string& held, bool readProcLocks) {
  const test::RunResult python = test::Python(
      "import fcntl, os, struct, sys\n"
      "name, top, count, held = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]\n"
      "def expected(n):\n"
      "    return held == 'all' or (held == 'even' and n % 2 == 0)\n"
      "wrong = 0\n"
      "with open(name, 'r+b') as f:\n"
      "    for n in range(1, count + 1, 1009):\n"
      "        probe = struct.pack('hhqqi4x', fcntl.F_WRLCK, os.SEEK_SET, top - n, 1, 0)\n"
      "        kind = struct.unpack('hhqqi4x', fcntl.fcntl(f, fcntl.F_OFD_GETLK, probe))[0]\n"
      "        wrong += (kind != fcntl.F_UNLCK) != expected(n)\n"
      "print('probes wrong', wrong)\n"
      "if sys.argv[5] == '1':\n"
      "    info = os.stat(name)\n"
      "    file = '%02x:%02x:%d' % (os.major(info.st_dev), os.minor(info.st_dev), info.st_ino)\n"
      "    want = {top - n for n in range(1, count + 1) if expected(n)}\n"
      "    def seen():\n"
      "        locked, entries = set(), set()\n"
      "        for line in open('/proc/locks'):\n"
      "            fields = line.split()\n"
      "            if fields[-3] != file or fields[-1] == 'EOF': continue\n"
      "            start, end = int(fields[-2]), int(fields[-1])\n"
      "            if end < top - count: continue\n"
      "            entries.add((start, end))\n"
      "            locked.update(range(start, end + 1))\n"
      "        return len(entries), 'exact' if locked == want else 'differ'\n"
      "    # /proc/locks is read a page at a time: locks that other processes\n"
      "    # take or drop meanwhile shift the entries between two reads, so an\n"
      "    # entry may come twice (counted once here) or not at all. A read\n"
      "    # that missed one never looks exact by chance: a few more settle it.\n"
      "    for attempt in range(5):\n"
      "        entries, verdict = seen()\n"
      "        if verdict == 'exact': break\n"
      "    print('kernel locks', entries, verdict)\n",
      {name, std::to_string(kTop), std::to_string(kRecords), held, readProcLocks ? "1" : "0"});
  EXPECT_TRUE(python.ok()) << python.err;
  return python.out;
}

std::string Seen(std::int32_t kernelLocks) {
  return "probes wrong 0\nkernel locks " + std::to_string(kernelLocks) + " exact\n";
}

TEST(RecordRangeLocks, ReleasingEveryOtherOfManyAdjacentRangesKeepsTheOthersHeld) {
  test::ScratchDir scratch;
  const std::string name = (scratch / "photos.dat").string();
  test::WriteFile(name, "records");
  const TFileHandle first = OSOpenFile(name, false, false, false, false);
  const TFileHandle second = OSOpenFile(name, false, false, false, false);
  ASSERT_NE(first, InvalidFileHandle);
  ASSERT_NE(second, InvalidFileHandle);

  int failures = 0;
  for (std::int32_t n = 1; n <= kRecords; ++n) failures += OSLockFileRange(first, RecordByte(n), 1) ? 0 : 1;
  ASSERT_EQ(failures, 0);
  // The kernel keeps the run as one lock of the descriptor.
  EXPECT_EQ(SeenByAnotherProcess(name, "all", true), Seen(1));

  // Each release splits that one lock: the neighbours stay held. Probed
  // rather than listed: /proc/locks with tens of thousands of entries is
  // read quadratically by the kernel and shifts under other test processes.
  for (std::int32_t n = 1; n <= kRecords; n += 2) failures += OSUnlockFileRange(first, RecordByte(n), 1) ? 0 : 1;
  ASSERT_EQ(failures, 0);
  EXPECT_EQ(SeenByAnotherProcess(name, "even", false), "probes wrong 0\n");

  // Only a range exactly as taken is released: not one already released,
  // not two records at once (though adjacent records were one kernel lock),
  // not one held through the other handle.
  EXPECT_FALSE(OSUnlockFileRange(first, RecordByte(3), 1));
  EXPECT_FALSE(OSUnlockFileRange(first, RecordByte(4), 2));
  EXPECT_FALSE(OSUnlockFileRange(second, RecordByte(4), 1));

  // The second handle of the process meets every held record and none of
  // the released ones (these sampled: each is a kernel lock of its own).
  int taken = 0;
  for (std::int32_t n = 2; n <= kRecords; n += 2) taken += OSLockFileRange(second, RecordByte(n), 1) ? 1 : 0;
  EXPECT_EQ(taken, 0);
  EXPECT_FALSE(OSLockFileRange(second, RecordByte(6), 3));  // records 4 to 6
  for (std::int32_t n = 1; n <= kRecords; n += 2002) {
    EXPECT_TRUE(OSLockFileRange(second, RecordByte(n), 1)) << n;
    EXPECT_TRUE(OSUnlockFileRange(second, RecordByte(n), 1)) << n;
  }
  EXPECT_EQ(SeenByAnotherProcess(name, "even", false), "probes wrong 0\n");

  // Closing the handle gives back every range it held.
  EXPECT_TRUE(OSCloseFile(first));
  EXPECT_EQ(SeenByAnotherProcess(name, "none", true), Seen(0));
  EXPECT_TRUE(OSLockFileRange(second, RecordByte(kRecords), kRecords));
  EXPECT_TRUE(OSCloseFile(second));
}

// Sessions on threads of their own, each with its own handle, race for the
// same records: each record goes to exactly one of them.
TEST(RecordRangeLocks, HandlesOnSeveralThreadsNeverShareARecord) {
  test::ScratchDir scratch;
  const std::string name = (scratch / "photos.dat").string();
  test::WriteFile(name, "records");
  constexpr int threads = 4;
  constexpr std::int32_t records = 2000;
  std::array<TFileHandle, threads> handles{};
  for (TFileHandle& handle : handles) {
    handle = OSOpenFile(name, false, false, false, false);
    ASSERT_NE(handle, InvalidFileHandle);
  }
  std::vector<std::atomic<int>> winners(records + 1);
  std::vector<std::thread> racers;
  for (int t = 0; t < threads; ++t) {
    racers.emplace_back([&, t] {
      // Half the threads go up, half down, so they meet in the middle.
      for (std::int32_t i = 1; i <= records; ++i) {
        const std::int32_t n = t % 2 == 0 ? i : records + 1 - i;
        if (OSLockFileRange(handles[t], RecordByte(n), 1)) ++winners[n];
      }
    });
  }
  for (std::thread& racer : racers) racer.join();
  int wrong = 0;
  for (std::int32_t n = 1; n <= records; ++n) wrong += winners[n] == 1 ? 0 : 1;
  EXPECT_EQ(wrong, 0);
  for (const TFileHandle handle : handles) EXPECT_TRUE(OSCloseFile(handle));
}

}  // namespace
}  // namespace pictova::db
