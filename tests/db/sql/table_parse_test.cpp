// The table, index, maintenance and transaction statements read into the
// statement model, and the table definitions validation builds from them.

#include "db/core/field_types.h"
#include "sql_test_support.h"

namespace pictova::db::sql_test {
namespace {

// Fixture for both tests: tables T and K exist before each test, so statements prepared with
// validation can resolve their names, fields and indexes.
class TableParseTest : public TSqlFixture {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
    // T's fields are numbered by position from 1 (a=1, b=2, c=3, d=4, e=5). The validation checks
    // rely on this: "b desc" yields FieldNumber 2, and "redefine c at 1" keeps FieldNumber 3.
    CreateTable("T", {Field("a", fldInteger), Field("b", fldString, 0, 10), Field("c", fldInteger),
                      Field("d", fldInteger), Field("e", fldString, 0, 5)});
    // K starts with an unnamed index on field 1 ahead of ByB on field 2. The test that replaces
    // K's primary key expects ByB to stay second.
    CreateTable("K", {Field("a", fldInteger), Field("b", fldInteger)},
                {Index("", {{1, false}}, true), Index("ByB", {{2, true}}, false)});
  }

  // The statement's model goes to `check`.
  void CheckModel(const std::string& text, bool prepare, const std::function<void(const TDataQuery&)>& check) {
    // Unwraps the statement to its model. The first test passes false and reads only the parsed
    // clauses, so its tables x and t need not exist. The second test passes true and reads the
    // descriptors built from those clauses.
    Check(text, prepare, [&](const TQueryStatement& statement) { check(*statement.Query()); });
  }

