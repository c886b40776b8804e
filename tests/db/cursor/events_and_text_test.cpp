// Triggers and error events around record writes, BLOBs seen by two
// cursors, a table whose index file went missing, cursor field lists with
// computed fields, and the words of the text index.

#include <filesystem>

#include "cursor_test_access.h"
#include "cursor_test_support.h"
#include "db/core/engine_error_hook.h"
#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_token.h"
#include "db/core/expressions/exp_tree.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "db/storage/data_table.h"
#include "db/storage/error_codes.h"
#include "db/storage/index_page.h"

namespace pictova::db::cursor_test {
namespace {

class EventsAndTextTest : public TCursorFixture {
 protected:
  // Creates the Items table with a unique index on field 1, then opens and returns a fresh cursor
  // on it.
  TDataCursor& Items() {
    CreateTable("Items", {Field("Id", fldInteger), Field("Name", fldString, 0, 30), Field("Photo", fldBlob)},
                {Index("", {{1}}, true)});
    TDataCursor& cursor = NewCursor("Items");
    cursor.Open();
    return cursor;
  }

  // Builds a new record buffer with Id and Name set and the Photo blob left as NewRecord made it;
  // the caller decides whether to append it or modify with it.
  std::vector<std::uint8_t> Row(TDataCursor& cursor, std::int32_t id, const std::string& name) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetText(cursor, record, 2, name);
    return record;
  }
};

// Shared with the callbacks through their owner pointer: trigger kinds and error kinds in the
// order they fired, plus a queue of actions that successive error events hand back to the engine.
struct TEvents {
  std::vector<int> Triggers;
  std::vector<int> Errors;
  std::vector<std::uint8_t> Actions;
};

// Registered through SetTriggerEvent; owner is the TEvents given there, so each firing appends its
// kind.
void Trigger(void* owner, int kind, TDataSession*, const void*, const void*, std::int32_t, TCursorServices*,
             TDataDirectory*) {
  static_cast<TEvents*>(owner)->Triggers.push_back(kind);
}

// Hands out the queued actions one per error event. With the queue empty, action keeps whatever
// the engine put in it.
void OnError(void* owner, int kind, TDataSession*, std::uint8_t& action, const std::exception&, const void*,
             std::int32_t, TCursorServices*, TDataDirectory*) {
  auto* events = static_cast<TEvents*>(owner);
  events->Errors.push_back(kind);
  if (!events->Actions.empty()) {
    action = events->Actions.front();
    events->Actions.erase(events->Actions.begin());
  }
}

// Append, modify and delete each go through with triggers and error events on; together the three
// writes fire six trigger kinds, numbered 0 to 5 in that order.
TEST_F(EventsAndTextTest, TriggersAndErrorEventsSurroundEveryWrite) {
  TDataCursor& cursor = Items();
  TEvents events;
  engine_->SetTriggerEvent(&events, Trigger);
  engine_->SetErrorEvent(&events, OnError);
  std::vector<std::uint8_t> record = Row(cursor, 1, "one");
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
  ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
  SetText(cursor, record, 2, "uno");
  cursor.ModifyRecord(record.data(), true, true, false);
  ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
  cursor.DeleteRecord(record.data(), true);
  EXPECT_EQ(events.Triggers, (std::vector<int>{0, 1, 2, 3, 4, 5}));

  // Abort ends the write quietly; retry runs it again.
  events.Triggers.clear();
  std::vector<std::uint8_t> first = Row(cursor, 5, "five");
  cursor.AppendRecord(first.data(), true, true, false, false, false);
  std::vector<std::uint8_t> duplicate = Row(cursor, 5, "again");
  // Action 1 aborts the failing write of the duplicate key, so the call ends in EAbort rather than
  // the key error.
  events.Actions = {1};
  EXPECT_THROW(cursor.AppendRecord(duplicate.data(), true, true, false, false, false), EAbort);
  // Action 2 runs the write again; it meets the duplicate key a second time, and action 0 then
  // lets errDuplicateKey through.
  events.Actions = {2, 0};
  EXPECT_EQ(RaisedCode([&] { cursor.AppendRecord(duplicate.data(), true, true, false, false, false); }),
            errDuplicateKey);
  // Three error events: one from the aborted write and two from the retried one.
  EXPECT_EQ(events.Errors, (std::vector<int>{0, 0, 0}));
  // Cursors of the SQL engine's work tables fire nothing.
  cursor.NoTriggers = true;
  events.Triggers.clear();
  std::vector<std::uint8_t> quiet = Row(cursor, 6, "six");
  cursor.AppendRecord(quiet.data(), true, true, false, false, false);
  EXPECT_TRUE(events.Triggers.empty());
  // The TEvents lives on this test's stack, so both callbacks are cleared before it goes out of
  // scope.
  engine_->SetTriggerEvent(nullptr, nullptr);
  engine_->SetErrorEvent(nullptr, nullptr);
}

TEST_F(EventsAndTextTest, TwoCursorsEachHaveTheirOwnCopyOfABlob) {
  TDataCursor& first = Items();
  std::vector<std::uint8_t> record = Row(first, 1, "one");
  PutBlob(first, record, 3, std::vector<std::uint8_t>(600, 1));
  first.AppendRecord(record.data(), true, true, false, false, false);
  // The appended record buffer still holds the blob it was given; it is freed here before
  // GetCurRecord reads into the same buffer.
  first.FreeBlob(3, record.data(), false);
  ASSERT_EQ(first.GetCurRecord(record.data(), false), crOK);
  TDataCursor& second = NewCursor("Items");
  second.Open();
  std::vector<std::uint8_t> theirs(static_cast<std::size_t>(second.RecordBufferSize()));
  second.SetToBegin();
  ASSERT_EQ(second.GetNextRecord(theirs.data()), crOK);

  ASSERT_EQ(first.GetCurRecord(record.data(), true), crOK);
  // The new blob is 1500 bytes of 2 in place of 600 bytes of 1, so the second cursor's record is
  // now out of date.
  PutBlob(first, record, 3, std::vector<std::uint8_t>(1500, 2));
  first.ModifyRecord(record.data(), true, true, false);
  first.FreeBlob(3, record.data(), false);
  // The other cursor's record still names the old chain; its owner stamp
  // leads it to the new one.
  EXPECT_EQ(TakeBlob(second, theirs, 3), std::vector<std::uint8_t>(1500, 2));
}

TEST_F(EventsAndTextTest, ATableWhoseIndexFileIsMissingOpensInRecordOrder) {
  CreateTable("Lost", {Field("Id", fldInteger)}, {Index("", {{1, true}}, true), Index("Up", {{1}}, false)});
  {
    TDataCursor& cursor = NewCursor("Lost");
    cursor.Open();
    for (int id = 1; id <= 20; ++id) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id);
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    // Every cursor on Lost is dropped, so nothing keeps the table open when its index file is
    // removed.
    Drop(cursor);
  }
  TDataSession* session = nullptr;
  // A fresh session, so that no table object survives the removal.
  TDataDirectory& fresh = OpenDatabase(session, Folder());
  // Closes the tables no cursor uses, so the engine holds no Lost.idx when it is deleted.
  database_->CloseUnusedTables();
  std::filesystem::remove(Folder() + "Lost.idx");
  TDataCursor& cursor = NewCursor("Lost", false, &fresh);
  cursor.Open();
  // Without its index file, the table opens with a default primary index and no indexes of its
  // own. Rows then come back in append order, 1 first and 20 last.
  EXPECT_TRUE(cursor.HasDefaultPrimaryIndex());
  EXPECT_EQ(cursor.GetIndexCount(), 0);
  const auto rows = ReadAll(cursor);
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(GetInt(cursor, rows.front(), 1), 1);
  EXPECT_EQ(GetInt(cursor, rows.back(), 1), 20);
}

