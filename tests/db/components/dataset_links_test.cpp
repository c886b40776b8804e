// Datasets that follow other datasets: a detail table limited to the range
// its master's current record selects, a table that holds a copy of
// another dataset's visible records and takes it again at every refresh,
// and record counts of filtered views with and without filtered counts.

#include "components_test_support.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_query.h"

namespace pictova::db::components_test {
namespace {

class DatasetLinksTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    {
      TVellumTable table(nullptr);
      table.SetDatabaseName(Folder());
      table.SetTableName("Albums");
      AddFieldDef(table, "Id", ftInteger, true);
      AddFieldDef(table, "Name", ftString, false, 20);
      table.IndexDefs().Add("", "Id", ixPrimary | ixUnique);
      table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
    }
    for (const char* name : {"Photos", "Copy"}) {
      TVellumTable table(nullptr);
      table.SetDatabaseName(Folder());
      table.SetTableName(name);
      AddFieldDef(table, "Id", ftInteger, true);
      AddFieldDef(table, "AlbumId", ftInteger, false);
      AddFieldDef(table, "Caption", ftString, false, 20);
      AddFieldDef(table, "Thumbnail", ftGraphic, false);
      table.IndexDefs().Add("", "Id", ixPrimary | ixUnique);
      table.IndexDefs().Add("ByAlbum", "AlbumId;Id", 0);
      table.IndexDefs().Add("ByAlbumCaption", "AlbumId;Caption", 0);
      table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
    }
    albums_ = Open("Albums");
    for (int id = 1; id <= 3; ++id) {
      albums_->Append();
      albums_->FieldByName("Id").SetAsInteger(id);
      albums_->FieldByName("Name").SetAsString("album " + std::to_string(id));
      albums_->Post();
    }
    photos_ = Open("Photos");
    // Photo n belongs to album n mod 4 (0: none); captions run backwards.
    for (int id = 1; id <= 20; ++id) {
      photos_->Append();
      photos_->FieldByName("Id").SetAsInteger(id);
      photos_->FieldByName("AlbumId").SetAsInteger(id % 4);
      photos_->FieldByName("Caption").SetAsString("caption " + std::string(1, static_cast<char>('z' - id)));
      photos_->FieldByName("Thumbnail").SetAsBytes(std::vector<std::uint8_t>(static_cast<std::size_t>(id), 7));
      photos_->Post();
    }
    albums_->First();
  }

  void TearDown() override {
    GetGlobalEngine().SetFilterRecordCounts(true);
    photos_.reset();
    albums_.reset();
    TComponentsTest::TearDown();
  }

  std::unique_ptr<TVellumTable> Open(const std::string& name, bool exclusive = false) {
    auto table = std::make_unique<TVellumTable>(nullptr);
    table->SetDatabaseName(Folder());
    table->SetTableName(name);
    table->SetExclusive(exclusive);
    table->Open();
    return table;
  }

  static std::vector<int> Ids(TDataSet& table) {
    std::vector<int> ids;
    for (table.First(); !table.Eof(); table.Next()) ids.push_back(table.FieldByName("Id").AsInteger());
    return ids;
  }

  std::unique_ptr<TVellumTable> albums_;
  std::unique_ptr<TVellumTable> photos_;
};

TEST_F(DatasetLinksTest, ADetailShowsTheRangeOfItsMastersCurrentRecord) {
  photos_->SetIndexName("ByAlbum");
  photos_->SetMasterFields("Id");
  photos_->SetMasterSource(albums_.get());
  EXPECT_EQ(Ids(*photos_), (std::vector<int>{1, 5, 9, 13, 17}));
  albums_->Next();
  EXPECT_EQ(Ids(*photos_), (std::vector<int>{2, 6, 10, 14, 18}));

  // Another index that starts with the master's field keeps the range.
  photos_->SetIndexFieldNames("AlbumId;Caption");
  EXPECT_EQ(photos_->IndexName(), "");
  EXPECT_EQ(Ids(*photos_), (std::vector<int>{18, 14, 10, 6, 2}));

  // A new record takes the master's value.
  photos_->Append();
  EXPECT_EQ(photos_->FieldByName("AlbumId").AsInteger(), 2);
  photos_->FieldByName("Id").SetAsInteger(21);
  photos_->FieldByName("Caption").SetAsString("caption a");
  photos_->Post();
  EXPECT_EQ(Ids(*photos_), (std::vector<int>{21, 18, 14, 10, 6, 2}));

  // A detail opened after its master, and a master opened after its detail.
  photos_->Close();
  photos_->Open();
  EXPECT_EQ(photos_->RecordCount(), 6);
  albums_->Close();
  EXPECT_EQ(photos_->RecordCount(), 21) << "without an open master the range goes";
  albums_->Open();
  EXPECT_EQ(Ids(*photos_), (std::vector<int>{17, 13, 9, 5, 1}));

  // No master fields, or no master: the whole table.
  photos_->SetMasterFields("");
  EXPECT_EQ(photos_->RecordCount(), 21);
  photos_->SetMasterFields("Id");
  EXPECT_EQ(photos_->RecordCount(), 5);
  photos_->SetMasterSource(nullptr);
  EXPECT_EQ(photos_->RecordCount(), 21);

  // Links may not lead back to where they start.
  photos_->SetMasterSource(albums_.get());
  EXPECT_EQ(DatabaseErrorText([&] { albums_->SetMasterSource(photos_.get()); }), "Circular data links are not allowed");
  TVellumQuery query(nullptr);
  query.SetDataSource(photos_.get());
  EXPECT_EQ(DatabaseErrorText([&] { albums_->SetMasterSource(&query); }), "Circular data links are not allowed");
  photos_->SetMasterSource(nullptr);
}

