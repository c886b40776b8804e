// Set operations, DISTINCT, TOP and IN (SELECT ...) against SQLite over
// small tables full of duplicates and NULLs: duplicates inside the first
// query and across the queries of a UNION, UNION after UNION ALL, first
// queries that are DISTINCT or grouped, texts that differ only in case,
// ties at the TOP boundary, IN over NULLs and values of several types.
// Ordered statements compare row for row, the others as multisets. Two
// NULLs are equal under "=" here: SQLite says "is". Joins from few rows
// into many through non-unique indexes, key by key.

#include <random>

#include "db/core/field_types.h"
#include "sqlite_oracle.h"

namespace pictova::db::sql_test {
namespace {

struct TCase {
  const char* Ours;
  const char* Theirs;  // null: the same text
  bool Ordered;
};

class OperatorsDifferentialTest : public TSqlFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    std::mt19937 random(GetParam() ? 17 : 23);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    static const char* const kTexts[] = {"a", "A", "b", "ab", "aB"};
    for (const auto& [table, rows] : {std::pair{"D", 40}, std::pair{"E", 30}}) {
      const std::string create = std::string("create table ") + table + " (Id integer, A integer, S varchar(20))";
      Run(create);
      oracle_.Exec(create);
      if (GetParam()) Run(std::string("create index ") + table + "A on " + table + " (A)");
      database_->StartTransaction();
      for (int id = 1; id <= rows; ++id) {
        const TValue a = pick(5) == 0 ? TValue::Null() : TValue::Int(pick(4));
        const TValue s = pick(5) == 0 ? TValue::Null() : TValue::Str(kTexts[pick(5)]);
        Run(std::string("insert into ") + table + " values (?, ?, ?)", {TValue::Int(id), a, s});
        oracle_.Exec(std::string("insert into ") + table + " values (" + std::to_string(id) + ", " +
                     TSqliteOracle::Literal(a) + ", " + TSqliteOracle::Literal(s) + ")");
      }
      database_->Commit(false, true);
    }
  }

  TSqliteOracle oracle_;
};