TEST_F(EventsAndTextTest, ComputedFieldsTakeRoomAfterTheTablesRecord) {
  TDataCursor& cursor = Items();
  const std::int32_t tableSize = cursor.RecordBufferSize();
  std::vector<TFieldDescriptor> list{cursor.FieldByNumber(1), cursor.FieldByNumber(2)};
  TFieldDescriptor computed = Field("Twice", fldInteger);
  computed.SetCalculated(true);
  computed.SetFieldNumber(10);
  list.push_back(computed);
  // Every expression is null, so this test checks only the layout of the cursor's record.
  TExpToken* expressions[3] = {nullptr, nullptr, nullptr};
  cursor.SetFieldDefinitions(3, list.data(), expressions);
  // The computed integer takes 5 bytes past the table's record. Its null offset starts exactly
  // where the table's record ends, at tableSize.
  EXPECT_EQ(cursor.RecordBufferSize(), tableSize + 5);
  EXPECT_EQ(cursor.FieldByNumber(3).NullOffset(), tableSize);
}

// Binds column names to the cursor's table fields.
class TFieldBinder : public TExpColumnBinder {
 public:
  // Lets the verifier resolve column names against the cursor's table fields. Unknown names return
  // false and leave the token unbound.
  explicit TFieldBinder(TDataCursor& cursor) : cursor_(cursor) {}
  bool BindColumn(TExpToken& column) override {
    const TFieldDescriptor* field = TCursorTestAccess::FindTableFieldByName(cursor_, column.ColumnName);
    if (field == nullptr) return false;
    column.DataType = field->DataType();
    column.SubType = field->Subtype();
    column.DataSize = field->PhysicalSize();
    column.FieldNumber = field->FieldNumber();
    // Points the column at this cursor, so evaluation reads the field from this cursor's record.
    column.Source = &cursor_;
    return true;
  }

