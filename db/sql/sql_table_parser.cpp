// The statement parser, second half: the grammar of the table, index,
// maintenance and transaction statements. Names are checked against tables
// later, by validation; every fault of the text is the parse error at the
// offending token.

#include <algorithm>
#include <cstring>

#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "db/core/number_texts.h"
#include "db/core/path_names.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_statement.h"

namespace pictova::db {

namespace {

// A REDEFINE column name followed by one of these words keeps its name.
const std::vector<std::string> kRedefineStops = {
    "AT",       "DESCRIPTION", "NOT",  "NULLABLE", "DEFAULT", "MIN",     "MINIMUM", "MAX",
    "MAXIMUM",  "CHARCASE",    "COMPRESS", "TEXT", "STOP",    "SPACE",   "INCLUDE", "INDEX",
    "BLOB",     "LOCALE",      "ENCRYPTED", "USER", "LAST",   "NOBACKUP"};
// Words that end the column list of CREATE TABLE.
const std::vector<std::string> kColumnListStops = {"CONSTRAINT",  "PRIMARY", "UNIQUE", "NOCASE",    "TEXT",
                                                   "DESCRIPTION", "BLOB",    "LOCALE", "ENCRYPTED", "USER"};

// True when the current token is any of the words. It never advances the parser.
bool AnyKeyword(const TExpressionParser& parser, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) { return parser.TokenIsKeyword(word); });
}

}  // namespace

// A missing word raises an "expected" error naming it; a matching word is consumed.
void TDataQuery::ExpectKeyword(const char* word) {
  if (!Parser().TokenIsKeyword(word)) RaiseExpected(word);
  Parser().NextToken();
}

// The token must be an integer token and must also fit an int32. For example, 3000000000 is an
// integer token, but TryTextToInt32 fails on it, so "Integer" is reported as expected.
std::int32_t TDataQuery::ParseInteger() {
  TExpressionParser& parser = Parser();
  std::int32_t value = 0;
  if (!parser.TokenIs(ttInteger) || !TryTextToInt32(parser.TokenText(), value)) RaiseExpected("Integer");
  parser.NextToken();
  return value;
}

// The name is read as TokenString, so the value is returned without the token's quoting; what
// names the error is the caller's text.
std::string TDataQuery::ParseName(const char* what) {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsName()) RaiseExpected(what);
  std::string name = parser.TokenString();
  parser.NextToken();
  return name;
}

// IF must be followed by EXISTS. Without IF the parser is not moved and false is returned.
bool TDataQuery::ParseIfExists() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("IF")) return false;
  parser.NextToken();
  ExpectKeyword("EXISTS");
  return true;
}

// IF commits the parse to NOT EXISTS. A bare IF is an error, not a fallback.
bool TDataQuery::ParseIfNotExists() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("IF")) return false;
  parser.NextToken();
  ExpectKeyword("NOT");
  ExpectKeyword("EXISTS");
  return true;
}

// Columns and their options.

TTokenTree TDataQuery::ParseColumnName() {
  // The end of the text gets its own "column name" error before parsing. ParsePrimary reads one
  // primary expression, and CheckIsColumn rejects anything that is not a column reference.
  if (Parser().TokenIs(ttEnd)) RaiseExpected("column name");
  TTokenTree token = Parser().ParsePrimary(0);
  Verifier().CheckIsColumn(*token);
  return token;
}

