// The statement parser: dispatch on the leading keywords, and the grammar of
// SELECT, INSERT, UPDATE and DELETE. Expressions inside a statement are the
// expression parser's, called with the options each clause allows; names
// are resolved and types checked later, by validation.

#include <algorithm>
#include <initializer_list>
#include <tuple>

#include "db/core/engine_error_hook.h"
#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "db/core/number_texts.h"
#include "db/core/path_names.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/engine_error.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

// What stands in the place of a password in texts and errors.
constexpr char kHiddenText[] = "********";

// Expression options of the clauses.
constexpr std::uint8_t kSelectColumnOptions = pfAggregates | pfStar | pfPredicates | pfQualifiedNames;
// Only WHERE takes sub-queries. Select columns and HAVING take aggregates. ON, VALUES and SET take
// parameters, and VALUES alone takes no qualified names.
constexpr std::uint8_t kWhereOptions = pfPredicates | pfParameters | pfSubQueries | pfQualifiedNames;
constexpr std::uint8_t kJoinOptions = pfPredicates | pfParameters | pfQualifiedNames;
constexpr std::uint8_t kHavingOptions = pfAggregates | pfQualifiedNames;
constexpr std::uint8_t kValuesOptions = pfPredicates | pfParameters;
constexpr std::uint8_t kSetValueOptions = pfPredicates | pfParameters | pfQualifiedNames;

// Words that end a FROM table's name when no correlation name follows. ParseCorrelation then
// leaves the keyword for the clause it starts instead of reading it as an alias. ParseSelect
// copies this list and adds COMMIT for INSERT ... SELECT.
const std::vector<std::string> kSelectStops = {"EXCLUSIVE", "LEFT",  "RIGHT",     "INNER",     "JOIN",
                                               "WHERE",     "ORDER", "GROUP",     "HAVING",    "TOP",
                                               "RANGE",     "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION",
                                               "INTERSECT", "EXCEPT"};
// Stop words for the sources of UPDATE ... FROM and DELETE FROM. COMMIT is here because those
// statements may end with a commit clause.
const std::vector<std::string> kChangeStops = {"EXCLUSIVE", "LEFT",   "RIGHT", "INNER",
                                               "JOIN",      "WHERE",  "COMMIT", "NOJOINOPTIMIZE"};

// The words that end a joined table's, an INSERT target's and an UPDATE
// target's name where no correlation name follows (made once: an INSERT
// is prepared for every row of a load).
const std::vector<std::string> kJoinedStops = {"EXCLUSIVE", "ON"};
// VALUES and SELECT are listed so that in "INSERT INTO t VALUES (...)" the word VALUES is not
// taken as the target's correlation name.
const std::vector<std::string> kInsertTargetStops = {"EXCLUSIVE", "VALUES", "SELECT"};
const std::vector<std::string> kUpdateTargetStops = {"EXCLUSIVE", "SET"};

// True when the current token is any one of `words`; an empty list gives false.
bool IsKeywordOf(const TExpressionParser& parser, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) { return parser.TokenIsKeyword(word); });
}

// The statements whose leading keyword is followed by TABLE.
std::uint8_t TableStatementKind(const TExpressionParser& parser) {
  // The first matching word wins. Returning 0 tells ParseStatement that the leading keyword is
  // none of these, and it goes on to DROP, START, ROLLBACK and COMMIT.
  static constexpr std::pair<const char*, std::uint8_t> kWords[] = {
      {"ALTER", skAlterTable},   {"EMPTY", skEmptyTable},   {"OPTIMIZE", skOptimizeTable},
      {"EXPORT", skExportTable}, {"IMPORT", skImportTable}, {"VERIFY", skVerifyTable},
      {"REPAIR", skRepairTable}, {"UPGRADE", skUpgradeTable}, {"RENAME", skRenameTable}};
  for (const auto& [word, kind] : kWords) {
    if (parser.TokenIsKeyword(word)) return kind;
  }
  return 0;
}

// As TrimSpaces, without a copy.
std::string_view TrimmedView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

// The text before the last backslash or colon, with trailing backslashes removed; a colon itself
// is kept. For "a\b\t" the cut is at 3, giving "a\b"; for "D:t" it gives "D:". A name with neither
// character gives an empty string.
std::string DirectoryPartOf(const std::string& name) {
  const std::size_t at = name.find_last_of("\\:");
  if (at == std::string::npos) return {};
  return RemoveTrailingBackslashes(name.substr(0, name[at] == ':' ? at + 1 : at));
}

}  // namespace

// At the end of the text the error reads "Missing what" at the current place. Otherwise the
// parser's own "expected" error is raised, at the saved position when `atSavedPosition` asks for
// it.
void TDataQuery::RaiseExpected(const std::string& what, bool atSavedPosition) const {
  TExpressionParser& parser = Parser();
  if (parser.TokenIs(ttEnd)) parser.RaiseAt("Missing " + what, parser.CurrentLine(), parser.CurrentColumn());
  parser.RaiseExpected(what, atSavedPosition);
}

void TDataQuery::RaiseAtToken(const TExpToken& token, const std::string& message) const {
  Verifier().RaiseAtToken(token, message);
}

