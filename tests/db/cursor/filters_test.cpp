// Filters of the table cursor: adding, activating and dropping them, the
// visible records they leave in natural and index order, their counts, and
// how they follow the cursor's own writes.

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/core/os_layer.h"
#include "db/storage/error_codes.h"

namespace pictova::db::cursor_test {
namespace {

// Counts the bytes read from files whose names end as asked.
class TReadCountingLayer : public TForwardingOSLayer {
 public:
  explicit TReadCountingLayer(std::string suffix) : TForwardingOSLayer(DefaultOSLayer()), suffix_(std::move(suffix)) {}
  TFileHandle OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary, bool hidden) override {
    const TFileHandle handle = target().OpenFile(name, readOnly, exclusive, temporary, hidden);
    names_[handle] = name;
    return handle;
  }
  TFileHandle CreateFile(const std::string& name, bool temporary, bool hidden) override {
    const TFileHandle handle = target().CreateFile(name, temporary, hidden);
    names_[handle] = name;
    return handle;
  }
  std::int64_t ReadFile(TFileHandle handle, void* buffer, std::int64_t count) override {
    const std::int64_t read = target().ReadFile(handle, buffer, count);
    if (read > 0 && names_[handle].ends_with(suffix_)) Bytes += read;
    return read;
  }
  std::int64_t Bytes = 0;

 private:
  std::string suffix_;
  std::map<TFileHandle, std::string> names_;
};

class FiltersTest : public TCursorFixture {
 protected:
  // People: Id (primary), Name (indexed), Age (indexed).
  TDataCursor& People(int rows) {
    CreateTable("People", {Field("Id", fldInteger), Field("Name", fldString, 0, 20), Field("Age", fldInteger)},
                {Index("", {{1}}, true), Index("ByName", {{2}}, false), Index("ByAge", {{3}}, false)});
    TDataCursor& cursor = NewCursor("People", true);
    cursor.Open();
    database_->StartTransaction(nullptr);
    for (int id = 1; id <= rows; ++id) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id);
      SetText(cursor, record, 2, "name" + std::to_string(id % 7));
      if (id % 5 != 0) SetInt(cursor, record, 3, id % 50);
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    database_->Commit(true, true);
    return cursor;
  }

  // The Ids a filter shows in the cursor's order, with the share of visible
  // records below which a key list is made.
  std::vector<std::int32_t> FilteredIds(TDataCursor& cursor, const char* text, std::uint8_t threshold) {
    engine_->TableFilterIndexThreshhold = threshold;
    TFilter* filter = nullptr;
    cursor.AddFilter(nullptr, text, filter, false, false, true, false, nullptr, false, nullptr);
    cursor.ActivateFilter(filter);
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> record = NewRecord(cursor);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == crOK) ids.push_back(GetInt(cursor, record, 1));
    cursor.DropFilter(filter);
    return ids;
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

// A filter that leaves few records of many: the cursor's own writes show
// and hide records far apart, and every walk then finds exactly those.
TEST_F(FiltersTest, ASparseFilterFollowsTheCursorsOwnWrites) {
  TDataCursor& cursor = People(20000);
  TFilter* filter = nullptr;
  cursor.AddFilter(nullptr, "Age = 7", filter, false, false, true, false, nullptr, false, nullptr);
  cursor.ActivateFilter(filter);
  std::set<std::int32_t> expected;
  for (int id = 1; id <= 20000; ++id) {
    if (id % 5 != 0 && id % 50 == 7) expected.insert(id);
  }
  ASSERT_EQ(Ids(cursor), expected);
  // Appended: matching records after a long clear stretch, and one that
  // does not match.
  for (const int id : {30001, 30002, 45000}) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetText(cursor, record, 2, "added");
    SetInt(cursor, record, 3, id == 30002 ? 8 : 7);
    cursor.AppendRecord(record.data(), false, true, false, false, false);
    if (id != 30002) expected.insert(id);
  }
  EXPECT_EQ(Ids(cursor), expected);
  // Changed so that they no longer match: the first visible record and one
  // in the middle.
  std::vector<std::uint8_t> record = NewRecord(cursor);
  for (const int skip : {0, 100}) {
    cursor.SetToBegin();
    for (int i = 0; i <= skip; ++i) ASSERT_EQ(cursor.GetNextRecord(record.data()), crOK);
    ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
    expected.erase(GetInt(cursor, record, 1));
    SetInt(cursor, record, 3, 9);
    cursor.ModifyRecord(record.data(), true, true, false);
  }
  EXPECT_EQ(Ids(cursor), expected);
  std::vector<std::int32_t> backwards;
  cursor.SetToEnd();
  while (cursor.GetPriorRecord(record.data()) == crOK) backwards.push_back(GetInt(cursor, record, 1));
  EXPECT_EQ(backwards, std::vector<std::int32_t>(expected.rbegin(), expected.rend()));
  cursor.DropFilter(filter);
}