// With required false, a missing type makes ParseDataType return false, and the field is left
// untouched. This is how REDEFINE and DROP items skip the type.
bool TDataQuery::ParseColumnType(TCreateField& field, bool required) {
  TExpressionParser& parser = Parser();
  if (required && parser.TokenIs(ttEnd)) RaiseExpected("SQL data type");
  parser.SavePosition();
  TTokenTree type = parser.NewToken();
  if (!parser.ParseDataType(*type, 0, !required)) return false;
  // A text or byte column has the length it is given: none is no length.
  const bool sized = (type->DataType == fldString && type->SubType != fldstGuid) || type->DataType == fldBytes ||
                     type->DataType == fldVarBytes;
  // String (except GUID), bytes and varbytes types need an explicit length argument. For example,
  // VARCHAR with no parentheses is rejected at the type token.
  if (sized && type->GetArgument(1) == nullptr) {
    Verifier().RaiseAtToken(*type, "Length argument must be greater than 0 and less than or equal to 512");
  }
  Verifier().CheckTypeLengthAndScale(*type);
  field.TypeGiven = true;
  field.DataType = type->DataType;
  field.SubType = type->SubType;
  // Size and Scale are reset, so a REDEFINE that gives a new type keeps none of the old one's size
  // or scale.
  field.Size = 0;
  field.Scale = 0;
  // For strings, DataSize counts the terminating byte: a DataSize of 21 stores Size 20, the
  // character count the header describes. GUID strings take this path too.
  if (type->DataType == fldString) field.Size = static_cast<std::uint16_t>(type->DataSize - 1);
  if (type->DataType == fldBytes || type->DataType == fldVarBytes) {
    field.Size = static_cast<std::uint16_t>(type->DataSize);
  }
  // Only BCD keeps a scale; every other type stores 0.
  if (type->DataType == fldBcd) field.Scale = type->Scale;
  return true;
}

void TDataQuery::ParseColumnDefinition(TCreateField& field, bool typeRequired) {
  TExpressionParser& parser = Parser();
  // MarkClauseStart and ClauseText capture the source text of the name and type for the field's
  // Text.
  parser.MarkClauseStart();
  field.Token = ParseColumnName();
  field.ColumnName = field.Token->ColumnName;
  ParseColumnType(field, typeRequired);
  field.Text = parser.ClauseText();
}

// The current token's string is taken as the description; one longer than MaxShortStringLength is
// an invalid expression.
std::string TDataQuery::ParseDescription() {
  TExpressionParser& parser = Parser();
  std::string text = parser.TokenString();
  if (text.size() > MaxShortStringLength) parser.RaiseInvalidExpression();
  parser.NextToken();
  return text;
}

std::string TDataQuery::ParseConstantValue(const char* what) {
  TExpressionParser& parser = Parser();
  static const std::vector<std::string> kWords = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
                                                   "CURRENT_GUID", "TRUE",         "FALSE"};
  std::string value;
  // A leading sign is kept as text and joined to the next token. For example, "-" then "5" gives
  // the value "-5".
  if (parser.TokenIs('-') || parser.TokenIs('+')) {
    value = parser.TokenText();
    parser.NextToken();
  } else if (!AnyKeyword(parser, kWords) && !parser.TokenIsString() && !parser.TokenIs(ttInteger) &&
             !parser.TokenIs(ttFloat)) {
    RaiseExpected(what);
  }
  // String tokens contribute their content, and other tokens their raw text, so TRUE is stored as
  // the keyword's text. The length limit applies to the joined value.
  value += parser.TokenIsString() ? parser.TokenString() : parser.TokenText();
  if (value.size() > MaxShortStringLength) parser.RaiseInvalidExpression();
  parser.NextToken();
  return value;
}

// The definition records the position of the current token for later errors. Each definition is
// owned by createIndexes_ through a unique_ptr, so the returned reference stays valid as more
// definitions are added.
TCreateIndex& TDataQuery::NewIndexDefinition() {
  auto index = std::make_unique<TCreateIndex>(*this);
  index->Line = Parser().CurrentLine();
  index->Column = Parser().CurrentColumn();
  Clauses().createIndexes_.push_back(std::move(index));
  return *Clauses().createIndexes_.back();
}

