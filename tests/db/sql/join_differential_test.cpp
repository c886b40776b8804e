// Differential tests against SQLite for statements over several tables: the
// same random data in four chained tables in both engines, then generated
// inner, left and right joins of two to four tables (RIGHT OUTER joins
// below other joins among them; with and without indexes on the join
// columns; equalities and other comparisons over NULL keys), grouping with
// HAVING, DISTINCT, set operations, IN (SELECT ...) over NULLs and TOP with
// ORDER BY.
//
// This engine's logic is two-valued (a comparison of a value with NULL is
// false, <> with NULL is true, two NULLs are equal, in joins too); the
// SQLite side of each condition spells that out, so the two agree row for
// row. NULLs sit in every join column.

#include <functional>
#include <random>

#include "db/core/field_types.h"
#include "sqlite_oracle.h"

namespace pictova::db::sql_test {
namespace {

// The tables join in a chain: P.K = Q.PK, Q.W = R.QW, R.X = U.RX.
struct TTableShape {
  const char* Name;
  const char* Key;    // joined from the previous table
  const char* Value;  // joined to the next table
  int Rows;
};
constexpr TTableShape kTables[] = {{"P", "K", "V", 24}, {"Q", "PK", "W", 30}, {"R", "QW", "X", 20}, {"U", "RX", "Y", 15}};

struct TPair {
  std::string Ours;
  std::string Theirs;
};

class TJoinGenerator {
 public:
  explicit TJoinGenerator(unsigned seed) : random_(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // A condition on one table's columns, in both dialects.
  TPair Atom(const std::string& table) {
    const TTableShape& shape = Shape(table);
    static const char* const kCompare[] = {"=", "<>", ">", "<", ">=", "<="};
    const std::string column = table + "." + (Chance(50) ? shape.Key : shape.Value);
    switch (Pick(5)) {
      case 0:
      case 1: {
        const std::string op = kCompare[Pick(6)];
        const std::string value = std::to_string(Pick(12) - 2);
        return {column + " " + op + " " + value,
                "coalesce(" + column + " " + op + " " + value + ", " + (op == "<>" ? "1" : "0") + ")"};
      }
      case 2: return {column + " is null", column + " is null"};
      case 3: {
        const std::string low = std::to_string(Pick(8) - 2);
        const std::string high = std::to_string(std::stoi(low) + Pick(6));
        return {column + " between " + low + " and " + high,
                "coalesce(" + column + " between " + low + " and " + high + ", 0)"};
      }
      default: {
        static const char* const kPatterns[] = {"a%", "%b", "b_"};
        const std::string pattern = std::string("'") + kPatterns[Pick(3)] + "'";
        return {table + ".S like " + pattern, "coalesce(" + table + ".S like " + pattern + ", 0)"};
      }
    }
  }

  // Conditions on the tables, some of them ORs across two tables.
  TPair Conditions(const std::vector<std::string>& tables) {
    TPair all;
    const int count = Pick(3);
    for (int i = 0; i < count; ++i) {
      TPair one = Atom(tables[static_cast<std::size_t>(Pick(static_cast<int>(tables.size())))]);
      if (Chance(25)) {
        const TPair other = Atom(tables[static_cast<std::size_t>(Pick(static_cast<int>(tables.size())))]);
        one = {"(" + one.Ours + " or " + other.Ours + ")", "(" + one.Theirs + " or " + other.Theirs + ")"};
      }
      all.Ours += (i > 0 ? " and " : "") + one.Ours;
      all.Theirs += (i > 0 ? " and " : "") + one.Theirs;
    }
    return all;
  }

  static const TTableShape& Shape(const std::string& table) {
    for (const TTableShape& shape : kTables) {
      if (table == shape.Name) return shape;
    }
    return kTables[0];
  }

  // The comparison that links two tables, mostly an equality. Two NULLs
  // are equal under "=", ">=" and "<=" (SQLite's IS), and a NULL beside a
  // value is unequal to it.
  TPair LinkCondition(const std::string& left, const std::string& right) {
    static const char* const kCompare[] = {"<>", ">", "<", ">=", "<="};
    if (Chance(80)) return {left + " = " + right, left + " is " + right};
    const std::string op = kCompare[Pick(5)];
    const std::string text = left + " " + op + " " + right;
    if (op == "<>") return {text, left + " is not " + right};
    const std::string compared = "coalesce(" + text + ", 0)";
    if (op == ">" || op == "<") return {text, compared};
    return {text, "(" + compared + " or (" + left + " is null and " + right + " is null))"};
  }

  // FROM with its join conditions over the first `count` tables of the
  // chain; `where` receives the join conditions written in WHERE. Joins
  // form a tree: a RIGHT OUTER join makes its table the root (the joins on
  // the way turned round), and an INNER join below an outer-joined table
  // belongs to that outer join. SQLite gets the tree written as nested
  // joins. `refused`: the tree cannot be made (a RIGHT OUTER join would
  // have to turn a LEFT OUTER join round), and the statement must be
  // refused.
  TPair From(int count, TPair& where, bool& refused) {
    refused = false;
    TPair from{"P", "P"};
    const bool clauses = Chance(60);
    // Each table's join from its parent: kind and condition.
    struct TLink {
      int Parent = -1;
      int Kind = 0;  // 1 INNER, 2 LEFT OUTER, 3 RIGHT OUTER
      std::string Condition;
    };
    std::vector<TLink> links(static_cast<std::size_t>(count));
    for (int i = 1; i < count; ++i) {
      const TTableShape& left = kTables[i - 1];
      const TTableShape& right = kTables[i];
      const TPair on =
          LinkCondition(std::string(left.Name) + "." + left.Value, std::string(right.Name) + "." + right.Key);
      if (!clauses) {
        from.Ours += std::string(", ") + right.Name;
        from.Theirs += std::string(", ") + right.Name;
        where.Ours += (where.Ours.empty() ? "" : " and ") + on.Ours;
        where.Theirs += (where.Theirs.empty() ? "" : " and ") + on.Theirs;
        continue;
      }
      static const char* const kKinds[] = {" inner join ", " left outer join ", " right outer join ", " join "};
      const int pick = Pick(4);
      TPair condition = on;
      if (Chance(30)) {
        const TPair extra = Atom(right.Name);
        condition.Ours += " and " + extra.Ours;
        condition.Theirs += " and " + extra.Theirs;
      }
      from.Ours += kKinds[pick] + std::string(right.Name) + " on " + condition.Ours;
      links[static_cast<std::size_t>(i)] = {i - 1, pick == 3 ? 1 : pick + 1, condition.Theirs};
    }
    if (!clauses) return from;
    // RIGHT OUTER joins turned round in table order, as the engine does.
    for (int i = 1; i < count; ++i) {
      if (links[static_cast<std::size_t>(i)].Kind != 3) continue;
      std::vector<int> path{i};
      while (links[static_cast<std::size_t>(path.back())].Parent >= 0) {
        path.push_back(links[static_cast<std::size_t>(path.back())].Parent);
      }
      // From the root down: each join on the way leads the other way.
      for (std::size_t step = path.size() - 1; step > 0; --step) {
        const int upper = path[step];
        const int lower = path[step - 1];
        TLink link = links[static_cast<std::size_t>(lower)];
        if (link.Kind == 2) {
          refused = true;
          return from;
        }
        links[static_cast<std::size_t>(upper)] = {lower, link.Kind == 3 ? 2 : link.Kind, link.Condition};
        links[static_cast<std::size_t>(lower)].Parent = -1;
      }
    }
    int root = 0;
    while (links[static_cast<std::size_t>(root)].Parent >= 0) root = links[static_cast<std::size_t>(root)].Parent;
    const std::function<std::string(int)> nest = [&](int table) {
      std::string text = kTables[table].Name;
      for (int child = 0; child < count; ++child) {
        const TLink& link = links[static_cast<std::size_t>(child)];
        if (link.Parent != table) continue;
        const std::string inner = nest(child);
        text += std::string(link.Kind == 2 ? " left join " : " join ") +
                (inner.size() > 1 ? "(" + inner + ")" : inner) + " on " + link.Condition;
      }
      return text;
    };
    from.Theirs = nest(root);
    return from;
  }

 private:
  std::mt19937 random_;
};

std::vector<std::string> FirstTables(int count) {
  std::vector<std::string> tables;
  for (int i = 0; i < count; ++i) tables.emplace_back(kTables[i].Name);
  return tables;
}

void AppendWhere(TPair& statement, const TPair& joins, const TPair& conditions) {
  if (joins.Ours.empty() && conditions.Ours.empty()) return;
  const bool both = !joins.Ours.empty() && !conditions.Ours.empty();
  statement.Ours += " where " + joins.Ours + (both ? " and " : "") + conditions.Ours;
  statement.Theirs += " where " + joins.Theirs + (both ? " and " : "") + conditions.Theirs;
}

class JoinDifferentialTest : public TSqlFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    std::mt19937 random(GetParam() ? 17 : 29);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    database_->StartTransaction();
    for (const TTableShape& shape : kTables) {
      const std::string name = shape.Name;
      oracle_.Exec("create table " + name + " (Id integer, " + shape.Key + " integer, " + shape.Value +
                   " integer, S text)");
      std::vector<TIndexDescriptor> indexes;
      if (GetParam()) {
        indexes = {DefaultPrimaryIndexDescriptor(), Index("ByKey", {{2, false}}, false),
                   Index("ByValue", {{3, false}}, false)};
      }
      CreateTable(name, {Field("Id", fldInteger), Field(shape.Key, fldInteger), Field(shape.Value, fldInteger),
                         Field("S", fldString, 0, 20)},
                  indexes);
      static const char* const kTexts[] = {"a", "ab", "b", "ba", "bb", "c"};
      for (int id = 1; id <= shape.Rows; ++id) {
        const TValue key = pick(100) < 15 ? TValue::Null() : TValue::Int(pick(8));
        const TValue value = pick(100) < 15 ? TValue::Null() : TValue::Int(pick(8));
        const TValue text = pick(100) < 15 ? TValue::Null() : TValue::Str(kTexts[pick(6)]);
        Run("insert into " + name + " values (?, ?, ?, ?)", {TValue::Int(id), key, value, text});
        oracle_.Exec("insert into " + name + " values (" + std::to_string(id) + ", " + TSqliteOracle::Literal(key) +
                     ", " + TSqliteOracle::Literal(value) + ", " + TSqliteOracle::Literal(text) + ")");
      }
    }
    database_->Commit(false, true);
  }

