// The catalogue's tables on the database engine: made on first use with
// their definitions, an old catalogue's narrow Albums.Password widened with
// every row kept, also after a crash in the middle of it, and an old photo
// table's narrow Caption widened with the captions it cut made whole.

#include "app/data/catalogue_tables.h"

#include "app/catalogue_columns.h"
#include "app/password_hash.h"
#include "db/components/field.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_query.h"
#include "db/components/vellum_table.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pictova::app;
using namespace pictova::db;

// Each test works in its own scratch folder, and that folder is the database folder for every
// table and query it builds.
class CatalogueTablesTest : public pictova::test::ScratchTest {
 protected:
  std::string Folder() const { return dir_.path().string(); }
  // Returns a table that is bound to the folder but not opened. The caller creates, opens or
  // inspects it.
  std::unique_ptr<TVellumTable> Table(const std::string& name) {
    auto table = std::make_unique<TVellumTable>(nullptr);
    table->SetDatabaseName(Folder());
    table->SetTableName(name);
    return table;
  }
  // An Albums table as an old catalogue has it: Password 15 wide.
  void MakeOldAlbums(const std::string& name, int rows) {
    auto table = Table(name);
    // Takes the catalogue's own album definitions and narrows only Password to 15, so the widening
    // meets every other column exactly as the catalogue defines it.
    for (TCatalogueField f : AlbumFields()) {
      if (std::string(f.Name) == "Password") f.Size = 15;
      AddFieldDef(*table, f.Name, f.Type, f.Required, f.Size);
    }
    table->CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
    table->Open();
    // The rows vary so that the copy can be checked field by field. Even ids are locked,
    // LastModified is 45000+i, row 2 has a null Note and row 3 a null Password. Row 4, for
    // example, is locked, "Album 4", "note 4", "pw4" with SortIndex 3.
    for (int i = 1; i <= rows; ++i) {
      table->Append();
      table->FieldByName("Id").SetAsInteger(i);
      table->FieldByName("IsLocked").SetAsBoolean(i % 2 == 0);
      table->FieldByName("LastModified").SetAsDateTime(45000 + i);
      table->FieldByName("Name").SetAsString("Album " + std::to_string(i));
      if (i != 2) table->FieldByName("Note").SetAsString("note " + std::to_string(i));
      if (i != 3) table->FieldByName("Password").SetAsString("pw" + std::to_string(i));
      table->FieldByName("SortIndex").SetAsInteger(i - 1);
      table->Post();
    }
    table->Close();
  }
  // Checks that Albums has the wide Password column and exactly the rows MakeOldAlbums wrote, in
  // the same order and with their nulls kept, and that no AlbumsWide table is left.
  void ExpectAlbumsWideWithRows(int rows) {
    auto table = Table("Albums");
    // The definitions are read from the stored table before it is opened, so the size checked is
    // the one on disk.
    table->FieldDefs().Update();
    EXPECT_EQ(table->FieldDefs().Find("Password").Size(), kPasswordHashSize);
    table->Open();
    int i = 0;
    for (table->First(); !table->Eof(); table->Next()) {
      ++i;
      EXPECT_EQ(table->FieldByName("Id").AsInteger(), i);
      EXPECT_EQ(table->FieldByName("IsLocked").AsBoolean(), i % 2 == 0);
      EXPECT_EQ(table->FieldByName("LastModified").AsDateTime(), 45000 + i);
      EXPECT_EQ(table->FieldByName("Name").AsString(), "Album " + std::to_string(i));
      // Nulls must survive the copy: an empty string in place of a null fails here.
      EXPECT_EQ(table->FieldByName("Note").IsNull(), i == 2);
      if (i != 2) {
        EXPECT_EQ(table->FieldByName("Note").AsString(), "note " + std::to_string(i));
      }
      EXPECT_EQ(table->FieldByName("Password").IsNull(), i == 3);
      if (i != 3) {
        EXPECT_EQ(table->FieldByName("Password").AsString(), "pw" + std::to_string(i));
      }
    }
    EXPECT_EQ(i, rows);
    table->Close();
    EXPECT_FALSE(Table("AlbumsWide")->Exists());
  }
};

