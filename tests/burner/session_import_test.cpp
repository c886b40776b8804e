#include "burner/session_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "burner/byte_order.h"
#include "burner/image_builder.h"
#include "burner/wide_text.h"
#include "burner_test_util.h"

namespace pictova::burner {
namespace {

namespace fs = std::filesystem;
using pictova::test::RunResult;

RunResult Tool(const std::vector<std::string>& argv) { return pictova::test::Run(argv); }

std::set<std::string> QuotedPaths(const std::string& out) {
  std::set<std::string> paths;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 2 && line.front() == '\'' && line != "'/'") paths.insert(line.substr(1, line.size() - 2));
  }
  return paths;
}

// The paths of an "isoinfo -f" listing without the version and the dot
// the format adds to a name without extension.
std::set<std::string> IsoinfoPaths(const std::string& out) {
  std::set<std::string> paths;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 2 && line.compare(line.size() - 2, 2, ";1") == 0) line.resize(line.size() - 2);
    if (!line.empty() && line.back() == '.') line.pop_back();
    if (!line.empty()) paths.insert(line);
  }
  return paths;
}

std::set<std::string> TreePaths(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string path(1, '/');
    path += fs::relative(e.path(), root).string();
    out.insert(path);
  }
  return out;
}

std::uint32_t Sectors(const fs::path& image) {
  return static_cast<std::uint32_t>(fs::file_size(image) / 2048);
}

// Every path of a file tree, from its root.
std::set<std::string> ImportedPaths(const TFileTree& tree) {
  std::set<std::string> paths;
  std::function<void(const TDirNode*, const std::string&)> walk = [&](const TDirNode* dir, const std::string& at) {
    for (const TFileNode* c = dir->first_child; c != nullptr; c = c->next) {
      const std::string path = at + "/" + Utf16ToUtf8(c->long_name);
      paths.insert(path);
      if (c->IsDirectory()) walk(c->directory, path);
    }
  };
  walk(tree.root(), "");
  return paths;
}

class SessionImportTest : public pictova::test::ScratchTest {
 protected:
  // The first session, written by xorriso.
  fs::path FirstSession() {
    test::MakeFile(Path("s1/first.txt"), "first session");
    test::MakeFile(Path("s1/Shared/old.jpg"), std::string(9000, 'o'));
    test::MakeFile(Path("s1/Old only/deep/older.txt"), "older");
    test::MakeFile(Path("s1/README"), "read me");
    const fs::path image = Path("s1.iso");
    const RunResult r = Tool({"xorriso", "-as", "mkisofs", "-J", "-o", image.string(), Path("s1").string()});
    EXPECT_TRUE(r.ok()) << r.err;
    return image;
  }

  std::vector<std::uint8_t> SmallImage(std::uint32_t* sectors) {
    test::MakeFile(Path("mem/a.txt"), "a");
    test::MakeFile(Path("mem/sub/b.txt"), std::string(3000, 'b'));
    TImageBuilder b;
    b.SetUDFBridge(false);
    EXPECT_NE(b.AddDirectory("\\", Path("mem").string(), false, true, "*.*"), nullptr);
    test::WriteImage(b, Path("mem.iso"));
    *sectors = b.layout().image_sectors;
    return pictova::test::ReadBytes(Path("mem.iso"));
  }
};

