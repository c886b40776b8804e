// The query component running the catalogue's own statements with named
// parameters, as the application builds them, and reading the rows back
// field by field; BLOBs travel from memory streams and come back byte for
// byte.

#include <algorithm>

#include "catalogue_statements.h"
#include "components_test_support.h"
#include "db/components/stream.h"
#include "db/components/vellum_blob_stream.h"
#include "db/components/vellum_engine.h"

namespace pictova::db::components_test {
namespace {

// Each test starts with the Albums, Collections and Photos1 tables in place.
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

  // The catalogue's album INSERT with every parameter set. A note left at its default is empty
  // text and so is stored as NULL.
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
    // An INSERT leaves the query inactive.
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

  // Each photo's thumbnail is 6 KB plus its Id in length, so any two differ in size. SortIndex
  // falls as the Id rises: Id 1 gets 99, Id 3 gets 97.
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
  // NextId answers 1 for the empty table and 3 after two inserts.
  EXPECT_EQ(NextId(Folder(), "Albums"), 1);
  InsertAlbum(NextId(Folder(), "Albums"), "Holidays", 2, "sea and sun");
  InsertAlbum(NextId(Folder(), "Albums"), "Family", 1);
  EXPECT_EQ(NextId(Folder(), "Albums"), 3);

  auto load = NewQuery(AlbumLoadAllLines());
  // ExecSQL on the load select opens it on its rows.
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
  // Family (SortIndex 1) comes before Holidays (SortIndex 2).
  EXPECT_EQ(names, (std::vector<std::string>{"Family", "Holidays"}));
  load->Last();
  EXPECT_EQ(load->FieldByName("Note").AsString(), "sea and sun");
  load->First();
  // Family was inserted without a note, so its Note is NULL.
  EXPECT_TRUE(load->FieldByName("Note").IsNull());
  load->Close();
  // Closing unprepares a query that ExecSQL prepared.
  EXPECT_FALSE(load->Prepared());

  auto update = NewQuery(AlbumUpdateLines());
  update->ParamByName("Id").SetAsInteger(1);
  update->ParamByName("IsLocked").SetAsBoolean(true);
  update->ParamByName("LastModified").SetAsDateTime(45100.5);
  update->ParamByName("Name").SetAsString("Sea");
  // A note of blanks is stored as NULL, as the reload below shows.
  update->ParamByName("Note").SetAsString("   ");
  update->ParamByName("Password").SetAsString("secret");
  update->ParamByName("SortIndex").SetAsInteger(7);
  update->ExecSQL();
  EXPECT_EQ(update->RowsAffected(), 1);

  auto remove = NewQuery(AlbumDeleteLines());
  remove->ParamByName("Id").SetAsInteger(2);
  remove->ExecSQL();
  EXPECT_EQ(remove->RowsAffected(), 1);