// The options are read in this fixed order: DESCRIPTION, NOT NULL or NULLABLE, PRIMARY KEY or
// UNIQUE, DEFAULT, MIN, MAX, CHARCASE, COMPRESS. Each appears at most once, and one written out of
// order is left for the caller's next check.
void TDataQuery::ParseColumnOptions(TCreateField& field) {
  TExpressionParser& parser = Parser();
  if (parser.TokenIsKeyword("DESCRIPTION")) {
    parser.NextToken();
    field.Description = ParseDescription();
    field.DescriptionGiven = true;
  }
  if (parser.TokenIsKeyword("NOT")) {
    parser.NextToken();
    ExpectKeyword("NULL");
    field.Required = true;
    field.NullabilityGiven = true;
  } else if (parser.TokenIsKeyword("NULLABLE")) {
    parser.NextToken();
    field.Required = false;
    field.NullabilityGiven = true;
  }
  if (parser.TokenIsKeyword("PRIMARY") || parser.TokenIsKeyword("UNIQUE")) {
    const bool primary = parser.TokenIsKeyword("PRIMARY");
    TCreateIndex& index = NewIndexDefinition();
    // An index written with an ALTER TABLE item is that item's addition.
    index.Add = field.Add || field.Redefine;
    parser.NextToken();
    // A column's PRIMARY KEY gets no name, while UNIQUE names the index after the column.
    if (primary) {
      ExpectKeyword("KEY");
      index.PrimaryKey = true;
    } else {
      index.Name = field.ColumnName;
      index.Unique = true;
    }
    // The index column receives its own copy of the column token, with the copy's arguments freed
    // and cleared, so both records own separate trees.
    auto column = std::make_unique<TCreateIndexField>(*this);
    column->Token = CopyTokenTree(field.Token.get());
    for (TExpToken*& argument : column->Token->Arguments) FreeTokenTree(argument);
    column->Token->Arguments.clear();
    column->ColumnName = field.ColumnName;
    column->Text = field.ColumnName;
    index.Fields.push_back(std::move(column));
  }
  if (parser.TokenIsKeyword("DEFAULT")) {
    parser.NextToken();
    field.DefaultValue = ParseConstantValue("default expression");
    field.DefaultValueGiven = true;
  }
  if (parser.TokenIsKeyword("MIN") || parser.TokenIsKeyword("MINIMUM")) {
    parser.NextToken();
    field.MinValue = ParseConstantValue("minimum expression");
    field.MinValueGiven = true;
  }
  if (parser.TokenIsKeyword("MAX") || parser.TokenIsKeyword("MAXIMUM")) {
    parser.NextToken();
    field.MaxValue = ParseConstantValue("maximum expression");
    field.MaxValueGiven = true;
  }
  if (parser.TokenIsKeyword("CHARCASE")) {
    parser.NextToken();
    if (parser.TokenIsKeyword("UPPER")) {
      field.CharCase = ccUpper;
    } else if (parser.TokenIsKeyword("LOWER")) {
      field.CharCase = ccLower;
    } else if (parser.TokenIsKeyword("NOCHANGE")) {
      field.CharCase = ccNoChange;
    } else {
      RaiseExpected("UPPER, LOWER, or NOCHANGE");
    }
    parser.NextToken();
    field.CharCaseGiven = true;
  }
  if (parser.TokenIsKeyword("COMPRESS")) {
    parser.NextToken();
    const std::int32_t line = parser.CurrentLine();
    const std::int32_t column = parser.CurrentColumn();
    const std::int32_t level = ParseInteger();
    // The position is captured before ParseInteger consumes the number, so the range error points
    // at the number itself; 256 and above are rejected.
    if (level > 255) Verifier().RaiseAt(line, column, "Compression level out of range");
    field.Compression = static_cast<std::uint8_t>(level);
    field.CompressionGiven = true;
  }
}

// Indexes.

void TDataQuery::ParseIndexColumn(TCreateIndex& index) {
  // Direction defaults to ascending; ASC and ASCENDING are accepted and change nothing. Text
  // covers the name and any direction word.
  TExpressionParser& parser = Parser();
  auto column = std::make_unique<TCreateIndexField>(*this);
  parser.MarkClauseStart();
  column->Token = ParseColumnName();
  column->ColumnName = column->Token->ColumnName;
  if (parser.TokenIsKeyword("ASC") || parser.TokenIsKeyword("ASCENDING")) {
    parser.NextToken();
  } else if (parser.TokenIsKeyword("DESC") || parser.TokenIsKeyword("DESCENDING")) {
    column->Descending = true;
    parser.NextToken();
  }
  column->Text = parser.ClauseText();
  index.Fields.push_back(std::move(column));
}

// The parentheses are required, and at least one column must be given.
void TDataQuery::ParseIndexColumnList(TCreateIndex& index) {
  TExpressionParser& parser = Parser();
  parser.SkipExpected('(');
  do {
    ParseIndexColumn(index);
  } while (parser.SkipIf(','));
  parser.SkipExpected(')');
}