TEST_P(OperatorsDifferentialTest, SetOperationsDistinctAndTopAgree) {
  static const TCase kCases[] = {
      // Duplicates inside the first query, inside the second, across both.
      {"select A, S from D union select A, S from E", nullptr, false},
      {"select A, S from D union select A, S from D", nullptr, false},
      {"select A from D union select A from E", nullptr, false},
      {"select S from D union select S from E order by 1", nullptr, true},
      {"select A, S from D union select A, S from E order by 2 desc, 1", nullptr, true},
      {"select A, S from D union select A, S from E order by 1, 2 top 4",
       "select A, S from D union select A, S from E order by 1, 2 limit 4", true},
      // NULLs only, and an empty first query.
      {"select A from D where A is null union select A from E where A is null", nullptr, false},
      {"select A, S from D where Id < 0 union select A, S from E", nullptr, false},
      {"select A, S from D union select A, S from E where Id < 0", nullptr, false},
      // Chains: UNION ALL keeps what the earlier UNION dropped, a later
      // UNION drops it again.
      {"select A, S from D union select A, S from E union all select A, S from E", nullptr, false},
      {"select A, S from D union all select A, S from E union select A, S from E", nullptr, false},
      {"select A, S from D union select A, S from E union select Id, S from D", nullptr, false},
      {"select A, S from D union select A, S from E except select A, S from E where A = 1", nullptr, false},
      {"select A, S from D intersect select A, S from E union select A, S from D where A = 2", nullptr, false},
      // First queries that are DISTINCT or grouped.
      {"select distinct A, S from D union select A, S from E", nullptr, false},
      {"select A, count(*) from D group by A union select A, Id from E", nullptr, false},
      // DISTINCT over NULLs and texts equal but for case.
      {"select distinct A, S from D", nullptr, false},
      {"select distinct S from D order by S", nullptr, true},
      {"select distinct A from D order by A desc top 3", "select distinct A from D order by A desc limit 3", true},
      {"select distinct D.S, E.A from D, E where D.A = E.A", "select distinct D.S, E.A from D, E where D.A is E.A",
       false},
      // TOP with ties at the boundary: the tied rows are equal in what is
      // shown, so any of them agrees.
      {"select A from D order by A top 7", "select A from D order by A limit 7", true},
      {"select A from D order by A desc top 9", "select A from D order by A desc limit 9", true},
      {"select S, A from D order by S, A top 11", "select S, A from D order by S, A limit 11", true},
      {"select Id, A from D order by A, Id desc top 5", "select Id, A from D order by A, Id desc limit 5", true},
      {"select Id, S from D where A <> 1 order by S desc, Id top 6",
       "select Id, S from D where coalesce(A <> 1, 1) order by S desc, Id limit 6", true},
      // Of rows tied at the boundary the first to arrive (the table's
      // order, which is Id order here) stay.
      {"select Id, A from D order by A top 7", "select Id, A from D order by A, Id limit 7", true},
      {"select Id, S from D order by S desc top 13", "select Id, S from D order by S desc, Id limit 13", true},
      {"select Id, A from D where S <> 'a' order by A desc top 8",
       "select Id, A from D where coalesce(S <> 'a', 1) order by A desc, Id limit 8", true},
      {"select Id from D order by Id top 0", "select Id from D order by Id limit 0", true},
      {"select Id from D order by Id top 100", "select Id from D order by Id limit 100", true},
      // IN (SELECT ...) of integers, NULLs among them on both sides (two
      // NULLs are equal here); values of other types are converted.
      {"select Id from D where A in (select A from E)",
       "select Id from D where exists (select 1 from E where E.A is D.A)", false},
      {"select Id from D where A not in (select A from E where A <> 2)",
       "select Id from D where not exists (select 1 from E where coalesce(E.A <> 2, 1) and E.A is D.A)", false},
      {"select Id from D where A + 1 in (select Id from E where Id < 4)",
       "select Id from D where A + 1 in (select Id from E where Id < 4)", false},
      {"select Id from D where A * 2 in (select A from E)",
       "select Id from D where exists (select 1 from E where E.A is D.A * 2)", false},
      {"select Id from D where A in (select Id - 1 from E where Id < 3)",
       "select Id from D where A in (select Id - 1 from E where Id < 3)", false},
      // Tested values of a joined table, NULL on its rows without a match;
      // an empty sub-query.
      {"select D.Id, E.Id from D left outer join E on D.Id = E.Id + 20 where E.A in (select A from D where Id < 9)",
       "select D.Id, E.Id from D left join E on D.Id = E.Id + 20 where exists (select 1 from D d2 where d2.Id < 9 "
       "and d2.A is E.A)",
       false},
      {"select Id from D where A not in (select A from E where Id < 0)", nullptr, false},
      {"select Id from D where S in (select S from E where A = 1)",
       "select Id from D where exists (select 1 from E where E.A = 1 and E.S is D.S)", false},
  };
  for (const TCase& test : kCases) {
    const std::string theirs = test.Theirs != nullptr ? test.Theirs : test.Ours;
    TSqliteOracle::Compare(Run(test.Ours).Rows, oracle_.Query(theirs), test.Ordered, test.Ours);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutIndex, OperatorsDifferentialTest, ::testing::Bool());

// IN (SELECT ...) over columns of several types: integers close together
// and spread far apart (negative, beyond 32 bits), with NULLs and
// duplicates in the list and in the tested column; texts and reals.
class InSubQueryValuesTest : public TSqlFixture {};

TEST_F(InSubQueryValuesTest, ValuesOfEveryKindAgree) {
  TSqliteOracle oracle;
  CreateTable("V", {Field("Id", fldInteger), Field("N", fldInteger), Field("L", fldLargeInt), Field("R", fldFloat),
                    Field("T", fldString, 0, 20)});
  oracle.Exec("create table V (Id integer, N integer, L integer, R real, T text)");
  const std::int64_t spread[] = {-5000000000, -2147483647, -70000, -1, 0, 3, 3, 900000, 2147483647, 6000000000};
  for (int id = 1; id <= 40; ++id) {
    const bool null = id % 9 == 0;
    const std::int64_t wide = spread[id % 10];
    const TValue n =
        null ? TValue::Null() : TValue::Int(id % 4 == 0 ? static_cast<std::int32_t>(wide % 2000000000) : id % 7);
    const TValue l = null ? TValue::Null() : TValue::Large(wide + id % 3);
    const TValue r = id % 8 == 0 ? TValue::Null() : TValue::Real((id % 5) * 0.5);
    const TValue t = id % 7 == 0 ? TValue::Null() : TValue::Str(std::string(1, static_cast<char>('a' + id % 4)));
    Run("insert into V values (?, ?, ?, ?, ?)", {TValue::Int(id), n, l, r, t});
    oracle.Exec("insert into V values (" + std::to_string(id) + ", " + TSqliteOracle::Literal(n) + ", " +
                TSqliteOracle::Literal(l) + ", " + TSqliteOracle::Literal(r) + ", " + TSqliteOracle::Literal(t) + ")");
  }
  static const TCase kCases[] = {
      {"select Id from V where N in (select N from V where Id < 20)",
       "select Id from V v1 where exists (select 1 from V v2 where v2.Id < 20 and v2.N is v1.N)", false},
      {"select Id from V where N not in (select N from V where Id > 25)",
       "select Id from V v1 where not exists (select 1 from V v2 where v2.Id > 25 and v2.N is v1.N)", false},
      {"select Id from V where L in (select L from V where Id between 5 and 30)",
       "select Id from V v1 where exists (select 1 from V v2 where v2.Id between 5 and 30 and v2.L is v1.L)", false},
      {"select Id from V where L not in (select L from V where Id < 12)",
       "select Id from V v1 where not exists (select 1 from V v2 where v2.Id < 12 and v2.L is v1.L)", false},
      {"select Id from V where N in (select L from V where Id > 10)",
       "select Id from V v1 where exists (select 1 from V v2 where v2.Id > 10 and v2.L is v1.N)", false},
      {"select Id from V where L in (select N from V where Id > 10)",
       "select Id from V v1 where exists (select 1 from V v2 where v2.Id > 10 and v2.N is v1.L)", false},
      {"select Id from V where N in (select Id - 30 from V where Id > 24)",
       "select Id from V v1 where exists (select 1 from V v2 where v2.Id > 24 and v2.Id - 30 is v1.N)", false},
      {"select Id from V where N not in (select Id - 30 from V where Id > 24)",
       "select Id from V v1 where not exists (select 1 from V v2 where v2.Id > 24 and v2.Id - 30 is v1.N)", false},
      {"select Id from V where N in (select N from V where Id < 0)", nullptr, false},
      {"select Id from V where N not in (select N from V where Id < 0)", nullptr, false},
      {"select Id from V where T in (select T from V where Id > 30)",
       "select Id from V v1 where exists (select 1 from V v2 where v2.Id > 30 and v2.T is v1.T)", false},
      {"select Id from V where T not in (select T from V where Id < 4)",
       "select Id from V v1 where not exists (select 1 from V v2 where v2.Id < 4 and v2.T is v1.T)", false},
      {"select Id from V where R in (select R from V where Id > 33)",
       "select Id from V v1 where exists (select 1 from V v2 where v2.Id > 33 and v2.R is v1.R)", false},
      {"select Id from V where R not in (select R from V where Id between 2 and 6)",
       "select Id from V v1 where not exists (select 1 from V v2 where v2.Id between 2 and 6 and v2.R is v1.R)", false},
  };
  for (const TCase& test : kCases) {
    const std::string theirs = test.Theirs != nullptr ? test.Theirs : test.Ours;
    TSqliteOracle::Compare(Run(test.Ours).Rows, oracle.Query(theirs), test.Ordered, test.Ours);
  }
}

// Joins from a few rows into a table of many through its non-unique
// indexes: each source row's matching records are looked up by key. Keys
// repeat on both sides and are NULL on both (two NULLs are equal here),
// some source keys match nothing, filters sit on either side, and one key
// has more records than one look-up lists. Grouped statements over the
// same tables. With the parameter the tables are files on disk and a
// table's pool holds one record: the looked-up records are read past it.
class IndexedJoinDifferentialTest : public TSqlFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    inMemoryFiles_ = !GetParam();
    TSqlFixture::SetUp();
    if (GetParam()) engine_->MaxTableDataBufferSize = 1;
    for (const char* create : {"create table Few (Id integer, K integer, S varchar(20))",
                               "create table Many (Id integer, K integer, V integer, S varchar(20))"}) {
      Run(create);
      oracle_.Exec(create);
    }
    Run("create index ManyK on Many (K)");
    Run("create index ManyS on Many (S)");
    static const char* const kTexts[] = {"a", "A", "b", "ab"};
    const auto insert = [&](const std::string& table, const std::vector<TValue>& values) {
      std::string marks;
      std::string literals;
      for (const TValue& value : values) {
        marks += marks.empty() ? "?" : ", ?";
        literals += (literals.empty() ? "" : ", ") + TSqliteOracle::Literal(value);
      }
      Run("insert into " + table + " values (" + marks + ")", values);
      oracle_.Exec("insert into " + table + " values (" + literals + ")");
    };
    database_->StartTransaction();
    // Key 7 on most records; the rest spread over 0..49 and NULL.
    for (int id = 1; id <= 4500; ++id) {
      const TValue key = id <= 4200 ? TValue::Int(7) : (id % 9 == 0 ? TValue::Null() : TValue::Int(id % 50));
      const TValue text = id % 11 == 0 ? TValue::Null() : TValue::Str(kTexts[id % 4]);
      insert("Many", {TValue::Int(id), key, TValue::Int(id % 13), text});
    }
    const TValue keys[] = {TValue::Int(3),  TValue::Int(3),  TValue::Null(), TValue::Int(99),
                           TValue::Int(12), TValue::Int(45), TValue::Null(), TValue::Int(7)};
    for (int id = 1; id <= 8; ++id) {
      insert("Few", {TValue::Int(id), keys[id - 1], id % 3 == 0 ? TValue::Null() : TValue::Str(kTexts[id % 4])});
    }
    database_->Commit(false, true);
  }

  TSqliteOracle oracle_;
};

