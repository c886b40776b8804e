// Import and export of delimited text, checked against Python's csv module
// and sqlite3's CSV import: files Python writes are imported, exported files
// read back by both give the same values, and the file itself is made
// safely (replaced whole or not at all, links replaced, never followed).

#include <filesystem>

#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/storage/error_codes.h"

namespace pictova::db::cursor_test {
namespace {

namespace fs = std::filesystem;

// The ASCII unit and record separators. Joined builds its text with them and both Python scripts
// split on the same two bytes, so no test value may contain either of them.
const char kUnit = '\x1f';
const char kRecord = '\x1e';

using TRows = std::vector<std::vector<std::string>>;

// Values of a row are joined by kUnit, and every row, the last one too, ends with kRecord:
// {{"a","b"},{"c"}} gives a, kUnit, b, kRecord, c, kRecord. That trailing kRecord is why the
// scripts drop the last piece of their split. A row with no values and a row holding one empty
// value both give a lone kRecord, so the scripts read either one back as a single empty value.
std::string Joined(const TRows& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) out += (i > 0 ? std::string(1, kUnit) : "") + row[i];
    out += kRecord;
  }
  return out;
}

// The columns of the photo table and rows of its values as text, in the
// forms the export writes with the formats below.
const std::vector<std::string> kHeader{"Id", "Name", "Price", "Amount", "Taken", "At", "Stamp", "Flag", "Notes"};
// Each row adds a hazard for the writer and both readers: a comma, doubled quotes, CR LF and LF
// inside one memo, a line break in a string, two-byte UTF-8 characters, and a 70000-character
// memo. Row 4 leaves Price through Flag empty, so they import as NULL and must export as nothing
// to read back equal.
const TRows kRows{
    {"1", "plain", "2.5", "12.34", "2024-02-29", "13:45:07", "2024-02-29 13:45:07", "True", "a memo"},
    {"2", "with, comma", "-0.125", "0.5", "1999-12-31", "00:00:00", "1999-12-31 23:59:59", "False", ""},
    {"3", "say \"hi\"", "1000000", "-7.25", "2000-01-01", "23:59:59", "2000-01-01 00:00:01", "True",
     "two\r\nlines, \"quoted\"\nand LF"},
    {"4", "multi\nline", "", "", "", "", "", "", "caf\xc3\xa9 na\xc3\xafve"},
    {"5", "", "3", "100", "2010-06-15", "06:07:08", "2010-06-15 06:07:08", "False", std::string(70000, 'm')},
};

// A BCD field of scale 2, which "12.34" and "-7.25" in kRows need. Photos and Copy both take it
// from here, so their Amount columns are alike.
TFieldDescriptor Amount() {
  TFieldDescriptor field = Field("Amount", fldBcd);
  field.SetScale(2);
  return field;
}

class DelimitedTextTest : public TCursorFixture {
 protected:
  // Photos has the nine columns of kHeader plus a tenth, the graphic Photo, which is exported only
  // when Export is given a count of 10. Field 1, Id, carries the unique index.
  void SetUp() override {
    TCursorFixture::SetUp();
    CreateTable("Photos",
                {Field("Id", fldInteger), Field("Name", fldString, 0, 60), Field("Price", fldFloat), Amount(),
                 Field("Taken", fldDate), Field("At", fldTime), Field("Stamp", fldTimestamp), Field("Flag", fldBoolean),
                 Field("Notes", fldBlob, fldstMemo), Field("Photo", fldBlob, fldstGraphic)},
                {Index("", {{1}}, true)});
  }

  // Each call opens a new cursor on Photos.
  TDataCursor& OpenPhotos() {
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    return cursor;
  }

  // Fields are numbered from 1, so a count of 9 gives Id through Notes and leaves out Photo. The
  // pointers refer to fields of the given cursor.
  std::vector<const TFieldDescriptor*> Columns(TDataCursor& cursor, int count) {
    std::vector<const TFieldDescriptor*> columns;
    for (int i = 1; i <= count; ++i) columns.push_back(&cursor.FieldByNumber(i));
    return columns;
  }

  // Uses a comma delimiter, a '.' decimal, yyyy-mm-dd dates and hh:mm:ss times, the same settings
  // Export writes with. An empty column list passes no fields; with headers on, the header line
  // then names the fields, as the first test relies on. Returns the number of records imported.
  std::int32_t Import(TDataCursor& cursor, const std::string& file, bool headers,
                      const std::vector<const TFieldDescriptor*>& columns) {
    return cursor.ImportTable(file, ',', false, headers, '.', "hh:mm:ss", "yyyy-mm-dd", 1023, columns.data(),
                              static_cast<int>(columns.size()));
  }

