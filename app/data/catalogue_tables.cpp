/*
 * Defines the catalogue's table layouts and brings old tables on disk up to them. Three static
 * field lists drive the rest: table creation passes them to the engine, the Albums copy reads and
 * writes rows by their position in the list, and the photo widening compares each text column's
 * width on disk against them. WidenAlbumPasswords rebuilds Albums through a second table,
 * AlbumsWide, so that a crash at any step leaves files the next call can finish from.
 * WidenPhotoTable alters a photo table in place and hands RestoreCutCaptions the old Caption width
 * it needs.
 */
#include "app/data/catalogue_tables.h"

#include <optional>

#include "app/catalogue_columns.h"
#include "app/data/catalogue_statements.h"
#include "app/password_hash.h"
#include "db/components/field.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_query.h"
#include "db/components/vellum_table.h"

namespace pictova::app {

namespace {

using namespace pictova::db;

// The rewritten Albums table while the old one is replaced.
constexpr const char* kWideAlbums = "AlbumsWide";

// The component has no owner, so the returned pointer alone frees it; it is only bound to the
// folder and table name, not opened.
std::unique_ptr<TVellumTable> TableOn(const std::string& database, const std::string& name) {
  auto table = std::make_unique<TVellumTable>(nullptr);
  table->SetDatabaseName(database);
  table->SetTableName(name);
  return table;
}

// Definitions are added in the list's order, so the new table's columns follow that order.
void CreateWith(TVellumTable& table, const std::vector<TCatalogueField>& fields) {
  for (const TCatalogueField& f : fields) AddFieldDef(table, f.Name, f.Type, f.Required, f.Size);
  table.CreateTable(0, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "");
}

// One field's value, typed by the catalogue's definition.
struct TValue {
  // Only the member matching the field's type is set; Number carries both date-times and floats.
  bool Null = true;
  std::string Text;
  std::int32_t Integer = 0;
  bool Boolean = false;
  double Number = 0;
};

using TRow = std::vector<TValue>;

// Each row holds one TValue per entry of `fields`, in that order, so WriteRows must be given the
// same list; text and memo fields, the default case, are read as strings.
std::vector<TRow> ReadRows(TVellumTable& table, const std::vector<TCatalogueField>& fields) {
  std::vector<TRow> rows;
  table.Open();
  for (table.First(); !table.Eof(); table.Next()) {
    TRow row;
    for (const TCatalogueField& f : fields) {
      TField& field = table.FieldByName(f.Name);
      TValue value;
      value.Null = field.IsNull();
      if (!value.Null) {
        switch (f.Type) {
          case ftInteger:
            value.Integer = field.AsInteger();
            break;
          case ftBoolean:
            value.Boolean = field.AsBoolean();
            break;
          case ftDateTime:
            value.Number = field.AsDateTime();
            break;
          case ftFloat:
            value.Number = field.AsFloat();
            break;
          default:
            value.Text = field.AsString();
            break;
        }
      }
      row.push_back(value);
    }
    rows.push_back(std::move(row));
  }
  table.Close();
  return rows;
}

// Each row becomes its own Append and Post; a NULL value is cleared rather than written.
void WriteRows(TVellumTable& table, const std::vector<TCatalogueField>& fields, const std::vector<TRow>& rows) {
  table.Open();
  for (const TRow& row : rows) {
    table.Append();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      TField& field = table.FieldByName(fields[i].Name);
      // Matched by position, not by name: row[i] belongs to fields[i].
      const TValue& value = row[i];
      if (value.Null) {
        field.Clear();
        continue;
      }
      switch (fields[i].Type) {
        case ftInteger:
          field.SetAsInteger(value.Integer);
          break;
        case ftBoolean:
          field.SetAsBoolean(value.Boolean);
          break;
        case ftDateTime:
          field.SetAsDateTime(value.Number);
          break;
        case ftFloat:
          field.SetAsFloat(value.Number);
          break;
        default:
          field.SetAsString(value.Text);
          break;
      }
    }
    table.Post();
  }
  table.Close();
}

// Copies every row of `from` into a new table `to` (made wide), written
// through to disk.
void CopyInto(const std::string& database, TVellumTable& from, const std::string& to) {
  // All rows are held in memory before the target is touched, so `from` is closed again before any
  // table is deleted or made.
  const std::vector<TRow> rows = ReadRows(from, AlbumFields());
  auto target = TableOn(database, to);
  // A target left by an earlier, cut-short copy is dropped and made again empty, so rows never
  // double.
  if (target->Exists()) target->DeleteTable();
  CreateWith(*target, AlbumFields());
  // An alias over the same folder gives the writes a transaction; the target is pointed at it only
  // after creation, so only the rows are committed or rolled back.
  TVellumDatabase db(nullptr);
  db.SetDatabaseName("Widening");
  db.SetDirectory(database);
  db.Open();
  target->SetDatabaseName("Widening");
  db.StartTransaction();
  try {
    WriteRows(*target, AlbumFields(), rows);
    db.Commit(true);
  } catch (...) {
    db.Rollback();
    throw;
  }
  // The table component is freed before the database it writes through is closed.
  target.reset();
  db.Close();
}

// Refreshes the definitions from the file on disk, so a table widened since the component was made
// reads as wide.
bool IsWide(TVellumTable& albums) {
  albums.FieldDefs().Update();
  return albums.FieldDefs().Find("Password").Size() >= kPasswordHashSize;
}

}  // namespace