TEST_F(SessionImportTest, SecondSessionShowsBothSessionsFiles) {
  for (const char* tool : {"xorriso", "isoinfo", "isovfy", "udfinfo", "7z", "diff"}) PICTOVA_REQUIRE_TOOL(tool);
  const fs::path s1 = FirstSession();
  const std::uint32_t start = Sectors(s1);

  test::MakeFile(Path("s2/second.txt"), "second session");
  test::MakeFile(Path("s2/Shared/new.jpg"), std::string(5000, 'n'));
  test::MakeFile(Path("s2/first.txt"), "same name: the first session's file stays");

  TImageBuilder b;
  test::TFileDiscReader reader(s1, {0});
  ASSERT_EQ(b.ImportSessionTree(reader, 0, "\\"), 1) << b.LastError();
  EXPECT_EQ(reader.prepared(), 1);
  ASSERT_NE(b.AddDirectory("\\", Path("s2").string(), false, true, "*.*"), nullptr);
  const fs::path s2 = Path("s2.iso");
  test::WriteImage(b, s2, start);
  // xorriso puts small files below sector 257: the UDF partition starts at
  // the lowest of them so the bridge can reach every file.
  EXPECT_LT(b.udf().partition_start(), 257u);

  // What readers of both sessions must show: the union, the first session
  // winning for a name both hold.
  fs::create_directories(Path("union"));
  fs::copy(Path("s1"), Path("union"), fs::copy_options::recursive);
  fs::copy(Path("s2"), Path("union"), fs::copy_options::recursive | fs::copy_options::skip_existing);
  const std::set<std::string> expected = TreePaths(Path("union"));

  // A CD: the second session follows the first; readers are told where it starts.
  const fs::path cd = Path("cd.iso");
  test::CopyInto(s1, cd, 0);
  test::CopyInto(s2, cd, std::uint64_t{start} * 2048);
  const std::string at = std::to_string(start);
  const RunResult listed = Tool({"isoinfo", "-T", at, "-J", "-f", "-i", cd.string()});
  ASSERT_TRUE(listed.ok()) << listed.err;
  EXPECT_EQ(IsoinfoPaths(listed.out), expected);
  const RunResult xo = Tool({"xorriso", "-load", "sbsector", at, "-indev", cd.string(), "-find", "/"});
  ASSERT_TRUE(xo.ok()) << xo.err;
  EXPECT_EQ(QuotedPaths(xo.out), expected);
  const RunResult udf = Tool({"udfinfo", "--startblock=" + at, cd.string()});
  ASSERT_TRUE(udf.ok()) << udf.out << udf.err;
  std::size_t files = 0, dirs = 1;
  for (const auto& e : fs::recursive_directory_iterator(Path("union"))) (e.is_directory() ? dirs : files) += 1;
  EXPECT_NE(udf.out.find("numfiles=" + std::to_string(files) + "\n"), std::string::npos) << udf.out;
  EXPECT_NE(udf.out.find("numdirs=" + std::to_string(dirs) + "\n"), std::string::npos) << udf.out;

  // Overwritable media: the new session's first 64 KB also go to block 0,
  // so every reader finds the new volume descriptors there.
  const fs::path dvd = Path("dvd.iso");
  test::CopyInto(cd, dvd, 0);
  std::vector<std::uint8_t> head = pictova::test::ReadBytes(s2);
  head.resize(65536);
  test::Overwrite(dvd, 0, head);
  EXPECT_NE(Tool({"isovfy", dvd.string()}).out.find("No errors found"), std::string::npos);
  const RunResult x = Tool({"7z", "x", "-tiso", "-y", "-o" + Path("x").string(), dvd.string()});
  ASSERT_TRUE(x.ok()) << x.out;
  const RunResult d = Tool({"diff", "-r", Path("union").string(), Path("x").string()});
  EXPECT_TRUE(d.ok()) << d.out;
  EXPECT_EQ(QuotedPaths(Tool({"xorriso", "-indev", dvd.string(), "-find", "/"}).out), expected);
}

TEST_F(SessionImportTest, NamesThatDifferOnlyInCaseAreAllKeptAsFromDisk) {
  for (const char* tool : {"xorriso", "7z"}) PICTOVA_REQUIRE_TOOL(tool);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"photo.jpg", "lower"},          {"PHOTO.JPG", "upper"},        {"Photo.jpg", "mixed"},
      {"Dir/inside.txt", "upper dir"}, {"dir/inside.txt", "lower dir"}};
  for (const auto& [name, content] : files) test::MakeFile(Path("s1/" + name), content);
  const fs::path s1 = Path("s1.iso");
  const RunResult made = Tool({"xorriso", "-as", "mkisofs", "-J", "-o", s1.string(), Path("s1").string()});
  ASSERT_TRUE(made.ok()) << made.err;

  TImageBuilder imported;
  test::TFileDiscReader reader(s1, {0});
  ASSERT_EQ(imported.ImportSessionTree(reader, 0, "\\"), 1) << imported.LastError();
  TImageBuilder from_disk;
  ASSERT_NE(from_disk.AddDirectory("\\", Path("s1").string(), false, true, "*.*"), nullptr);
  // Every file and folder, under distinct disc names, as when added from disk.
  auto names = [](const TFileTree& tree, const TDirNode* dir) {
    std::multiset<std::u16string> long_names;
    std::set<std::u16string> disc_names;
    for (const TFileNode* c = dir->first_child; c != nullptr; c = c->next) {
      long_names.insert(c->long_name);
      disc_names.insert(UpperCase(c->joliet_name));
    }
    EXPECT_EQ(disc_names.size(), long_names.size());
    return long_names;
  };
  const TFileTree& a = imported.file_tree();
  const TFileTree& b = from_disk.file_tree();
  EXPECT_EQ(names(a, a.root()), names(b, b.root()));
  EXPECT_EQ(a.files().size(), b.files().size());
  EXPECT_EQ(a.dirs().size(), b.dirs().size());

  // The new session shows every file of the old one with its own content.
  const std::uint32_t start = Sectors(s1);
  const fs::path s2 = Path("s2.iso");
  test::WriteImage(imported, s2, start);
  const fs::path dvd = Path("dvd.iso");
  test::CopyInto(s1, dvd, 0);
  test::CopyInto(s2, dvd, std::uint64_t{start} * 2048);
  std::vector<std::uint8_t> head = pictova::test::ReadBytes(s2);
  head.resize(65536);
  test::Overwrite(dvd, 0, head);
  const RunResult x = Tool({"7z", "x", "-tiso", "-y", "-o" + Path("x").string(), dvd.string()});
  ASSERT_TRUE(x.ok()) << x.out;
  std::multiset<std::string> contents, expected;
  for (const auto& e : fs::recursive_directory_iterator(Path("x"))) {
    if (e.is_regular_file()) contents.insert(pictova::test::ReadFile(e.path()));
  }
  for (const auto& [name, content] : files) expected.insert(content);
  EXPECT_EQ(contents, expected);
}

