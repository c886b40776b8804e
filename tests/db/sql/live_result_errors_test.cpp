// A live result computes its fields, and tests its conditions, as its
// records are read, after the statement ran: what it cannot compute leaves
// the engine as the statement's own error (11950), never as a bare
// arithmetic error.

#include <algorithm>
#include <functional>
#include <memory>

#include "sql_test_support.h"

namespace pictova::db::sql_test {
namespace {

class LiveResultErrorsTest : public TSqlFixture {
 protected:
  void SetUp() override {
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
  }
};

// A live result computes its fields as its records are read: a value its
// type cannot hold fails that read with the statement's engine error,
// whichever way the cursor moves, and the records around it stay readable.
// A condition that cannot be computed fails the same way, whenever the
// live result tests it.
TEST_F(LiveResultErrorsTest, ALiveResultsReadFailsWithTheStatementsError) {
  Run("create table t (id integer, n integer, f float, primary key (id))");
  Run("insert into t values (1, 5, 1.5)");
  Run("insert into t values (2, 2147483647, 1e19)");
  Run("insert into t values (3, 7, 3.5)");
  // Each step delivers its record or raises 11950; nothing else leaves the
  // engine.
  const auto step = [](const std::function<int()>& move) -> std::uint32_t {
    try {
      EXPECT_EQ(move(), crOK);
      return 0;
    } catch (const EVellumEngineError& error) {
      EXPECT_EQ(error.ErrorText(), "SQL execution error - Integer overflow");
      return error.ErrorCode();
    } catch (const std::exception& error) {
      ADD_FAILURE() << "not an engine error: " << error.what();
      return 1;
    }
  };
  for (const char* text : {"select id, n * 2 from t", "select id, cast(f as largeint) from t"}) {
    SCOPED_TRACE(text);
    auto statement = std::make_unique<TQueryStatement>(*database_);
    statement->RequestLive = true;
    statement->Prepare(text);
    TDataCursor* cursor = nullptr;
    Execute(*statement, {}, cursor);
    ASSERT_NE(cursor, nullptr);
    ASSERT_TRUE(statement->Query()->LiveResult());
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordBufferSize()), 0);
    cursor->SetToBegin();
    EXPECT_EQ(step([&] { return cursor->GetNextRecord(record.data()); }), 0u);
    EXPECT_EQ(step([&] { return cursor->GetNextRecord(record.data()); }), 11950u);
    cursor->SetToEnd();
    EXPECT_EQ(step([&] { return cursor->GetPriorRecord(record.data()); }), 0u);
    EXPECT_EQ(step([&] { return cursor->GetPriorRecord(record.data()); }), 11950u);
    EXPECT_EQ(step([&] { return cursor->GetFirstRecord(record.data()); }), 0u);
    EXPECT_EQ(step([&] { return cursor->GetLastRecord(record.data()); }), 0u);
  }
  {
    const char* text = "select id from t where n * 2 > 0";
    SCOPED_TRACE(text);
    auto statement = std::make_unique<TQueryStatement>(*database_);
    statement->RequestLive = true;
    statement->Prepare(text);
    std::uint32_t raised = 0;
    raised = std::max(raised, step([&] {
                        TDataCursor* cursor = nullptr;
                        Execute(*statement, {}, cursor);
                        EXPECT_TRUE(statement->Query()->LiveResult());
                        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordBufferSize()), 0);
                        cursor->SetToBegin();
                        while (cursor->GetNextRecord(record.data()) == crOK) {
                        }
                        return crOK;
                      }));
    EXPECT_EQ(raised, 11950u);
  }
}

}  // namespace
}  // namespace pictova::db::sql_test