  // Keeps the fields' order, so comparing these vectors checks position as well as membership.
  static std::vector<std::string> Names(const std::vector<TFieldDescriptor>& fields) {
    std::vector<std::string> names;
    for (const TFieldDescriptor& field : fields) names.push_back(field.Name());
    return names;
  }
};

// Parsing alone (prepare false): each text must give its statement kind, and each clause must land
// in its model field.
TEST_F(TableParseTest, StatementKindsAndTheirClauses) {
  // Keyword case does not matter ("CREATE", "Empty", "alter"), and a trailing semicolon is
  // accepted.
  const std::vector<std::pair<std::string, std::uint8_t>> kinds = {
      {"CREATE TABLE x (a INTEGER)", skCreateTable},   {"alter table x", skAlterTable},
      {"Empty Table x", skEmptyTable},                 {"optimize table x", skOptimizeTable},
      {"export table x to y", skExportTable},          {"import table x from y", skImportTable},
      {"verify table x", skVerifyTable},               {"repair table x", skRepairTable},
      {"upgrade table x", skUpgradeTable},             {"drop table x", skDropTable},
      {"rename table x to y", skRenameTable},          {"create index i on x (a)", skCreateIndex},
      {"create unique index i on x (a)", skCreateIndex}, {"create nocase index i on x (a)", skCreateIndex},
      {"drop index x.i", skDropIndex},                 {"start transaction", skStartTransaction},
      {"rollback", skRollback},                        {"commit;", skCommit}};
  for (const auto& [text, kind] : kinds) {
    // `kind = kind` copies the structured binding into the lambda, because C++17 lambdas cannot
    // capture structured bindings directly.
    CheckModel(text, false, [kind = kind](const TDataQuery& query) { EXPECT_EQ(query.Kind(), kind); });
  }
  CheckModel("create table t (a integer, b varchar(20) not null, primary key (a))", false, [](const TDataQuery& query) {
    ASSERT_EQ(query.CreateFields().size(), 2u);
    EXPECT_EQ(query.CreateFields()[1]->Size, 20);
    EXPECT_TRUE(query.CreateFields()[1]->Required);
    ASSERT_EQ(query.CreateIndexes().size(), 1u);
    EXPECT_EQ(query.CreateIndexes()[0]->Fields[0]->ColumnName, "a");
  });
  // A trailing comma before the closing parenthesis is tolerated and adds no empty field.
  CheckModel("create table t (a integer,)", false,
        [](const TDataQuery& query) { EXPECT_EQ(query.CreateFields().size(), 1u); });
  CheckModel("create table t (a integer index page size 8192)", false, [](const TDataQuery& query) {
    EXPECT_EQ(query.IndexPageSize(), 8192u);
    EXPECT_TRUE(query.IndexPageSizeGiven());
  });
  // DEFAULT, MIN and MAX values are kept as text. Signs stay ("-5", "+1"), and the quotes around
  // 'abc' are removed.
  CheckModel("create table t (a integer default -5 min +1 max 'abc')", false, [](const TDataQuery& query) {
    EXPECT_EQ(query.CreateFields()[0]->DefaultValue, "-5");
    EXPECT_EQ(query.CreateFields()[0]->MinValue, "+1");
    EXPECT_EQ(query.CreateFields()[0]->MaxValue, "abc");
  });
  // ADD, DROP and REDEFINE items all go into CreateFields, in the order written. AT keeps the
  // position as given (1).
  CheckModel("alter table t add c integer at 1, drop d, redefine e f char(10)", false, [](const TDataQuery& query) {
    const auto& items = query.CreateFields();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0]->Add);
    EXPECT_EQ(items[0]->At, 1);
    EXPECT_TRUE(items[1]->Drop);
    EXPECT_EQ(items[1]->ColumnName, "d");
    EXPECT_TRUE(items[2]->Redefine);
    EXPECT_EQ(items[2]->ColumnName, "e");
    EXPECT_EQ(items[2]->NewColumnName, "f");
    EXPECT_EQ(items[2]->DataType, fldString);
    EXPECT_EQ(items[2]->Size, 10);
  });
  // A REDEFINE with neither a new name nor a type leaves NewColumnName empty and TypeGiven false;
  // only the description is set.
  CheckModel("alter table t redefine e description 'x'", false, [](const TDataQuery& query) {
    const TCreateField& item = *query.CreateFields()[0];
    EXPECT_TRUE(item.NewColumnName.empty());
    EXPECT_FALSE(item.TypeGiven);
    EXPECT_EQ(item.Description, "x");
  });
  // The dropped constraint and the added key both go into CreateIndexes, drop first and add
  // second, following the text.
  CheckModel("alter table if exists t drop constraint pk primary key, add unique nocase primary key (a) nobackup", false,
        [](const TDataQuery& query) {
          EXPECT_TRUE(query.IfExists());
          ASSERT_EQ(query.CreateIndexes().size(), 2u);
          EXPECT_TRUE(query.CreateIndexes()[0]->Drop);
          EXPECT_TRUE(query.CreateIndexes()[1]->Add);
          EXPECT_TRUE(query.CreateIndexes()[1]->NoCase);
          EXPECT_TRUE(query.NoBackup());
        });
  CheckModel("drop index t.i", false, [](const TDataQuery& query) { EXPECT_EQ(query.IndexName(), "i"); });
  // Without a dot there is no index name, so the single identifier is taken as the table.
  CheckModel("drop index t", false, [](const TDataQuery& query) { EXPECT_TRUE(query.IndexName().empty()); });
  CheckModel("create unique nocase index if not exists i on t (a desc, b) compress dupbyte", false,
        [](const TDataQuery& query) {
          EXPECT_TRUE(query.UniqueIndex());
          EXPECT_TRUE(query.NoCaseIndex());
          EXPECT_TRUE(query.IfNotExists());
          EXPECT_EQ(query.IntoTable(), "t");
          const TCreateIndex& index = *query.CreateIndexes()[0];
          EXPECT_EQ(index.Name, "i");
          EXPECT_TRUE(index.Fields[0]->Descending);
          // COMPRESS DUPBYTE is read as icDuplicates.
          EXPECT_EQ(index.Compression, icDuplicates);
        });
  // Inside double quotes the backslashes of the path are kept literally.
  CheckModel("export table t exclusive to \"C:\\data\\out.csv\" delimiter ';' with headers columns (a, b) date 'dd/mm/yyyy' "
        "time 'hh:mm' decimal ','",
        false, [](const TDataQuery& query) {
          EXPECT_TRUE(query.ExclusiveTransfer());
          EXPECT_EQ(query.FileName(), "C:\\data\\out.csv");
          EXPECT_EQ(query.Delimiter(), ';');
          EXPECT_TRUE(query.WithHeaders());
          ASSERT_NE(query.Columns(), nullptr);
          EXPECT_EQ(*query.Columns(), (std::vector<std::string>{"a", "b"}));
          EXPECT_EQ(query.DateFormat(), "dd/mm/yyyy");
          EXPECT_EQ(query.TimeFormat(), "hh:mm");
          EXPECT_EQ(query.DecimalSeparator(), ',');
        });
  // #9 gives the character with code 9, the tab. Omitted clauses get defaults: no column list
  // (nullptr) and the date and time formats checked below.
  CheckModel("import table t from [in.txt] delimiter #9", false, [](const TDataQuery& query) {
    EXPECT_EQ(query.Delimiter(), '\t');
    EXPECT_EQ(query.Columns(), nullptr);
    EXPECT_EQ(query.DateFormat(), "yyyy-mm-dd");
    EXPECT_EQ(query.TimeFormat(), "hh:mm:ss.zzz ampm");
  });
  CheckModel("optimize table if exists t on ByName nobackup", false, [](const TDataQuery& query) {
    EXPECT_EQ(query.IndexName(), "ByName");
    EXPECT_TRUE(query.NoBackup());
  });
  CheckModel("repair table t forceindexrebuild", false,
        [](const TDataQuery& query) { EXPECT_TRUE(query.ForceIndexRebuild()); });
  CheckModel("rename table if exists t to u", false, [](const TDataQuery& query) {
    EXPECT_TRUE(query.IfExists());
    EXPECT_EQ(query.RenameTarget(), "u");
  });
  CheckModel("start transaction with t, [u]", false, [](const TDataQuery& query) {
    EXPECT_EQ(query.TransactionTables(), (std::vector<std::string>{"t", "u"}));
  });
  CheckModel("commit work flush", false, [](const TDataQuery& query) { EXPECT_TRUE(query.Flush()); });
  // Stop-word texts joined with + are concatenated before splitting at spaces: 'x' + 'y z' becomes
  // "xy z", which yields "xy" and "z". An empty TEXT INDEX () still creates a definition with no
  // fields.
  CheckModel("create table t (a int text index () stop words 'x' + 'y z' description 'd' blob block size 1024 "
        "user minor version 2 user major version 3 last autoinc 9)",
        false, [](const TDataQuery& query) {
          ASSERT_NE(query.TextIndexDefinition(), nullptr);
          EXPECT_TRUE(query.TextIndexDefinition()->Fields.empty());
          EXPECT_EQ(query.StopWords(), (std::vector<std::string>{"xy", "z"}));
          EXPECT_EQ(query.Description(), "d");
          EXPECT_EQ(query.BlobBlockSize(), 1024u);
          EXPECT_EQ(query.UserMinorVersion(), 2);
          EXPECT_EQ(query.UserMajorVersion(), 3);
          EXPECT_EQ(query.LastAutoIncValue(), 9);
          EXPECT_TRUE(query.StructureChanged());
        });
}

