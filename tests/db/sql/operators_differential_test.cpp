// Set operations, DISTINCT, TOP and IN (SELECT ...) against SQLite over
// small tables full of duplicates and NULLs: duplicates inside the first
// query and across the queries of a UNION, UNION after UNION ALL, first
// queries that are DISTINCT or grouped, texts that differ only in case,
// ties at the TOP boundary, IN over NULLs and values of several types.
// Ordered statements compare row for row, the others as multisets. Two
// NULLs are equal under "=" here: SQLite says "is".

#include <random>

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

}  // namespace
}  // namespace pictova::db::sql_test
