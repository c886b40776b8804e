// The statement texts, exactly as the catalogue sends them.

#include "app/data/catalogue_statements.h"
#include "app/password_hash.h"
#include "support/test_support.h"

namespace {

using namespace pictova::app;

// Flattens a statement into one string by appending "|" after every line, so each expected text
// ends in "|" and its line breaks read as " | ". For example, the lines " select max(Id) Id " and
// " from Photos3 " give " select max(Id) Id | from Photos3 |"; an empty list gives "".
std::string Joined(const TSqlLines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "|";
  return text;
}

// Each case pairs a builder's lines with the exact joined text, so any change in spacing, column
// order or the way a statement is split into lines fails here. The two blob loads differ: the
// Thumbnail load has no where clause, while the Graphic load filters by :Id.
TEST(CatalogueStatements, TextsLineByLine) {
  struct Case {
    TSqlLines lines;
    const char* text;
  } cases[] = {
      {NextIdSql("Photos3"), " select max(Id) Id | from Photos3 |"},
      {AlbumDeleteSql(), " delete from Albums | where Id = :Id |"},
      {AlbumUpdateSql(),
       " update Albums | set IsLocked = :IsLocked, | LastModified = :LastModified, | Name = :Name, | Note = :Note, |"
       " Password = :Password, | SortIndex = :SortIndex | where Id = :Id |"},
      {AlbumInsertSql(),
       " insert into Albums ( | Id, | IsLocked, | LastModified, | Name, | Note, | Password, | SortIndex )|"
       " values ( :Id, | :IsLocked, | :LastModified, | :Name, | :Note, | :Password, | :SortIndex ) |"},
      {AlbumLoadAllSql(), " select * | from Albums | where id > 0 | order by SortIndex |"},
      {CollectionDeleteSql(), " delete from Collections | where AlbumId = :AlbumId | and Id = :Id |"},
      {CollectionUpdateSql(),
       " update Collections | set AlbumId = :AlbumId, | IsLocked = :IsLocked, | LastModified = :LastModified, |"
       " Name = :Name, | Note = :Note, | ParentId = :ParentId, | SortIndex = :SortIndex | where AlbumId = :AlbumId |"
       " and Id = :Id |"},
      {CollectionInsertSql(),
       " insert into Collections ( | AlbumId, | Id, | IsLocked, | LastModified, | Name, | Note, | ParentId, |"
       " SortIndex ) | values ( :AlbumId, | :Id, | :IsLocked, | :LastModified, | :Name, | :Note, | :ParentId, |"
       " :SortIndex ) |"},
      {CollectionLoadAllSql(), " select * | from Collections | order by SortIndex |"},
      {PhotoDeleteSql("Photos12"), " delete from Photos12 | where Id = :Id |"},
      {PhotoUpdateSql("Photos1"),
       " update Photos1 | set CollectionId = :CollectionId, | Caption = :Caption, | Author = :Author, | Date = :Date, |"
       " FileName = :FileName, | Footer = :Footer, | Header = :Header, | IsLocked = :IsLocked, | Keywords = :Keywords, "
       "|"
       " Note = :Note, | Rating = :Rating, | SortIndex = :SortIndex | where Id = :Id |"},
      {PhotoInsertSql("Photos1"),
       " insert into Photos1 ( | Caption, | CollectionId, | Date, | FileDate, | FileName, | FileSize, | Height, | Id, |"
       " IsLocked, | IsStored, | Path, | Rating, | SortIndex, | Thumbnail, | Width ) | values ( :Caption, |"
       " :CollectionId, | :Date, | :FileDate, | :FileName, | :FileSize, | :Height, | :Id, | :IsLocked, | :IsStored, |"
       " :Path, | :Rating, | :SortIndex, | :Thumbnail, | :Width ) |"},
      {PhotoLoadForAlbumSql("Photos2"), " select * | from Photos2 |"},
      {PhotoLoadBlobSql("Thumbnail", "Photos2"), " select Thumbnail, FileName, Id | from Photos2 |"},
      {PhotoLoadBlobSql("Graphic", "Photos2"), " select Graphic, FileName, Id | from Photos2 | where Id = :Id |"},
      {PhotoExtractGraphicSql("Photos2"), " select Graphic, FileName | from Photos2 | where Id = :Id |"},
      {PhotoCollectionThumbnailsSql("Photos2"), " select * | from Photos2 | where CollectionId = :CollectionId |"},
      {PhotoCollectionIndexSql("Photos2"), " create index if not exists ByCollection | on Photos2 ( CollectionId ) |"},
      {PhotoSaveImageSql("Photos2", false),
       " update Photos2 | set FileDate = :FileDate, | FileSize = :FileSize, | Height = :Height, | Width = :Width, |"
       " Thumbnail = :Thumbnail | where Id = :Id |"},
      {PhotoSaveImageSql("Photos2", true),
       " update Photos2 | set FileDate = :FileDate, | FileSize = :FileSize, | Height = :Height, | Width = :Width, |"
       " Graphic = :Graphic, | Thumbnail = :Thumbnail | where Id = :Id |"},
      {PhotoBackupSql("Photos2"),
       " update Photos2 | set Graphic = :Graphic, | IsStored = :IsStored | where Id = :Id |"},
  };
  // Whole strings are compared, so a failure shows the full expected and actual statement side by
  // side.
  for (const Case& c : cases) EXPECT_EQ(Joined(c.lines), c.text);
  // The filter puts the id into the text as given, sign and all: 42 gives "id = 42" and -7 gives
  // "id = -7".
  EXPECT_EQ(ThumbnailFilter(42), "id = 42");
  EXPECT_EQ(ThumbnailFilter(-7), "id = -7");
  // A photo table's name is "Photos" with the number appended, as in the names the builders above
  // receive.
  EXPECT_EQ(PhotoTableName(12), "Photos12");
}

// Two hashes of the same password differ, so a stored password can only be checked through
// VerifyCataloguePassword, never by comparing it with a fresh hash.
TEST(CataloguePasswords, StoredAsSaltedHashesAndCheckedAgainstThem) {
  const std::string first = HashCataloguePassword("secret");
  const std::string second = HashCataloguePassword("secret");
  EXPECT_TRUE(IsPasswordHash(first));
  EXPECT_EQ(first.find("secret"), std::string::npos);
  EXPECT_NE(first, second);  // salted
  // The hash with one character more must still fit in kPasswordHashSize, the width the catalogue
  // tables test expects for the Password column.
  EXPECT_LE(first.size() + 1, static_cast<std::size_t>(kPasswordHashSize));
  EXPECT_TRUE(VerifyCataloguePassword(first, "secret"));
  // Blanks around the typed text are ignored, but letter case is not: "Secret" is refused.
  EXPECT_TRUE(VerifyCataloguePassword(first, "  secret "));  // blanks around never counted
  EXPECT_FALSE(VerifyCataloguePassword(first, "Secret"));
  EXPECT_FALSE(VerifyCataloguePassword(first, ""));
  // A password of only blanks hashes to "", and an empty stored value accepts nothing, not even
  // "".
  EXPECT_EQ(HashCataloguePassword("   "), "");
  EXPECT_FALSE(VerifyCataloguePassword("", ""));
  // An old catalogue's clear text still opens until it is converted.
  EXPECT_FALSE(IsPasswordHash("secret"));
  // A stored value that is not a hash is compared as clear text, so only the exact text matches
  // and "secret2" fails.
  EXPECT_TRUE(VerifyCataloguePassword("secret", "secret"));
  EXPECT_FALSE(VerifyCataloguePassword("secret", "secret2"));
}

}  // namespace