// A query that has already produced a result is not parsed again. markStarts records where the
// statement's text begins, in the owner's text and in the parser, so StatementText and error spans
// can be cut later. For "(SELECT ...)" the paren is read first, so the text starts at SELECT and
// the closing paren is taken by ParseSelect.
void TDataQuery::ParseStatement(TDataQuery* parent) {
  if (resultProduced_) return;
  parent_ = parent;
  TExpressionParser& parser = Parser();
  const auto markStarts = [&] {
    textStart_ = owner_.TextOffset(parser.CurrentLine(), parser.CurrentColumn());
    owner_.LastSpanStart = textStart_;
    parser.MarkStart();
    parser.MarkClauseStart();
  };
  if (parser.TokenIs('(')) {
    parser.NextToken();
    markStarts();
    openedWithParen_ = true;
    if (!parser.TokenIsKeyword("SELECT")) RaiseExpected("SELECT");
    kind_ = skSelect;
  } else {
    markStarts();
    // Moves to the word after the leading keyword and maps it to a statement kind; a word not in
    // the list raises an error naming `expected`. The matched word stays the current token.
    const auto followedBy = [&](std::initializer_list<std::pair<const char*, std::uint8_t>> words,
                                const char* expected) {
      parser.NextToken();
      for (const auto& [word, code] : words) {
        if (parser.TokenIsKeyword(word)) return code;
      }
      RaiseExpected(expected);
    };
    if (parser.TokenIsKeyword("SELECT")) {
      kind_ = skSelect;
    } else if (parser.TokenIsKeyword("INSERT")) {
      kind_ = skInsert;
    } else if (parser.TokenIsKeyword("UPDATE")) {
      kind_ = skUpdate;
    } else if (parser.TokenIsKeyword("DELETE")) {
      kind_ = skDelete;
    } else if (parser.TokenIsKeyword("CREATE")) {
      // UNIQUE and NOCASE both mean CREATE INDEX. Because the word is still current afterwards,
      // the flags below can be read from it.
      kind_ = followedBy({{"TABLE", skCreateTable}, {"INDEX", skCreateIndex}, {"UNIQUE", skCreateIndex},
                          {"NOCASE", skCreateIndex}},
                         "TABLE, INDEX, UNIQUE, or NOCASE");
    } else if (const std::uint8_t tableKind = TableStatementKind(parser); tableKind != 0) {
      kind_ = followedBy({{"TABLE", tableKind}}, "TABLE");
    } else if (parser.TokenIsKeyword("DROP")) {
      kind_ = followedBy({{"TABLE", skDropTable}, {"INDEX", skDropIndex}}, "TABLE or INDEX");
    } else if (parser.TokenIsKeyword("START")) {
      kind_ = followedBy({{"TRANSACTION", skStartTransaction}}, "TRANSACTION");
    } else if (parser.TokenIsKeyword("ROLLBACK")) {
      kind_ = skRollback;
    } else if (parser.TokenIsKeyword("COMMIT")) {
      kind_ = skCommit;
    } else {
      RaiseExpected(
          "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, "
          "REPAIR, UPGRADE, START, ROLLBACK, or COMMIT");
    }
  }
  // Here the current token is the word after CREATE. So "CREATE INDEX" leaves both flags false,
  // and "CREATE UNIQUE ..." or "CREATE NOCASE ..." sets the matching one.
  if (kind_ == skCreateIndex) {
    Clauses().uniqueIndex_ = parser.TokenIsKeyword("UNIQUE");
    Clauses().noCaseIndex_ = parser.TokenIsKeyword("NOCASE");
  }
  // Steps past the statement's last leading keyword, so each Parse method starts at the first
  // token of its body. The clause span read right after covers those keywords.
  parser.NextToken();
  owner_.SetErrorContextSpan(parser.ClauseSpan());
  switch (kind_) {
    case skSelect: ParseSelect(); break;
    case skInsert: ParseInsert(); break;
    case skUpdate: ParseUpdate(); break;
    case skDelete: ParseDelete(); break;
    case skCreateTable: ParseCreateTable(); break;
    case skAlterTable: ParseAlterTable(); break;
    case skEmptyTable:
    case skVerifyTable:
    case skUpgradeTable:
    case skDropTable: ParsePlainTableStatement(); break;
    case skOptimizeTable: ParseOptimizeTable(); break;
    case skExportTable: ParseTextTransfer("TO"); break;
    case skImportTable: ParseTextTransfer("FROM"); break;
    case skRepairTable: ParseRepairTable(); break;
    case skRenameTable: ParseRenameTable(); break;
    case skCreateIndex: ParseCreateIndex(); break;
    case skDropIndex: ParseDropIndex(); break;
    case skStartTransaction: ParseStartTransaction(); break;
    case skRollback: ParseRollback(); break;
    case skCommit: ParseCommit(); break;
    default: break;
  }
  // The text ends at the owner's recorded span start plus the parser's span length since
  // MarkStart. StatementText later cuts the text with this end.
  textEnd_ = owner_.LastSpanStart + parser.SpanLength();
}

// Built on first use and cached. It stays empty when no text was spanned, and any password written
// in the span is masked.
const std::string& TDataQuery::StatementText() const {
  if (!statementTextMade_) {
    statementText_ = textEnd_ > textStart_ ? HidePasswords(owner_.Text(), textStart_, textEnd_) : std::string();
    statementTextMade_ = true;
  }
  return statementText_;
}

// The statement's text from `start` to `end` with every password written in
// it masked: the text goes into plans and sub-query tokens.
std::string TDataQuery::HidePasswords(const std::string& text, std::size_t start, std::size_t end) const {
  std::string result = text.substr(start, end - start);
  auto spans = owner_.HiddenSpans;
  std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [at, length] : spans) {
    if (at < start || at + length > end) continue;
    result.replace(at - start, length, kHiddenText);
  }
  return result;
}

