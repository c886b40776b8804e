// Whole-table transfers through the table and query components: delimited
// text read back by Python's csv module and sqlite3's CSV import, table
// streams that load into a fresh table record for record and BLOB for
// BLOB, parameters that carry a dataset as a stream, progress that ends at
// 100, and failed or cancelled transfers that leave their target as it was.

#include <algorithm>
#include <stdexcept>

#include "components_test_support.h"
#include "db/components/database_error.h"
#include "db/components/stream.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_query.h"
#include "db/core/calendar.h"
#include "db/core/format_texts.h"
#include "db/storage/engine_error.h"

namespace pictova::db::components_test {
namespace {

// The date and time formats that every transfer in this file uses, apart from the format test. As
// the expected CSV rows show, Taken(1) comes out as "2024-03-01 13:45:07", so the "mm" in the time
// format gives minutes.
constexpr char kDate[] = "yyyy-mm-dd";
constexpr char kTime[] = "hh:mm:ss";

// 29 February 2024 13:45:07 plus `days`.
TDateTime Taken(int days) {
  TDateTime date = 0;
  TDateTime time = 0;
  TryEncodeDate(2024, 2, 29, date);
  TryEncodeTime(13, 45, 7, 0, time);
  // A date plus a whole day count plus a time of day. Because 2024 is a leap year, Taken(1) is 1
  // March 2024 13:45:07 and Taken(2) is 2 March, which are the texts the export test expects.
  return date + days + time;
}

// Progress handlers throw this to stop a transfer. Because it has a type of its own,
// EXPECT_THROW(..., TCancel) proves that the cancellation itself came back out of ExportTable or
// SaveToStream, and not some other error.
struct TCancel : std::runtime_error {
  TCancel() : std::runtime_error("cancelled") {}
};

// Adds table helpers to the shared fixture. Every table lives in the fixture's Folder(), and each
// test builds its own tables by name.
class TransfersTest : public TComponentsTest {
 protected:
  // A table like the catalogue's photo tables: strings, a date-time, a
  // float, a memo and a graphic field.
  void MakeTable(const std::string& name) {
    // Six fields, with a primary unique index on Id. That index is what makes duplicate.csv fail,
    // and it is why a copy lists its records by ascending Id whatever order they arrived in.
    TVellumTable table(nullptr);
    table.SetDatabaseName(Folder());
    table.SetTableName(name);
    AddFieldDef(table, "Id", ftInteger, true);
    AddFieldDef(table, "Name", ftString, false, 40);
    AddFieldDef(table, "Taken", ftDateTime, false);
    AddFieldDef(table, "Price", ftFloat, false);
    AddFieldDef(table, "Note", ftMemo, false);
    AddFieldDef(table, "Photo", ftGraphic, false);
    table.IndexDefs().Add("", "Id", ixPrimary | ixUnique);
    table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
  }

  // With open false the table comes back closed. The tests use that to export from, save from and
  // load into a closed table, and to import into one.
  std::unique_ptr<TVellumTable> Table(const std::string& name, bool open = true) {
    auto table = std::make_unique<TVellumTable>(nullptr);
    table->SetDatabaseName(Folder());
    table->SetTableName(name);
    if (open) table->Open();
    return table;
  }