const std::vector<TCatalogueField>& AlbumFields() {
  // This order is the column order of a new table and the order of the TValues in a copied row.
  static const std::vector<TCatalogueField> kFields = {{"Id", ftInteger, true, 0},
                                                       {"IsLocked", ftBoolean, true, 0},
                                                       {"LastModified", ftDateTime, true, 0},
                                                       {"Name", ftString, true, kAlbumNameSize},
                                                       {"Note", ftMemo, false, 0},
                                                       {"Password", ftString, false, kPasswordHashSize},
                                                       {"SortIndex", ftInteger, true, 0}};
  return kFields;
}

const std::vector<TCatalogueField>& CollectionFields() {
  static const std::vector<TCatalogueField> kFields = {{"Id", ftInteger, true, 0},
                                                       {"AlbumId", ftInteger, true, 0},
                                                       {"IsLocked", ftBoolean, true, 0},
                                                       {"LastModified", ftDateTime, true, 0},
                                                       {"Name", ftString, true, kCollectionNameSize},
                                                       {"Note", ftMemo, false, 0},
                                                       {"ParentId", ftInteger, true, 0},
                                                       {"Password", ftString, false, kPasswordHashSize},
                                                       {"SortIndex", ftInteger, true, 0}};
  return kFields;
}

const std::vector<TCatalogueField>& PhotoFields() {
  static const std::vector<TCatalogueField> kFields = {{"Id", ftInteger, true, 0},
                                                       {"CollectionId", ftInteger, true, 0},
                                                       {"AudioFilename", ftString, false, kPhotoAudioFilenameSize},
                                                       {"Author", ftString, false, kPhotoAuthorSize},
                                                       {"Caption", ftString, false, kPhotoCaptionSize},
                                                       {"Date", ftDateTime, false, 0},
                                                       {"FileDate", ftDateTime, true, 0},
                                                       {"FileName", ftString, true, kPhotoFileNameSize},
                                                       {"FileSize", ftFloat, true, 0},
                                                       {"Footer", ftString, false, kPhotoFooterSize},
                                                       {"Graphic", ftGraphic, false, 0},
                                                       {"Header", ftString, false, kPhotoHeaderSize},
                                                       {"Height", ftInteger, true, 0},
                                                       {"IsLocked", ftBoolean, true, 0},
                                                       {"IsStored", ftBoolean, true, 0},
                                                       {"Keywords", ftString, false, kPhotoKeywordsSize},
                                                       {"Note", ftMemo, false, 0},
                                                       {"Password", ftString, false, kPasswordHashSize},
                                                       {"Path", ftString, true, kPhotoPathSize},
                                                       {"Rating", ftInteger, false, 0},
                                                       {"SortIndex", ftInteger, true, 0},
                                                       {"Thumbnail", ftGraphic, false, 0},
                                                       {"Width", ftInteger, true, 0}};
  return kFields;
}

