// The B-trees of a table against std::multiset models: random appends and
// deletes through the cursor over an integer primary key, a non-unique
// string key, a non-unique descending integer key and a composite key, for
// every page size and compression mode. After each batch every tree passes
// its subtree check, its leaf walk equals the model in order, record
// numbers equal ranks, and pages freed by deletes are taken again before
// the index file grows.

#include <algorithm>
#include <random>
#include <set>

#include "cursor_test_access.h"
#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/storage/data_table.h"

namespace pictova::db::cursor_test {
namespace {

struct TRow {
  std::int32_t A = 0;
  std::string S;
  std::int32_t B = 0;
  std::int32_t ID = 0;
};

struct ByA {
  bool operator()(const TRow& x, const TRow& y) const { return x.A < y.A; }
};
struct ByS {
  bool operator()(const TRow& x, const TRow& y) const { return std::tie(x.S, x.ID) < std::tie(y.S, y.ID); }
};
struct ByBDescending {
  bool operator()(const TRow& x, const TRow& y) const {
    if (x.B != y.B) return x.B > y.B;
    return x.ID < y.ID;
  }
};
struct BySThenBDescending {
  bool operator()(const TRow& x, const TRow& y) const {
    if (x.S != y.S) return x.S < y.S;
    if (x.B != y.B) return x.B > y.B;
    return x.ID < y.ID;
  }
};

struct TModel {
  std::multiset<TRow, ByA> Primary;
  std::multiset<TRow, ByS> Strings;
  std::multiset<TRow, ByBDescending> Descending;
  std::multiset<TRow, BySThenBDescending> Composite;

  void Add(const TRow& row) {
    Primary.insert(row);
    Strings.insert(row);
    Descending.insert(row);
    Composite.insert(row);
  }
  void Remove(const TRow& row) {
    const auto erase = [&](auto& set) {
      auto range = set.equal_range(row);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->ID == row.ID) {
          set.erase(it);
          return;
        }
      }
      FAIL() << "row not in model";
    };
    erase(Primary);
    erase(Strings);
    erase(Descending);
    erase(Composite);
  }
};

struct TConfig {
  std::uint32_t PageSize;
  std::uint8_t Compression;
};

class BTreeModelTest : public TCursorFixture, public ::testing::WithParamInterface<TConfig> {
 protected:
  static constexpr int kTotalOperations = 100000;
  static constexpr int kConfigurations = 12;

  // The table "Model" of the four indexes (A unique, S, B descending, S
  // then B descending) in `database`, opened exclusive.
  TDataCursor& CreateModelTable(TDataDirectory& database);

 public:
  std::string RandomText(std::mt19937& random) {
    // Short words over few letters: many equal keys and shared prefixes.
    const int length = static_cast<int>(random() % 9);
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>('a' + random() % 4);
    return text;
  }

  template <class Set>
  void CheckIndex(TDataCursor& cursor, const std::string& name, std::uint8_t number, const Set& model,
                  std::mt19937& random) {
    SCOPED_TRACE("index " + name);
    cursor.SetIndexName(name);
    ASSERT_EQ(cursor.GetActiveIndex(), number);
    const std::int32_t root = cursor.Table()->GetIndexRootPage(number);
    if (model.empty()) {
      EXPECT_EQ(root, 0);
    } else {
      EXPECT_TRUE(TCursorTestAccess::VerifyIndexSubtree(cursor, root, nullptr, static_cast<std::int64_t>(model.size())));
    }
    EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(model.size()));
    cursor.SetToBegin();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()), 0);
    std::int32_t rank = 0;
    std::vector<const TRow*> ordered;
    for (const TRow& row : model) ordered.push_back(&row);
    while (cursor.GetNextRecord(record.data()) == crOK) {
      ASSERT_LT(static_cast<std::size_t>(rank), ordered.size());
      const TRow& expected = *ordered[static_cast<std::size_t>(rank)];
      ++rank;
      ASSERT_EQ(GetInt(cursor, record, 1), expected.A) << "rank " << rank;
      ASSERT_EQ(GetText(cursor, record, 2), expected.S) << "rank " << rank;
      ASSERT_EQ(GetInt(cursor, record, 3), expected.B) << "rank " << rank;
      ASSERT_EQ(TDataCursor::GetRecordID(record.data()), expected.ID) << "rank " << rank;
      ASSERT_EQ(cursor.GetRecNo(), rank);
    }
    EXPECT_EQ(static_cast<std::size_t>(rank), ordered.size());
    for (int probe = 0; probe < 8 && !ordered.empty(); ++probe) {
      const auto target = static_cast<std::int32_t>(random() % ordered.size()) + 1;
      ASSERT_TRUE(cursor.SetToRecNo(target));
      ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
      EXPECT_EQ(TDataCursor::GetRecordID(record.data()), ordered[static_cast<std::size_t>(target - 1)]->ID);
    }
  }
};

