// Upgrading tables: a table at the current version or a later one is only
// logged, an older one is refused with the engine's error and left exactly
// as it was; older constraint texts take today's forms.

#include <filesystem>

#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_header.h"
#include "db/storage/format_settings.h"

namespace pictova::db::cursor_test {
namespace {

class UpgradeTest : public TCursorFixture {
 public:
  void SetUp() override {
    TCursorFixture::SetUp();
    CreateTable("Photos", {Field("Id", fldInteger), Field("Name", fldString, 0, 30)}, {Index("", {{1}}, true)});
  }

  // Concatenates without adding a separator, so File(".idx") is Folder() + "Photos.idx" and the
  // result is only a valid path when Folder() already ends in one.
  std::string File(const char* extension) const { return Folder() + "Photos" + extension; }

  // Reads the whole data file, changes only the header's version byte at HeaderVersionOffset and
  // writes it back; the index file is not touched, so its header keeps whatever version it had.
  void SetVersion(std::uint8_t version) {
    std::vector<std::uint8_t> data = FileBytes(File(".dat"));
    data[HeaderVersionOffset] = version;
    pictova::test::WriteBytes(File(".dat"), data);
  }

  // Uses a new exclusive cursor (second argument true) that is never opened, collects every line
  // it logs, and returns them; code receives the engine error raised by UpgradeTable, or 0 when
  // nothing is raised.
  std::vector<std::string> Upgrade(std::uint32_t& code) {
    TDataCursor& cursor = NewCursor("Photos", true);
    std::vector<std::string> lines;
    // The handler gets the lines vector back as its owner pointer, so the vector must outlive
    // every call; the cursor is dropped before the function returns.
    cursor.SetLogHandler(&lines, [](void* owner, const std::string& line) {
      static_cast<std::vector<std::string>*>(owner)->push_back(line);
    });
    code = RaisedCode([&] { cursor.UpgradeTable(); });
    // Whether the upgrade is logged, refused or fails on a bad header, the cursor must be left
    // closed.
    EXPECT_FALSE(cursor.IsOpen());
    Drop(cursor);
    return lines;
  }
};

TEST_F(UpgradeTest, CurrentAndLaterVersionsAreOnlyLoggedAndOlderOnesRefusedUntouched) {
  std::uint32_t code = 0;
  // Snapshot of the freshly created data file: it proves the no-op upgrade rewrote nothing and
  // later supplies the first 100 bytes for the cut header.
  const std::vector<std::uint8_t> current = FileBytes(File(".dat"));
  EXPECT_EQ(Upgrade(code),
            (std::vector<std::string>{"Photos is already at the highest table version of 4.00, upgrade aborted"}));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(FileBytes(File(".dat")), current);

  SetVersion(7);
  EXPECT_EQ(Upgrade(code), (std::vector<std::string>{"Photos is already at a higher table version then the "
                                                     "current engine version, upgrade aborted"}));
  EXPECT_EQ(code, 0u);

  // Counts the folder's entries before the refused upgrades, so any extra file one of them left
  // behind shows as a larger count afterwards.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Folder())) ++files;
  for (std::uint8_t version = 1; version <= 5; ++version) {
    // int() makes the trace print the version as a number rather than as a character.
    SCOPED_TRACE(int(version));
    SetVersion(version);
    // Both files are snapshotted after SetVersion, so each check compares against the file as the
    // refused upgrade found it.
    const std::vector<std::uint8_t> old[2] = {FileBytes(File(".dat")), FileBytes(File(".idx"))};
    EXPECT_TRUE(Upgrade(code).empty());
    EXPECT_EQ(code, errWrongTableVersion);
    EXPECT_EQ(FileBytes(File(".dat")), old[0]);
    EXPECT_EQ(FileBytes(File(".idx")), old[1]);
  }
  std::size_t after = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Folder())) ++after;
  EXPECT_EQ(after, files) << "a refused upgrade writes no file";