// Any other name, a photo table's or a mistyped one alike, gets the photo fields: "Photos12" and
// "Albumz" both land on PhotoFields().
const std::vector<TCatalogueField>& CatalogueFieldsOf(const std::string& table) {
  if (table == "Albums") return AlbumFields();
  if (table == "Collections") return CollectionFields();
  return PhotoFields();
}

const TCatalogueField* FindCatalogueField(const std::vector<TCatalogueField>& fields, std::string_view name) {
  for (const TCatalogueField& f : fields)
    if (name == f.Name) return &f;
  return nullptr;
}

// Only ftString columns are checked, by the string's byte count; memo columns such as Note and
// names not in `fields` always pass. A value exactly Size bytes long passes; one byte more throws.
void CheckFitsColumn(const std::vector<TCatalogueField>& fields, std::string_view name, const std::string& value) {
  const TCatalogueField* field = FindCatalogueField(fields, name);
  if (field != nullptr && field->Type == ftString && value.size() > static_cast<std::size_t>(field->Size))
    throw ETooLongForColumn(TooLongText(field->Name, field->Size));
}

void AddFieldDef(TVellumTable& table, const std::string& name, TFieldType type, bool required, int size) {
  TVellumFieldDef& def = table.FieldDefs().AddFieldDef();
  def.SetName(name);
  def.SetDataType(type);
  def.SetRequired(required);
  // SetDataType gives the definition its type's default size; `size` is applied only where that
  // default is above 0.
  if (def.Size() > 0) def.SetSize(size);
}

bool EnsureCatalogueTable(const std::string& database, const std::string& table, const std::string& session_name) {
  auto component = TableOn(database, table);
  component->SetSessionName(session_name);
  // An existing table is left as it is, even with an older layout.
  if (component->Exists()) return false;
  const std::vector<TCatalogueField>& fields = CatalogueFieldsOf(table);
  CreateWith(*component, fields);
  // Comparing addresses works because each Fields function returns the same static list, so a
  // table gets the index exactly when CatalogueFieldsOf fell through to the photo fields.
  if (&fields == &PhotoFields()) EnsureCollectionIndex(database, table, session_name);
  return true;
}

int WidenPhotoTable(const std::string& database, const std::string& table) {
  auto photos = TableOn(database, table);
  if (!photos->Exists()) return 0;
  // Reloads the definitions from disk before the widths are compared.
  photos->FieldDefs().Update();
  int caption_width = 0;
  std::string alter;
  for (const TCatalogueField& f : PhotoFields()) {
    if (f.Type != ftString) continue;
    const int width = photos->FieldDefs().Find(f.Name).Size();
    // Caption's width is kept whether or not it needs widening, so the answer below can tell a
    // narrow caption from a wide one.
    if (std::string_view(f.Name) == "Caption") caption_width = width;
    if (width >= f.Size) continue;
    // Example: a Caption 40 wide and a too-narrow Password give " redefine Caption Caption
    // varchar(N), redefine Password Password varchar(M)", N and M being the definition's sizes, in
    // one statement.
    alter += alter.empty() ? " redefine " : ", redefine ";
    alter += std::string(f.Name) + " " + f.Name + " varchar(" + std::to_string(f.Size) + ")";
  }
  // The component is released before the statement runs, so this function holds nothing on the
  // table the engine rewrites.
  photos.reset();
  if (alter.empty()) return 0;
  // The engine's rewrite: the old table or the new one, whole, whatever
  // happens; no backup copies are left beside it.
  TVellumQuery query(nullptr);
  query.SetDatabaseName(database);
  query.SQL().Add("alter table " + table + alter + " nobackup");
  query.ExecSQL();
  // Only a Caption that was narrower yields a width; a rewrite for other columns alone answers 0,
  // and RestoreCutCaptions then does nothing.
  return caption_width < kPhotoCaptionSize ? caption_width : 0;
}