// UNIQUE must come before NOCASE; written the other way round, UNIQUE is left unread.
void TDataQuery::ParseIndexFlags(TCreateIndex& index) {
  TExpressionParser& parser = Parser();
  if (parser.TokenIsKeyword("UNIQUE")) {
    index.Unique = true;
    parser.NextToken();
  }
  if (parser.TokenIsKeyword("NOCASE")) {
    index.NoCase = true;
    parser.NextToken();
  }
}

// Compression is reset first, so an index without COMPRESS ends at icNone. NONE is accepted and
// consumed like the other words.
void TDataQuery::ParseIndexCompression(TCreateIndex& index) {
  TExpressionParser& parser = Parser();
  index.Compression = icNone;
  if (!parser.TokenIsKeyword("COMPRESS")) return;
  parser.NextToken();
  if (parser.TokenIsKeyword("FULL")) {
    index.Compression = icFull;
  } else if (parser.TokenIsKeyword("DUPBYTE")) {
    index.Compression = icDuplicates;
  } else if (parser.TokenIsKeyword("TRAILBYTE")) {
    index.Compression = icTrailing;
  } else if (!parser.TokenIsKeyword("NONE")) {
    RaiseExpected("FULL, DUPBYTE, TRAILBYTE, or NONE");
  }
  parser.NextToken();
}

// ParseIndexFlags runs before PRIMARY KEY, so flags are written ahead of the key, as in NOCASE
// PRIMARY KEY (a).
void TDataQuery::ParsePrimaryKey(TCreateIndex& index) {
  TExpressionParser& parser = Parser();
  if (parser.TokenIsKeyword("CONSTRAINT")) {
    // The constraint's name is not kept.
    parser.NextToken();
    // The second NextToken skips the constraint name without checking what kind of token it is.
    parser.NextToken();
  }
  ParseIndexFlags(index);
  ExpectKeyword("PRIMARY");
  ExpectKeyword("KEY");
  index.PrimaryKey = true;
  ParseIndexColumnList(index);
  ParseIndexCompression(index);
}

// Table options.

void TDataQuery::ParseTextIndex() {
  TExpressionParser& parser = Parser();
  // The position is recorded at TEXT for later errors. A second TEXT INDEX replaces the first, and
  // TEXT INDEX () gives an index with no columns.
  if (parser.TokenIsKeyword("TEXT")) {
    auto index = std::make_unique<TCreateIndex>(*this);
    index->Line = parser.CurrentLine();
    index->Column = parser.CurrentColumn();
    parser.NextToken();
    ExpectKeyword("INDEX");
    parser.SkipExpected('(');
    if (!parser.SkipIf(')')) {
      do {
        ParseIndexColumn(*index);
      } while (parser.SkipIf(','));
      parser.SkipExpected(')');
    }
    Clauses().textIndex_ = std::move(index);
  }
  if (parser.TokenIsKeyword("STOP")) {
    parser.NextToken();
    ExpectKeyword("WORDS");
    Clauses().stopWords_.clear();
    const std::string words = ParseStringConstant();
    std::size_t at = 0;
    // The list is split on single spaces, and empty pieces are skipped. For "a  the" (size 6): "a"
    // is taken from 0 to 1, the piece from 2 to 2 is empty, then "the" is taken from 3 to 6,
    // because find returns npos and min makes it 6.
    while (at < words.size()) {
      const std::size_t blank = std::min(words.find(' ', at), words.size());
      if (blank > at) Clauses().stopWords_.push_back(words.substr(at, blank - at));
      at = blank + 1;
    }
    Clauses().stopWordsGiven_ = true;
  }
  if (parser.TokenIsKeyword("SPACE")) {
    parser.NextToken();
    ExpectKeyword("CHARS");
    Clauses().spaceChars_ = StringToCharSet(ParseStringConstant());
    Clauses().spaceCharsGiven_ = true;
  }
  if (parser.TokenIsKeyword("INCLUDE")) {
    parser.NextToken();
    ExpectKeyword("CHARS");
    Clauses().includeChars_ = StringToCharSet(ParseStringConstant());
    Clauses().includeCharsGiven_ = true;
  }
}

