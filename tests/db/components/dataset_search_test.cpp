// Ranges, key searches, locates and record filters through the table
// component give the rows that the equivalent SELECT gives.

#include <random>

#include "catalogue_statements.h"
#include "components_test_support.h"
#include "db/components/database_error.h"
#include "db/components/vellum_engine.h"

namespace pictova::db::components_test {
namespace {

constexpr int kRows = 160;

class DatasetSearchTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    {
      TVellumTable table(nullptr);
      table.SetDatabaseName(Folder());
      table.SetTableName("Scores");
      AddFieldDef(table, "Id", ftInteger, true);
      AddFieldDef(table, "Grp", ftInteger, false);
      AddFieldDef(table, "Name", ftString, false, 20);
      AddFieldDef(table, "Score", ftFloat, false);
      AddFieldDef(table, "Note", ftMemo, false);
      table.IndexDefs().Add("", "Id", ixPrimary | ixUnique);
      table.IndexDefs().Add("ByGroup", "Grp;Name", 0);
      table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
    }
    table_ = std::make_unique<TVellumTable>(nullptr);
    table_->SetDatabaseName(Folder());
    table_->SetTableName("Scores");
    table_->Open();
    std::mt19937 random(20240611);
    static const char* const stems[] = {"alpha", "Beta", "gamma", "Gamut", "delta", "ALPHA"};
    for (int id = 1; id <= kRows; ++id) {
      table_->Append();
      table_->FieldByName("Id").SetAsInteger(id);
      if (id % 23 != 0) table_->FieldByName("Grp").SetAsInteger(static_cast<int>(random() % 8) + 1);
      if (id % 31 != 0)
        table_->FieldByName("Name").SetAsString(std::string(stems[random() % 6]) + std::to_string(random() % 4));
      table_->FieldByName("Score").SetAsFloat(static_cast<double>(random() % 1000) / 10.0);
      table_->FieldByName("Note").SetAsString("note " + std::to_string(id));
      table_->Post();
    }
    table_->First();
  }

  void TearDown() override {
    table_.reset();
    SetApplicationExceptionHook(nullptr);
    TComponentsTest::TearDown();
  }

  // The Ids of a SELECT over the table, in its order.
  std::vector<int> Select(const std::string& where, const std::string& order) {
    TVellumQuery query(nullptr);
    query.SetDatabaseName(Folder());
    query.SQL().Add("select Id, Grp, Name from Scores" + (where.empty() ? "" : " where " + where) +
                    " order by " + order);
    query.Open();
    std::vector<int> ids;
    for (; !query.Eof(); query.Next()) ids.push_back(query.FieldByName("Id").AsInteger());
    return ids;
  }

  // The Ids the table shows from its first record on.
  std::vector<int> Shown() {
    std::vector<int> ids;
    for (table_->First(); !table_->Eof(); table_->Next()) ids.push_back(table_->FieldByName("Id").AsInteger());
    return ids;
  }

  int CurrentId() { return table_->FieldByName("Id").AsInteger(); }

  std::unique_ptr<TVellumTable> table_;
};