TEST_F(SessionImportTest, ImportedEntriesKeepNamesSizesExtentsAndDates) {
  std::uint32_t sectors = 0;
  test::TMemoryDiscReader disc(SmallImage(&sectors));
  TFileTree tree;
  std::string error;
  ASSERT_EQ(ImportSessionTree(tree, disc, 0, u"\\", &error), 1) << error;
  ASSERT_EQ(tree.files().size(), 3u);  // sub, sub/b.txt, a.txt
  const TDirNode* sub = tree.FindDirByPath(u"sub");
  ASSERT_NE(sub, nullptr);
  const TFileNode* b = sub->first_child;
  EXPECT_EQ(b->long_name, u"b.txt");
  EXPECT_EQ(b->joliet_name, u"b.txt;1");
  EXPECT_EQ(b->size, 3000u);
  EXPECT_TRUE(b->absolute_extent);
  EXPECT_TRUE(b->source_path.empty());
  EXPECT_GE(b->extent, 150u);
  EXPECT_GT(b->modified.year, 2000);

  // The imported tree goes below a destination folder when asked.
  TFileTree other;
  other.CreateDirPath(other.root(), u"Earlier");
  ASSERT_EQ(ImportSessionTree(other, disc, 1, u"/Earlier", &error), 1);
  EXPECT_NE(other.FindDirByPath(u"Earlier/sub"), nullptr);
}

// A disc whose sessions it says it holds, from memory.
class TCountedDisc : public test::TMemoryDiscReader {
 public:
  TCountedDisc(std::vector<std::uint8_t> image, int complete)
      : TMemoryDiscReader(std::move(image)), complete_(complete) {}
  int CompleteSessionCount() override { return complete_; }

 private:
  int complete_;
};

// Only a blank disc has nothing to take over; every other session that
// cannot be found or holds no readable tree stops the import: a new
// session without its files would hide them.
TEST_F(SessionImportTest, OnlyABlankDiscHasNothingToImport) {
  std::uint32_t sectors = 0;
  const std::vector<std::uint8_t> small = SmallImage(&sectors);
  const std::vector<std::uint8_t> zeros(40 * 2048, 0);
  std::vector<std::uint8_t> foreign = zeros;  // a volume of another kind
  std::memcpy(foreign.data() + 16 * 2048 + 1, "BEA01", 5);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> disc;
    int complete;  // as the disc reports it; -1: it does not answer
    int session;
    int result;
    const char* error;  // in the message of a refused import
  };
  const Case cases[] = {
      {"blank disc", zeros, 0, 0, 0, ""},
      {"sessions cannot be told", small, -1, 0, -1, "sessions"},
      {"no such session", small, 1, 2, -1, "session 2"},
      {"nothing recorded in the session", zeros, 1, 0, -1, "no ISO 9660"},
      {"another kind of volume", foreign, 1, 1, -1, "no ISO 9660"},
      {"a readable session", small, 1, 0, 1, ""},
  };
  for (const Case& c : cases) {
    TCountedDisc disc(c.disc, c.complete);
    TFileTree tree;
    std::string error;
    EXPECT_EQ(ImportSessionTree(tree, disc, c.session, u"\\", &error), c.result) << c.what;
    if (c.result < 0) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
      EXPECT_EQ(tree.files().size(), 0u) << c.what;
    } else {
      EXPECT_EQ(error, "") << c.what;
      EXPECT_EQ(tree.files().size(), c.result > 0 ? 3u : 0u) << c.what;
    }
  }
}

// A session without Joliet gives its ISO 9660 tree: names without their
// version (and the dot the format adds to a name without extension),
// sizes, extents and dates.
TEST_F(SessionImportTest, WithoutJolietTheIsoTreeIsImported) {
  test::MakeFile(Path("plain/a.txt"), "a");
  test::MakeFile(Path("plain/README"), "read me");
  test::MakeFile(Path("plain/sub/b.txt"), std::string(3000, 'b'));
  TImageBuilder b;
  b.SetJolietFileSystem(false);
  b.SetUDFBridge(false);
  ASSERT_NE(b.AddDirectory("\\", Path("plain").string(), false, true, "*.*"), nullptr);
  test::WriteImage(b, Path("plain.iso"));
  test::TMemoryDiscReader disc(pictova::test::ReadBytes(Path("plain.iso")));
  TFileTree tree;
  std::string error;
  ASSERT_EQ(ImportSessionTree(tree, disc, 0, u"\\", &error), 1) << error;
  std::set<std::u16string> names;
  for (const TFileNode* c = tree.root()->first_child; c != nullptr; c = c->next) names.insert(c->long_name);
  EXPECT_EQ(names, (std::set<std::u16string>{u"A.TXT", u"README", u"SUB"}));
  const TDirNode* sub = tree.FindDirByPath(u"SUB");
  ASSERT_NE(sub, nullptr);
  const TFileNode* inner = sub->first_child;
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->long_name, u"B.TXT");
  EXPECT_EQ(inner->size, 3000u);
  EXPECT_TRUE(inner->absolute_extent);
  EXPECT_GE(inner->extent, 150u);
  EXPECT_GT(inner->modified.year, 2000);
}

