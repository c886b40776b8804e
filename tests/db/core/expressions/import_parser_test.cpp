// The text-import scanner: items, positions, errors, and its reading of
// delimited text against Python's csv module.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "db/core/engine_error_hook.h"
#include "db/core/import_parser.h"
#include "tests/db/core/expressions/exp_test_support.h"
#include "tests/support/test_support.h"

namespace pictova::db::test {
namespace {

struct Item {
  int type;
  std::string value;
};

// Returns every item the scanner yields for one text, including the final itEnd item, so a test
// can check both the kinds and the texts and see where the scan stopped.
std::vector<Item> Items(const std::string& text, char delimiter = ',') {
  TImportParser parser(nullptr);
  parser.Delimiter = delimiter;
  parser.SetLine(text);
  std::vector<Item> items;
  for (;;) {
    const int type = parser.NextToken();
    items.push_back({type, parser.TokenString()});
    if (type == itEnd) break;
  }
  return items;
}

TEST(ImportParserTest, QuotedAndPlainValuesAndDelimiters) {
  // The blank between the closing quote and the delimiter gives no item of its own, which is why
  // six items come back. The doubled quote inside the double-quoted value reads as one quote.
  const std::vector<Item> items = Items("'a,b' ,\"c\"\"d\",e");
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].type, itSingleQuoted);
  EXPECT_EQ(items[0].value, "a,b");
  EXPECT_EQ(items[1].type, ',');
  EXPECT_EQ(items[2].type, itDoubleQuoted);
  EXPECT_EQ(items[2].value, "c\"d");
  EXPECT_EQ(items[3].type, ',');
  EXPECT_EQ(items[4].type, itValue);
  EXPECT_EQ(items[4].value, "e");
  EXPECT_EQ(items[5].type, itEnd);

  const std::vector<Item> blanks = Items("x ,");
  EXPECT_EQ(blanks[0].value, "x ") << "blanks at a value's end belong to it";
  // Two delimiters in a row come back as two delimiter items with no empty value between them, so
  // the caller has to work out the empty field itself.
  const std::vector<Item> empty = Items(",,");
  EXPECT_EQ(empty[0].type, ',');
  EXPECT_EQ(empty[1].type, ',');
  // CR and LF come back as separate items whose type is the character's own code, 13 and 10. The
  // caller decides whether CR LF ends one line or two.
  const std::vector<Item> lines = Items("a\r\nb");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].type, 13);
  EXPECT_EQ(lines[2].type, 10);
  EXPECT_EQ(lines[3].value, "b");
  const std::vector<Item> tabs = Items("\ta\tb", '\t');
  EXPECT_EQ(tabs[0].type, '\t') << "tabs are not blanks";
  EXPECT_EQ(tabs[1].value, "a");
  // The explicit length keeps the zero byte in the string. The scanner returns a and then the end
  // item, and never reaches b.
  const std::vector<Item> zero = Items(std::string("a\0b", 3));
  EXPECT_EQ(zero.size(), 2u) << "a block ends at its first zero byte";
}