// Ensure returns true only when it made the table and false on a second call. The stored
// definitions must then match CatalogueFieldsOf in count, order, name, type and required flag,
// with sizes compared only for string fields.
TEST_F(CatalogueTablesTest, TablesAreMadeOnceWithTheirDefinitions) {
  for (const std::string name : {"Albums", "Collections", "Photos7"}) {
    EXPECT_TRUE(EnsureCatalogueTable(Folder(), name)) << name;
    EXPECT_FALSE(EnsureCatalogueTable(Folder(), name)) << name;
    auto table = Table(name);
    table->FieldDefs().Update();
    const auto& fields = CatalogueFieldsOf(name);
    ASSERT_EQ(table->FieldDefs().Count(), static_cast<int>(fields.size()));
    for (int i = 0; i < table->FieldDefs().Count(); ++i) {
      const TVellumFieldDef& def = table->FieldDefs().Items(i);
      EXPECT_EQ(def.Name(), fields[static_cast<std::size_t>(i)].Name);
      EXPECT_EQ(def.DataType(), fields[static_cast<std::size_t>(i)].Type) << def.Name();
      EXPECT_EQ(def.Required(), fields[static_cast<std::size_t>(i)].Required) << def.Name();
      if (fields[static_cast<std::size_t>(i)].Type == ftString) {
        EXPECT_EQ(def.Size(), fields[static_cast<std::size_t>(i)].Size) << def.Name();
      }
    }
  }
  // A freshly made Albums table already has the wide Password column, so widening reports that it
  // did nothing.
  EXPECT_FALSE(WidenAlbumPasswords(Folder()));  // already wide
}

// A collection's photos are read through an index on CollectionId, not by
// stepping through the album's whole table: a new photo table has it, an
// older one gets it with its rows kept, and asking again changes nothing.
TEST_F(CatalogueTablesTest, PhotoTablesHaveAnIndexOnTheCollection) {
  const auto collection_index = [&](const std::string& name) {
    auto table = Table(name);
    table->IndexDefs().Update();
    return table->IndexDefs().GetIndexForFields("CollectionId", false) != nullptr;
  };
  // A photo table made by EnsureCatalogueTable comes with the CollectionId index, while
  // Collections has none.
  for (const char* name : {"Albums", "Collections", "Photos1"}) EnsureCatalogueTable(Folder(), name);
  EXPECT_TRUE(collection_index("Photos1"));
  EXPECT_FALSE(collection_index("Collections"));

  // Photos2 is built directly from the photo definitions, without the index, as an older table
  // would be. CollectionId is 11, 10, 11 for ids 1, 2, 3.
  auto old = Table("Photos2");
  for (const TCatalogueField& f : PhotoFields()) AddFieldDef(*old, f.Name, f.Type, f.Required, f.Size);
  old->CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
  old->Open();
  for (int i = 1; i <= 3; ++i) {
    old->Append();
    old->FieldByName("Id").SetAsInteger(i);
    old->FieldByName("CollectionId").SetAsInteger(10 + i % 2);
    old->FieldByName("FileDate").SetAsDateTime(45000);
    old->FieldByName("FileName").SetAsString("p" + std::to_string(i) + ".jpg");
    old->FieldByName("FileSize").SetAsFloat(1);
    old->FieldByName("Height").SetAsInteger(1);
    old->FieldByName("IsLocked").SetAsBoolean(false);
    old->FieldByName("IsStored").SetAsBoolean(false);
    old->FieldByName("Path").SetAsString("/p/");
    old->FieldByName("SortIndex").SetAsInteger(i);
    old->FieldByName("Width").SetAsInteger(1);
    old->Post();
  }
  old->Close();
  old.reset();
  EXPECT_FALSE(collection_index("Photos2"));
  // The second call must leave the existing index as it is and not fail.
  EnsureCollectionIndex(Folder(), "Photos2");
  EnsureCollectionIndex(Folder(), "Photos2");
  EXPECT_TRUE(collection_index("Photos2"));
  // Reading through the index proves both that the rows were kept and that the index is used:
  // CollectionId 10 (id 2) comes first, then 11 (ids 1 and 3), giving {2, 1, 3}.
  auto table = Table("Photos2");
  table->SetIndexFieldNames("CollectionId");
  table->Open();
  std::vector<int> ids;
  for (table->First(); !table->Eof(); table->Next()) ids.push_back(table->FieldByName("Id").AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{2, 1, 3}));
}

