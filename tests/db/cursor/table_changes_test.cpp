// Creating, deleting and renaming tables, adding and deleting indexes, and
// the checks of table, field and index definitions.

#include <filesystem>

#include "cursor_test_support.h"
#include "db/core/char_classes.h"
#include "db/core/field_types.h"
#include "db/storage/error_codes.h"

namespace pictova::db::cursor_test {
namespace {

class TableChangesTest : public TCursorFixture {
 protected:
  // Id integer, Name string(20); records with names a, b, b, c.
  TDataCursor& NamesWithADuplicate() {
    // Ids 1 to 4 go to names a, b, b, c. The only index is the unique primary one on Id, so the
    // two "b" records are accepted; the tests below then meet them when they add a unique index on
    // Name.
    CreateTable("Names", {Field("Id", fldInteger), Field("Name", fldString, 0, 20)}, {Index("", {{1}}, true)});
    // The second argument is set here but not in IndexChangesNeedAnExclusiveCursor, whose cursor
    // is refused index changes with errExclusiveRequired.
    TDataCursor& cursor = NewCursor("Names", true);
    cursor.Open();
    int id = 1;
    for (const char* name : {"a", "b", "b", "c"}) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id++);
      SetText(cursor, record, 2, name);
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    // The cursor is handed back open, holding the four records.
    return cursor;
  }
};

TEST_F(TableChangesTest, CreatingOverAnExistingTableNeedsReplace) {
  CreateTable("T", {Field("Id", fldInteger)});
  TDataCursor& cursor = NewCursor("T");
  const TFieldDescriptor field = Field("Other", fldString, 0, 5);
  TIndexSlots slots{};
  // RaisedCode gives the raised code, or 0 when nothing is raised. Without the replace flag an
  // existing table is refused; with it, the next line rebuilds the table with the new field list.
  EXPECT_EQ(RaisedCode([&] { cursor.CreateTable(TTableDefinition{{field}, slots, 0, {}}, false); }), errTableExists);
  cursor.CreateTable(TTableDefinition{{field}, slots, 0, {}}, true);
  // CreateTable leaves the cursor closed even when it replaced a table, so Open is needed before
  // the fields can be read.
  EXPECT_FALSE(cursor.IsOpen());
  cursor.Open();
  EXPECT_EQ(cursor.FieldByNumber(1).Name(), "Other");
  cursor.Close();
  // The rename runs on a closed cursor, and it moves the .dat file itself, as the two checks below
  // show.
  EXPECT_EQ(RaisedCode([&] { cursor.RenameTable("U"); }), 0u);
  EXPECT_TRUE(std::filesystem::exists(Folder() + "U.dat"));
  EXPECT_FALSE(std::filesystem::exists(Folder() + "T.dat"));
  cursor.DeleteTable();
  EXPECT_FALSE(std::filesystem::exists(Folder() + "U.dat"));
  // The file is already gone, so a second delete must raise; only a nonzero code is checked.
  EXPECT_NE(RaisedCode([&] { cursor.DeleteTable(); }), 0u);
}

// Every value in TTableOptions is either read back or shown to act, some of them from the closed
// cursor right after CreateTable.
TEST_F(TableChangesTest, EveryTableOptionOfADefinitionIsKept) {
  TDataCursor& cursor = NewCursor("Options");
  TTableDefinition definition;
  definition.Fields = {Field("Id", fldInteger), Field("Name", fldString, 0, 10)};
  definition.Indexes[0] = Index("", {{1}}, true);
  definition.Indexes[1] = Index("ByName", {{2}}, false);
  // It matches the single filled secondary slot, Indexes[1].
  definition.SecondaryCount = 1;
  TTableOptions& options = definition.Options;
  options.UserMajorVersion = 4;
  options.UserMinorVersion = 9;
  options.BlobBlockSize = 1020;
  options.IndexPageSize = 2045;
  options.Description = "Trips";
  options.StopWords = std::vector<std::string>{"THE"};
  cursor.CreateTable(definition, false);
  TCharSet space;
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(cursor.GetUserMajorVersion(), 4);
  EXPECT_EQ(cursor.GetUserMinorVersion(), 9);
  EXPECT_EQ(cursor.GetLastAutoIncValue(), 0);
  // The sizes are rounded up: 1020 becomes 1024, and 2045 becomes 2048.
  EXPECT_EQ(cursor.GetBlobBlockSize(), 1024u);
  EXPECT_EQ(cursor.GetIndexPageSize(), 2048u);
  EXPECT_EQ(cursor.GetTableDescription(), "Trips");
  cursor.Open();
  // GetIndexCount counts secondary indexes only. The primary index in slot 0 is not counted, so
  // the result is 1.
  EXPECT_EQ(cursor.GetIndexCount(), 1);
  EXPECT_EQ(cursor.GetStopWords().Count(), 1);
  cursor.GetSpaceChars(space);
  // The options name no space characters, so the table keeps the default set, in which ' ' is
  // present.
  EXPECT_TRUE(space.test(' ')) << "an empty set keeps the default space characters";
}

TEST_F(TableChangesTest, TableNamesAreKeptWithoutFolderAndExtensionAndNeverCut) {
  TDataCursor& cursor = NewCursor("x");
  // The folder and the ".dat" extension are dropped and only the bare name is kept.
  cursor.SetTableName("/some/where/Albums.dat");
  EXPECT_EQ(cursor.GetTableName(), "Albums");
  // 61 characters is one past the limit. The name is refused whole rather than cut, and the old
  // name stays in place.
  EXPECT_EQ(RaisedCode([&] { cursor.SetTableName(std::string(61, 'n')); }), errInvalidTableFile);
  EXPECT_EQ(cursor.GetTableName(), "Albums");
  cursor.SetTableName(std::string(60, 'n'));
  EXPECT_EQ(cursor.GetTableName(), std::string(60, 'n'));
  CreateTable("Open", {Field("Id", fldInteger)});
  cursor.SetTableName("Open");
  cursor.Open();
  // An open cursor cannot be pointed at another table.
  EXPECT_EQ(RaisedCode([&] { cursor.SetTableName("Other"); }), errTableInUse);
}

TEST_F(TableChangesTest, DefinitionChecks) {
  TDataCursor& cursor = NewCursor("Bad");
  TIndexSlots slots{};
  // Every definition made here has no index slots and a default page size of 4096, so each case
  // below fails on the one check it targets.
  const auto create = [&](std::vector<TFieldDescriptor> fields, std::uint32_t pageSize = 4096) {
    TTableOptions options;
    options.IndexPageSize = pageSize;
    return RaisedCode(
        [&] { cursor.CreateTable(TTableDefinition{fields, slots, 0, options}, false); });
  };
  // Field names are compared without regard to case, so "Name" and "name" clash.
  EXPECT_EQ(create({Field("Name", fldInteger), Field("name", fldInteger)}), errInvalidFieldName);
  EXPECT_EQ(create({Field("RecordHash", fldInteger)}), errInvalidFieldName);
  EXPECT_EQ(create({Field("1st", fldInteger)}), errInvalidFieldName);
  // A plain string must have a size from 1 to 512; a wide string stops at 256, as the next two
  // cases show.
  EXPECT_EQ(create({Field("S", fldString, 0, 0)}), errInvalidFieldDefinition);
  EXPECT_EQ(create({Field("S", fldString, 0, 513)}), errInvalidFieldDefinition);
  EXPECT_EQ(create({Field("W", fldString, fldstWide, 257)}), errInvalidFieldDefinition);
  // Type 0 names no field type.
  EXPECT_EQ(create({Field("X", 0)}), errInvalidFieldDefinition);
  TFieldDescriptor compressed = Field("I", fldInteger);
  compressed.SetCompressionLevel(1);
  // A compression level is refused on an integer field.
  EXPECT_EQ(create({compressed}), errInvalidFieldDefinition);
  TFieldDescriptor badDefault = Field("D", fldDate);
  badDefault.SetDefaultValue("yesterday");
  EXPECT_EQ(create({badDefault}), errInvalidDefaultOrLimit);
  // 1000 is not an accepted index page size.
  EXPECT_EQ(create({Field("I", fldInteger)}, 1000), errIndexLimits);
  EXPECT_EQ(create({}), errFieldLimits);
  // A record that would reach 65535 bytes is refused before any file is
  // made.
  std::vector<TFieldDescriptor> wide;
  // 128 × 512 = 65536 bytes of string data alone, already past the record limit.
  for (int i = 0; i < 128; ++i) wide.push_back(Field("F" + std::to_string(i), fldString, 0, 512));
  EXPECT_EQ(create(wide), errMaxRecordSize);
  EXPECT_FALSE(std::filesystem::exists(Folder() + "Bad.dat"));
}

TEST_F(TableChangesTest, KeySizeLimitsCountTheRecordIDOfANonUniqueIndex) {
  TDataCursor& cursor = NewCursor("Keys");
  // Strings of 512 and one of `last` characters: key parts of size + 2.
  const auto create = [&](int wide, std::uint16_t last, bool unique, std::uint32_t pageSize) {
    std::vector<TFieldDescriptor> fields;
    std::vector<TKeyField> keys;
    for (int i = 0; i < wide; ++i) {
      fields.push_back(Field("S" + std::to_string(i), fldString, 0, 512));
      keys.push_back({static_cast<std::int16_t>(i + 1)});
    }
    fields.push_back(Field("Last", fldString, 0, last));
    keys.push_back({static_cast<std::int16_t>(wide + 1)});
    TIndexSlots slots{};
    slots[1] = Index("Wide", keys, unique);
    TTableOptions options;
    options.IndexPageSize = pageSize;
    return RaisedCode(
        [&] { cursor.CreateTable(TTableDefinition{fields, slots, 1, options}, true); });
  };
  // A third of a 4096-byte page: (4096 - 13) / 3 = 1361 bytes.
  EXPECT_EQ(create(2, 331, true, 4096), 0u);
  EXPECT_EQ(create(2, 332, true, 4096), errInvalidKeySize);
  // A non-unique key also carries a 4-byte record ID: 1028 + 329 + 4 = 1361 fits, and 328 gives
  // 1362.
  EXPECT_EQ(create(2, 327, false, 4096), 0u);
  EXPECT_EQ(create(2, 328, false, 4096), errInvalidKeySize);
  // A key buffer holds 4106 bytes, the record ID of a non-unique key
  // included.
  EXPECT_EQ(create(7, 506, true, 16384), 0u);
  // The record ID brings the same key to 4110.
  EXPECT_EQ(create(7, 506, false, 16384), errInvalidKeySize);
  // 3598 + 504 + 4 = 4106 fits again.
  EXPECT_EQ(create(7, 502, false, 16384), 0u);
  // Five integers on a 1024-byte page fit a third of it (337 bytes); 400
  // bytes do not.
  std::vector<TFieldDescriptor> ints;
  for (int i = 1; i <= 5; ++i) ints.push_back(Field("I" + std::to_string(i), fldInteger));
  TIndexSlots slots{};
  slots[1] = Index("All", {{1}, {2}, {3}, {4}, {5}}, true);
  TTableOptions small;
  small.IndexPageSize = 1024;
  EXPECT_EQ(RaisedCode([&] { cursor.CreateTable(TTableDefinition{ints, slots, 1, small}, true); }), 0u);
  // A single string of 398 gives a 400-byte key.
  EXPECT_EQ(create(0, 398, true, 1024), errInvalidKeySize);
}

TEST_F(TableChangesTest, IndexPageSizeFollowsTheLargestKey) {
  const auto pageFor = [](std::uint16_t size) {
    TFieldDescriptor field = Field("S", fldString, 0, size);
    // The field number lets key part {1} of the index find this field.
    field.SetFieldNumber(1);
    TIndexSlots slots{};
    slots[1] = Index("ByS", {{1}}, true);
    // Arguments are the field count, the field array, the slots and the number of secondary
    // indexes.
    return TDataCursor::CalcIndexPageSize(1, &field, slots, 1);
  };
  // One byte past a 256-byte key doubles the page, and 513 bytes need 16384.
  EXPECT_EQ(pageFor(254), 4096u);   // key 256
  EXPECT_EQ(pageFor(255), 8192u);   // key 257
  EXPECT_EQ(pageFor(511), 16384u);  // key 513
}

TEST_F(TableChangesTest, AUniqueIndexOverDuplicatesWithoutAHandlerFailsAndKeepsTheTable) {
  TDataCursor& cursor = NamesWithADuplicate();
  // The false is the ignore-duplicates flag, as DuplicatesGoSilentlyWhenAsked shows with true.
  EXPECT_EQ(RaisedCode([&] { cursor.AddSecondaryIndex(Index("ByName", {{2}}, true), false); }), errDuplicateKey);
  // The failed build leaves no index behind and drops no record.
  EXPECT_EQ(cursor.GetIndexCount(), 0);
  EXPECT_EQ(cursor.GetTableRecordCount(), 4);
  EXPECT_EQ(ReadAll(cursor).size(), 4u);
  // Nor is any .ibk file left in the folder.
  EXPECT_FALSE(std::filesystem::exists(Folder() + "Names.ibk"));
}

// Continue is the answer handed back to the cursor, and Asked counts how many times it was asked.
struct TAnswers {
  bool Continue = true;
  int Asked = 0;
};

// Owner is the pointer given to SetDataLostHandler. The unnamed bool is left untouched, and
// continueWork carries the answer about the record that clashes.
void Answer(void* owner, TDataLostCause cause, const std::string& context, bool&, bool& continueWork) {
  auto* answers = static_cast<TAnswers*>(owner);
  ++answers->Asked;
  EXPECT_EQ(cause, dlKeyViolation);
  EXPECT_EQ(context, "ByName");
  continueWork = answers->Continue;
}

TEST_F(TableChangesTest, AHandlerDecidesOverDuplicates) {
  TDataCursor& cursor = NamesWithADuplicate();
  TAnswers stop{false};
  cursor.SetDataLostHandler(&stop, Answer);
  // The handler answers stop: no error is raised, but the index is dropped and all four records
  // stay.
  cursor.AddSecondaryIndex(Index("ByName", {{2}}, true), false);
  EXPECT_EQ(stop.Asked, 1);
  EXPECT_EQ(cursor.GetIndexCount(), 0);
  EXPECT_EQ(ReadAll(cursor).size(), 4u);

  TAnswers go{true};
  cursor.SetDataLostHandler(&go, Answer);
  // Answering go keeps the index and gives up one of the two "b" records, so the count falls to 3.
  cursor.AddSecondaryIndex(Index("ByName", {{2}}, true), false);
  EXPECT_EQ(go.Asked, 1);
  EXPECT_EQ(cursor.GetIndexCount(), 1);
  EXPECT_EQ(cursor.GetTableRecordCount(), 3);
  // Index names are matched without regard to case.
  cursor.SetIndexName("byname");
  const auto rows = ReadAll(cursor);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(GetText(cursor, rows[1], 2), "b");
  // The handled build leaves no .ibk file either.
  EXPECT_FALSE(std::filesystem::exists(Folder() + "Names.ibk"));
}

TEST_F(TableChangesTest, DuplicatesGoSilentlyWhenAsked) {
  TDataCursor& cursor = NamesWithADuplicate();
  // With the ignore flag the duplicate is dropped without a handler being asked.
  cursor.AddSecondaryIndex(Index("ByName", {{2}}, true), true);
  EXPECT_EQ(cursor.GetTableRecordCount(), 3);
  // The true in {1, true} orders Id downward: of the remaining ids, 4 comes first.
  cursor.AddSecondaryIndex(Index("ById", {{1, true}}, false), false);
  cursor.SetIndexName("ById");
  const auto rows = ReadAll(cursor);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(GetInt(cursor, rows[0], 1), 4);
}

// Each percent a build reports is appended to the vector given as owner.
void Progress(void* owner, int percent) { static_cast<std::vector<int>*>(owner)->push_back(percent); }

TEST_F(TableChangesTest, AnIndexBuildReportsItsProgressInSteps) {
  TDataCursor& cursor = NamesWithADuplicate();
  // Adding ids 5 to 8 makes eight records with unique names, so the builds in the loop succeed.
  for (int id = 5; id <= 8; ++id) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetText(cursor, record, 2, "z" + std::to_string(id));
    cursor.AppendRecord(record.data(), false, true, false, false, false);
  }
  struct TCase {
    std::uint16_t Steps;
    std::vector<int> Reported;
  };
  // Eight slots: 12, 25, 37, 50, 62, 75, 87 and 100 percent.
  for (const TCase& test : {TCase{4, {25, 50, 75, 100}}, TCase{0, {100}}, TCase{3, {37, 75, 100}}}) {
    SCOPED_TRACE(test.Steps);
    session_->SetProgressSteps(test.Steps);
    std::vector<int> reported;
    cursor.SetProgressHandler(&reported, Progress);
    cursor.AddSecondaryIndex(Index("ByName", {{2}}, false), false);
    EXPECT_EQ(reported, test.Reported);
    // Each pass removes the index, so the next pass builds it afresh.
    cursor.DeleteIndex("ByName");
  }
  // A build stopped for a duplicate still ends its reports with 100.
  session_->SetProgressSteps(2);
  std::vector<int> reported;
  cursor.SetProgressHandler(&reported, Progress);
  // The duplicate stops the build before the 50 percent step, yet the final 100 is still reported.
  EXPECT_EQ(RaisedCode([&] { cursor.AddSecondaryIndex(Index("Unique", {{2}}, true), false); }), errDuplicateKey);
  EXPECT_EQ(reported, std::vector<int>{100});
}