// Masks the password after each ENCRYPTED WITH in raw text, keeping the opening and closing quote
// characters. Keywords are found in an uppercased copy, but text is copied from the original. For
// ENCRYPTED WITH 'ab''c', the doubled quote is read as part of the password, the scan stops at the
// last quote, and the output is ENCRYPTED WITH '********'. A password with no closing quote is
// masked to the end of the text.
std::string HideWrittenPasswords(const std::string& text) {
  const std::string upper = UpperAscii(text);
  auto skipSpaces = [&](std::size_t at) {
    while (at < text.size() && static_cast<unsigned char>(text[at]) <= ' ') ++at;
    return at;
  };
  std::string result;
  std::size_t copied = 0;
  for (std::size_t at = upper.find("ENCRYPTED"); at != std::string::npos; at = upper.find("ENCRYPTED", at + 1)) {
    // ENCRYPTED ending a longer name is no keyword.
    if (at > 0) {
      const char before = upper[at - 1];
      if ((before >= 'A' && before <= 'Z') || (before >= '0' && before <= '9') || before == '_') continue;
    }
    std::size_t next = skipSpaces(at + 9);
    // Anything but WITH after ENCRYPTED leaves the text untouched here.
    if (upper.compare(next, 4, "WITH") != 0) continue;
    next = skipSpaces(next + 4);
    if (next >= text.size() || (text[next] != '\'' && text[next] != '"' && text[next] != '[')) continue;
    const char quote = text[next] == '[' ? ']' : text[next];
    std::size_t end = next + 1;
    while (end < text.size()) {
      if (text[end] == quote) {
        // Inside '...' or "..." a doubled quote stands for one quote character. Inside [...] the
        // first ] closes the name.
        if (quote != ']' && end + 1 < text.size() && text[end + 1] == quote) {
          end += 2;
          continue;
        }
        break;
      }
      ++end;
    }
    // Copies everything up to and including the opening quote, then the mask. The closing quote is
    // copied later, because `copied` is set to its index.
    result.append(text, copied, next + 1 - copied);
    result += kHiddenText;
    copied = end;
    // The loop's at + 1 then resumes the search at the closing quote, so the password's own
    // characters are never searched for ENCRYPTED.
    at = end > at ? end - 1 : at;
  }
  result.append(text, copied, std::string::npos);
  return result;
}

// SELECT.

void TDataQuery::ParseSelect() {
  TExpressionParser& parser = Parser();
  // SELECT @@IDENTITY stands alone: no columns, FROM or options may follow it.
  if (parser.TokenIs('@')) {
    parser.NextToken();
    parser.SkipExpected('@');
    if (!parser.TokenIsKeyword("IDENTITY")) RaiseExpected("IDENTITY");
    parser.NextToken();
    identityQuery_ = true;
    ExpectEndOfStatement();
    return;
  }
  // ALL is read and ignored; only DISTINCT changes the query.
  if (parser.TokenIsKeyword("ALL")) parser.NextToken();
  if (parser.TokenIsKeyword("DISTINCT")) {
    distinct_ = true;
    parser.NextToken();
  }
  ParseSelectColumns();
  // True only for a select list of exactly one item named "*".
  exactlyStar_ = selectList_.size() == 1 && selectList_.front()->ColumnName == "*";
  ParseInto();
  if (!parser.TokenIsKeyword("FROM")) RaiseExpected("FROM");
  parser.NextToken();
  // Copied so that COMMIT is added for this query alone, leaving the shared list unchanged.
  std::vector<std::string> stops = kSelectStops;
  // The commit clause may follow the SELECT of INSERT ... SELECT, and so
  // the last operand of a set operation there.
  const bool insertSelect = subQueryKind_ == sqInsertSelect ||
                            (setOperation_ != 0 && parent_ != nullptr && parent_->subQueryKind_ == sqInsertSelect);
  if (insertSelect) stops.emplace_back("COMMIT");
  ParseSources(stops, false);
  ParseWhere();
  ParseGroupBy();
  ParseHaving();
  // A set operand takes no ORDER BY of its own. An ORDER BY after the last operand is read by
  // ParseSetOperations for the first query.
  if (setOperation_ == 0) ParseOrderBy();
  ParseSelectOptions();
  // The paren of "(SELECT ...)" is closed only after the query's options, so options written
  // before the paren belong to the inner query.
  if (openedWithParen_) parser.SkipExpected(')');
  // Operands return here. In "A UNION B UNION C", B and C are both operands of A, read by A's
  // loop, not nested in each other.
  if (setOperation_ != 0) return;
  // A written ORDER BY ends the statement before any set operation. The implicit ORDER BY 1 of an
  // IN sub-query does not, and ParseOrderBy clears it if an ORDER BY follows the operands.
  if (!orderByPresent_ || implicitOrderBy_) ParseSetOperations();
  // Only the top-level statement checks for its end. A sub-query leaves the next token to the
  // query that contains it.
  if (subQueryKind_ == sqTopLevel) ExpectEndOfStatement();
}