// What the SQL engine does with a table: a key range on one index and a
// condition on another field together, counted and read in key order, and
// a seek inside them.
TEST_F(FiltersTest, ARangeAndAFilterTogetherAreCountedReadAndSought) {
  TDataCursor& cursor = People(300);
  cursor.SetIndexName("ByAge");
  std::vector<std::uint8_t> low = NewRecord(cursor);
  std::vector<std::uint8_t> high = NewRecord(cursor);
  SetInt(cursor, low, 3, 10);
  SetInt(cursor, high, 3, 19);
  cursor.SetRange(false, low.data(), 1, high.data(), 1);
  TFilter* filter = nullptr;
  cursor.AddFilter(nullptr, "Name = 'name3' OR Id > 290", filter, false, false, true, false, nullptr, false, nullptr);
  cursor.ActivateFilter(filter);
  std::vector<std::int32_t> expected;
  for (int age = 10; age <= 19; ++age) {
    for (int id = 1; id <= 300; ++id) {
      if (id % 5 != 0 && id % 50 == age && (id % 7 == 3 || id > 290)) expected.push_back(id);
    }
  }
  EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
  std::vector<std::int32_t> seen;
  for (const auto& record : ReadAll(cursor)) seen.push_back(GetInt(cursor, record, 1));
  std::vector<std::int32_t> sorted = seen;
  std::stable_sort(sorted.begin(), sorted.end(), [](std::int32_t a, std::int32_t b) { return a % 50 < b % 50; });
  EXPECT_EQ(seen, sorted) << "not in key order";
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
  // Seeking age 15 lands on the first visible record at or after it.
  std::vector<std::uint8_t> wanted = NewRecord(cursor);
  SetInt(cursor, wanted, 3, 15);
  cursor.SeekKey(wanted.data(), 1);
  std::vector<std::uint8_t> current = NewRecord(cursor);
  ASSERT_EQ(cursor.GetCurRecord(current.data(), false), crOK);
  EXPECT_GE(GetInt(cursor, current, 3), 15);
  EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), GetInt(cursor, current, 1)));
  cursor.ResetRange();
  cursor.DropFilter(filter);
  EXPECT_EQ(cursor.GetRecordCount(), 300);
}

// Conditions an index serves are answered from its keys: counting and
// marking the visible records reads no data record. A condition no index
// serves reads them all.
TEST_F(FiltersTest, AnIndexServedConditionReadsNoDataRecord) {
  People(3000).Close();
  TReadCountingLayer layer(".dat");
  TScopedOSLayer scoped(layer);
  TDataCursor& cursor = NewCursor("People", true);
  cursor.Open();
  for (const char* text : {"Age > 40", "Age BETWEEN 3 AND 9 OR Name = 'name3'", "Name >= 'name6' AND Age IS NULL"}) {
    SCOPED_TRACE(text);
    layer.Bytes = 0;
    TFilter* filter = nullptr;
    cursor.AddFilter(nullptr, text, filter, false, false, true, false, nullptr, false, nullptr);
    EXPECT_EQ(filter->OptimizeLevel(), olFull);
    cursor.ActivateFilter(filter);
    EXPECT_GT(cursor.GetRecordCount(), 0);
    EXPECT_EQ(layer.Bytes, 0);
    cursor.DropFilter(filter);
  }
  layer.Bytes = 0;
  TFilter* scan = nullptr;
  cursor.AddFilter(nullptr, "Id * 2 > 100", scan, false, false, true, false, nullptr, false, nullptr);
  cursor.ActivateFilter(scan);
  EXPECT_EQ(cursor.GetRecordCount(), 2950);
  EXPECT_GT(layer.Bytes, 3000 * 20);
}

