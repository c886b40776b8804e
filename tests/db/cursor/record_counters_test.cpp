// The data header's last record ID and last auto-increment value against
// the values the live records hold: an append never hands out a value a
// live record holds, whatever the header says, and repair of a table that
// already holds such duplicates keeps each value with its first holder.

#include <algorithm>
#include <map>
#include <optional>

#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/storage/data_file.h"
#include "db/storage/error_codes.h"

namespace pictova::db::cursor_test {
namespace {

constexpr int kRecords = 40;
constexpr std::int32_t kLargest = 0x7FFFFFFF;

void PutInt32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

struct TLog {
  std::vector<std::string> Lines;
};

void CollectLine(void* owner, const std::string& line) { static_cast<TLog*>(owner)->Lines.push_back(line); }

// One live record as the tests look at it.
struct TRow {
  std::int32_t RecordID;
  std::int32_t Id;
  std::int32_t Serial;
};

// How the table finds its highest values: through the last key of an index
// whose first field holds them, or by reading every record.
struct TLayout {
  const char* Name;
  std::vector<TIndexDescriptor> Indexes;
};

const std::vector<TLayout>& Layouts() {
  static const std::vector<TLayout> layouts{
      {"keyed by Id: both read from the records", {Index("", {{1}}, true)}},
      {"keyed by record ID, serials indexed",
       {Index("", {{RecordIDFieldNumber}}, true), Index("BySerial", {{3}}, false)}},
      {"keyed by record ID descending, serials indexed descending",
       {Index("", {{RecordIDFieldNumber, true}}, true), Index("BySerial", {{3, true}, {1}}, true)}},
  };
  return layouts;
}

class RecordCountersTest : public TCursorFixture {
 protected:
  // Table `name`: Id, Name, Serial (auto-increment); 40 records, Ids and
  // serials 1 to 40 with record IDs 1 to 40, then those of Ids 9, 18, 27
  // and 36 deleted, so that the next appends take their slots (36 first).
  void MakeTable(const std::string& name, const TLayout& layout) {
    CreateTable(name,
                {Field("Id", fldInteger), Field("Name", fldString, 0, 20), Field("Serial", fldInteger, fldstAutoInc)},
                layout.Indexes);
    TDataCursor& cursor = NewCursor(name);
    cursor.Open();
    for (int n = 1; n <= kRecords; ++n) Append(cursor, n);
    cursor.SwitchIndex(NaturalOrder);
    std::vector<std::uint8_t> record = NewRecord(cursor);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == crOK) {
      if (GetInt(cursor, record, 1) % 9 == 0) cursor.DeleteRecord(record.data(), false);
    }
    Drop(cursor);
  }

  static void Append(TDataCursor& cursor, std::int32_t id, std::optional<std::int32_t> serial = std::nullopt,
                     std::optional<std::int32_t> recordID = std::nullopt) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetText(cursor, record, 2, "row " + std::to_string(id));
    if (serial) SetInt(cursor, record, 3, *serial);
    if (recordID) {
      cursor.KeepRecordIDs = true;
      TDataCursor::SetRecordID(record.data(), *recordID);
    }
    cursor.AppendRecord(record.data(), false, true, false, false, false);
    cursor.KeepRecordIDs = false;
  }

  std::vector<TRow> Rows(const std::string& name) {
    TDataCursor& cursor = NewCursor(name);
    cursor.Open();
    cursor.SwitchIndex(NaturalOrder);
    std::vector<TRow> rows;
    for (const auto& record : ReadAll(cursor)) {
      rows.push_back({TDataCursor::GetRecordID(record.data()), GetInt(cursor, record, 1), GetInt(cursor, record, 3)});
    }
    Drop(cursor);
    return rows;
  }

  void PatchHeader(const std::string& name, std::size_t offset, std::int32_t value) {
    const std::string path = Folder() + name + ".dat";
    std::vector<std::uint8_t> bytes = FileBytes(path);
    PutInt32(bytes, offset, value);
    pictova::test::WriteBytes(path, bytes);
  }

