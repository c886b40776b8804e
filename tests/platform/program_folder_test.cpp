#include "platform/program_folder.h"

#include <unistd.h>

#include "support/test_support.h"

namespace {

TEST(ProgramFolder, IsTheExecutablesOwnFolderWithTrailingSlash) {
  std::string folder = pictova::platform::ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(::access((folder + "platform_tests").c_str(), X_OK), 0) << folder;
}

TEST(TestSupport, RunsCheckersAndCollectsOutput) {
  auto r = pictova::test::Python("import sys; sys.stdout.write(sys.stdin.read().upper())", {}, "abc");
  ASSERT_TRUE(r.ok()) << r.err;
  EXPECT_EQ(r.out, "ABC");
}

}  // namespace