// A table of the four indexes over a memory database, the rows it holds
// and their model: appends, deletes and changes of random rows.
struct TModelRun {
  TModelRun(BTreeModelTest& test, TDataCursor& cursor, std::uint32_t seed) : Test(test), Cursor(cursor), Random(seed) {}

  void Insert() {
    TRow row;
    do {
      row.A = static_cast<std::int32_t>(Random() % 200000) - 100000;
    } while (Keys.count(row.A) != 0);
    row.S = Test.RandomText(Random);
    row.B = static_cast<std::int32_t>(Random() % 50) - 25;
    row.ID = NextID++;
    std::vector<std::uint8_t> record = NewRecord(Cursor);
    Put(record, row);
    Cursor.AppendRecord(record.data(), false, true, false, false, false);
    Keys.insert(row.A);
    Live.push_back(row);
    Model.Add(row);
  }
  // The record of a random live row, found by its primary key.
  std::vector<std::uint8_t> Find(std::size_t& at) {
    at = Random() % Live.size();
    std::vector<std::uint8_t> probe = NewRecord(Cursor);
    SetInt(Cursor, probe, 1, Live[at].A);
    std::vector<std::uint8_t> found(probe.size(), 0);
    EXPECT_TRUE(Cursor.FindRecordByKey(probe.data(), found.data()));
    EXPECT_EQ(TDataCursor::GetRecordID(found.data()), Live[at].ID);
    return found;
  }
  void Remove() {
    if (Live.empty()) return;
    std::size_t at = 0;
    std::vector<std::uint8_t> found = Find(at);
    const TRow row = Live[at];
    Cursor.DeleteRecord(found.data(), false);
    Live[at] = Live.back();
    Live.pop_back();
    Keys.erase(row.A);
    Model.Remove(row);
  }
  // A row's keys changed in place: a string anywhere, a number by one (a
  // neighbour, often on the same leaf), both, or the primary key by a
  // little.
  void Change() {
    if (Live.empty()) return;
    std::size_t at = 0;
    std::vector<std::uint8_t> found = Find(at);
    ASSERT_EQ(Cursor.GetCurRecord(found.data(), true), crOK);
    const TRow before = Live[at];
    TRow row = before;
    switch (Random() % 4) {
      case 0: row.S = Test.RandomText(Random); break;
      case 1: row.B += static_cast<std::int32_t>(Random() % 3) - 1; break;
      case 2:
        row.S = Test.RandomText(Random);
        row.B = static_cast<std::int32_t>(Random() % 50) - 25;
        break;
      default: do { row.A = before.A + static_cast<std::int32_t>(Random() % 9) - 4;
        } while (row.A != before.A && Keys.count(row.A) != 0);
        break;
    }
    Put(found, row);
    Cursor.ModifyRecord(found.data(), true, false, false);
    Keys.erase(before.A);
    Keys.insert(row.A);
    Live[at] = row;
    Model.Remove(before);
    Model.Add(row);
  }
  // Row `at` with the string key `text`, found by its primary key.
  void Rename(std::size_t at, const std::string& text) {
    std::vector<std::uint8_t> probe = NewRecord(Cursor);
    SetInt(Cursor, probe, 1, Live[at].A);
    std::vector<std::uint8_t> found(probe.size(), 0);
    ASSERT_TRUE(Cursor.FindRecordByKey(probe.data(), found.data()));
    ASSERT_EQ(Cursor.GetCurRecord(found.data(), true), crOK);
    const TRow before = Live[at];
    Live[at].S = text;
    Put(found, Live[at]);
    Cursor.ModifyRecord(found.data(), true, false, false);
    Model.Remove(before);
    Model.Add(Live[at]);
  }
  void Put(std::vector<std::uint8_t>& record, const TRow& row) {
    SetInt(Cursor, record, 1, row.A);
    SetText(Cursor, record, 2, row.S);
    SetInt(Cursor, record, 3, row.B);
  }
  void Verify() {
    Test.CheckIndex(Cursor, "", 0, Model.Primary, Random);
    Test.CheckIndex(Cursor, "ByS", 1, Model.Strings, Random);
    Test.CheckIndex(Cursor, "ByB", 2, Model.Descending, Random);
    Test.CheckIndex(Cursor, "BySB", 3, Model.Composite, Random);
    EXPECT_EQ(Cursor.GetTableRecordCount(), static_cast<std::int32_t>(Live.size()));
    Cursor.SetIndexName("");
  }

