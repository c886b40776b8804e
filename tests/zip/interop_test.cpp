// Archives written with every compression method, deflation option and with
// and without a password, over a set of photo-album-like files, must pass
// every independent reader: unzip -t, 7z t, bsdtar and Python's zipfile
// (with each entry compared to its source file).
#include <map>
#include <random>
#include <sstream>

#include "support/test_support.h"
#include "zip/deflate.h"
#include "zip/stream.h"
#include "zip/zipper.h"

namespace {

using namespace pictova::zip;
using pictova::test::Python;
using pictova::test::Run;
using pictova::test::ScratchDir;
using pictova::test::WriteFile;
namespace fs = std::filesystem;

// argv[1] is the album root, argv[2] the newline-joined expected names, and each further argument
// is "path<TAB>password". An empty password reads without pwd. The script prints "all equal" or
// one line per wrong listing or differing entry.
const char* kCompareScript = R"PY(
import sys, os, zipfile, multiprocessing
root = sys.argv[1]
expected = sorted(sys.argv[2].split("\n"))

def check(arg):
    path, pwd = arg.split("\t")
    bad = []
    z = zipfile.ZipFile(path)
    names = sorted(i.filename for i in z.infolist())
    if names != expected:
        bad.append("%s: names %r" % (path, names))
    for i in z.infolist():
        data = z.read(i, pwd=pwd.encode() if pwd else None)
        with open(os.path.join(root, i.filename), "rb") as f:
            if f.read() != data:
                bad.append("%s: %s differs" % (path, i.filename))
    return bad

# Decrypting in Python is slow: check the archives side by side.
with multiprocessing.Pool() as pool:
    bad = [line for result in pool.map(check, sys.argv[3:]) for line in result]
print("\n".join(bad) if bad else "all equal")
)PY";

// Builds the album once for the whole suite. files_ keeps relative paths in creation order, and
// serves both as the list added to each archive and as the expected listing.
class InteropTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchDir();
    const fs::path root = scratch_->path() / "album";
    fs::create_directories(root / "Trips/Summer/Beach");
    fs::create_directories(root / "Été");
    // A fixed seed makes random.bin and notes.txt identical on every run.
    std::mt19937 rng(2024);
    auto put = [&](const std::string& rel, const std::string& data) {
      WriteFile(root / rel, data);
      files_.push_back(rel);
    };
    // The sizes span empty, one byte, a 300-byte run, 70000 incompressible bytes and about 1 MB of
    // repetitive words.
    put("empty.txt", "");
    put("one.txt", "1");
    put("equal.bin", std::string(300, '='));
    std::string random(70000, ' ');
    for (auto& c : random) c = static_cast<char>(rng());
    put("random.bin", random);
    static const char* words[] = {"album ", "photo ", "summer ", "beach ", "light ", "the ", "of ", "trip\n"};
    std::string text;
    while (text.size() < 1000000) text += words[rng() % 8];
    // The loop can overshoot by up to one word, so the text is cut to exactly 1000000 bytes.
    text.resize(1000000);
    put("Trips/notes.txt", text);
    put("Trips/Summer/Beach/deep.txt", "nested folders");
    // A non-ASCII folder and file name must round-trip into Python's name comparison unchanged.
    put("Été/photo ñ.txt", "non-ASCII name");
    for (const char* image : {"Trips/Summer/sunset.jpg", "Trips/Summer/sea.png", "Trips/map.bmp"}) {
      // convert renders seeded plasma images. A path is added to files_ only after its image was
      // made.
      auto r = pictova::test::Run({"convert", "-size", "96x64", "-seed", "7", "plasma:red-blue", (root / image).string()});
      ASSERT_TRUE(r.ok()) << r.err;
      files_.push_back(image);
    }
  }
  // Deleting the scratch directory and clearing files_ lets a repeated suite run start from
  // nothing.
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
    files_.clear();
  }

  static ScratchDir* scratch_;
  static std::vector<std::string> files_;
};

ScratchDir* InteropTest::scratch_ = nullptr;
std::vector<std::string> InteropTest::files_;