  // A verification or repair's findings, without its first and last lines.
  std::vector<std::string> Check(const std::string& name, bool verifyOnly) {
    TDataCursor& cursor = NewCursor(name, true);
    TLog log;
    cursor.SetLogHandler(&log, CollectLine);
    cursor.RepairTable(verifyOnly, false, false);
    Drop(cursor);
    if (log.Lines.size() < 2) {
      ADD_FAILURE() << "no start and end lines";
      return log.Lines;
    }
    return std::vector<std::string>(log.Lines.begin() + 1, log.Lines.end() - 1);
  }
};

void ExpectNoValueTwice(const std::vector<TRow>& rows) {
  std::map<std::int32_t, int> ids;
  std::map<std::int32_t, int> serials;
  for (const TRow& row : rows) {
    EXPECT_EQ(++ids[row.RecordID], 1) << "record ID " << row.RecordID << " held twice";
    EXPECT_EQ(++serials[row.Serial], 1) << "serial " << row.Serial << " held twice";
  }
}

// A header counter damaged lower than the values the live records hold (or
// to a value no next one follows) never makes an append hand out one of
// them, through a shared or an exclusive cursor, whether the highest values
// come from an index or from the records; the counters are mended as the
// append writes the header, so that a verification then finds nothing. A
// serial that a change of a record raises past the counter is one the
// counter then covers too.
TEST_F(RecordCountersTest, AnAppendNeverHandsOutARecordIDOrSerialALiveRecordHolds) {
  struct TDamage {
    const char* Name;
    std::size_t Offset;
    std::int32_t Value;
  };
  const std::vector<TDamage> damages{
      {"last record ID 39", datahdr::LastRecordID, 39},
      {"last record ID 0", datahdr::LastRecordID, 0},
      {"last record ID at the largest", datahdr::LastRecordID, kLargest},
      {"last record ID 0xFFFFFFFF", datahdr::LastRecordID, static_cast<std::int32_t>(0xFFFFFFFFu)},
      {"last record ID 0x80000000", datahdr::LastRecordID, static_cast<std::int32_t>(0x80000000u)},
      {"last auto-increment value 0", datahdr::LastAutoIncValue, 0},
      {"last auto-increment value 0xFFFFFFFF", datahdr::LastAutoIncValue, static_cast<std::int32_t>(0xFFFFFFFFu)},
      {"a change sets a serial past the counter", 0, 0},
  };
  int made = 0;
  for (const TLayout& layout : Layouts()) {
    for (const TDamage& damage : damages) {
      for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(std::string(layout.Name) + ", " + damage.Name + (exclusive ? ", exclusive" : ", shared"));
        const std::string name = "T" + std::to_string(++made);
        MakeTable(name, layout);
        TDataCursor& cursor = NewCursor(name, exclusive);
        if (damage.Offset != 0) {
          PatchHeader(name, damage.Offset, damage.Value);
          cursor.Open();
        } else {
          // Id 5 takes serial 41 by a change; the counter stays at 40.
          cursor.Open();
          cursor.SwitchIndex(NaturalOrder);
          std::vector<std::uint8_t> record = NewRecord(cursor);
          cursor.SetToBegin();
          while (cursor.GetNextRecord(record.data()) == crOK && GetInt(cursor, record, 1) != 5) {
          }
          ASSERT_EQ(GetInt(cursor, record, 1), 5);
          SetInt(cursor, record, 3, 41);
          cursor.ModifyRecord(record.data(), true, false, false);
        }
        for (std::int32_t id = 101; id <= 103; ++id) {
          EXPECT_EQ(RaisedCode([&] { Append(cursor, id); }), 0u);
        }
        Drop(cursor);
        const std::vector<TRow> rows = Rows(name);
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(kRecords - 4 + 3));
        ExpectNoValueTwice(rows);
        for (const TRow& row : rows) {
          if (row.Id <= 100) continue;
          EXPECT_GT(row.RecordID, 40) << "Id " << row.Id;
          EXPECT_LT(row.RecordID, 50) << "Id " << row.Id;
          EXPECT_GT(row.Serial, 40) << "Id " << row.Id;
          EXPECT_LT(row.Serial, 50) << "Id " << row.Id;
        }
        EXPECT_EQ(Check(name, true), std::vector<std::string>{});
      }
    }
  }
}