TEST(ImportParserTest, ErrorsCarryLineColumnAndPlace) {
  TImportParser parser(nullptr);
  parser.TableName = "Photos";
  parser.DatabaseName = "/data";
  // The second line starts with two blanks, so the error column checked below counts them.
  parser.SetLine("ok,1\r\n  x,'abc");
  auto next = [&](int times) {
    for (int i = 0; i < times; ++i) parser.NextToken();
  };
  // Four items are ok, the delimiter, 1 and the CR; one more reads the LF.
  next(4);
  EXPECT_TRUE(parser.TokenIs(13));
  next(1);
  EXPECT_TRUE(parser.TokenIs(10));
  parser.NextLine();
  // Skips x and the delimiter, leaving the unclosed single-quoted value as the next item.
  next(2);
  TEngineErrorReport error = CatchEngineError([&] { parser.NextToken(); });
  EXPECT_EQ(error.Code, 11309);
  EXPECT_EQ(error.Message, "Expected ' but instead found 'ab in import data");
  EXPECT_EQ(error.Line, 2);
  // Columns count from 1 and include the leading blanks: two blanks, x and the delimiter come
  // first, so the quote stands in column 5.
  EXPECT_EQ(error.Column, 5);
  // Table and database in the report come from the fields set on the parser, not from the text.
  EXPECT_EQ(error.Table, "Photos");
  EXPECT_EQ(error.Database, "/data");

  // SetLine starts a new text. The raise calls below report on the item last read, first x and
  // then the CR.
  parser.SetLine("x\r\n");
  parser.NextToken();
  error = CatchEngineError([&] { parser.RaiseInvalidExpression(); });
  EXPECT_EQ(error.Message, "Invalid expression x found  in import data");
  parser.NextToken();
  error = CatchEngineError([&] { parser.RaiseMissing(','); });
  EXPECT_EQ(error.Message, "Missing , in import data");
  // The CR after x stands in column 2, which is where the missing delimiter is reported.
  EXPECT_EQ(error.Column, 2);
  error = CatchEngineError([&] { parser.RaiseError("Invalid number of fields"); });
  EXPECT_EQ(error.Message, "Invalid number of fields in import data");
  // However long the text given, the whole message is held to 255 characters.
  error = CatchEngineError([&] { parser.RaiseError(std::string(300, 'm')); });
  EXPECT_EQ(error.Message.size(), 255u);

  parser.SetLine("\"never closed");
  error = CatchEngineError([&] { parser.NextToken(); });
  EXPECT_EQ(error.Message, "Expected \" but instead found \"never close in import data");
}

TEST(ImportParserTest, QuotedValuesHoldLineBreaksAndMayWaitForMoreText) {
  TImportParser parser(nullptr);
  parser.SetLine("\"two\r\nlines\",'a\nb\rc', x\r\n\"open", 7);
  EXPECT_EQ(parser.NextToken(), itDoubleQuoted);
  EXPECT_EQ(parser.TokenString(), "two\r\nlines");
  EXPECT_EQ(parser.CurrentLine(), 7) << "a value stands on the line it begins on";
  EXPECT_EQ(parser.CurrentColumn(), 1);
  EXPECT_EQ(parser.NextToken(), ',');
  EXPECT_EQ(parser.CurrentLine(), 8);
  EXPECT_EQ(parser.CurrentColumn(), 7);
  EXPECT_EQ(parser.NextToken(), itSingleQuoted);
  EXPECT_EQ(parser.TokenString(), "a\nb\rc");
  EXPECT_EQ(parser.NextToken(), ',');
  EXPECT_EQ(parser.CurrentLine(), 10);
  EXPECT_EQ(parser.CurrentColumn(), 3);
  EXPECT_EQ(parser.NextToken(), itValue);
  EXPECT_EQ(parser.NextToken(), 13);
  EXPECT_EQ(parser.NextToken(), 10);
  parser.NextLine();
  const std::size_t before = parser.ScanPosition();
  parser.MoreToCome = true;
  EXPECT_EQ(parser.NextToken(), itIncomplete) << "the rest of the value is still to come";
  // An incomplete value consumes nothing, so once more text is appended the scan can start again
  // at the same quote.
  EXPECT_EQ(parser.ScanPosition(), before);
  parser.MoreToCome = false;
  // Without MoreToCome, the same unclosed quote is an error rather than a wait.
  const TEngineErrorReport error = CatchEngineError([&] { parser.NextToken(); });
  EXPECT_EQ(error.Message, "Expected \" but instead found \"ope in import data");
  EXPECT_EQ(error.Line, 11);
}

