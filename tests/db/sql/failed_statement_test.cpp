// INSERT and UPDATE rows whose write fails part way (here: the compression
// hook of a memo column fails after its record's slot and keys were
// written): inside a transaction the failed row leaves nothing, the rows
// before it stand and the transaction commits a sound table; outside one
// the statement's own transaction keeps what its intervals committed.

#include "db/core/field_types.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/error_codes.h"
#include "sql_test_support.h"

namespace pictova::db::sql_test {
namespace {

// Compressions left before the hook fails (negative: it never fails).
int compressionsLeft = -1;

void CompressOrFail(void*, const void* data, std::uint32_t size, int, std::vector<std::uint8_t>& out) {
  if (compressionsLeft == 0) throw std::runtime_error("no room");
  if (compressionsLeft > 0) --compressionsLeft;
  out.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
}

void Uncompress(void*, const void* data, std::uint32_t size, std::vector<std::uint8_t>& out) {
  out.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
}

class FailedStatementTest : public TSqlFixture {
 protected:
  void SetUp() override {
    TSqlFixture::SetUp();
    engine_->SetCompressEvent(nullptr, CompressOrFail);
    engine_->SetDecompressEvent(nullptr, Uncompress);
    compressionsLeft = -1;
    TFieldDescriptor memo = Field("Memo", fldBlob, fldstMemo);
    memo.SetCompressionLevel(6);
    CreateTable("Notes", {Field("Id", fldInteger), Field("Name", fldString, 0, 20), memo},
                {Index("", {{1, false}}, true), Index("ByName", {{2, false}}, false)});
    for (int id = 1; id <= 6; ++id) {
      Run("INSERT INTO Notes VALUES (?, ?, ?)",
          {TValue::Int(id), TValue::Str("name " + std::to_string(id)), TValue::Memo("memo " + std::to_string(id))});
    }
  }

  std::vector<TRow> Rows() { return Run("SELECT Id, Name, Memo FROM Notes ORDER BY Id").Rows; }

  // Verification's findings (the lines between its first and last).
  std::vector<std::string> Findings() {
    TDataCursor cursor(*database_);
    cursor.SetTableName("Notes");
    cursor.Exclusive = true;
    std::vector<std::string> log;
    cursor.SetLogHandler(&log, [](void* owner, const std::string& text) {
      static_cast<std::vector<std::string>*>(owner)->push_back(text);
    });
    const bool sound = cursor.RepairTable(true, false, false);
    std::vector<std::string> findings;
    for (std::size_t i = 1; i + 1 < log.size(); ++i) findings.push_back(log[i]);
    if (!sound && findings.empty()) findings.push_back("not sound");
    return findings;
  }

  static TRow Row(int id, const std::string& name, const std::string& memo) {
    return {TValue::Int(id), TValue::Str(name), TValue::Memo(memo)};
  }
};

TEST_F(FailedStatementTest, AFailedInsertInsideATransactionLeavesNothingAndTheRestCommits) {
  std::vector<TRow> expected = Rows();
  Run("START TRANSACTION");
  compressionsLeft = 0;
  EXPECT_EQ(Fail("INSERT INTO Notes VALUES (7, 'seven', 'lost')").Code, errCompress);
  compressionsLeft = -1;
  Run("INSERT INTO Notes VALUES (8, 'eight', 'kept')");
  Run("COMMIT");
  expected.push_back(Row(8, "eight", "kept"));
  EXPECT_EQ(Rows(), expected);
  EXPECT_EQ(Findings(), std::vector<std::string>{});
  EXPECT_EQ(Run("SELECT Id FROM Notes WHERE Name = 'seven'").Rows.size(), 0u);
}

TEST_F(FailedStatementTest, AnUpdateFailingPartWayKeepsTheRowsBeforeTheFailedOne) {
  const std::vector<TRow> before = Rows();
  for (const bool inTransaction : {true, false}) {
    SCOPED_TRACE(inTransaction ? "inside a transaction" : "in the statement's own transaction");
    if (inTransaction) Run("START TRANSACTION");
    // Rows 1 to 3 are changed, row 4 fails after its new key was written.
    compressionsLeft = 3;
    EXPECT_EQ(Fail("UPDATE Notes SET Name = 'renamed ' || Name, Memo = 'new' COMMIT INTERVAL 2").Code, errCompress);
    compressionsLeft = -1;
    if (inTransaction) Run("COMMIT");
    std::vector<TRow> expected = before;
    // Outside a transaction only the first interval stands.
    const int changed = inTransaction ? 3 : 2;
    for (int id = 1; id <= changed; ++id) expected[id - 1] = Row(id, "renamed name " + std::to_string(id), "new");
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(Findings(), std::vector<std::string>{});
    EXPECT_EQ(Run("SELECT Id FROM Notes WHERE Name = 'renamed name 4'").Rows.size(), 0u);
    for (int id = 1; id <= 6; ++id) {
      Run("UPDATE Notes SET Name = ?, Memo = ? WHERE Id = ?",
          {TValue::Str("name " + std::to_string(id)), TValue::Memo("memo " + std::to_string(id)), TValue::Int(id)});
    }
  }
}

}  // namespace
}  // namespace pictova::db::sql_test
