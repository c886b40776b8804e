// The catalogue's own statements, line by line as the application builds
// them (each line followed by a line break, named parameters as the query
// component sends them), run on the catalogue's tables: every value, and
// every BLOB byte for byte, reads back as written.

#include "sql_test_support.h"

#include <random>

#include "db/core/field_types.h"

namespace pictova::db::sql_test {
namespace {

// Ends every line, the last one included, with "\r\n"; for example, Lines({" a ", " b "}) is " a
// \r\n b \r\n", and an empty list gives an empty string.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// " %s, " lines for the names.
std::vector<std::string> Each(const char* format, const std::vector<std::string>& names) {
  std::vector<std::string> lines;
  for (const std::string& name : names) {
    std::string line = format;
    // Replaces each "%s" in the format with the name, searching again from the start after each
    // replacement; for example, " %s = :%s, " with "Name" gives " Name = :Name, ".
    for (std::size_t at = line.find("%s"); at != std::string::npos; at = line.find("%s")) line.replace(at, 2, name);
    lines.push_back(line);
  }
  return lines;
}

// Appends the groups in the order given, so fixed lines and Each output can be mixed into one
// statement.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The same size and seed always give the same bytes, because std::mt19937's sequence is fixed by
// the standard; each draw keeps only its low 8 bits.
TBytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  TBytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

class CatalogueTest : public TSqlFixture {
 protected:
  void SetUp() override {
    TSqlFixture::SetUp();
    // The column order here fixes the select * indexes used below: Id 0, IsLocked 1, LastModified
    // 2, Name 3, Note 4, Password 5, SortIndex 6.
    CreateTable("Albums", {Field("Id", fldInteger, 0, 0, true), Field("IsLocked", fldBoolean, 0, 0, true),
                           Field("LastModified", fldTimestamp, 0, 0, true), Field("Name", fldString, 0, 15, true),
                           Field("Note", fldBlob, fldstMemo), Field("Password", fldString, 0, 15),
                           Field("SortIndex", fldInteger, 0, 0, true)});
    // The select * checks on this table rely on Name being at index 4 and ParentId at index 6.
    CreateTable("Collections",
                {Field("Id", fldInteger, 0, 0, true), Field("AlbumId", fldInteger, 0, 0, true),
                 Field("IsLocked", fldBoolean, 0, 0, true), Field("LastModified", fldTimestamp, 0, 0, true),
                 Field("Name", fldString, 0, 30, true), Field("Note", fldBlob, fldstMemo),
                 Field("ParentId", fldInteger, 0, 0, true), Field("Password", fldString, 0, 15),
                 Field("SortIndex", fldInteger, 0, 0, true)});
  }

  // One photo table per album, named "Photos" plus the album's Id; Caption is 20 characters wide,
  // which the details update relies on to cut a longer caption.
  void CreatePhotoTable(const std::string& name) {
    CreateTable(name, {Field("Id", fldInteger, 0, 0, true), Field("CollectionId", fldInteger, 0, 0, true),
                       Field("AudioFilename", fldString, 0, 255), Field("Author", fldString, 0, 50),
                       Field("Caption", fldString, 0, 20), Field("Date", fldTimestamp),
                       Field("FileDate", fldTimestamp, 0, 0, true), Field("FileName", fldString, 0, 255, true),
                       Field("FileSize", fldFloat, 0, 0, true), Field("Footer", fldString, 0, 64),
                       Field("Graphic", fldBlob, fldstGraphic), Field("Header", fldString, 0, 64),
                       Field("Height", fldInteger, 0, 0, true), Field("IsLocked", fldBoolean, 0, 0, true),
                       Field("IsStored", fldBoolean, 0, 0, true), Field("Keywords", fldString, 0, 64),
                       Field("Note", fldBlob, fldstMemo), Field("Password", fldString, 0, 15),
                       Field("Path", fldString, 0, 255, true), Field("Rating", fldInteger),
                       Field("SortIndex", fldInteger, 0, 0, true), Field("Thumbnail", fldBlob, fldstGraphic),
                       Field("Width", fldInteger, 0, 0, true)});
  }

