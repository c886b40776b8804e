// Images of a staging tree checked by independent readers: isoinfo, isovfy,
// xorriso, udfinfo and 7z (extraction compared with the source by diff -r).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "burner/image_builder.h"
#include "burner_test_util.h"

namespace pictova::burner {
namespace {

namespace fs = std::filesystem;

using pictova::test::RunResult;
// Runs a command line and returns its exit state and output, without going through a shell.
RunResult Tool(const std::vector<std::string>& argv) { return pictova::test::Run(argv); }

// 64 units: the longest name Joliet takes unshortened.
const std::string kLongName = std::string(59, 'L') + ".jpeg";

// Builds a tree that exercises naming: four levels of folders, names with spaces, long names
// sharing a prefix, non-Latin scripts, a name with no extension, an empty file, an empty folder
// and, if asked, a 100 MB sparse file.
void MakeStagingTree(const fs::path& src, bool with_sparse) {
  test::MakeFile(src / "Photos/2024 Summer/Beach/Day 1/IMG_0001.JPG", "sand");
  test::MakeFile(src / "Photos/2024 Summer/Beach/Day 1/IMG_0002.JPG", std::string(5000, 'w'));
  test::MakeFile(src / "Photos/2024 Summer/Mountains/IMG_0100.JPG", std::string(70000, 'm'));
  test::MakeFile(src / "Photos/Holiday 2024 - beach.jpg", "beach");
  test::MakeFile(src / "Photos/Holiday 2024 - city.jpg", "city");
  test::MakeFile(src / "Photos/Holiday 2024 - city.png", "city png");
  test::MakeFile(src / ("Photos/" + kLongName), "long name");
  test::MakeFile(src / "Ünïcödé фото/Ελληνικά φωτογραφία.png", "greek");
  test::MakeFile(src / "Ünïcödé фото/日本語の写真.jpg", "japanese");
  test::MakeFile(src / "abcdefghijklmnop_1.txt", "one");
  test::MakeFile(src / "abcdefghijklmnop_2.txt", "two");
  test::MakeFile(src / "README", "no extension");
  test::MakeFile(src / "empty.txt", "");
  fs::create_directories(src / "Empty folder");
  if (with_sparse) {
    // 100 MB, all holes but four bytes at the very end.
    test::MakeSparseFile(src / "Video/sparse.bin", 100u << 20);
    // Writes four bytes at the very end so the last sector of the sparse file holds data that the
    // extracted copies must reproduce.
    const int fd = ::open((src / "Video/sparse.bin").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::pwrite(fd, "tail", 4, (100 << 20) - 4), 4);
    ::close(fd);
  }
}

// Returns each entry as "/" plus its path relative to src, the form the tools print; the full set
// minus the files-only set counts the folders.
std::set<std::string> SourcePaths(const fs::path& src, bool files_only) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (files_only && !e.is_regular_file()) continue;
    std::string path(1, '/');
    path += fs::relative(e.path(), src).string();
    out.insert(path);
  }
  return out;
}

void ExpectToolOk(const RunResult& r, const std::string& what) {
  EXPECT_TRUE(r.ok()) << what << "\n" << r.out << r.err;
}

// Extracts with 7z forced to one file system type, compares the result with the source through
// diff -r, and then deletes it so the next extraction starts from nothing.
void ExpectSameTree(const fs::path& image, const fs::path& src, const fs::path& into,
                    const std::string& type) {
  const RunResult x = Tool({"7z", "x", "-t" + type, "-y", "-o" + into.string(), image.string()});
  ExpectToolOk(x, "7z x -t" + type);
  const RunResult d = Tool({"diff", "-r", src.string(), into.string()});
  EXPECT_TRUE(d.ok()) << "diff -r after 7z -t" << type << ":\n" << d.out << d.err;
  fs::remove_all(into);
}