// Rows read the way the importing cursor reads them: values and empty
// fields between delimiters, a row per line end.
std::string ReadRows(const std::string& text, char quote) {
  TImportParser parser(nullptr);
  parser.Delimiter = ',';
  parser.SetLine(text);
  // Fields are joined with 0x1f and each row ends with 0x1e, the separators the Python script
  // below uses, so the two outputs compare as plain strings.
  std::string out;
  std::vector<std::string> row;
  std::string field;
  // pending marks that the current field holds a value. seen marks that the row has any item at
  // all, so a blank line still ends as an empty row, as csv.reader yields an empty list for a
  // blank line.
  bool pending = false;
  bool seen = false;
  auto endRow = [&] {
    // The last field is added only when the row has any item: "a," ends as a and an empty field,
    // while a blank line ends with no field at all.
    if (seen) row.push_back(pending ? field : "");
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "\x1f" : "") + row[i];
    out += "\x1e";
    row.clear();
    field.clear();
    pending = seen = false;
  };
  bool afterCr = false;
  for (;;) {
    const int type = parser.NextToken();
    // csv treats CR LF as one line end, so the LF that follows a CR ends no second row.
    if (type == 10 && afterCr) {
      // CR LF is one line end.
      afterCr = false;
      parser.NextLine();
      continue;
    }
    afterCr = type == 13;
    if (type == itValue || type == itSingleQuoted || type == itDoubleQuoted) {
      // A quoted field must come back as the kind of quote the generated text uses; a plain value
      // may still hold the other quote.
      EXPECT_TRUE(type == itValue || type == (quote == '"' ? itDoubleQuoted : itSingleQuoted));
      field = parser.TokenString();
      pending = seen = true;
    } else if (type == ',') {
      row.push_back(pending ? field : "");
      field.clear();
      pending = false;
      seen = true;
    } else if (type == 13 || type == 10) {
      endRow();
      parser.NextLine();
    } else {
      // A text that ends in a line end leaves nothing open here, matching csv.reader, which yields
      // no row after the last line end.
      if (seen) endRow();
      break;
    }
  }
  return out;
}

// Builds sixty lines of zero to four fields, each empty, plain or quoted, and ends each line with
// a randomly chosen CR LF, LF or CR. A line of zero fields is a blank line.
std::string RandomCsv(std::mt19937& random, char quote) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  // Plain values keep blanks and quote characters that do not open the field, which csv reads
  // literally.
  static const char* const kPlain[] = {"a", "abc", "x y", "trailing  ", "1.5", "it's", "a\"b", "%", "-"};
  // Quoted values hold delimiters, doubled quotes, blanks, the empty string, and CR LF, LF and CR
  // line breaks.
  static const char* const kQuoted[] = {"a,b",  "say \"\"hi\"\"", "  padded  ", "",
                                        "x,,y", "o''k",           "'",          "a \"\"b\"\" c",
                                        "two\r\nlines", "a\nb,\rc"};
  static const char* const kEnds[] = {"\r\n", "\n", "\r"};
  std::string text;
  for (int line = 0; line < 60; ++line) {
    const int fields = pick(5);
    for (int f = 0; f < fields; ++f) {
      if (f > 0) text += ',';
      switch (pick(3)) {
        case 0: break;  // an empty field
        case 1: text += kPlain[pick(9)]; break;
        default: {
          std::string inside = kQuoted[pick(10)];
          if (quote == '\'') {
            // The same texts with the roles of the two quotes exchanged.
            for (char& c : inside) c = c == '"' ? '\'' : c == '\'' ? '"' : c;
          }
          text += quote + inside + quote;
          break;
        }
      }
    }
    text += kEnds[pick(3)];
  }
  return text;
}

TEST(ImportParserTest, ReadsDelimitedTextAsPythonsCsvModuleDoes) {
  PICTOVA_REQUIRE_TOOL("python3");
  // The script decodes the bytes as latin-1 so each byte stays one character. It passes newline=''
  // so csv.reader sees the raw line ends, and uses strict mode so a malformed quote raises instead
  // of being accepted.
  const char* script = R"(
import csv, io, sys
data = sys.stdin.buffer.read().decode('latin-1')
quote = sys.argv[1]
out = []
for row in csv.reader(io.StringIO(data, newline=''), quotechar=quote, doublequote=True, strict=True):
    out.append('\x1f'.join(row) + '\x1e')
sys.stdout.buffer.write(''.join(out).encode('latin-1'))
)";
  // A fixed seed makes the ten texts, five per quote character, the same on every run.
  std::mt19937 random(99);
  for (const char quote : {'"', '\''}) {
    for (int round = 0; round < 5; ++round) {
      const std::string text = RandomCsv(random, quote);
      const pictova::test::RunResult python = pictova::test::Python(script, {std::string(1, quote)}, text);
      ASSERT_TRUE(python.ok()) << python.err;
      // On a mismatch the generated text is printed so the case can be replayed.
      EXPECT_EQ(ReadRows(text, quote), python.out) << text;
    }
  }
}

}  // namespace
}  // namespace pictova::db::test