  // Writes the header line and the first count fields with the same settings as Import; a count of
  // 9 is every column of kHeader. Returns the number of records exported.
  std::int32_t Export(TDataCursor& cursor, const std::string& file, int count = 9) {
    const std::vector<const TFieldDescriptor*> columns = Columns(cursor, count);
    return cursor.ExportTable(file, ',', false, true, '.', "hh:mm:ss", "yyyy-mm-dd", 1023, columns.data(),
                              static_cast<int>(columns.size()));
  }

  // Writes the rows with Python's csv module (LF line ends, quotes only
  // where needed).
  void WriteWithPython(const std::string& file, const TRows& rows) {
    PICTOVA_REQUIRE_TOOL("python3");
    // newline='' leaves a CR LF inside a value as it is, and lineterminator='\n' ends each row
    // with a bare LF. The file thus mixes the line ends the import must tell apart: a break inside
    // quotes is data, and one outside quotes ends the row.
    const char* script = R"(
import csv, sys
data = sys.stdin.buffer.read().decode('utf-8')
rows = [r.split('\x1f') for r in data.split('\x1e')[:-1]]
with open(sys.argv[1], 'w', newline='', encoding='utf-8') as f:
    csv.writer(f, lineterminator='\n').writerows(rows)
)";
    const pictova::test::RunResult result = pictova::test::Python(script, {file}, Joined(rows));
    // An ASSERT inside a helper returns only from the helper. A failed write therefore still lets
    // the calling test go on and import a file that may be missing.
    ASSERT_TRUE(result.ok()) << result.err;
  }

  // "OK" when Python's csv module and sqlite3's CSV import both read the
  // file as the header and rows; otherwise what each read.
  std::string ReadBack(const std::string& file, const std::vector<std::string>& header, const TRows& rows) {
    // csv.reader with strict=True raises on bad quoting instead of guessing. sqlite3's .import
    // into a table t that does not yet exist takes the first line as column names and makes TEXT
    // columns, so every value comes back from the JSON as a string. The header is rebuilt from the
    // first record's keys, so a file with no record gives no header at all. On a mismatch, only
    // the first three rows of each reader that differs are printed.
    const char* script = R"(
import csv, json, subprocess, sys
path, sqlite = sys.argv[1], sys.argv[2]
data = sys.stdin.buffer.read().decode('utf-8')
expected = [r.split('\x1f') for r in data.split('\x1e')[:-1]]
with open(path, newline='', encoding='utf-8') as f:
    python = [row for row in csv.reader(f, strict=True)]
commands = '.import --csv %s t\n.mode json\nselect * from t order by rowid;\n' % path
out = subprocess.run([sqlite, ':memory:'], input=commands.encode(), capture_output=True, check=True).stdout
records = json.loads(out.decode('utf-8') or '[]')
lite = [list(records[0].keys())] if records else []
lite += [[value for value in record.values()] for record in records]
if python == expected and lite == expected:
    print('OK', end='')
else:
    print('python', python[:3] if python != expected else 'same', 'sqlite', lite[:3] if lite != expected else 'same')
)";
    // Both readers return the header as their first row, so the expected rows start with it.
    TRows all{header};
    all.insert(all.end(), rows.begin(), rows.end());
    const pictova::test::RunResult result =
        pictova::test::Python(script, {file, pictova::test::ToolPath("sqlite3")}, Joined(all));
    EXPECT_TRUE(result.ok()) << result.err;
    return result.out;
  }

  // Folder() is joined to the name without a separator, so it must end with one.
  std::string File(const std::string& name) const { return Folder() + name; }
};