  BTreeModelTest& Test;
  TDataCursor& Cursor;
  std::mt19937 Random;
  TModel Model;
  std::vector<TRow> Live;
  std::set<std::int32_t> Keys;
  std::int32_t NextID = 1;
};

TDataCursor& BTreeModelTest::CreateModelTable(TDataDirectory& database) {
  const TConfig config = GetParam();
  const std::uint8_t c = config.Compression;
  TTableOptions options;
  options.IndexPageSize = config.PageSize;
  CreateTable("Model", {Field("A", fldInteger), Field("S", fldString, 0, 24), Field("B", fldInteger)},
              {Index("", {{1}}, true, c), Index("ByS", {{2}}, false, c), Index("ByB", {{3, true}}, false, c),
               Index("BySB", {{2}, {3, true}}, false, c)},
              options, &database);
  TDataCursor& cursor = NewCursor("Model", true, &database);
  cursor.Open();
  return cursor;
}

TEST_P(BTreeModelTest, RandomAppendsAndDeletesMatchTheModel) {
  const TConfig config = GetParam();
  TDataDirectory& database = MemoryDatabase();
  TDataCursor& cursor = CreateModelTable(database);
  TDataTable& table = *cursor.Table();
  TModelRun run(*this, cursor, 20240611u + config.PageSize + config.Compression);
  const int operations = kTotalOperations / kConfigurations;
  const int batch = operations / 4;
  const auto runBatch = [&](int count, int insertPercent, const std::function<void()>& afterEach) {
    database.StartTransaction(nullptr);
    for (int i = 0; i < count; ++i) {
      if (static_cast<int>(run.Random() % 100) < insertPercent) {
        run.Insert();
      } else {
        run.Remove();
      }
      if (afterEach) afterEach();
    }
    database.Commit(false, true);
    run.Verify();
  };

  // Growth, then shrinking (merges, borrowing, empty leaves, root
  // collapse), then growth again from the freed pages.
  runBatch(batch, 85, nullptr);
  runBatch(batch, 60, nullptr);
  const int emptying = static_cast<int>(run.Live.size());
  runBatch(emptying, 0, nullptr);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::int32_t pages = table.GetIndexPageCount();
  ASSERT_LE(table.GetFreeIndexPage(), pages) << "deletes left no free page";
  bool reused = false;
  runBatch(operations - 2 * batch - emptying, 100, [&] {
    if (table.GetFreeIndexPage() <= table.GetIndexPageCount()) {
      EXPECT_EQ(table.GetIndexPageCount(), pages) << "the file grew while free pages were waiting";
      reused = true;
    }
  });
  EXPECT_TRUE(reused);
}