// Widening returns true when it changed the table and false once Password is already wide.
TEST_F(CatalogueTablesTest, AnOldNarrowPasswordColumnIsWidenedKeepingEveryRow) {
  MakeOldAlbums("Albums", 5);
  EXPECT_TRUE(WidenAlbumPasswords(Folder()));
  ExpectAlbumsWideWithRows(5);
  EXPECT_FALSE(WidenAlbumPasswords(Folder()));
}

TEST_F(CatalogueTablesTest, AWideningCutShortIsFinishedOnTheNextOpen) {
  // Cut while copying: the old table is whole, the copy partial.
  MakeOldAlbums("Albums", 4);
  // A one-row AlbumsWide next to a whole four-row Albums stands for a copy that was cut short. The
  // result must hold all four original rows, so the partial copy is not kept.
  MakeOldAlbums("AlbumsWide", 1);
  EXPECT_TRUE(WidenAlbumPasswords(Folder()));
  ExpectAlbumsWideWithRows(4);
  // Cut after the old table was deleted: the complete copy is the truth.
  Table("Albums")->DeleteTable();
  MakeOldAlbums("AlbumsWide", 3);
  EXPECT_TRUE(WidenAlbumPasswords(Folder()));
  ExpectAlbumsWideWithRows(3);
}

TEST_F(CatalogueTablesTest, AnOldPhotoTableIsWidenedAndItsCutCaptionsMadeWhole) {
  // As an older program made it: Caption 20 and Password 15 wide, every
  // caption stored as the engine stores a text that does not fit.
  auto photos = Table("Photos3");
  for (TCatalogueField f : PhotoFields()) {
    if (std::string(f.Name) == "Caption") f.Size = 20;
    if (std::string(f.Name) == "Password") f.Size = 15;
    AddFieldDef(*photos, f.Name, f.Type, f.Required, f.Size);
  }
  photos->CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
  // What the old column holds: the caption given cut to 20 bytes, blanks at
  // its end dropped, as the engine stores a text too long for a column.
  const struct {
    // Each row gives the file name, the text the narrow Caption column holds and the caption
    // expected after the repair. Rows 1 and 2 hold the file name cut to 20 bytes; row 2 also lost
    // the blank at its end. Row 3 fits. Row 4 holds a caption that is not the file name, and row 5
    // holds a file name of exactly 20 bytes.
    const char* file_name;
    const char* stored;
    const char* whole;  // what the widened table holds
  } rows[] = {
      {"a very long file name of a photo.jpg", "a very long file nam", "a very long file name of a photo.jpg"},
      {"a photo with a long name.jpg", "a photo with a long", "a photo with a long name.jpg"},
      {"short.jpg", "short.jpg", "short.jpg"},
      {"another long file name.jpg", "Typed by its owner", "Typed by its owner"},
      {"exactly twenty chars", "exactly twenty chars", "exactly twenty chars"},
  };
  photos->Open();
  int id = 0;
  for (const auto& r : rows) {
    photos->Append();
    photos->FieldByName("Id").SetAsInteger(++id);
    photos->FieldByName("CollectionId").SetAsInteger(1);
    photos->FieldByName("Caption").SetAsString(r.stored);
    photos->FieldByName("FileDate").SetAsDateTime(45000);
    photos->FieldByName("FileName").SetAsString(r.file_name);
    photos->FieldByName("FileSize").SetAsFloat(12);
    photos->FieldByName("Height").SetAsInteger(1);
    photos->FieldByName("IsLocked").SetAsBoolean(false);
    photos->FieldByName("IsStored").SetAsBoolean(false);
    photos->FieldByName("Path").SetAsString("/p/");
    photos->FieldByName("SortIndex").SetAsInteger(id);
    photos->FieldByName("Width").SetAsInteger(1);
    photos->Post();
  }
  photos->Close();

  // WidenPhotoTable returns the old Caption width, 20. RestoreCutCaptions needs that width to tell
  // which captions may have been cut.
  EXPECT_EQ(WidenPhotoTable(Folder(), "Photos3"), 20);
  photos = Table("Photos3");
  photos->FieldDefs().Update();
  EXPECT_EQ(photos->FieldDefs().Find("Caption").Size(), kPhotoCaptionSize);
  EXPECT_EQ(photos->FieldDefs().Find("Password").Size(), kPasswordHashSize);
  // Only captions equal to their file name cut to 20 bytes, with blanks at the end dropped, are
  // replaced by the whole name. Rows 1 and 2 qualify, so the count is 2; rows 3 and 5 already hold
  // their whole name, and row 4 keeps its own text.
  EXPECT_EQ(RestoreCutCaptions(Folder(), "Photos3", 20), 2);
  TVellumQuery query(nullptr);
  query.SetDatabaseName(Folder());
  query.SQL().Add("select Id, Caption, FileName from Photos3 order by Id");
  query.ExecSQL();
  for (const auto& r : rows) {
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName("Caption").AsString(), r.whole);
    EXPECT_EQ(query.FieldByName("FileName").AsString(), r.file_name);
    query.Next();
  }
  query.Close();
  // Wide already: nothing more to do; no copies of the old files are left.
  EXPECT_EQ(WidenPhotoTable(Folder(), "Photos3"), 0);
  EXPECT_EQ(WidenPhotoTable(Folder(), "Photos4"), 0);  // no such table
  // After widening, none of the .dbk, .ibk or .bbk copies of Photos3's files may be left in the
  // folder.
  for (const char* backup : {"Photos3.dbk", "Photos3.ibk", "Photos3.bbk"})
    EXPECT_FALSE(fs::exists(dir_.path() / backup)) << backup;
}