  // Gives max(Id) + 1: on an empty table the max comes back as one null row, which counts as 0 and
  // gives 1, and no row at all also gives 1.
  std::int32_t NextId(const std::string& table) {
    const TResult result = Run(Lines({" select max(Id) Id ", " from " + table + " "}));
    EXPECT_EQ(result.Columns, std::vector<std::string>{"Id"});
    if (result.Rows.empty()) return 1;
    const TValue& id = result.Rows.front().front();
    // For example, with Ids 1 and 2 stored the max is 2 and the next Id is 3.
    return static_cast<std::int32_t>(id.IsNull() ? 0 : id.Integer) + 1;
  }

  // Takes the Id from NextId, stamps LastModified with the base value plus that Id, inserts the
  // row, then creates the album's photo table and returns the Id.
  std::int32_t InsertAlbum(const std::string& name, std::int32_t sortIndex, const std::string& note) {
    const std::int32_t id = NextId("Albums");
    // The column list names Id before the Each lines, and the values list starts with " values (
    // :Id, " followed by the rest, so both lists run in the same order and end at SortIndex.
    const std::string text = Lines(Join({{" insert into Albums ( "},
                                         Each(" %s, ", {"Id", "IsLocked", "LastModified", "Name", "Note", "Password"}),
                                         {" SortIndex )", " values ( :Id, "},
                                         Each(" :%s, ", {"IsLocked", "LastModified", "Name", "Note", "Password"}),
                                         {" :SortIndex ) "}}));
    // Password is bound as an empty string, not as null.
    EXPECT_EQ(RunNamed(text, {{"Id", TValue::Int(id)},
                              {"IsLocked", TValue::Bool(false)},
                              {"LastModified", TValue::Stamp(63850000000000.0 + id)},
                              {"Name", TValue::Str(name)},
                              {"Note", TValue::Memo(note)},
                              {"Password", TValue::Str("")},
                              {"SortIndex", TValue::Int(sortIndex)}})
                  .RowsAffected,
              1);
    CreatePhotoTable("Photos" + std::to_string(id));
    return id;
  }

  // Same pattern as InsertAlbum, with AlbumId leading both lists; every collection gets ParentId 0
  // and the same LastModified stamp.
  std::int32_t InsertCollection(std::int32_t albumId, const std::string& name, std::int32_t sortIndex) {
    const std::int32_t id = NextId("Collections");
    const std::string text = Lines(
        Join({{" insert into Collections ( "},
              Each(" %s, ", {"AlbumId", "Id", "IsLocked", "LastModified", "Name", "Note", "ParentId"}),
              {" SortIndex ) ", " values ( :AlbumId, "},
              Each(" :%s, ", {"Id", "IsLocked", "LastModified", "Name", "Note", "ParentId"}),
              {" :SortIndex ) "}}));
    EXPECT_EQ(RunNamed(text, {{"AlbumId", TValue::Int(albumId)},
                              {"Id", TValue::Int(id)},
                              {"IsLocked", TValue::Bool(false)},
                              {"LastModified", TValue::Stamp(63850000000000.0)},
                              {"Name", TValue::Str(name)},
                              {"Note", TValue::Memo("")},
                              {"ParentId", TValue::Int(0)},
                              {"SortIndex", TValue::Int(sortIndex)}})
                  .RowsAffected,
              1);
    return id;
  }