// Rows whose keys change in place, among appends and deletes, in
// transactions that commit and one that rolls back: keys that stay on
// their leaf, move to a neighbour or anywhere, leave a leaf's first place
// or take it, and split or empty the leaves they reach.
TEST_P(BTreeModelTest, KeysChangedInPlaceMatchTheModel) {
  const TConfig config = GetParam();
  TDataDirectory& database = *database_;
  TDataCursor& cursor = CreateModelTable(database);
  TModelRun run(*this, cursor, 7u + config.PageSize + config.Compression);
  const int operations = kTotalOperations / kConfigurations / 2;
  database.StartTransaction(nullptr);
  for (int i = 0; i < operations / 4; ++i) run.Insert();
  database.Commit(false, true);
  run.Verify();
  // Mostly changes; appends and deletes as often as each other.
  const auto changes = [&](int count) {
    for (int i = 0; i < count && !::testing::Test::HasFailure(); ++i) {
      const auto pick = static_cast<int>(run.Random() % 10);
      if (pick < 8) {
        run.Change();
      } else if (pick == 8) {
        run.Insert();
      } else {
        run.Remove();
      }
    }
  };
  for (int round = 0; round < 2; ++round) {
    database.StartTransaction(nullptr);
    changes(operations / 4);
    database.Commit(false, true);
    run.Verify();
  }
  ASSERT_FALSE(::testing::Test::HasFailure());
  // Changed and rolled back: the trees as the last commit left them.
  const TModel committed = run.Model;
  const std::vector<TRow> live = run.Live;
  const std::set<std::int32_t> keys = run.Keys;
  database.StartTransaction(nullptr);
  changes(operations / 4);
  database.Rollback();
  run.Model = committed;
  run.Live = live;
  run.Keys = keys;
  run.Verify();
}

// Rows renamed in the order of their string keys, each to a key before or
// after all of them: every change takes the first key of the range's first
// leaf, so first keys are carried up through the levels each time, while
// the new keys fill other leaves; leaves empty at the end of a sweep. One
// sweep commits, one rolls back.
TEST_P(BTreeModelTest, KeysLeavingInKeyOrderMatchTheModel) {
  const TConfig config = GetParam();
  TDataDirectory& database = MemoryDatabase();
  TDataCursor& cursor = CreateModelTable(database);
  TModelRun run(*this, cursor, 31u + config.PageSize + config.Compression);
  constexpr int kRows = 3000;
  database.StartTransaction(nullptr);
  for (int i = 0; i < kRows; ++i) run.Insert();
  // Distinct keys in a middle range, written in an order other than theirs.
  for (std::size_t at = 0; at < run.Live.size(); ++at) run.Rename(at, "m" + std::to_string(100000 + at * 7919 % kRows));
  database.Commit(false, true);
  run.Verify();
  const auto inKeyOrder = [&] {
    std::vector<std::size_t> order(run.Live.size());
    for (std::size_t at = 0; at < order.size(); ++at) order[at] = at;
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return run.Live[x].S < run.Live[y].S; });
    return order;
  };
  const auto sweep = [&](const std::string& prefix) {
    for (const std::size_t at : inKeyOrder()) {
      run.Rename(at, prefix + run.Live[at].S);
      if (::testing::Test::HasFailure()) return;
    }
  };
  for (const char* prefix : {"a", "z"}) {
    SCOPED_TRACE(prefix);
    database.StartTransaction(nullptr);
    sweep(prefix);
    database.Commit(false, true);
    run.Verify();
    ASSERT_FALSE(::testing::Test::HasFailure());
  }
  const TModel committed = run.Model;
  const std::vector<TRow> live = run.Live;
  database.StartTransaction(nullptr);
  sweep("b");
  database.Rollback();
  run.Model = committed;
  run.Live = live;
  run.Verify();
}

