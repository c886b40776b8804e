/*
 * Tests TIniText, an INI text held in memory, and TIniFile, which loads such a text from disk and
 * writes it back. Section and key names are read without regard to case, the first matching
 * section and key win, and a missing one gives the caller's default. Writes edit the text in
 * place, so untouched text comes back byte for byte. New keys go to the end of their section and
 * new sections to the end of the text. Values or names the format could not hold are refused.
 * TIniFile writes nothing when unchanged and throws EIniFileError on a file it cannot read.
 */
#include "app/settings/ini_text.h"

#include "app/settings/ini_file.h"
#include "support/test_support.h"

namespace {

using pictova::app::EIniFileError;
using pictova::app::TIniFile;
using pictova::app::TIniText;

// Names and values are trimmed, so '  datapath =  /photos/data  ' is found as DataPath with the
// value '/photos/data'. The second DataPath line and the second [GENERAL] header are never reached
// because the first match wins. A line before any section, a line starting with '#' and a line
// without '=' give no key.
TEST(IniText, ReadsNamesWithoutCaseAndFirstMatchWins) {
  TIniText ini(
      "; leading comment\n"
      "Orphan=before any section\n"
      "[general]\n"
      "  datapath =  /photos/data  \n"
      "DataPath=/second\n"
      "# Hidden=1\n"
      "no equals sign\n"
      "[ Display ]\n"
      "ThumbnailHeight=200\n"
      "[GENERAL]\n"
      "EmailSendersName=late\n");
  EXPECT_EQ(ini.ReadString("General", "DataPath", "?"), "/photos/data");
  EXPECT_EQ(ini.ReadString("GENERAL", "DATAPATH", "?"), "/photos/data");
  EXPECT_EQ(ini.ReadInteger("display", "thumbnailheight", 0), 200);
  EXPECT_EQ(ini.ReadString("General", "EmailSendersName", "none"), "none");  // second [GENERAL] is not read
  EXPECT_EQ(ini.ReadString("General", "Hidden", "none"), "none");
  EXPECT_EQ(ini.ReadString("General", "# Hidden", "none"), "none");
  EXPECT_EQ(ini.ReadString("General", "Orphan", "none"), "none");
  EXPECT_EQ(ini.ReadString("Missing", "Key", "dflt"), "dflt");
  EXPECT_TRUE(ini.SectionExists("display"));
  EXPECT_FALSE(ini.SectionExists("SlideShow"));
}

// Each text is read both as an integer with fallback 77 and as a boolean with fallback true. A
// number parsed in full gives its value, and as a boolean zero is false and any other number true.
// '$' and '0x' read hex, and '$FFFFFFFF' wraps to -1 in 32 bits, while decimal 2147483648 is out
// of range and gives the fallback.
TEST(IniText, IntegersAndBooleans) {
  struct Case {
    const char* text;
    std::int32_t integer;  // fallback 77
    bool boolean;          // fallback true
  } cases[] = {
      {"0", 0, false},
      {"1", 1, true},
      {"5", 5, true},  // any nonzero number is true
      {"-3", -3, true},
      {"+12", 12, true},
      {" 42 ", 42, true},
      {"$1F", 31, true},
      {"0x10", 16, true},
      {"$FFFFFFFF", -1, true},
      {"2147483647", 2147483647, true},
      {"2147483648", 77, true},  // out of range: fallback
      {"true", 77, true},        // not a number: fallback
      {"yes", 77, true},
      {"", 77, true},
      {"12abc", 77, true},
      {"--1", 77, true},
      {"0.5", 77, true},
  };
  for (const auto& c : cases) {
    TIniText ini(std::string("[S]\nK=") + c.text + "\n");
    EXPECT_EQ(ini.ReadInteger("S", "K", 77), c.integer) << c.text;
    EXPECT_EQ(ini.ReadBool("S", "K", true), c.boolean) << c.text;
  }
  // A text that is no number gives the boolean fallback rather than true, so with fallback false
  // 'junk' reads as false.
  TIniText zero("[S]\nK=junk\n");
  EXPECT_FALSE(zero.ReadBool("S", "K", false));
}

// Texts with no final newline, CRLF or mixed endings, stray bytes and malformed headers must all
// come back exactly as given.
TEST(IniText, UnchangedTextComesOutByteForByte) {
  const char* texts[] = {
      "",
      "no newline at end",
      "[A]\r\nk=v\r\n\r\n; comment\r\n[B]\r\nx = 1 \r\n",
      "\xEF\xBB\xBF[General]\nDataPath=/d\n",
      "[A]\nk=v\rmixed=\r\n\n\n",
      "garbage \x01\x02 \xFF\n[[odd]]\n=no key\n",
  };
  for (const char* t : texts) {
    TIniText ini(t);
    EXPECT_EQ(ini.Text(), t);
    // Writing what is already there changes nothing either.
    std::string text = t;
    // 'b' and 'X' match [B] and 'x' only by ignoring case, and '1' equals the trimmed ' 1 ', so
    // this write finds nothing to change.
    if (text.find("[B]") != std::string::npos) ini.WriteString("b", "X", "1");
    if (text.find("[General]") != std::string::npos) ini.WriteString("General", "DataPath", "/d");
    EXPECT_EQ(ini.Text(), t);
    EXPECT_FALSE(ini.Modified());
  }
}

// The rewritten line keeps the key's spelling as found ('centerphoto') but drops its padding,
// writes false as 0 and keeps the \r\n ending.
TEST(IniText, ChangedKeyIsRewrittenInPlaceKeepingItsLineEnding) {
  TIniText ini("[Display]\r\n  centerphoto = 1 \r\nPreviewType=2\r\n");
  ini.WriteBool("Display", "CenterPhoto", false);
  EXPECT_EQ(ini.Text(), "[Display]\r\ncenterphoto=0\r\nPreviewType=2\r\n");
  EXPECT_TRUE(ini.Modified());
}

// A new key goes after the last line of its section, including the unknown line. It comes before
// the trailing blank line and before the comment that leads into the next header. A new section is
// appended after one blank line.
TEST(IniText, NewKeysGoToTheEndOfTheirSectionAndNewSectionsToTheEnd) {
  TIniText ini(
      "[General]\n"
      "DataPath=/d\n"
      "\n"
      "; about display\n"
      "[Display]\n"
      "PreviewType=1\n"
      "Unknown line\n"
      "\n");
  ini.WriteString("General", "EmailSendersEmail", "Ann");
  ini.WriteInteger("Display", "ThumbnailHeight", 145);
  ini.WriteString("SlideShow", "Time", "0.15");
  EXPECT_EQ(ini.Text(),
            "[General]\n"
            "DataPath=/d\n"
            "EmailSendersEmail=Ann\n"
            "\n"
            "; about display\n"
            "[Display]\n"
            "PreviewType=1\n"
            "Unknown line\n"
            "ThumbnailHeight=145\n"
            "\n"
            "[SlideShow]\n"
            "Time=0.15\n");
}

// The text's own ending is used for added lines: \r\n here, and the ending missing after 'k=v' is
// supplied before the new key. An empty text gets \n.
TEST(IniText, NewLinesFollowTheTextsLineEndingAndMendAMissingLastOne) {
  TIniText crlf("[A]\r\nk=v");
  crlf.WriteString("A", "n", "1");
  crlf.WriteString("B", "m", "2");
  EXPECT_EQ(crlf.Text(), "[A]\r\nk=v\r\nn=1\r\n\r\n[B]\r\nm=2\r\n");

  TIniText empty;
  // Brackets inside a value do not start a section when it is read back.
  empty.WriteString("SlideShow", "Effect", "[ FADE ] - SmoothDiagonal");
  empty.WriteString("Display", "CenterPhoto", "0");
  EXPECT_EQ(empty.Text(), "[SlideShow]\nEffect=[ FADE ] - SmoothDiagonal\n\n[Display]\nCenterPhoto=0\n");
  EXPECT_EQ(empty.ReadString("slideshow", "effect", ""), "[ FADE ] - SmoothDiagonal");
}

// Each refused write throws before the text changes. A line break in a value would start new
// lines, '=' in a key or ']' in a section name would be misread, and an empty or blank name cannot
// be written.
TEST(IniText, ValuesAndNamesTheFileCannotCarryAreRefused) {
  TIniText ini("[General]\nDataPath=/d\n");
  EXPECT_THROW(ini.WriteString("General", "DataPath", "/a\n[Evil]\nx=1"), EIniFileError);
  EXPECT_THROW(ini.WriteString("General", "DataPath", "/a\r"), EIniFileError);
  EXPECT_THROW(ini.WriteString("General", "a=b", "v"), EIniFileError);
  EXPECT_THROW(ini.WriteString("Gen]eral", "k", "v"), EIniFileError);
  EXPECT_THROW(ini.WriteString("", "k", "v"), EIniFileError);
  EXPECT_THROW(ini.WriteString("S", " ", "v"), EIniFileError);
  EXPECT_EQ(ini.Text(), "[General]\nDataPath=/d\n");
  EXPECT_FALSE(ini.Modified());
}

TEST(IniText, ValuesWithEqualsSignsAndBracketsReadBack) {
  TIniText ini;
  ini.WriteString("General", "DataPath", "/photos/a=b [c]");
  ini.WriteString("General", "EmailSendersEmail", "Ann \"Q\" O'Neil; #1");
  TIniText back(ini.Text());
  EXPECT_EQ(back.ReadString("General", "DataPath", ""), "/photos/a=b [c]");
  EXPECT_EQ(back.ReadString("General", "EmailSendersEmail", ""), "Ann \"Q\" O'Neil; #1");
}

class IniFileTest : public pictova::test::ScratchTest {};

// UpdateFile with nothing written creates no file. After one write it saves exactly the text with
// \n endings, and a new TIniFile reads the value back.
TEST_F(IniFileTest, WritesOnlyWhenChanged) {
  std::string file = Path("Pictova!.ini").string();
  {
    TIniFile ini(file);
    ini.UpdateFile();  // nothing to write: no file appears
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  {
    TIniFile ini(file);
    ini.WriteString("General", "DataPath", "/d");
    ini.UpdateFile();
  }
  EXPECT_EQ(pictova::test::ReadFile(file), "[General]\nDataPath=/d\n");
  TIniFile again(file);
  EXPECT_EQ(again.ReadString("General", "DataPath", ""), "/d");
}

TEST_F(IniFileTest, AnUnreadableFileIsAnErrorNotAnEmptyOne) {
  // A folder at the file's path, and a file one byte over kMaxIniFileSize, both throw instead of
  // loading as an empty text.
  std::filesystem::create_directory(Path("Pictova!.ini"));  // a folder where the file should be
  EXPECT_THROW(TIniFile(Path("Pictova!.ini").string()), EIniFileError);
  pictova::test::WriteFile(Path("big.ini"), std::string(TIniFile::kMaxIniFileSize + 1, 'x'));
  EXPECT_THROW(TIniFile(Path("big.ini").string()), EIniFileError);
}

}  // namespace
