/*
 * Tests how the image builder turns source folders and hand-made entries into its in-memory tree.
 * Most tests fill a scratch folder with MakeFile, add it through TImageBuilder::AddDirectory, and
 * then check the result in several ways: sibling order through the first_child/next links,
 * creation order through files(), the folder count through dirs(), and the long, Joliet, ISO and
 * UDF names on each node. Other tests call TFileTree directly for path lookup, repeat adds,
 * replace_file, mask matching and the bounded folder table.
 */
#include "burner/file_tree.h"

#include <sys/stat.h>

#include "burner/directory_source.h"
#include "burner/image_builder.h"
#include "burner/wide_text.h"
#include "burner_test_util.h"

namespace pictova::burner {
namespace {

namespace fs = std::filesystem;

using test::MakeFile;

// Walks the sibling chain from first_child through next and converts each long name to UTF-8, so
// an expected vector states the order entries hold under their parent.
std::vector<std::string> ChildNames(const TDirNode* dir) {
  std::vector<std::string> names;
  for (const TFileNode* c = dir->first_child; c != nullptr; c = c->next) {
    names.push_back(Utf16ToUtf8(c->long_name));
  }
  return names;
}

// Builds a TFindData with only the long name and size set; every other field keeps its default,
// which is all the entry-adding calls need here.
TFindData Find(const std::u16string& name, std::uint64_t size = 0) {
  TFindData f;
  f.long_name = name;
  f.size = size;
  return f;
}

class FileTreeTest : public pictova::test::ScratchTest {};

TEST_F(FileTreeTest, AddsFoldersBeforeFilesInNameOrder) {
  MakeFile(Path("src/b.txt"), "b");
  MakeFile(Path("src/A.txt"), "a");
  MakeFile(Path("src/zeta/z.txt"), "z");
  MakeFile(Path("src/alpha/x.txt"), "x");
  ::mkfifo(Path("src/pipe").c_str(), 0600);  // never taken: reading it could block a burn
  TImageBuilder builder;
  // A target of "\\" means the root, and the returned node is the folder that received the
  // source's contents, here the root itself.
  TDirNode* root = builder.AddDirectory("\\", Path("src").string(), false, true, "*.*");
  ASSERT_EQ(root, builder.file_tree().root());
  // Folders come before files, each group in name order, and the FIFO made above is absent.
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"alpha", "zeta", "A.txt", "b.txt"}));
  // Creation order: a folder's subfolders (with all they hold) before its files.
  std::vector<std::string> created;
  for (const auto& f : builder.file_tree().files()) created.push_back(Utf16ToUtf8(f->long_name));
  // files() holds folders as well as files, in creation order: alpha is followed at once by its
  // x.txt, before zeta and the root's own files.
  EXPECT_EQ(created, (std::vector<std::string>{"alpha", "x.txt", "zeta", "z.txt", "A.txt", "b.txt"}));
  // Three folders: the root plus alpha and zeta.
  EXPECT_EQ(builder.file_tree().dirs().size(), 3u);
  const TFileNode* b = root->last_child;
  EXPECT_EQ(b->source_path, Path("src/b.txt").string());
  EXPECT_EQ(b->size, 1u);
  // The Joliet name keeps the source's case and gains ";1", while the ISO name is upper-cased with
  // the same suffix.
  EXPECT_EQ(b->joliet_name, u"b.txt;1");
  EXPECT_EQ(b->iso_name, "B.TXT;1");
}

