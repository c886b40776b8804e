// Two sessions on one table: record locks under pessimistic locking, the
// changed-record check under optimistic locking (BLOB changes included),
// records deleted by the other session, and the change detection that
// brings a cursor up to date.

#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/storage/error_codes.h"

namespace pictova::db::cursor_test {
namespace {

// Fixture with two sessions over the same folder: first_ belongs to the fixture's session and
// second_ to otherSession_, so the tests can compare locks between sessions against locks within
// one.
class LockingTest : public TCursorFixture {
 protected:
  void SetUp() override {
    TCursorFixture::SetUp();
    // Field numbers used below: 1 is Id, 2 is Name and 3 is Photo. The unique index on field 1
    // orders the records by Id.
    CreateTable("Items", {Field("Id", fldInteger), Field("Name", fldString, 0, 20), Field("Photo", fldBlob)},
                {Index("", {{1}}, true)});
    // OpenDatabase fills otherSession_ and returns a second directory over the same files.
    other_ = &OpenDatabase(otherSession_, Folder());
    first_ = &NewCursor("Items");
    second_ = &NewCursor("Items", false, other_);
    first_->Open();
    for (int id = 1; id <= 3; ++id) {
      std::vector<std::uint8_t> record = NewRecord(*first_);
      SetInt(*first_, record, 1, id);
      SetText(*first_, record, 2, "item" + std::to_string(id));
      first_->AppendRecord(record.data(), false, true, false, false, false);
    }
    // second_ opens only after the three appends, so it starts with ids 1 to 3 and a count of 3.
    second_->Open();
  }

  // Both cursors on record `id`, each with its own copy.
  void BothOn(std::int32_t id, std::vector<std::uint8_t>& a, std::vector<std::uint8_t>& b) {
    a = NewRecord(*first_);
    SetInt(*first_, a, 1, id);
    // The same buffer serves as search key and result, so on success a holds the whole record with
    // key id.
    ASSERT_TRUE(first_->FindRecordByKey(a.data(), a.data()));
    b = NewRecord(*second_);
    SetInt(*second_, b, 1, id);
    ASSERT_TRUE(second_->FindRecordByKey(b.data(), b.data()));
  }

  // Both sessions get the same protocol, so each test sees one locking scheme from either side.
  void UseProtocol(TLockProtocol protocol) {
    session_->SetLockProtocol(protocol);
    otherSession_->SetLockProtocol(protocol);
  }