void TDataQuery::ParseSelectColumns() {
  TExpressionParser& parser = Parser();
  // Each item is added to the list before its expression is parsed.
  do {
    auto column = std::make_unique<TResultField>(*this);
    TResultField& field = *column;
    selectList_.push_back(std::move(column));
    parser.MarkClauseStart();
    field.Expression = parser.ParseExpression(kSelectColumnOptions);
    field.Text = parser.ClauseText();
    const bool asWritten = parser.TokenIsKeyword("AS");
    // The alias comes after AS, or is any name that follows the expression directly, except INTO
    // and FROM. It is parsed as a primary and must be a column token, whose column name becomes
    // the alias.
    if (asWritten || (parser.TokenIsName() && !parser.TokenIsKeyword("INTO") && !parser.TokenIsKeyword("FROM"))) {
      if (asWritten) parser.NextToken();
      field.AliasToken = parser.ParsePrimary(pfQualifiedNames);
      Verifier().CheckIsColumn(*field.AliasToken);
      field.AliasName = field.AliasToken->ColumnName;
      field.AliasIsDefault = false;
    }
    ClassifySelectItem(field);
  } while (parser.SkipIf(','));
}

void TDataQuery::ParseInto() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("INTO")) return;
  // INTO is allowed only in a top-level query that is not a set operand; elsewhere it is an
  // invalid expression.
  if (subQueryKind_ != sqTopLevel || setOperation_ != 0) parser.RaiseInvalidExpression();
  parser.NextToken();
  intoTable_ = ParseTableName();
}

// [AS] correlation [EXCLUSIVE] after a table name: a bare name is the
// correlation name unless it is one of `stops`; EXCLUSIVE after an AS name
// is taken only where `exclusiveAfterAs` says so.
void TDataQuery::ParseCorrelation(TSourceTable& source, const std::vector<std::string>& stops, bool exclusiveAfterAs) {
  TExpressionParser& parser = Parser();
  const bool written = parser.TokenIsKeyword("AS");
  if (written) {
    parser.NextToken();
    if (!parser.TokenIsName()) RaiseExpected("table correlation name");
    source.SetCorrelationName(parser.TokenString());
    parser.NextToken();
  } else if (parser.TokenIsName() && !IsKeywordOf(parser, stops)) {
    source.SetCorrelationName(parser.TokenString());
    parser.NextToken();
  }
  // Without AS, EXCLUSIVE may follow the table or its bare alias ("t EXCLUSIVE", "t a EXCLUSIVE").
  // After an AS name it is read only where the caller allows it, and otherwise left unread.
  if ((!written || exclusiveAfterAs) && parser.TokenIsKeyword("EXCLUSIVE")) {
    source.Exclusive = true;
    parser.NextToken();
  }
}

// Both words are optional, but only in this order: NOJOINOPTIMIZE, then JOINOPTIMIZECOSTS.
void TDataQuery::ParseJoinOptimizeWords() {
  TExpressionParser& parser = Parser();
  if (parser.TokenIsKeyword("NOJOINOPTIMIZE")) {
    noJoinOptimize_ = true;
    parser.NextToken();
  }
  if (parser.TokenIsKeyword("JOINOPTIMIZECOSTS")) {
    joinOptimizeCosts_ = true;
    parser.NextToken();
  }
}

// Parses a query nested in this one (a set operand, the SELECT of INSERT ...
// SELECT) as the parser's current query.
void TDataQuery::ParseNestedQuery(TDataQuery& query) {
  TExpressionParser& parser = Parser();
  TExpQuery* previous = parser.CurrentQuery;
  parser.CurrentQuery = &query;
  try {
    query.ParseStatement(this);
  } catch (...) {
    parser.CurrentQuery = previous;
    throw;
  }
  parser.CurrentQuery = previous;
}

// Sources are numbered from 1 in the order they are written. The first source takes kept list
// capacity instead of allocating. The returned reference stays valid as the list grows, because
// each source is held by pointer.
TSourceTable& TDataQuery::NewSource(std::int32_t line, std::int32_t column) {
  auto source = std::make_unique<TSourceTable>(*this);
  source->Number = static_cast<std::int16_t>(sources_.size() + 1);
  source->Line = line;
  source->Column = column;
  if (sources_.empty()) TKeptCapacity<decltype(sources_)>::Take(sources_);
  sources_.push_back(std::move(source));
  return *sources_.back();
}

// Each comma-separated source may be preceded by parens. Their count goes to ParseJoins, which
// closes them after ON conditions. Line and column are taken after the parens, at the table name.
void TDataQuery::ParseSources(const std::vector<std::string>& stopWords, bool updateTarget) {
  TExpressionParser& parser = Parser();
  bool first = true;
  do {
    if (!first) moreThanOneSource_ = true;
    const int parens = CountOpenParens();
    const std::int32_t line = parser.CurrentLine();
    const std::int32_t column = parser.CurrentColumn();
    TSourceTable* source = nullptr;
    if (first && updateTarget) {
      // UPDATE ... FROM names the UPDATE table again first.
      source = sources_.front().get();
      parser.SavePosition();
      const std::string name = ParseTableName();
      std::string normalized = name;
      std::replace(normalized.begin(), normalized.end(), '/', '\\');
      // Slashes become backslashes, and the data file extension is dropped before comparing. So
      // "dir/t" plus the extension still matches an UPDATE table named t; the comparison is
      // CompareShortText.
      const std::string base = ExtractFileBaseName(normalized, GetDirectory().Engine().TableDataExtension);
      if (CompareShortText(base, source->TableName()) != 0) {
        parser.RaiseAt("Expected UPDATE table name but instead found " + name, parser.SavedLine(),
                       parser.SavedColumn());
      }
      std::string correlation;
      if (parser.TokenIsKeyword("AS")) {
        parser.NextToken();
        if (!parser.TokenIsName()) RaiseExpected("table correlation name");
        correlation = parser.TokenString();
      } else if (parser.TokenIsName() && !IsKeywordOf(parser, stopWords)) {
        correlation = parser.TokenString();
      }
      // A correlation name given here must equal the UPDATE target's. A differing one raises
      // before it is read.
      if (!correlation.empty()) {
        if (CompareShortText(correlation, source->CorrelationName()) != 0) RaiseExpected("UPDATE table correlation name");
        parser.NextToken();
      }
      if (parser.TokenIsKeyword("EXCLUSIVE")) {
        source->Exclusive = true;
        parser.NextToken();
      }
    } else {
      source = &NewSource(line, column);
      source->SetTableName(ParseTableName());
      ParseCorrelation(*source, stopWords, false);
      CheckCorrelationName(*source);
    }
    ParseJoins(*source, parens);
    first = false;
  } while (parser.SkipIf(','));
}