// Constants joined by + or ||, worked out at once. The whole value is kept:
// a long stop-word list is the list the user wrote.
std::string TDataQuery::ParseStringConstant() {
  // ParseAdditive reads a chain of + or || operands, which VerifyTextConstant checks and
  // EvaluateExpression folds into one value.
  TTokenTree value = Parser().ParseAdditive(0);
  VerifyTextConstant(*value, true);
  EvaluateExpression(*value, nullptr, locale_, nullptr);
  // A NULL result yields an empty string.
  if (value->IsNull) return {};
  const auto* text = reinterpret_cast<const char*>(value->Data);
  // strnlen stops at the first zero byte or at DataSize, whichever comes first. A negative
  // DataSize is treated as 0.
  return std::string(text, strnlen(text, static_cast<std::size_t>(std::max(value->DataSize, 0))));
}

char TDataQuery::ParseCharConstant() {
  TTokenTree value = Parser().ParsePrimary(0);
  Verifier().CheckIsConstant(*value);
  VerifyTextConstant(*value, false);
  // An empty value, or one starting with a zero byte, is rejected. Otherwise only the first byte
  // is used: 'ab' gives 'a'.
  if (value->DataSize < 1 || value->Data[0] == 0) Verifier().RaiseExpected(*value, "character");
  return static_cast<char>(value->Data[0]);
}

// A tree of constants typed and checked to give text (NULL only where
// allowed); no column may be named.
void TDataQuery::VerifyTextConstant(TExpToken& value, bool nullAllowed) {
  // The bmNone binder is the column callback while verifying. The callback is cleared afterwards,
  // so later verifications do not use this binder.
  TBinder noColumns(*this, TBinder::bmNone);
  TExpressionVerifier& verifier = Verifier();
  verifier.SetColumnCallback(&noColumns);
  verifier.VerifyExpression(value, nullAllowed, false);
  verifier.SetColumnCallback(nullptr);
  verifier.CheckTypeIn(value, tsText, nullAllowed);
}

void TDataQuery::ParseSizeClause(const char* first, const char* second, std::uint32_t& size, bool& given) {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword(first)) return;
  parser.NextToken();
  ExpectKeyword(second);
  ExpectKeyword("SIZE");
  // max with 0 keeps a negative integer from wrapping when it is cast to uint32.
  size = static_cast<std::uint32_t>(std::max(ParseInteger(), 0));
  given = true;
}

void TDataQuery::ParseIndexPageSize() {
  ParseSizeClause("INDEX", "PAGE", Clauses().indexPageSize_, Clauses().indexPageSizeGiven_);
}

void TDataQuery::ParseBlobBlockSize() {
  ParseSizeClause("BLOB", "BLOCK", Clauses().blobBlockSize_, Clauses().blobBlockSizeGiven_);
}

void TDataQuery::ParseUserVersion() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("USER")) return;
  parser.NextToken();
  const bool major = parser.TokenIsKeyword("MAJOR");
  if (!major && !parser.TokenIsKeyword("MINOR")) RaiseExpected("MAJOR or MINOR");
  parser.NextToken();
  ExpectKeyword("VERSION");
  const std::int32_t line = parser.CurrentLine();
  const std::int32_t column = parser.CurrentColumn();
  const std::int32_t version = ParseInteger();
  // Versions above 0xFFFF, for example 65536, are rejected at the number's position captured
  // before parsing.
  if (version > 0xFFFF) Verifier().RaiseAt(line, column, "Version number out of range");
  if (major) {
    Clauses().userMajorVersion_ = static_cast<std::uint16_t>(version);
    Clauses().userMajorVersionGiven_ = true;
  } else {
    Clauses().userMinorVersion_ = static_cast<std::uint16_t>(version);
    Clauses().userMinorVersionGiven_ = true;
  }
}

void TDataQuery::ParseLastAutoInc() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("LAST")) return;
  parser.NextToken();
  ExpectKeyword("AUTOINC");
  Clauses().lastAutoIncValue_ = ParseInteger();
  // Among the options parsed in this file, only LAST AUTOINC sets structureChanged_, so ALTER
  // TABLE with just this option still rewrites the table.
  Clauses().structureChanged_ = true;
}