TEST_F(TableChangesTest, DeletingIndexes) {
  TDataCursor& cursor = NamesWithADuplicate();
  cursor.AddSecondaryIndex(Index("ByName", {{2}}, false), false);
  cursor.AddSecondaryIndex(Index("ById", {{1, true}}, false), false);
  // An unknown name raises instead of being ignored.
  EXPECT_EQ(RaisedCode([&] { cursor.DeleteIndex("nothing"); }), errInvalidIndexName);
  // The name is matched after its spaces are trimmed, and without regard to case.
  cursor.DeleteIndex("  byname ");
  EXPECT_EQ(cursor.GetIndexCount(), 1);
  cursor.SetIndexName("ById");
  // The Id index orders downward, so id 4 comes first.
  EXPECT_EQ(GetInt(cursor, ReadAll(cursor)[0], 1), 4);

  // Without its user primary index the table is back on its record IDs.
  cursor.DeleteIndex("");
  // The empty name means the user primary index; once it is gone, the default one on record IDs
  // takes its place.
  EXPECT_TRUE(cursor.HasDefaultPrimaryIndex());
  cursor.SetIndexName("");
  const auto rows = ReadAll(cursor);
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(TDataCursor::GetRecordID(rows[i].data()), static_cast<int>(i) + 1);

  cursor.AddPrimaryIndex(Index("", {{1, true}}, true), false);
  EXPECT_EQ(GetInt(cursor, ReadAll(cursor)[0], 1), 4);
  // There is only one primary index, so a second one is refused until the first is deleted.
  EXPECT_EQ(RaisedCode([&] { cursor.AddPrimaryIndex(Index("", {{1}}, true), false); }), errPrimaryIndexExists);
  // Both the secondary index and the user primary index go, and the table falls back to its record
  // IDs.
  cursor.DeleteAllIndexes();
  EXPECT_EQ(cursor.GetIndexCount(), 0);
  EXPECT_TRUE(cursor.HasDefaultPrimaryIndex());
  EXPECT_EQ(ReadAll(cursor).size(), 4u);
}