  TDataSession* otherSession_ = nullptr;
  TDataDirectory* other_ = nullptr;
  TDataCursor* first_ = nullptr;
  TDataCursor* second_ = nullptr;
};

TEST_F(LockingTest, PessimisticEditsLockTheRecordAgainstTheOtherSession) {
  UseProtocol(lpPessimistic);
  std::vector<std::uint8_t> a;
  std::vector<std::uint8_t> b;
  BothOn(2, a, b);
  // The edit read, with true as its last argument, takes the record lock that the next two reads
  // run into.
  ASSERT_EQ(first_->GetCurRecord(a.data(), true), crOK);
  EXPECT_EQ(RaisedCode([&] { second_->GetCurRecord(b.data(), true); }), errRecordLock);
  // A second cursor of the same session is refused at once.
  TDataCursor& third = NewCursor("Items");
  third.Open();
  std::vector<std::uint8_t> c = NewRecord(third);
  SetInt(third, c, 1, 2);
  ASSERT_TRUE(third.FindRecordByKey(c.data(), c.data()));
  EXPECT_EQ(RaisedCode([&] { third.GetCurRecord(c.data(), true); }), errRecordLock);

  SetText(*first_, a, 2, "changed");
  first_->ModifyRecord(a.data(), true, true, false);
  // Unlocked: the other session may edit now, from what it reads again.
  EXPECT_EQ(RaisedCode([&] { second_->GetCurRecord(b.data(), true); }), errRecordChanged);
  ASSERT_EQ(second_->GetCurRecord(b.data(), false), crOK);
  EXPECT_EQ(GetText(*second_, b, 2), "changed");
  ASSERT_EQ(second_->GetCurRecord(b.data(), true), crOK);
  // CancelRecord ends the edit begun just above.
  second_->CancelRecord();
}

TEST_F(LockingTest, OptimisticEditsNoticeTheOtherSessionsChange) {
  UseProtocol(lpOptimistic);
  std::vector<std::uint8_t> a;
  std::vector<std::uint8_t> b;
  BothOn(2, a, b);
  ASSERT_EQ(first_->GetCurRecord(a.data(), true), crOK);
  // Both edit reads succeed here, unlike the pessimistic case, because neither one keeps the other
  // out.
  ASSERT_EQ(second_->GetCurRecord(b.data(), true), crOK);
  SetText(*first_, a, 2, "first");
  first_->ModifyRecord(a.data(), true, true, false);
  SetText(*second_, b, 2, "second");
  // second_'s copy was read before first_'s change, so its write is refused and the row keeps
  // "first".
  EXPECT_EQ(RaisedCode([&] { second_->ModifyRecord(b.data(), true, true, false); }), errRecordChanged);
  ASSERT_EQ(second_->GetCurRecord(b.data(), false), crOK);
  EXPECT_EQ(GetText(*second_, b, 2), "first");
}

TEST_F(LockingTest, OptimisticEditsNoticeAChangeOfOnlyABlob) {
  UseProtocol(lpOptimistic);
  std::vector<std::uint8_t> a;
  std::vector<std::uint8_t> b;
  BothOn(3, a, b);
  ASSERT_EQ(first_->GetCurRecord(a.data(), true), crOK);
  ASSERT_EQ(second_->GetCurRecord(b.data(), true), crOK);
  // Only field 3 changes: 800 bytes of 9. Id and Name stay as they were read.
  PutBlob(*first_, a, 3, std::vector<std::uint8_t>(800, 9));
  first_->ModifyRecord(a.data(), true, true, false);
  first_->FreeBlob(3, a.data(), false);
  // The record hash leaves BLOBs out; the owner stamp shows the change.
  SetText(*second_, b, 2, "second");
  EXPECT_EQ(RaisedCode([&] { second_->ModifyRecord(b.data(), true, true, false); }), errRecordChanged);
}

TEST_F(LockingTest, ARecordDeletedByTheOtherSessionCannotBeChangedAndIsSkipped) {
  UseProtocol(lpOptimistic);
  std::vector<std::uint8_t> a;
  std::vector<std::uint8_t> b;
  BothOn(2, a, b);
  ASSERT_EQ(second_->GetCurRecord(b.data(), true), crOK);
  // first_ deletes the row while second_ still has it read for editing.
  first_->DeleteRecord(a.data(), true);
  EXPECT_EQ(RaisedCode([&] { second_->ModifyRecord(b.data(), true, true, false); }), errRecordChanged);
  const auto rows = ReadAll(*second_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(GetInt(*second_, rows[0], 1), 1);
  EXPECT_EQ(GetInt(*second_, rows[1], 1), 3);
}

TEST_F(LockingTest, AnotherSessionsAppendIsSeenAtTheNextOperation) {
  EXPECT_EQ(second_->GetRecordCount(), 3);
  std::vector<std::uint8_t> record = NewRecord(*first_);
  // Id 0 sorts before every setup row in the unique index, so it is the first row read below.
  SetInt(*first_, record, 1, 0);
  first_->AppendRecord(record.data(), false, true, false, false, false);
  second_->Refresh();
  EXPECT_EQ(second_->GetRecordCount(), 4);
  const auto rows = ReadAll(*second_);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(GetInt(*second_, rows[0], 1), 0);
}

TEST_F(LockingTest, AnExclusiveCursorKeepsOthersOut) {
  // The cursor is made before its table exists. Open, after CreateTable, is where exclusive access
  // is taken.
  TDataCursor& exclusive = NewCursor("Other", true);
  CreateTable("Other", {Field("Id", fldInteger)});
  exclusive.Open();
  TDataCursor& shared = NewCursor("Other", false, other_);
  // The other session's open fails and leaves its cursor closed.
  EXPECT_EQ(RaisedCode([&] { shared.Open(); }), errAccessDenied);
  EXPECT_FALSE(shared.IsOpen());
}

// With strict change detection every operation takes the read lock first,
// so the other session's appends are seen at once and the scan goes on
// from the record it stood on.
TEST_F(LockingTest, AStrictSessionSeesTheOtherSessionsAppendsAtItsNextOperation) {
  // Strict detection is switched on only for second_'s session. first_ writes with no such
  // setting.
  otherSession_->SetStrictChangeDetection(true);
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(second_->RecordBufferSize()));
  second_->SetToBegin();
  ASSERT_EQ(second_->GetNextRecord(seen.data()), crOK);
  // The two reads from the start leave second_ on id 2.
  ASSERT_EQ(second_->GetNextRecord(seen.data()), crOK);
  EXPECT_EQ(GetInt(*second_, seen, 1), 2);
  std::vector<std::uint8_t> record = NewRecord(*first_);
  SetInt(*first_, record, 1, 0);
  first_->AppendRecord(record.data(), false, true, false, false, false);
  // Id 0 lands before the cursor's position, so the scan goes on to id 3. In index order 0, 1, 2,
  // 3, id 3 is record 4.
  ASSERT_EQ(second_->GetNextRecord(seen.data()), crOK);
  EXPECT_EQ(GetInt(*second_, seen, 1), 3);
  EXPECT_EQ(second_->GetRecordCount(), 4);
  EXPECT_EQ(second_->GetRecNo(), 4);
  // In natural order, later appends come after every earlier record.
  second_->SwitchIndex(NaturalOrder);
  // The buffer from the earlier append is reused, so only Id changes, to 7 and then 8.
  SetInt(*first_, record, 1, 7);
  first_->AppendRecord(record.data(), false, true, false, false, false);
  EXPECT_EQ(ReadAll(*second_).size(), 5u);
  SetInt(*first_, record, 1, 8);
  first_->AppendRecord(record.data(), false, true, false, false, false);
  second_->SetToEnd();
  // Stepping back from the end finds the last append, id 8, and the count now covers all six rows.
  ASSERT_EQ(second_->GetPriorRecord(seen.data()), crOK);
  EXPECT_EQ(GetInt(*second_, seen, 1), 8);
  EXPECT_EQ(second_->GetRecordCount(), 6);
}

}  // namespace
}  // namespace pictova::db::cursor_test