// An exclusive cursor placed by a search or at its first or last record,
// among keys added in between (pages changed and split), then stepping
// either way: each step meets the model's neighbour.
TEST_P(BTreeModelTest, StepsFromAPlacedPositionMeetTheNeighbours) {
  const TConfig config = GetParam();
  TDataDirectory& database = MemoryDatabase();
  TTableOptions options;
  options.IndexPageSize = config.PageSize;
  CreateTable("Steps", {Field("A", fldInteger)}, {Index("", {{1}}, true, config.Compression)}, options, &database);
  TDataCursor& cursor = NewCursor("Steps", true, &database);
  cursor.Open();
  std::set<std::int32_t> keys;
  const auto add = [&](std::int32_t key) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, key);
    cursor.AppendRecord(record.data(), true, true, false, false, false);
    keys.insert(key);
  };
  for (std::int32_t key = 10; key <= 6000; key += 10) add(key);
  std::vector<std::uint8_t> record = NewRecord(cursor);
  const auto step = [&](bool forward) -> std::int32_t {
    const int code = forward ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data());
    return code == crOK ? GetInt(cursor, record, 1) : -1;
  };
  const auto neighbour = [&](std::int32_t key, bool forward) -> std::int32_t {
    if (forward) {
      const auto it = keys.upper_bound(key);
      return it == keys.end() ? -1 : *it;
    }
    const auto it = keys.lower_bound(key);
    return it == keys.begin() ? -1 : *std::prev(it);
  };
  std::mt19937 random(7u + config.PageSize + config.Compression);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Keys added first (pages change and split), then the position taken.
    if (random() % 2 == 0) {
      const auto near = static_cast<std::int32_t>(random() % 6000);
      for (std::int32_t added = 0; added < 3; ++added) {
        if (keys.count(near + added) == 0 && near + added > 0) add(near + added);
      }
    }
    std::int32_t at = 0;
    const int how = static_cast<int>(random() % 4);
    if (how == 0) {
      cursor.SetToBegin();
      ASSERT_EQ(step(true), *keys.begin());
      at = *keys.begin();
    } else if (how == 1) {
      cursor.SetToEnd();
      ASSERT_EQ(step(false), *keys.rbegin());
      at = *keys.rbegin();
    } else {
      auto it = keys.begin();
      std::advance(it, static_cast<std::ptrdiff_t>(random() % keys.size()));
      at = *it;
      std::vector<std::uint8_t> probe = NewRecord(cursor);
      SetInt(cursor, probe, 1, at);
      ASSERT_TRUE(cursor.FindRecordByKey(probe.data(), record.data()));
      ASSERT_EQ(GetInt(cursor, record, 1), at);
    }
    const bool forward = random() % 2 == 0;
    std::int32_t expected = at;
    for (int steps = 0; steps < 40; ++steps) {
      expected = neighbour(expected, forward);
      const std::int32_t got = step(forward);
      ASSERT_EQ(got, expected) << (forward ? "forward" : "backward") << " step " << steps;
      if (got < 0) break;
    }
  }
}