// A record holding the largest record ID leaves no next one: an append is
// refused (the table is full until a repair gives that record a fresh ID)
// rather than starting again at 1, which a live record holds.
TEST_F(RecordCountersTest, ARecordHoldingTheLargestIDRefusesAnAppendRatherThanWrapping) {
  for (const TLayout& layout : Layouts()) {
    SCOPED_TRACE(layout.Name);
    const std::string name = "T" + std::to_string(&layout - Layouts().data());
    MakeTable(name, layout);
    TDataCursor& cursor = NewCursor(name);
    cursor.Open();
    Append(cursor, 200, std::nullopt, kLargest);
    EXPECT_EQ(RaisedCode([&] { Append(cursor, 201); }), errTableFull);
    Drop(cursor);
    const std::vector<TRow> rows = Rows(name);
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kRecords - 4 + 1));
    ExpectNoValueTwice(rows);
  }
}

// Duplicates a damaged counter let in before: the record that held the
// value first keeps it and the later one takes a fresh value, whichever
// slot each lies in. The later of two records with one record ID is the one
// with the later serial; of two with one serial, the one with the later
// record ID.
TEST_F(RecordCountersTest, RepairKeepsEachDuplicatedValueWithItsFirstHolder) {
  for (const TLayout& layout : Layouts()) {
    SCOPED_TRACE(layout.Name);
    const std::string name = "T" + std::to_string(&layout - Layouts().data());
    MakeTable(name, layout);
    // Slot 36 takes a record with record ID 40 (serial 41), slot 27 one
    // with serial 10 (record ID 41). A record-ID index refuses the first:
    // its record IDs are put in place afterwards.
    const bool idIndexed = std::string(layout.Name).find("keyed by Id") == std::string::npos;
    {
      TDataCursor& cursor = NewCursor(name);
      cursor.Open();
      Append(cursor, 140, std::nullopt, idIndexed ? 1041 : 40);
      Append(cursor, 110, 10);
      Drop(cursor);
    }
    if (idIndexed) {
      const std::string path = Folder() + name + ".dat";
      std::vector<std::uint8_t> bytes = FileBytes(path);
      const std::size_t length = bytes[datahdr::RecordLength] | (bytes[datahdr::RecordLength + 1] << 8);
      const auto slot = [&](int number) {
        return FileHeaderSize + 3 * TFieldDescriptor::Size + static_cast<std::size_t>(number - 1) * length;
      };
      PutInt32(bytes, slot(36) + RecordIDOffset, 40);
      PutInt32(bytes, slot(27) + RecordIDOffset, 41);
      PutInt32(bytes, datahdr::LastRecordID, 41);
      pictova::test::WriteBytes(path, bytes);
    }
    const std::vector<std::string> verified = Check(name, true);
    for (const char* line : {"Invalid auto-increment value of 10 for physical record # 27 (logical record ID of 41)",
                             "Record ID 40 for physical record # 36 is invalid"}) {
      EXPECT_NE(std::find(verified.begin(), verified.end(), line), verified.end()) << line;
    }
    const std::vector<std::string> repaired = Check(name, false);
    for (const char* line :
         {"Invalid auto-increment value of 10 for physical record # 27 (logical record ID of 41), error fixed",
          "Record ID 40 for physical record # 36 is invalid, error fixed"}) {
      EXPECT_NE(std::find(repaired.begin(), repaired.end(), line), repaired.end()) << line;
    }
    EXPECT_EQ(Check(name, true), std::vector<std::string>{});
    const std::vector<TRow> rows = Rows(name);
    ExpectNoValueTwice(rows);
    std::map<std::int32_t, TRow> byId;
    for (const TRow& row : rows) byId[row.Id] = row;
    ASSERT_EQ(byId.size(), static_cast<std::size_t>(kRecords - 4 + 2));
    EXPECT_EQ(byId[40].RecordID, 40) << "the first holder keeps its record ID";
    EXPECT_EQ(byId[40].Serial, 40);
    EXPECT_GT(byId[140].RecordID, 41) << "the later one takes a fresh one";
    EXPECT_EQ(byId[140].Serial, 41);
    EXPECT_EQ(byId[10].Serial, 10) << "the first holder keeps its serial";
    EXPECT_EQ(byId[10].RecordID, 10);
    EXPECT_GT(byId[110].Serial, 41) << "the later one takes a fresh one";
    EXPECT_EQ(byId[110].RecordID, 41);
  }
}

}  // namespace
}  // namespace pictova::db::cursor_test