TEST_P(IndexedJoinDifferentialTest, LookedUpRowsAgree) {
  static const TCase kCases[] = {
      {"select f.Id, m.Id from Few f inner join Many m on f.K = m.K where f.K <> 7",
       "select f.Id, m.Id from Few f join Many m on f.K is m.K where coalesce(f.K <> 7, 1)", false},
      {"select f.Id, m.Id, m.V from Few f inner join Many m on f.K = m.K where f.Id between 1 and 6 and m.V < 5",
       "select f.Id, m.Id, m.V from Few f join Many m on f.K is m.K where f.Id between 1 and 6 and m.V < 5", false},
      {"select f.Id, m.Id from Few f left outer join Many m on f.K = m.K where f.Id < 7",
       "select f.Id, m.Id from Few f left join Many m on f.K is m.K where f.Id < 7", false},
      {"select f.Id, m.Id from Few f left outer join Many m on f.K = m.K and m.V = 2 where f.Id <> 8",
       "select f.Id, m.Id from Few f left join Many m on f.K is m.K and m.V = 2 where f.Id <> 8", false},
      // More records of one key than a look-up lists.
      {"select f.Id, count(*) from Few f, Many m where f.K = m.K group by f.Id",
       "select f.Id, count(*) from Few f, Many m where f.K is m.K group by f.Id", false},
      {"select f.Id, m.Id from Few f, Many m where f.K = m.K and f.Id = 8 and m.V = 4",
       "select f.Id, m.Id from Few f, Many m where f.K is m.K and f.Id = 8 and m.V = 4", false},
      // An empty source, and source rows without a match.
      {"select f.Id, m.Id from Few f inner join Many m on f.K = m.K where f.Id < 0",
       "select f.Id, m.Id from Few f join Many m on f.K is m.K where f.Id < 0", false},
      {"select f.Id, m.Id from Few f inner join Many m on f.K = m.K where f.K > 40",
       "select f.Id, m.Id from Few f join Many m on f.K is m.K where f.K > 40", false},
      // Texts: equal bytes only, NULLs on both sides.
      {"select f.Id, m.Id from Few f inner join Many m on f.S = m.S where m.K <> 7 and f.Id < 5",
       "select f.Id, m.Id from Few f join Many m on f.S is m.S where coalesce(m.K <> 7, 1) and f.Id < 5", false},
      {"select f.Id, m.Id from Few f inner join Many m on f.K = m.K order by m.Id desc, f.Id top 9",
       "select f.Id, m.Id from Few f join Many m on f.K is m.K order by m.Id desc, f.Id limit 9", true},
  };
  for (const TCase& test : kCases) {
    TSqliteOracle::Compare(Run(test.Ours).Rows, oracle_.Query(test.Theirs), test.Ordered, test.Ours);
    if (HasFatalFailure()) return;
  }
}