TEST_F(InteropTest, EveryMethodOptionAndPasswordPassesEveryReader) {
  PICTOVA_REQUIRE_TOOL("unzip");
  PICTOVA_REQUIRE_TOOL("7z");
  PICTOVA_REQUIRE_TOOL("bsdtar");
  const fs::path root = scratch_->path() / "album";
  struct Made {
    std::string path;
    std::string password;
  };
  std::vector<Made> made;
  // This gives 3 methods × 5 options × 2 passwords = 30 archives, including doInvalid.
  for (TZaZipSupportedMethod method : {smStored, smDeflated, smBestMethod}) {
    for (TZaZipDeflationOption option : {doInvalid, doNormal, doMaximum, doFast, doSuperFast}) {
      for (const char* password : {"", "s3cret"}) {
        // The name is built from the numeric enum values plus "p" when a password is used, so each
        // combination gets its own file.
        const std::string name = "m" + std::to_string(method) + "o" + std::to_string(option) + (*password ? "p" : "") + ".zip";
        const std::string path = (scratch_->path() / name).string();
        TZaZipper zipper;
        zipper.SetBaseDirectory(root.string());
        zipper.SetFileName(path);
        zipper.SetCompressionMethodToUse(method);
        zipper.SetDeflationOption(option);
        if (*password) zipper.SetPassword(password);
        for (const std::string& file : files_) zipper.AddMatchingFiles(file, 0);
        zipper.SaveArchive();
        made.push_back({path, password});
      }
    }
  }
  std::string expected;
  // expected is in files_ order; the script sorts both sides.
  for (const std::string& f : files_) expected += (expected.empty() ? "" : "\n") + f;
  std::vector<std::string> args = {root.string(), expected};
  for (const Made& m : made) {
    args.push_back(m.path + "\t" + m.password);
    std::vector<std::string> unzip = {"unzip", "-t"};
    if (!m.password.empty()) unzip.insert(unzip.end(), {"-P", m.password});
    unzip.push_back(m.path);
    auto u = pictova::test::Run(unzip);
    // Both the exit status and the success line are required.
    EXPECT_TRUE(u.ok() && u.out.find("No errors detected") != std::string::npos) << m.path << "\n" << u.out << u.err;
    std::vector<std::string> sz = {"7z", "t", "-bd"};
    if (!m.password.empty()) sz.push_back("-p" + m.password);
    sz.push_back(m.path);
    auto s = pictova::test::Run(sz);
    EXPECT_TRUE(s.ok() && s.out.find("Everything is Ok") != std::string::npos) << m.path << "\n" << s.out << s.err;
    auto b = pictova::test::Run({"bsdtar", "-tvf", m.path});
    EXPECT_TRUE(b.ok()) << m.path << "\n" << b.err;
    // bsdtar only lists, without a password, and -tv prints one line per entry, so the newline
    // count must equal the number of files.
    EXPECT_EQ(static_cast<std::size_t>(std::count(b.out.begin(), b.out.end(), '\n')), files_.size()) << b.out;
  }
  // One Python run checks all 30 archives, splitting them across worker processes.
  auto py = Python(kCompareScript, args);
  ASSERT_TRUE(py.ok()) << py.err;
  EXPECT_EQ(py.out, "all equal\n");
}