int RestoreCutCaptions(const std::string& database, const std::string& table, int old_width) {
  // 0 or less means Caption was never narrower, so no caption can have been cut.
  if (old_width <= 0) return 0;
  const auto width = static_cast<std::size_t>(old_width);
  std::vector<std::pair<std::int32_t, std::string>> restored;
  {
    TVellumQuery rows(nullptr);
    rows.SetDatabaseName(database);
    rows.SQL().Add("select Id, Caption, FileName from " + table);
    rows.ExecSQL();
    TField& id = rows.FieldByName("Id");
    TField& caption = rows.FieldByName("Caption");
    TField& file_name = rows.FieldByName("FileName");
    for (; !rows.Eof(); rows.Next()) {
      // The engine cut a text at the column's width and keeps no blanks at
      // its end: that is what a name cut from the file's name reads as.
      const std::string name = file_name.AsString();
      if (name.size() <= width) continue;
      // Example with width 6: "Beach 2020.jpg" cuts to "Beach ", the blank is dropped, and a
      // caption reading "Beach" gets the whole name back; a name of 6 bytes or fewer was skipped
      // above.
      std::string cut = name.substr(0, width);
      while (!cut.empty() && cut.back() == ' ') cut.pop_back();
      // A cut that is all blanks leaves an empty text, which never counts as a match.
      if (!cut.empty() && caption.AsString() == cut) restored.emplace_back(id.AsInteger(), name);
    }
  }
  // Each caption is its own parameterised update keyed by Id; a failure partway leaves the earlier
  // ones written and throws.
  for (const auto& [id, name] : restored) {
    TVellumQuery update(nullptr);
    update.SetDatabaseName(database);
    update.SQL().Add("update " + table + " set Caption = :Caption where Id = :Id");
    update.ParamByName("Caption").SetAsString(name);
    update.ParamByName("Id").SetAsInteger(id);
    update.ExecSQL();
  }
  return static_cast<int>(restored.size());
}

void EnsureCollectionIndex(const std::string& database, const std::string& photo_table,
                           const std::string& session_name) {
  TVellumQuery query(nullptr);
  // An empty name leaves the query on the default session.
  if (!session_name.empty()) query.SetSessionName(session_name);
  query.SetDatabaseName(database);
  for (const std::string& line : PhotoCollectionIndexSql(photo_table)) query.SQL().Add(line);
  query.ExecSQL();
}

bool WidenAlbumPasswords(const std::string& database) {
  auto albums = TableOn(database, "Albums");
  auto wide = TableOn(database, kWideAlbums);
  const bool albums_exist = albums->Exists();
  // Both tables present means a run stopped midway, and the Albums layout tells which copy is
  // whole: stopped during the first copy, Albums is still narrow and AlbumsWide is dropped and
  // redone; stopped while Albums was being refilled, Albums is already wide and AlbumsWide is
  // copied back again.
  if (wide->Exists()) {
    if (albums_exist && !IsWide(*albums)) {
      // The copy was cut short while the old table was still whole: again.
      wide->DeleteTable();
    } else {
      // The old table had gone: the copy is complete and is the truth.
      if (albums_exist) albums->DeleteTable();
      CopyInto(database, *wide, "Albums");
      wide->DeleteTable();
      return true;
    }
  }
  // No Albums at all, or one already wide, needs nothing here.
  if (!albums_exist || IsWide(*albums)) return false;
  // The old Albums is deleted only after AlbumsWide is complete on disk, so every stopping point
  // leaves at least one whole copy of the rows.
  CopyInto(database, *albums, kWideAlbums);
  albums->DeleteTable();
  // A fresh component over the table CopyInto just made; its rows go into a new Albums that
  // CopyInto creates with the wide Password.
  wide = TableOn(database, kWideAlbums);
  CopyInto(database, *wide, "Albums");
  wide->DeleteTable();
  return true;
}

}  // namespace pictova::app