// Records changed, deleted and added by the transaction that joins them
// are read as it left them, not as the files hold them; after the
// rollback as before.
TEST_P(IndexedJoinDifferentialTest, LookedUpRowsOfTheOwnTransactionAgree) {
  static const TCase kCases[] = {
      {"select f.Id, m.Id, m.V, m.S from Few f inner join Many m on f.K = m.K where f.Id <> 8",
       "select f.Id, m.Id, m.V, m.S from Few f join Many m on f.K is m.K where f.Id <> 8", false},
      {"select f.Id, m.Id, m.V from Few f left outer join Many m on f.K = m.K where f.Id between 3 and 6",
       "select f.Id, m.Id, m.V from Few f left join Many m on f.K is m.K where f.Id between 3 and 6", false},
  };
  const auto compare = [&] {
    for (const TCase& test : kCases) {
      TSqliteOracle::Compare(Run(test.Ours).Rows, oracle_.Query(test.Theirs), test.Ordered, test.Ours);
      if (HasFatalFailure()) return;
    }
  };
  database_->StartTransaction();
  oracle_.Exec("begin");
  for (const char* change :
       {"update Many set V = V + 100, S = 'zz' where Id > 4200 and V < 4", "delete from Many where Id > 4200 and V = 5",
        "insert into Many values (5001, 3, 1, 'new')", "insert into Many values (5002, null, 2, null)",
        "update Many set K = 45 where Id between 4300 and 4310"}) {
    Run(change);
    oracle_.Exec(change);
  }
  compare();
  database_->Rollback();
  oracle_.Exec("rollback");
  compare();
}

