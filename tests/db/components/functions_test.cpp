// Custom SQL functions: declared on the engine component, called from SQL
// text, answered by its OnCustomFunction handler; the handler's value is
// converted to the declared result type, and a text that does not fit the
// declared size yields NULL instead of being cut or overrunning a buffer.

#include "catalogue_statements.h"
#include "components_test_support.h"
#include "db/components/database_error.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_functions.h"
#include "db/components/vellum_params.h"

namespace pictova::db::components_test {
namespace {

// SetUp fills Albums with three numbered albums and deactivates the engine, because function
// declarations are refused while it is active. TearDown removes the declarations and the handler
// so the global engine does not carry them into later tests.
class FunctionsTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    EnsureTable(Folder(), "Albums");
    InsertNumberedAlbums(Folder(), 3);
    GetGlobalEngine().SetActive(false);
  }

  void TearDown() override {
    TVellumEngine& engine = GetGlobalEngine();
    // The engine is deactivated before Clear, since the function list cannot be changed while the
    // engine is active.
    engine.SetActive(false);
    engine.Functions().Clear();
    engine.SetOnCustomFunction(nullptr);
    TComponentsTest::TearDown();
  }

  std::unique_ptr<TVellumQuery> Query(const std::vector<std::string>& lines) {
    auto query = std::make_unique<TVellumQuery>(nullptr);
    query->SetDatabaseName(Folder());
    AddLines(*query, lines);
    return query;
  }

  // Adds one parameter per listed type, in order, and returns a reference to the entry in the
  // engine's list so a test can change it afterwards.
  static TVellumFunction& Declare(const std::string& name, TFieldType result, std::vector<TFieldType> params) {
    TVellumFunction& function = GetGlobalEngine().Functions().Add();
    function.SetName(name);
    function.SetResultType(result);
    for (TFieldType type : params) function.Params().Add().SetDataType(type);
    return function;
  }

  // The function's value for each album, in Id order ("NULL" for NULL).
  std::vector<std::string> Column(const std::string& expression) {
    // Ordering by Id makes row i hold album i+1.
    auto query = Query({"select Id, " + expression + " as Value from Albums order by Id"});
    query->Open();
    std::vector<std::string> values;
    for (; !query->Eof(); query->Next()) {
      TField& field = query->FieldByName("Value");
      values.push_back(field.IsNull() ? "NULL" : field.AsString());
    }
    return values;
  }
};

TEST_F(FunctionsTest, CallsReachTheHandlerWithTheirArgumentsAndGiveItsValue) {
  Declare("Twice", ftInteger, {ftInteger});
  Declare("Label", ftString, {ftString, ftInteger});
  std::vector<std::string> seen;
  GetGlobalEngine().SetOnCustomFunction(
      [&](TVellumEngine&, const std::string& name, TVellumParams& params, TVariant& result) {
        // The handler dispatches on the name without regard to case. Twice doubles its argument,
        // and Label records each parameter's name and type number before joining the two values.
        if (SameText(name, "Twice")) {
          result = TVariant::Integer(params.Items(0).GetAsInteger() * 2);
          return;
        }
        seen.push_back(params.Item(0).Name() + ":" + std::to_string(params.Items(0).DataType()) + "," +
                       params.Item(1).Name() + ":" + std::to_string(params.Items(1).DataType()));
        result = TVariant::String(params.Items(0).GetAsString() + "#" + params.Items(1).GetAsString());
      });
  EXPECT_EQ(Column("Twice(Id)"), (std::vector<std::string>{"2", "4", "6"}));
  EXPECT_EQ(Column("Label(Name, SortIndex)"), (std::vector<std::string>{"Album 1#1", "Album 2#2", "Album 3#3"}));
  ASSERT_FALSE(seen.empty());
  // Parameter names are built from the table, the column and the position, as in "Albums_Name_1".
  EXPECT_EQ(seen[0], "Albums_Name_1:1,Albums_SortIndex_2:3");
  // In a condition too.
  auto query = Query({"select Id from Albums where Twice(Id) > 3 order by Id"});
  query->Open();
  // Twice(Id) > 3 holds only for Id 2 (4) and Id 3 (6), so two rows remain and the first is Id 2.
  EXPECT_EQ(query->RecordCount(), 2);
  EXPECT_EQ(query->FieldByName("Id").AsInteger(), 2);
}

