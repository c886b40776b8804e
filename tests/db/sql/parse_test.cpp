// Good statements read into the statement model: kinds, sources and their
// names, clauses, parameters, options; and prepared (parsed and validated)
// against the tables, with their result columns.

#include <functional>

#include "db/core/field_types.h"
#include "db/core/path_names.h"
#include "sql_test_support.h"

namespace pictova::db::sql_test {
namespace {

// Fixture for the parse tests. Each test creates two tables in memory-backed files, and two
// helpers turn a parsed query into plain name lists that are easy to compare.
class ParseTest : public TSqlFixture {
 protected:
  void SetUp() override {
    // The flag is set before the base SetUp runs, as every fixture in these tests does.
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    // The star tests expect exactly these five names, in this order, as the result columns of
    // Albums.
    CreateTable("Albums", {Field("Id", fldInteger), Field("IsLocked", fldBoolean), Field("Name", fldString, 0, 15),
                           Field("Note", fldBlob, fldstMemo), Field("SortIndex", fldInteger)});
    // Photos1 supplies the second source for the join, sub-query and insert-select cases, with
    // CollectionId as the join key.
    CreateTable("Photos1", {Field("Id", fldInteger), Field("CollectionId", fldInteger),
                            Field("Date", fldTimestamp), Field("Thumbnail", fldBlob, fldstGraphic)});
  }