// LEFT and RIGHT may be followed by OUTER; INNER and a bare JOIN are both inner joins. Each joined
// table must be followed by ON. After each condition, ')' tokens close parens opened before the
// source. In "FROM ((a JOIN b ON x) JOIN c ON y)", the count is 2, and one paren closes after each
// ON.
void TDataQuery::ParseJoins(TSourceTable& source, int openParens) {
  (void)source;
  TExpressionParser& parser = Parser();
  const auto atJoin = [&] {
    return parser.TokenIsKeyword("JOIN") || parser.TokenIsKeyword("INNER") || parser.TokenIsKeyword("LEFT") ||
           parser.TokenIsKeyword("RIGHT");
  };
  if (!atJoin()) return;
  int parens = openParens;
  while (atJoin()) {
    moreThanOneSource_ = true;
    std::uint8_t type = jtInner;
    if (parser.TokenIsKeyword("LEFT") || parser.TokenIsKeyword("RIGHT")) {
      type = parser.TokenIsKeyword("LEFT") ? jtLeftOuter : jtRightOuter;
      parser.NextToken();
      if (parser.TokenIsKeyword("OUTER")) parser.NextToken();
    } else if (parser.TokenIsKeyword("INNER")) {
      parser.NextToken();
    }
    if (!parser.TokenIsKeyword("JOIN")) RaiseExpected("JOIN");
    parser.NextToken();
    TSourceTable& joined = NewSource(parser.CurrentLine(), parser.CurrentColumn());
    joined.SetTableName(ParseTableName());
    ParseCorrelation(joined, kJoinedStops, true);
    CheckCorrelationName(joined);
    if (!parser.TokenIsKeyword("ON")) RaiseExpected("ON");
    parser.NextToken();
    auto join = std::make_unique<TJoinExpression>(*this);
    join->JoinType = type;
    join->Table = &joined;
    join->Condition = parser.ParseExpression(kJoinOptions);
    joinExpressions_.push_back(std::move(join));
    while (parens > 0 && parser.TokenIs(')')) {
      parser.NextToken();
      --parens;
    }
  }
  // FULL joins are refused, and any paren still open after the last join is an error.
  if (parser.TokenIsKeyword("FULL")) parser.RaiseInvalidExpression();
  if (parens > 0) RaiseExpected(")");
}

// Compares the new source's correlation name with every other source's. A match raises an error
// placed at the earlier source's line and column.
void TDataQuery::CheckCorrelationName(const TSourceTable& source) {
  for (const auto& other : sources_) {
    if (other.get() == &source) continue;
    if (CompareShortText(other->CorrelationName(), source.CorrelationName()) == 0) {
      Verifier().RaiseAt(other->Line, other->Column,
                         "Duplicate table or table correlation name " + source.CorrelationName());
    }
  }
}

int TDataQuery::CountOpenParens() {
  int count = 0;
  while (Parser().SkipIf('(')) ++count;
  return count;
}

// A table name is one name or two joined by a backslash, as in db\t. Every name read here passes
// CheckTableNameInside before it is returned.
std::string TDataQuery::ParseTableName() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsName()) RaiseExpected("table name");
  std::string name = parser.TokenString();
  parser.NextToken();
  if (parser.TokenIs('\\')) {
    parser.NextToken();
    if (!parser.TokenIsName()) RaiseExpected("table name");
    name += "\\" + parser.TokenString();
    parser.NextToken();
  }
  CheckTableNameInside(name);
  return name;
}

// A name with a path delimiter counts as inside only when its directory part passes
// IsMemoryDatabaseName. A base name that is blank, "." or ".." is always outside. An outside name
// raises access denied, with the name as written and the database's display name.
void TDataQuery::CheckTableNameInside(const std::string& name) const {
  // A plain name, as nearly every statement has, needs no copies: it stays
  // inside unless it is blank, "." or "..".
  if (!ContainsPathDelimiter(name)) {
    const std::string_view base = TrimmedView(name);
    if (!base.empty() && base != "." && base != "..") return;
  }
  std::string normalized = name;
  std::replace(normalized.begin(), normalized.end(), '/', '\\');
  bool inside = true;
  if (ContainsPathDelimiter(normalized)) inside = IsMemoryDatabaseName(DirectoryPartOf(normalized));
  const std::size_t cut = normalized.find_last_of("\\:");
  const std::string base = TrimSpaces(cut == std::string::npos ? normalized : normalized.substr(cut + 1));
  if (base.empty() || base == "." || base == "..") inside = false;
  if (inside) return;
  TEngineErrorContext context;
  context.TableName = name;
  context.DatabaseName = GetDirectory().GetDisplayName();
  GetDirectory().Engine().RaiseError(errAccessDenied, std::move(context));
}