// The same from a tool's image (neither Joliet nor Rock Ridge): every name
// isoinfo lists in the ISO 9660 tree comes over.
TEST_F(SessionImportTest, AToolsImageWithoutJolietIsImportedByItsIsoNames) {
  for (const char* tool : {"genisoimage", "isoinfo"}) PICTOVA_REQUIRE_TOOL(tool);
  const fs::path image = Path("nojoliet.iso");
  test::MakeFile(Path("src/first.txt"), "first session");
  test::MakeFile(Path("src/Old only/deep/older.txt"), "older");
  const RunResult made = Tool({"genisoimage", "-quiet", "-o", image.string(), Path("src").string()});
  ASSERT_TRUE(made.ok()) << made.err;
  test::TFileDiscReader reader(image, {0});
  TImageBuilder b;
  ASSERT_EQ(b.ImportSessionTree(reader, 0, "\\"), 1) << b.LastError();
  const RunResult listed = Tool({"isoinfo", "-f", "-i", image.string()});
  ASSERT_TRUE(listed.ok()) << listed.err;
  const std::set<std::string> expected = IsoinfoPaths(listed.out);
  EXPECT_EQ(ImportedPaths(b.file_tree()), expected);
  EXPECT_EQ(expected.size(), 4u);
}

// isoinfo writes Joliet names in Latin-1.
std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A session with Rock Ridge and no Joliet (what Linux tools write by
// default) comes over with the names and the tree a Linux system showed:
// genisoimage relocates folders nested deeper than 8 levels into
// "rr_moved", which then shows empty; xorriso keeps them in place. The new
// session's Joliet tree, as xorriso, isoinfo and 7z read it, is that tree.
TEST_F(SessionImportTest, RockRidgeNamesAndRelocatedFoldersComeOver) {
  for (const char* tool : {"xorriso", "genisoimage", "isoinfo", "7z"}) PICTOVA_REQUIRE_TOOL(tool);
  test::MakeFile(Path("rr/ñandú café.txt"), "café");
  test::MakeFile(Path("rr/earlier_photo.jpg"), "photo");
  test::MakeFile(Path("rr/Old photos/the first photo of the summer.jpeg"), "summer");
  std::string deep = "rr";
  for (int level = 1; level <= 10; ++level) deep += "/level " + std::to_string(level);
  test::MakeFile(Path(deep + "/deep photo.jpg"), "deep");
  const std::vector<std::vector<std::string>> makers = {{"xorriso", "-as", "mkisofs", "-R"},
                                                        {"genisoimage", "-quiet", "-R"}};
  for (std::vector<std::string> argv : makers) {
    SCOPED_TRACE(argv[0]);
    const fs::path s1 = Path(argv[0] + ".iso");
    argv.insert(argv.end(), {"-o", s1.string(), Path("rr").string()});
    const RunResult made = Tool(argv);
    ASSERT_TRUE(made.ok()) << made.err;
    const std::set<std::string> seen = QuotedPaths(Tool({"xorriso", "-indev", s1.string(), "-find", "/"}).out);
    ASSERT_EQ(seen.count("/ñandú café.txt"), 1u);
    ASSERT_EQ(seen.count("/" + deep.substr(3) + "/deep photo.jpg"), 1u);

    TImageBuilder b;
    test::TFileDiscReader reader(s1, {0});
    ASSERT_EQ(b.ImportSessionTree(reader, 0, "\\"), 1) << b.LastError();
    const std::uint32_t start = Sectors(s1);
    const fs::path s2 = Path(argv[0] + "-s2.iso");
    test::WriteImage(b, s2, start);
    // On rewritable media: the new session's descriptors also at block 0.
    const fs::path dvd = Path(argv[0] + "-dvd.iso");
    test::CopyInto(s1, dvd, 0);
    test::CopyInto(s2, dvd, std::uint64_t{start} * 2048);
    std::vector<std::uint8_t> head = pictova::test::ReadBytes(s2);
    head.resize(65536);
    test::Overwrite(dvd, 0, head);

    EXPECT_EQ(QuotedPaths(Tool({"xorriso", "-indev", dvd.string(), "-find", "/"}).out), seen);
    const RunResult listed = Tool({"isoinfo", "-J", "-f", "-i", dvd.string()});
    ASSERT_TRUE(listed.ok()) << listed.err;
    EXPECT_EQ(IsoinfoPaths(Latin1ToUtf8(listed.out)), seen);
    const fs::path x = Path(argv[0] + "-x");
    const RunResult extracted = Tool({"7z", "x", "-tiso", "-y", "-o" + x.string(), dvd.string()});
    ASSERT_TRUE(extracted.ok()) << extracted.out;
    for (const auto& e : fs::recursive_directory_iterator(Path("rr"))) {
      if (!e.is_regular_file()) continue;
      EXPECT_EQ(pictova::test::ReadFile(x / fs::relative(e.path(), Path("rr"))), pictova::test::ReadFile(e.path()))
          << e.path();
    }
  }
}

// Tools' images with both trees come over by their Joliet tree, where the
// ISO 9660 tree beside it differs only in form: genisoimage's Rock Ridge
// relocates deep folders into "rr_moved", xorriso leaves symbolic links and
// special files out of Joliet while genisoimage keeps them as empty files,
// genisoimage without Rock Ridge drops folders too deep from both trees,
// and Joliet cuts long names; a boot catalog and translation tables are
// files of both trees.
TEST_F(SessionImportTest, ToolsImagesWithBothTreesComeOverByTheirJolietTree) {
  for (const char* tool : {"xorriso", "genisoimage", "isoinfo"}) PICTOVA_REQUIRE_TOOL(tool);
  test::MakeFile(Path("src/a.txt"), "a");
  test::MakeFile(Path("src/empty one"), "");
  test::MakeFile(Path("src/empty two.jpg"), "");
  test::MakeFile(Path("src/" + std::string(80, 'n') + ".jpg"), "long");
  test::MakeFile(Path("src/Old only/deep/older.txt"), "older");
  test::MakeFile(Path("src/Old only/same.txt"), "same");
  test::MakeFile(Path("src/Other/same.txt"), "same");
  fs::create_directories(Path("src/empty folder"));
  fs::create_directories(Path("src/another empty folder"));
  std::string deep = "src";
  for (int level = 1; level <= 10; ++level) deep += "/level " + std::to_string(level);
  test::MakeFile(Path(deep + "/deep photo.jpg"), "deep");
  fs::create_symlink("a.txt", Path("src/link.txt"));
  ASSERT_EQ(mkfifo(Path("src/fifo").c_str(), 0644), 0);
  const std::vector<std::vector<std::string>> makers = {
      {"xorriso", "-as", "mkisofs", "-R", "-J"},
      {"xorriso", "-as", "mkisofs", "-J"},
      {"genisoimage", "-quiet", "-R", "-J"},
      {"genisoimage", "-quiet", "-J"},
      {"xorriso", "-as", "mkisofs", "-R", "-J", "-b", "a.txt", "-no-emul-boot", "-c", "boot.cat"},
      {"genisoimage", "-quiet", "-R", "-J", "-T"}};
  for (std::size_t k = 0; k < makers.size(); ++k) {
    std::vector<std::string> argv = makers[k];
    const std::string name = argv[0] + std::to_string(k);
    SCOPED_TRACE(name);
    const fs::path image = Path(name + ".iso");
    argv.insert(argv.end(), {"-o", image.string(), Path("src").string()});
    const RunResult made = Tool(argv);
    ASSERT_TRUE(made.ok()) << made.err;
    test::TFileDiscReader reader(image, {0});
    TImageBuilder b;
    ASSERT_EQ(b.ImportSessionTree(reader, 0, "\\"), 1) << b.LastError();
    const RunResult listed = Tool({"isoinfo", "-J", "-f", "-i", image.string()});
    ASSERT_TRUE(listed.ok()) << listed.err;
    const std::set<std::string> expected = IsoinfoPaths(Latin1ToUtf8(listed.out));
    EXPECT_EQ(ImportedPaths(b.file_tree()), expected);
    EXPECT_EQ(expected.count("/Old only/deep/older.txt"), 1u);
  }
}

TEST_F(SessionImportTest, FolderLargerThan64KBIsReadWhole) {
  PICTOVA_REQUIRE_TOOL("xorriso");
  for (int i = 0; i < 1500; ++i) {
    test::MakeFile(Path("big/Many/a rather long file name number " + std::to_string(i) + ".jpg"), "");
  }
  const RunResult r = Tool({"xorriso", "-as", "mkisofs", "-J", "-o", Path("big.iso").string(), Path("big").string()});
  ASSERT_TRUE(r.ok()) << r.err;
  TFileTree tree;
  test::TFileDiscReader disc(Path("big.iso"), {0});
  std::string error;
  ASSERT_EQ(ImportSessionTree(tree, disc, 0, u"\\", &error), 1) << error;
  EXPECT_EQ(tree.files().size(), 1501u);
}

// Where the records of the small image lie, in its Joliet tree and in its
// ISO 9660 tree (byte offsets; subfolders come first in each folder).
struct TSmallTree {
  std::size_t root;        // the root folder
  std::size_t sub;         // the "sub" record in the root
  std::size_t file;        // the "a.txt" record in the root
  std::size_t sub_folder;  // the "sub" folder
  std::uint32_t root_sector;
};

struct TSmallImage : TSmallTree {
  TSmallTree iso;
};

void Zero(std::vector<std::uint8_t>& image, std::uint32_t sector) {
  std::fill_n(image.begin() + std::ptrdiff_t{sector} * 2048, 2048, 0);
}

// Leaves a folder's first sector with nothing but its "." and "..".
void CutToDots(std::vector<std::uint8_t>& image, std::size_t folder) {
  std::fill(image.begin() + std::ptrdiff_t(folder + 68), image.begin() + std::ptrdiff_t(folder + 2048), 0);
}

TSmallTree LocateTree(const std::vector<std::uint8_t>& image, std::uint32_t descriptor) {
  TSmallTree at{};
  at.root_sector = GetLE32(image.data() + descriptor * 2048 + 158);
  at.root = std::size_t{at.root_sector} * 2048;
  at.sub = at.root + 68;
  at.file = at.sub + image[at.sub];
  at.sub_folder = std::size_t{GetLE32(image.data() + at.sub + 2)} * 2048;
  return at;
}

TSmallImage Locate(const std::vector<std::uint8_t>& image) {
  TSmallImage at{};
  static_cast<TSmallTree&>(at) = LocateTree(image, 17);
  at.iso = LocateTree(image, 16);
  return at;
}

// Importing `disc` fails with `expected` in its message and adds nothing
// to a tree that already holds a folder.
void ExpectRefused(test::TMemoryDiscReader& disc, const char* what, const char* expected) {
  TFileTree tree;
  tree.CreateDirPath(tree.root(), u"kept");
  std::string error;
  EXPECT_EQ(ImportSessionTree(tree, disc, 0, u"\\", &error), -1) << what;
  EXPECT_NE(error.find(expected), std::string::npos) << what << ": " << error;
  EXPECT_EQ(tree.files().size(), 1u) << what;
}

TEST_F(SessionImportTest, CorruptDirectoriesFailWithoutAddingAnything) {
  std::uint32_t sectors = 0;
  const std::vector<std::uint8_t> good = SmallImage(&sectors);
  const TSmallImage at = Locate(good);
  ASSERT_EQ(good[at.sub + 33 + 1], 's');
  ASSERT_EQ(good[at.file + 33 + 1], 'a');
  ASSERT_EQ(good[at.iso.sub + 33], 'S');
  ASSERT_EQ(good[at.iso.file + 33], 'A');
  const std::uint32_t file_extent = GetLE32(good.data() + at.file + 2);
  ASSERT_EQ(GetLE32(good.data() + at.iso.file + 2), file_extent);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&, test::TMemoryDiscReader&)> damage;
    const char* error;
  };
  const Case cases[] = {
      {"record shorter than its header", [&](auto& img, auto&) { img[at.file] = 20; }, "corrupt"},
      {"record past the end of its sector",
       [&](auto& img, auto&) {
         // Chained "." records every 250 bytes after the folder's own: the
         // one at 1818 runs past 2048.
         std::fill(img.begin() + at.root + 68, img.begin() + at.root + 2048, 0);
         for (std::size_t k = 68; k < 2048 - 33; k += 250) {
           img[at.root + k] = 250;
           img[at.root + k + 32] = 1;
         }
       },
       "corrupt"},
      {"name longer than its record", [&](auto& img, auto&) { img[at.file + 32] = 60; }, "corrupt"},
      {"odd Joliet name length", [&](auto& img, auto&) { img[at.file + 32] = 9; }, "corrupt"},
      {"folder that contains its parent", [&](auto& img, auto&) { PutBoth32(img.data() + at.sub + 2, at.root_sector); },
       "loop"},
      {"folder outside the volume", [&](auto& img, auto&) { PutBoth32(img.data() + at.sub + 2, sectors + 5); },
       "outside"},
      {"file outside the volume", [&](auto& img, auto&) { PutBoth32(img.data() + at.file + 2, sectors); }, "outside"},
      {"file in several sections", [&](auto& img, auto&) { img[at.file + 25] |= 0x80; }, "sections"},
      {"name \"..\"",
       [&](auto& img, auto&) {
         PutBE16(img.data() + at.file + 33, u'.');
         PutBE16(img.data() + at.file + 35, u'.');
         img[at.file + 32] = 4;
       },
       "corrupt"},
      {"unreadable folder sector",
       [&](auto& img, auto& disc) { disc.unreadable.push_back(GetLE32(img.data() + at.sub + 2)); }, "cannot be read"},
      {"unreadable descriptor sector", [&](auto&, auto& disc) { disc.unreadable.push_back(16); }, "cannot be read"},
      {"a record length that runs past the directory",
       [&](auto& img, auto&) { PutBoth32(img.data() + 17 * 2048 + 166, 100); }, "corrupt"},
      // A damaged session is never taken for a smaller one.
      {"image cut before its folders", [&](auto& img, auto&) { img.resize(20 * 2048); }, "cut short"},
      {"image cut after its folders", [&](auto& img, auto&) { img.resize(std::size_t{at.root_sector + 2} * 2048); },
       "cut short"},
      {"zeroed Joliet root folder", [&](auto& img, auto&) { Zero(img, at.root_sector); }, "corrupt"},
      {"zeroed ISO 9660 root folder, Joliet whole",
       [&](auto& img, auto&) { Zero(img, GetLE32(img.data() + 16 * 2048 + 158)); }, "corrupt"},
      {"zeroed subfolder", [&](auto& img, auto&) { Zero(img, GetLE32(img.data() + at.sub + 2)); }, "corrupt"},
      {"folder of no length", [&](auto& img, auto&) { PutBoth32(img.data() + at.sub + 10, 0); }, "corrupt"},
      // The Joliet tree and the ISO 9660 tree beside it hold the same
      // files in the same folders: one that lost entries was damaged.
      {"Joliet root cut to \".\" and \"..\"", [&](auto& img, auto&) { CutToDots(img, at.root); }, "damaged"},
      {"Joliet subfolder cut", [&](auto& img, auto&) { CutToDots(img, at.sub_folder); }, "damaged"},
      {"ISO 9660 root cut", [&](auto& img, auto&) { CutToDots(img, at.iso.root); }, "damaged"},
      {"ISO 9660 subfolder cut", [&](auto& img, auto&) { CutToDots(img, at.iso.sub_folder); }, "damaged"},
      {"trees disagree on a file's extent",
       [&](auto& img, auto&) { PutBoth32(img.data() + at.file + 2, file_extent + 1); }, "damaged"},
      {"trees disagree on a file's size", [&](auto& img, auto&) { PutBoth32(img.data() + at.iso.file + 10, 2); },
       "damaged"},
      // Both-endian numbers whose two copies differ.
      {"Joliet file extent, little-endian copy",
       [&](auto& img, auto&) { PutLE32(img.data() + at.file + 2, file_extent + 1); }, "damaged"},
      {"Joliet file extent, big-endian copy",
       [&](auto& img, auto&) { PutBE32(img.data() + at.file + 6, file_extent + 1); }, "damaged"},
      {"ISO 9660 file extent, little-endian copy",
       [&](auto& img, auto&) { PutLE32(img.data() + at.iso.file + 2, file_extent + 1); }, "damaged"},
      {"ISO 9660 file extent, big-endian copy",
       [&](auto& img, auto&) { PutBE32(img.data() + at.iso.file + 6, file_extent + 1); }, "damaged"},
      {"Joliet file size, big-endian copy", [&](auto& img, auto&) { PutBE32(img.data() + at.file + 14, 2); },
       "damaged"},
      {"ISO 9660 file size, little-endian copy", [&](auto& img, auto&) { PutLE32(img.data() + at.iso.file + 10, 2); },
       "damaged"},
      {"Joliet folder extent, big-endian copy",
       [&](auto& img, auto&) { PutBE32(img.data() + at.sub + 6, at.root_sector); }, "damaged"},
      {"ISO 9660 folder size, big-endian copy", [&](auto& img, auto&) { PutBE32(img.data() + at.iso.sub + 14, 4096); },
       "damaged"},
      {"\".\" extent, big-endian copy", [&](auto& img, auto&) { PutBE32(img.data() + at.root + 6, 0); }, "damaged"},
      {"primary volume size, big-endian copy", [&](auto& img, auto&) { PutBE32(img.data() + 16 * 2048 + 84, 20); },
       "damaged"},
      {"Joliet volume size, big-endian copy", [&](auto& img, auto&) { PutBE32(img.data() + 17 * 2048 + 84, 20); },
       "damaged"},
      {"block size, big-endian copy", [&](auto& img, auto&) { PutBE16(img.data() + 17 * 2048 + 130, 512); }, "damaged"},
      {"Joliet root extent, big-endian copy",
       [&](auto& img, auto&) { PutBE32(img.data() + 17 * 2048 + 162, at.iso.root_sector); }, "damaged"},
      {"primary root size, big-endian copy", [&](auto& img, auto&) { PutBE32(img.data() + 16 * 2048 + 170, 4096); },
       "damaged"},
  };
  for (const Case& c : cases) {
    test::TMemoryDiscReader disc(good);
    c.damage(disc.image(), disc);
    ExpectRefused(disc, c.what, c.error);
  }
}