  // As a loader thread does it: the insert in a transaction of its own,
  // committed with a flush.
  void InsertPhoto(const std::string& table, std::int32_t id, std::int32_t collectionId, std::int32_t sortIndex,
                   const TBytes& thumbnail) {
    // The columns are in the order they are named; Caption is removed from the values copy because
    // the values line already opens with " values ( :Caption, ", and Width closes both lists.
    const std::vector<std::string> columns = {"Caption",  "CollectionId", "Date",     "FileDate", "FileName",
                                              "FileSize", "Height",       "Id",       "IsLocked", "IsStored",
                                              "Path",     "Rating",       "SortIndex", "Thumbnail"};
    std::vector<std::string> values = columns;
    values.erase(values.begin());
    const std::string text = Lines(Join({{" insert into " + table + " ( "}, Each(" %s, ", columns), {" Width ) "},
                                         {" values ( :Caption, "}, Each(" :%s, ", values), {" :Width ) "}}));
    // Each photo insert gets its own transaction, committed straight after the statement.
    database_->StartTransaction();
    const TResult result = RunNamed(text, {{"Caption", TValue::Str("photo" + std::to_string(id))},
                                           {"CollectionId", TValue::Int(collectionId)},
                                           {"Date", TValue::Stamp(63850000000000.0)},
                                           {"FileDate", TValue::Stamp(63850000001000.0 + id)},
                                           {"FileName", TValue::Str("IMG_" + std::to_string(id) + ".JPG")},
                                           {"FileSize", TValue::Real(1234.5 * id)},
                                           {"Height", TValue::Int(70)},
                                           {"Id", TValue::Int(id)},
                                           {"IsLocked", TValue::Bool(false)},
                                           {"IsStored", TValue::Bool(false)},
                                           {"Path", TValue::Str("/photos/")},
                                           {"Rating", TValue::Int(1)},
                                           {"SortIndex", TValue::Int(sortIndex)},
                                           {"Thumbnail", TValue::Blob(thumbnail)},
                                           {"Width", TValue::Int(103)}});
    database_->Commit(true, true);
    // The row count is checked after the commit, using the result kept from the statement.
    EXPECT_EQ(result.RowsAffected, 1);
  }
};

TEST_F(CatalogueTest, AlbumsAndCollectionsRoundTrip) {
  EXPECT_EQ(NextId("Albums"), 1);
  const std::int32_t holidays = InsertAlbum("Holidays", 2, "Summer and winter");
  const std::int32_t family = InsertAlbum("Family", 1, "");
  EXPECT_EQ(holidays, 1);
  EXPECT_EQ(family, 2);
  EXPECT_EQ(NextId("Albums"), 3);

  // Ordering by SortIndex puts Family (1) before Holidays (2).
  TResult albums = Run(Lines({" select * ", " from Albums ", " where id > 0 ", " order by SortIndex "}));
  EXPECT_EQ(albums.Columns,
            (std::vector<std::string>{"Id", "IsLocked", "LastModified", "Name", "Note", "Password", "SortIndex"}));
  ASSERT_EQ(albums.Rows.size(), 2u);
  EXPECT_EQ(albums.Rows[0][3], TValue::Str("Family"));
  EXPECT_EQ(albums.Rows[1][3], TValue::Str("Holidays"));
  EXPECT_EQ(albums.Rows[1][4], TValue::Memo("Summer and winter"));
  // Holidays has Id 1, so its stamp is the base value plus 1.
  EXPECT_EQ(albums.Rows[1][2], TValue::Stamp(63850000000001.0));

  // Builds " update Albums \r\n set IsLocked = :IsLocked, \r\n LastModified = :LastModified, \r\n"
  // and so on, ending with " SortIndex = :SortIndex \r\n where Id = :Id \r\n"; every parameter is
  // bound by name, so the binding order does not matter.
  const std::string update =
      Lines(Join({{" update Albums ", " set IsLocked = :IsLocked, "},
                  Each(" %s = :%s, ", {"LastModified", "Name", "Note", "Password"}),
                  {" SortIndex = :SortIndex ", " where Id = :Id "}}));
  EXPECT_EQ(RunNamed(update, {{"IsLocked", TValue::Bool(true)},
                              {"LastModified", TValue::Stamp(63850000009999.0)},
                              {"Name", TValue::Str("Holidays 2024")},
                              {"Note", TValue::Memo(std::string(3000, 'n'))},
                              {"Password", TValue::Str("secret")},
                              {"SortIndex", TValue::Int(0)},
                              {"Id", TValue::Int(holidays)}})
                .RowsAffected,
            1);
  // SortIndex 0 now moves Holidays ahead of Family.
  albums = Run(Lines({" select * ", " from Albums ", " where id > 0 ", " order by SortIndex "}));
  ASSERT_EQ(albums.Rows.size(), 2u);
  EXPECT_EQ(albums.Rows[0][0], TValue::Int(holidays));
  EXPECT_EQ(albums.Rows[0][1], TValue::Bool(true));
  EXPECT_EQ(albums.Rows[0][3], TValue::Str("Holidays 2024"));
  EXPECT_EQ(albums.Rows[0][4], TValue::Memo(std::string(3000, 'n')));
  EXPECT_EQ(albums.Rows[0][5], TValue::Str("secret"));

  // Winter (SortIndex 1) loads before Summer (2); Birthdays belongs to the other album and is
  // filtered out by AlbumId.
  const std::int32_t summer = InsertCollection(holidays, "Summer", 2);
  const std::int32_t winter = InsertCollection(holidays, "Winter", 1);
  InsertCollection(family, "Birthdays", 1);
  const std::string load =
      Lines({" select * ", " from Collections ", " where AlbumId = :AlbumId ", " order by SortIndex "});
  TResult collections = RunNamed(load, {{"AlbumId", TValue::Int(holidays)}});
  ASSERT_EQ(collections.Rows.size(), 2u);
  EXPECT_EQ(collections.Rows[0][0], TValue::Int(winter));
  EXPECT_EQ(collections.Rows[1][0], TValue::Int(summer));

  // AlbumId is named twice and set once: both places take the value.
  const std::string updateCollection =
      Lines(Join({{" update Collections ", " set AlbumId = :AlbumId, "},
                  Each(" %s = :%s, ", {"IsLocked", "LastModified", "Name", "Note", "ParentId"}),
                  {" SortIndex = :SortIndex ", " where AlbumId = :AlbumId ", " and Id = :Id "}}));
  // Summer's SortIndex becomes 5, so it still loads after Winter (1) and stays at row 1.
  EXPECT_EQ(RunNamed(updateCollection, {{"AlbumId", TValue::Int(holidays)},
                                        {"IsLocked", TValue::Bool(false)},
                                        {"LastModified", TValue::Stamp(1.0)},
                                        {"Name", TValue::Str("Summer 2024")},
                                        {"Note", TValue::Memo("warm")},
                                        {"ParentId", TValue::Int(winter)},
                                        {"SortIndex", TValue::Int(5)},
                                        {"Id", TValue::Int(summer)}})
                .RowsAffected,
            1);
  collections = RunNamed(load, {{"AlbumId", TValue::Int(holidays)}});
  ASSERT_EQ(collections.Rows.size(), 2u);
  EXPECT_EQ(collections.Rows[1][4], TValue::Str("Summer 2024"));
  EXPECT_EQ(collections.Rows[1][6], TValue::Int(winter));

  EXPECT_EQ(RunNamed(Lines({" delete from Collections ", " where AlbumId = :AlbumId ", " and Id = :Id "}),
                     {{"AlbumId", TValue::Int(holidays)}, {"Id", TValue::Int(winter)}})
                .RowsAffected,
            1);
  // Deleting Winter leaves only Summer under Holidays.
  EXPECT_EQ(RunNamed(load, {{"AlbumId", TValue::Int(holidays)}}).Rows.size(), 1u);

  // Deleting the album with the largest Id gives the next album that Id again.
  EXPECT_EQ(RunNamed(Lines({" delete from Albums ", " where Id = :Id "}), {{"Id", TValue::Int(family)}}).RowsAffected,
            1);
  // With Family (Id 2) gone, max(Id) is 1, so NextId gives 2 again.
  EXPECT_EQ(NextId("Albums"), family);
}

TEST_F(CatalogueTest, PhotosWithThumbnailsAndBackedUpImages) {
  const std::int32_t album = InsertAlbum("Trips", 1, "");
  const std::string table = "Photos" + std::to_string(album);
  const std::int32_t collection = InsertCollection(album, "Rome", 1);
  EXPECT_EQ(NextId(table), 1);
  std::map<std::int32_t, TBytes> thumbnails;
  for (std::int32_t id = 1; id <= 4; ++id) {
    // Sizes 6017, 6034, 6051 and 6068, each using its own Id as the seed, so no two thumbnails
    // match.
    thumbnails[id] = RandomBytes(6000 + 17 * static_cast<std::size_t>(id), static_cast<unsigned>(id));
    // SortIndex is 10 - id (9, 8, 7, 6), so ordering by SortIndex reverses Id order and photo 4
    // loads first.
    InsertPhoto(table, id, collection, 10 - id, thumbnails[id]);
  }
  EXPECT_EQ(NextId(table), 5);

  // With AudioFilename first and Width last the select has 20 columns: Caption at 2, Date 3,
  // FileName 5, FileSize 6, Id 10, Note 14.
  const std::vector<std::string> loaded = {"Author", "Caption",  "Date",    "FileDate", "FileName", "FileSize",
                                           "Footer", "Header",   "Height",  "Id",       "IsLocked", "IsStored",
                                           "Keywords", "Note",   "Password", "Path",    "Rating",   "SortIndex"};
  const std::string load = Lines(Join({{" select AudioFilename, "}, Each(" %s, ", loaded), {" Width  "},
                                       {" from " + table + " ", " where CollectionId = :CollectionId ",
                                        " order by SortIndex "}}));
  TResult photos = RunNamed(load, {{"CollectionId", TValue::Int(collection)}});
  ASSERT_EQ(photos.Rows.size(), 4u);
  ASSERT_EQ(photos.Columns.size(), 20u);
  EXPECT_EQ(photos.Columns[0], "AudioFilename");
  EXPECT_EQ(photos.Columns[19], "Width");
  EXPECT_EQ(photos.Rows[0][10], TValue::Int(4));  // Id, by SortIndex
  EXPECT_EQ(photos.Rows[3][10], TValue::Int(1));
  EXPECT_EQ(photos.Rows[0][5], TValue::Str("IMG_4.JPG"));
  EXPECT_EQ(photos.Rows[0][6], TValue::Real(1234.5 * 4));
  // AudioFilename is never inserted, so it reads back as null.
  EXPECT_TRUE(photos.Rows[0][0].IsNull());

  // Thumbnails read back byte for byte.
  TResult strip = Run(Lines({" select Thumbnail, FileName, Id ", " from " + table + " "}));
  ASSERT_EQ(strip.Rows.size(), 4u);
  // Each row is matched to its thumbnail by the Id in column 2, so the check does not depend on
  // row order.
  for (const TRow& row : strip.Rows) {
    const auto id = static_cast<std::int32_t>(row[2].Integer);
    EXPECT_EQ(row[0].Bytes, thumbnails[id]) << "thumbnail of photo " << id;
  }

  // Backing a photo up stores the file's bytes as they are.
  const TBytes file = RandomBytes(300000, 99);
  // The 300000-byte image is written inside its own transaction, like a photo insert.
  database_->StartTransaction();
  EXPECT_EQ(RunNamed(Lines({" update " + table + " ", " set Graphic = :Graphic, ", " IsStored = :IsStored ",
                            " where Id = :Id "}),
                     {{"Graphic", TValue::Blob(file)}, {"IsStored", TValue::Bool(true)}, {"Id", TValue::Int(2)}})
                .RowsAffected,
            1);
  database_->Commit(true, true);
  TResult graphic = RunNamed(Lines({" select Graphic, FileName, Id ", " from " + table + " ", " where Id = :Id "}),
                             {{"Id", TValue::Int(2)}});
  ASSERT_EQ(graphic.Rows.size(), 1u);
  EXPECT_EQ(graphic.Rows[0][0].Bytes, file);
  EXPECT_EQ(graphic.Rows[0][1], TValue::Str("IMG_2.JPG"));
  // A second select without the Id column must return the same bytes.
  TResult extract =
      RunNamed(Lines({" select Graphic, FileName ", " from " + table + " ", " where Id = :Id "}), {{"Id", TValue::Int(2)}});
  ASSERT_EQ(extract.Rows.size(), 1u);
  EXPECT_EQ(extract.Rows[0][0].Bytes, file);

  // Saving an edited stored photo writes both images and the sizes.
  const TBytes edited = RandomBytes(250000, 7);
  const TBytes thumbnail = RandomBytes(5000, 8);
  // Both images and the sizes are set in one statement, outside any explicit transaction.
  EXPECT_EQ(RunNamed(Lines({" update " + table + " ", " set FileSize = :FileSize, ", " Height = :Height, ",
                            " Width = :Width, ", " Graphic = :Graphic, ", " Thumbnail = :Thumbnail ",
                            " where Id = :Id "}),
                     {{"FileSize", TValue::Real(250.0)},
                      {"Height", TValue::Int(600)},
                      {"Width", TValue::Int(800)},
                      {"Graphic", TValue::Blob(edited)},
                      {"Thumbnail", TValue::Blob(thumbnail)},
                      {"Id", TValue::Int(2)}})
                .RowsAffected,
            1);
  graphic = RunNamed(Lines({" select Graphic, FileName, Id ", " from " + table + " ", " where Id = :Id "}),
                     {{"Id", TValue::Int(2)}});
  EXPECT_EQ(graphic.Rows[0][0].Bytes, edited);
  strip = Run(Lines({" select Thumbnail, FileName, Id ", " from " + table + " "}));
  // Only photo 2's thumbnail was replaced; the other three must still match their originals.
  for (const TRow& row : strip.Rows) {
    const auto id = static_cast<std::int32_t>(row[2].Integer);
    EXPECT_EQ(row[0].Bytes, id == 2 ? thumbnail : thumbnails[id]) << "thumbnail of photo " << id;
  }

  // Editing the details leaves the images alone.
  const std::string update =
      Lines(Join({{" update " + table + " ", " set CollectionId = :CollectionId, "},
                  Each(" %s = :%s, ", {"Caption", "Author", "Date", "FileName", "Footer", "Header", "IsLocked",
                                       "Keywords", "Note", "Rating"}),
                  {" SortIndex = :SortIndex ", " where Id = :Id "}}));
  // The 32-character caption goes into a 20-character column, and Date is bound as null; Graphic
  // and Thumbnail are not in the set list.
  EXPECT_EQ(RunNamed(update, {{"CollectionId", TValue::Int(collection)},
                              {"Caption", TValue::Str("A caption far longer than twenty")},
                              {"Author", TValue::Str("Me")},
                              {"Date", TValue::Null()},
                              {"FileName", TValue::Str("IMG_2.JPG")},
                              {"Footer", TValue::Str("f")},
                              {"Header", TValue::Str("h")},
                              {"IsLocked", TValue::Bool(true)},
                              {"Keywords", TValue::Str("rome, trip")},
                              {"Note", TValue::Memo("a note")},
                              {"Rating", TValue::Int(5)},
                              {"SortIndex", TValue::Int(1)},
                              {"Id", TValue::Int(2)}})
                .RowsAffected,
            1);
  photos = RunNamed(load, {{"CollectionId", TValue::Int(collection)}});
  ASSERT_EQ(photos.Rows.size(), 4u);
  // SortIndex 1 is now the lowest, so photo 2 loads first.
  EXPECT_EQ(photos.Rows[0][10], TValue::Int(2));
  // The caption reads back cut to its first 20 characters.
  EXPECT_EQ(photos.Rows[0][2], TValue::Str("A caption far longer"));
  EXPECT_TRUE(photos.Rows[0][3].IsNull());
  EXPECT_EQ(photos.Rows[0][14], TValue::Memo("a note"));
  graphic = RunNamed(Lines({" select Graphic, FileName, Id ", " from " + table + " ", " where Id = :Id "}),
                     {{"Id", TValue::Int(2)}});
  // The details update must leave the edited image as it was.
  EXPECT_EQ(graphic.Rows[0][0].Bytes, edited);

  EXPECT_EQ(RunNamed(Lines({" delete from " + table + " ", " where Id = :Id "}), {{"Id", TValue::Int(3)}}).RowsAffected,
            1);
  // Deleting photo 3 leaves three rows in the collection.
  EXPECT_EQ(RunNamed(load, {{"CollectionId", TValue::Int(collection)}}).Rows.size(), 3u);
}

TEST_F(CatalogueTest, ARequiredValueLeftOutIsRefusedAndNothingIsWritten) {
  const std::int32_t album = InsertAlbum("Trips", 1, "");
  const std::string table = "Photos" + std::to_string(album);
  TResult result;
  // TryRun reports the failure as a returned value rather than raising it; the insert names only
  // Id and CollectionId.
  const std::optional<TFailure> failure =
      TryRun("insert into " + table + " (Id, CollectionId) values (1, 1)", {}, result);
  ASSERT_TRUE(failure.has_value());
  // Only the error code is checked, and the table must still hold no rows afterwards.
  EXPECT_EQ(failure->Code, 9732u);
  EXPECT_TRUE(Run("select * from " + table).Rows.empty());
}

}  // namespace
}  // namespace pictova::db::sql_test
