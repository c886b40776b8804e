#include "burner/disc_names.h"

#include <set>

#include "burner/wide_text.h"
#include "support/test_support.h"

namespace pictova::burner {
namespace {

TEST(WideText, Utf8RoundTripAndBadBytes) {
  const std::string text = "Ünïcödé фото \xF0\x9F\x93\xB7.jpg";
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide.size(), 19u);  // the camera is a surrogate pair
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  // A lone continuation byte, a truncated sequence and an overlong form.
  EXPECT_EQ(Utf8ToUtf16("a\x80" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("a\xE2\x82"), u"a\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
}

TEST(WideText, UpperCaseAndNameOrder) {
  EXPECT_EQ(UpperCase(u"abc\u00e9\u0161\u03b1\u0436\u0451z"), u"ABC\u00c9\u0160\u0391\u0416\u0401Z");
  EXPECT_TRUE(EqualIgnoringCase(u"Photo.JPG", u"photo.jpg"));
  EXPECT_LT(CompareNames(u"apple", u"Banana"), 0);
  EXPECT_GT(CompareNames(u"b", u"A"), 0);
  EXPECT_NE(CompareNames(u"a", u"A"), 0);  // total order: case decides last
}

TEST(IsoNames, LevelOneFromLongNames) {
  struct Case {
    std::u16string name;
    bool is_dir;
    std::string iso;
  };
  const Case cases[] = {
      {u"IMG_0001.JPG", false, "IMG_0001.JPG;1"},
      {u"photo.jpeg", false, "PHOTO.JPE;1"},
      {u"README", false, "README.;1"},
      {u"My Holiday Pictures.tiff", false, "MYHOLIDA.TIF;1"},
      {u"a.b.c.txt", false, "ABC.TXT;1"},
      {u"\u00dcnic\u00f6de.png", false, "_NIC_DE.PNG;1"},
      {u".hidden", false, "HIDDEN.;1"},
      {u"2024 Summer", true, "2024SUMM"},
      {u"some.folder", true, "SOMEFOLD"},
      {u"\u0444\u043e\u0442\u043e", true, "____"},
  };
  for (const Case& c : cases) {
    TNameSet<std::string> names;
    EXPECT_EQ(MakeIsoName(c.name, c.is_dir, names), c.iso) << Utf16ToUtf8(c.name);
  }
}

TEST(IsoNames, NamesSharingTheirFirstCharactersStayUnique) {
  TNameSet<std::string> names;
  std::set<std::string> seen;
  for (int i = 0; i < 1200; ++i) {
    const std::u16string name = Utf8ToUtf16("abcdefghijklmnop_" + std::to_string(i) + ".txt");
    const std::string iso = MakeIsoName(name, false, names);
    EXPECT_LE(iso.size(), 14u);
    EXPECT_TRUE(seen.insert(iso).second) << iso;
  }
  EXPECT_TRUE(seen.count("ABCDEFGH.TXT;1"));
  EXPECT_TRUE(seen.count("ABCDEF_1.TXT;1"));
  EXPECT_TRUE(seen.count("ABCD_999.TXT;1"));
  EXPECT_TRUE(seen.count("ABC_1199.TXT;1"));
  for (const std::string& iso : seen) {
    EXPECT_EQ(iso.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.;"), std::string::npos);
  }
  // A real name that equals a generated one still gets a name of its own.
  EXPECT_EQ(MakeIsoName(u"abcdef_1.txt", false, names), "ABC_1200.TXT;1");
  // Folders and extension-less files share the name space.
  TNameSet<std::string> mixed;
  EXPECT_EQ(MakeIsoName(u"notes", true, mixed), "NOTES");
  EXPECT_EQ(MakeIsoName(u"notes", false, mixed), "NOTES_1.;1");
}

TEST(JolietNames, DotAndVersionAdded) {
  TNameSet<std::u16string> names;
  EXPECT_EQ(MakeJolietName(u"README", false, names), u"README.;1");
  EXPECT_EQ(MakeJolietName(u"photo.jpg", false, names), u"photo.jpg;1");
  EXPECT_EQ(MakeJolietName(u"Folder", true, names), u"Folder");
  // Characters Joliet forbids are replaced; Linux allows them in names.
  EXPECT_EQ(MakeJolietName(u"a:b*c?d;e\\f.txt", false, names), u"a_b_c_d_e_f.txt;1");
}

TEST(JolietNames, LongNamesAreCutUniquelyWithinSixtyFourUnits) {
  TNameSet<std::u16string> names;
  const std::u16string stem(100, u'x');
  const std::u16string first = MakeJolietName(stem + u"1.jpeg", false, names);
  const std::u16string second = MakeJolietName(stem + u"2.jpeg", false, names);
  EXPECT_EQ(first, std::u16string(59, u'x') + u".jpeg;1");
  EXPECT_EQ(second, std::u16string(57, u'x') + u"~1.jpeg;1");
  // A cut never splits a surrogate pair.
  const std::u16string pairs = [] {
    std::u16string s;
    for (int i = 0; i < 40; ++i) s += u"\U0001F4F7";
    return s;
  }();
  const std::u16string cut = MakeJolietName(pairs, true, names);
  EXPECT_EQ(cut.size(), 64u);
  EXPECT_FALSE(cut.back() >= 0xD800 && cut.back() <= 0xDBFF);
  // Names that differ only in case are the same name to disc readers.
  EXPECT_EQ(MakeJolietName(u"Photo.JPG", false, names), u"Photo.JPG;1");
  EXPECT_EQ(MakeJolietName(u"photo.jpg", false, names), u"photo~1.jpg;1");
}

TEST(UdfNames, CutAt127UnitsAndUnique) {
  TNameSet<std::u16string> names;
  const std::u16string stem(200, u'y');
  EXPECT_EQ(MakeUdfName(u"short name.png", false, names), u"short name.png");
  const std::u16string a = MakeUdfName(stem + u"a.png", false, names);
  const std::u16string b = MakeUdfName(stem + u"b.png", false, names);
  EXPECT_EQ(a.size(), 127u);
  EXPECT_EQ(b.size(), 127u);
  EXPECT_NE(a, b);
  EXPECT_EQ(b.substr(b.size() - 6), u"~1.png");
}

TEST(Names, ManyCollisionsStayFast) {
  // 20,000 names cut to the same Joliet and ISO prefix: each gets its name
  // in constant time (a quadratic search would take minutes here).
  TDirNames dir;
  const std::u16string stem(80, u'z');
  std::set<std::u16string> joliet;
  for (int i = 0; i < 20000; ++i) {
    const std::u16string name = stem + Utf8ToUtf16(std::to_string(i)) + u".jpg";
    MakeIsoName(name, false, dir.iso);
    EXPECT_TRUE(joliet.insert(MakeJolietName(name, false, dir.joliet)).second);
    MakeUdfName(name, false, dir.udf);
  }
}

}  // namespace
}  // namespace pictova::burner