// Rock Ridge fields are outside input like the rest: a damaged entry,
// continuation area or relocation stops the import, adding nothing.
TEST_F(SessionImportTest, CorruptRockRidgeFieldsFailWithoutAddingAnything) {
  PICTOVA_REQUIRE_TOOL("genisoimage");
  test::MakeFile(Path("rr/earlier_photo.jpg"), "photo");
  test::MakeFile(Path("rr/sub/inner.txt"), "inner");
  const RunResult made = Tool({"genisoimage", "-quiet", "-R", "-o", Path("rr.iso").string(), Path("rr").string()});
  ASSERT_TRUE(made.ok()) << made.err;
  const std::vector<std::uint8_t> good = pictova::test::ReadBytes(Path("rr.iso"));
  const std::uint32_t root = GetLE32(good.data() + 16 * 2048 + 158);
  const std::uint32_t volume = GetLE32(good.data() + 16 * 2048 + 80);
  // The photo's record in the root folder, and its PX and NM entries.
  std::size_t photo = 0;
  for (std::size_t at = std::size_t{root} * 2048; good[at] != 0; at += good[at]) {
    if (std::memcmp(good.data() + at + 33, "EARLIER_", 8) == 0) photo = at;
  }
  ASSERT_NE(photo, 0u);
  auto entry = [&](const char* signature) {
    const std::size_t name = good[photo + 32];
    for (std::size_t at = photo + 33 + name + (name % 2 == 0 ? 1 : 0); at + 4 <= photo + good[photo] && good[at + 2] != 0;
         at += good[at + 2]) {
      if (good[at] == signature[0] && good[at + 1] == signature[1]) return at;
    }
    ADD_FAILURE() << "no " << signature << " entry";
    return std::size_t{0};
  };
  const std::size_t px = entry("PX");
  const std::size_t nm = entry("NM");
  ASSERT_GE(good[px + 2], 28);
  // The PX entry's room rewritten as another entry of the same length.
  auto rewrite_px = [&](std::vector<std::uint8_t>& img, const char* signature, std::uint32_t location,
                        std::uint32_t offset, std::uint32_t length) {
    img[px] = static_cast<std::uint8_t>(signature[0]);
    img[px + 1] = static_cast<std::uint8_t>(signature[1]);
    PutBoth32(img.data() + px + 4, location);
    PutBoth32(img.data() + px + 12, offset);
    PutBoth32(img.data() + px + 20, length);
  };
  const std::uint32_t photo_data = GetLE32(good.data() + photo + 2);
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* error;
  };
  const Case cases[] = {
      {"entry past its record", [&](auto& img) { img[nm + 2] = 200; }, "Rock Ridge fields"},
      {"entry shorter than its header", [&](auto& img) { img[nm + 2] = 3; }, "Rock Ridge fields"},
      {"name with a slash", [&](auto& img) { img[nm + 5 + 3] = '/'; }, "Rock Ridge name"},
      {"continuation outside the volume", [&](auto& img) { rewrite_px(img, "CE", volume + 5, 0, 100); },
       "continuation"},
      {"continuation past its sector", [&](auto& img) { rewrite_px(img, "CE", root, 2000, 100); }, "continuation"},
      {"continuation that continues itself",
       [&](auto& img) {
         // A CE entry in the root folder's sector that names its own place.
         rewrite_px(img, "CE", root, static_cast<std::uint32_t>(px - std::size_t{root} * 2048), 36);
       },
       "continuation"},
      {"relocated folder that is no folder", [&](auto& img) { rewrite_px(img, "CL", photo_data, 0, 0); }, "corrupt"},
      {"relocated folder that is its own parent", [&](auto& img) { rewrite_px(img, "CL", root, 0, 0); }, "loop"},
      // Both-endian numbers whose two copies differ.
      {"file mode, big-endian copy", [&](auto& img) { PutBE32(img.data() + px + 8, 0040755); }, "Rock Ridge fields"},
      {"continuation location, big-endian copy",
       [&](auto& img) {
         rewrite_px(img, "CE", root, 0, 0);
         PutBE32(img.data() + px + 8, root + 1);
       },
       "Rock Ridge fields"},
      {"continuation length, big-endian copy",
       [&](auto& img) {
         rewrite_px(img, "CE", root, 0, 0);
         PutBE32(img.data() + px + 24, 10);
       },
       "Rock Ridge fields"},
      {"relocated folder, big-endian copy",
       [&](auto& img) {
         rewrite_px(img, "CL", root, 0, 0);
         PutBE32(img.data() + px + 8, root + 1);
       },
       "Rock Ridge fields"},
  };
  for (const Case& c : cases) {
    test::TMemoryDiscReader disc(good);
    c.damage(disc.image());
    ExpectRefused(disc, c.what, c.error);
  }
  // Undamaged, the same image comes over by its Rock Ridge names.
  test::TMemoryDiscReader disc(good);
  TFileTree tree;
  std::string error;
  ASSERT_EQ(ImportSessionTree(tree, disc, 0, u"\\", &error), 1) << error;
  std::set<std::u16string> names;
  for (const TFileNode* c = tree.root()->first_child; c != nullptr; c = c->next) names.insert(c->long_name);
  EXPECT_EQ(names, (std::set<std::u16string>{u"earlier_photo.jpg", u"sub"}));
}

