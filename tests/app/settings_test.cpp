/*
 * Tests TSettingsManager, which reads an ini file with General, Display and SlideShow sections
 * into settings objects, fills in defaults, and asks a scripted directory dialog for the data
 * folder when DataPath is empty. It writes the file back when it goes out of scope, or at once
 * through WriteFile. Each test gets a scratch folder: SetUp sets the start-up paths there, so the
 * settings file lives under config/Pictova!/, and TearDown clears them again. The tests cover
 * byte-exact round trips, where missing keys go, how out-of-range display numbers are clamped, the
 * refusal of directories and FIFOs, the preferences dialog, the choice lists and
 * locale-independent times.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <locale>
#include <thread>

#include "app/settings/display_settings.h"
#include "app/settings/ini_file.h"
#include "app/settings/preferences_dialog.h"
#include "app/settings/settings_manager.h"
#include "app/start_up_paths.h"
#include "platform/scripted_directory_dialog.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pictova::app;
using pictova::platform::TScriptedDirectoryDialog;
using pictova::test::ReadFile;
using pictova::test::WriteFile;

// These are the exact bytes written when there is no file and the dialog answers "/photos/data".
// Sections come SlideShow, Display, General, with keys in this order, LF endings and empty e-mail
// values. ThumbnailHeight=210 is what the default height writes as.
const char kDefaultsFile[] =
    "[SlideShow]\n"
    "BackgroundColor=clBlack\n"
    "DisplayTime=1.5\n"
    "Effect=[ FADE ] - SmoothDiagonal\n"
    "RepeatSlideShow=1\n"
    "Resolution=1 [Best]\n"
    "Rotation=Default\n"
    "TileCount=1\n"
    "Time=0.15\n"
    "\n"
    "[Display]\n"
    "CenterPhoto=0\n"
    "PreviewType=0\n"
    "ThumbnailLayout=0\n"
    "ThumbnailHeight=210\n"
    "\n"
    "[General]\n"
    "DataPath=/photos/data\n"
    "EmailSendersEmail=\n"
    "EmailSendersName=\n";

class SettingsTest : public pictova::test::ScratchTest {
 protected:
  // The five start-up paths all point into the scratch folder. The program and writable folders
  // end in "/", and the burn folder is the temp folder plus "Burn" with no slash. The last path is
  // the user data folder from which the data-folder question takes its preset.
  void SetUp() override {
    fs::create_directory(Path("bin"));
    std::string app = Path("bin").string() + "/";
    std::string config = Path("config/Pictova!").string() + "/";
    fs::create_directories(config);
    SetStartUpPaths({app, config, Path("cache/Temp").string() + "/", Path("cache/Temp/Burn").string(),
                     Path("share/Pictova!").string() + "/"});
    // Only the name is set here; nothing is created, so each test starts with no settings file
    // unless it writes one itself.
    file_ = config + "Pictova!.ini";
  }
  void TearDown() override { ClearStartUpPaths(); }
  std::string file_;
  // Answers holds the folders the dialog will reply with. Presets records the folder each question
  // started from, so it stays empty when no question was asked.
  TScriptedDirectoryDialog dialog_;
};

// With no answer queued the dialog yields no folder, so DataPath stays empty while every other
// setting takes its default.
TEST_F(SettingsTest, MissingFileGivesEveryDefaultAndAsksForTheDataFolder) {
  TSettingsManager settings(file_, dialog_);
  // The user's data folder, not the program's: a build tree is no home for user data.
  EXPECT_EQ(dialog_.Presets, std::vector<std::string>{Path("share/Pictova!/data").string()});
  EXPECT_EQ(settings.General().DataPath, "");
  EXPECT_EQ(settings.General().SendersName, "");
  EXPECT_EQ(settings.General().SendersEmail, "");
  EXPECT_FALSE(settings.Display().CenterPhoto);
  EXPECT_EQ(settings.Display().PreviewType, 0);
  EXPECT_EQ(settings.Display().ThumbnailLayout, 0);
  EXPECT_EQ(settings.Display().ThumbnailHeight, kDefaultThumbnailHeight);
  const TSlideShowSettings& s = settings.SlideShow();
  EXPECT_EQ(s.BackgroundColor, "clBlack");
  EXPECT_EQ(s.DisplayTime, "1.5");
  EXPECT_EQ(s.Effect, "[ FADE ] - SmoothDiagonal");
  EXPECT_TRUE(s.RepeatSlideShow);
  EXPECT_EQ(s.Resolution, "1 [Best]");
  EXPECT_EQ(s.Rotation, "Default");
  EXPECT_EQ(s.TileCount, "1");
  EXPECT_EQ(s.Time, "0.15");
  EXPECT_FALSE(fs::exists(file_));  // nothing is written before the end
}

// Closing the block destroys the manager, and that writes the file. The queued answer becomes
// DataPath, so the result must match kDefaultsFile byte for byte.
TEST_F(SettingsTest, TheEndWritesThreeSectionsInOrderWithEveryKey) {
  dialog_.Answers = {"/photos/data"};
  { TSettingsManager settings(file_, dialog_); }
  EXPECT_EQ(ReadFile(file_), kDefaultsFile);

  // An independent reader sees the same.
  auto r = pictova::test::Python(
      "import configparser, sys\n"
      "c = configparser.ConfigParser(interpolation=None)\n"
      "c.optionxform = str\n"
      "c.read(sys.argv[1], encoding='utf-8')\n"
      "for s in c.sections():\n"
      "    print('[' + s + ']')\n"
      "    for k, v in c.items(s):\n"
      "        print(k + '|' + v)\n",
      {file_});
  // With optionxform = str, configparser keeps the key case, and interpolation=None keeps the
  // values literal. A second parser therefore confirms the section and key order and the values as
  // written.
  ASSERT_TRUE(r.ok()) << r.err;
  EXPECT_EQ(r.out,
            "[SlideShow]\nBackgroundColor|clBlack\nDisplayTime|1.5\nEffect|[ FADE ] - SmoothDiagonal\n"
            "RepeatSlideShow|1\nResolution|1 [Best]\nRotation|Default\nTileCount|1\nTime|0.15\n"
            "[Display]\nCenterPhoto|0\nPreviewType|0\nThumbnailLayout|0\nThumbnailHeight|210\n"
            "[General]\nDataPath|/photos/data\nEmailSendersEmail|\nEmailSendersName|\n");
}

// This is a hand-edited file with a UTF-8 byte order mark, CRLF endings, a lower-case section and
// key, spaces around "=", ";" and "#" comments, an unknown key and section, and an unlisted
// Resolution. Nothing changes, so the write-back must reproduce it exactly.
TEST_F(SettingsTest, AFileReadAndWrittenBackKeepsEveryByte) {
  const std::string original =
      "\xEF\xBB\xBF; Pictova! settings, edited by hand\r\n"
      "[general]\r\n"
      "datapath = /srv/Photos \xC3\xA9t\xC3\xA9\r\n"
      "EmailSendersEmail=Ann O'Neil\r\n"
      "EmailSendersName=ann@example.org\r\n"
      "Window=maximised\r\n"
      "\r\n"
      "[Display]\r\n"
      "CenterPhoto=1\r\n"
      "PreviewType=3\r\n"
      "ThumbnailLayout=1\r\n"
      "ThumbnailHeight=200\r\n"
      "# a comment\r\n"
      "[SlideShow]\r\n"
      "BackgroundColor=$00FF8000\r\n"
      "DisplayTime=2.25\r\n"
      "Effect=[ MANUAL ] - Push\r\n"
      "RepeatSlideShow=0\r\n"
      "Resolution=33 [Hand edited]\r\n"
      "Rotation=Rotate 90\r\n"
      "TileCount=4\r\n"
      "Time=0.5\r\n"
      "[Plugins]\r\n"
      "Foo=bar\r\n";
  WriteFile(file_, original);
  {
    TSettingsManager settings(file_, dialog_);
    EXPECT_TRUE(dialog_.Presets.empty());  // DataPath is set: no question
    // "[general]" and "datapath = " are found, so section and key lookup ignore case. The value
    // comes back without the space after "=".
    EXPECT_EQ(settings.General().DataPath, "/srv/Photos \xC3\xA9t\xC3\xA9");
    // The two e-mail keys hold the values the other way round from their names.
    EXPECT_EQ(settings.General().SendersName, "Ann O'Neil");
    EXPECT_EQ(settings.General().SendersEmail, "ann@example.org");
    EXPECT_TRUE(settings.Display().CenterPhoto);
    EXPECT_EQ(settings.Display().PreviewType, 3);
    EXPECT_EQ(settings.SlideShow().Resolution, "33 [Hand edited]");  // not in the list: kept
    EXPECT_FALSE(settings.SlideShow().RepeatSlideShow);
  }
  // The byte order mark, CRLF endings, comments, key spelling and the unknown Window key and
  // Plugins section all survive the write at scope end.
  EXPECT_EQ(ReadFile(file_), original);
}

// The DataPath here means no question is asked. Missing keys are appended after a section's
// existing keys. The absent SlideShow section is added last, after a blank line, and the existing
// section order is kept.
TEST_F(SettingsTest, MissingKeysGoToTheEndOfTheirSections) {
  WriteFile(file_,
            "[General]\n"
            "DataPath=/d\n"
            "Extra=kept\n"
            "\n"
            "[Display]\n"
            "ThumbnailHeight=300\n");
  { TSettingsManager settings(file_, dialog_); }
  EXPECT_EQ(ReadFile(file_),
            "[General]\n"
            "DataPath=/d\n"
            "Extra=kept\n"
            "EmailSendersEmail=\n"
            "EmailSendersName=\n"
            "\n"
            "[Display]\n"
            "ThumbnailHeight=300\n"
            "CenterPhoto=0\n"
            "PreviewType=0\n"
            "ThumbnailLayout=0\n"
            "\n"
            "[SlideShow]\n"
            "BackgroundColor=clBlack\n"
            "DisplayTime=1.5\n"
            "Effect=[ FADE ] - SmoothDiagonal\n"
            "RepeatSlideShow=1\n"
            "Resolution=1 [Best]\n"
            "Rotation=Default\n"
            "TileCount=1\n"
            "Time=0.15\n");
}

TEST_F(SettingsTest, BooleansReadAsIntegers) {
  // CenterPhoto=5 is non-zero and so true. "yes" is no integer, so RepeatSlideShow falls back to
  // its default.
  WriteFile(file_, "[General]\nDataPath=/d\n[Display]\nCenterPhoto=5\n[SlideShow]\nRepeatSlideShow=yes\n");
  TSettingsManager settings(file_, dialog_);
  EXPECT_TRUE(settings.Display().CenterPhoto);
  EXPECT_TRUE(settings.SlideShow().RepeatSlideShow);  // not a number: the default (true)
}

// Each case writes a single Display key, then checks both the value the manager holds and what the
// file holds after the write-back.
TEST_F(SettingsTest, NumbersOutsideTheirControlsRangeAreReadAsTheControlReadsThemAndWrittenBackSo) {
  const struct {
    const char* key;
    const char* text;
    std::int32_t expected;
  } cases[] = {
      {"PreviewType", "0", 0},
      {"PreviewType", "3", 3},
      {"PreviewType", "4", 3},  // the view fits any other type to the width
      {"PreviewType", "7", 3},
      {"PreviewType", "-1", 3},
      {"PreviewType", "2147483647", 3},
      {"PreviewType", "-2147483648", 3},
      {"PreviewType", "99999999999", 0},  // no 32-bit number: the default
      {"PreviewType", "abc", 0},
      {"ThumbnailLayout", "1", 1},
      {"ThumbnailLayout", "2", 1},  // any other layout is vertical
      {"ThumbnailLayout", "-1", 1},
      {"ThumbnailLayout", "$FF", 1},
      {"ThumbnailHeight", "30", 30},
      {"ThumbnailHeight", "622", 622},
      {"ThumbnailHeight", "29", kDefaultThumbnailHeight},
      {"ThumbnailHeight", "623", kDefaultThumbnailHeight},
      {"ThumbnailHeight", "0", kDefaultThumbnailHeight},
      {"ThumbnailHeight", "-145", kDefaultThumbnailHeight},
      {"ThumbnailHeight", "2147483647", kDefaultThumbnailHeight},
      {"ThumbnailHeight", "-2147483648", kDefaultThumbnailHeight},
      {"ThumbnailHeight", "0x7FFFFFFF", kDefaultThumbnailHeight},
      {"ThumbnailHeight", "1e9", kDefaultThumbnailHeight},
  };
  EXPECT_EQ(kMinThumbnailHeight, 30);
  EXPECT_EQ(kMaxThumbnailHeight, 622);
  // Every pass rewrites the whole file, so an earlier case's key never carries over. For example,
  // PreviewType=7 reads as 3, and "99999999999" overflows 32 bits and gives the default 0. "$FF"
  // must read as a non-zero number, since the default layout 0 would otherwise be expected rather
  // than 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.text);
    WriteFile(file_, std::string("[General]\nDataPath=/d\n[Display]\n") + c.key + "=" + c.text + "\n");
    {
      TSettingsManager settings(file_, dialog_);
      const TDisplaySettings& d = settings.Display();
      const std::string key = c.key;
      EXPECT_EQ(key == "PreviewType" ? d.PreviewType : key == "ThumbnailLayout" ? d.ThumbnailLayout : d.ThumbnailHeight,
                c.expected);
    }
    // The file now holds the clamped value, for example ThumbnailHeight=623 comes back as the
    // default, so the out-of-range text is not kept.
    EXPECT_EQ(TIniFile(file_).ReadString("Display", c.key, ""), std::to_string(c.expected));
  }
}

TEST_F(SettingsTest, AnUnreadableFileStopsTheManagerAndStaysUntouched) {
  // A directory with the file's name cannot be read as a file. The constructor must throw
  // EIniFileError, and must neither remove nor replace the directory.
  fs::create_directory(file_);
  EXPECT_THROW(TSettingsManager(file_, dialog_), EIniFileError);
  EXPECT_TRUE(fs::is_directory(file_));
}

TEST_F(SettingsTest, AFifoInPlaceOfTheFileIsRefusedWithoutBeingOpened) {
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  // A non-blocking writer gets in only while a reader has the FIFO open: a
  // read that waits there for a writer is released, and seen.
  std::atomic<bool> done{false};
  std::atomic<bool> opened_for_reading{false};
  // The writer polls until the constructor has returned. Its open succeeds only while some reader
  // holds the FIFO, so any success means the manager opened it.
  std::thread writer([&] {
    while (!done) {
      const int fd = ::open(file_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        opened_for_reading = true;
        ::close(fd);
      }
      std::this_thread::yield();
    }
  });
  EXPECT_THROW(TSettingsManager(file_, dialog_), EIniFileError);
  // done is set only after the constructor has thrown, so the polling covers the whole attempt.
  // The thread is joined before the flag is read.
  done = true;
  writer.join();
  // False means no read-open happened while the manager ran, so the refusal came from inspecting
  // the path rather than from opening it.
  EXPECT_FALSE(opened_for_reading);
  EXPECT_TRUE(fs::is_fifo(file_));
}

TEST_F(SettingsTest, AFileThatCannotBeWrittenLosesTheChangesQuietly) {
  std::string nowhere = Path("missing/folder/Pictova!.ini").string();
  dialog_.Answers = {"/d"};
  // The destructor's write fails because the parent folders do not exist. It neither throws nor
  // creates those folders.
  EXPECT_NO_THROW({ TSettingsManager settings(nowhere, dialog_); });
  EXPECT_FALSE(fs::exists(Path("missing")));
}

// The file is written when asked, not only at the end: the data folder
// the dialog answered is there at once. A write that changes nothing
// leaves the file as it is; one that cannot be made throws and leaves the
// old file whole.
TEST_F(SettingsTest, WritingNowKeepsTheChosenDataFolderAndChangesNothingElse) {
  dialog_.Answers = {"/photos/data"};
  TSettingsManager settings(file_, dialog_);
  // DataPathChosen marks a folder that came from the dialog rather than from the file.
  EXPECT_TRUE(settings.General().DataPathChosen);
  EXPECT_FALSE(fs::exists(file_));
  // An explicit WriteFile writes at once instead of waiting for the destructor.
  settings.WriteFile();
  EXPECT_EQ(ReadFile(file_), kDefaultsFile);

  struct stat before;
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);
  settings.WriteFile();
  struct stat after;
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  // The test relies on a real write giving the file a new inode, so an unchanged inode shows the
  // unchanged settings were not written.
  EXPECT_EQ(after.st_ino, before.st_ino);  // not written again

  settings.General().SendersName = "Ann";
  settings.WriteFile();
  // SendersName is written under the EmailSendersEmail key, the swap also seen when reading.
  EXPECT_EQ(TIniFile(file_).ReadString("General", "EmailSendersEmail", ""), "Ann");

  // Set in the file already: nothing chosen.
  TScriptedDirectoryDialog unused;
  EXPECT_FALSE(TSettingsManager(file_, unused).General().DataPathChosen);

  // A folder the file cannot be written in.
  const std::string nowhere = Path("missing/Pictova!.ini").string();
  dialog_.Answers = {"/d"};
  TSettingsManager lost(nowhere, dialog_);
  // Unlike the destructor, an explicit WriteFile reports the failure by throwing, and it still
  // creates no folders.
  EXPECT_THROW(lost.WriteFile(), std::exception);
  EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(SettingsTest, ADataFolderTheFileCannotCarryCostsOnlyItsOwnSection) {
  // A folder name containing a newline cannot be stored on one line. The test expects DataPath to
  // be left out, with the other sections still written and no extra section appearing.
  dialog_.Answers = {"/odd\nname"};
  { TSettingsManager settings(file_, dialog_); }
  TIniFile back(file_);
  EXPECT_EQ(back.ReadString("Display", "ThumbnailHeight", ""), "210");
  EXPECT_EQ(back.ReadString("SlideShow", "Time", ""), "0.15");
  EXPECT_FALSE(back.SectionExists("Evil"));
  EXPECT_EQ(back.ReadString("General", "DataPath", "<none>"), "<none>");
}

class ScriptedPreferences : public TPreferencesDialog {
 public:
  bool Execute(const std::string& caption, int page, const TSlideShowSettings& choices,
               TPreferences& values) override {
    Caption = caption;
    Page = page;
    Shown = values;
    ChoiceCount = choices.Effects.size();
    if (!Accept) return false;
    values = Edited;
    return true;
  }
  bool Accept = true;
  TPreferences Edited;
  TPreferences Shown;
  std::string Caption;
  int Page = -1;
  std::size_t ChoiceCount = 0;
};

TEST_F(SettingsTest, PreferencesCopyBackTheSenderAndTheSlideshowOnly) {
  WriteFile(file_, "[General]\nDataPath=/d\nEmailSendersEmail=Ann\nEmailSendersName=ann@example.org\n");
  {
    TSettingsManager settings(file_, dialog_);
    ScriptedPreferences dialog;
    // The fields run DataPath, SendersName, SendersEmail, BackgroundColor, DisplayTime, Effect,
    // RepeatSlideShow, Resolution, Rotation, TileCount, Time.
    dialog.Edited = {"/elsewhere", "Bob", "bob@example.org", "clWhite", "3", "[ SLIDE ] - Corner", false,
                     "20 [Worst]", "Rotate 270", "9", "15"};

    dialog.Accept = false;
    // A cancelled dialog returns false and copies nothing back.
    EXPECT_FALSE(settings.EditPreferences(1, dialog));
    EXPECT_EQ(settings.General().SendersName, "Ann");

    dialog.Accept = true;
    // The page is passed through to the dialog and stored in settings.Page. The dialog sees the
    // current values and all 60 effects.
    EXPECT_TRUE(settings.EditPreferences(0, dialog));
    EXPECT_EQ(dialog.Caption, "Settings");
    EXPECT_EQ(dialog.Page, 0);
    EXPECT_EQ(settings.Page, 0);
    EXPECT_EQ(dialog.ChoiceCount, 60u);
    EXPECT_EQ(dialog.Shown.DataPath, "/d");
    EXPECT_EQ(dialog.Shown.SendersName, "Ann");
    EXPECT_EQ(dialog.Shown.SendersEmail, "ann@example.org");
    EXPECT_EQ(dialog.Shown.Time, "0.15");

    EXPECT_EQ(settings.General().DataPath, "/d");  // shown, never copied back
    EXPECT_EQ(settings.General().SendersName, "Bob");
    EXPECT_EQ(settings.General().SendersEmail, "bob@example.org");
    const TSlideShowSettings& s = settings.SlideShow();
    EXPECT_EQ(s.BackgroundColor, "clWhite");
    EXPECT_EQ(s.DisplayTime, "3");
    EXPECT_EQ(s.Effect, "[ SLIDE ] - Corner");
    EXPECT_FALSE(s.RepeatSlideShow);
    EXPECT_EQ(s.Resolution, "20 [Worst]");
    EXPECT_EQ(s.Rotation, "Rotate 270");
    EXPECT_EQ(s.TileCount, "9");
    EXPECT_EQ(s.Time, "15");
  }
  // After destruction the edits are on disk, again with the name and e-mail under each other's
  // keys.
  TIniFile back(file_);
  EXPECT_EQ(back.ReadString("General", "EmailSendersEmail", ""), "Bob");  // the name, under the "email" key
  EXPECT_EQ(back.ReadString("General", "EmailSendersName", ""), "bob@example.org");
  EXPECT_EQ(back.ReadString("General", "DataPath", ""), "/d");
}

// The lists are checked for size and for sample entries. Times run from 0.15 to 15 in steps of
// 0.05, which is 0.15 + 0.05 × 297 = 15, so 298 entries. Rotations map to codes 0 to 3.
TEST_F(SettingsTest, ChoiceLists) {
  dialog_.Answers = {"/d"};
  TSettingsManager settings(file_, dialog_);
  const TSlideShowSettings& s = settings.SlideShow();

  struct ListCase {
    const char* name;
    const std::vector<std::string>& list;
    std::size_t size;
    std::vector<std::pair<std::size_t, std::string>> entries;
  } lists[] = {
      {"effects",
       s.Effects,
       60,
       {{0, "[ RANDOM ] - Random selection"},
        {1, "[ BITMAP ] - Bitmap Animation"},
        {2, "[ FADE ] - SmoothDiagonal"},
        {3, "[ FADE ] - SmoothDiagonalIn"},
        {4, "[ FADE ] - SmoothDiagonalOut"},
        {22, "[ FADE ] - Fade"},
        {33, "[ FADE ] - Pixel"},
        {34, "[ FADE ] - Pixel fade"},
        {35, "[ FADE ] - Pixel line"},
        {55, "[ FADE ] - Plasma"},
        {56, "[ SLIDE ] - Interlace"},
        {57, "[ SLIDE ] - Corner"},
        {58, "[ MANUAL ] - Slide"},
        {59, "[ MANUAL ] - Push"}}},
      {"resolutions", s.Resolutions, 20, {{0, "1 [Best]"}, {1, "2"}, {17, "18"}, {18, "19"}, {19, "20 [Worst]"}}},
      {"tile counts", s.TileCounts, 20, {{0, "1"}, {9, "10"}, {19, "20"}}},
      {"times",
       s.Times,
       298,
       {{0, "0.15"}, {1, "0.2"}, {2, "0.25"}, {3, "0.3"}, {4, "0.35"}, {17, "1"}, {27, "1.5"}, {37, "2"},
        {38, "2.05"}, {297, "15"}}},
  };
  for (const auto& l : lists) {
    ASSERT_EQ(l.list.size(), l.size) << l.name;
    for (const auto& [index, text] : l.entries) EXPECT_EQ(l.list[index], text) << l.name << " #" << index;
  }
  std::vector<TRotationChoice> expected_rotations = {
      {"Default", 0}, {"Rotate 90", 1}, {"Rotate 180", 2}, {"Rotate 270", 3}};
  ASSERT_EQ(s.Rotations.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s.Rotations[i].Name, expected_rotations[i].Name);
    EXPECT_EQ(s.Rotations[i].Code, expected_rotations[i].Code);
  }
  // Every time reads back as its own number and none repeats.
  for (std::size_t i = 0; i < s.Times.size(); ++i)
    EXPECT_DOUBLE_EQ(std::stod(s.Times[i]) * 1000, 150.0 + 50.0 * double(i)) << s.Times[i];
}

// This facet formats numbers with "," for decimals and "." for thousands, and installing it as the
// global C++ locale tests whether the manager depends on that locale.
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(SettingsTest, TimesUseADotWhateverTheLocale) {
  // The previous global locale is kept so it can be restored as soon as the manager is gone, and
  // later tests see the locale they started with.
  std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  dialog_.Answers = {"/d"};
  std::vector<std::string> times;
  {
    TSettingsManager settings(file_, dialog_);
    times = settings.SlideShow().Times;
  }
  std::locale::global(previous);
  EXPECT_EQ(times[0], "0.15");
  EXPECT_EQ(times[297], "15");
  // The file also holds the time with a dot, so both the choice list and the written value ignore
  // the global locale.
  EXPECT_NE(ReadFile(file_).find("Time=0.15\n"), std::string::npos);
}

}  // namespace
