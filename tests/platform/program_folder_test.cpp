#include "platform/program_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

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

// Checkers read and print UTF-8 names, and the tests look for their English
// messages: they run under C.UTF-8 whatever the machine's locale, as on a
// fresh system whose root has no LANG at all.
TEST(TestSupport, RunsCheckersUnderTheUtf8LocaleWhateverTheMachinesLocale) {
  struct Variable {
    const char* name;
    std::optional<std::string> saved;
  };
  Variable variables[] = {{"LC_ALL", {}}, {"LANG", {}}, {"LC_CTYPE", {}}};
  for (Variable& v : variables) {
    if (const char* value = std::getenv(v.name)) v.saved = value;
    ::setenv(v.name, "C", 1);
  }
  const auto charmap = pictova::test::Run({"locale", "charmap"});
  for (const Variable& v : variables) {
    if (v.saved) {
      ::setenv(v.name, v.saved->c_str(), 1);
    } else {
      ::unsetenv(v.name);
    }
  }
  ASSERT_TRUE(charmap.ok()) << charmap.err;
  EXPECT_EQ(charmap.out, "UTF-8\n");
}

}  // namespace
