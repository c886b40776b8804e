#pragma once
// The catalogue's tables: Albums, Collections and one photo table per album
// ("Photos" and the album's Id), their field definitions, and making them
// on first use. Password columns hold a hash (kPasswordHashSize); an old
// catalogue whose Albums.Password is narrower gets the column widened on
// open, its rows kept (WidenAlbumPasswords); an old photo table's narrower
// text columns (Caption, Password) likewise (WidenPhotoTable), and the
// captions the narrow column cut from their file names get them back
// (RestoreCutCaptions).
//
// Every function uses the default session unless it is given one, and
// throws the components' errors (EVellumEngineError, EDatabaseError).

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/field_type.h"

namespace pictova::db {
class TVellumTable;
}

namespace pictova::app {

struct TCatalogueField {
  const char* Name;
  db::TFieldType Type;
  bool Required;
  int Size;  // characters of a string field
};

const std::vector<TCatalogueField>& AlbumFields();
const std::vector<TCatalogueField>& CollectionFields();
const std::vector<TCatalogueField>& PhotoFields();
// The fields of a table by its name (a photo table's for "Photos" + Id).
const std::vector<TCatalogueField>& CatalogueFieldsOf(const std::string& table);

// The field of that name, or nullptr.
const TCatalogueField* FindCatalogueField(const std::vector<TCatalogueField>& fields, std::string_view name);

// A text refused by its column: nothing is stored cut.
class ETooLongForColumn : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Throws ETooLongForColumn (TooLongText) when `value` is longer than the
// string field `name` of `fields` holds.
void CheckFitsColumn(const std::vector<TCatalogueField>& fields, std::string_view name, const std::string& value);

// Adds one field definition: name, type (with its default size), required,
// and the size where the type carries one.
void AddFieldDef(db::TVellumTable& table, const std::string& name, db::TFieldType type, bool required, int size);

// Makes the table in `database` (a folder) when it is missing, with locale
// 0, version 1.0, no encryption, index pages of 4096 and BLOB blocks of 512
// bytes; a photo table with its collection index. True when it was made.
bool EnsureCatalogueTable(const std::string& database, const std::string& table,
                          const std::string& session_name = "");

// Brings the text columns of the photo table `table` up to the widths of
// its definition in one ALTER TABLE (the engine's rewrite leaves the old
// table or the new one whole, whatever happens). Answers the width Caption
// had when it was narrower, else 0 (also for a table that does not exist).
int WidenPhotoTable(const std::string& database, const std::string& table);
// Gives every photo of `table` whose caption is its file name cut to
// `old_width` bytes the whole file name back; answers how many.
int RestoreCutCaptions(const std::string& database, const std::string& table, int old_width);
// The index on a photo table's CollectionId, through which one
// collection's rows are read without stepping through the whole album.
// Made with the table; an older table gets it here (the statement opens the
// table exclusively only when the index is missing).
void EnsureCollectionIndex(const std::string& database, const std::string& photo_table,
                           const std::string& session_name = "");

// Widens Albums.Password to hold a hash, keeping every row; also finishes a
// widening a crash interrupted. True when the table was rewritten.
bool WidenAlbumPasswords(const std::string& database);

}  // namespace pictova::app