  // The same query runs again after Close and sees the update and the delete.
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

TEST_F(QueryTest, ALiveResultShowsOnlyTheChosenColumnsInTheirOrder) {
  InsertAlbum(1, "Holidays", 2, "sea");
  InsertAlbum(2, "Family", 1);
  // Fewer columns than the table, in another order, one computed: the live
  // result's fields are the statement's, not the table's.
  auto load = NewQuery({" select SortIndex, Name, Id * 10 as Tens ", " from Albums ", " where Id > 0 "});
  // With a live result the fields are the statement's: three of them, in the order selected, one
  // computed.
  load->SetRequestLive(true);
  load->ExecSQL();
  ASSERT_TRUE(load->Active());
  ASSERT_EQ(load->FieldCount(), 3);
  EXPECT_EQ(load->Fields(0).FieldName(), "SortIndex");
  EXPECT_EQ(load->Fields(1).FieldName(), "Name");
  std::vector<std::string> rows;
  for (load->First(); !load->Eof(); load->Next())
    rows.push_back(load->FieldByName("Name").AsString() + "/" + std::to_string(load->FieldByName("SortIndex").AsInteger()) +
                   "/" + std::to_string(load->FieldByName("Tens").AsInteger()));
  // Tens is Id × 10: 10 for Holidays and 20 for Family.
  EXPECT_EQ(rows, (std::vector<std::string>{"Holidays/2/10", "Family/1/20"}));
}

TEST_F(QueryTest, ACollectionUpdateSendsTheAlbumIdNamedTwiceInBothPlaces) {
  InsertCollection(1, 1, "Summer", 2);
  InsertCollection(1, 2, "Winter", 1);
  InsertCollection(2, 1, "Elsewhere", 1);

  auto update = NewQuery(CollectionUpdateLines());
  // One parameter per reference, AlbumId twice; setting it by name serves both.
  ASSERT_EQ(update->Params().Count(), 9);
  EXPECT_EQ(update->Params().Item(0).Name(), "AlbumId");
  EXPECT_EQ(update->Params().Item(7).Name(), "AlbumId");
  EXPECT_EQ(std::count(update->StatementText().begin(), update->StatementText().end(), '?'), 9);
  update->ParamByName("AlbumId").SetAsInteger(1);
  update->ParamByName("Id").SetAsInteger(2);
  update->ParamByName("IsLocked").SetAsBoolean(true);
  update->ParamByName("LastModified").SetAsDateTime(45002.5);
  update->ParamByName("Name").SetAsString("Snow");
  update->ParamByName("Note").SetAsString("");
  update->ParamByName("ParentId").SetAsInteger(1);
  update->ParamByName("SortIndex").SetAsInteger(5);
  // Entry 7 is the same object as entry 0, so it already reads 1.
  EXPECT_EQ(update->Params().Items(7).GetAsInteger(), 1);
  update->ExecSQL();
  EXPECT_EQ(update->RowsAffected(), 1);

  auto load = NewQuery(CollectionLoadLines());
  load->ParamByName("AlbumId").SetAsInteger(1);
  load->ExecSQL();
  std::vector<std::string> rows;
  for (; !load->Eof(); load->Next()) {
    rows.push_back(load->FieldByName("Name").AsString() + "/" + load->FieldByName("AlbumId").AsString() + "/" +
                   load->FieldByName("ParentId").AsString() + "/" + load->FieldByName("SortIndex").AsString() + "/" +
                   (load->FieldByName("IsLocked").AsBoolean() ? "locked" : "open"));
  }
  // Winter has become Snow with ParentId 1, SortIndex 5 and locked; Summer is untouched.
  EXPECT_EQ(rows, (std::vector<std::string>{"Summer/1/0/2/open", "Snow/1/1/5/locked"}));

  auto remove = NewQuery(CollectionDeleteLines());
  remove->ParamByName("AlbumId").SetAsInteger(2);
  remove->ParamByName("Id").SetAsInteger(1);
  remove->ExecSQL();
  EXPECT_EQ(remove->RowsAffected(), 1);
  // The load must be closed before it runs again, because ExecSQL refuses an open dataset.
  load->Close();
  load->ParamByName("AlbumId").SetAsInteger(2);
  load->ExecSQL();
  EXPECT_TRUE(load->IsEmpty());
}

TEST_F(QueryTest, PhotosTravelWithTheirThumbnailsAndImagesByteForByte) {
  std::vector<TTestPhoto> photos;
  for (int id = 1; id <= 3; ++id) photos.push_back(Photo(id, 1));
  // Photo 2's name is empty and photo 3's is blanks, so both captions are stored as NULL.
  photos[1].Name = "";     // blank text is NULL
  photos[2].Name = "   ";  // so is text of blanks
  for (const TTestPhoto& photo : photos) InsertPhotoOnOwnSession(Folder(), photo);
  EXPECT_EQ(NextId(Folder(), "Photos1"), 4);

  auto load = NewQuery(PhotoLoadLines(1));
  load->ParamByName("CollectionId").SetAsInteger(1);
  load->ExecSQL();
  std::vector<int> order;
  for (; !load->Eof(); load->Next()) {
    const int id = load->FieldByName("Id").AsInteger();
    order.push_back(id);
    const TTestPhoto& photo = photos[static_cast<std::size_t>(id - 1)];
    EXPECT_EQ(load->FieldByName("Caption").IsNull(), id != 1) << id;
    // A NULL caption reads as "".
    EXPECT_EQ(load->FieldByName("Caption").AsString(), id == 1 ? photo.Name : "");
    EXPECT_TRUE(load->FieldByName("AudioFilename").IsNull());
    EXPECT_TRUE(load->FieldByName("Author").IsNull());
    EXPECT_DOUBLE_EQ(load->FieldByName("Date").AsDateTime(), photo.Date);
    EXPECT_DOUBLE_EQ(load->FieldByName("FileDate").AsDateTime(), photo.FileDate);
    EXPECT_EQ(load->FieldByName("FileName").AsString(), photo.FileName);
    EXPECT_DOUBLE_EQ(load->FieldByName("FileSize").AsFloat(), photo.FileSize);
    EXPECT_EQ(load->FieldByName("Height").AsInteger(), 70);
    EXPECT_FALSE(load->FieldByName("IsLocked").AsBoolean());
    EXPECT_FALSE(load->FieldByName("IsStored").AsBoolean());
    EXPECT_EQ(load->FieldByName("Path").AsString(), photo.Path);
    EXPECT_EQ(load->FieldByName("Rating").AsInteger(), 1);
    EXPECT_EQ(load->FieldByName("SortIndex").AsInteger(), photo.SortIndex);
    EXPECT_EQ(load->FieldByName("Width").AsInteger(), 103);
    // The load statement leaves out the thumbnail column.
    EXPECT_EQ(load->FindField("Thumbnail"), nullptr);
  }
  // The rows come back as Ids 3, 2, 1, which is rising SortIndex 97, 98, 99.
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));