TEST_F(SessionImportTest, FolderDepthIsBounded) {
  // A chain of folders deeper than an import accepts, written by ourselves.
  for (const int depth : {kMaxImportDepth, kMaxImportDepth + 1}) {
    TImageBuilder b;
    b.SetUDFBridge(false);
    std::u16string path;
    for (int i = 0; i < depth; ++i) path += u"d/";
    ASSERT_NE(b.file_tree().CreateDirPath(b.file_tree().root(), path), nullptr);
    const fs::path image = Path("deep" + std::to_string(depth) + ".iso");
    test::WriteImage(b, image);
    test::TFileDiscReader disc(image, {0});
    TFileTree tree;
    std::string error;
    const int result = ImportSessionTree(tree, disc, 0, u"\\", &error);
    if (depth == kMaxImportDepth) {
      EXPECT_EQ(result, 1) << error;
      EXPECT_EQ(tree.dirs().size(), static_cast<std::size_t>(depth) + 1);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_NE(error.find("deep"), std::string::npos) << error;
    }
  }
}

TEST_F(SessionImportTest, BuilderReportsAFailedImport) {
  std::uint32_t sectors = 0;
  test::TMemoryDiscReader disc(SmallImage(&sectors));
  disc.unreadable.push_back(16);
  TImageBuilder b;
  EXPECT_EQ(b.ImportSessionTree(disc, 0, "\\"), -1);
  EXPECT_NE(b.LastError().find("cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace pictova::burner