TEST_F(DelimitedTextTest, FilesPythonWritesImportAndExportsReadBackEquallyInPythonAndSqlite) {
  PICTOVA_REQUIRE_TOOL("sqlite3");
  // The input has a header line, so the import maps values to fields by the names in it, and Photo
  // is left unset.
  TRows input{kHeader};
  input.insert(input.end(), kRows.begin(), kRows.end());
  WriteWithPython(File("in.csv"), input);
  TDataCursor& cursor = OpenPhotos();
  EXPECT_EQ(Import(cursor, File("in.csv"), true, {}), 5);

  const auto records = ReadAll(cursor);
  ASSERT_EQ(records.size(), 5u);
  // records[2] is the third row of kRows, Id 3, whose Notes mixes CR LF, LF and doubled quotes.
  auto record = records[2];
  EXPECT_EQ(GetText(cursor, record, 2), "say \"hi\"");
  const std::vector<std::uint8_t> memo = TakeBlob(cursor, record, 9);
  EXPECT_EQ(std::string(memo.begin(), memo.end()), kRows[2][8]) << "a memo keeps its text, line breaks and all";
  record = records[3];
  EXPECT_EQ(GetText(cursor, record, 2), "multi\nline");
  // Field 3 is Price, and field 5 is Taken.
  EXPECT_TRUE(IsNull(cursor, record, 3)) << "an empty value leaves the field's default";
  EXPECT_TRUE(IsNull(cursor, record, 5));
  record = records[4];
  EXPECT_EQ(TakeBlob(cursor, record, 9).size(), 70000u) << "a line longer than one read is read whole";

  EXPECT_EQ(Export(cursor, File("out.csv")), 5);
  EXPECT_EQ(ReadBack(File("out.csv"), kHeader, kRows), "OK");
  const std::string text = pictova::test::ReadFile(File("out.csv"));
  // The input's lines ended in LF, but the export ends every line, the header's too, with CR LF.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Id,Name,Price,Amount,Taken,At,Stamp,Flag,Notes\r\n")
      << "the header names are written unquoted";
  // say "hi" must appear in the file as "say ""hi""".
  EXPECT_NE(text.find("\"say \"\"hi\"\"\""), std::string::npos) << "quotes inside are doubled";

  // What was exported imports into an empty table as the same records.
  CreateTable("Copy", {Field("Id", fldInteger), Field("Name", fldString, 0, 60), Field("Price", fldFloat), Amount(),
                       Field("Taken", fldDate), Field("At", fldTime), Field("Stamp", fldTimestamp),
                       Field("Flag", fldBoolean), Field("Notes", fldBlob, fldstMemo)});
  TDataCursor& copy = NewCursor("Copy");
  copy.Open();
  // With nullptr and 0 fields, the header line of out.csv names the fields, as in the first
  // import.
  EXPECT_EQ(copy.ImportTable(File("out.csv"), ',', false, true, '.', "hh:mm:ss", "yyyy-mm-dd", 1023, nullptr, 0), 5);
  const std::vector<const TFieldDescriptor*> columns = Columns(copy, 9);
  EXPECT_EQ(copy.ExportTable(File("again.csv"), ',', false, true, '.', "hh:mm:ss", "yyyy-mm-dd", 1023,
                             columns.data(), 9),
            5);
  // EXPECT_TRUE with == prints only the message on failure, not both texts, one of which holds a
  // 70000-character memo. Equal bytes show that numbers, dates and quoting come out of a second
  // import and export just as they went in.
  EXPECT_TRUE(pictova::test::ReadFile(File("again.csv")) == text) << "the second export differs from the first";
}

TEST_F(DelimitedTextTest, LineEndsQuotesAndColumnsWithoutHeaders) {
  TDataCursor& cursor = OpenPhotos();
  // CR LF, LF and CR end lines; empty lines are skipped; the last line needs
  // no line end; single quotes quote too; a column without a field is
  // skipped.
  pictova::test::WriteFile(File("mixed.csv"),
                           "1,'it''s',skipped\r\n\n2,\"a\r\nb\",x\n3,c,y\r4,'d,e'");
  std::vector<const TFieldDescriptor*> columns{&cursor.FieldByNumber(1), &cursor.FieldByNumber(2), nullptr};
  EXPECT_EQ(Import(cursor, File("mixed.csv"), false, columns), 4);
  const auto records = ReadAll(cursor);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(GetText(cursor, records[0], 2), "it's");
  EXPECT_EQ(GetText(cursor, records[1], 2), "a\r\nb");
  EXPECT_EQ(GetText(cursor, records[2], 2), "c");
  EXPECT_EQ(GetText(cursor, records[3], 2), "d,e");
}