  // Deterministic bytes, so a copy can be compared with a freshly built value. The length is id*37
  // % 3000, so id 3 gives 111 bytes. Byte i is (i*7 + id) % 256, so id 3 starts 3, 10, 17.
  static std::vector<std::uint8_t> PhotoBytes(int id) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(id * 37 % 3000), 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + id) % 256);
    return bytes;
  }

  // `count` rows; every fifth has NULLs, every third a photo.
  void Fill(TVellumTable& table, int first, int count) {
    // All `count` appends go in one transaction, with a single commit at the end.
    table.Database()->StartTransaction(nullptr);
    for (int id = first; id < first + count; ++id) {
      table.Append();
      table.FieldByName("Id").SetAsInteger(id);
      // For multiples of five, Name, Taken, Price and Note stay NULL. The photo rule below does
      // not depend on this, so id 15 has NULLs and a photo. Id 2 gets quotes and a comma, and
      // every note has an embedded CRLF, so the CSV tests cover quoting and line breaks inside a
      // field.
      if (id % 5 != 0) {
        table.FieldByName("Name").SetAsString(id == 2 ? "a \"quoted\", name" : "photo " + std::to_string(id));
        table.FieldByName("Taken").SetAsDateTime(Taken(id));
        table.FieldByName("Price").SetAsFloat(id * 0.25);
        table.FieldByName("Note").SetAsString("note of " + std::to_string(id) + "\r\nsecond line");
      }
      if (id % 3 == 0) table.FieldByName("Photo").SetAsBytes(PhotoBytes(id));
      table.Post();
    }
    table.Database()->Commit(true);
  }

  // Every record's values in the table's order, BLOBs as their bytes.
  static std::vector<std::vector<TVariant>> Records(TDataSet& table) {
    // Starts with First(), so where the cursor stood does not matter. The rows come in the table's
    // index order, and two results compare equal only when every TVariant matches, NULLs included.
    std::vector<std::vector<TVariant>> records;
    for (table.First(); !table.Eof(); table.Next()) {
      std::vector<TVariant> values;
      for (int i = 0; i < table.FieldCount(); ++i) values.push_back(table.Fields(i).AsVariant());
      records.push_back(values);
    }
    return records;
  }

  // Full path of a file in the test's database folder.
  std::string File(const std::string& name) const { return Folder() + "/" + name; }
};

TEST_F(TransfersTest, AStreamLoadsIntoAFreshTableRecordForRecordAndBlobForBlob) {
  MakeTable("Source");
  auto source = Table("Source");
  Fill(*source, 1, 40);
  const auto expected = Records(*source);

  // Saved while the table is closed (on a cursor of its own) and while open.
  for (const bool open : {false, true}) {
    // Table() left the source open. The first pass closes it, so it saves from a closed table, and
    // the second pass opens it again.
    SCOPED_TRACE(open ? "open" : "closed");
    if (!open) source->Close();
    if (open) source->Open();
    // Ten 0xEE marker bytes. After the save the first byte must differ, which shows the save wrote
    // from the start of the stream and did not append after the old bytes.
    TMemoryStream stream(std::vector<std::uint8_t>(10, 0xEE));
    std::vector<int> saved;
    // Records each percent reported. The last one must be exactly 100.
    source->OnSaveToStreamProgress = [&](TDataSet&, int percent) { saved.push_back(percent); };
    source->SaveToStream(stream);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back(), 100);
    EXPECT_NE(stream.Bytes()[0], 0xEE) << "saving replaces what the stream held";

    // Each pass loads into a new table, so the second load does not meet keys that the first load
    // already put in.
    const std::string name = open ? "CopyOpen" : "CopyClosed";
    MakeTable(name);
    // In the closed pass the copy stays closed while it loads, and it is opened only afterwards to
    // be read.
    auto copy = Table(name, open);
    std::vector<int> loaded;
    copy->OnLoadFromStreamProgress = [&](TDataSet&, int percent) { loaded.push_back(percent); };
    // The position is moved to the end on purpose. A load that read from the current position
    // would find nothing, so a full copy proves the load goes back to the start by itself.
    stream.SetPosition(stream.Size());  // loading reads the stream from its start
    copy->LoadFromStream(stream);
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.back(), 100);
    if (!open) copy->Open();
    EXPECT_TRUE(Records(*copy) == expected) << "the copy differs from its source";
  }
}