// Look-ups on pages read back from the file by a cursor opened afresh:
// exact finds on the unique key (every key present, the gaps between them,
// below the first and above the last) and ranges on non-unique string and
// integer keys (a value and its run of equal keys across leaves, values
// that are absent, spans between two values), against the model.
TEST_P(BTreeModelTest, LookUpsOnPagesReadFromTheFileMatchTheModel) {
  const TConfig config = GetParam();
  const std::uint8_t c = config.Compression;
  TTableOptions options;
  options.IndexPageSize = config.PageSize;
  CreateTable("Reads", {Field("A", fldInteger), Field("S", fldString, 0, 24), Field("B", fldInteger)},
              {Index("", {{1}}, true, c), Index("ByS", {{2}}, false, c), Index("ByB", {{3}}, false, c)}, options);
  std::mt19937 random(11u + config.PageSize + c);
  constexpr std::int32_t kRows = 3000;
  std::multiset<TRow, ByS> strings;
  std::multiset<TRow, ByBDescending> numbers;
  {
    TDataCursor& writer = NewCursor("Reads", true);
    writer.Open();
    database_->StartTransaction(nullptr);
    // A in steps of three, in a shuffled order: the gaps are absent keys.
    std::vector<std::int32_t> order(kRows);
    for (std::int32_t i = 0; i < kRows; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::int32_t id = 1;
    for (const std::int32_t i : order) {
      TRow row{3 * i + 1, RandomText(random) + RandomText(random), static_cast<std::int32_t>(random() % 400) * 2, id++};
      std::vector<std::uint8_t> record = NewRecord(writer);
      SetInt(writer, record, 1, row.A);
      SetText(writer, record, 2, row.S);
      SetInt(writer, record, 3, row.B);
      writer.AppendRecord(record.data(), false, true, false, false, false);
      strings.insert(row);
      numbers.insert(row);
    }
    database_->Commit(false, true);
    Drop(writer);
  }
  TDataCursor& cursor = NewCursor("Reads");
  cursor.Open();
  std::vector<std::uint8_t> probe = NewRecord(cursor);
  std::vector<std::uint8_t> found = NewRecord(cursor);
  for (std::int32_t a = -2; a <= 3 * kRows + 2; ++a) {
    SetInt(cursor, probe, 1, a);
    const bool present = a >= 1 && a <= 3 * kRows && a % 3 == 1;
    ASSERT_EQ(cursor.FindRecordByKey(probe.data(), found.data()), present) << a;
    if (present) {
      ASSERT_EQ(GetInt(cursor, found, 1), a);
    }
  }
  // The records a range shows, in order, against the model's.
  const auto expectRange = [&](const std::vector<std::uint8_t>& low, const std::vector<std::uint8_t>& high,
                               std::vector<std::int32_t> expected, const std::string& what) {
    SCOPED_TRACE(what);
    cursor.SetRange(false, low.data(), 1, high.data(), 1);
    ASSERT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
    std::vector<std::int32_t> ids;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(found.data()) == crOK) ids.push_back(TDataCursor::GetRecordID(found.data()));
    ASSERT_EQ(ids, expected);
    cursor.ResetRange();
  };
  std::vector<std::uint8_t> low = NewRecord(cursor);
  std::vector<std::uint8_t> high = NewRecord(cursor);
  cursor.SetIndexName("ByS");
  std::vector<std::string> texts{"", "a", "zz"};
  for (const TRow& row : strings) texts.push_back(row.S);
  for (int probeCount = 0; probeCount < 60; ++probeCount) {
    const std::string& from = texts[random() % texts.size()];
    const std::string to = probeCount % 2 == 0 ? from : texts[random() % texts.size()];
    SetText(cursor, low, 2, from);
    SetText(cursor, high, 2, to);
    std::vector<std::int32_t> expected;
    for (const TRow& row : strings) {
      if (row.S >= from && row.S <= to) expected.push_back(row.ID);
    }
    expectRange(low, high, expected, "S from '" + from + "' to '" + to + "'");
  }
  cursor.SetIndexName("ByB");
  for (int probeCount = 0; probeCount < 60; ++probeCount) {
    // Even values are in the table; odd ones and those outside are not.
    const auto from = static_cast<std::int32_t>(random() % 804) - 2;
    const std::int32_t to = probeCount % 2 == 0 ? from : from + static_cast<std::int32_t>(random() % 30);
    SetInt(cursor, low, 3, from);
    SetInt(cursor, high, 3, to);
    std::vector<std::pair<std::int32_t, std::int32_t>> ordered;
    for (const TRow& row : numbers) {
      if (row.B >= from && row.B <= to) ordered.push_back({row.B, row.ID});
    }
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::int32_t> expected;
    for (const auto& entry : ordered) expected.push_back(entry.second);
    expectRange(low, high, expected, "B from " + std::to_string(from) + " to " + std::to_string(to));
  }
}

std::vector<TConfig> Configurations() {
  std::vector<TConfig> configs;
  for (std::uint32_t page : {1024u, 4096u, 16384u}) {
    for (std::uint8_t compression = 0; compression <= 3; ++compression) configs.push_back({page, compression});
  }
  return configs;
}

INSTANTIATE_TEST_SUITE_P(PageSizesAndCompression, BTreeModelTest, ::testing::ValuesIn(Configurations()),
                         [](const ::testing::TestParamInfo<TConfig>& info) {
                           return "Page" + std::to_string(info.param.PageSize) + "Compression" +
                                  std::to_string(info.param.Compression);
                         });

}  // namespace
}  // namespace pictova::db::cursor_test
