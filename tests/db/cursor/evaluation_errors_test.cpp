// An arithmetic error of what a cursor computes as it reads (a filter's
// condition) leaves the cursor as its engine error: the table's filter
// error (10051), never a bare arithmetic error.

#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/storage/error_codes.h"

namespace pictova::db::cursor_test {
namespace {

class EvaluationErrorsTest : public TCursorFixture {};

TEST_F(EvaluationErrorsTest, AFilterItCannotComputeIsTheFilterError) {
  TDataDirectory& memory = MemoryDatabase();
  CreateTable("Filtered", {Field("Id", fldInteger), Field("V", fldInteger)}, {Index("", {{1}}, true)}, {}, &memory);
  TDataCursor& cursor = NewCursor("Filtered", true, &memory);
  cursor.Open();
  for (const std::int32_t value : {5, 2147483647, 7}) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, value);
    SetInt(cursor, record, 2, value);
    cursor.AppendRecord(record.data(), false, true, false, false, false);
  }
  TFilter* filter = nullptr;
  cursor.AddFilter(nullptr, "V * 2 > 0", filter, false, false, true, false, nullptr, false, nullptr);
  try {
    cursor.ActivateFilter(filter);
    ReadAll(cursor);
    ADD_FAILURE() << "the filter raised nothing";
  } catch (const EVellumEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), errFilterError);
    EXPECT_EQ(error.ErrorText(),
              "Filter error for the table 'Filtered' - Integer overflow in filter expression at line 0, column 0");
  } catch (const std::exception& error) {
    ADD_FAILURE() << "not an engine error: " << error.what();
  }
}

}  // namespace
}  // namespace pictova::db::cursor_test