  // The thumbnail read through a BLOB stream, as the strip reads it.
  const auto readBlob = [&](const std::string& column, int id) {
    auto query = NewQuery({Line(" select %s, %s, %s ", {column, "FileName", "Id"}), Line(" from %s ", {"Photos1"}),
                           Line(" where %s = :%s ", {"Id", "Id"})});
    query->ParamByName("Id").SetAsInteger(id);
    query->Open();
    TVellumBlobStream stream(query->FieldByName(column), bmRead);
    TMemoryStream copy;
    // A count of 0 copies the whole stream, as the byte-for-byte comparisons bear out.
    copy.CopyFrom(stream, 0);
    return copy.Bytes();
  };
  for (const TTestPhoto& photo : photos) EXPECT_EQ(readBlob("Thumbnail", photo.Id), photo.Thumbnail) << photo.Id;
  // Graphic was never set, so it reads as no bytes.
  EXPECT_TRUE(readBlob("Graphic", 1).empty());

  // Backing a photo up stores the file's bytes; saving its image then
  // writes both BLOBs.
  std::vector<std::uint8_t> file = ThumbnailBytes(99, 300000);
  auto backup = NewQuery(PhotoBackupLines(1));
  TMemoryStream fileStream(file);
  backup->ParamByName("Graphic").LoadFromStream(fileStream, ftGraphic);
  backup->ParamByName("IsStored").SetAsBoolean(true);
  backup->ParamByName("Id").SetAsInteger(2);
  backup->ExecSQL();
  EXPECT_EQ(backup->RowsAffected(), 1);
  EXPECT_EQ(readBlob("Graphic", 2), file);

