// How a save touches the file system: symbolic links are never followed
// into the archive, each file is read once and each archive byte written
// once, in large calls, and each file is looked at for a link once.
#include <unistd.h>

#include <map>
#include <random>
#include <sstream>

#include "support/test_support.h"
#include "zip/virtual_memory_stream.h"
#include "zip/zipper.h"
#include "zip_inspect.h"
#include "zipper_fixture.h"

namespace {

using namespace pictova::zip;
using pictova::test::ReadFile;

using pictova::test::WriteFile;
using pictova::zip::test::ListZip;
namespace fs = std::filesystem;

std::string Mixed(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = (i / 4096) % 2 == 0 ? static_cast<char>(rng()) : "photo "[i % 6];
  return s;
}

using LinkTest = pictova::zip::test::ZipperFixture;

TEST_F(LinkTest, LinksToFilesAndFoldersAreLeftOut) {
  fs::create_directories(Path("outside"));
  WriteFile(Path("outside/secret.txt"), "not for the archive");
  WriteFile(Path("outside/deep.txt"), "nor this");
  Put("real.txt", "in");
  Put("sub/x.txt", "in too");
  fs::create_symlink(Path("outside/secret.txt"), Path("base/link.txt"));
  fs::create_symlink(Path("outside/secret.txt"), Path("base/sub/link2.txt"));
  fs::create_symlink(Path("outside"), Path("base/linked"));
  auto z = Open(TZaStoreOptions{soStripDrive, soRemoveDots, soRecurse});
  z->AddMatchingFiles("*.txt", 0);
  z->AddMatchingFiles("link.txt", 0);
  z->AddMatchingFiles("linked/deep.txt", 0);
  z->AddMatchingFiles("linked/*.txt", 0);
  z->SaveArchive();
  z.reset();
  auto listing = ListZip(Archive());
  ASSERT_TRUE(listing.ok) << listing.error;
  std::vector<std::string> names;
  for (const auto& e : listing.entries) names.push_back(e.at("name"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"real.txt", "sub/x.txt"}));
  auto tested = pictova::test::Run({"unzip", "-t", Archive()});
  EXPECT_TRUE(tested.ok()) << tested.out << tested.err;
  EXPECT_EQ(ReadFile(Path("outside/secret.txt")), "not for the archive");
}

TEST(WorkStream, MovesPagesInRunsOfAtLeast64KB) {
  pictova::test::ScratchDir dir;
  const std::string data = Mixed(1 << 20, 3);
  TZaVirtualMemoryStream vms(dir.path().string());
  vms.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
  std::string back(data.size(), '\0');
  vms.SetPosition(0);
  vms.ReadBuffer(back.data(), static_cast<std::int64_t>(back.size()));
  EXPECT_EQ(back, data);
  EXPECT_GE(vms.PagesSwappedOut(), 231);
  EXPECT_LE(vms.SwapWrites(), (1 << 20) / 65536);
  EXPECT_LE(vms.SwapReads(), (1 << 20) / 65536 + 1);
}

// Saves an archive of the files the parent wrote, or adds the "q" files to
// the archive made before; run under strace by the next test.
TEST(FileAccess, DISABLED_SaveChild) {
  const char* folder = std::getenv("PICTOVA_ZIP_ACCESS_FOLDER");
  const char* files = std::getenv("PICTOVA_ZIP_ACCESS_FILES");
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(files, nullptr);
  TZaZipper z;
  z.SetBaseDirectory(std::string(folder) + "/base");
  z.SetTempDirectory(std::string(folder) + "/swap");
  z.SetFileName(std::string(folder) + "/out.zip");
  std::istringstream names(files);
  for (std::string name; names >> name;) z.AddMatchingFiles("Trip/Day/" + name, 0);
  z.SaveArchive();
}

struct Transfer {
  std::string call;
  std::string path;
  long bytes;
};

// The reads and writes of a `strace -y` log on files below `folder`, and
// the calls that look at a link there.
void ReadTrace(const std::string& log, const std::string& folder, std::vector<Transfer>& transfers, int& link_checks) {
  std::istringstream in(ReadFile(log));
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t open = line.find('(');
    if (open == std::string::npos) continue;
    const std::size_t name_start = line.find_first_not_of("0123456789 ");
    const std::string call = line.substr(name_start, open - name_start);
    if (line.find(folder) == std::string::npos) continue;
    if (call == "readlink" || call == "lstat" ||
        (call == "newfstatat" && line.find("AT_SYMLINK_NOFOLLOW") != std::string::npos)) {
      ++link_checks;
      continue;
    }
    if (call != "read" && call != "pread64" && call != "write" && call != "pwrite64") continue;
    const std::size_t lt = line.find('<', open), gt = line.find(">,", open);
    const std::size_t eq = line.rfind("= ");
    if (lt == std::string::npos || gt == std::string::npos || eq == std::string::npos) continue;
    transfers.push_back({call, line.substr(lt + 1, gt - lt - 1), std::atol(line.c_str() + eq + 2)});
  }
}

// What one traced save moved, by file: bytes and calls.
struct TSaveTrace {
  std::map<std::string, long> read_bytes, written_bytes;
  std::map<std::string, int> reads, writes;
  int link_checks = 0;
};

