#include "platform/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace pf = pictova::platform;

// Characters that move, hide or reorder the text around them are written
// out; everything else, accents and other scripts included, stays.
TEST(VisibleText, WritesOutWhatWouldMoveOrHideTheTextAround) {
  const struct {
    const char* why;
    std::string text;
    bool keep_line_breaks;
    std::string shown;
  } cases[] = {
      {"plain", "photo 1.jpg", false, "photo 1.jpg"},
      {"accents and scripts", "\xC3\xA9t\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F \xF0\x9F\x93\xB7", false,
       "\xC3\xA9t\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F \xF0\x9F\x93\xB7"},
      {"C0 controls",
       std::string("a\nb\rc\td\x01"
                   "e\x1B",
                   10) +
           "\x7F",
       false, "a\\nb\\rc\\td\\x01e\\x1B\\x7F"},
      {"NUL", std::string("a\0b", 3), false, "a\\x00b"},
      {"line breaks kept", "one\r\ntwo\nthree\rfour", true, "one\r\ntwo\nthree\\rfour"},
      {"line breaks written", "one\r\ntwo", false, "one\\r\\ntwo"},
      {"C1 controls",
       "a\xC2\x80"
       "b\xC2\x85"
       "c\xC2\x9F"
       "d\xC2\xA0",
       false, "a\\u0080b\\u0085c\\u009Fd\xC2\xA0"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       true, "a\\u2028b\\u2029"},
      {"direction marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", false, "\\u200E\\u200F\\u061C"},
      {"embeddings and overrides", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE", false,
       "\\u202A\\u202B\\u202C\\u202D\\u202E"},
      {"isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", false, "\\u2066\\u2067\\u2068\\u2069"},
      {"a reversed file name", "photo\xE2\x80\xAEgpj.exe", false, "photo\\u202Egpj.exe"},
      {"bytes of no character",
       "a\xFF"
       "b\xC3"
       "c\xE2\x80",
       false, "a\\xFFb\\xC3c\\xE2\\x80"},
      {"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80", false, "\\xC0\\xAF\\xED\\xA0\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(pf::VisibleText(c.text, c.keep_line_breaks), c.shown) << c.why;
}

// A cut keeps whole characters only: none is split into bytes that would
// show as a replacement character.
TEST(VisibleText, ACutNeverSplitsACharacter) {
  const std::string text = "ab\xC3\xA9\xE2\x80\xA8\xF0\x9F\x93\xB7z";  // a b é U+2028 📷 z
  const struct {
    std::size_t most;
    std::string kept;
  } cases[] = {
      {0, ""},
      {2, "ab"},
      {3, "ab"},
      {4, "ab\xC3\xA9"},
      {5, "ab\xC3\xA9"},
      {6, "ab\xC3\xA9"},
      {7, "ab\xC3\xA9\xE2\x80\xA8"},
      {10, "ab\xC3\xA9\xE2\x80\xA8"},
      {11, "ab\xC3\xA9\xE2\x80\xA8\xF0\x9F\x93\xB7"},
      {12, text},
      {100, text},
  };
  for (const auto& c : cases) EXPECT_EQ(pf::CutOnCharacter(text, c.most), c.kept) << c.most;
  // Bytes of no character are cut where the limit falls.
  EXPECT_EQ(pf::CutOnCharacter("a\x80\x80\x80\x80"
                               "b",
                               3),
            "a\x80\x80");
}

}  // namespace