  // `refused`: the statement's joins make no tree; it is refused, with no
  // harm done.
  void Agree(const TPair& statement, bool ordered, bool refused = false) {
    TResult result;
    const std::optional<TFailure> failure = TryRun(statement.Ours, {}, result);
    if (refused) {
      ASSERT_TRUE(failure.has_value()) << statement.Ours;
      EXPECT_EQ(failure->Code, 11949u) << statement.Ours << "\n  " << failure->Text;
      return;
    }
    ASSERT_FALSE(failure.has_value()) << statement.Ours << "\n  " << failure->Text;
    TSqliteOracle::Compare(result.Rows, oracle_.Query(statement.Theirs), ordered, statement.Ours);
  }

  // Generated joins of two to four tables (with TOP over a full order now
  // and then), and grouping or DISTINCT over joins, each set against SQLite.
  void GeneratedJoins(unsigned seed);
  void GeneratedGrouping(unsigned seed);

  TSqliteOracle oracle_;
};

void JoinDifferentialTest::GeneratedJoins(unsigned seed) {
  TJoinGenerator generate(seed);
  for (int n = 0; n < 300; ++n) {
    const int count = 2 + generate.Pick(3);
    const std::vector<std::string> tables = FirstTables(count);
    TPair joins;
    bool refused = false;
    const TPair from = generate.From(count, joins, refused);
    std::string columns;
    for (const std::string& table : tables) {
      columns += (columns.empty() ? "" : ", ") + table + ".Id, " + table + "." +
                 TJoinGenerator::Shape(table).Value;
    }
    // TOP only with a full order: every table's Id.
    const bool top = generate.Chance(25);
    TPair statement{"select " + columns + " from " + from.Ours, "select " + columns + " from " + from.Theirs};
    AppendWhere(statement, joins, generate.Conditions(tables));
    if (top) {
      std::string order;
      for (const std::string& table : tables) {
        order += (order.empty() ? " order by " : ", ") + table + ".Id" + (generate.Chance(30) ? " desc" : "");
      }
      const std::string limit = std::to_string(generate.Pick(15));
      statement.Ours += order + " top " + limit;
      statement.Theirs += order + " limit " + limit;
    }
    if (generate.Chance(15)) {
      statement.Ours += " nojoinoptimize";
    }
    Agree(statement, top, refused);
    if (HasFatalFailure()) return;
  }
}

TEST_P(JoinDifferentialTest, GeneratedJoinsAgree) { GeneratedJoins(GetParam() ? 1 : 2); }

// Every join whose source is the smaller side hashes the source and walks
// its target.
TEST_P(JoinDifferentialTest, GeneratedJoinsAgreeWithTheSmallerSideHashed) {
  const TKeptHashLimit limit(0);
  GeneratedJoins(GetParam() ? 11 : 12);
}

void JoinDifferentialTest::GeneratedGrouping(unsigned seed) {
  TJoinGenerator generate(seed);
  static const std::vector<TPair> kAggregates = {
      {"count(*)", "count(*)"},         {"count(Q.W)", "count(Q.W)"}, {"sum(Q.W)", "sum(Q.W)"},
      {"min(Q.S)", "min(Q.S)"},         {"max(P.V)", "max(P.V)"},     {"sum(P.V * 2 + Q.W)", "sum(P.V * 2 + Q.W)"},
      {"avg(Q.W)", "cast(avg(Q.W) as integer)"}};
  for (int n = 0; n < 200; ++n) {
    const int count = 2 + generate.Pick(2);
    const std::vector<std::string> tables = FirstTables(count);
    TPair joins;
    bool refused = false;
    const TPair from = generate.From(count, joins, refused);
    const TPair& aggregate = kAggregates[static_cast<std::size_t>(generate.Pick(static_cast<int>(kAggregates.size())))];
    const int shape = generate.Pick(3);
    TPair statement;
    if (shape == 0) {
      // DISTINCT over joined rows.
      statement = {"select distinct P.V, Q.S from " + from.Ours, "select distinct P.V, Q.S from " + from.Theirs};
    } else {
      const std::string group = shape == 1 ? "P.K" : "Q.S";
      // An aggregate of HAVING must stand in the select list too.
      statement = {"select " + group + ", " + aggregate.Ours + ", count(*) from " + from.Ours,
                   "select " + group + ", " + aggregate.Theirs + ", count(*) from " + from.Theirs};
    }
    AppendWhere(statement, joins, generate.Conditions(tables));
    if (shape != 0) {
      const std::string group = shape == 1 ? "P.K" : "Q.S";
      statement.Ours += " group by " + group;
      statement.Theirs += " group by " + group;
      if (generate.Chance(50)) {
        const std::string bound = std::to_string(generate.Pick(4));
        statement.Ours += " having count(*) > " + bound;
        statement.Theirs += " having count(*) > " + bound;
      }
    }
    Agree(statement, false, refused);
    if (HasFatalFailure()) return;
  }
}

TEST_P(JoinDifferentialTest, GeneratedGroupingAgrees) { GeneratedGrouping(GetParam() ? 3 : 4); }

TEST_P(JoinDifferentialTest, GeneratedGroupingAgreesWithTheSmallerSideHashed) {
  const TKeptHashLimit limit(0);
  GeneratedGrouping(GetParam() ? 13 : 14);
}

TEST_P(JoinDifferentialTest, GeneratedSetOperationsAgree) {
  TJoinGenerator generate(GetParam() ? 5 : 6);
  static const char* const kOperations[] = {" union ",  " union all ",  " intersect ",
                                            " intersect all ", " except ", " except all "};
  for (int n = 0; n < 200; ++n) {
    const auto operand = [&](const std::string& table) {
      const TTableShape& shape = TJoinGenerator::Shape(table);
      const std::string columns = std::string(generate.Chance(50) ? shape.Key : shape.Value) + ", S";
      TPair query{"select " + columns + " from " + table, "select " + columns + " from " + table};
      AppendWhere(query, {}, generate.Conditions({table}));
      return query;
    };
    TPair statement = operand(kTables[generate.Pick(4)].Name);
    const int more = 1 + generate.Pick(2);
    bool all = false;
    for (int i = 0; i < more; ++i) {
      const std::string operation = kOperations[generate.Pick(6)];
      const TPair next = operand(kTables[generate.Pick(4)].Name);
      statement.Ours += operation + next.Ours;
      all = all || operation.find("all") != std::string::npos;
      // SQLite has no INTERSECT ALL or EXCEPT ALL: those are compared
      // through counted rows below.
      statement.Theirs += operation + next.Theirs;
    }
    if (statement.Theirs.find("intersect all") != std::string::npos ||
        statement.Theirs.find("except all") != std::string::npos) {
      continue;
    }
    Agree(statement, false);
    if (HasFatalFailure()) return;
  }
}

// INTERSECT ALL and EXCEPT ALL keep min(m, n) and max(m - n, 0) copies of a
// row that the operands hold m and n times.
TEST_P(JoinDifferentialTest, MultisetIntersectAndExceptAgree) {
  TJoinGenerator generate(GetParam() ? 7 : 8);
  for (int n = 0; n < 60; ++n) {
    const TPair left = generate.Atom("P");
    const TPair right = generate.Atom("Q");
    const bool intersect = generate.Chance(50);
    const std::string ours = "select K, S from P where " + left.Ours + (intersect ? " intersect all " : " except all ") +
                             "select PK, S from Q where " + right.Ours;
    const std::string counted =
        "with L as (select K as C, S, count(*) as N from P where " + left.Theirs +
        " group by K, S), R as (select PK as C, S, count(*) as N from Q where " + right.Theirs +
        " group by PK, S) select L.C, L.S, " +
        (intersect ? "min(L.N, coalesce(R.N, 0))" : "max(L.N - coalesce(R.N, 0), 0)") +
        " from L left join R on L.C is R.C and L.S is R.S";
    std::vector<TRow> expected;
    for (TRow row : oracle_.Query(counted)) {
      const std::int64_t copies = row[2].Integer;
      row.pop_back();
      for (std::int64_t i = 0; i < copies; ++i) expected.push_back(row);
    }
    TResult result;
    const std::optional<TFailure> failure = TryRun(ours, {}, result);
    ASSERT_FALSE(failure.has_value()) << ours << "\n  " << failure->Text;
    TSqliteOracle::Compare(result.Rows, expected, false, ours);
    if (HasFatalFailure()) return;
  }
}

TEST_P(JoinDifferentialTest, GeneratedSubQueriesAgree) {
  TJoinGenerator generate(GetParam() ? 9 : 10);
  for (int n = 0; n < 100; ++n) {
    const TPair outer = generate.Atom("P");
    const TPair inner = generate.Atom("Q");
    const bool negated = generate.Chance(30);
    const std::string column = generate.Chance(50) ? "PK" : "W";
    TPair statement;
    // The tested value is in the set when some row of it equals the value
    // under "=", two NULLs included: SQLite's EXISTS with IS.
    const std::string exists = "exists (select 1 from Q where " + inner.Theirs + " and Q." + column + " is P.K)";
    if (negated) {
      statement = {"select Id, K from P where K not in (select " + column + " from Q where " + inner.Ours + ")",
                   "select Id, K from P where not " + exists};
    } else {
      statement = {"select Id, K from P where K in (select " + column + " from Q where " + inner.Ours + ")",
                   "select Id, K from P where " + exists};
    }
    if (generate.Chance(50)) {
      statement.Ours += " and " + outer.Ours;
      statement.Theirs += " and " + outer.Theirs;
    }
    Agree(statement, false);
    if (HasFatalFailure()) return;
  }
}

// Join structures of every shape: commas, JOIN clauses of each kind whose
// conditions name any earlier table, and comparisons across tables in
// WHERE. Each statement runs (its joins making a tree) or is refused while
// it is prepared, as a fault of its text; none may crash or loop. Where
// every join is INNER the rows are those of all conditions over the
// tables' product, which SQLite gives too.
TEST_P(JoinDifferentialTest, GeneratedJoinShapesRunOrAreRefused) {
  TJoinGenerator generate(GetParam() ? 11 : 12);
  static const char* const kKinds[] = {", ", " inner join ", " left outer join ", " right outer join "};
  const auto column = [&](int table) {
    const TTableShape& shape = kTables[table];
    return std::string(shape.Name) + "." + (generate.Chance(50) ? shape.Key : shape.Value);
  };
  // A comparison of two columns in both dialects.
  const auto compare = [&](const std::string& left, const std::string& right, bool equal) {
    if (equal) return TPair{left + " = " + right, left + " is " + right};
    return TPair{left + " < " + right, "coalesce(" + left + " < " + right + ", 0)"};
  };
  for (int n = 0; n < 150; ++n) {
    const int count = 2 + generate.Pick(3);
    std::string columns;
    std::string tables;
    for (int i = 0; i < count; ++i) {
      columns += (i > 0 ? ", " : "") + std::string(kTables[i].Name) + ".Id";
      tables += (i > 0 ? ", " : "") + std::string(kTables[i].Name);
    }
    std::string text = "select " + columns + " from P";
    // Every condition, for SQLite's WHERE over the product.
    std::string all;
    bool inner = true;
    const auto also = [&](const std::string& condition) { all += (all.empty() ? "" : " and ") + condition; };
    for (int i = 1; i < count; ++i) {
      const int kind = generate.Pick(4);
      inner = inner && kind < 2;
      text += kKinds[kind] + std::string(kTables[i].Name);
      if (kind == 0) continue;
      // The ON condition names this table and (mostly) an earlier one.
      TPair on = compare(column(i), column(generate.Chance(90) ? generate.Pick(i) : generate.Pick(count)), true);
      if (generate.Chance(30)) {
        const std::string extra = column(generate.Pick(i));
        const std::string joiner = generate.Chance(50) ? " and " : " or ";
        on = {on.Ours + joiner + extra + " > 1", "(" + on.Theirs + joiner + "coalesce(" + extra + " > 1, 0))"};
      } else if (i > 1 && generate.Chance(30)) {
        // A second link, to another earlier table.
        const TPair link = compare(column(i), column(generate.Pick(i)), true);
        on = {on.Ours + " and " + link.Ours, on.Theirs + " and " + link.Theirs};
      }
      text += " on " + on.Ours;
      also(on.Theirs);
    }
    std::string where;
    for (int k = generate.Pick(3); k > 0; --k) {
      const TPair condition = compare(column(generate.Pick(count)), column(generate.Pick(count)), generate.Chance(70));
      where += (where.empty() ? " where " : " and ") + condition.Ours;
      also(condition.Theirs);
    }
    text += where;
    TResult result;
    const std::optional<TFailure> failure = TryRun(text, {}, result);
    if (failure.has_value()) {
      EXPECT_EQ(failure->Code, 11949u) << text << "\n  " << failure->Text;
    } else if (inner) {
      TSqliteOracle::Compare(
          result.Rows, oracle_.Query("select " + columns + " from " + tables + (all.empty() ? "" : " where " + all)),
          false, text);
    }
    if (HasFatalFailure()) return;
  }
}

// A join whose target takes megabytes (no index on its join column: its
// records are read into memory once per run, or the smaller side's are and
// the target is walked): duplicates of the join key,
// NULL keys (equal to each other here), source rows without a match under
// INNER and LEFT joins, and an empty source.
class LargeJoinTargetTest : public TSqlFixture {};

TEST_F(LargeJoinTargetTest, JoinsAgreeWithSqlite) {
  TSqliteOracle oracle;
  CreateTable("Big", {Field("Id", fldInteger), Field("K", fldInteger), Field("Pad", fldString, 0, 100)});
  CreateTable("Few", {Field("Id", fldInteger), Field("K", fldInteger)});
  oracle.Exec("create table Big (Id integer, K integer, Pad text)");
  oracle.Exec("create table Few (Id integer, K integer)");
  TQueryStatement big(*database_);
  big.Prepare("insert into Big values (?, ?, ?)");
  TQueryStatement few(*database_);
  few.Prepare("insert into Few values (?, ?)");
  database_->StartTransaction();
  oracle.Exec("begin");
  TDataCursor* none = nullptr;
  for (int id = 1; id <= 30000; ++id) {
    const TValue k = id % 997 == 0 ? TValue::Null() : TValue::Int((id * 7919) % 1000);
    const TValue pad = TValue::Str(std::string(90, static_cast<char>('a' + id % 26)));
    Execute(big, {TValue::Int(id), k, pad}, none);
    oracle.Exec("insert into Big values (" + std::to_string(id) + ", " + TSqliteOracle::Literal(k) + ", " +
                TSqliteOracle::Literal(pad) + ")");
  }
  // Keys 1000 and up match nothing.
  for (int id = 1; id <= 300; ++id) {
    const TValue k = id % 50 == 0 ? TValue::Null() : TValue::Int((id * 37) % 1100);
    Execute(few, {TValue::Int(id), k}, none);
    oracle.Exec("insert into Few values (" + std::to_string(id) + ", " + TSqliteOracle::Literal(k) + ")");
  }
  database_->Commit(false, true);
  oracle.Exec("commit");
  struct TCase {
    const char* Ours;
    const char* Theirs;
  };
  static const TCase kCases[] = {
      {"select Few.Id, Big.Id, Big.Pad from Few, Big where Few.K = Big.K",
       "select Few.Id, Big.Id, Big.Pad from Few, Big where Few.K is Big.K"},
      {"select Few.Id, Big.Id from Few left outer join Big on Few.K = Big.K",
       "select Few.Id, Big.Id from Few left outer join Big on Few.K is Big.K"},
      {"select Few.Id, Big.Id from Few, Big where Few.K = Big.K and Big.Id > 15000",
       "select Few.Id, Big.Id from Few, Big where Few.K is Big.K and Big.Id > 15000"},
      {"select Few.Id, Big.Id from Few, Big where Few.K = Big.K and Few.Id < 0",
       "select Few.Id, Big.Id from Few, Big where Few.K is Big.K and Few.Id < 0"},
  };
  // Big's records are hashed and kept for the next run; then (nothing
  // kept) Few, the smaller side, is hashed where it drives the join.
  for (const std::size_t kept : {TJoin::kDefaultKeptHashLimit, std::size_t{0}}) {
    const TKeptHashLimit limit(kept);
    for (const TCase& test : kCases) {
      // A second run of the statement builds its side again or reuses it.
      TQueryStatement select(*database_);
      select.Prepare(test.Ours);
      for (int run = 0; run < 2; ++run) {
        TDataCursor* cursor = nullptr;
        Execute(select, {}, cursor);
        ASSERT_NE(cursor, nullptr) << test.Ours;
        TSqliteOracle::Compare(ReadRows(*cursor), oracle.Query(test.Theirs), false, test.Ours);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutIndexes, JoinDifferentialTest, ::testing::Bool());

}  // namespace
}  // namespace pictova::db::sql_test