TEST_F(TransfersTest, ExportsOfEveryColumnReadBackInPythonAndSqliteAndImportAgain) {
  // The script below runs both tools.
  PICTOVA_REQUIRE_TOOL("python3");
  PICTOVA_REQUIRE_TOOL("sqlite3");
  MakeTable("Photos");
  auto table = Table("Photos");
  Fill(*table, 1, 6);
  std::vector<int> exported;
  table->OnExportProgress = [&](TDataSet&, int percent) { exported.push_back(percent); };
  // Without a field list: every field, the graphic one written as nothing.
  EXPECT_EQ(table->ExportTable(File("photos.csv"), ',', true, nullptr, kDate, kTime, '.'), 6);
  // ExportTable returns the number of rows it wrote, here all six. Its progress must end at 100.
  ASSERT_FALSE(exported.empty());
  EXPECT_EQ(exported.back(), 100);

  // Python's strict csv reader and sqlite3's CSV import each parse the file, and sqlite3 takes the
  // first line as column names. The first output line is "true" when the header and the rows
  // agree. Then the first four rows follow, with fields joined by 0x1f and each row ended by 0x1e,
  // so embedded commas and CRLFs cannot break the split in C++.
  const char* script = R"(
import csv, json, subprocess, sys
path, sqlite = sys.argv[1], sys.argv[2]
with open(path, newline='', encoding='utf-8') as f:
    python = [row for row in csv.reader(f, strict=True)]
commands = '.import --csv %s t\n.mode json\nselect * from t order by rowid;\n' % path
out = subprocess.run([sqlite, ':memory:'], input=commands.encode(), capture_output=True, check=True).stdout
records = json.loads(out.decode('utf-8') or '[]')
lite = [list(records[0].keys())] + [list(r.values()) for r in records]
print(json.dumps(python == lite), end='\n')
for row in python[:4]:
    print('\x1f'.join(row), end='\x1e')
)";
  const pictova::test::RunResult result =
      pictova::test::Python(script, {File("photos.csv"), pictova::test::ToolPath("sqlite3")});
  ASSERT_TRUE(result.ok()) << result.err;
  // Everything before the first newline is the verdict. The rows come after it.
  const std::size_t lineEnd = result.out.find('\n');
  EXPECT_EQ(result.out.substr(0, lineEnd), "true") << "Python and sqlite3 read the file differently";
  std::vector<std::string> rows;
  std::string rest = result.out.substr(lineEnd + 1);
  // Cuts the text at each 0x1e. Nothing comes after the last separator, because every row printed
  // ends with one.
  for (std::size_t end; (end = rest.find('\x1e')) != std::string::npos; rest.erase(0, end + 1)) {
    rows.push_back(rest.substr(0, end));
  }
  // The header, then rows 1 to 3. The Photo field is empty because the graphic field is written as
  // nothing. Price 0.25 uses the '.' decimal separator. Row 2's quotes and comma and each note's
  // CRLF come back as they were stored.
  const std::string u = "\x1f";
  EXPECT_EQ(
      rows,
      (std::vector<std::string>{
          "Id" + u + "Name" + u + "Taken" + u + "Price" + u + "Note" + u + "Photo",
          "1" + u + "photo 1" + u + "2024-03-01 13:45:07" + u + "0.25" + u + "note of 1\r\nsecond line" + u,
          "2" + u + "a \"quoted\", name" + u + "2024-03-02 13:45:07" + u + "0.5" + u + "note of 2\r\nsecond line" + u,
          "3" + u + "photo 3" + u + "2024-03-03 13:45:07" + u + "0.75" + u + "note of 3\r\nsecond line" + u}));

  // The file imports into an empty table as the same rows, photos aside.
  MakeTable("Again");
  // A closed table. Six rows are imported into it, and it is then opened to compare.
  auto again = Table("Again", false);
  std::vector<int> imported;
  again->OnImportProgress = [&](TDataSet&, int percent) { imported.push_back(percent); };
  EXPECT_EQ(again->ImportTable(File("photos.csv"), ',', true, nullptr, kDate, kTime, '.'), 6);
  ASSERT_FALSE(imported.empty());
  EXPECT_EQ(imported.back(), 100);
  again->Open();
  // Photo is the last field MakeTable defines. The export wrote it as nothing, so the imported
  // copy must have NULL there while every other value matches.
  auto expected = Records(*table);
  for (auto& record : expected) record.back() = TVariant::Null();
  EXPECT_TRUE(Records(*again) == expected);

  // Chosen columns in their order; a name the table lacks is its error.
  const std::vector<std::string> columns{"Name", "Id"};
  // Only Name and Id, in that order, with ';' between them and no header. The first 14 characters
  // are `"photo 1";1`, then CRLF, then the opening quote of row 2. Strings are quoted and integers
  // are not.
  EXPECT_EQ(table->ExportTable(File("two.csv"), ';', false, &columns, kDate, kTime, '.'), 6);
  EXPECT_EQ(pictova::test::ReadFile(File("two.csv")).substr(0, 14), "\"photo 1\";1\r\n\"");
  const std::vector<std::string> unknown{"Id", "Nope"};
  // EngineErrorCode runs the export and returns the engine error code it raised, which is expected
  // for the unknown column "Nope".
  EXPECT_EQ(EngineErrorCode([&] { table->ExportTable(File("nope.csv"), ',', false, &unknown, kDate, kTime, '.'); }),
            9985u);
}