// One optional ';' ends the statement; without it, the next token must be the end of the text.
void TDataQuery::ExpectEndOfStatement() {
  TExpressionParser& parser = Parser();
  if (parser.SkipIf(';')) return;
  if (!parser.TokenIs(ttEnd)) RaiseExpected("end of statement");
}

void TDataQuery::ParseWhere() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("WHERE")) return;
  wherePresent_ = true;
  parser.NextToken();
  where_ = parser.ParseExpression(kWhereOptions);
}

void TDataQuery::ParseGroupBy() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("GROUP")) return;
  parser.NextToken();
  if (!parser.TokenIsKeyword("BY")) RaiseExpected("BY");
  parser.NextToken();
  grouped_ = true;
  ParseOrderItems(groupBy_, false);
}

void TDataQuery::ParseHaving() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("HAVING")) return;
  havingPresent_ = true;
  parser.NextToken();
  having_ = parser.ParseExpression(kHavingOptions);
}

void TDataQuery::ParseOrderBy() {
  TExpressionParser& parser = Parser();
  if (parser.TokenIsKeyword("ORDER")) {
    parser.NextToken();
    if (!parser.TokenIsKeyword("BY")) RaiseExpected("BY");
    parser.NextToken();
    orderByPresent_ = true;
    implicitOrderBy_ = false;
    // Cleared because this method can run twice for one query: once for an IN sub-query, which
    // leaves the implicit item, and again after set operands.
    orderBy_.clear();
    ParseOrderItems(orderBy_, true);
    if (parser.TokenIsKeyword("NOCASE")) {
      orderByNoCase_ = true;
      parser.NextToken();
    }
  }
  // An IN sub-query with no written ORDER BY is ordered by its first column.
  if (subQueryKind_ == sqInSubQuery && !orderByPresent_) AddImplicitOrderBy();
}

// Builds the item ORDER BY 1: a 4-byte integer constant 1, already resolved to column number 1,
// marked implicit so a later written ORDER BY may replace it.
void TDataQuery::AddImplicitOrderBy() {
  auto item = std::make_unique<TOrderByField>(*this);
  item->Token = NewTokenTree();
  item->Token->Kind = tkConstant;
  item->Token->Name = "1";
  item->Token->DataType = fldInteger;
  item->Token->DataSize = 4;
  item->Token->Set<std::int32_t>(1);
  item->Token->Query = this;
  item->ColumnNumber = 1;
  item->Text = "1";
  orderBy_.push_back(std::move(item));
  orderByNoCase_ = false;
  orderByPresent_ = true;
  implicitOrderBy_ = true;
}

void TDataQuery::ParseOrderItems(std::vector<std::unique_ptr<TOrderByField>>& list, bool orderBy) {
  TExpressionParser& parser = Parser();
  do {
    auto item = std::make_unique<TOrderByField>(*this);
    parser.MarkClauseStart();
    item->Token = parser.ParsePrimary(pfQualifiedNames);
    item->Text = parser.ClauseText();
    const TExpToken& token = *item->Token;
    if (token.Kind == tkColumn) {
      item->ColumnName = token.ColumnName;
      item->TableName = token.TableName;
    } else if (token.Kind == tkConstant && !token.IsNull && tsInteger.Contains(token.DataType, token.SubType)) {
      const std::int64_t number =
          token.DataType == fldLargeInt ? token.Get<std::int64_t>() : IntegerFromFieldBuffer(token.DataType, token.Data);
      item->ColumnNumber = static_cast<std::int32_t>(std::clamp<std::int64_t>(number, -1, 0x7FFFFFFF));
    } else {
      Verifier().RaiseKindExpected(token, {tkColumn, tkConstant});
    }
    // ASC, DESC and their long forms are read only for ORDER BY; after a GROUP BY item they are
    // left unread.
    if (orderBy) {
      if (parser.TokenIsKeyword("ASC") || parser.TokenIsKeyword("ASCENDING")) {
        parser.NextToken();
      } else if (parser.TokenIsKeyword("DESC") || parser.TokenIsKeyword("DESCENDING")) {
        item->Descending = true;
        parser.NextToken();
      }
    }
    list.push_back(std::move(item));
  } while (parser.SkipIf(','));
}

// The options are read only in this order: TOP, LOCALE, ENCRYPTED, then the join optimize words.
void TDataQuery::ParseSelectOptions() {
  ParseTop();
  ParseLocale();
  ParseEncryption();
  ParseJoinOptimizeWords();
}

void TDataQuery::ParseTop() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("TOP")) return;
  parser.NextToken();
  std::int32_t count = 0;
  // TOP needs an integer token whose text converts to a 32-bit integer; anything else raises
  // "Expected Integer".
  if (!parser.TokenIs(ttInteger) || !TryTextToInt32(parser.TokenText(), count)) RaiseExpected("Integer");
  topCount_ = count;
  parser.NextToken();
}