// Parses "isoinfo -l" output into folder -> names.
std::map<std::string, std::vector<std::string>> IsoListing(const std::string& text) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(text);
  std::string line, folder;
  const std::regex header("^Directory listing of (.*)$");
  const std::regex entry(R"(^[d-]\S+\s.*\]\s+(\S+)\s*$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, header)) {
      folder = m[1];
      out[folder];
    } else if (std::regex_match(line, m, entry)) {
      const std::string name = m[1];
      if (name != "." && name != "..") out[folder].push_back(name);
    }
  }
  return out;
}

class ImageToolsTest : public pictova::test::ScratchTest {};

TEST_F(ImageToolsTest, StagingTreeWithJolietAndUdfReadsBackWhole) {
  for (const char* tool : {"isoinfo", "isovfy", "xorriso", "udfinfo", "7z", "diff"}) {
    PICTOVA_REQUIRE_TOOL(tool);
  }
  const fs::path src = Path("staging");
  MakeStagingTree(src, true);
  TImageBuilder b;
  b.SetVolumeID("Pictova Photos");
  ASSERT_NE(b.AddDirectory("\\", src.string(), false, true, "*.*"), nullptr);
  const fs::path image = Path("photos.iso");
  test::WriteImage(b, image);

  const RunResult info = Tool({"isoinfo", "-d", "-i", image.string()});
  ExpectToolOk(info, "isoinfo -d");
  EXPECT_NE(info.out.find("Volume id: PICTOVA PHOTOS"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Joliet with UCS level 1 found"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Logical block size is: 2048"), std::string::npos);
  EXPECT_NE(info.out.find("Volume size is: " + std::to_string(b.layout().image_sectors)), std::string::npos);

  // ISO 9660 names: level 1, unique per folder, though several long names
  // share their first 12 characters.
  const RunResult iso = Tool({"isoinfo", "-l", "-i", image.string()});
  ExpectToolOk(iso, "isoinfo -l");
  const auto listing = IsoListing(iso.out);
  // One listing per folder, plus one for the root.
  EXPECT_EQ(listing.size(), SourcePaths(src, false).size() - SourcePaths(src, true).size() + 1);
  // Level 1 allows up to 8 characters, a dot, up to 3 characters and ";1" for files, and up to 8
  // characters with no version for folders.
  const std::regex file_name(R"(^[A-Z0-9_]{1,8}\.[A-Z0-9_]{0,3};1$)");
  const std::regex dir_name(R"(^[A-Z0-9_]{1,8}$)");
  std::size_t entries = 0;
  for (const auto& [folder, names] : listing) {
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size()) << folder;
    for (const auto& n : names) {
      EXPECT_TRUE(std::regex_match(n, file_name) || std::regex_match(n, dir_name)) << folder << n;
    }
    entries += names.size();
  }
  // Adding up all the folder listings must give every source path exactly once.
  EXPECT_EQ(entries, SourcePaths(src, false).size());

  const RunResult joliet = Tool({"isoinfo", "-J", "-l", "-i", image.string()});
  ExpectToolOk(joliet, "isoinfo -J -l");
  // Joliet keeps case, spaces and long names, and carries the ";1" version.
  for (const char* name : {"IMG_0001.JPG;1", "Holiday 2024 - beach.jpg;1", "Holiday 2024 - city.jpg;1",
                           "abcdefghijklmnop_2.txt;1", "README.;1", "Empty folder", "sparse.bin;1"}) {
    EXPECT_NE(joliet.out.find(name), std::string::npos) << name << "\n" << joliet.out;
  }
  EXPECT_NE(joliet.out.find(kLongName + ";1"), std::string::npos);

  const RunResult vfy = Tool({"isovfy", image.string()});
  EXPECT_NE(vfy.out.find("No errors found"), std::string::npos) << vfy.out << vfy.err;

  const RunResult xo = Tool({"xorriso", "-indev", image.string(), "-find", "/"});
  ExpectToolOk(xo, "xorriso -indev");
  for (const std::string word : {"SORRY", "FAILURE", "WARNING"}) {
    EXPECT_EQ(xo.err.find(word), std::string::npos) << xo.err;
  }
  std::set<std::string> found;
  std::istringstream lines(xo.out);
  for (std::string line; std::getline(lines, line);) {
    // xorriso prints each found path in single quotes; the quotes are stripped and the root itself
    // is skipped.
    if (line.size() > 2 && line.front() == '\'' && line != "'/'") found.insert(line.substr(1, line.size() - 2));
  }
  EXPECT_EQ(found, SourcePaths(src, false));

  const RunResult udf = Tool({"udfinfo", image.string()});
  ExpectToolOk(udf, "udfinfo");
  EXPECT_NE(udf.out.find("udfrev=1.50"), std::string::npos) << udf.out;
  EXPECT_NE(udf.out.find("integrity=closed"), std::string::npos);
  // numfiles counts regular files only, while numdirs also counts the root.
  EXPECT_NE(udf.out.find("numfiles=" + std::to_string(SourcePaths(src, true).size()) + "\n"), std::string::npos) << udf.out;
  const std::size_t dirs = SourcePaths(src, false).size() - SourcePaths(src, true).size() + 1;
  EXPECT_NE(udf.out.find("numdirs=" + std::to_string(dirs) + "\n"), std::string::npos) << udf.out;
  EXPECT_NE(udf.out.find("label=Pictova Photos\n"), std::string::npos) << udf.out;
  // UDF must report its closing anchor in the image's last sector.
  EXPECT_NE(udf.out.find("start=" + std::to_string(b.layout().image_sectors - 1) + ", blocks=1, type=ANCHOR"),
            std::string::npos) << udf.out;

  ExpectSameTree(image, src, Path("x-iso"), "iso");
  ExpectSameTree(image, src, Path("x-udf"), "udf");
}