  // Lists the correlation names in source order. A table without an alias reports its own name, as
  // the FULL join case shows with "Photos1".
  static std::vector<std::string> Correlations(const TDataQuery& query) {
    std::vector<std::string> names;
    for (const auto& source : query.SourceTables()) names.push_back(source->CorrelationName());
    return names;
  }
  // Leaves out hidden columns, so a sum/count expression yields one visible name even though it
  // carries two hidden aggregate columns.
  static std::vector<std::string> ResultNames(const TDataQuery& query) {
    std::vector<std::string> names;
    for (const auto& column : query.SelectList()) {
      if (!column->Hidden) names.push_back(column->ResultName);
    }
    return names;
  }
};

TEST_F(ParseTest, SelectStatements) {
  // All three spellings must give the same model. Keywords and column names match whatever their
  // case ("id", "sortindex"), CRLF and LF breaks count as white space, and an explicit Asc is the
  // default, not Descending.
  for (const char* text : {"select * from Albums where Id = ? order by SortIndex",
                           "SELECT * FROM Albums WHERE id = ? ORDER BY sortindex",
                           "Select *\r\n  From Albums\n  Where Id = ?\n  Order By SortIndex Asc"}) {
    Check(text, true, [](const TQueryStatement& statement) {
      const TDataQuery& query = *statement.Query();
      EXPECT_EQ(statement.StatementKind(), skSelect);
      EXPECT_EQ(statement.ParamCount(), 1);
      EXPECT_EQ(query.SourceTables().size(), 1u);
      EXPECT_NE(query.Where(), nullptr);
      ASSERT_EQ(query.OrderBy().size(), 1u);
      EXPECT_FALSE(query.OrderBy()[0]->Descending);
      EXPECT_TRUE(query.ExactlyStar());
      EXPECT_EQ(ResultNames(query),
                (std::vector<std::string>{"Id", "IsLocked", "Name", "Note", "SortIndex"}));
    });
  }
  // Text after the first semicolon is dropped, while the semicolon itself stays in the statement
  // text.
  Check("select * from Albums; and then anything at all", true, [](const TQueryStatement& statement) {
    EXPECT_EQ(statement.Query()->StatementText(), "select * from Albums;");
  });
  // "2" names the second select-list column, Id, so ColumnNumber and ResultFieldNumber are both 2.
  // NOCASE and TOP 10 are read after the ORDER BY.
  Check("select Name, Id from Albums order by Name desc, 2 descending nocase top 10", true,
        [](const TQueryStatement& statement) {
          const TDataQuery& query = *statement.Query();
          EXPECT_EQ(query.TopCount(), 10);
          EXPECT_TRUE(query.OrderByNoCase());
          ASSERT_EQ(query.OrderBy().size(), 2u);
          EXPECT_TRUE(query.OrderBy()[0]->Descending);
          EXPECT_EQ(query.OrderBy()[1]->ColumnNumber, 2);
          EXPECT_EQ(query.OrderBy()[1]->ResultFieldNumber, 2);
        });
  // An alias works with or without AS, and the result names become the aliases N and I.
  Check("select a.Name as N, Id I from Albums a where a.IsLocked", true, [](const TQueryStatement& statement) {
    EXPECT_EQ(Correlations(*statement.Query()), std::vector<std::string>{"a"});
    EXPECT_EQ(ResultNames(*statement.Query()), (std::vector<std::string>{"N", "I"}));
  });
  // JOINOPTIMIZECOSTS is no stop word after a table: it names the table.
  Check("select * from Albums JOINOPTIMIZECOSTS", true, [](const TQueryStatement& statement) {
    EXPECT_EQ(Correlations(*statement.Query()), std::vector<std::string>{"JOINOPTIMIZECOSTS"});
    EXPECT_FALSE(statement.Query()->JoinOptimizeCosts());
  });
  // With GROUP BY on the same column, the query reports itself grouped and not distinct.
  Check("select distinct Name from Albums group by Name", true, [](const TQueryStatement& statement) {
    EXPECT_FALSE(statement.Query()->Distinct());
    EXPECT_TRUE(statement.Query()->Grouped());
  });
  // An aggregate without GROUP BY makes the whole table one group, and the alias may reuse a
  // column's name.
  Check("select max(Id) Id from Albums", true, [](const TQueryStatement& statement) {
    EXPECT_TRUE(statement.Query()->SingleGroup());
    EXPECT_EQ(ResultNames(*statement.Query()), std::vector<std::string>{"Id"});
  });
  // An unnamed expression gets the result name "Expression".
  Check("select sum(Id) / count(Id) from Albums", true, [](const TQueryStatement& statement) {
    const TDataQuery& query = *statement.Query();
    EXPECT_EQ(query.SelectList().size(), 3u);  // two hidden aggregate columns
    EXPECT_EQ(ResultNames(query), std::vector<std::string>{"Expression"});
  });
  // An identity query needs no FROM clause.
  Check("select @@identity", true, [](const TQueryStatement& statement) {
    EXPECT_TRUE(statement.Query()->IdentityQuery());
  });
  // The sub-query's text is the text inside the parentheses, without them.
  Check("select Id from Albums where Id in (select Id from Photos1)", true, [](const TQueryStatement& statement) {
    const TDataQuery& query = *statement.Query();
    ASSERT_EQ(query.SubQueries().size(), 1u);
    const TDataQuery& sub = *query.SubQueries()[0];
    EXPECT_EQ(sub.SubQueryKind(), sqInSubQuery);
    EXPECT_EQ(sub.StatementText(), "select Id from Photos1");
    EXPECT_TRUE(sub.ImplicitOrderBy());
    // No index serves its implicit order by Id: the result is canned.
    EXPECT_FALSE(sub.LiveResult());
  });
  // The C++ literal holds a single backslash, which splits the source into a database name and a
  // table name.
  Check("select * from Memory\\Albums", false, [](const TQueryStatement& statement) {
    const TSourceTable& source = *statement.Query()->SourceTables()[0];
    EXPECT_EQ(source.DatabaseName(), "Memory");
    EXPECT_EQ(source.TableName(), "Albums");
  });
  // Encryption with its password and the join option are read as trailing options of the
  // statement.
  Check("select Id from Albums encrypted with 'pw' nojoinoptimize", true, [](const TQueryStatement& statement) {
    EXPECT_TRUE(statement.Query()->Encrypted());
    EXPECT_EQ(statement.Query()->Password(), "pw");
    EXPECT_TRUE(statement.Query()->NoJoinOptimize());
  });
}

// Joins and set operations are read whole even where they are not run yet.
TEST_F(ParseTest, JoinsAndSetOperationsAreRead) {
  // Three sources give two join expressions, one for each JOIN, in the order written.
  Check("select * from Albums a inner join Photos1 p on a.Id = p.CollectionId left outer join Albums b on b.Id = a.Id",
        false, [](const TQueryStatement& statement) {
          const TDataQuery& query = *statement.Query();
          EXPECT_EQ(Correlations(query), (std::vector<std::string>{"a", "p", "b"}));
          ASSERT_EQ(query.JoinExpressions().size(), 2u);
          EXPECT_EQ(query.JoinExpressions()[0]->JoinType, jtInner);
          EXPECT_EQ(query.JoinExpressions()[1]->JoinType, jtLeftOuter);
          EXPECT_TRUE(query.MoreThanOneSource());
        });
  // FULL right after a table is its correlation name.
  Check("select * from Albums full join Photos1 on 1 = 1", false, [](const TQueryStatement& statement) {
    EXPECT_EQ(Correlations(*statement.Query()), (std::vector<std::string>{"full", "Photos1"}));
  });
  // As checked here, UNION ALL is set operation 2, INTERSECT is 3 and UNION DISTINCT is 1 (see the
  // next case). The final ORDER BY 1 belongs to the outer query.
  Check("select Id from Albums union all select Id from Photos1 intersect select Id from Albums order by 1", false,
        [](const TQueryStatement& statement) {
          const TDataQuery& query = *statement.Query();
          ASSERT_EQ(query.SetOperands().size(), 2u);
          EXPECT_EQ(query.SetOperands()[0]->SetOperation(), 2);
          EXPECT_EQ(query.SetOperands()[1]->SetOperation(), 3);
          EXPECT_EQ(query.OrderBy().size(), 1u);
        });
  // Parenthesised operands are read the same way as bare ones.
  Check("(select Id from Albums) union distinct (select Id from Photos1)", false,
        [](const TQueryStatement& statement) { EXPECT_EQ(statement.Query()->SetOperands()[0]->SetOperation(), 1); });
}

TEST_F(ParseTest, ChangingStatements) {
  // VALUES without a column list fill the columns in table order, so the third value goes to Name.
  Check("insert into Albums values (1, true, 'x', 'note', 3)", true, [](const TQueryStatement& statement) {
    const TDataQuery& query = *statement.Query();
    EXPECT_EQ(statement.StatementKind(), skInsert);
    EXPECT_EQ(query.UpdateFields().size(), 5u);
    EXPECT_EQ(query.UpdateFields()[2]->ColumnName, "Name");
  });
  // A parenthesised SELECT is accepted as the row source. It yields one value for each of the five
  // columns.
  Check("insert into Albums (select * from Albums) commit interval 5 flush", true, [](const TQueryStatement& statement) {
    const TDataQuery& query = *statement.Query();
    ASSERT_EQ(query.SubQueries().size(), 1u);
    EXPECT_EQ(query.SubQueries()[0]->SubQueryKind(), sqInsertSelect);
    EXPECT_FALSE(query.SubQueries()[0]->LiveResult());  // the same table: canned
    EXPECT_EQ(query.UpdateValues().size(), 5u);
    EXPECT_EQ(query.CommitInterval(), 5);
    EXPECT_TRUE(query.Flush());
  });
  // The rows come from another table than the target, so the sub-query's result is live. COMMIT
  // without INTERVAL leaves the interval unset but still reads FLUSH.
  Check("insert into Albums a (Id, Name) select Id, 'copy' from Photos1 commit flush", true,
        [](const TQueryStatement& statement) {
          EXPECT_TRUE(statement.Query()->SubQueries()[0]->LiveResult());
          EXPECT_EQ(Correlations(*statement.Query()), std::vector<std::string>{"a"});
          EXPECT_FALSE(statement.Query()->CommitIntervalGiven());
          EXPECT_TRUE(statement.Query()->Flush());
        });
  // FROM repeats the target's own correlation, so the query keeps a single source. The two '?'
  // markers give ParamCount 2.
  Check("update Albums a set Name = ?, SortIndex = SortIndex + 1 from Albums a where Id = ? commit interval 1", true,
        [](const TQueryStatement& statement) {
          EXPECT_EQ(statement.StatementKind(), skUpdate);
          EXPECT_EQ(statement.ParamCount(), 2);
          EXPECT_EQ(statement.Query()->UpdateFields().size(), 2u);
          EXPECT_EQ(statement.Query()->SourceTables().size(), 1u);
        });
  // A delete keeps its correlation name x, and that name is usable inside the sub-query's test.
  Check("delete from Albums x where x.Id in (select Id from Photos1 where Date > '2024-01-01')", true,
        [](const TQueryStatement& statement) {
          EXPECT_EQ(statement.StatementKind(), skDelete);
          EXPECT_EQ(Correlations(*statement.Query()), std::vector<std::string>{"x"});
        });
}

// COMMIT after the SELECT of INSERT ... SELECT begins the commit clause,
// not a correlation name, after every operand of a set operation too.
TEST_F(ParseTest, ACommitClauseFollowsEveryFormOfInsertSelect) {
  // One row per insert-select shape: the interval expected, or -1 when none is given, and whether
  // FLUSH was read.
  const struct {
    const char* Text;
    std::int32_t Interval;  // -1: none given
    bool Flush;
  } cases[] = {
      {"insert into Albums (Id) select Id from Albums union all select Id from Photos1 commit interval 3", 3, false},
      {"insert into Albums (Id) select Id from Albums union select Id from Photos1 commit flush", -1, true},
      {"insert into Albums (Id) select Id from Albums except select Id from Photos1 p commit interval 2 flush", 2,
       true},
      {"insert into Albums (Id) select Id from Albums intersect all select Id from Photos1 commit interval 4", 4,
       false},
      {"insert into Albums (Id) select Id from Albums a union all select Id from Photos1 union select Id from Albums b "
       "commit interval 7",
       7, false},
      {"insert into Albums (Id) select Id from Albums union all select Id from Photos1 order by 1 commit interval 3", 3,
       false},
      {"insert into Albums (Id) select Id from Albums union all select Id from Photos1 where Id > 1 commit interval 3",
       3, false},
  };
  // For every shape, with or without a trailing ORDER BY or WHERE, the commit clause must be read
  // as belonging to the whole insert. No operand's first source may have taken COMMIT as its
  // correlation name.
  for (const auto& c : cases) {
    Check(c.Text, true, [&](const TQueryStatement& statement) {
      const TDataQuery& query = *statement.Query();
      EXPECT_EQ(query.CommitIntervalGiven(), c.Interval >= 0);
      if (c.Interval >= 0) EXPECT_EQ(query.CommitInterval(), c.Interval);
      EXPECT_EQ(query.Flush(), c.Flush);
      ASSERT_EQ(query.SubQueries().size(), 1u);
      for (const auto& operand : query.SubQueries()[0]->SetOperands()) {
        EXPECT_NE(CompareShortText(operand->SourceTables()[0]->CorrelationName(), "COMMIT"), 0);
      }
    });
  }
  // The rows go in with the interval's commits.
  Run("insert into Albums (Id, Name) values (1, 'a')");
  // Albums now holds Id 1 and Photos1 holds Id 2, so the union all below reads two rows: 1 from
  // Albums and 2 from Photos1.
  Run("insert into Photos1 (Id) values (2)");
  // With INTERVAL 1 each row is committed on its own, and the two rows read are the two inserted.
  EXPECT_EQ(Run("insert into Albums (Id) select Id from Albums union all select Id from Photos1 commit interval 1")
                .RowsAffected,
            2);
  // One row from before plus the two inserted gives a count of 3.
  EXPECT_EQ(Run("select count(*) from Albums").Rows[0][0], TValue::Int(3));
}

}  // namespace
}  // namespace pictova::db::sql_test