// The options must appear in this order, each at most once. The exception is USER: the two calls
// allow both MAJOR and MINOR, in either order.
void TDataQuery::ParseTableOptions() {
  TExpressionParser& parser = Parser();
  ParseTextIndex();
  if (parser.TokenIsKeyword("DESCRIPTION")) {
    parser.NextToken();
    Clauses().description_ = ParseDescription();
    Clauses().descriptionGiven_ = true;
  }
  ParseIndexPageSize();
  ParseBlobBlockSize();
  ParseLocale();
  ParseEncryption();
  ParseUserVersion();
  ParseUserVersion();
  ParseLastAutoInc();
}

void TDataQuery::ParseNoBackup() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("NOBACKUP")) return;
  // The flag is set before the keyword is consumed; nothing else depends on this order.
  Clauses().noBackup_ = true;
  parser.NextToken();
}

void TDataQuery::ParseAlterTableOptions() {
  ParseTableOptions();
  ParseNoBackup();
}

// The statements.

void TDataQuery::ParseCreateTable() {
  TExpressionParser& parser = Parser();
  Clauses().ifNotExists_ = ParseIfNotExists();
  intoTable_ = ParseTableName();
  parser.SkipExpected('(');
  // The loop ends at ')' or at a word that opens a table-level clause or option.
  while (!parser.TokenIs(')') && !AnyKeyword(parser, kColumnListStops)) {
    auto field = std::make_unique<TCreateField>(*this);
    TCreateField& added = *field;
    // Each field is stored before it is parsed, so the record is already owned by Clauses() when
    // an error is raised part-way through it.
    Clauses().createFields_.push_back(std::move(field));
    ParseColumnDefinition(added, true);
    // Options are skipped when a comma follows the type directly.
    if (!parser.TokenIs(',')) ParseColumnOptions(added);
    // Without a comma, the column list is over; what follows must be a key clause, options or ')'.
    if (!parser.SkipIf(',')) break;
  }
  if (parser.TokenIsKeyword("CONSTRAINT") || parser.TokenIsKeyword("PRIMARY") || parser.TokenIsKeyword("UNIQUE") ||
      parser.TokenIsKeyword("NOCASE")) {
    // The table's key clause begins at any of its four opening words. Options and ')' follow it
    // inside the parentheses.
    ParsePrimaryKey(NewIndexDefinition());
  }
  ParseTableOptions();
  parser.SkipExpected(')');
  ExpectEndOfStatement();
}

void TDataQuery::ParseAlterTable() {
  TExpressionParser& parser = Parser();
  Clauses().ifExists_ = ParseIfExists();
  intoTable_ = ParseTableName();
  while (parser.TokenIsKeyword("ADD") || parser.TokenIsKeyword("REDEFINE") || parser.TokenIsKeyword("DROP")) {
    const bool add = parser.TokenIsKeyword("ADD");
    const bool redefine = parser.TokenIsKeyword("REDEFINE");
    parser.NextToken();
    // After DROP, only CONSTRAINT or PRIMARY make an index item; DROP UNIQUE is parsed as a column
    // item.
    const bool indexItem = parser.TokenIsKeyword("CONSTRAINT") || parser.TokenIsKeyword("PRIMARY") ||
                           ((add || redefine) && (parser.TokenIsKeyword("UNIQUE") || parser.TokenIsKeyword("NOCASE")));
    if (indexItem) {
      TCreateIndex& index = NewIndexDefinition();
      index.Add = add;
      index.Redefine = redefine;
      index.Drop = !add && !redefine;
      // DROP allows only the primary key, written as PRIMARY KEY, optionally after CONSTRAINT and
      // a name; no column list follows.
      if (index.Drop) {
        if (parser.TokenIsKeyword("CONSTRAINT")) {
          parser.NextToken();
          parser.NextToken();
        }
        ExpectKeyword("PRIMARY");
        ExpectKeyword("KEY");
        index.PrimaryKey = true;
      } else {
        ParsePrimaryKey(index);
      }
    } else {
      if (parser.TokenIsKeyword("COLUMN")) parser.NextToken();
      auto item = std::make_unique<TCreateField>(*this);
      TCreateField& field = *item;
      Clauses().createFields_.push_back(std::move(item));
      field.Add = add;
      field.Redefine = redefine;
      field.Drop = !add && !redefine;
      if (add) {
        field.IfNotExists = ParseIfNotExists();
        ParseColumnDefinition(field, true);
      } else if (redefine) {
        field.IfExists = ParseIfExists();
        ParseColumnDefinition(field, false);
        // A new name is read unless the item ends or a stop word follows. For example, "REDEFINE a
        // b VARCHAR(10)" renames a to b and gives b's type, while "REDEFINE a NOT NULL" keeps the
        // name a.
        if (!parser.TokenIs(ttEnd) && !parser.TokenIs(';') && !parser.TokenIs(',') &&
            !AnyKeyword(parser, kRedefineStops)) {
          parser.MarkClauseStart();
          field.NewToken = ParseColumnName();
          field.NewColumnName = field.NewToken->ColumnName;
          ParseColumnType(field, false);
        }
      } else {
        field.IfExists = ParseIfExists();
        // DROP parses into a throwaway record and moves over only the token, name and text, so a
        // type written after the column is not kept on the drop item.
        TCreateField ignored(*this);
        ParseColumnDefinition(ignored, false);
        field.Token = std::move(ignored.Token);
        field.ColumnName = ignored.ColumnName;
        field.Text = ignored.Text;
      }
      // DROP items, and items followed directly by a comma, take no AT position or column options.
      if (!field.Drop && !parser.TokenIs(',')) {
        if (parser.TokenIsKeyword("AT")) {
          parser.NextToken();
          const std::int32_t line = parser.CurrentLine();
          const std::int32_t column = parser.CurrentColumn();
          const std::int32_t at = ParseInteger();
          // The range 0 to 65535 is accepted; the header treats 0 as no position.
          if (at < 0 || at > 0xFFFF) Verifier().RaiseAt(line, column, "Column position out of range");
          field.At = static_cast<std::uint16_t>(at);
        }
        ParseColumnOptions(field);
      }
    }
    if (!parser.SkipIf(',')) break;
  }
  ParseAlterTableOptions();
  ExpectEndOfStatement();
}