TEST_F(DatasetLinksTest, FilteredCountsOffAnswerTheWholeTable) {
  struct TCase {
    const char* Name;
    std::function<void(TVellumTable&)> Filter;
  };
  const std::vector<TCase> cases{
      {"filter text", [](TVellumTable& table) { table.SetFilter("AlbumId = 1"); }},
      {"record filter",
       [](TVellumTable& table) {
         table.SetOnFilterRecord(
             [](TDataSet& dataSet, bool& accept) { accept = dataSet.FieldByName("AlbumId").AsInteger() == 1; });
       }},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    auto table = Open("Photos");
    test.Filter(*table);
    table->SetFiltered(true);
    GetGlobalEngine().SetFilterRecordCounts(true);
    EXPECT_EQ(table->RecordCount(), 5);
    GetGlobalEngine().SetFilterRecordCounts(false);
    EXPECT_EQ(table->RecordCount(), 20);
    EXPECT_EQ(Ids(*table), (std::vector<int>{1, 5, 9, 13, 17})) << "the filter itself still holds";
    table->SetFiltered(false);
    EXPECT_EQ(table->RecordCount(), 20);
  }
  // A range is no filter: its count stays.
  photos_->SetIndexName("ByAlbum");
  photos_->SetRange({TVariant::Integer(2)}, {TVariant::Integer(2)});
  EXPECT_EQ(photos_->RecordCount(), 5);
}

// A live result is the table's own cursor: with filtered counts off it
// answers the table's count, whatever its WHERE keeps; a canned result is a
// table of its own and counts its rows.
TEST_F(DatasetLinksTest, ALiveQueryWithFilteredCountsOffAnswersTheWholeTable) {
  const struct {
    const char* Text;
    bool Live;
    int Filtered;
    int Unfiltered;
  } cases[] = {
      {"select Id, Caption from Photos where Id > 17", true, 3, 20},
      {"select Id, Caption from Photos where AlbumId = 1", true, 5, 20},
      {"select * from Photos where Caption > 'caption s' order by Id", true, 6, 20},
      {"select Id from Photos", true, 20, 20},
      {"select Id, Caption from Photos where Id > 17", false, 3, 3},
      {"select Id, Caption from Photos where Id > 17 order by Caption", true, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + (c.Live ? " (live asked)" : ""));
    TVellumQuery query(nullptr);
    query.SetDatabaseName(Folder());
    query.SetRequestLive(c.Live);
    query.SQL().Add(c.Text);
    query.Open();
    GetGlobalEngine().SetFilterRecordCounts(true);
    EXPECT_EQ(query.RecordCount(), c.Filtered);
    GetGlobalEngine().SetFilterRecordCounts(false);
    EXPECT_EQ(query.RecordCount(), c.Unfiltered);
    int visible = 0;
    for (query.First(); !query.Eof(); query.Next()) ++visible;
    EXPECT_EQ(visible, c.Filtered) << "the WHERE itself still holds";
    GetGlobalEngine().SetFilterRecordCounts(true);
    query.Close();
  }
}

TEST_F(DatasetLinksTest, ALinkedCopyHoldsTheSourcesVisibleRecordsAndTakesThemAgainOnRefresh) {
  auto source = Open("Photos");
  source->SetFilter("AlbumId = 3");
  source->SetFiltered(true);
  auto copy = Open("Copy", true);
  EXPECT_EQ(DatabaseErrorText([&] { copy->SetCopySource(copy.get()); }), "Circular data links are not allowed");
  std::vector<int> progress;
  copy->OnCopyProgress = [&](TDataSet&, int percent) { progress.push_back(percent); };
  copy->SetCopySource(source.get());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(Ids(*copy), (std::vector<int>{3, 7, 11, 15, 19}));
  copy->Last();
  EXPECT_EQ(copy->FieldByName("Thumbnail").AsBytes(), std::vector<std::uint8_t>(19, 7));

  // The source changes; a refresh takes its records again.
  photos_->Append();
  photos_->FieldByName("Id").SetAsInteger(23);
  photos_->FieldByName("AlbumId").SetAsInteger(3);
  photos_->Post();
  photos_->First();
  photos_->Delete();
  source->SetFilter("AlbumId = 3 or AlbumId = 0");
  EXPECT_EQ(copy->RecordCount(), 5);
  copy->Refresh();
  EXPECT_EQ(Ids(*copy), (std::vector<int>{3, 4, 7, 8, 11, 12, 15, 16, 19, 20, 23}));

  // A record filter of the source hides records from the copy as well.
  source->SetFilter("");
  source->SetOnFilterRecord(
      [](TDataSet& dataSet, bool& accept) { accept = dataSet.FieldByName("Id").AsInteger() > 18; });
  copy->Refresh();
  EXPECT_EQ(Ids(*copy), (std::vector<int>{19, 20, 23}));

  // The source closing ends the mode; the copy stays as it was.
  source->Close();
  EXPECT_EQ(copy->CopySource(), nullptr);
  copy->Refresh();
  EXPECT_EQ(Ids(*copy), (std::vector<int>{19, 20, 23}));
}

}  // namespace
}  // namespace pictova::db::components_test