TEST_F(DelimitedTextTest, ImportErrorsNameTheLineAndColumnAndKeepEarlierRecords) {
  TDataCursor& cursor = OpenPhotos();
  const std::vector<const TFieldDescriptor*> columns{&cursor.FieldByNumber(2), &cursor.FieldByNumber(5)};
  // message, line and column are what the error's context must hold; kept is how many records the
  // lines before the bad one leave in Photos.
  struct TCase {
    std::string text;
    std::string message;
    std::int32_t line;
    std::int32_t column;
    std::int32_t kept;
  };
  const std::vector<TCase> cases{
      {"a,2024-01-02\r\nb,2024-01-03,extra\r\n", "Invalid number of fields in import data", 2, 14, 1},
      {"\"multi\nline\",2024-01-02,extra\r\n", "Invalid number of fields in import data", 2, 18, 0},
      {"a,2024-01-02\n\"b\",31.12.2024\n", "Invalid expression 31.12.2024 found  in import data", 2, 5, 1},
      {"a,2024-01-02\nb,\"never closed\n", "Expected \" but instead found \"never closed in import data", 2, 3, 1},
  };
  for (const TCase& test : cases) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
    // Photos is emptied before each case, so kept counts only the records of that case.
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == crOK) cursor.DeleteRecord(record.data(), false);
    pictova::test::WriteFile(File("bad.csv"), test.text);
    try {
      // With only Name and Taken as columns, each line takes two values, and a third value is an
      // error.
      Import(cursor, File("bad.csv"), false, columns);
      ADD_FAILURE() << "no error for " << test.text;
    } catch (const EVellumEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), errImport) << test.text;
      EXPECT_EQ(error.Context().MessageText, test.message) << test.text;
      EXPECT_EQ(error.Context().Line, test.line) << test.text;
      EXPECT_EQ(error.Context().Column, test.column) << test.text;
    }
    EXPECT_EQ(cursor.GetRecordCount(), test.kept) << test.text;
  }
  // Missing names no field of Photos. With headers on, the import refuses it with errInvalidField.
  // With headers off and no column list, the same file is refused with errImport instead.
  pictova::test::WriteFile(File("names.csv"), "Id,Missing\r\n1,2\r\n");
  EXPECT_EQ(RaisedCode([&] { Import(cursor, File("names.csv"), true, {}); }), errInvalidField);
  EXPECT_EQ(RaisedCode([&] { Import(cursor, File("names.csv"), false, {}); }), errImport);
}

