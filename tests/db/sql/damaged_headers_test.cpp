// Statements on tables whose data header was damaged between two runs: an
// INSERT never takes a record ID or serial a live row holds, and a damaged
// field or record count is refused by every statement that opens the table
// until REPAIR TABLE mends it.

#include <cstring>
#include <limits>
#include <set>

#include "db/core/field_types.h"
#include "db/storage/data_file.h"
#include "db/storage/error_codes.h"
#include "sql_test_support.h"

namespace pictova::db::sql_test {
namespace {

// Each test works on a table T whose files are held in memory: PatchHeader damages T's data header
// between two opens, and RecordIDs and Count read back what the table then holds.
class DamagedHeadersTest : public TSqlFixture {
 protected:
  void SetUp() override {
    // Set before TSqlFixture::SetUp is called, so the base setup already runs with it.
    inMemoryFiles_ = true;
    TSqlFixture::SetUp();
  }

  // Closes the database, changes `size` bytes of T's data header at
  // `offset` and opens it again.
  void PatchHeader(std::size_t offset, std::int64_t value, std::size_t size) {
    // The directory is closed before T.dat is read and written back, and database_ is replaced by
    // a new open, so the statements that follow read the patched header rather than anything the
    // earlier open kept.
    session_->CloseDirectory(database_);
    const std::string path = Folder() + "T.dat";
    std::vector<std::uint8_t> bytes = pictova::test::ReadBytes(path);
    // Copies the first `size` bytes of value's in-memory form over the header; offset plus size
    // must lie inside the file, as nothing here checks it.
    std::memcpy(bytes.data() + offset, &value, size);
    pictova::test::WriteBytes(path, bytes);
    database_ = session_->OpenDirectory("Data", Folder(), false);
  }

  // Every live row's record ID, read through a cursor.
  std::vector<std::int32_t> RecordIDs() {
    TDataCursor cursor(*database_);
    cursor.SetTableName("T");
    cursor.Open();
    cursor.SwitchIndex(NaturalOrder);
    // The buffer is sized by the cursor, since GetNextRecord fills a whole record into it.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
    std::vector<std::int32_t> ids;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == crOK) ids.push_back(TDataCursor::GetRecordID(record.data()));
    return ids;
  }

  // The single row of count(*); at() throws if the result has no row.
  std::int64_t Count() { return Run("select count(*) from T").Rows.at(0).at(0).Integer; }
};

TEST_F(DamagedHeadersTest, AnInsertNeverTakesARecordIDOrSerialALiveRowHolds) {
  const struct {
    const char* Name;
    std::size_t Offset;
    std::int64_t Value;
  } damages[] = {
      {"last record ID 39", datahdr::LastRecordID, 39},
      {"last record ID 0", datahdr::LastRecordID, 0},
      {"last record ID at the largest", datahdr::LastRecordID, 0x7FFFFFFF},
      {"last record ID 0xFFFFFFFF", datahdr::LastRecordID, 0xFFFFFFFF},
      {"last auto-increment value 0", datahdr::LastAutoIncValue, 0},
      {"last auto-increment value 0xFFFFFFFF", datahdr::LastAutoIncValue, 0xFFFFFFFF},
  };
  // Each case drops and rebuilds T, so no damage carries over into the next case.
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.Name);
    Run("drop table if exists T");
    Run("create table T (Id integer, Name varchar(20), Serial autoinc, primary key (Id))");
    for (int id = 1; id <= 40; ++id) {
      Run("insert into T (Id, Name) values (?, ?)", {TValue::Int(id), TValue::Str("row " + std::to_string(id))});
    }
    // Leaves 36 of the 40 rows, with holes between them; the three inserts below bring the count
    // to the 39 checked against the record IDs.
    Run("delete from T where Id in (9, 18, 27, 36)");
    PatchHeader(damage.Offset, damage.Value, 4);
    for (int id = 101; id <= 103; ++id) {
      Run("insert into T (Id, Name) values (?, ?)", {TValue::Int(id), TValue::Str("new")});
    }
    std::set<std::int64_t> serials;
    for (const TRow& row : Run("select Serial from T").Rows) {
      // insert returns false in .second when the serial is already in the set, that is, when two
      // rows hold it.
      EXPECT_TRUE(serials.insert(row.at(0).Integer).second) << "serial " << row.at(0).Integer << " twice";
    }
    // Serials given after the damage must exceed 40, the number of rows first inserted, even when
    // the patched last value is as low as 0.
    for (const TRow& row : Run("select Serial from T where Id > 100").Rows) EXPECT_GT(row.at(0).Integer, 40);
    const std::vector<std::int32_t> ids = RecordIDs();
    EXPECT_EQ(ids.size(), 39u);
    // The set drops repeats, so its size equals the vector's only when every record ID is
    // distinct.
    EXPECT_EQ(std::set<std::int32_t>(ids.begin(), ids.end()).size(), ids.size()) << "no record ID twice";
  }
}

TEST_F(DamagedHeadersTest, ADamagedFieldOrRecordCountIsRefusedUntilRepairTableMendsIt) {
  const struct {
    const char* Name;
    std::size_t Offset;
    std::int64_t Value;
    std::size_t Size;
  } damages[] = {
      {"field count one too high", datahdr::FieldCount, 3, 2},
      {"field count two too high", datahdr::FieldCount, 4, 2},
      {"record count at the largest", datahdr::RecordCount, 0x7FFFFFFF, 4},
      {"record count at the smallest", datahdr::RecordCount, 0x80000000, 4},
      {"record count one past the slots", datahdr::RecordCount, 41, 4},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.Name);
    Run("drop table if exists T");
    // 64-byte records: a descriptor's 768 bytes hold twelve of them.
    Run("create table T (Id integer, S varchar(30), primary key (Id))");
    for (int id = 1; id <= 40; ++id) {
      Run("insert into T (Id, S) values (?, ?)", {TValue::Int(id), TValue::Str("s" + std::to_string(id))});
    }
    // The field count is patched in 2 bytes and the record count in 4, as each case's Size says.
    PatchHeader(damage.Offset, damage.Value, damage.Size);
    // A read and a write must both be refused before the repair.
    EXPECT_EQ(Fail("select count(*) from T").Code, static_cast<std::uint32_t>(errHeaderCorrupt));
    EXPECT_EQ(Fail("insert into T (Id, S) values (41, 'x')").Code, static_cast<std::uint32_t>(errHeaderCorrupt));
    // After REPAIR TABLE, the 40 rows, their values and a further insert must all work again.
    Run("repair table T");
    EXPECT_EQ(Count(), 40);
    EXPECT_EQ(Run("select S from T where Id = 17").Rows, (std::vector<TRow>{{TValue::Str("s17")}}));
    Run("insert into T (Id, S) values (41, 'x')");
    EXPECT_EQ(Count(), 41);
  }
}

}  // namespace
}  // namespace pictova::db::sql_test
