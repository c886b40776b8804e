// How a save touches the file system: symbolic links are never followed
// into the archive, files and the work stream move in calls of 64 KB or
// more, and each file is looked at for a link once.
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

// Saves an archive of the files the parent wrote; run under strace.
TEST(FileAccess, DISABLED_SaveChild) {
  const char* folder = std::getenv("PICTOVA_ZIP_ACCESS_FOLDER");
  ASSERT_NE(folder, nullptr);
  TZaZipper z;
  z.SetBaseDirectory(std::string(folder) + "/base");
  z.SetTempDirectory(std::string(folder) + "/swap");
  z.SetFileName(std::string(folder) + "/out.zip");
  for (int i = 0; i < 6; ++i) z.AddMatchingFiles("Trip/Day/p" + std::to_string(i) + ".jpg", 0);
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

TEST(FileAccess, ASaveMovesDataInLargeCallsAndLooksForLinksOncePerFile) {
  PICTOVA_REQUIRE_TOOL("strace");
  pictova::test::ScratchDir dir;
  const std::string folder = dir.path().string();
  fs::create_directories(dir / "base/Trip/Day");
  fs::create_directories(dir / "swap");
  std::int64_t total = 0;
  for (int i = 0; i < 6; ++i) {
    const std::string data = Mixed(300000 + 1000 * i, 10 + i);
    WriteFile(dir / ("base/Trip/Day/p" + std::to_string(i) + ".jpg"), data);
    total += static_cast<std::int64_t>(data.size());
  }
  ::setenv("PICTOVA_ZIP_ACCESS_FOLDER", folder.c_str(), 1);
  const std::string log = (dir / "trace").string();
  const auto traced =
      pictova::test::Run({"strace", "-f", "-qq", "-y", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                          "trace=read,pread64,write,pwrite64,readlink,lstat,newfstatat", "-o", log,
                          fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=FileAccess.DISABLED_SaveChild",
                          "--gtest_also_run_disabled_tests"});
  ::unsetenv("PICTOVA_ZIP_ACCESS_FOLDER");
  ASSERT_TRUE(traced.ok()) << traced.out << traced.err;
  ASSERT_NE(traced.out.find("[  PASSED  ] 1 test"), std::string::npos) << traced.out;
  ASSERT_TRUE(pictova::test::Run({"unzip", "-t", folder + "/out.zip"}).ok());

  std::vector<Transfer> transfers;
  int link_checks = 0;
  ReadTrace(log, folder, transfers, link_checks);
  // Per file read, swap file and archive: whole 64 KB calls, but for the
  // last piece of each run.
  std::map<std::string, std::vector<long>> by_path;
  std::int64_t moved = 0;
  for (const Transfer& t : transfers) {
    by_path[t.path].push_back(t.bytes);
    moved += t.bytes;
  }
  std::size_t small = 0;
  for (const auto& [path, sizes] : by_path) {
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) small += sizes[i] < 65536 ? 1 : 0;
  }
  EXPECT_GE(moved, total);
  EXPECT_LE(transfers.size(), static_cast<std::size_t>(moved / 65536) + 2 * by_path.size() + 12)
      << transfers.size() << " calls for " << moved << " bytes";
  EXPECT_LE(small, 12u);
  // One look per file, one per folder on the way and three at the archive
  // (its new name, its replacement, the empty file of the new name).
  EXPECT_LE(link_checks, 6 + 2 + 3);
}

}  // namespace