TEST_F(DelimitedTextTest, ExportWritesNullsAndBinaryBlobsAsNothingAndReplacesFilesWhole) {
  PICTOVA_REQUIRE_TOOL("sqlite3");
  TDataCursor& cursor = OpenPhotos();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 1);
  SetText(cursor, record, 2, "with photo");
  // The photo bytes hold a zero, a 255, a quote and a comma; none of them may reach the file.
  PutBlob(cursor, record, 10, {0, 1, 2, 255, '"', ','});
  cursor.AppendRecord(record.data(), false, true, false, false, false);
  record = NewRecord(cursor);
  SetInt(cursor, record, 1, 2);
  // Record 2 sets only Id, so every other field is NULL.
  cursor.AppendRecord(record.data(), false, true, false, false, false);

  // Every column, the graphic one too: it is written as nothing, as NULLs are.
  std::vector<std::string> header = kHeader;
  header.push_back("Photo");
  EXPECT_EQ(Export(cursor, File("photos.csv"), 10), 2);
  // Both records give ten values; the photo and every NULL read back as empty strings.
  EXPECT_EQ(ReadBack(File("photos.csv"), header,
                     {{"1", "with photo", "", "", "", "", "", "", "", ""}, {"2", "", "", "", "", "", "", "", "", ""}}),
            "OK");

  // An existing file is replaced whole; a link at the name is replaced
  // itself, and what it leads to stays as it was (or is never made).
  pictova::test::WriteFile(File("old.csv"), "the old export");
  pictova::test::WriteFile(File("elsewhere.txt"), "other file");
  // link.csv leads to a file that exists, and dangling.csv leads to one that does not.
  fs::create_symlink(File("elsewhere.txt"), File("link.csv"));
  fs::create_symlink(File("missing.txt"), File("dangling.csv"));
  for (const char* name : {"old.csv", "link.csv", "dangling.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Export(cursor, File(name), 2), 2);
    EXPECT_FALSE(fs::is_symlink(File(name)));
    EXPECT_EQ(pictova::test::ReadFile(File(name)), "Id,Name\r\n1,\"with photo\"\r\n2,\r\n");
  }
  // The export replaced the links themselves: the file behind link.csv keeps its text, and the
  // target of dangling.csv is never created.
  EXPECT_EQ(pictova::test::ReadFile(File("elsewhere.txt")), "other file");
  EXPECT_FALSE(fs::exists(File("missing.txt")));

  // An export that fails half way leaves the old file: a memo holding a
  // zero byte has no text form.
  record = NewRecord(cursor);
  // Record 3 is added only after the exports above, so only the next export meets it.
  SetInt(cursor, record, 1, 3);
  PutBlob(cursor, record, 9, {'a', 0, 'b'});
  cursor.AppendRecord(record.data(), false, true, false, false, false);
  pictova::test::WriteFile(File("half.csv"), "kept");
  try {
    // The default count of 9 includes Notes, so the export reaches the zero byte.
    Export(cursor, File("half.csv"));
    ADD_FAILURE() << "a memo with a zero byte was exported";
  } catch (const EVellumEngineError& error) {
    EXPECT_EQ(error.Context().MessageText, "Error exporting data value");
    // FieldName names the memo at fault.
    EXPECT_EQ(error.Context().FieldName, "Notes");
  }
  EXPECT_EQ(pictova::test::ReadFile(File("half.csv")), "kept");
  // No file with .tmp in its name is left in the folder after the failure.
  for (const auto& entry : fs::directory_iterator(Folder())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  const std::vector<const TFieldDescriptor*> none;
  try {
    // An export with zero fields is refused.
    cursor.ExportTable(File("none.csv"), ',', false, true, '.', "hh:mm:ss", "yyyy-mm-dd", 1023, none.data(), 0);
    ADD_FAILURE() << "no fields were accepted";
  } catch (const EVellumEngineError& error) {
    EXPECT_EQ(error.Context().MessageText, "No fields specified for export data");
  }
}

// Whatever the delimiter, an export reads back through IMPORT with the same
// settings as the records it was made of, and through Python's csv module
// as the same number of values a line: a value whose text holds the
// delimiter (a decimal separator, a date or time separator, a minus sign, a
// letter of TRUE or FALSE) is written in quotes, as strings are.
TEST_F(DelimitedTextTest, EveryDelimiterReadsBackAsTheRecordsExported) {
  PICTOVA_REQUIRE_TOOL("python3");
  TDataCursor& cursor = OpenPhotos();
  // The rows add a negative Id, a stamp with milliseconds, and a name holding each separator the
  // cases use, so under every delimiter some value contains it.
  WriteWithPython(File("in.csv"),
                  {kHeader,
                   {"1", "plain", "1.5", "-12.34", "2024-01-02", "13:45:07", "2024-02-29 13:45:07.250", "True", "memo"},
                   {"-2", "a,b-c:d.e/f", "-0.125", "0.5", "1999-12-31", "00:00:00", "1999-12-31 23:59:59", "False", ""},
                   {"3", "", "", "", "", "", "", "", ""}});
  EXPECT_EQ(Import(cursor, File("in.csv"), true, {}), 3);
  CreateTable("Copy", {Field("Id", fldInteger), Field("Name", fldString, 0, 60), Field("Price", fldFloat), Amount(),
                       Field("Taken", fldDate), Field("At", fldTime), Field("Stamp", fldTimestamp),
                       Field("Flag", fldBoolean), Field("Notes", fldBlob, fldstMemo)});
  TDataCursor& copy = NewCursor("Copy");
  copy.Open();
  // Several cases put the delimiter inside values. With ',' as both delimiter and decimal, Price
  // 1.5 becomes 1,5. With ';', the date is written as yyyy;mm;dd. With 'a', plain and False
  // contain it. With '1', Id 1, 1.5 and 2024-01-02 do. Each such value must be quoted to stay a
  // single value.
  const struct {
    char Delimiter;
    char Decimal;
    const char* Date;
    const char* Time;
  } cases[] = {
      {',', ',', "yyyy-mm-dd", "hh:mm:ss"},      {'-', '.', "yyyy-mm-dd", "hh:mm:ss"},
      {':', '.', "yyyy-mm-dd", "hh:mm:ss.zzz"},  {'.', '.', "yyyy-mm-dd", "hh:mm:ss.zzz"},
      {'/', ',', "mm/dd/yyyy", "hh:mm:ss"},      {';', ';', "yyyy;mm;dd", "hh;mm;ss"},
      {'a', '.', "yyyy-mm-dd", "hh:mm:ss ampm"}, {'1', '.', "yyyy-mm-dd", "hh:mm:ss"},
      {'\t', '.', "yyyy-mm-dd", "hh:mm:ss"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("delimiter ") + c.Delimiter + ", decimal " + c.Decimal + ", " + c.Date + " " + c.Time);
    const std::vector<const TFieldDescriptor*> columns = Columns(cursor, 9);
    // Photos is exported with the case's settings; Copy is then emptied and filled back from that
    // file.
    EXPECT_EQ(cursor.ExportTable(File("out.csv"), c.Delimiter, false, true, c.Decimal, c.Time, c.Date, 1023,
                                 columns.data(), 9),
              3);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(copy.RecordBufferSize()));
    copy.SetToBegin();
    while (copy.GetNextRecord(record.data()) == crOK) copy.DeleteRecord(record.data(), false);
    try {
      EXPECT_EQ(
          copy.ImportTable(File("out.csv"), c.Delimiter, false, true, c.Decimal, c.Time, c.Date, 1023, nullptr, 0), 3);
    } catch (const EVellumEngineError& error) {
      // A failed import prints the file and skips the rest of this case; the loop goes on with the
      // next delimiter.
      ADD_FAILURE() << error.what() << "\n" << pictova::test::ReadFile(File("out.csv"));
      continue;
    }
    const std::vector<const TFieldDescriptor*> copied = Columns(copy, 9);
    EXPECT_EQ(copy.ExportTable(File("again.csv"), c.Delimiter, false, true, c.Decimal, c.Time, c.Date, 1023,
                               copied.data(), 9),
              3);
    const std::string text = pictova::test::ReadFile(File("out.csv"));
    // Copy, exported again with the same settings, must give the bytes of Photos' export.
    EXPECT_EQ(pictova::test::ReadFile(File("again.csv")), text);
    // Python's reading: ten lines' worth of values, nine each.
    const char* script = R"(
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(' '.join(str(len(row)) for row in csv.reader(f, delimiter=sys.argv[2], strict=True)), end='')
)";
    const pictova::test::RunResult counted =
        pictova::test::Python(script, {File("out.csv"), std::string(1, c.Delimiter)}, "");
    EXPECT_TRUE(counted.ok()) << counted.err;
    // The header and three records make four lines of nine values each.
    EXPECT_EQ(counted.out, "9 9 9 9") << text;
  }
}

