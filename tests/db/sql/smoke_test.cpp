/*
 * Drives one table through an insert with positional parameters and one with literal values, an
 * ordered select, an aliased aggregate, an update and a delete, checking the affected-row counts
 * and the values read back.
 */
#include "sql_test_support.h"

#include "db/core/field_types.h"

namespace pictova::db::sql_test {
namespace {

class SmokeTest : public TSqlFixture {};

TEST_F(SmokeTest, InsertSelectUpdateDelete) {
  CreateTable("T", {Field("Id", fldInteger), Field("Name", fldString, 0, 20)});
  EXPECT_EQ(Run("insert into T (Id, Name) values (?, ?)", {TValue::Int(1), TValue::Str("one")}).RowsAffected, 1);
  EXPECT_EQ(Run("insert into T values (2, 'two')").RowsAffected, 1);
  TResult all = Run("select * from T order by Id desc");
  ASSERT_EQ(all.Rows.size(), 2u);
  EXPECT_EQ(all.Rows[0][0], TValue::Int(2));
  EXPECT_EQ(all.Rows[1][1], TValue::Str("one"));
  TResult max = Run("select max(Id) Id from T");
  ASSERT_EQ(max.Rows.size(), 1u);
  // Columns come from each result field's name in ReadRows, so the alias given to max(Id) is what
  // must show up here.
  EXPECT_EQ(max.Columns[0], "Id");
  EXPECT_EQ(max.Rows[0][0], TValue::Int(2));
  EXPECT_EQ(Run("update T set Name = 'uno' where Id = 1").RowsAffected, 1);
  EXPECT_EQ(Run("select Name from T where Id = 1").Rows[0][0], TValue::Str("uno"));
  EXPECT_EQ(Run("delete from T where Id = 2").RowsAffected, 1);
  EXPECT_EQ(Run("select * from T").Rows.size(), 1u);
}

}  // namespace
}  // namespace pictova::db::sql_test