// BLOB and memo values are compared whole: two memos that differ only far
// beyond any key or buffer length are told apart.
TEST_F(FiltersTest, AMemoFilterComparesWholeValues) {
  CreateTable("Notes", {Field("Id", fldInteger), Field("Text", fldBlob, fldstMemo)}, {Index("", {{1}}, true)});
  TDataCursor& cursor = NewCursor("Notes", true);
  cursor.Open();
  const std::string common(6000, 'x');
  const std::map<int, std::string> texts{{1, common + "a"}, {2, common + "b"}, {3, common}, {4, "short"}};
  for (const auto& [id, text] : texts) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    PutBlob(cursor, record, 2, std::vector<std::uint8_t>(text.begin(), text.end()));
    cursor.AppendRecord(record.data(), false, true, false, false, false);
    cursor.FreeRecordBlobs(record.data());
  }
  const std::pair<std::string, std::set<std::int32_t>> cases[] = {
      {"Text = '" + common + "b'", {2}},
      {"Text > '" + common + "a'", {2}},
      {"Text < '" + common + "a'", {3, 4}},
      {"Text LIKE '" + common + "%'", {1, 2, 3}},
      {"Text LIKE '%b'", {2}},
      {"Text <> '" + common + "'", {1, 2, 4}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text.substr(text.size() - 6));
    TFilter* filter = nullptr;
    cursor.AddFilter(nullptr, text.c_str(), filter, false, false, true, false, nullptr, false, nullptr);
    cursor.ActivateFilter(filter);
    EXPECT_EQ(Ids(cursor), expected);
    cursor.DropFilter(filter);
  }
}

// The largest key a non-unique index allows (its record ID included) gives
// range keys that stay within their buffers, at both ends of every range.
TEST_F(FiltersTest, RangesOverTheLargestNonUniqueKeyStayInBounds) {
  TTableOptions options;
  options.IndexPageSize = 16384;
  // Eight string fields whose keys (value, terminator and null byte) take
  // 4,102 bytes; with the record ID the key is as long as a key may be.
  std::vector<TFieldDescriptor> fields{Field("Id", fldInteger)};
  std::vector<TKeyField> keyFields;
  for (int i = 0; i < 8; ++i) {
    fields.push_back(Field("S" + std::to_string(i), fldString, 0, i == 7 ? 509 : 511));
    keyFields.push_back({static_cast<std::int16_t>(i + 2), i == 1});
  }
  CreateTable("Wide", fields, {Index("", {{1}}, true), Index("ByText", keyFields, false)}, options);
  TDataCursor& cursor = NewCursor("Wide", true);
  cursor.Open();
  cursor.SetIndexName("ByText");
  EXPECT_EQ(cursor.GetIndexDefinition(1).KeySize(), 4106);
  for (int id = 1; id <= 30; ++id) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    for (int i = 0; i < 8; ++i) {
      SetText(cursor, record, i + 2, std::string(i == 7 ? 509 : 505, static_cast<char>('a' + id % 26)) +
                                         std::to_string(100 + id));
    }
    cursor.AppendRecord(record.data(), false, true, false, false, false);
  }
  const std::string low(511, 'c');
  const std::string high(511, 'z');
  const std::pair<std::string, int> cases[] = {
      {"S0 > '" + low + "'", 25},  {"S0 <= '" + low + "'", 5},   {"S0 >= '" + high + "'", 0},
      {"S0 < '" + high + "'", 30}, {"S0 BETWEEN 'b' AND '" + low + "'", 4}, {"S0 LIKE 'ccc%'", 2},
      {"S0 IS NULL", 0},           {"S0 >= 'a'", 30},
  };
  for (const auto& [text, count] : cases) {
    TFilter* filter = nullptr;
    cursor.AddFilter(nullptr, text.c_str(), filter, false, false, true, false, nullptr, false, nullptr);
    EXPECT_EQ(filter->OptimizeLevel(), olFull) << text.substr(0, 12);
    cursor.ActivateFilter(filter);
    EXPECT_EQ(cursor.GetRecordCount(), count) << text.substr(0, 12);
    EXPECT_EQ(static_cast<int>(ReadAll(cursor).size()), count) << text.substr(0, 12);
    cursor.DropFilter(filter);
  }
}