TEST_F(ImageToolsTest, OneFileSystemOff) {
  for (const char* tool : {"isoinfo", "isovfy", "udfinfo", "7z", "diff"}) PICTOVA_REQUIRE_TOOL(tool);
  const fs::path src = Path("staging");
  MakeStagingTree(src, false);
  {
    TImageBuilder b;
    b.SetUDFBridge(false);
    ASSERT_NE(b.AddDirectory("\\", src.string(), false, true, "*.*"), nullptr);
    test::WriteImage(b, Path("joliet.iso"));
    EXPECT_NE(Tool({"isovfy", Path("joliet.iso").string()}).out.find("No errors found"), std::string::npos);
    // With the UDF bridge off, udfinfo must fail to find a UDF volume.
    EXPECT_FALSE(Tool({"udfinfo", Path("joliet.iso").string()}).ok());
    ExpectSameTree(Path("joliet.iso"), src, Path("x-iso"), "iso");
  }
  {
    TImageBuilder b;
    b.SetJolietFileSystem(false);
    ASSERT_NE(b.AddDirectory("\\", src.string(), false, true, "*.*"), nullptr);
    test::WriteImage(b, Path("udf.iso"));
    EXPECT_NE(Tool({"isovfy", Path("udf.iso").string()}).out.find("No errors found"), std::string::npos);
    const RunResult d = Tool({"isoinfo", "-d", "-i", Path("udf.iso").string()});
    EXPECT_NE(d.out.find("NO Joliet present"), std::string::npos) << d.out;
    ExpectToolOk(Tool({"udfinfo", Path("udf.iso").string()}), "udfinfo");
    ExpectSameTree(Path("udf.iso"), src, Path("x-udf"), "udf");
  }
}