  const std::vector<std::uint8_t> edited = ThumbnailBytes(7, 250000);
  const std::vector<std::uint8_t> thumbnail = ThumbnailBytes(8, 5000);
  auto save = NewQuery(PhotoSaveImageLines(1, true));
  save->ParamByName("FileSize").SetAsFloat(244.2);
  save->ParamByName("Height").SetAsInteger(480);
  save->ParamByName("Width").SetAsInteger(640);
  TMemoryStream editedStream(edited);
  TMemoryStream thumbnailStream(thumbnail);
  save->ParamByName("Graphic").LoadFromStream(editedStream, ftGraphic);
  save->ParamByName("Thumbnail").LoadFromStream(thumbnailStream, ftGraphic);
  save->ParamByName("Id").SetAsInteger(2);
  // The save replaces both Graphic and Thumbnail of photo 2 and leaves photo 1's thumbnail as it
  // was.
  save->ExecSQL();
  EXPECT_EQ(readBlob("Graphic", 2), edited);
  EXPECT_EQ(readBlob("Thumbnail", 2), thumbnail);
  EXPECT_EQ(readBlob("Thumbnail", 1), photos[0].Thumbnail);

  // The whole graphic copied out into a file, as the export does.
  auto extract = NewQuery({Line(" select %s, %s ", {"Graphic", "FileName"}), Line(" from %s ", {"Photos1"}),
                           Line(" where %s = :%s ", {"Id", "Id"})});
  extract->ParamByName("Id").SetAsInteger(2);
  extract->Open();
  TMemoryStream out;
  {
    TVellumBlobStream stream(extract->FieldByName("Graphic"), bmRead);
    // Size and a seek to the end both give the full length. The stream is then sought back to the
    // start before copying.
    EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(edited.size()));
    EXPECT_EQ(stream.Seek(0, soEnd), static_cast<std::int64_t>(edited.size()));
    stream.Seek(0, soBeginning);
    out.CopyFrom(stream, 0);
  }
  // The file is named by the row's FileName, IMG_2.JPG.
  pictova::test::WriteBytes(Path(extract->FieldByName("FileName").AsString()), out.Bytes());
  EXPECT_EQ(pictova::test::ReadBytes(Path("IMG_2.JPG")), edited);

  auto update = NewQuery(PhotoUpdateLines(1));
  for (const char* name : {"Author", "FileName", "Footer", "Header", "Keywords", "Note"})
    update->ParamByName(name).SetAsString(std::string(name) + " text");
  update->ParamByName("Caption").SetAsString("Renamed");
  update->ParamByName("CollectionId").SetAsInteger(1);
  update->ParamByName("Date").SetAsDateTime(44444.0);
  update->ParamByName("IsLocked").SetAsBoolean(true);
  update->ParamByName("Rating").SetAsInteger(5);
  update->ParamByName("SortIndex").SetAsInteger(9);
  update->ParamByName("Id").SetAsInteger(3);
  // Photo 3 gets SortIndex 9, which puts it before photo 2 (SortIndex 98) once photo 1 is deleted.
  update->ExecSQL();
  auto remove = NewQuery(PhotoDeleteLines(1));
  remove->ParamByName("Id").SetAsInteger(1);
  remove->ExecSQL();
  load->Close();
  load->ExecSQL();
  ASSERT_EQ(load->RecordCount(), 2);
  load->First();
  EXPECT_EQ(load->FieldByName("Id").AsInteger(), 3);
  EXPECT_EQ(load->FieldByName("Caption").AsString(), "Renamed");
  EXPECT_EQ(load->FieldByName("Note").AsString(), "Note text");
  EXPECT_EQ(load->FieldByName("Keywords").AsString(), "Keywords text");
  EXPECT_EQ(load->FieldByName("Rating").AsInteger(), 5);
  EXPECT_TRUE(load->FieldByName("IsLocked").AsBoolean());
  // Updating the other columns leaves photo 3's thumbnail unchanged.
  EXPECT_EQ(readBlob("Thumbnail", 3), photos[2].Thumbnail);
}

}  // namespace
}  // namespace pictova::db::components_test