TEST_F(FileTreeTest, BuilderTreeOperations) {
  MakeFile(Path("src/sub/a.txt"), "a");
  MakeFile(Path("src/b.jpg"), "bb");
  TImageBuilder builder;
  TDirNode* root = builder.file_tree().root();
  // An empty path and a lone backslash both resolve to the root, through both the narrow and the
  // wide overload.
  EXPECT_EQ(builder.FindDirByPath("\\"), root);
  EXPECT_EQ(builder.FindDirByPath(""), root);
  EXPECT_EQ(builder.FindDirByPath(u"\\"), root);

  TDirNode* made = builder.CreateDirPath(root, "Fotos\\2024");
  ASSERT_NE(made, nullptr);
  // CreateDirPath splits on backslashes, and lookup ignores case, so "fotos" finds the "Fotos"
  // just made.
  EXPECT_EQ(builder.FindDirByPath("\\fotos\\2024"), made);
  // Adding a folder whose name differs only in case returns the existing node rather than a
  // sibling.
  EXPECT_EQ(builder.AddDirEntry(root, Find(u"FOTOS")), made->parent);

  // Passing true with 900 marks an imported file whose data already sits at absolute sector 900,
  // so it has no source path.
  TFileNode* imported = builder.AddFileEntry(made, Find(u"old.jpg", 5000), true, 900, "");
  ASSERT_NE(imported, nullptr);
  EXPECT_TRUE(imported->absolute_extent);
  EXPECT_EQ(imported->extent, 900u);
  EXPECT_TRUE(imported->source_path.empty());
  TFileNode* local = builder.AddFileEntry(made, Find(u"new", 1), false, 0, "/x/new");
  ASSERT_NE(local, nullptr);
  EXPECT_FALSE(local->absolute_extent);
  // A name without a dot gets "." before the ";1" version in Joliet.
  EXPECT_EQ(local->joliet_name, u"new.;1");
  EXPECT_EQ(local->source_path, "/x/new");

  // A null parent makes AddDirectoryTree return null without touching the tree.
  EXPECT_EQ(builder.AddDirectoryTree(nullptr, Path("src").string(), false, false, true, "*.*"),
            nullptr);
  // With mask "*.jpg" only b.jpg is taken from src, but the subfolder sub is still created, so the
  // mask filters files and not folders.
  EXPECT_EQ(builder.AddDirectoryTree(made, Path("src").string(), false, false, true, "*.jpg"), made);
  // Earlier entries keep their place; the new batch follows with its folder before its file.
  EXPECT_EQ(ChildNames(made), (std::vector<std::string>{"old.jpg", "new", "sub", "b.jpg"}));
  // Forward slashes work as separators too; sub stays empty because its a.txt fails the mask.
  EXPECT_TRUE(ChildNames(builder.FindDirByPath("/Fotos/2024/sub")).empty());
}

TEST_F(FileTreeTest, AddingTwiceKeepsEntriesUnlessReplaceFile) {
  MakeFile(Path("one/photo.jpg"), "first");
  MakeFile(Path("two/PHOTO.JPG"), "second, longer");
  TImageBuilder builder;
  builder.AddDirectory("\\", Path("one").string(), false, true, "*.*");
  builder.AddDirectory("\\", Path("two").string(), false, true, "*.*");
  const TDirNode* root = builder.file_tree().root();
  // The second add finds photo.jpg by a case-insensitive name match and keeps the first entry
  // untouched.
  ASSERT_EQ(ChildNames(root), std::vector<std::string>{"photo.jpg"});
  EXPECT_EQ(root->first_child->size, 5u);
  EXPECT_EQ(root->first_child->source_path, Path("one/photo.jpg").string());

  // With replace on, the same entry takes the second file's size (14 bytes for "second, longer")
  // and its source path, with no new node added.
  builder.SetReplaceFile(true);
  builder.AddDirectory("\\", Path("two").string(), false, true, "*.*");
  ASSERT_EQ(builder.file_tree().files().size(), 1u);
  EXPECT_EQ(root->first_child->size, 14u);
  EXPECT_EQ(root->first_child->source_path, Path("two/PHOTO.JPG").string());
  EXPECT_EQ(root->first_child->long_name, u"photo.jpg");  // names are kept
}

TEST_F(FileTreeTest, ReplaceFileDropsAnImportedExtent) {
  TFileTree tree;
  // A plain extent value (500) marks the entry as imported.
  tree.AddFileEntry(tree.root(), Find(u"old.jpg", 100), 500u, std::string());
  tree.replace_file = true;
  // Replacing an imported entry clears absolute_extent, so its data will come from the new source
  // instead.
  TFileNode* n = tree.AddFileEntry(tree.root(), Find(u"old.jpg", 7), std::nullopt, "/new/old.jpg");
  EXPECT_FALSE(n->absolute_extent);
  EXPECT_EQ(n->size, 7u);
  EXPECT_EQ(n->source_path, "/new/old.jpg");
}