 private:
  TDataCursor& cursor_;
};

// Parses the text as a predicate expression, then verifies it with the binder. Only raw pointers
// from the returned tree go to the cursor, so the caller must keep the tree alive for as long as
// the cursor evaluates it.
TTokenTree Compile(const std::string& text, TDataCursor& cursor) {
  TExpressionParser parser(nullptr);
  parser.ContextName = StatementContextName;
  parser.ErrorCode = experrSqlParse;
  parser.SetText(text, 1, 1);
  // Reads the first token, which has to be in place before ParseExpression runs.
  parser.NextToken();
  TTokenTree tree = parser.ParseExpression(pfPredicates);
  TFieldBinder binder(cursor);
  TExpressionVerifier verifier(nullptr);
  verifier.ErrorCode = experrSqlParse;
  verifier.ErrorContext = StatementContextName;
  verifier.SetColumnCallback(&binder);
  verifier.VerifyExpression(*tree, true, false);
  return tree;
}

TEST_F(EventsAndTextTest, ComputedFieldsFollowTheStoredOnes) {
  TDataCursor& cursor = Items();
  for (int id = 1; id <= 3; ++id) {
    std::vector<std::uint8_t> record = Row(cursor, id, "item" + std::to_string(id));
    cursor.AppendRecord(record.data(), true, true, false, false, false);
  }
  TTokenTree twice = Compile("Id * 2 + 1", cursor);
  TTokenTree shout = Compile("Name + '!'", cursor);
  std::vector<TFieldDescriptor> list{cursor.FieldByNumber(1), cursor.FieldByNumber(2)};
  TFieldDescriptor twiceField = Field("Twice", fldInteger);
  twiceField.SetCalculated(true);
  twiceField.SetFieldNumber(10);
  TFieldDescriptor shoutField = Field("Shout", fldString, 0, 40);
  shoutField.SetCalculated(true);
  shoutField.SetFieldNumber(11);
  list.push_back(twiceField);
  list.push_back(shoutField);
  // The array parallels list: the two stored fields get null, and the computed fields get their
  // trees in the same order.
  TExpToken* expressions[4] = {nullptr, nullptr, twice.get(), shout.get()};
  cursor.SetFieldDefinitions(4, list.data(), expressions);
  const auto rows = ReadAll(cursor);
  ASSERT_EQ(rows.size(), 3u);
  // The third row has Id 3, so Twice is 3 * 2 + 1 = 7 and Shout is "item3" followed by "!".
  EXPECT_EQ(GetInt(cursor, rows[2], 3), 7);
  EXPECT_EQ(GetText(cursor, rows[2], 4), "item3!");
  // Writing a stored field computes the others again.
  std::vector<std::uint8_t> record = rows[0];
  SetInt(cursor, record, 1, 20);
  // Setting Id to 20 recomputes Twice as 20 * 2 + 1 = 41.
  EXPECT_EQ(GetInt(cursor, record, 3), 41);
  // A computed field is written only when asked.
  const std::int32_t five = 5;
  cursor.SetFieldData(3, record.data(), &five);
  EXPECT_EQ(GetInt(cursor, record, 3), 41);
  // The trailing true is what lets a computed field be written directly.
  cursor.SetFieldData(3, record.data(), &five, true);
  EXPECT_EQ(GetInt(cursor, record, 3), 5);
  // Writing a stored field by its table field number computes them again
  // too; a number that names no table field is refused.
  const std::int32_t thirty = 30;
  cursor.SetTableFieldData(1, record.data(), &thirty);
  EXPECT_EQ(GetInt(cursor, record, 1), 30);
  // Id 30 gives 30 * 2 + 1 = 61. This overwrites the 5 written directly above.
  EXPECT_EQ(GetInt(cursor, record, 3), 61);
  EXPECT_EQ(RaisedCode([&] { cursor.SetTableFieldData(9, record.data(), &thirty); }), errInvalidField);
}