// Groups gathered in memory are finished before they are stored: COUNT of
// only NULLs, AVG, columns computed from aggregates, HAVING, and orders and
// TOP over aggregates; NULL keys make a group of their own.
TEST_P(IndexedJoinDifferentialTest, GroupedRowsAgree) {
  static const TCase kCases[] = {
      {"select f.K, count(*), avg(m.V) from Few f, Many m where f.K = m.K group by f.K order by 2 desc, 1",
       "select f.K, count(*), cast(avg(m.V) as integer) from Few f, Many m where f.K is m.K group by f.K "
       "order by 2 desc, 1",
       true},
      {"select m.S, count(*), count(*) * 2 + 1 from Many m where m.K <> 7 group by m.S order by 1",
       "select m.S, count(*), count(*) * 2 + 1 from Many m where coalesce(m.K <> 7, 1) group by m.S order by 1", true},
      // An aggregate of HAVING stands in the select list too.
      {"select f.S, sum(m.V), min(m.Id), count(*) from Few f inner join Many m on f.K = m.K group by f.S "
       "having count(*) > 1 order by 2 desc top 2",
       "select f.S, sum(m.V), min(m.Id), count(*) from Few f join Many m on f.K is m.K group by f.S "
       "having count(*) > 1 order by 2 desc limit 2",
       true},
      {"select m.K, max(m.V) - min(m.V), count(m.S) from Many m group by m.K order by 3 desc, 1 top 5",
       "select m.K, max(m.V) - min(m.V), count(m.S) from Many m group by m.K order by 3 desc, 1 limit 5", true},
      {"select f.Id, count(m.S) from Few f left outer join Many m on f.K = m.K and m.S = 'zz' group by f.Id",
       "select f.Id, count(m.S) from Few f left join Many m on f.K is m.K and m.S = 'zz' group by f.Id", false},
      {"select m.K, m.S, count(*) from Many m where m.Id > 4000 group by m.K, m.S", nullptr, false},
  };
  for (const TCase& test : kCases) {
    const std::string theirs = test.Theirs != nullptr ? test.Theirs : test.Ours;
    TSqliteOracle::Compare(Run(test.Ours).Rows, oracle_.Query(theirs), test.Ordered, test.Ours);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(InMemoryAndPastThePool, IndexedJoinDifferentialTest, ::testing::Bool());

}  // namespace
}  // namespace pictova::db::sql_test