// A delimiter that no value can be told from on reading (a blank, which
// the reader passes over, a quote, which opens a quoted value, a line
// break) is refused before anything is written.
TEST_F(DelimitedTextTest, ADelimiterThatCannotBeReadBackIsRefused) {
  TDataCursor& cursor = OpenPhotos();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 1);
  // a b holds a blank, the first delimiter tried.
  SetText(cursor, record, 2, "a b");
  cursor.AppendRecord(record.data(), false, true, false, false, false);
  pictova::test::WriteFile(File("kept.csv"), "kept");
  const std::vector<const TFieldDescriptor*> columns = Columns(cursor, 2);
  // The single quote is refused as well, since the import also quotes with it, as the line-end
  // test shows.
  for (const char delimiter : {' ', '"', '\'', '\r', '\n', '\0'}) {
    // It is traced as a number because most of these characters do not print.
    SCOPED_TRACE(static_cast<int>(delimiter));
    try {
      cursor.ExportTable(File("kept.csv"), delimiter, false, true, '.', "hh:mm:ss", "yyyy-mm-dd", 1023, columns.data(),
                         2);
      ADD_FAILURE() << "exported";
    } catch (const EVellumEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), errExport);
      EXPECT_EQ(error.Context().MessageText, "The delimiter cannot be a blank, a quote or a line break");
    }
    // kept.csv keeps its text after every refusal.
    EXPECT_EQ(pictova::test::ReadFile(File("kept.csv")), "kept");
  }
}

TEST_F(DelimitedTextTest, AFileThatCannotBeReadIsNamedWithTheCause) {
  TDataCursor& cursor = OpenPhotos();
  // folder.csv exists as a directory, not as a file.
  fs::create_directories(File("folder.csv"));
  for (const auto& [name, cause] : std::vector<std::pair<std::string, std::string>>{
           {"missing.csv", "the file does not exist"}, {"folder.csv", "it is a folder"}}) {
    try {
      Import(cursor, File(name), true, {});
      ADD_FAILURE() << name << " was imported";
    } catch (const EVellumEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), errImport);
      // The message carries the full path and the cause in words, and what() must contain the path
      // as well.
      EXPECT_EQ(error.Context().MessageText, "Error reading the file '" + File(name) + "': " + cause);
      EXPECT_NE(std::string(error.what()).find(File(name)), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace pictova::db::cursor_test