TEST_F(ImageToolsTest, NamesBeyondJolietAndUdfLimitsAreCutUniquely) {
  PICTOVA_REQUIRE_TOOL("7z");
  // Both names run past Joliet's 64 units and UDF's 127, and they differ only after the stem, so
  // cutting them naively would collide.
  const std::string stem(140, 'n');
  test::MakeFile(Path("src/" + stem + "_first.jpg"), "1");
  test::MakeFile(Path("src/" + stem + "_second.jpg"), "2");
  TImageBuilder b;
  ASSERT_NE(b.AddDirectory("\\", Path("src").string(), false, true, "*.*"), nullptr);
  test::WriteImage(b, Path("long.iso"));
  for (const char* type : {"iso", "udf"}) {
    const fs::path into = Path(std::string("x-") + type);
    ExpectToolOk(Tool({"7z", "x", std::string("-t") + type, "-y", "-o" + into.string(), Path("long.iso").string()}), type);
    std::set<std::string> contents;
    for (const auto& e : fs::directory_iterator(into)) {
      const std::string name = e.path().filename().string();
      // After cutting, each name fits its file system's limit and keeps ".jpg", and the two
      // distinct contents show that both files survived.
      EXPECT_LE(name.size(), std::string(type) == "iso" ? 64u : 127u) << name;
      EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
      contents.insert(pictova::test::ReadFile(e.path()));
    }
    EXPECT_EQ(contents, (std::set<std::string>{"1", "2"})) << type;
  }
}

// The root folder has no entry of its own in any folder: its records (in
// the volume descriptors and its "." and "..") carry the session's date, as
// every other folder's "." and ".." carry their folders' dates.
TEST_F(ImageToolsTest, FolderRecordsOfTheRootAndItsSelfEntriesCarryDates) {
  for (const char* tool : {"xorriso", "isoinfo"}) PICTOVA_REQUIRE_TOOL(tool);
  test::MakeFile(Path("src/Photos/a.jpg"), "a");
  const timespec june_2022[2] = {{1654084800, 0}, {1654084800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("src/Photos").c_str(), june_2022, 0), 0);
  TImageBuilder b;
  ASSERT_NE(b.AddDirectory("\\", Path("src").string(), false, true, "*.*"), nullptr);
  const fs::path image = Path("dated.iso");
  test::WriteImage(b, image, 0, 1700000000);  // 14 November 2023
  const RunResult root = Tool({"xorriso", "-indev", image.string(), "-lsdl", "/"});
  ASSERT_TRUE(root.ok()) << root.err;
  // The root has no record of its own in any parent, so its year comes from the session date
  // passed to WriteImage.
  EXPECT_NE(root.out.find("2023 '/'"), std::string::npos) << root.out;
  for (const bool joliet : {false, true}) {
    std::vector<std::string> argv = {"isoinfo", "-l", "-i", image.string()};
    if (joliet) argv.push_back("-J");
    const RunResult listed = Tool(argv);
    ASSERT_TRUE(listed.ok()) << listed.err;
    // Folder, "." or "..", year.
    std::set<std::string> seen;
    std::istringstream lines(listed.out);
    std::string folder;
    const std::regex header("^Directory listing of (.*)$");
    // Matches folder lines ending in "." or ".." and captures the year and which self entry it is.
    const std::regex self(R"(^d.* (\d{4}) \[.*\]\s+(\.\.?) $)");
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_match(line, m, header)) {
        folder = m[1];
      } else if (std::regex_match(line, m, self)) {
        seen.insert(folder + " " + std::string(m[2]) + " " + std::string(m[1]));
      }
    }
    // ISO upper-cases folder names, while Joliet keeps their case.
    const std::string photos = joliet ? "/Photos/" : "/PHOTOS/";
    // The "." of Photos carries its own 2022 date, while its ".." is the root and carries the
    // session's 2023 date.
    EXPECT_EQ(seen, (std::set<std::string>{"/ . 2023", "/ .. 2023", photos + " . 2022", photos + " .. 2023"}))
        << listed.out;
  }
}

}  // namespace
}  // namespace pictova::burner