void TDataQuery::ParseLocale() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("LOCALE")) return;
  parser.NextToken();
  TDataEngine& engine = GetDirectory().Engine();
  // LOCALE CODE n takes a number the engine accepts as a locale ID. Otherwise the token must be a
  // locale name the engine knows.
  if (parser.TokenIsKeyword("CODE")) {
    parser.NextToken();
    std::int32_t code = 0;
    if (!parser.TokenIs(ttInteger) || !TryTextToInt32(parser.TokenText(), code) ||
        !engine.IsValidLocaleID(static_cast<TLocaleID>(code))) {
      RaiseExpected("locale code");
    }
    locale_ = static_cast<TLocaleID>(code);
  } else {
    if (!parser.TokenIsName() || !engine.LocaleNameExists(parser.TokenString())) RaiseExpected("locale constant");
    locale_ = engine.FindLocaleByName(parser.TokenString());
  }
  parser.NextToken();
  localeGiven_ = true;
}

void TDataQuery::ParseEncryption() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("ENCRYPTED")) return;
  NextTokenHidingPassword();
  if (!parser.TokenIsKeyword("WITH")) RaiseExpectedHidingPassword("WITH");
  NextTokenHidingPassword();
  if (!parser.TokenIsString()) RaiseExpectedHidingPassword("String");
  const std::string text = parser.TokenText();
  // Records the literal's offset and its raw length, quotes included, so HidePasswords masks the
  // whole literal in statement texts.
  owner_.HiddenSpans.emplace_back(owner_.TextOffset(parser.CurrentLine(), parser.CurrentColumn()), text.size());
  password_ = parser.TokenString();
  // Passwords are kept whole or refused, never cut.
  if (password_.size() > MaxShortStringLength) {
    password_.clear();
    parser.RaiseAt("Password longer than " + std::to_string(MaxShortStringLength) + " characters",
                   parser.CurrentLine(), parser.CurrentColumn());
  }
  // An empty password still records that ENCRYPTED was written, but does not turn encryption on.
  encrypted_ = !password_.empty();
  encryptionGiven_ = true;
  parser.NextToken();
}

// The token after ENCRYPTED and after WITH may be a password: no error
// shows its text, not even the part a failed scan read.
void TDataQuery::NextTokenHidingPassword() {
  TExpressionParser& parser = Parser();
  std::int32_t line = 0;
  std::int32_t column = 0;
  try {
    parser.NextToken();
    return;
  } catch (const EVellumEngineError& error) {
    line = error.ErrorLine();
    column = error.ErrorColumn();
  } catch (const EEngineError& error) {
    line = error.Context().Line;
    column = error.Context().Column;
  }
  parser.RaiseAt("Expected String but instead found " + std::string(kHiddenText), line, column);
}

void TDataQuery::RaiseExpectedHidingPassword(const std::string& what) {
  TExpressionParser& parser = Parser();
  // End of text and punctuation are shown as they are.
  if (parser.TokenIs(ttEnd) || parser.TokenType() > ttFloat) RaiseExpected(what);
  // Every other token may be the password, so the error shows the mask instead.
  parser.RaiseAt("Expected " + what + " but instead found " + kHiddenText, parser.CurrentLine(),
                 parser.CurrentColumn());
}

void TDataQuery::ParseCommitClause() {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsKeyword("COMMIT")) return;
  parser.NextToken();
  // COMMIT takes INTERVAL n, FLUSH, or both in that order; a bare COMMIT raises an error.
  if (parser.TokenIsKeyword("INTERVAL")) {
    parser.NextToken();
    std::int32_t interval = 0;
    if (!parser.TokenIs(ttInteger) || !TryTextToInt32(parser.TokenText(), interval)) RaiseExpected("Integer");
    // An interval of 0 would commit after no row at all.
    if (interval < 1) RaiseExpected("Integer greater than 0");
    commitInterval_ = interval;
    commitIntervalGiven_ = true;
    parser.NextToken();
    if (parser.TokenIsKeyword("FLUSH")) {
      flush_ = true;
      parser.NextToken();
    }
  } else if (parser.TokenIsKeyword("FLUSH")) {
    flush_ = true;
    parser.NextToken();
  } else {
    RaiseExpected("INTERVAL and/or FLUSH");
  }
}

void TDataQuery::ParseSetOperations() {
  TExpressionParser& parser = Parser();
  bool any = false;
  while (parser.TokenIsKeyword("UNION") || parser.TokenIsKeyword("INTERSECT") || parser.TokenIsKeyword("EXCEPT")) {
    // UNION, INTERSECT and EXCEPT are coded 1, 3 and 5; ALL adds one, giving 2, 4 and 6. DISTINCT,
    // like no word, keeps the odd code.
    std::uint8_t operation = parser.TokenIsKeyword("UNION") ? 1 : parser.TokenIsKeyword("INTERSECT") ? 3 : 5;
    parser.NextToken();
    if (parser.TokenIsKeyword("ALL")) {
      ++operation;
      parser.NextToken();
    } else if (parser.TokenIsKeyword("DISTINCT")) {
      parser.NextToken();
    }
    // Each operand is a query of its own, kept in setOperands_ and parsed with this query as
    // parent. The ORDER BY and options after the last operand belong to this query.
    auto operand = std::make_unique<TDataQuery>(owner_);
    operand->requestLive_ = true;
    operand->setOperation_ = operation;
    TDataQuery* added = operand.get();
    setOperands_.push_back(std::move(operand));
    ParseNestedQuery(*added);
    any = true;
  }
  if (!any) return;
  ParseOrderBy();
  ParseSelectOptions();
}