TEST_F(DatasetSearchTest, RangesShowTheRowsOfTheEquivalentSelect) {
  table_->SetIndexName("ByGroup");
  const std::string order = "Grp, Name, Id";
  for (int group = 1; group <= 8; ++group) {
    table_->SetRange({TVariant::Integer(group)}, {TVariant::Integer(group)});
    const std::vector<int> expected = Select("Grp = " + std::to_string(group), order);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Shown(), expected) << group;
    EXPECT_EQ(table_->RecordCount(), static_cast<int>(expected.size()));
  }
  // Start and end on one field of the two, entered field by field.
  table_->SetRangeStart();
  table_->FieldByName("Grp").SetAsInteger(3);
  table_->SetKeyFieldCount(1);
  table_->SetRangeEnd();
  table_->FieldByName("Grp").SetAsInteger(5);
  table_->SetKeyFieldCount(1);
  table_->ApplyRange();
  EXPECT_EQ(Shown(), Select("Grp >= 3 and Grp <= 5", order));
  // Both fields.
  table_->SetRange({TVariant::Integer(3), TVariant::String("Beta")}, {TVariant::Integer(5), TVariant::String("delta1")});
  EXPECT_EQ(Shown(), Select("(Grp > 3 or (Grp = 3 and Name >= 'Beta')) and (Grp < 5 or (Grp = 5 and Name <= 'delta1'))",
                            order));
  // An open end.
  table_->CancelRange();
  table_->SetRangeStart();
  table_->FieldByName("Grp").SetAsInteger(6);
  table_->SetKeyFieldCount(1);
  table_->SetRangeEnd();
  table_->Post();
  table_->ApplyRange();
  EXPECT_EQ(Shown(), Select("Grp >= 6", order));
  // A key entry given up leaves the range as it was.
  table_->EditRangeStart();
  table_->FieldByName("Grp").SetAsInteger(1);
  table_->Cancel();
  table_->ApplyRange();
  EXPECT_EQ(Shown(), Select("Grp >= 6", order));
  table_->CancelRange();
  EXPECT_EQ(table_->RecordCount(), kRows);
  EXPECT_EQ(Shown(), Select("", order));
  // Another index drops the range.
  table_->SetRange({TVariant::Integer(2)}, {TVariant::Integer(2)});
  table_->SetIndexName("");
  EXPECT_EQ(Shown(), Select("", "Id"));
}

TEST_F(DatasetSearchTest, KeySearchesFindTheFirstRowOfTheEquivalentSelect) {
  table_->SetIndexName("ByGroup");
  const std::string order = "Grp, Name, Id";
  const std::vector<int> all = Select("", order);
  int checked = 0;
  for (int id : {5, 17, 40, 77, 120, 159}) {
    TVellumQuery row(nullptr);
    row.SetDatabaseName(Folder());
    row.SQL().Add("select Grp, Name from Scores where Id = " + std::to_string(id));
    row.Open();
    if (row.FieldByName("Grp").IsNull() || row.FieldByName("Name").IsNull()) continue;
    const int group = row.FieldByName("Grp").AsInteger();
    const std::string name = row.FieldByName("Name").AsString();
    ASSERT_TRUE(table_->FindKey({TVariant::Integer(group), TVariant::String(name)}));
    EXPECT_EQ(CurrentId(), Select("Grp = " + std::to_string(group) + " and Name = '" + name + "'", order).front());
    ++checked;
  }
  EXPECT_GE(checked, 4);
  // A key field count of one finds the group's first row.
  table_->SetKey();
  table_->FieldByName("Grp").SetAsInteger(4);
  table_->SetKeyFieldCount(1);
  ASSERT_TRUE(table_->GotoKey());
  EXPECT_EQ(CurrentId(), Select("Grp = 4", order).front());
  // A miss stays where it was; the nearest is the first key not below it.
  const int before = CurrentId();
  EXPECT_FALSE(table_->FindKey({TVariant::Integer(4), TVariant::String("Gamma")}));
  EXPECT_EQ(CurrentId(), before);
  table_->FindNearest({TVariant::Integer(4), TVariant::String("Gamma")});
  EXPECT_EQ(CurrentId(), Select("Grp > 4 or (Grp = 4 and Name >= 'Gamma')", order).front());
  table_->FindNearest({TVariant::Integer(9)});
  EXPECT_EQ(CurrentId(), all.back());
  // Keys entered field by field keep what is entered until posted or cancelled.
  table_->EditKey();
  EXPECT_EQ(table_->FieldByName("Grp").AsInteger(), 9);
  table_->FieldByName("Grp").SetAsInteger(2);
  table_->Cancel();
  table_->EditKey();
  EXPECT_EQ(table_->FieldByName("Grp").AsInteger(), 9);
  table_->Cancel();
  EXPECT_EQ(DatabaseErrorText([&] { table_->SetKey(); table_->FieldByName("Score").AsFloat(); table_->Post(); }),
            "");
}

