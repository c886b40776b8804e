// Filters of the table cursor: adding, activating and dropping them, the
// visible records they leave in natural and index order, their counts, and
// how they follow the cursor's own writes.

#include <algorithm>
#include <set>

#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/storage/error_codes.h"

namespace pictova::db::cursor_test {
namespace {

class FiltersTest : public TCursorFixture {
 protected:
  // People: Id (primary), Name (indexed), Age (indexed).
  TDataCursor& People(int rows) {
    CreateTable("People", {Field("Id", fldInteger), Field("Name", fldString, 0, 20), Field("Age", fldInteger)},
                {Index("", {{1}}, true), Index("ByName", {{2}}, false), Index("ByAge", {{3}}, false)});
    TDataCursor& cursor = NewCursor("People", true);
    cursor.Open();
    for (int id = 1; id <= rows; ++id) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id);
      SetText(cursor, record, 2, "name" + std::to_string(id % 7));
      if (id % 5 != 0) SetInt(cursor, record, 3, id % 50);
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    return cursor;
  }

  static std::set<std::int32_t> Ids(TDataCursor& cursor) {
    std::set<std::int32_t> ids;
    for (const auto& record : ReadAll(cursor)) ids.insert(GetInt(cursor, record, 1));
    return ids;
  }
};

TEST_F(FiltersTest, AnIndexedComparisonShowsItsRecords) {
  TDataCursor& cursor = People(200);
  TFilter* filter = nullptr;
  cursor.AddFilter(nullptr, "Age > 40", filter, false, false, true, false, nullptr, false, nullptr);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->OptimizeLevel(), olFull);
  cursor.ActivateFilter(filter);
  std::set<std::int32_t> expected;
  for (int id = 1; id <= 200; ++id) {
    if (id % 5 != 0 && id % 50 > 40) expected.insert(id);
  }
  EXPECT_EQ(Ids(cursor), expected);
  EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
  cursor.SetIndexName("ByName");
  EXPECT_EQ(Ids(cursor), expected);
  cursor.DropFilter(filter);
  EXPECT_EQ(cursor.GetRecordCount(), 200);
}

}  // namespace
}  // namespace pictova::db::cursor_test