TSaveTrace TraceSave(const pictova::test::ScratchDir& dir, const std::string& files) {
  const std::string folder = dir.path().string();
  ::setenv("PICTOVA_ZIP_ACCESS_FOLDER", folder.c_str(), 1);
  ::setenv("PICTOVA_ZIP_ACCESS_FILES", files.c_str(), 1);
  const std::string log = (dir / "trace").string();
  const auto traced =
      pictova::test::Run({"strace", "-f", "-qq", "-y", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                          "trace=read,pread64,write,pwrite64,readlink,lstat,newfstatat", "-o", log,
                          fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=FileAccess.DISABLED_SaveChild",
                          "--gtest_also_run_disabled_tests"});
  ::unsetenv("PICTOVA_ZIP_ACCESS_FOLDER");
  ::unsetenv("PICTOVA_ZIP_ACCESS_FILES");
  EXPECT_TRUE(traced.ok()) << traced.out << traced.err;
  EXPECT_NE(traced.out.find("[  PASSED  ] 1 test"), std::string::npos) << traced.out;
  std::vector<Transfer> transfers;
  TSaveTrace trace;
  ReadTrace(log, folder, transfers, trace.link_checks);
  for (const Transfer& t : transfers) {
    const bool read = t.call == "read" || t.call == "pread64";
    (read ? trace.read_bytes : trace.written_bytes)[t.path] += t.bytes;
    // A read at the end (0 bytes) moves nothing.
    if (t.bytes > 0) ++(read ? trace.reads : trace.writes)[t.path];
  }
  fs::remove(log);
  return trace;
}

// Every byte of a photo is read once, in one call, whether its entry ends
// up deflated or stored (a deflate that does not pay is not followed by a
// second read); every byte of the archive is written once, straight into
// the new file (no work or swap file); each file is looked at for a link
// once. Adding to an archive reads the old one once and writes the whole
// new one once.
TEST(FileAccess, ASaveReadsEachFileOnceWritesEachArchiveByteOnceAndLooksForLinksOncePerFile) {
  PICTOVA_REQUIRE_TOOL("strace");
  PICTOVA_REQUIRE_TOOL("unzip");
  pictova::test::ScratchDir dir;
  const std::string folder = dir.path().string();
  fs::create_directories(dir / "base/Trip/Day");
  fs::create_directories(dir / "swap");
  std::map<std::string, std::int64_t> sizes;
  auto put = [&](const std::string& name, const std::string& data) {
    WriteFile(dir / ("base/Trip/Day/" + name), data);
    sizes[(dir / ("base/Trip/Day/" + name)).string()] = static_cast<std::int64_t>(data.size());
  };
  std::mt19937 rng(5);
  auto noise = [&](std::size_t n) {
    std::string s(n, ' ');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  // Compressible (deflated), photo-like noise (deflated, then stored), of
  // sizes below and above the archive's 256 KB write gathering.
  const struct {
    const char* name;
    std::string data;
  } photos[] = {{"p0.jpg", Mixed(300000, 10)}, {"p1.jpg", Mixed(40000, 11)}, {"p2.jpg", noise(310000)},
                {"p3.jpg", noise(90000)},      {"p4.jpg", noise(1)},         {"p5.jpg", ""},
                {"q0.jpg", noise(200000)},     {"q1.jpg", Mixed(70000, 12)}};
  for (const auto& p : photos) put(p.name, p.data);
  const std::string archive = folder + "/out.zip";

  for (const bool adding : {false, true}) {
    SCOPED_TRACE(adding ? "adding to an archive" : "a new archive");
    const std::int64_t old_size = adding ? static_cast<std::int64_t>(fs::file_size(archive)) : 0;
    const TSaveTrace trace = TraceSave(dir, adding ? "q0.jpg q1.jpg" : "p0.jpg p1.jpg p2.jpg p3.jpg p4.jpg p5.jpg");
    ASSERT_TRUE(pictova::test::Run({"unzip", "-t", archive}).ok());
    const std::int64_t new_size = static_cast<std::int64_t>(fs::file_size(archive));
    const std::string added = adding ? "q" : "p";
    long archive_written = 0, old_read = 0;
    for (const auto& [path, bytes] : trace.written_bytes) {
      // Only the new archive, under a temporary name beside the old one.
      EXPECT_EQ(path.rfind(archive + ".tmp", 0), 0u) << path << " got " << bytes << " bytes";
      archive_written += bytes;
      EXPECT_LE(trace.writes.at(path), 3 + new_size / (256 * 1024)) << path;
    }
    EXPECT_EQ(archive_written, new_size);
    for (const auto& [path, bytes] : trace.read_bytes) {
      if (path == archive) {
        old_read += bytes;
        continue;
      }
      ASSERT_TRUE(sizes.count(path)) << path << " was read";
      EXPECT_EQ(path.substr(path.rfind('/') + 1, 1), added) << path;
      EXPECT_EQ(bytes, sizes.at(path)) << path;
      EXPECT_LE(trace.reads.count(path) ? trace.reads.at(path) : 0, 1) << path;
    }
    for (const auto& [path, size] : sizes) {
      if (size > 0 && path.substr(path.rfind('/') + 1, 1) == added) {
        EXPECT_TRUE(trace.read_bytes.count(path)) << path;
      }
    }
    // The old archive: its directory when opened, then each old entry once.
    EXPECT_LE(old_read, old_size + 2 * 1024) << "of " << old_size;
    // One look per file, one per folder on the way and three at the archive
    // (its new name, its replacement, the empty file of the new name).
    EXPECT_LE(trace.link_checks, (adding ? 2 : 6) + 2 + 3);
  }
  ASSERT_EQ(ListZip(archive).entries.size(), 8u);
}

}  // namespace
