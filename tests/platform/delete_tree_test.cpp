/*
 * Checks DeleteTreeInside, which removes a folder and everything under it only when that folder is
 * one of the given roots or lies below one. SetUp builds root/stage/a/b/file.txt and, beside the
 * root, outside/keep/precious.txt, which no call may touch. Links inside the tree are removed as
 * links, and read-only entries are removed too. A missing folder is accepted, and any folder
 * outside the roots is refused with an EInOutError carrying EPERM.
 */
#include "platform/delete_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"
#include "support/test_support.h"

namespace {

using pictova::platform::DeleteTreeInside;
using pictova::platform::EInOutError;
namespace fs = std::filesystem;

class DeleteTreeTest : public pictova::test::ScratchTest {
 protected:
  void SetUp() override {
    root_ = Path("root").string();
    fs::create_directories(Path("root/stage/a/b"));
    fs::create_directories(Path("outside/keep"));
    pictova::test::WriteFile(Path("outside/keep/precious.txt"), "precious");
    pictova::test::WriteFile(Path("root/stage/a/b/file.txt"), "x");
  }
  void TearDown() override {
    // Leave nothing read-only behind for the scratch folder's own cleanup.
    std::error_code ec;
    // Errors go into ec instead of being thrown, so teardown cannot fail. Links are skipped
    // because chmod would act on their targets, which lie outside the tree.
    for (auto it = fs::recursive_directory_iterator(dir_.path(), ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
  }
  std::string root_;
};

TEST_F(DeleteTreeTest, LinksPointingOutsideGoButTheirTargetsStay) {
  // There are three links: one to an outside folder, one to an outside file and one to nothing.
  // Each must go as a link, while whatever it names stays.
  fs::create_directory_symlink(Path("outside/keep"), Path("root/stage/a/dirlink"));
  fs::create_symlink(Path("outside/keep/precious.txt"), Path("root/stage/filelink"));
  fs::create_symlink(Path("nowhere"), Path("root/stage/a/b/dangling"));

  DeleteTreeInside(root_ + "/stage", {root_});

  // symlink_status looks at stage itself, so a leftover link named stage would still count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("root/stage"))));
  EXPECT_TRUE(fs::exists(Path("root")));
  EXPECT_EQ(pictova::test::ReadFile(Path("outside/keep/precious.txt")), "precious");
}

TEST_F(DeleteTreeTest, ReadOnlyFilesAndFoldersGoToo) {
  pictova::test::WriteFile(Path("root/stage/a/ro.txt"), "r");
  ::chmod(Path("root/stage/a/ro.txt").c_str(), 0444);
  ::chmod(Path("root/stage/a/b").c_str(), 0555);
  ::chmod(Path("root/stage/a").c_str(), 0555);

  // Trailing slashes on the folder and on the root are both accepted.
  DeleteTreeInside(root_ + "/stage/", {root_ + "/"});

  EXPECT_FALSE(fs::exists(Path("root/stage")));
}

TEST_F(DeleteTreeTest, TheRootItselfMayGo) {
  DeleteTreeInside(root_, {root_});
  EXPECT_FALSE(fs::exists(Path("root")));
}

TEST_F(DeleteTreeTest, MissingFolderIsNoError) {
  EXPECT_NO_THROW(DeleteTreeInside(root_ + "/stage/none", {root_}));
  EXPECT_NO_THROW(DeleteTreeInside(root_ + "/none/deeper", {root_}));
  EXPECT_TRUE(fs::exists(Path("root/stage/a/b/file.txt")));
}

TEST_F(DeleteTreeTest, AnythingOutsideTheRootsIsRefusedUntouched) {
  // Every folder here is outside root_. The rootx case shows that the check compares whole path
  // parts, not string prefixes.
  struct Case {
    std::string folder;
    const char* why;
  } cases[] = {
      {Path("outside").string(), "a sibling of the root"},
      {dir_.path().string(), "the root's parent"},
      {"/", "the file system root"},
      {root_ + "/stage/../../outside", "a path climbing out with .."},
      {root_ + "x/stage", "a name that only starts like the root"},
      {"root/stage", "a relative path"},
      {"", "an empty path"},
  };
  for (const auto& c : cases) {
    try {
      DeleteTreeInside(c.folder, {root_});
      ADD_FAILURE() << "not refused: " << c.why;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), EPERM) << c.why;
    }
  }
  EXPECT_TRUE(fs::exists(Path("outside/keep/precious.txt")));
  EXPECT_TRUE(fs::exists(Path("root/stage/a/b/file.txt")));
}

TEST_F(DeleteTreeTest, AFolderNamedThroughALinkIsNotFollowed) {
  // Naming a folder through this link, or naming the link itself, must throw instead of deleting
  // anything under outside.
  fs::create_directory_symlink(Path("outside"), Path("root/stage/link"));
  EXPECT_THROW(DeleteTreeInside(root_ + "/stage/link/keep", {root_}), EInOutError);
  EXPECT_THROW(DeleteTreeInside(root_ + "/stage/link", {root_}), EInOutError);
  EXPECT_EQ(pictova::test::ReadFile(Path("outside/keep/precious.txt")), "precious");
}

}  // namespace