// CheckFitsColumn refuses a text longer than its column by throwing ETooLongForColumn, and never
// cuts the text. The exception's message must be TooLongText for the field's size.
TEST(CatalogueColumns, TextsLongerThanTheirColumnAreRefusedNotCut) {
  const struct {
    const char* field;
    std::string value;
    bool fits;
  } cases[] = {
      {"Caption", std::string(kPhotoCaptionSize, 'a'), true},
      {"Caption", std::string(kPhotoCaptionSize + 1, 'a'), false},
      {"Keywords", std::string(kPhotoKeywordsSize / 2, '\xC3'), true},
      {"Author", std::string(kPhotoAuthorSize + 1, 'a'), false},
      {"Path", std::string(kPhotoPathSize + 1, '/'), false},
      {"Note", std::string(10000, 'n'), true},  // a memo
      {"Nothing", std::string(10000, 'n'), true},
  };
  // Note is a memo with no fixed width, and a field that is not in the list ("Nothing") is not
  // refused either.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    if (c.fits) {
      EXPECT_NO_THROW(CheckFitsColumn(PhotoFields(), c.field, c.value));
      continue;
    }
    try {
      CheckFitsColumn(PhotoFields(), c.field, c.value);
      ADD_FAILURE() << "not refused";
    } catch (const ETooLongForColumn& e) {
      EXPECT_EQ(std::string(e.what()), TooLongText(c.field, FindCatalogueField(PhotoFields(), c.field)->Size));
    }
  }
  // The same rule holds for album and collection names, each against its own size constant.
  EXPECT_THROW(CheckFitsColumn(AlbumFields(), "Name", std::string(kAlbumNameSize + 1, 'a')), ETooLongForColumn);
  EXPECT_THROW(CheckFitsColumn(CollectionFields(), "Name", std::string(kCollectionNameSize + 1, 'a')),
               ETooLongForColumn);
}

}  // namespace