TEST_F(DatasetSearchTest, LocateAndLookupAgreeWithTheSelect) {
  // A locate served by an index whose leading fields are the key fields
  // finds the first match in that index's order; any other reads the rows
  // in the active order.
  struct Case {
    const char* Fields;
    TVariant Values;
    TLocateOptions Options;
    const char* Where;
    bool ByGroupIndex;
  };
  const Case cases[] = {
      {"Name", TVariant::String("Beta2"), 0, "Name = 'Beta2'", false},
      {"Name", TVariant::String("BETA2"), loCaseInsensitive, "upper(Name) = 'BETA2'", false},
      {"Name", TVariant::String("gam"), loPartialKey, "Name like 'gam%'", false},
      {"Name", TVariant::String("GAM"), loPartialKey | loCaseInsensitive, "upper(Name) like 'GAM%'", false},
      {"Score", TVariant::Double(50.5), 0, "Score = 50.5", false},
      {"Grp;Name", TVariant::Array({TVariant::Integer(3), TVariant::String("alpha")}), loPartialKey,
       "Grp = 3 and Name like 'alpha%'", true},
      {"Grp", TVariant::Integer(7), 0, "Grp = 7", true},
      {"Grp", TVariant::Null(), 0, "Grp is null", true},
      {"Id", TVariant::Integer(99), 0, "Id = 99", false},
  };
  for (const Case& test : cases) {
    for (const char* index : {"", "ByGroup"}) {
      table_->SetIndexName(index);
      table_->First();
      const std::string order = test.ByGroupIndex || std::string(index) == "ByGroup" ? "Grp, Name, Id" : "Id";
      const std::vector<int> expected = Select(test.Where, order);
      if (expected.empty()) {
        EXPECT_FALSE(table_->Locate(test.Fields, test.Values, test.Options)) << test.Where;
        continue;
      }
      ASSERT_TRUE(table_->Locate(test.Fields, test.Values, test.Options)) << test.Where;
      EXPECT_EQ(CurrentId(), expected.front()) << test.Where << " on " << index;
    }
  }
  table_->SetIndexName("");
  table_->First();
  table_->Next();
  EXPECT_FALSE(table_->Locate("Name", TVariant::String("nothing"), 0));
  EXPECT_EQ(CurrentId(), 2);
  // Lookup answers without moving.
  const TVariant found = table_->Lookup("Id", TVariant::Integer(42), "Id;Score;Note");
  ASSERT_TRUE(found.IsArray());
  EXPECT_EQ(found.Items()[0].AsInteger(), 42);
  EXPECT_EQ(found.Items()[2].AsString(), "note 42");
  EXPECT_EQ(table_->Lookup("Id", TVariant::Integer(42), "Note").AsString(), "note 42");
  EXPECT_TRUE(table_->Lookup("Id", TVariant::Integer(4242), "Note").IsNull());
  EXPECT_EQ(CurrentId(), 2);
  EXPECT_EQ(DatabaseErrorText([&] { table_->Locate("Note", TVariant::String("note 1"), 0); }),
            "Blob field 'Note' not allowed in locate or lookup");
  EXPECT_EQ(DatabaseErrorText([&] { table_->Locate(" ; ", TVariant::Integer(1), 0); }),
            "No fields specified for locate");
  EXPECT_EQ(DatabaseErrorText([&] { table_->Locate("Nope", TVariant::Integer(1), 0); }), "Field 'Nope' not found");
  EXPECT_EQ(CurrentId(), 2);
}