// An index deleted and another added in its slot, on a cursor that wrote
// through the old one: the writes that follow key the new index by its own
// fields, as does a primary index replaced by another.
TEST_F(TableChangesTest, AnIndexReplacedInItsSlotKeysTheWritesThatFollow) {
  TDataCursor& cursor = NamesWithADuplicate();
  cursor.AddSecondaryIndex(Index("ByName", {{2}}, false), false);
  // The record goes through AppendRecord with the same flags as in NamesWithADuplicate.
  const auto add = [&](std::int32_t id, const char* name) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetText(cursor, record, 2, name);
    cursor.AppendRecord(record.data(), false, true, false, false, false);
  };
  // Renames the record with `id`, found through `index` (one on Id).
  const auto rename = [&](std::int32_t id, const char* name, const std::string& index) {
    cursor.SetIndexName(index);
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    // The same buffer serves as the search key, holding only Id, and as the place the found record
    // is written to.
    ASSERT_TRUE(cursor.FindRecordByKey(record.data(), record.data()));
    ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
    SetText(cursor, record, 2, name);
    cursor.ModifyRecord(record.data(), true, false, false);
  };
  const auto ids = [&](const std::string& index) {
    cursor.SetIndexName(index);
    std::vector<std::int32_t> found;
    for (const auto& row : ReadAll(cursor)) found.push_back(GetInt(cursor, row, 1));
    return found;
  };
  add(5, "e");
  rename(2, "z", "");
  // By name after these writes: a(1), b(3), c(4), e(5), z(2).
  EXPECT_EQ(ids("ByName"), (std::vector<std::int32_t>{1, 3, 4, 5, 2}));

  cursor.DeleteIndex("ByName");
  cursor.AddSecondaryIndex(Index("ById", {{1, true}}, false), false);
  add(6, "f");
  rename(3, "y", "");
  add(0, "g");
  // The new index on Id orders downward, including the 0 added last.
  EXPECT_EQ(ids("ById"), (std::vector<std::int32_t>{6, 5, 4, 3, 2, 1, 0}));

  cursor.DeleteIndex("");
  cursor.AddPrimaryIndex(Index("", {{2}}, true), false);
  add(7, "a0");
  // The primary index is now on Name, so a lookup by Id has to go through ById.
  rename(4, "b0", "ById");
  // By name: a(1), a0(7), b0(4), e(5), f(6), g(0), y(3), z(2).
  EXPECT_EQ(ids(""), (std::vector<std::int32_t>{1, 7, 4, 5, 6, 0, 3, 2}));
  EXPECT_EQ(ids("ById"), (std::vector<std::int32_t>{7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST_F(TableChangesTest, IndexChangesNeedAnExclusiveCursor) {
  CreateTable("Shared", {Field("Id", fldInteger)});
  TDataCursor& cursor = NewCursor("Shared");
  // This cursor is opened without the extra argument that NamesWithADuplicate gives, so index
  // changes are refused.
  cursor.Open();
  EXPECT_EQ(RaisedCode([&] { cursor.AddSecondaryIndex(Index("ById", {{1}}, false), false); }), errExclusiveRequired);
  EXPECT_EQ(RaisedCode([&] { cursor.DeleteIndex(""); }), errExclusiveRequired);
}

TEST_F(TableChangesTest, TextIndexParametersKeepTheirDefaultsAndSurviveReopening) {
  TTableOptions options;
  options.StopWords = std::vector<std::string>{"ZEBRA"};
  CreateTable("Words", {Field("Id", fldInteger), Field("Note", fldString, 0, 40)}, {}, options);
  TDataCursor& cursor = NewCursor("Words");
  cursor.Open();
  // The one stop word given in the options is kept.
  EXPECT_EQ(cursor.GetStopWords().Count(), 1);
  TCharSet space;
  cursor.GetSpaceChars(space);
  // The space and include sets keep their defaults when only stop words are given, as ' ', '*' and
  // 'q' show.
  EXPECT_TRUE(space.test(' '));
  EXPECT_TRUE(space.test('*'));
  TCharSet include;
  cursor.GetIncludeChars(include);
  EXPECT_TRUE(include.test('q'));
  TLocaleStringList other;
  other.Add("ALPHA");
  other.Add("BETA");
  TCharSet onlyBlank;
  onlyBlank.set(' ');
  // The stop words and the space set are replaced: two words, and only the blank as a space
  // character.
  cursor.SetTextIndexParams(&other, onlyBlank, include);
  cursor.Close();
  cursor.Open();
  // Both changes are still there after the table is closed and reopened.
  EXPECT_EQ(cursor.GetStopWords().Count(), 2);
  cursor.GetSpaceChars(space);
  EXPECT_EQ(space.count(), 1u);
}

}  // namespace
}  // namespace pictova::db::cursor_test