// Zip -6 writes the anchor archive of the same photos: every entry of ours
// passes unzip -t, is deflated as zipinfo lists it, and is at most 0.5%
// larger than zip -6's (JPEG data holds few matches, so the search skips
// through it; a stretch repeated after noise must still be found).
TEST(PhotoArchive, EntriesPassUnzipAndStayWithinHalfAPercentOfZip6) {
  PICTOVA_REQUIRE_TOOL("unzip");
  PICTOVA_REQUIRE_TOOL("zipinfo");
  PICTOVA_REQUIRE_TOOL("zip");
  PICTOVA_REQUIRE_TOOL("convert");
  ScratchDir scratch;
  const fs::path root = scratch.path() / "photos";
  fs::create_directories(root);
  std::vector<std::string> files;
  // Two 640×480 noisy gradient JPEGs at quality 90, with different seeds.
  for (const char* name : {"a.jpg", "b.jpg"}) {
    auto r =
        pictova::test::Run({"convert", "-size", "640x480", "-seed", name[0] == 'a' ? "1" : "2", "gradient:navy-orange",
                            "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "90", (root / name).string()});
    ASSERT_TRUE(r.ok()) << r.err;
    files.push_back(name);
  }
  // Noise, a stretch of it again, then text.
  std::mt19937 rng(5);
  std::string burst(200000, ' ');
  for (auto& c : burst) c = static_cast<char>(rng());
  // The copy of bytes 150000 to 180000 lands at 200000, so its match lies 50000 bytes back, after
  // noise. The 2000 text lines then cycle through 97 numbers.
  burst += burst.substr(150000, 30000);
  for (int i = 0; i < 2000; ++i) burst += "photo " + std::to_string(i % 97) + " of the album\n";
  WriteFile(root / "burst.raw", burst);
  files.push_back("burst.raw");

  const std::string ours = (scratch.path() / "ours.zip").string();
  TZaZipper zipper;
  zipper.SetBaseDirectory(root.string());
  zipper.SetFileName(ours);
  zipper.SetCompressionMethodToUse(smBestMethod);
  zipper.SetDeflationOption(doNormal);
  for (const std::string& f : files) zipper.AddMatchingFiles(f, 0);
  zipper.SaveArchive();
  const std::string anchor = (scratch.path() / "zip6.zip").string();
  // -j stores bare names, matching our entries, which are added relative to root.
  std::vector<std::string> zip6 = {"zip", "-6", "-q", "-j", anchor};
  for (const std::string& f : files) zip6.push_back((root / f).string());
  ASSERT_TRUE(pictova::test::Run(zip6).ok());

  auto u = pictova::test::Run({"unzip", "-t", ours});
  EXPECT_TRUE(u.ok() && u.out.find("No errors detected") != std::string::npos) << u.out << u.err;
  // zipinfo -l: permissions, version, system, size, type, compressed size, method, date, time, name.
  auto entries = [](const std::string& archive) {
    std::map<std::string, std::pair<long, std::string>> sizes;
    auto z = pictova::test::Run({"zipinfo", "-l", archive});
    EXPECT_TRUE(z.ok()) << z.err;
    std::istringstream lines(z.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream f(line);
      std::string perms, version, system, size, type, method, date, time, name;
      long compressed = 0;
      if (f >> perms >> version >> system >> size >> type >> compressed >> method >> date >> time >> name) {
        sizes[name] = {compressed, method};
      }
    }
    return sizes;
  };
  const auto ours_entries = entries(ours);
  const auto zip6_entries = entries(anchor);
  for (const std::string& f : files) {
    ASSERT_TRUE(ours_entries.count(f) == 1 && zip6_entries.count(f) == 1) << f;
    // zipinfo labels normal deflate "defN". smBestMethod must pick deflate for the JPEGs as well.
    EXPECT_EQ(ours_entries.at(f).second, "defN") << f;
    // For example, an entry of 100000 bytes under zip -6 allows at most 100500 bytes here.
    EXPECT_LE(static_cast<double>(ours_entries.at(f).first), static_cast<double>(zip6_entries.at(f).first) * 1.005)
        << f;
  }
}

// The encoder's Deflate64 form (never chosen by the archive writer): 7-Zip
// reads it back from a hand-made entry of method 9. With the normal search,
// noise is skipped through and the match that a repeat then finds reaches
// back past the longest match plain deflate allows.
TEST(Deflate64, LongMatchesAndFarDistancesAreReadBy7z) {
  PICTOVA_REQUIRE_TOOL("7z");
  ScratchDir dir;
  std::mt19937 rng(1);
  std::vector<std::uint8_t> random(50000);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  // doubled repeats 50000 random bytes at distance 50000, then adds a 100000-byte run of 'z'.
  std::vector<std::uint8_t> doubled = random;
  doubled.insert(doubled.end(), random.begin(), random.end());
  doubled.insert(doubled.end(), 100000, 'z');
  std::vector<std::uint8_t> noise_repeat = random;
  // A 20000-byte stretch of the noise, starting at offset 1000, repeats at distance 50000,
  // followed by 100 bytes taken from offset 30000.
  noise_repeat.insert(noise_repeat.end(), random.begin() + 1000, random.begin() + 21000);
  noise_repeat.insert(noise_repeat.end(), random.begin() + 30000, random.begin() + 30100);
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>& data;
    char letter;  // 0: every option bit, searches without limits
    // most_bytes is an upper bound on the compressed size for that case.
    std::size_t most_bytes;
  };
  const Case cases[] = {{"random twice, then one byte", doubled, 0, 60000},
                        {"noise, then a long stretch of it again", noise_repeat, 'n', 50400}};
  for (const Case& c : cases) {
    TZaDeflateHelper h;
    if (c.letter != 0) {
      h.SetOptionLetter(c.letter);
      h.SetOptions(h.Options() | dfoDeflate64);
    } else {
      h.SetOptions(15 | dfoDeflate64);
    }
    // Both cases need matches 50000 bytes back, beyond plain deflate's 32 KB window, so the
    // 65536-byte Deflate64 window is set.
    h.SetWindowSize(65536);
    TMemoryStream src(c.data), dst;
    // The returned CRC of the uncompressed data goes into the hand-made headers.
    const std::uint32_t crc = Deflate(&src, &dst, &h);
    EXPECT_LT(dst.Data().size(), c.most_bytes) << c.name;
    const std::string raw = (dir.path() / "d64.raw").string();
    pictova::test::WriteBytes(raw, dst.Data());
    const std::string zip = (dir.path() / "d64.zip").string();
    std::filesystem::remove(zip);
    // Writes a one-entry zip: a local header and a central directory entry with method 9, the
    // given CRC and sizes, then an end record whose directory offset is the local header plus the
    // data.
    auto made = Python(R"PY(
import sys, struct
raw, zip_path, crc, usize = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(raw, "rb").read()
name = b"d.bin"
lh = struct.pack("<IHHHHHIIIHH", 0x04034B50, 21, 0, 9, 0, 0x21, crc, len(data), usize, len(name), 0) + name
cd = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 21, 21, 0, 9, 0, 0x21, crc, len(data), usize, len(name),
                 0, 0, 0, 0, 0, 0) + name
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(cd), len(lh) + len(data), 0)
open(zip_path, "wb").write(lh + data + cd + end)
)PY",
                       {raw, zip, std::to_string(crc), std::to_string(c.data.size())});
    ASSERT_TRUE(made.ok()) << made.err;
    // 7z must decompress the entry and match its CRC to report "Everything is Ok".
    auto t = pictova::test::Run({"7z", "t", "-bd", zip});
    EXPECT_TRUE(t.ok() && t.out.find("Everything is Ok") != std::string::npos) << c.name << t.out << t.err;
  }
}

}  // namespace