TEST_F(FunctionsTest, HandlerValuesConvertToTheDeclaredTypeOrBecomeNull) {
  Declare("Answer", ftInteger, {ftInteger});
  Declare("Word", ftString, {ftInteger});
  Declare("Note", ftMemo, {ftInteger});
  Declare("Money", ftFloat, {ftInteger});
  Declare("Big", ftLargeint, {ftInteger});
  Declare("Small", ftSmallint, {ftInteger});
  TVariant answer;
  // The single handler returns whatever "answer" holds at call time. Each case sets it before its
  // query runs.
  GetGlobalEngine().SetOnCustomFunction([&](TVellumEngine&, const std::string&, TVellumParams&, TVariant& result) {
    result = answer;
  });
  struct Case {
    const char* Function;
    TVariant Value;
    const char* Expected;
  };
  // A float is cut toward zero, so 41.9 gives 41 and -32768.9 gives -32768. A currency of 12345
  // reads as 1.2345. 1 << 40 gives NULL for the integer result but fits the large-integer one.
  const Case cases[] = {
      {"Answer", TVariant(), "NULL"},
      {"Answer", TVariant::Null(), "NULL"},
      {"Answer", TVariant::Int64(5), "5"},
      {"Answer", TVariant::Int64(-7), "-7"},
      {"Answer", TVariant::Word(65535), "65535"},
      {"Answer", TVariant::LongWord(4000000), "4000000"},
      // Beyond the declared integer: no value rather than a wrapped one.
      {"Answer", TVariant::Int64(std::int64_t{1} << 40), "NULL"},
      {"Answer", TVariant::LongWord(4000000000u), "NULL"},
      {"Big", TVariant::Int64(std::int64_t{1} << 40), "1099511627776"},
      {"Big", TVariant::LongWord(4000000000u), "4000000000"},
      {"Money", TVariant::Int64(3), "3"},
      {"Small", TVariant::Integer(-32768), "-32768"},
      {"Small", TVariant::Integer(100000), "NULL"},
      // So is a float or a number's text beyond it.
      {"Answer", TVariant::Double(3e9), "NULL"},
      {"Small", TVariant::Double(-40000.5), "NULL"},
      {"Small", TVariant::String("70000"), "NULL"},
      {"Big", TVariant::Double(1e19), "NULL"},
      {"Small", TVariant::Double(-32768.9), "-32768"},
      {"Answer", TVariant::String("123"), "123"},
      {"Answer", TVariant::String("abc"), "NULL"},
      {"Answer", TVariant::Double(41.9), "41"},
      {"Answer", TVariant::Boolean(true), "1"},
      {"Money", TVariant::Currency(12345), "1.2345"},
      {"Word", TVariant::Integer(77), "77"},
      {"Word", TVariant::String(std::string(512, 'w')), nullptr},
      // Too long for the declared string: refused before any copy, not cut.
      {"Word", TVariant::String(std::string(513, 'w')), "NULL"},
      {"Answer", TVariant::String(std::string(100000, '1')), "NULL"},
      // A BLOB-like result takes a text of any length.
      {"Note", TVariant::String(std::string(5000, 'n')), nullptr},
      {"Note", TVariant::Integer(1), "NULL"},
  };
  for (const Case& test : cases) {
    answer = test.Value;
    // Every row calls the function with the same answer, so only the first row is compared once
    // the row count is checked.
    const std::vector<std::string> values = Column(std::string(test.Function) + "(Id)");
    ASSERT_EQ(values.size(), 3u);
    // A null Expected means the value should come back as its own text.
    const std::string expected = test.Expected != nullptr ? test.Expected : test.Value.AsString();
    EXPECT_EQ(values[0], expected) << test.Function << " " << TVariant::TypeName(test.Value.Type());
  }
}

TEST_F(FunctionsTest, DefinitionsAreCheckedWhenTheEngineAsksForThem) {
  TVellumEngine& engine = GetGlobalEngine();
  TVellumFunction& bad = Declare("Broken", ftUnknown, {});
  // The query does not call Broken at all, yet it fails: the declarations are checked when the
  // engine activates for the query, not when they are declared.
  EXPECT_EQ(DatabaseErrorText([&] { Column("Id"); }), "No function result type for function 'Broken'");
  bad.SetResultType(ftInteger);
  bad.Params().Add();
  EXPECT_EQ(DatabaseErrorText([&] { Column("Id"); }), "Function parameter data type missing for function 'Broken'");
  bad.Params().Items(0).SetDataType(ftInteger);
  EXPECT_EQ(Column("Id"), (std::vector<std::string>{"1", "2", "3"}));
  ASSERT_TRUE(engine.Active());
  EXPECT_EQ(DatabaseErrorText([&] { bad.SetName("Other"); }), "Cannot perform this operation when the engine is active");
  EXPECT_EQ(DatabaseErrorText([&] { engine.Functions().Add(); }),
            "Cannot perform this operation when the engine is active");
  EXPECT_EQ(DatabaseErrorText([&] { bad.Params().Items(0).SetDataType(ftString); }),
            "Cannot perform this operation when the engine is active");
  // Without a handler a call is NULL.
  EXPECT_EQ(Column("Broken(Id)"), (std::vector<std::string>{"NULL", "NULL", "NULL"}));
  engine.SetActive(false);

  // Lookup ignores case, so "broken" returns the existing entry, and Declare then changes that
  // entry's result type.
  EXPECT_EQ(&engine.Functions().FunctionByName("BROKEN"), &bad);
  EXPECT_EQ(DatabaseErrorText([&] { engine.Functions().FunctionByName("Missing"); }), "Function 'Missing' not found");
  TVellumFunction& same = Declare("broken", ftString, {});
  EXPECT_EQ(same.ResultType(), ftString);
  EXPECT_EQ(bad.ResultType(), ftString);
  engine.Functions().Clear();
  // A name of 129 characters exceeds the 128 limit, and 65 parameters exceed the 64 limit. Both
  // are reported when the next query activates the engine.
  Declare(std::string(129, 'f'), ftInteger, {});
  EXPECT_EQ(DatabaseErrorText([&] { Column("Id"); }),
            "The function name '" + std::string(129, 'f') + "' is longer than 128 characters");
  engine.Functions().Clear();
  Declare("Many", ftInteger, std::vector<TFieldType>(65, ftInteger));
  EXPECT_EQ(DatabaseErrorText([&] { Column("Id"); }), "Function 'Many' has more than 64 parameters");
}

}  // namespace
}  // namespace pictova::db::components_test