TEST_F(DatasetSearchTest, RecordFiltersShowTheRowsOfTheEquivalentSelect) {
  table_->SetOnFilterRecord([](TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("Score").AsFloat() > 50.0;
  });
  EXPECT_EQ(table_->RecordCount(), kRows);
  table_->SetFiltered(true);
  EXPECT_EQ(Shown(), Select("Score > 50", "Id"));
  EXPECT_EQ(table_->RecordCount(), static_cast<int>(Select("Score > 50", "Id").size()));
  // With a range on another index.
  table_->SetIndexName("ByGroup");
  table_->SetRange({TVariant::Integer(3)}, {TVariant::Integer(3)});
  EXPECT_EQ(Shown(), Select("Grp = 3 and Score > 50", "Grp, Name, Id"));
  table_->CancelRange();
  // Searches see only accepted rows, also when the first match is hidden:
  // a key whose first row in index order is hidden and a later one is not.
  TVariant key;
  std::vector<int> visible;
  {
    TVellumQuery rows(nullptr);
    rows.SetDatabaseName(Folder());
    rows.SQL().Add("select Id, Grp, Name, Score from Scores where Grp is not null and Name is not null"
                   " order by Grp, Name, Id");
    rows.Open();
    TVariant previous;
    bool firstHidden = false;
    for (; !rows.Eof() && key.IsEmpty(); rows.Next()) {
      const TVariant current =
          TVariant::Array({rows.FieldByName("Grp").AsVariant(), rows.FieldByName("Name").AsVariant()});
      const bool shown = rows.FieldByName("Score").AsFloat() > 50.0;
      if (!(current == previous)) {
        firstHidden = !shown;
      } else if (firstHidden && shown) {
        key = current;
        visible.push_back(rows.FieldByName("Id").AsInteger());
      }
      previous = current;
    }
  }
  ASSERT_FALSE(key.IsEmpty()) << "the rows hold no key whose first row is hidden";
  EXPECT_TRUE(table_->FindKey({key.Items()[0], key.Items()[1]}));
  EXPECT_EQ(CurrentId(), visible.front());
  table_->First();
  EXPECT_TRUE(table_->Locate("Grp;Name", key, 0));
  EXPECT_EQ(CurrentId(), visible.front());
  // Switching the filter off shows every row again.
  table_->SetIndexName("");
  table_->SetFiltered(false);
  EXPECT_EQ(table_->RecordCount(), kRows);

  // Find steps through the accepted rows while the dataset stays unfiltered.
  std::vector<int> found;
  for (bool more = table_->FindFirst(); more; more = table_->FindNext()) found.push_back(CurrentId());
  EXPECT_EQ(found, Select("Score > 50", "Id"));
  EXPECT_FALSE(table_->Filtered());
  EXPECT_EQ(table_->RecordCount(), kRows);
  ASSERT_TRUE(table_->FindLast());
  EXPECT_EQ(CurrentId(), found.back());
  ASSERT_TRUE(table_->FindPrior());
  EXPECT_EQ(CurrentId(), found[found.size() - 2]);
}

TEST_F(DatasetSearchTest, FilterFailuresAreClean) {
  // A record event that fails does not stop the scan; the application hears
  // of it, and the row stays unless the event said otherwise first.
  std::vector<std::string> reported;
  SetApplicationExceptionHook([&](const std::exception& error) { reported.push_back(error.what()); });
  table_->SetOnFilterRecord([](TDataSet& dataSet, bool& accept) {
    const int id = dataSet.FieldByName("Id").AsInteger();
    if (id % 10 == 0) {
      accept = id % 20 != 0;
      throw std::runtime_error("bad row " + std::to_string(id));
    }
    accept = id <= 30;
  });
  table_->SetFiltered(true);
  EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23,
                                       24, 25, 26, 27, 28, 29, 30, 50, 70, 90, 110, 130, 150}));
  EXPECT_FALSE(reported.empty());
  EXPECT_EQ(reported.front(), "bad row 10");

  // A faulty filter text is refused with the cursor's error; the dataset
  // keeps the filter it had.
  for (const char* text : {"Id = ", "Nope = 5", "Id + 1", "Name = 'open"}) {
    SCOPED_TRACE(text);
    std::string message;
    try {
      table_->SetFilter(text);
    } catch (const std::exception& error) {
      message = error.what();
    }
    EXPECT_NE(message.find("Filter error for the table 'Scores'"), std::string::npos) << message;
    EXPECT_TRUE(table_->Filter().empty());
    EXPECT_EQ(Shown().size(), 35u);
  }
}