TEST_F(TransfersTest, AFailedOrCancelledTransferLeavesItsTargetAsItWas) {
  MakeTable("Target");
  auto table = Table("Target");
  Fill(*table, 1, 3);
  const auto before = Records(*table);
  // A file of 4,000 lines: its import reports progress after each chunk.
  std::string text;
  // 4000 lines for ids 100 to 4099, each holding only Id and Name. These ids do not clash with the
  // target's ids 1 to 3. Both bad.csv and duplicate.csv add their failing line after all 4000 good
  // ones, so a failure comes only after many rows have gone in, and those rows must then be
  // undone.
  for (int id = 100; id < 4100; ++id) text += std::to_string(id) + ",\"line " + std::to_string(id) + "\",,,,\r\n";
  pictova::test::WriteFile(File("many.csv"), text);
  pictova::test::WriteFile(File("bad.csv"), text + "5000,\"x\",not a date,,,\r\n");
  pictova::test::WriteFile(File("duplicate.csv"), text + "100,\"again\",,,,\r\n");
  // A second table with ids 100 to 499 is saved once. Each load case copies `block`, so every case
  // starts from the same bytes.
  MakeTable("Source");
  auto source = Table("Source");
  Fill(*source, 100, 400);
  TMemoryStream stream;
  source->SaveToStream(stream);
  const std::vector<std::uint8_t> block = stream.Bytes();
  // Throws at the first report below 100, so a transfer is stopped at its first progress report,
  // before it finishes.
  const auto cancelBelow100 = [](TDataSet&, int percent) {
    if (percent < 100) throw TCancel();
  };

  struct TCase {
    const char* Name;
    std::function<void()> Run;
  };
  // Every case must throw and must leave the target holding exactly `before`.
  const std::vector<TCase> cases{
      {"import, a value that does not convert",
       [&] { table->ImportTable(File("bad.csv"), ',', false, nullptr, kDate, kTime, '.'); }},
      {"import, a duplicate key on the last line",
       [&] { table->ImportTable(File("duplicate.csv"), ',', false, nullptr, kDate, kTime, '.'); }},
      {"import, cancelled half way",
       [&] {
         table->OnImportProgress = cancelBelow100;
         table->ImportTable(File("many.csv"), ',', false, nullptr, kDate, kTime, '.');
       }},
      {"import into the closed table, cancelled",
       [&] {
         // Closes the table inside the case. The loop opens it again after each case.
         table->Close();
         table->OnImportProgress = cancelBelow100;
         table->ImportTable(File("many.csv"), ',', false, nullptr, kDate, kTime, '.');
       }},
      {"load, cancelled half way",
       [&] {
         table->OnLoadFromStreamProgress = cancelBelow100;
         TMemoryStream copy(block);
         table->LoadFromStream(copy);
       }},
      {"load, a damaged stream",
       [&] {
         // The saved stream with its last three bytes cut off.
         TMemoryStream copy(std::vector<std::uint8_t>(block.begin(), block.end() - 3));
         table->LoadFromStream(copy);
       }},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    EXPECT_ANY_THROW(test.Run());
    // The handlers are cleared after each case, so the next case and the full import after the
    // loop are not cancelled by a handler left behind.
    table->OnImportProgress = nullptr;
    table->OnLoadFromStreamProgress = nullptr;
    if (!table->Active()) table->Open();
    EXPECT_TRUE(Records(*table) == before) << "the table changed";
  }
  // The same file now imports in full. Its 4000 rows plus Fill's three give 4003, so none of the
  // failed cases left rows behind that block or duplicate the import.
  EXPECT_EQ(table->ImportTable(File("many.csv"), ',', false, nullptr, kDate, kTime, '.'), 4000);
  EXPECT_EQ(table->RecordCount(), 4003);

  // Out of the table: the file and the stream stay as they were.
  pictova::test::WriteFile(File("old.csv"), "the old export");
  // A cancelled export must leave the existing file with its old text.
  table->OnExportProgress = cancelBelow100;
  EXPECT_THROW(table->ExportTable(File("old.csv"), ',', true, nullptr, kDate, kTime, '.'), TCancel);
  EXPECT_EQ(pictova::test::ReadFile(File("old.csv")), "the old export");
  // A completed save replaces what a stream held. A cancelled one must leave these three bytes
  // untouched.
  TMemoryStream kept(std::vector<std::uint8_t>{1, 2, 3});
  table->OnSaveToStreamProgress = cancelBelow100;
  EXPECT_THROW(table->SaveToStream(kept), TCancel);
  EXPECT_EQ(kept.Bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(TransfersTest, InsideTheCallersTransactionAFailedImportIsRolledBackWithIt) {
  MakeTable("Target");
  // A database component named "Photos" for the test folder. The table names "Photos" as its
  // database, so it works inside this component's transaction.
  TVellumDatabase database(nullptr);
  database.SetDatabaseName("Photos");
  database.SetDirectory(Folder());
  database.SetConnected(true);
  auto table = std::make_unique<TVellumTable>(nullptr);
  table->SetDatabaseName("Photos");
  table->SetTableName("Target");
  table->Open();
  pictova::test::WriteFile(File("bad.csv"), "1,\"one\",,,,\r\n2,\"two\",never,,,\r\n");
  // The caller starts the transaction here. The failed import must leave row 1 to that transaction
  // rather than roll it back itself.
  database.StartTransaction(nullptr);
  EXPECT_ANY_THROW(table->ImportTable(File("bad.csv"), ',', false, nullptr, kDate, kTime, '.'));
  EXPECT_EQ(table->RecordCount(), 1) << "the caller's transaction holds what came before the failure";
  database.Rollback();
  // Refresh rereads the table, so RecordCount reflects the rollback.
  table->Refresh();
  EXPECT_EQ(table->RecordCount(), 0);
}

TEST_F(TransfersTest, AQueryTransfersItsResult) {
  MakeTable("Photos");
  {
    // The block closes this table before the query reads Photos.
    auto table = Table("Photos");
    Fill(*table, 1, 12);
  }
  TVellumQuery query(nullptr);
  query.SetDatabaseName(Folder());
  // Ids 7 to 12, newest first.
  query.SQL().Add("select Id, Name, Photo from Photos where Id > 6 order by Id desc");
  TMemoryStream stream;
  // Both transfers are refused while the query is closed. DatabaseErrorText returns the message
  // the call raised.
  EXPECT_EQ(DatabaseErrorText([&] { query.SaveToStream(stream); }),
            "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(DatabaseErrorText([&] { query.ExportTable(File("q.csv"), ',', true, nullptr, kDate, kTime, '.'); }),
            "Cannot perform this operation on a closed dataset");
  query.Open();
  EXPECT_EQ(query.ExportTable(File("q.csv"), ',', true, nullptr, kDate, kTime, '.'), 6);
  // The header holds only the selected fields. Row 12 comes first because of the descending order.
  // 12 is a multiple of three, so it has a photo, but that is written as nothing. The 31
  // characters are the 15-character header line and `12,"photo 12",` with its CRLF.
  EXPECT_EQ(pictova::test::ReadFile(File("q.csv")).substr(0, 31), "Id,Name,Photo\r\n12,\"photo 12\",\r\n");
  query.SaveToStream(stream);

  // A parameter takes the result as a BLOB and hands it to a table.
  TVellumParams params;
  // The query's result becomes a BLOB parameter whose length equals the stream saved from the same
  // open query.
  TVellumParam& param = params.Add("Rows");
  param.Assign(query);
  EXPECT_EQ(param.DataType(), ftBlob);
  EXPECT_EQ(param.GetAsString().size(), stream.Bytes().size());
  MakeTable("Copy");
  auto copy = Table("Copy");
  // The copy lists ids 7 to 12 in ascending order, not in the query's order. Photos 9 and 12
  // arrive byte for byte, and fields the query did not select stay NULL.
  param.AssignTo(*copy);
  std::vector<int> ids;
  for (copy->First(); !copy->Eof(); copy->Next()) {
    ids.push_back(copy->FieldByName("Id").AsInteger());
    EXPECT_EQ(copy->FieldByName("Photo").AsBytes(),
              ids.back() % 3 == 0 ? PhotoBytes(ids.back()) : std::vector<std::uint8_t>{});
    EXPECT_TRUE(copy->FieldByName("Taken").IsNull()) << "the query did not select it";
  }
  EXPECT_EQ(ids, (std::vector<int>{7, 8, 9, 10, 11, 12}));

  // And a table's records the same way.
  TVellumParam& whole = params.Add("Table");
  // A closed table can also be assigned. All 12 records reach the target.
  auto source = Table("Photos", false);
  whole.Assign(*source);
  MakeTable("Whole");
  auto target = Table("Whole");
  whole.AssignTo(*target);
  EXPECT_EQ(target->RecordCount(), 12);
}

// Dates, times and timestamps written with a date and a time format read
// back with the same formats as the values their text shows, whichever way
// a program exports and imports: the EXPORT and IMPORT TABLE statements,
// the table component and the query component. A format whose text could
// not be read back is refused before any file is made.
TEST_F(TransfersTest, DatesAndTimesReadBackWithTheFormatsTheyWereWrittenWith) {
  // One date and time of day, down to the millisecond.
  struct TMoment {
    int Year, Month, Day, Hour, Minute, Second, MSec;
  };
  // Leap days, year ends, the first and last valid days, midnight, noon,
  // the last millisecond of a day and single-digit fields.
  const TMoment moments[] = {
      {2024, 2, 29, 13, 45, 7, 250}, {2000, 2, 29, 0, 0, 0, 0},   {1999, 12, 31, 23, 59, 59, 999},
      {2000, 1, 1, 12, 0, 0, 0},     {1, 1, 1, 0, 0, 0, 1},       {9999, 12, 31, 9, 5, 7, 50},
      {2026, 1, 9, 12, 30, 0, 500},  {1899, 12, 30, 0, 30, 5, 7},
  };
  // dateOf gives the date alone. timeOf drops what a format cannot carry. For example, without
  // seconds, 13:45:07.250 becomes 13:45:00.000, and without milliseconds it becomes 13:45:07.000.
  const auto dateOf = [](const TMoment& m) {
    TDateTime value = 0;
    TryEncodeDate(m.Year, m.Month, m.Day, value);
    return value;
  };
  // The time as a format keeps it: without seconds, or without milliseconds.
  const auto timeOf = [](const TMoment& m, bool seconds, bool msecs) {
    TDateTime value = 0;
    TryEncodeTime(m.Hour, m.Minute, seconds ? m.Second : 0, seconds && msecs ? m.MSec : 0, value);
    return value;
  };
  {
    // Day, At and Stamp all come from the same moment at full precision. The block closes the
    // table before any export.
    TVellumTable table(nullptr);
    table.SetDatabaseName(Folder());
    table.SetTableName("Moments");
    AddFieldDef(table, "Id", ftInteger, true);
    AddFieldDef(table, "Day", ftDate, false);
    AddFieldDef(table, "At", ftTime, false);
    AddFieldDef(table, "Stamp", ftDateTime, false);
    table.IndexDefs().Add("", "Id", ixPrimary | ixUnique);
    table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
    table.Open();
    for (std::size_t i = 0; i < std::size(moments); ++i) {
      table.Append();
      table.FieldByName("Id").SetAsInteger(static_cast<int>(i) + 1);
      table.FieldByName("Day").SetAsDateTime(dateOf(moments[i]));
      table.FieldByName("At").SetAsDateTime(timeOf(moments[i], true, true));
      table.FieldByName("Stamp").SetAsDateTime(ComposeDateTime(dateOf(moments[i]), timeOf(moments[i], true, true)));
      table.Post();
    }
  }
  // Every value as text of all its parts, in table order.
  const auto texts = [](TDataSet& data) {
    // Every row as "Id | Day | At | Stamp", with each value shown to the millisecond, so a lost
    // millisecond shows up.
    std::vector<std::string> rows;
    for (data.First(); !data.Eof(); data.Next()) {
      std::string row = data.FieldByName("Id").AsString();
      for (const char* name : {"Day", "At", "Stamp"}) {
        row += " | " + FormatDateTimeText("yyyy-mm-dd hh:nn:ss.zzz", data.FieldByName(name).AsDateTime());
      }
      rows.push_back(row);
    }
    return rows;
  };

  // One way of exporting and importing. Each way gets the same file name, delimiter and formats.
  struct TWay {
    const char* Name;
    std::function<void(const std::string& file, char delimiter, const std::string& date, const std::string& time)>
        Export;
    std::function<void(const std::string& file, char delimiter, const std::string& date, const std::string& time)>
        Import;
  };
  // Runs one statement through a fresh query on the test folder.
  const auto statement = [&](const std::string& text) {
    TVellumQuery query(nullptr);
    query.SetDatabaseName(Folder());
    query.SQL().Add(text);
    query.ExecSQL();
  };
  const auto options = [](char delimiter, const std::string& date, const std::string& time) {
    // For example, ';' with "yyyy-mm-dd" and "hh:nn:ss.zzz" gives ` DELIMITER ';' DATE
    // 'yyyy-mm-dd' TIME 'hh:nn:ss.zzz'`.
    return std::string(" DELIMITER '") + delimiter + "' DATE '" + date + "' TIME '" + time + "'";
  };
  const std::vector<TWay> ways{
      {"statements",
       [&](const std::string& file, char delimiter, const std::string& date, const std::string& time) {
         // The statement gets the bare file name, and it is read back from Folder(), as in the
         // photo export test below.
         statement("EXPORT TABLE Moments TO \"" + file + "\"" + options(delimiter, date, time));
       },
       [&](const std::string& file, char delimiter, const std::string& date, const std::string& time) {
         statement("IMPORT TABLE Copy FROM \"" + file + "\"" + options(delimiter, date, time));
       }},
      {"table component",
       [&](const std::string& file, char delimiter, const std::string& date, const std::string& time) {
         // The table component writes and reads a header line. The query component below uses
         // none. Each way matches its own export and import.
         Table("Moments", false)->ExportTable(File(file), delimiter, true, nullptr, date, time, '.');
       },
       [&](const std::string& file, char delimiter, const std::string& date, const std::string& time) {
         Table("Copy")->ImportTable(File(file), delimiter, true, nullptr, date, time, '.');
       }},
      {"query component",
       [&](const std::string& file, char delimiter, const std::string& date, const std::string& time) {
         TVellumQuery query(nullptr);
         query.SetDatabaseName(Folder());
         query.SQL().Add("select * from Moments order by Id");
         query.Open();
         query.ExportTable(File(file), delimiter, false, nullptr, date, time, '.');
       },
       [&](const std::string& file, char delimiter, const std::string& date, const std::string& time) {
         TVellumQuery query(nullptr);
         query.SetDatabaseName(Folder());
         // RequestLive lets the query over Copy take the imported rows.
         query.SetRequestLive(true);
         query.SQL().Add("select * from Copy");
         query.Open();
         query.ImportTable(File(file), delimiter, false, nullptr, date, time, '.');
       }},
  };

  // Seconds and MSecs say which time parts the time format keeps. For example, "hh.nn.ss" has no
  // zzz, so milliseconds are lost. The third format's date text contains a comma, and it uses '|'
  // between fields.
  const struct {
    const char* Date;
    const char* Time;
    char Delimiter;
    bool Seconds;
    bool MSecs;
  } formats[] = {
      {"yyyy-mm-dd", "hh:nn:ss.zzz", ';', true, true},
      {"dd.mm.yyyy", "hh.nn.ss", ',', true, false},
      {"yyyy-mm-dd", "hh-nn-ss", ',', true, false},
      {"mm/dd/yyyy", "hh:nn:ss,zzz", ',', true, true},
      {"d mmmm yyyy", "hh nn ss", ';', true, false},
      {"yyyymmdd", "hhnnss", ',', true, false},
      {"dddd, d mmm yyyy", "h:nn:ss.zzz am/pm", '|', true, true},
      {"d/m/yyyy", "h:mm a/p", ',', false, false},
      {"yyyy-mm-dd", "hh:mm:ss.zzz ampm", ',', true, true},
  };
  // Every date format has a day, a month and a year, so dates always come back whole. Only the
  // time follows the format's flags.
  for (const auto& format : formats) {
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(moments); ++i) {
      const TDateTime time = timeOf(moments[i], format.Seconds, format.MSecs);
      std::string row = std::to_string(i + 1);
      row += " | " + FormatDateTimeText("yyyy-mm-dd hh:nn:ss.zzz", dateOf(moments[i]));
      row += " | " + FormatDateTimeText("yyyy-mm-dd hh:nn:ss.zzz", time);
      row += " | " + FormatDateTimeText("yyyy-mm-dd hh:nn:ss.zzz", ComposeDateTime(dateOf(moments[i]), time));
      expected.push_back(row);
    }
    for (const TWay& way : ways) {
      SCOPED_TRACE(std::string(way.Name) + ": " + format.Date + " " + format.Time);
      // Copy is made afresh for each way, so rows from an earlier way cannot pile up.
      statement("DROP TABLE IF EXISTS Copy");
      statement("CREATE TABLE Copy (Id INTEGER, Day DATE, At TIME, Stamp TIMESTAMP)");
      // An engine error fails this pass and shows the file, then the next way goes on. Other
      // exceptions are not caught here.
      try {
        way.Export("moments.csv", format.Delimiter, format.Date, format.Time);
        way.Import("moments.csv", format.Delimiter, format.Date, format.Time);
      } catch (const EVellumEngineError& error) {
        ADD_FAILURE() << error.what() << "\n" << pictova::test::ReadFile(File("moments.csv"));
        continue;
      }
      // Opens Copy after the import and compares every row at full precision.
      auto copy = Table("Copy");
      EXPECT_EQ(texts(*copy), expected) << pictova::test::ReadFile(File("moments.csv"));
    }
  }

  // Refused before the file is made: an old file stays as it was, and no
  // new file appears.
  const struct {
    // Formats whose text could not be read back, with the message the engine gives for each. "hns"
    // has unpadded fields that run together, and "mm/dd" has no year.
    const char* Date;
    const char* Time;
    const char* Message;
  } refused[] = {
      {"yyyy-mm-dd", "hns",
       "The time format 'hns' cannot be read back: a number without leading zeros runs into the next one"},
      {"mm/dd", "hh:nn", "The date format 'mm/dd' cannot be read back: it needs a day, a month and a year"},
  };
  for (const auto& format : refused) {
    for (const TWay& way : ways) {
      SCOPED_TRACE(std::string(way.Name) + ": " + format.Date + " " + format.Time);
      // old.csv is rewritten for every way. Each way then tries both an existing file and a new
      // one.
      pictova::test::WriteFile(File("old.csv"), "the old export");
      for (const char* file : {"old.csv", "new.csv"}) {
        try {
          way.Export(file, ',', format.Date, format.Time);
          // Reached only if the export did not throw.
          ADD_FAILURE() << "exported";
        } catch (const EVellumEngineError& error) {
          // Both refusals carry the same code. Only the message tells them apart.
          EXPECT_EQ(error.ErrorCode(), 11310u);
          EXPECT_EQ(error.Context().MessageText, format.Message);
        }
      }
      // Neither refusal may touch the existing file or create the new one.
      EXPECT_EQ(pictova::test::ReadFile(File("old.csv")), "the old export");
      EXPECT_FALSE(std::filesystem::exists(File("new.csv")));
    }
  }
}

// The catalogue's photo tables hold graphic fields: EXPORT TABLE without
// COLUMNS writes them as nothing.
TEST_F(TransfersTest, ExportTableStatementsTakeTheCataloguesPhotoTables) {
  // The catalogue's photo table, with one row, and bytes in both graphic fields.
  EnsureTable(Folder(), "Photos1");
  {
    auto photos = Table("Photos1");
    photos->Append();
    // These five integer fields all get 7.
    for (const char* name : {"Id", "CollectionId", "Height", "Width", "SortIndex"}) {
      photos->FieldByName(name).SetAsInteger(7);
    }
    photos->FieldByName("FileDate").SetAsDateTime(Taken(0));
    photos->FieldByName("FileName").SetAsString("rose.jpg");
    photos->FieldByName("FileSize").SetAsFloat(1234);
    photos->FieldByName("IsLocked").SetAsBoolean(false);
    photos->FieldByName("IsStored").SetAsBoolean(true);
    photos->FieldByName("Path").SetAsString("/photos/");
    photos->FieldByName("Graphic").SetAsBytes(PhotoBytes(30));
    photos->FieldByName("Thumbnail").SetAsBytes(PhotoBytes(12));
    photos->Post();
  }
  TVellumQuery query(nullptr);
  query.SetDatabaseName(Folder());
  // Writes a header line and one record.
  query.SQL().Add("EXPORT TABLE Photos1 TO \"photos1.csv\" WITH HEADERS");
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 1);
  const std::string text = pictova::test::ReadFile(File("photos1.csv"));
  // 44 commas are 22 on each of the two lines, since none of the values contains a comma.
  EXPECT_EQ(std::count(text.begin(), text.end(), ','), 2 * 22) << text;
  // FileName is quoted and FileSize has no decimals. The two fields after it are written empty.
  EXPECT_NE(text.find(",\"rose.jpg\",1234,,,"), std::string::npos) << text;
}

}  // namespace
}  // namespace pictova::db::components_test