  // Version 0 is refused with the same code as versions 1 through 5.
  SetVersion(0);
  EXPECT_TRUE(Upgrade(code).empty());
  EXPECT_EQ(code, errWrongTableVersion) << "a known version, as the open answers";
  // Keeps only the first 100 bytes of the original data file, which gives a different refusal code
  // from a wrong version.
  pictova::test::WriteBytes(File(".dat"), std::vector<std::uint8_t>(current.begin(), current.begin() + 100));
  EXPECT_TRUE(Upgrade(code).empty());
  EXPECT_EQ(code, errInvalidTableFile) << "a header cut short";
}

// Each precondition has its own code: a shared cursor gives errExclusiveRequired, an open
// exclusive one errTableInUse, and a closed exclusive one marked ReadOnly errAccessDenied.
TEST_F(UpgradeTest, UpgradingNeedsAClosedExclusiveWritableCursor) {
  TDataCursor& shared = NewCursor("Photos");
  EXPECT_EQ(RaisedCode([&] { shared.UpgradeTable(); }), errExclusiveRequired);
  TDataCursor& open = NewCursor("Photos", true);
  open.Open();
  EXPECT_EQ(RaisedCode([&] { open.UpgradeTable(); }), errTableInUse);
  Drop(open);
  TDataCursor& readOnly = NewCursor("Photos", true);
  readOnly.ReadOnly = true;
  EXPECT_EQ(RaisedCode([&] { readOnly.UpgradeTable(); }), errAccessDenied);
}

// The format settings are process-wide, so they are copied first and restored at the end.
TEST(OldConstraintTexts, TakeTodaysForms) {
  TFormatSettings& settings = ProcessFormatSettings();
  const TFormatSettings saved = settings;
  // Day-first dates, this time format and a comma separator are how the old texts are read; the
  // expected outputs are year-month-day dates and floats with a dot.
  settings.ShortDateFormat = "dd/mm/yyyy";
  settings.LongTimeFormat = "hh:mm:ss";
  settings.DecimalSeparator = ',';
  struct TCase {
    std::uint8_t Type;
    const char* Text;
    const char* Converted;
  };
  // For example, "29/02/2024" becomes "2024-02-29", but the impossible "31/02/2024" is kept as
  // written. The keywords date, time and now match in any case, only for the types listed, so
  // "NOW" on a date field stays. BCD "12,34567" comes out as "12.3457". String, integer and
  // boolean texts pass through unchanged, and an empty text gives an empty result.
  const TCase cases[] = {
      {fldDate, "", ""},
      {fldDate, "date", "CURRENT_DATE"},
      {fldDate, "29/02/2024", "2024-02-29"},
      {fldDate, "31/02/2024", "31/02/2024"},
      {fldDate, "NOW", "NOW"},
      {fldTime, "Time", "CURRENT_TIME"},
      {fldTime, "13:45:07", "13:45:07"},
      {fldTime, "noon", "noon"},
      {fldTimestamp, "now", "CURRENT_TIMESTAMP"},
      {fldTimestamp, "DATE", "CURRENT_DATE"},
      {fldTimestamp, "TIME", "CURRENT_TIME"},
      {fldTimestamp, "29/02/2024 13:45:07", "2024-02-29 13:45:07"},
      {fldTimestamp, "01/12/1999", "1999-12-01"},
      {fldFloat, "2,5", "2.5"},
      {fldFloat, "-1250", "-1250"},
      {fldFloat, "2.5", "2.5"},
      {fldBcd, "12,34567", "12.3457"},
      {fldString, "DATE", "DATE"},
      {fldInteger, "12", "12"},
      {fldBoolean, "True", "True"},
  };
  for (const TCase& test : cases) {
    // Pre-filling the output shows that every case, the empty one included, overwrites it.
    std::string converted = "left over";
    TDataCursor::ConvertOldConstraintText(test.Text, test.Type, converted);
    EXPECT_EQ(converted, test.Converted) << int(test.Type) << " " << test.Text;
  }
  settings = saved;
}

}  // namespace
}  // namespace pictova::db::cursor_test