TEST_F(FileTreeTest, NameWithoutDotGetsDotAndVersion) {
  TFileTree tree;
  TFileNode* n = tree.AddFileEntry(tree.root(), Find(u"README"), std::nullopt, "/x/README");
  EXPECT_EQ(n->joliet_name, u"README.;1");
  // Three extra units: the "." and the ";1" version.
  EXPECT_EQ(n->joliet_name.size(), n->long_name.size() + 3);
  // The UDF name carries neither dot nor version.
  EXPECT_EQ(n->udf_name, u"README");
  // An imported name (";1" cut off) meets a later file of the same name.
  TFileNode* again = tree.AddFileEntry(tree.root(), Find(u"readme"), std::nullopt, "/y/readme");
  // The case-insensitive match returns the existing node instead of adding a second README.
  EXPECT_EQ(again, n);
}

TEST_F(FileTreeTest, CaseTwinsOfOneFolderAreAllKept) {
  MakeFile(Path("src/img.jpg"), "lower");
  MakeFile(Path("src/IMG.jpg"), "upper");
  MakeFile(Path("src/Dir/a"), "1");
  MakeFile(Path("src/dir/b"), "2");
  TImageBuilder builder;
  builder.AddDirectory("\\", Path("src").string(), false, true, "*.*");
  const TDirNode* root = builder.file_tree().root();
  ASSERT_EQ(ChildNames(root).size(), 4u);
  std::set<std::u16string> joliet;
  std::set<std::string> iso;
  for (const TFileNode* c = root->first_child; c != nullptr; c = c->next) {
    // Upper-casing before inserting makes the set count Joliet names that differ only in case as
    // one, so four members show that the twins stay distinct even then.
    joliet.insert(UpperCase(c->joliet_name));
    iso.insert(c->iso_name);
  }
  EXPECT_EQ(joliet.size(), 4u);
  EXPECT_EQ(iso.size(), 4u);
  // Adding the same folder again finds each twin by its exact name.
  builder.AddDirectory("\\", Path("src").string(), false, true, "*.*");
  // Six: the four root entries plus a and b inside Dir and dir; the second add finds every one and
  // adds no duplicates.
  EXPECT_EQ(builder.file_tree().files().size(), 6u);
}

TEST_F(FileTreeTest, FoldersOfOneNameMergeAndMaskStillDescends) {
  MakeFile(Path("a/Shared/one.jpg"), "1");
  MakeFile(Path("b/shared/two.jpg"), "2");
  MakeFile(Path("b/shared/skip.txt"), "3");
  MakeFile(Path("b/top.txt"), "4");
  TImageBuilder builder;
  builder.AddDirectory("\\", Path("a").string(), false, true, "*.*");
  // "/" names the root as well, and the mask "*.JPG" leaves out skip.txt and top.txt but still
  // descends into shared.
  builder.AddDirectory("/", Path("b").string(), false, true, "*.JPG");
  const TFileTree& tree = builder.file_tree();
  // Two folders, the root and a single merged Shared, which keeps the case of the name added
  // first.
  EXPECT_EQ(tree.dirs().size(), 2u);
  const TDirNode* shared = tree.FindDirByPath(u"\\SHARED");
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(ChildNames(shared), (std::vector<std::string>{"one.jpg", "two.jpg"}));
  EXPECT_EQ(ChildNames(tree.root()), std::vector<std::string>{"Shared"});
}