// INSERT, UPDATE, DELETE.

void TDataQuery::ParseInsert() {
  TExpressionParser& parser = Parser();
  requestLive_ = true;
  if (!parser.TokenIsKeyword("INTO")) RaiseExpected("INTO");
  parser.NextToken();
  TSourceTable& target = NewSource(parser.CurrentLine(), parser.CurrentColumn());
  target.SetTableName(ParseTableName());
  ParseCorrelation(target, kInsertTargetStops, true);
  // Every column, where the column list would be written: the place is
  // kept for an error there.
  const auto allColumns = [&] {
    parser.SavePosition();
    allColumns_ = true;
    allColumnsLine_ = parser.SavedLine();
    allColumnsColumn_ = parser.SavedColumn();
  };
  bool selectInParens = false;
  if (parser.TokenIs('(')) {
    allColumns();
    parser.NextToken();
    // "INSERT INTO t (SELECT ...)": the paren belongs to the SELECT, and its closing paren is read
    // after the nested query.
    if (parser.TokenIsKeyword("SELECT")) {
      selectInParens = true;
    } else {
      allColumns_ = false;
      TKeptCapacity<decltype(updateFields_)>::Take(updateFields_);
      do {
        auto field = std::make_unique<TUpdateField>(*this);
        parser.MarkClauseStart();
        field->Token = parser.ParsePrimary(pfQualifiedNames);
        Verifier().CheckIsColumn(*field->Token);
        field->ColumnName = field->Token->ColumnName;
        field->TableName = field->Token->TableName;
        updateFields_.push_back(std::move(field));
      } while (parser.SkipIf(','));
      parser.SkipExpected(')');
    }
  } else {
    allColumns();
  }
  // VALUES gives one expression per value. Each keeps its place in the statement text as a start
  // and length instead of a copy.
  if (!selectInParens && parser.TokenIsKeyword("VALUES")) {
    parser.NextToken();
    parser.SkipExpected('(');
    // Rows of a few values then take one allocation for the list, or none
    // where an earlier statement's list left its memory.
    TKeptCapacity<decltype(updateValues_)>::Take(updateValues_);
    updateValues_.reserve(16);
    do {
      auto value = std::make_unique<TUpdateValue>(*this);
      parser.MarkClauseStart();
      value->Expression = parser.ParseExpression(kValuesOptions);
      std::tie(value->TextStart, value->TextLength) = parser.ClauseSpan();
      updateValues_.push_back(std::move(value));
    } while (parser.SkipIf(','));
    parser.SkipExpected(')');
  } else {
    if (!parser.TokenIsKeyword("SELECT")) RaiseExpected("VALUES or SELECT");
    auto select = std::make_unique<TDataQuery>(owner_);
    select->requestLive_ = true;
    // The nested SELECT is marked as the source of INSERT ... SELECT. This lets it and its last
    // set operand accept COMMIT as a stop word.
    select->subQueryKind_ = sqInsertSelect;
    TDataQuery* added = select.get();
    AddSubQuery(std::move(select));
    ParseNestedQuery(*added);
    if (selectInParens) parser.SkipExpected(')');
  }
  ParseCommitClause();
  ExpectEndOfStatement();
}

// SET reads column = value pairs, so updateFields_ and updateValues_ grow together and match by
// index. A FROM list must repeat the target first, as ParseSources checks.
void TDataQuery::ParseUpdate() {
  TExpressionParser& parser = Parser();
  requestLive_ = true;
  if (!parser.TokenIsName()) RaiseExpected("table name");
  TSourceTable& target = NewSource(parser.CurrentLine(), parser.CurrentColumn());
  target.SetTableName(ParseTableName());
  ParseCorrelation(target, kUpdateTargetStops, true);
  if (!parser.TokenIsKeyword("SET")) RaiseExpected("SET");
  parser.NextToken();
  do {
    auto field = std::make_unique<TUpdateField>(*this);
    parser.MarkClauseStart();
    field->Token = parser.ParsePrimary(pfQualifiedNames);
    Verifier().CheckIsColumn(*field->Token);
    field->ColumnName = field->Token->ColumnName;
    field->TableName = field->Token->TableName;
    updateFields_.push_back(std::move(field));
    parser.SkipExpected('=');
    auto value = std::make_unique<TUpdateValue>(*this);
    parser.MarkClauseStart();
    value->Expression = parser.ParseExpression(kSetValueOptions);
    std::tie(value->TextStart, value->TextLength) = parser.ClauseSpan();
    updateValues_.push_back(std::move(value));
  } while (parser.SkipIf(','));
  if (parser.TokenIsKeyword("FROM")) {
    parser.NextToken();
    ParseSources(kChangeStops, true);
  }
  ParseWhere();
  ParseCommitClause();
  ParseJoinOptimizeWords();
  ExpectEndOfStatement();
}

// DELETE FROM takes the same source list, joins and stop words as UPDATE ... FROM, followed by
// WHERE, a commit clause and the join optimize words, in that order.
void TDataQuery::ParseDelete() {
  TExpressionParser& parser = Parser();
  requestLive_ = true;
  if (!parser.TokenIsKeyword("FROM")) RaiseExpected("FROM");
  parser.NextToken();
  ParseSources(kChangeStops, false);
  ParseWhere();
  ParseCommitClause();
  ParseJoinOptimizeWords();
  ExpectEndOfStatement();
}

}  // namespace pictova::db