// Under a filter that leaves few records, index order follows a list of
// their keys, taken from the index's leaves or from the records, whichever
// reads less; either way the records, their order, their numbers in the
// index and a seek are those of the plain index walk. Conditions of one
// index joined by AND give the records in both ranges.
TEST_F(FiltersTest, AKeyListGivesWhatTheIndexWalkGives) {
  TDataCursor& cursor = People(3000);
  cursor.SetIndexName("ByName");
  struct TWalk {
    std::vector<std::int32_t> Forward;
    std::vector<std::int32_t> Backward;
    std::vector<std::int32_t> Numbers;
    std::int32_t Count = 0;
    std::int32_t Sought = 0;
    bool operator==(const TWalk&) const = default;
  };
  const auto walk = [&](const char* text, std::uint8_t threshold) {
    engine_->TableFilterIndexThreshhold = threshold;
    TFilter* filter = nullptr;
    cursor.AddFilter(nullptr, text, filter, false, false, true, false, nullptr, false, nullptr);
    cursor.ActivateFilter(filter);
    TWalk seen;
    seen.Count = cursor.GetRecordCount();
    std::vector<std::uint8_t> record = NewRecord(cursor);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == crOK) {
      seen.Forward.push_back(GetInt(cursor, record, 1));
      seen.Numbers.push_back(cursor.GetRecNo());
    }
    cursor.SetToEnd();
    while (cursor.GetPriorRecord(record.data()) == crOK) seen.Backward.push_back(GetInt(cursor, record, 1));
    std::vector<std::uint8_t> wanted = NewRecord(cursor);
    SetText(cursor, wanted, 2, "name4");
    cursor.SeekKey(wanted.data(), 1);
    if (cursor.GetCurRecord(record.data(), false) == crOK) seen.Sought = GetInt(cursor, record, 1);
    cursor.DropFilter(filter);
    return seen;
  };
  const std::pair<const char*, std::set<std::int32_t>> cases[] = {
      // Hundreds of records: the leaves are read.
      {"Age >= 10 AND Age < 14", {}},
      // Two records: they are read themselves.
      {"Id = 17 OR Id = 2004", {17, 2004}},
      {"Age > 3 AND Age <= 5 AND Name = 'name4'", {}},
  };
  for (const auto& [text, ids] : cases) {
    SCOPED_TRACE(text);
    const TWalk plain = walk(text, 0);
    const TWalk listed = walk(text, 100);
    EXPECT_EQ(listed, plain);
    std::vector<std::int32_t> backward = plain.Backward;
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, plain.Forward);
    EXPECT_EQ(plain.Count, static_cast<std::int32_t>(plain.Forward.size()));
    if (!ids.empty()) EXPECT_EQ(std::set<std::int32_t>(plain.Forward.begin(), plain.Forward.end()), ids);
  }
  std::set<std::int32_t> expected;
  for (int id = 1; id <= 3000; ++id) {
    if (id % 5 != 0 && id % 50 >= 10 && id % 50 < 14) expected.insert(id);
  }
  const TWalk ranged = walk("Age >= 10 AND Age < 14", 100);
  EXPECT_EQ(std::set<std::int32_t>(ranged.Forward.begin(), ranged.Forward.end()), expected);
}