TEST_F(FileTreeTest, MaskMatching) {
  struct Case {
    const char16_t* name;
    const char16_t* mask;
    bool match;
  };
  // Matching ignores case, "?" stands for exactly one character, "*." matches only names with no
  // dot, "*" retries later positions ("abcabd" against "*abd"), and a lone "*" matches the empty
  // name.
  const Case cases[] = {
      {u"photo.jpg", u"*.*", true},   {u"README", u"*.*", true},
      {u"photo.JPG", u"*.jpg", true}, {u"photo.jpeg", u"*.jpg", false},
      {u"a1.png", u"a?.png", true},   {u"ab1.png", u"a?.png", false},
      {u"README", u"*.", true},       {u"x.y", u"*.", false},
      {u"abcabd", u"*abd", true},     {u"", u"*", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << Utf16ToUtf8(c.name) << " " << Utf16ToUtf8(c.mask);
  }
}

TEST_F(FileTreeTest, PathsAndKeepSourcePath) {
  MakeFile(Path("deep/src/f.txt"), "f");
  TImageBuilder builder;
  // A target folder that does not exist fails with an error and adds nothing.
  EXPECT_EQ(builder.AddDirectory("\\missing", Path("deep").string(), false, true, "*.*"), nullptr);
  EXPECT_FALSE(builder.LastError().empty());
  EXPECT_EQ(builder.file_tree().files().size(), 0u);

  // Passing true rebuilds the source's own path under the target, and the trailing slash is
  // ignored; the returned node is the innermost folder.
  TDirNode* into = builder.AddDirectory("\\", Path("deep/src/").string(), true, true, "*.*");
  ASSERT_NE(into, nullptr);
  // substr(1) drops the leading "/" of the absolute scratch path to form the path the folder chain
  // takes under the root.
  std::string rel = Path("deep/src").string().substr(1);
  EXPECT_EQ(builder.file_tree().FindDirByPath(Utf8ToUtf16(rel)), into);
  EXPECT_EQ(ChildNames(into), std::vector<std::string>{"f.txt"});

  TFileTree tree;
  EXPECT_EQ(tree.FindDirByPath(u""), tree.root());
  EXPECT_EQ(tree.FindDirByPath(u"\\"), tree.root());
  // "." segments are skipped and both separator kinds are accepted, giving x, y and z.
  TDirNode* made = tree.CreateDirPath(tree.root(), u"x/./y\\z");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(tree.FindDirByPath(u"/x/y/z/"), made);
  // A ".." segment is refused, and CreateDirPath returns null.
  EXPECT_EQ(tree.CreateDirPath(tree.root(), u"x/../etc"), nullptr);
}

TEST_F(FileTreeTest, SymbolicLinkLoopIsNotFollowed) {
  MakeFile(Path("src/sub/f.txt"), "f");
  // "back" points from src/sub to src, a loop that a walk following links would never finish.
  fs::create_directory_symlink(Path("src"), Path("src/sub/back"));
  TImageBuilder builder;
  builder.AddDirectory("\\", Path("src").string(), false, true, "*.*");
  EXPECT_EQ(builder.file_tree().dirs().size(), 2u);  // root and sub
  // The counts show "back" was not added at all: only sub and f.txt are in files().
  EXPECT_EQ(builder.file_tree().files().size(), 2u);  // sub and f.txt
}

TEST_F(FileTreeTest, TablesAreBoundedAndTheLayoutSaysSo) {
  TImageBuilder builder;
  TFileTree& tree = builder.file_tree();
  TDirNode* root = tree.root();
  // The root already takes one slot, so kMaxDirNodes - 1 additions fill the table exactly.
  for (std::size_t i = 1; i < kMaxDirNodes; ++i) {
    std::string name = "d";
    name += std::to_string(i);
    ASSERT_NE(tree.AddDirEntry(root, Find(Utf8ToUtf16(name))), nullptr);
  }
  EXPECT_EQ(tree.dirs().size(), kMaxDirNodes);
  // One addition past the limit returns null and sets overflowed(), after which layout returns 0
  // and the error names the limit.
  EXPECT_EQ(tree.AddDirEntry(root, Find(u"one too many")), nullptr);
  EXPECT_TRUE(tree.overflowed());
  EXPECT_EQ(builder.ComputeImageLayout(), 0u);
  EXPECT_NE(builder.LastError().find("65,000"), std::string::npos);
}

}  // namespace
}  // namespace pictova::burner
