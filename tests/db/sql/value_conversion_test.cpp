// A value converted from one field type to another takes one road, whatever
// brings it there: an assignment (UPDATE, INSERT ... SELECT, a parameter),
// CAST, the result of IF, CASE, COALESCE or IFNULL, the operand of a set
// operation, a live result's computed field, an IMPORTed text. Each row of
// the table below is (source type x value x target type) on one road: a
// number the target holds arrives as that number (checked against SQLite's
// CAST where SQLite has the same value), a number it cannot hold is refused
// with 11950 ("Integer overflow" for the integer types, "Floating point
// overflow" for FLOAT and NUMERIC) and the statement changes nothing, and a
// text that is no number keeps its own result (NULL from CAST, 11309 from
// IMPORT). A value never wraps and never turns into NULL for being too big.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <regex>

#include "sql_test_support.h"
#include "sqlite_oracle.h"

namespace pictova::db::sql_test {
namespace {

// Columns of the table "v" and the types they stand for.
struct TType {
  const char* Column;
  const char* Sql;
  int Size;  // bytes of the value: IF, CASE, COALESCE and IFNULL take the widest branch
  bool Integer;
  std::int64_t Low;
  std::int64_t High;
};

const TType kSmall{
    "sm", "smallint", 2, true, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
const TType kWord{"wd", "word", 2, true, 0, std::numeric_limits<std::uint16_t>::max()};
const TType kInteger{
    "n", "integer", 4, true, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
const TType kLarge{
    "lg", "largeint", 8, true, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
const TType kFloat{"f", "float", 8, false, 0, 0};
const TType kBcd{"bc", "numeric(20,4)", 34, false, 0, 0};
const TType kText{"tx", "varchar(40)", 41, false, 0, 0};

const TType* const kNumbers[] = {&kSmall, &kWord, &kInteger, &kLarge, &kFloat, &kBcd};

// The values, as literal texts: each end of each type's range and one past
// it, numbers far past every range, fractions, and texts that are no number.
const char* const kLiterals[] = {"0",
                                 "7",
                                 "-1",
                                 "-32768",
                                 "32767",
                                 "-32769",
                                 "32768",
                                 "65535",
                                 "65536",
                                 "-2147483648",
                                 "2147483647",
                                 "-2147483649",
                                 "2147483648",
                                 "-9223372036854775808",
                                 "9223372036854775807",
                                 "99999999999999999999",
                                 "-99999999999999999999",
                                 "922337203685477",
                                 "922337203685478",
                                 "922337203685477.5807",
                                 "922337203685477.5808",
                                 "-922337203685477.5808",
                                 "-922337203685477.5809",
                                 "-2.9",
                                 "2.9",
                                 "1e300",
                                 "-1e300",
                                 "1e400",
                                 "abc",
                                 "2-3",
                                 "1e"};

using Wide = __int128;

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// An integer literal's exact value; nothing for any other text or beyond
// 128 bits.
std::optional<Wide> IntegerOf(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (!IsDigits(text) || text.size() > 30) return std::nullopt;
  Wide value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return negative ? -value : value;
}

// A decimal literal in units of 1/10,000 (a currency value), exact; nothing
// for a text that is no number, and "too large" for one beyond 64 bits.
struct TUnits {
  bool Number = false;
  bool Fits = false;
  std::int64_t Value = 0;
};

TUnits UnitsOf(std::string_view text) {
  TUnits units;
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::string_view whole = text;
  std::string_view fraction;
  int exponent = 0;
  const std::size_t e = text.find('e');
  if (e != std::string_view::npos) {
    const std::string_view power = text.substr(e + 1);
    if (!IsDigits(power)) return units;
    exponent = std::stoi(std::string(power));
    whole = text.substr(0, e);
  }
  const std::size_t point = whole.find('.');
  if (point != std::string_view::npos) {
    fraction = whole.substr(point + 1);
    whole = whole.substr(0, point);
  }
  if (!IsDigits(whole) || (!fraction.empty() && !IsDigits(fraction)) || fraction.size() > 4) return units;
  units.Number = true;
  std::string digits = std::string(whole) + std::string(fraction) + std::string(4 - fraction.size(), '0');
  if (exponent > 0) digits += std::string(static_cast<std::size_t>(exponent), '0');
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  if (digits.size() > 20) return units;
  Wide value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  if (negative) value = -value;
  units.Fits = value >= std::numeric_limits<std::int64_t>::min() && value <= std::numeric_limits<std::int64_t>::max();
  units.Value = units.Fits ? static_cast<std::int64_t>(value) : 0;
  return units;
}

std::optional<double> DoubleOf(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// What a source column holds of a literal: nothing when it cannot hold it.
struct THeld {
  const TType* Type = nullptr;
  std::string Literal;
  std::int64_t Integer = 0;  // integer columns
  double Float = 0;          // float
  std::int64_t Units = 0;    // NUMERIC, in 1/10,000
};

std::optional<THeld> Hold(const TType& type, const std::string& literal) {
  THeld held{&type, literal};
  if (&type == &kText) return held;
  if (type.Integer) {
    const std::optional<Wide> value = IntegerOf(literal);
    if (!value || *value < type.Low || *value > type.High) return std::nullopt;
    held.Integer = static_cast<std::int64_t>(*value);
    return held;
  }
  if (&type == &kFloat) {
    const std::optional<double> value = DoubleOf(literal);
    if (!value) return std::nullopt;
    held.Float = *value;
    return held;
  }
  const TUnits units = UnitsOf(literal);
  if (!units.Fits) return std::nullopt;
  held.Units = units.Value;
  return held;
}

// The value's form as the source column gives it to the statement.
std::string InsertedText(const THeld& held) {
  if (held.Type == &kText) return "'" + held.Literal + "'";
  // A NUMERIC value goes in exactly, not through a float.
  if (held.Type == &kBcd) return "cast('" + held.Literal + "' as numeric(20,4))";
  return held.Literal;
}

enum TKind { ekValue, ekOutOfRange, ekNoNumber };

struct TExpected {
  TKind Kind = ekValue;
  TValue Value;
};

TExpected Value(TValue value) { return {ekValue, std::move(value)}; }
constexpr TExpected kOutOfRange{ekOutOfRange, {}};
constexpr TExpected kNoNumber{ekNoNumber, {}};

TExpected IntegerResult(const TType& target, Wide value) {
  if (value < target.Low || value > target.High) return kOutOfRange;
  const auto v = static_cast<std::int64_t>(value);
  return Value(&target == &kLarge ? TValue::Large(v) : TValue::Int(v));
}

TExpected UnitsResult(Wide units) {
  if (units < std::numeric_limits<std::int64_t>::min() || units > std::numeric_limits<std::int64_t>::max())
    return kOutOfRange;
  return Value(TValue::Real(static_cast<double>(static_cast<std::int64_t>(units)) / 10000));
}

// What converting the held value to the target gives.
TExpected Expect(const THeld& held, const TType& target) {
  if (held.Type == &kText) {
    const std::string& text = held.Literal;
    if (target.Integer) {
      const bool integerText = IsDigits(text.front() == '-' ? text.substr(1) : text);
      if (!integerText) return kNoNumber;
      const std::optional<Wide> value = IntegerOf(text);
      return value ? IntegerResult(target, *value) : kOutOfRange;
    }
    if (&target == &kFloat) {
      if (!std::regex_match(text, std::regex("-?[0-9]+(\\.[0-9]*)?(e-?[0-9]+)?"))) return kNoNumber;
      const std::optional<double> value = DoubleOf(text);
      return value ? Value(TValue::Real(*value)) : kOutOfRange;
    }
    const TUnits units = UnitsOf(text);
    if (!units.Number) return kNoNumber;
    return units.Fits ? Value(TValue::Real(static_cast<double>(units.Value) / 10000)) : kOutOfRange;
  }
  if (held.Type->Integer) {
    if (target.Integer) return IntegerResult(target, held.Integer);
    if (&target == &kFloat) return Value(TValue::Real(static_cast<double>(held.Integer)));
    return UnitsResult(static_cast<Wide>(held.Integer) * 10000);
  }
  if (held.Type == &kFloat) {
    const double whole = std::trunc(held.Float);
    if (target.Integer) {
      if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return kOutOfRange;
      return IntegerResult(target, static_cast<std::int64_t>(whole));
    }
    const double units = std::nearbyint(held.Float * 10000);
    if (!(units >= -9223372036854775808.0 && units < 9223372036854775808.0)) return kOutOfRange;
    return UnitsResult(static_cast<std::int64_t>(units));
  }
  if (target.Integer) return IntegerResult(target, held.Units / 10000);
  return Value(TValue::Real(static_cast<double>(held.Units) / 10000));
}

std::string OverflowText(const TType& target) {
  return target.Integer ? "SQL execution error - Integer overflow" : "SQL execution error - Floating point overflow";
}

// One road a value takes, and what of the table it covers.
struct TRoad {
  const char* Name;
  enum {
    rdUpdate,
    rdInsertSelect,
    rdUpdateBranch,
    rdCast,
    rdLiveCast,
    rdSelectIf,
    rdUnionAll,
    rdParameter,
    rdImport
  } Kind;
  const char* Text;  // the statement: <S> the source, <T> the target column, <TYPE> its type, <ID> the row
};

const TRoad kRoads[] = {
    {"update", TRoad::rdUpdate, "update v set <T> = <S> where id = <ID>"},
    {"insert_select", TRoad::rdInsertSelect, "insert into d (id, <T>) select id, <S> from v where id = <ID>"},
    {"if_stored", TRoad::rdUpdateBranch, "update v set <T> = if(id = <ID>, <S>, <T>) where id = <ID>"},
    {"case_stored", TRoad::rdUpdateBranch,
     "update v set <T> = case when id = <ID> then <S> else <T> end where id = <ID>"},
    {"coalesce_stored", TRoad::rdUpdateBranch, "update v set <T> = coalesce(<S>, <T>) where id = <ID>"},
    {"ifnull_stored", TRoad::rdUpdateBranch, "update v set <T> = ifnull(id, <T>, <S>) where id = <ID>"},
    {"cast", TRoad::rdCast, "select cast(<S> as <TYPE>) from v where id = <ID>"},
    {"live_cast", TRoad::rdLiveCast, "select id, cast(<S> as <TYPE>) from v where id = <ID>"},
    {"if", TRoad::rdSelectIf, "select if(id <> <ID>, <T>, <S>) from v where id = <ID>"},
    {"case", TRoad::rdSelectIf, "select case when id <> <ID> then <T> else <S> end from v where id = <ID>"},
    {"union_all", TRoad::rdUnionAll, "select <T> from v where id = 0 union all select <S> from v where id = <ID>"},
    {"union", TRoad::rdUnionAll, "select <T> from v where id = 0 union select <S> from v where id = <ID>"},
    {"parameter", TRoad::rdParameter, "update v set <T> = ? where id = <ID>"},
    {"parameter_if", TRoad::rdParameter, "update v set <T> = if(id = <ID>, ?, <T>) where id = <ID>"},
    {"import", TRoad::rdImport, "import table d from \"in.csv\" delimiter ',' columns (id, <T>)"},
};

std::string Fill(std::string text, const THeld& held, const TType& target, int id) {
  const auto replace = [&](const std::string& mark, const std::string& with) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
      text.replace(at, mark.size(), with);
  };
  replace("<S>", held.Type->Column);
  replace("<TYPE>", target.Sql);
  replace("<T>", target.Column);
  replace("<ID>", std::to_string(id));
  return text;
}

// The parameter that carries a held value, for the types a parameter has.
std::optional<TValue> ParameterOf(const THeld& held) {
  if (held.Type == &kSmall) return TValue{TValue::vkSmall, held.Integer, 0, {}, {}};
  if (held.Type == &kInteger) return TValue::Int(held.Integer);
  if (held.Type == &kLarge) return TValue::Large(held.Integer);
  if (held.Type == &kFloat) return TValue::Real(held.Float);
  return std::nullopt;
}

class ValueConversionTest : public TSqlFixture, public ::testing::WithParamInterface<TRoad> {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    const char* columns =
        " (id integer, sm smallint, wd word, n integer, lg largeint, f float, bc numeric(20,4), tx varchar(40)";
    Run(std::string("create table v") + columns + ", primary key (id))");
    Run(std::string("create table d") + columns + ")");
    oracle_.Exec(
        "create table v (id integer primary key, sm integer, wd integer, n integer, lg integer, f real, "
        "bc real, tx text)");
    int id = 0;
    for (const TType* type : {&kSmall, &kWord, &kInteger, &kLarge, &kFloat, &kBcd, &kText}) {
      for (const char* literal : kLiterals) {
        const std::optional<THeld> held = Hold(*type, literal);
        if (!held) continue;
        rows_.emplace_back(++id, *held);
        Run("insert into v (id, " + std::string(type->Column) + ") values (" + std::to_string(id) + ", " +
            InsertedText(*held) + ")");
        oracle_.Exec("insert into v (id, " + std::string(type->Column) + ") values (" + std::to_string(id) + ", " +
                     (type == &kText ? "'" + held->Literal + "'" : held->Literal) + ")");
      }
    }
  }

  // Runs a statement: its rows, or the engine error it raised. Any other
  // exception is a failure of its own.
  std::optional<TFailure> Attempt(const std::string& text, const std::vector<TValue>& params, bool live,
                                  TResult& result) {
    auto statement = std::make_unique<TQueryStatement>(*database_);
    try {
      statement->RequestLive = live;
      statement->Prepare(text);
      TDataCursor* cursor = nullptr;
      Execute(*statement, params, cursor);
      if (cursor != nullptr) {
        result.Rows = ReadRows(*cursor);
        result.Live = statement->Query()->LiveResult();
      }
    } catch (const EVellumEngineError& error) {
      return TFailure{error.ErrorCode(), error.ErrorText()};
    } catch (const std::exception& error) {
      return TFailure{0, std::string("not an engine error: ") + error.what()};
    }
    return std::nullopt;
  }

  // The one value a statement or a read-back gives.
  static std::optional<TValue> OneValue(const TResult& result, std::size_t column) {
    if (result.Rows.size() != 1 || result.Rows[0].size() <= column) return std::nullopt;
    return result.Rows[0][column];
  }

  std::vector<std::pair<int, THeld>> rows_;
  TSqliteOracle oracle_;
};

TEST_P(ValueConversionTest, AValueArrivesWholeOrIsRefused) {
  const TRoad& road = GetParam();
  std::vector<std::string> wrong;
  int checked = 0;
  for (const auto& [id, held] : rows_) {
    const bool text = held.Type == &kText;
    // Texts reach numbers only by CAST and IMPORT (elsewhere the types are
    // refused before a row is read); IMPORT reads nothing but texts.
    const bool castRoad = road.Kind == TRoad::rdCast || road.Kind == TRoad::rdLiveCast;
    if (road.Kind == TRoad::rdImport ? !text : text && !castRoad) continue;
    std::optional<TValue> parameter;
    if (road.Kind == TRoad::rdParameter) {
      parameter = ParameterOf(held);
      if (!parameter) continue;
    }
    for (const TType* target : kNumbers) {
      if (target == held.Type) continue;
      // A branch wider than the target gives IF its type: the value then
      // converts where it is stored, which the stored roads cover.
      if (road.Kind == TRoad::rdSelectIf && held.Type->Size > target->Size) continue;
      const TExpected expected = Expect(held, *target);
      const std::string statement = Fill(road.Text, held, *target, id);
      const std::string label = statement + "  [" + held.Type->Sql + " " + held.Literal + "]";
      ++checked;
      if (road.Kind == TRoad::rdImport) {
        std::ofstream(Folder() + "in.csv") << id << "," << held.Literal << "\n";
      }
      TResult result;
      const std::optional<TFailure> failure =
          Attempt(statement, parameter ? std::vector<TValue>{*parameter} : std::vector<TValue>{},
                  road.Kind == TRoad::rdLiveCast, result);
      // Where a stored road left its value.
      std::string readBack;
      switch (road.Kind) {
        case TRoad::rdUpdate:
        case TRoad::rdUpdateBranch:
        case TRoad::rdParameter:
          readBack = "select " + std::string(target->Column) + " from v where id = " + std::to_string(id);
          break;
        case TRoad::rdInsertSelect:
        case TRoad::rdImport: readBack = "select " + std::string(target->Column) + " from d"; break;
        default: break;
      }
      std::optional<TValue> got;
      if (!failure) {
        if (road.Kind == TRoad::rdLiveCast && !result.Live) wrong.push_back(label + ": the result is not live");
        got = readBack.empty() ? OneValue(result, road.Kind == TRoad::rdLiveCast ? 1 : 0) : OneValue(Run(readBack), 0);
      }
      std::string problem;
      switch (expected.Kind) {
        case ekValue:
          if (failure) {
            problem = "refused with " + std::to_string(failure->Code) + " " + failure->Text;
          } else if (!got || !(*got == expected.Value) || got->Kind != expected.Value.Kind) {
            problem = "gave " + (got ? got->Show() : std::string("no single row")) + ", not " + expected.Value.Show();
          }
          break;
        case ekOutOfRange:
        case ekNoNumber: {
          const bool refused = road.Kind == TRoad::rdImport || expected.Kind == ekOutOfRange;
          if (refused) {
            const std::uint32_t code = road.Kind == TRoad::rdImport ? 11309u : 11950u;
            if (!failure) {
              problem =
                  "gave " + (got ? got->Show() : std::string("no single row")) + ", not error " + std::to_string(code);
            } else if (failure->Code != code ||
                       (road.Kind != TRoad::rdImport && failure->Text != OverflowText(*target))) {
              problem = "refused with " + std::to_string(failure->Code) + " " + failure->Text;
            } else if (!readBack.empty()) {
              // Nothing changed: the column is as it was, no row was added.
              const TResult after = Run(readBack);
              if (!(after.Rows.empty() || (after.Rows.size() == 1 && after.Rows[0][0].IsNull())))
                problem = "refused, but stored " + after.Rows[0][0].Show();
            }
          } else if (failure) {
            problem = "refused with " + std::to_string(failure->Code) + " " + failure->Text + ", not NULL";
          } else if (!got || !got->IsNull()) {
            problem = "gave " + (got ? got->Show() : std::string("no single row")) + ", not NULL";
          }
          break;
        }
      }
      // SQLite's CAST agrees where it has the value.
      if (problem.empty() && expected.Kind == ekValue && castRoad && target != &kBcd) {
        const std::string cast = std::string("select cast(") + held.Type->Column + " as " +
                                 (target->Integer ? "integer" : "real") + ") from v where id = " + std::to_string(id);
        const std::vector<TRow> theirs = oracle_.Query(cast);
        if (theirs.size() != 1 || !(theirs[0][0] == expected.Value)) {
          problem = "SQLite gives " + (theirs.size() == 1 ? theirs[0][0].Show() : std::string("no row"));
        }
      }
      if (!problem.empty()) wrong.push_back(label + ": " + problem);
      if (road.Kind == TRoad::rdUpdate || road.Kind == TRoad::rdUpdateBranch || road.Kind == TRoad::rdParameter) {
        Run("update v set " + std::string(target->Column) + " = null where id = " + std::to_string(id));
      }
      if (road.Kind == TRoad::rdInsertSelect || road.Kind == TRoad::rdImport) Run("delete from d");
    }
  }
  EXPECT_GT(checked, 0);
  std::string shown;
  for (std::size_t i = 0; i < wrong.size() && i < 60; ++i) shown += "\n  " + wrong[i];
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << checked << " conversions went wrong:" << shown;
}

INSTANTIATE_TEST_SUITE_P(Roads, ValueConversionTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<TRoad>& road) { return std::string(road.param.Name); });

class ConversionCasesTest : public TSqlFixture {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
  }
};

// A set operation's result column has the first query's type: an operand's
// number that it cannot hold refuses the statement (nothing is stored by an
// INSERT that reads it); the rows that fit compare as SQLite compares them.
TEST_F(ConversionCasesTest, ASetOperandOutsideTheFirstColumnsTypeIsRefused) {
  TSqliteOracle oracle;
  const std::string table = "create table t (id integer, w smallint, n integer, l largeint, f float";
  Run(table + ", primary key (id))");
  oracle.Exec(table + ")");
  for (const char* row : {"(1, 4464, 70000, 3000000000, 10000000000.5)", "(2, 7, 7, 7, 7.0)"}) {
    Run(std::string("insert into t values ") + row);
    oracle.Exec(std::string("insert into t values ") + row);
  }
  Run("create table c (code integer, qty integer)");
  const char* const refused[] = {
      "select w from t intersect select n from t",
      "select w from t except select n from t",
      "select w from t union select n from t",
      "select w from t union all select f from t",
      "select n from t union all select l from t",
      "select n from t union select f from t",
      "insert into c (code, qty) select id, n from t union all select id, l from t",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    const TFailure failure = Fail(text);
    EXPECT_EQ(failure.Code, 11950u);
    EXPECT_EQ(failure.Text, "SQL execution error - Integer overflow");
  }
  EXPECT_TRUE(Run("select * from c").Rows.empty());
  const char* const kept[] = {
      "select w from t intersect select n from t where id = 2",
      "select w from t except select n from t where id = 2",
      "select w from t union select n from t where id = 2",
      "select n from t union all select l from t where id = 2",
      "select l from t union select n from t",
      "select f from t union all select l from t",
  };
  for (const char* text : kept) {
    TSqliteOracle::Compare(Run(text).Rows, oracle.Query(text), false, text);
  }
  EXPECT_EQ(
      Run("insert into c (code, qty) select id, n from t union all select id, l from t where id = 2").RowsAffected, 3);
}

// IMPORT refuses a number its column cannot hold, for every numeric type,
// as it refuses a text that is no number: the line fails with 11309 and no
// record of it is kept.
TEST_F(ConversionCasesTest, ImportRefusesANumberItsColumnCannotHold) {
  Run("create table i (id integer, sm smallint, wd word)");
  for (const char* lines : {"1,70000,-1\n2,-40000,65536\n", "1,7,-1\n", "1,-40000,7\n", "1,7,65536\n"}) {
    SCOPED_TRACE(lines);
    std::ofstream(Folder() + "in.txt") << lines;
    const TFailure failure = Fail("import table i from \"in.txt\" delimiter ','");
    EXPECT_EQ(failure.Code, 11309u);
    EXPECT_TRUE(Run("select * from i").Rows.empty());
  }
  std::ofstream(Folder() + "in.txt") << "1,-32768,0\n2,32767,65535\n";
  EXPECT_EQ(Run("import table i from \"in.txt\" delimiter ','").RowsAffected, 2);
  EXPECT_EQ(Run("select sm, wd from i").Rows,
            (std::vector<TRow>{{TValue::Int(-32768), TValue::Int(0)}, {TValue::Int(32767), TValue::Int(65535)}}));
}

}  // namespace
}  // namespace pictova::db::sql_test
