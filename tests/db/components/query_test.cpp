// The query component running the catalogue's own statements with named
// parameters, as the application builds them, and reading the rows back
// field by field; BLOBs travel from memory streams and come back byte for
// byte.

#include <algorithm>

#include "catalogue_statements.h"
#include "components_test_support.h"
#include "db/components/stream.h"
#include "db/components/vellum_engine.h"

namespace pictova::db::components_test {
namespace {

class QueryTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    for (const char* table : {"Albums", "Collections", "Photos1"}) EnsureTable(Folder(), table);
  }

  std::unique_ptr<TVellumQuery> NewQuery(const std::vector<std::string>& lines) {
    auto query = std::make_unique<TVellumQuery>(nullptr);
    query->SetDatabaseName(Folder());
    AddLines(*query, lines);
    return query;
  }

  void InsertAlbum(std::int32_t id, const std::string& name, std::int32_t sortIndex, const std::string& note = {}) {
    auto query = NewQuery(AlbumInsertLines());
    query->ParamByName("Id").SetAsInteger(id);
    query->ParamByName("IsLocked").SetAsBoolean(false);
    query->ParamByName("LastModified").SetAsDateTime(45000.25);
    query->ParamByName("Name").SetAsString(name);
    query->ParamByName("Note").SetAsString(note);
    query->ParamByName("Password").SetAsString("");
    query->ParamByName("SortIndex").SetAsInteger(sortIndex);
    query->ExecSQL();
    EXPECT_EQ(query->RowsAffected(), 1);
    EXPECT_FALSE(query->Active());
  }

  void InsertCollection(std::int32_t albumId, std::int32_t id, const std::string& name, std::int32_t sortIndex) {
    auto query = NewQuery(CollectionInsertLines());
    query->ParamByName("AlbumId").SetAsInteger(albumId);
    query->ParamByName("Id").SetAsInteger(id);
    query->ParamByName("IsLocked").SetAsBoolean(false);
    query->ParamByName("LastModified").SetAsDateTime(45001.0);
    query->ParamByName("Name").SetAsString(name);
    query->ParamByName("Note").SetAsString("");
    query->ParamByName("ParentId").SetAsInteger(0);
    query->ParamByName("SortIndex").SetAsInteger(sortIndex);
    query->ExecSQL();
  }

  TTestPhoto Photo(std::int32_t id, std::int32_t collectionId) {
    TTestPhoto photo;
    photo.Id = id;
    photo.CollectionId = collectionId;
    photo.Name = "IMG_" + std::to_string(id);
    photo.Date = 44000.5;
    photo.FileDate = 44001.75;
    photo.FileName = "IMG_" + std::to_string(id) + ".JPG";
    photo.FileSize = 1234.5 * id;
    photo.Height = 70;
    photo.Path = Folder() + "/pictures/";
    photo.SortIndex = 100 - id;
    photo.Thumbnail = ThumbnailBytes(id, 6 * 1024 + static_cast<std::size_t>(id));
    photo.Width = 103;
    return photo;
  }
};

TEST_F(QueryTest, AlbumsAreInsertedLoadedUpdatedAndDeletedWithNamedParameters) {
  EXPECT_EQ(NextId(Folder(), "Albums"), 1);
  InsertAlbum(NextId(Folder(), "Albums"), "Holidays", 2, "sea and sun");
  InsertAlbum(NextId(Folder(), "Albums"), "Family", 1);
  EXPECT_EQ(NextId(Folder(), "Albums"), 3);

  auto load = NewQuery(AlbumLoadAllLines());
  load->ExecSQL();
  ASSERT_TRUE(load->Active());
  std::vector<std::string> names;
  for (load->First(); !load->Eof(); load->Next()) {
    names.push_back(load->FieldByName("Name").AsString());
    EXPECT_FALSE(load->FieldByName("IsLocked").AsBoolean());
    EXPECT_DOUBLE_EQ(load->FieldByName("LastModified").AsDateTime(), 45000.25);
    // Blank text parameters were stored as NULL.
    EXPECT_TRUE(load->FieldByName("Password").IsNull());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Family", "Holidays"}));
  load->Last();
  EXPECT_EQ(load->FieldByName("Note").AsString(), "sea and sun");
  load->First();
  EXPECT_TRUE(load->FieldByName("Note").IsNull());
  load->Close();
  EXPECT_FALSE(load->Prepared());

  auto update = NewQuery(AlbumUpdateLines());
  update->ParamByName("Id").SetAsInteger(1);
  update->ParamByName("IsLocked").SetAsBoolean(true);
  update->ParamByName("LastModified").SetAsDateTime(45100.5);
  update->ParamByName("Name").SetAsString("Sea");
  update->ParamByName("Note").SetAsString("   ");
  update->ParamByName("Password").SetAsString("secret");
  update->ParamByName("SortIndex").SetAsInteger(7);
  update->ExecSQL();
  EXPECT_EQ(update->RowsAffected(), 1);

  auto remove = NewQuery(AlbumDeleteLines());
  remove->ParamByName("Id").SetAsInteger(2);
  remove->ExecSQL();
  EXPECT_EQ(remove->RowsAffected(), 1);

  load->ExecSQL();
  ASSERT_FALSE(load->IsEmpty());
  EXPECT_EQ(load->RecordCount(), 1);
  EXPECT_EQ(load->FieldByName("Id").AsInteger(), 1);
  EXPECT_TRUE(load->FieldByName("IsLocked").AsBoolean());
  EXPECT_EQ(load->FieldByName("Name").AsString(), "Sea");
  EXPECT_TRUE(load->FieldByName("Note").IsNull());
  EXPECT_EQ(load->FieldByName("Password").AsString(), "secret");
  EXPECT_EQ(load->FieldByName("SortIndex").AsInteger(), 7);
  EXPECT_DOUBLE_EQ(load->FieldByName("LastModified").AsDateTime(), 45100.5);
}

}  // namespace
}  // namespace pictova::db::components_test