// A key list another cursor makes stale (a listed record deleted, another
// one given a key further on) shows neither from the old list: the walk
// goes on over the records as they now stand.
TEST_F(FiltersTest, AKeyListFollowsAnotherCursorsWrites) {
  People(3000).Close();
  engine_->TableFilterIndexThreshhold = 100;
  TDataCursor& reader = NewCursor("People");
  TDataCursor& writer = NewCursor("People");
  reader.Open();
  writer.Open();
  reader.SetIndexName("ByName");
  TFilter* filter = nullptr;
  reader.AddFilter(nullptr, "Age >= 10 AND Age < 14", filter, false, false, true, false, nullptr, false, nullptr);
  reader.ActivateFilter(filter);
  std::vector<std::int32_t> ids;
  for (const auto& record : ReadAll(reader)) ids.push_back(GetInt(reader, record, 1));
  ASSERT_EQ(ids.size(), 180u);
  std::vector<std::uint8_t> record = NewRecord(reader);
  reader.SetToBegin();
  std::vector<std::int32_t> seen;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(reader.GetNextRecord(record.data()), crOK);
    seen.push_back(GetInt(reader, record, 1));
  }
  const auto find = [&](std::int32_t id) {
    std::vector<std::uint8_t> probe = NewRecord(writer);
    SetInt(writer, probe, 1, id);
    std::vector<std::uint8_t> found(probe.size());
    EXPECT_TRUE(writer.FindRecordByKey(probe.data(), found.data()));
    return found;
  };
  std::vector<std::uint8_t> gone = find(ids[10]);
  writer.DeleteRecord(gone.data(), true);
  std::vector<std::uint8_t> moved = find(ids[15]);
  ASSERT_EQ(writer.GetCurRecord(moved.data(), true), crOK);
  SetText(writer, moved, 2, "zzz");
  writer.ModifyRecord(moved.data(), true, true, false);
  while (reader.GetNextRecord(record.data()) == crOK) seen.push_back(GetInt(reader, record, 1));
  std::vector<std::int32_t> expected;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 10 && i != 15) expected.push_back(ids[i]);
  }
  expected.push_back(ids[15]);
  EXPECT_EQ(seen, expected);
  reader.DropFilter(filter);
}

// A key list over many leaves takes the pages a transaction changed from
// memory, not the older images on disk.
TEST_F(FiltersTest, AKeyListOverManyLeavesSeesUncommittedChanges) {
  TDataCursor& cursor = People(3000);
  cursor.SetIndexName("ByName");
  database_->StartTransaction(nullptr);
  for (int id = 3001; id <= 5000; ++id) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetText(cursor, record, 2, "name" + std::to_string(id % 11));
    SetInt(cursor, record, 3, id % 50);
    cursor.AppendRecord(record.data(), false, true, false, false, false);
  }
  const std::vector<std::int32_t> listed = FilteredIds(cursor, "Age >= 10 AND Age < 14", 100);
  EXPECT_EQ(listed, FilteredIds(cursor, "Age >= 10 AND Age < 14", 0));
  std::set<std::int32_t> expected;
  for (int id = 1; id <= 5000; ++id) {
    if ((id > 3000 || id % 5 != 0) && id % 50 >= 10 && id % 50 < 14) expected.insert(id);
  }
  EXPECT_EQ(std::set<std::int32_t>(listed.begin(), listed.end()), expected);
  database_->Rollback();
}

// A leaf chain that leads into a page of another index, far along a long
// walk, is reported as damage.
TEST_F(FiltersTest, AKeyListOverABrokenLeafChainReportsTheDamage) {
  TDataCursor& people = People(3000);
  const std::size_t pageSize = people.GetIndexPageSize();
  people.Close();
  // Every chain of leaves: its sixth leaf leads to the first leaf of the
  // next chain.
  const std::string path = Folder() + "People.idx";
  std::vector<std::uint8_t> bytes = FileBytes(path);
  constexpr std::size_t pages = 25088;
  const auto field = [&](std::int32_t page, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + pages + static_cast<std::size_t>(page - 1) * pageSize + offset, 4);
    return value;
  };
  std::vector<std::int32_t> firsts;
  for (std::int32_t page = 1; pages + static_cast<std::size_t>(page) * pageSize <= bytes.size(); ++page) {
    const std::uint8_t type = bytes[pages + static_cast<std::size_t>(page - 1) * pageSize];
    if (type == 2 && field(page, 3) == 0) firsts.push_back(page);
  }
  ASSERT_EQ(firsts.size(), 3u);
  for (std::size_t chain = 0; chain < firsts.size(); ++chain) {
    std::int32_t page = firsts[chain];
    for (int step = 1; step < 6; ++step) page = field(page, 7);
    ASSERT_NE(page, 0);
    const std::int32_t next = firsts[(chain + 1) % firsts.size()];
    std::memcpy(bytes.data() + pages + static_cast<std::size_t>(page - 1) * pageSize + 7, &next, 4);
  }
  test::WriteBytes(path, bytes);
  TDataCursor& cursor = NewCursor("People");
  cursor.Open();
  cursor.SetIndexName("ByName");
  EXPECT_EQ(RaisedCode([&] { FilteredIds(cursor, "Age >= 10 AND Age < 14", 100); }), errPageBuffersCorrupt);
}