// Only an optional IF EXISTS and the table name are parsed.
void TDataQuery::ParsePlainTableStatement() {
  Clauses().ifExists_ = ParseIfExists();
  intoTable_ = ParseTableName();
  ExpectEndOfStatement();
}

void TDataQuery::ParseOptimizeTable() {
  TExpressionParser& parser = Parser();
  Clauses().ifExists_ = ParseIfExists();
  intoTable_ = ParseTableName();
  if (parser.TokenIsKeyword("ON")) {
    parser.NextToken();
    Clauses().indexName_ = ParseName("index name");
  }
  // NOBACKUP comes after any ON clause.
  ParseNoBackup();
  ExpectEndOfStatement();
}

void TDataQuery::ParseTextTransfer(const char* direction) {
  TExpressionParser& parser = Parser();
  Clauses().ifExists_ = ParseIfExists();
  intoTable_ = ParseTableName();
  if (parser.TokenIsKeyword("EXCLUSIVE")) {
    Clauses().exclusiveTransfer_ = true;
    parser.NextToken();
  }
  // direction is the keyword that precedes the file name. The file's position is recorded before
  // its name for errors raised later about the file.
  ExpectKeyword(direction);
  Clauses().fileLine_ = parser.CurrentLine();
  Clauses().fileColumn_ = parser.CurrentColumn();
  Clauses().fileName_ = ParseName("file name");
  // The clauses must appear in this order: DELIMITER, WITH HEADERS, COLUMNS, DATE, TIME, DECIMAL.
  ParseDelimiter();
  ParseWithHeaders();
  ParseColumnList();
  ParseDateTimeFormats();
  if (parser.TokenIsKeyword("DECIMAL")) {
    parser.NextToken();
    Clauses().decimalSeparator_ = ParseCharConstant();
  }
  ExpectEndOfStatement();
}

void TDataQuery::ParseDelimiter() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("DELIMITER")) return;
  parser.NextToken();
  Clauses().delimiter_ = ParseCharConstant();
}

void TDataQuery::ParseWithHeaders() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("WITH")) return;
  parser.NextToken();
  ExpectKeyword("HEADERS");
  Clauses().withHeaders_ = true;
}