struct TFilterCase {
  const char* Filter;
  TFilterOptions Options;
  const char* Where;
};

// A filter text shows the rows the same condition selects, whether an
// index serves it or every record is read, with the case and partial
// compare options, alone or with a record event.
TEST_F(DatasetSearchTest, FilterTextsShowTheSelectsRows) {
  const std::vector<TFilterCase> cases = {
      {"Grp = 3", 0, "Grp = 3"},
      {"Id >= 40 and Id < 60", 0, "Id >= 40 and Id < 60"},
      {"Score > 50", 0, "Score > 50"},
      {"Grp = 3 or Score < 10", 0, "Grp = 3 or Score < 10"},
      {"Grp is null", 0, "Grp is null"},
      {"Name = 'alpha*'", 0, "Name like 'alpha%'"},
      {"Name = 'alpha*'", foCaseInsensitive, "upper(Name) like 'ALPHA%'"},
      {"Name = 'alpha*'", foNoPartialCompare, "Name = 'alpha*'"},
      {"Name = 'GAMUT1'", foCaseInsensitive, "upper(Name) = 'GAMUT1'"},
      {"Name = 'GAMUT1'", 0, "Name = 'GAMUT1'"},
  };
  for (const TFilterCase& item : cases) {
    SCOPED_TRACE(std::string(item.Filter) + " options " + std::to_string(item.Options));
    table_->SetFiltered(false);
    table_->SetFilter(item.Filter);
    table_->SetFilterOptions(item.Options);
    table_->SetFiltered(true);
    const std::vector<int> expected = Select(item.Where, "Id");
    EXPECT_EQ(Shown(), expected);
    EXPECT_EQ(table_->RecordCount(), static_cast<std::int32_t>(expected.size()));
  }
  EXPECT_FALSE(Select("Name = 'GAMUT1'", "Id").empty() && Select("upper(Name) = 'GAMUT1'", "Id").empty());

  // Changed while filtered, the text takes effect at once; with a record
  // event both must accept a row.
  table_->SetFilter("Grp = 3");
  table_->SetFilterOptions(0);
  table_->SetOnFilterRecord([](TDataSet& dataSet, bool& accept) { accept = dataSet.FieldByName("Id").AsInteger() <= 80; });
  const std::vector<int> both = Select("Grp = 3 and Id <= 80", "Id");
  ASSERT_FALSE(both.empty());
  EXPECT_EQ(Shown(), both);
  // Locate sees only the rows shown.
  EXPECT_TRUE(table_->Locate("Id", TVariant::Integer(both.back()), 0));
  const std::vector<int> hidden = Select("Grp <> 3", "Id");
  ASSERT_FALSE(hidden.empty());
  EXPECT_FALSE(table_->Locate("Id", TVariant::Integer(hidden.front()), 0));
  table_->SetOnFilterRecord(nullptr);
  table_->SetFiltered(false);
  EXPECT_EQ(table_->RecordCount(), kRows);

  // The query component filters its result the same way.
  TVellumQuery query(nullptr);
  query.SetDatabaseName(Folder());
  query.SQL().Add("select Id, Grp, Score from Scores order by Id");
  query.SetFilter("Grp = 3 and Score > 20");
  query.SetFiltered(true);
  query.Open();
  std::vector<int> ids;
  for (; !query.Eof(); query.Next()) ids.push_back(query.FieldByName("Id").AsInteger());
  EXPECT_EQ(ids, Select("Grp = 3 and Score > 20", "Id"));
  EXPECT_FALSE(ids.empty());
}

}  // namespace
}  // namespace pictova::db::components_test