// The words of the text index's root leaf: upper-cased, one per key.
std::vector<std::string> TextWords(TDataCursor& cursor) {
  std::vector<std::string> words;
  TDataTable& table = *cursor.Table();
  const std::int32_t root = table.GetIndexRootPage(TextIndex);
  if (root == 0) return words;
  TPage* page = nullptr;
  EXPECT_TRUE(table.GetIndexPage(&cursor, TextIndex, root, page));
  EXPECT_TRUE(page->IsLeaf());
  for (std::int32_t i = 1; i <= page->GetKeyCount(); ++i) {
    // Keys are numbered from 1. Each holds its word as a NUL-terminated string at
    // TextKeyWordOffset.
    words.emplace_back(reinterpret_cast<const char*>(page->GetEntryKey(i) + TextKeyWordOffset));
  }
  table.ReleaseIndexPage(page);
  return words;
}

TEST_F(EventsAndTextTest, TheTextIndexKeepsOneKeyPerWordThatIsNoStopWord) {
  TIndexDescriptor text;
  text.SetFieldCount(1);
  text.SetFieldNumber(0, 2);
  CreateTable("Notes", {Field("Id", fldInteger), Field("Note", fldString, 0, 60)}, {Index("", {{1}}, true)}, {},
              nullptr, &text);
  TDataCursor& cursor = NewCursor("Notes");
  cursor.Open();
  EXPECT_TRUE(TCursorTestAccess::IsTextIndexedField(cursor, 2));
  std::vector<std::uint8_t> record = Row(cursor, 1, "the cat and the dog and the cat");
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  // "the" and "and" are dropped as stop words. "cat" appears twice but keeps one key; the words
  // are upper-cased and come back in key order.
  EXPECT_EQ(TextWords(cursor), (std::vector<std::string>{"CAT", "DOG"}));
  ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
  ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
  SetText(cursor, record, 2, "red car");
  cursor.ModifyRecord(record.data(), true, true, false);
  // Modifying the record replaces all of its old words; CAT and DOG are gone.
  EXPECT_EQ(TextWords(cursor), (std::vector<std::string>{"CAR", "RED"}));
  ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
  ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
  SetText(cursor, record, 2, "blue car");
  cursor.ModifyRecord(record.data(), true, true, false);
  EXPECT_EQ(TextWords(cursor), (std::vector<std::string>{"BLUE", "CAR"}));
  ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
  cursor.DeleteRecord(record.data(), true);
  // Deleting the record removes its last words, so the root reports no keys.
  EXPECT_TRUE(TextWords(cursor).empty());
}

TEST_F(EventsAndTextTest, TextSearchAndTextOccurs) {
  TIndexDescriptor text;
  text.SetFieldCount(1);
  text.SetFieldNumber(0, 2);
  CreateTable("Notes", {Field("Id", fldInteger), Field("Note", fldString, 0, 60)}, {}, {}, nullptr, &text);
  TDataCursor& cursor = NewCursor("Notes");
  cursor.Open();
  // A trailing * matches word prefixes and ignores case, so "ca*" matches "Catalogue". Every word
  // of the pattern must be present, which is why "cat dog" fails against "the cat sat".
  EXPECT_TRUE(cursor.TextSearch(2, "Note", "Our Catalogue of photos", "ca*"));
  EXPECT_FALSE(cursor.TextSearch(2, "Note", "the cat sat", "cat dog"));
  EXPECT_TRUE(cursor.TextSearch(2, "Note", "the cat sat", "CAT"));
  // A pattern made only of a stop word matches any text.
  EXPECT_TRUE(cursor.TextSearch(2, "Note", "nothing here", "the"));
  // Counting ignores case and punctuation, which gives three; "cat*" counts both "cat" and
  // "catalogue", and a stop word counts as 0.
  EXPECT_EQ(cursor.TextOccurs(2, "Note", "cat, cat and Cat", "cat"), 3);
  EXPECT_EQ(cursor.TextOccurs(2, "Note", "cat catalogue dog", "cat*"), 2);
  EXPECT_EQ(cursor.TextOccurs(2, "Note", "the the the", "the"), 0);
}

}  // namespace
}  // namespace pictova::db::cursor_test