// With prepare true, validation builds field and index descriptors, either for the new table n or
// from the existing T and K.
TEST_F(TableParseTest, ValidationBuildsTheTableDefinition) {
  CheckModel("create table n (a integer, primary key (a))", true, [](const TDataQuery& query) {
    ASSERT_EQ(query.IndexDescriptors().size(), 1u);
    EXPECT_EQ(query.IndexDescriptors()[0].FieldCount(), 1);
    EXPECT_EQ(query.IndexDescriptors()[0].FieldNumber(0), 1);
  });
  CheckModel("create table n (a integer)", true, [](const TDataQuery& query) {
    ASSERT_EQ(query.IndexDescriptors().size(), 1u);
    EXPECT_EQ(query.IndexDescriptors()[0].FieldNumber(0), -1);
    EXPECT_EQ(query.TextIndexDescriptor().FieldCount(), 0);
  });
  // The written primary key is the primary index even after a UNIQUE
  // column option.
  CheckModel("create table n (a integer unique, b integer, primary key (b, RecordID))", true,
        [](const TDataQuery& query) {
          ASSERT_EQ(query.IndexDescriptors().size(), 2u);
          EXPECT_EQ(query.IndexDescriptors()[0].FieldNumber(0), 2);
          EXPECT_EQ(query.IndexDescriptors()[0].FieldNumber(1), -1);
          EXPECT_EQ(query.IndexDescriptors()[1].Name(), "a");
          EXPECT_TRUE(query.IndexDescriptors()[1].Unique());
        });
  // RecordHash maps to field number -2. Index 0 reads as Descending here, where its second field
  // is descending.
  CheckModel("create index i on T (RecordHash, b desc)", true, [](const TDataQuery& query) {
    const TIndexDescriptor& index = query.IndexDescriptors()[0];
    EXPECT_EQ(index.FieldNumber(0), -2);
    EXPECT_EQ(index.FieldNumber(1), 2);
    EXPECT_TRUE(index.FieldDescending(1));
    EXPECT_TRUE(index.Descending());
  });
  // The added x comes first in order but gets field number 6: T's five fields plus one. The old
  // fields keep their numbers.
  CheckModel("alter table T add x integer at 1", true, [](const TDataQuery& query) {
    EXPECT_EQ(Names(query.FieldDescriptors()), (std::vector<std::string>{"x", "a", "b", "c", "d", "e"}));
    EXPECT_EQ(query.FieldDescriptors()[0].FieldNumber(), 6);
    EXPECT_TRUE(query.StructureChanged());
  });
  // Adding and then dropping x in one statement leaves the names as before, yet the structure
  // still counts as changed.
  CheckModel("alter table T add x integer, drop x", true, [](const TDataQuery& query) {
    EXPECT_EQ(Names(query.FieldDescriptors()), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(query.StructureChanged());
  });
  // IF NOT EXISTS on the existing column c adds nothing, and the structure is not marked changed.
  CheckModel("alter table T add if not exists c integer", true, [](const TDataQuery& query) {
    EXPECT_EQ(query.FieldDescriptors().size(), 5u);
    EXPECT_FALSE(query.StructureChanged());
  });
  // Moving c to position 1 keeps its field number 3; only the order changes.
  CheckModel("alter table T redefine c at 1", true, [](const TDataQuery& query) {
    EXPECT_EQ(Names(query.FieldDescriptors()), (std::vector<std::string>{"c", "a", "b", "d", "e"}));
    EXPECT_EQ(query.FieldDescriptors()[0].FieldNumber(), 3);
    EXPECT_TRUE(query.StructureChanged());
  });
  // After the REDEFINE, position 1 holds the renamed b. Dropping the absent zz under IF EXISTS
  // raises no error.
  CheckModel("alter table T redefine b bb varchar(30) not null, drop if exists zz", true, [](const TDataQuery& query) {
    const TFieldDescriptor& field = query.FieldDescriptors()[1];
    EXPECT_EQ(field.Name(), "bb");
    EXPECT_EQ(field.DeclaredSize(), 30);
    EXPECT_TRUE(field.Required());
  });
  // IF EXISTS on a missing table gives no error and builds no field descriptors.
  CheckModel("alter table if exists Missing add c integer", true,
        [](const TDataQuery& query) { EXPECT_TRUE(query.FieldDescriptors().empty()); });
  // The new primary key is on K's field 2 (b), and ByB stays at position 1.
  CheckModel("alter table K drop primary key, add primary key (b)", true, [](const TDataQuery& query) {
    EXPECT_EQ(query.IndexDescriptors()[0].FieldNumber(0), 2);
    EXPECT_EQ(query.IndexDescriptors()[1].Name(), "ByB");
  });
  CheckModel("alter table T add primary key (a)", true,
        [](const TDataQuery& query) { EXPECT_EQ(query.IndexDescriptors()[0].FieldNumber(0), 1); });
  // The text index's two fields are b and e. A table description alone also counts as a structure
  // change.
  CheckModel("alter table T text index (b, e) description 'new'", true, [](const TDataQuery& query) {
    EXPECT_EQ(query.TextIndexDescriptor().FieldCount(), 2);
    EXPECT_EQ(query.Description(), "new");
    EXPECT_TRUE(query.StructureChanged());
  });
  // ALTER TABLE with no clauses changes nothing.
  CheckModel("alter table T", true, [](const TDataQuery& query) { EXPECT_FALSE(query.StructureChanged()); });
}

}  // namespace
}  // namespace pictova::db::sql_test