void TDataQuery::ParseColumnList() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("COLUMNS")) return;
  parser.NextToken();
  // The vector is created on the first COLUMNS clause and appended to afterwards. The executor
  // copies it only when it is non-null.
  if (Clauses().columns_ == nullptr) Clauses().columns_ = std::make_unique<std::vector<std::string>>();
  parser.SkipExpected('(');
  do {
    Clauses().columns_->push_back(ParseName("column name"));
  } while (parser.SkipIf(','));
  parser.SkipExpected(')');
}

void TDataQuery::ParseDateTimeFormats() {
  TExpressionParser& parser = Parser();
  if (parser.TokenIsKeyword("DATE")) {
    parser.NextToken();
    // Both formats must be string literals, and DATE comes before TIME.
    if (!parser.TokenIsString()) RaiseExpected("date format string");
    Clauses().dateFormat_ = parser.TokenString();
    parser.NextToken();
  }
  if (parser.TokenIsKeyword("TIME")) {
    parser.NextToken();
    if (!parser.TokenIsString()) RaiseExpected("time format string");
    Clauses().timeFormat_ = parser.TokenString();
    parser.NextToken();
  }
}

void TDataQuery::ParseRepairTable() {
  TExpressionParser& parser = Parser();
  Clauses().ifExists_ = ParseIfExists();
  intoTable_ = ParseTableName();
  if (parser.TokenIsKeyword("FORCEINDEXREBUILD")) {
    Clauses().forceIndexRebuild_ = true;
    parser.NextToken();
  }
  ExpectEndOfStatement();
}

void TDataQuery::ParseRenameTable() {
  Clauses().ifExists_ = ParseIfExists();
  intoTable_ = ParseTableName();
  ExpectKeyword("TO");
  Clauses().renameTarget_ = ParseTableName();
  ExpectEndOfStatement();
}

void TDataQuery::ParseCreateIndex() {
  TExpressionParser& parser = Parser();
  TCreateIndex& index = NewIndexDefinition();
  // Flags already recorded in Clauses() are combined with any flags written here, and the combined
  // values are stored back.
  index.Unique = Clauses().uniqueIndex_;
  index.NoCase = Clauses().noCaseIndex_;
  ParseIndexFlags(index);
  // When either flag is set, the INDEX keyword is still ahead and must follow.
  if (index.Unique || index.NoCase) ExpectKeyword("INDEX");
  Clauses().uniqueIndex_ = index.Unique;
  Clauses().noCaseIndex_ = index.NoCase;
  Clauses().ifNotExists_ = ParseIfNotExists();
  // The position is re-recorded at the index name, so errors about the index point at its name.
  index.Line = parser.CurrentLine();
  index.Column = parser.CurrentColumn();
  index.Name = ParseName("index name");
  ExpectKeyword("ON");
  intoTable_ = ParseTableName();
  ParseIndexColumnList(index);
  ParseIndexCompression(index);
  ExpectEndOfStatement();
}

void TDataQuery::ParseDropIndex() {
  TExpressionParser& parser = Parser();
  Clauses().ifExists_ = ParseIfExists();
  intoTable_ = ParseTableName();
  // The index is named after a dot that follows the table name.
  if (parser.SkipIf('.')) Clauses().indexName_ = ParseName("index name");
  ExpectEndOfStatement();
}

void TDataQuery::ParseStartTransaction() {
  TExpressionParser& parser = Parser();
  // The list is cleared first; WITH lists one or more table names, separated by commas.
  Clauses().transactionTables_.clear();
  if (parser.TokenIsKeyword("WITH")) {
    parser.NextToken();
    do {
      Clauses().transactionTables_.push_back(ParseTableName());
    } while (parser.SkipIf(','));
  }
  ExpectEndOfStatement();
}

void TDataQuery::ParseRollback() {
  TExpressionParser& parser = Parser();
  // WORK is optional and has no effect.
  if (parser.TokenIsKeyword("WORK")) parser.NextToken();
  ExpectEndOfStatement();
}

void TDataQuery::ParseCommit() {
  TExpressionParser& parser = Parser();
  if (parser.TokenIsKeyword("WORK")) parser.NextToken();
  // FLUSH, allowed after the optional WORK, sets flush_, which ExecuteCommit passes to the commit.
  if (parser.TokenIsKeyword("FLUSH")) {
    flush_ = true;
    parser.NextToken();
  }
  ExpectEndOfStatement();
}

}  // namespace pictova::db
