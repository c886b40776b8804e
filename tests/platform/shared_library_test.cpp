// Libraries loaded on first use: what they answer, and the errors that name
// what is missing rather than crashing at the call.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

using pictova::platform::TSharedLibrary;

TEST(SharedLibrary, AnswersTheLibrarysOwnFunctions) {
  const TSharedLibrary libm("libm.so.6");
  const auto cosine = libm.Function<double (*)(double)>("cos");
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_TRUE(libm.Loaded());
}

TEST(SharedLibrary, MissingPiecesAreClearErrors) {
  const struct {
    const char* soname;
    const char* symbol;
    const char* message;
  } cases[] = {
      {"libpictova-absent.so.0", "f", "The library libpictova-absent.so.0 could not be loaded"},
      {"libm.so.6", "pictova_absent_function", "The library libm.so.6 has no pictova_absent_function."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.soname);
    const TSharedLibrary library(c.soname);
    try {
      library.Symbol(c.symbol);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
  EXPECT_FALSE(TSharedLibrary("libpictova-absent.so.0").Loaded());
}

}  // namespace