// A filter answered from a key list stands on a listed key; switched to
// another order as is (no re-settling), the cursor reads by record number
// there and shows the same records.
TEST_F(FiltersTest, AListedPositionOutlivesASwitchOfOrder) {
  TDataCursor& cursor = People(60);
  engine_->TableFilterIndexThreshhold = 100;
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"", NaturalOrder}, {"ByName", NaturalOrder}, {"", 2}, {"ByAge", 0}};
  for (const auto& [listed, then] : cases) {
    SCOPED_TRACE(std::string(listed) + " then " + std::to_string(then));
    cursor.SetIndexName(listed);
    TFilter* filter = nullptr;
    cursor.AddFilter(nullptr, "Id = 2", filter, false, false, true, false, nullptr, false, nullptr);
    cursor.ActivateFilter(filter);
    EXPECT_EQ(Ids(cursor), std::set<std::int32_t>{2});
    cursor.SetActiveIndex(then);
    EXPECT_EQ(Ids(cursor), std::set<std::int32_t>{2});
    cursor.DropFilter(filter);
    cursor.SetIndexName("");
  }
}

// Natural order has no key: building one writes nothing.
TEST_F(FiltersTest, NaturalOrderBuildsAnEmptyKey) {
  TDataCursor& cursor = People(3);
  cursor.SetActiveIndex(NaturalOrder);
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 7);
  std::vector<std::uint8_t> buffer(KeyBufferSize + 16, 0xA5);
  cursor.BuildKey(record.data(), buffer.data() + 8);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xA5), static_cast<std::ptrdiff_t>(buffer.size()));
}

// Natural order has no key to search: a key search finds nothing and
// leaves the position and the count as they were.
TEST_F(FiltersTest, NaturalOrderHasNoKeyToSearch) {
  TDataCursor& cursor = People(10);
  cursor.SetActiveIndex(NaturalOrder);
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 7);
  std::vector<std::uint8_t> out = NewRecord(cursor);
  ASSERT_EQ(cursor.SetToRecNo(3), true);
  EXPECT_FALSE(cursor.FindRecordByKey(record.data(), out.data()));
  EXPECT_FALSE(cursor.SeekKey(record.data(), 1));
  EXPECT_EQ(cursor.GetRecordCount(), 10);
  ASSERT_EQ(cursor.GetCurRecord(out.data(), false), crOK);
  EXPECT_EQ(GetInt(cursor, out, 1), 3);
  EXPECT_EQ(Ids(cursor).size(), 10u);
}

// A look-up through an index from natural order stands on the record it
// found, in natural order.
TEST_F(FiltersTest, ALookUpThroughAnIndexFromNaturalOrderStandsOnItsRecord) {
  TDataCursor& cursor = People(20);
  cursor.SetActiveIndex(NaturalOrder);
  std::vector<std::uint8_t> values = NewRecord(cursor);
  SetText(cursor, values, 2, "name3");
  std::vector<std::uint8_t> out = NewRecord(cursor);
  const std::int16_t byName[] = {2};
  ASSERT_TRUE(cursor.Locate(1, byName, out.data(), 0, false, values.data()));
  EXPECT_EQ(GetInt(cursor, out, 1), 3);
  EXPECT_EQ(cursor.GetActiveIndex(), NaturalOrder);
  ASSERT_EQ(cursor.GetNextRecord(out.data()), crOK);
  EXPECT_EQ(GetInt(cursor, out, 1), 4);
}

}  // namespace
}  // namespace pictova::db::cursor_test
