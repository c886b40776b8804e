// What the engine computes while a dataset reads (a live query's computed
// fields, a table's filter) fails as an engine error with its code, never as
// a bare arithmetic error, and the records around it stay readable.

#include <functional>

#include "components_test_support.h"
#include "db/storage/engine_error.h"

namespace pictova::db::components_test {
namespace {

class EvaluationErrorsTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    Exec("create table V (id integer, n integer, f float, primary key (id))");
    Exec("insert into V (id, n, f) values (1, 5, 1.5)");
    Exec("insert into V (id, n, f) values (2, 2147483647, 1e19)");
    Exec("insert into V (id, n, f) values (3, 7, 3.5)");
  }

};

// The engine error an action raises; "" when none, and the exception's
// text when it is no engine error.
std::string EngineFailure(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVellumEngineError& error) {
    return std::to_string(error.ErrorCode()) + " " + error.ErrorText();
  } catch (const std::exception& error) {
    return std::string("not an engine error: ") + error.what();
  }
  return {};
}

TEST_F(EvaluationErrorsTest, ALiveQueryReadsTheRecordsAroundOneItCannotCompute) {
  for (const char* text : {"select id, n * 2 as v from V", "select id, cast(f as largeint) as v from V"}) {
    SCOPED_TRACE(text);
    auto query = NewQuery(text);
    query->SetRequestLive(true);
    ASSERT_EQ(EngineFailure([&] { query->Open(); }), "");
    ASSERT_TRUE(query->Active());
    std::vector<std::string> seen;
    const std::string overflow = "11950 SQL execution error - Integer overflow";
    for (const std::function<void()>& move : std::vector<std::function<void()>>{
             [&] { query->First(); }, [&] { query->Next(); }, [&] { query->Last(); }, [&] { query->Prior(); }}) {
      const std::string failure = EngineFailure([&] {
        move();
        seen.push_back(std::to_string(query->FieldByName("id").AsInteger()));
      });
      if (!failure.empty()) seen.push_back(failure);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1", overflow, "3", overflow}));
  }
}

TEST_F(EvaluationErrorsTest, ATableFilterItCannotComputeIsTheFilterError) {
  TVellumTable table(nullptr);
  table.SetDatabaseName(Folder());
  table.SetTableName("V");
  table.SetFilter("n * 2 > 0");
  table.SetFiltered(true);
  const std::string failure = EngineFailure([&] {
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
    }
  });
  EXPECT_EQ(failure,
            "10051 Filter error for the table 'V' - Integer overflow in filter expression at line 0, column 0");
}

}  // namespace
}  // namespace pictova::db::components_test
