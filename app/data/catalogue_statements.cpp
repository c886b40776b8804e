/*
 * Builds the SQL text of the catalogue's statements as lists of lines. SqlLine fills each "%s" of
 * a format with the next name, and AddEach repeats one format over several column names. Each *Sql
 * function assembles the lines of one statement; the photo statements take the per-album table
 * name that PhotoTableName makes. Parameters carry their column's name (":Name"), so values are
 * bound by column name.
 */
#include "app/data/catalogue_statements.h"

#include <stdexcept>

namespace pictova::app {

// Only "%s" is a placeholder; any other '%' is copied as it stands. Names are inserted verbatim
// and must match the placeholders one for one. For example, " where %s = :%s " with {"Id", "Id"}
// gives " where Id = :Id ", and a name too few or too many throws logic_error.
std::string SqlLine(const char* format, std::initializer_list<const char*> names) {
  std::string line;
  auto name = names.begin();
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (name == names.end()) throw std::logic_error("SqlLine: too few names");
      line += *name++;
      // Skips the 's' as well, so the loop's own increment moves past the whole placeholder.
      ++p;
    } else {
      line += *p;
    }
  }
  if (name != names.end()) throw std::logic_error("SqlLine: too many names");
  return line;
}

// Each album has its own photo table: album 7 gives "Photos7".
std::string PhotoTableName(std::int32_t album_id) { return "Photos" + std::to_string(album_id); }

namespace {

// One line of `format` per name; a format with two "%s" ("%s = :%s") gets
// the name in both places.
void AddEach(TSqlLines& lines, const char* format, std::initializer_list<const char*> names) {
  // Only the exact substring "%s = :%s" counts as two placeholders; any other format passed here
  // must hold exactly one "%s", or SqlLine throws.
  const bool twice = std::string(format).find("%s = :%s") != std::string::npos;
  for (const char* name : names) lines.push_back(twice ? SqlLine(format, {name, name}) : SqlLine(format, {name}));
}

}  // namespace

TSqlLines NextIdSql(const std::string& table) {
  return {SqlLine(" select max(%s) %s ", {"Id", "Id"}), SqlLine(" from %s ", {table.c_str()})};
}

TSqlLines AlbumDeleteSql() {
  return {SqlLine(" delete from %s ", {"Albums"}), SqlLine(" where %s = :%s ", {"Id", "Id"})};
}

TSqlLines AlbumUpdateSql() {
  // Every set line before the last ends in a comma and the SortIndex line does not, which keeps
  // the list well formed; Id appears only in the where clause.
  TSqlLines lines{SqlLine(" update %s ", {"Albums"}), SqlLine(" set %s = :%s, ", {"IsLocked", "IsLocked"})};
  AddEach(lines, " %s = :%s, ", {"LastModified", "Name", "Note", "Password"});
  lines.push_back(SqlLine(" %s = :%s ", {"SortIndex", "SortIndex"}));
  lines.push_back(SqlLine(" where %s = :%s ", {"Id", "Id"}));
  return lines;
}

// The columns and the parameters are listed in the same order, so the i-th column takes the i-th
// value.
TSqlLines AlbumInsertSql() {
  TSqlLines lines{SqlLine(" insert into %s ( ", {"Albums"})};
  AddEach(lines, " %s, ", {"Id", "IsLocked", "LastModified", "Name", "Note", "Password"});
  lines.push_back(SqlLine(" %s )", {"SortIndex"}));
  lines.push_back(SqlLine(" values ( :%s, ", {"Id"}));
  AddEach(lines, " :%s, ", {"IsLocked", "LastModified", "Name", "Note", "Password"});
  lines.push_back(SqlLine(" :%s ) ", {"SortIndex"}));
  return lines;
}

TSqlLines AlbumLoadAllSql() {
  // Rows whose Id is 0 or less are not loaded as albums.
  return {" select * ", SqlLine(" from %s ", {"Albums"}), " where id > 0 ", SqlLine(" order by %s ", {"SortIndex"})};
}

// Collection Ids are matched together with AlbumId, so deleting and updating always name the album
// as well as the Id.
TSqlLines CollectionDeleteSql() {
  return {SqlLine(" delete from %s ", {"Collections"}), SqlLine(" where %s = :%s ", {"AlbumId", "AlbumId"}),
          SqlLine(" and %s = :%s ", {"Id", "Id"})};
}

TSqlLines CollectionUpdateSql() {
  TSqlLines lines{SqlLine(" update %s ", {"Collections"}), SqlLine(" set %s = :%s, ", {"AlbumId", "AlbumId"})};
  AddEach(lines, " %s = :%s, ", {"IsLocked", "LastModified", "Name", "Note", "ParentId"});
  lines.push_back(SqlLine(" %s = :%s ", {"SortIndex", "SortIndex"}));
  lines.push_back(SqlLine(" where %s = :%s ", {"AlbumId", "AlbumId"}));
  lines.push_back(SqlLine(" and %s = :%s ", {"Id", "Id"}));
  return lines;
}

TSqlLines CollectionInsertSql() {
  TSqlLines lines{SqlLine(" insert into %s ( ", {"Collections"})};
  AddEach(lines, " %s, ", {"AlbumId", "Id", "IsLocked", "LastModified", "Name", "Note", "ParentId"});
  lines.push_back(SqlLine(" %s ) ", {"SortIndex"}));
  lines.push_back(SqlLine(" values ( :%s, ", {"AlbumId"}));
  AddEach(lines, " :%s, ", {"Id", "IsLocked", "LastModified", "Name", "Note", "ParentId"});
  lines.push_back(SqlLine(" :%s ) ", {"SortIndex"}));
  return lines;
}

TSqlLines CollectionLoadAllSql() {
  return {" select * ", SqlLine(" from %s ", {"Collections"}), SqlLine(" order by %s ", {"SortIndex"})};
}

TSqlLines PhotoDeleteSql(const std::string& table) {
  return {SqlLine(" delete from %s ", {table.c_str()}), SqlLine(" where %s = :%s ", {"Id", "Id"})};
}

// The update leaves out the file columns, Thumbnail and Graphic; those change only through
// PhotoSaveImageSql and PhotoBackupSql.
TSqlLines PhotoUpdateSql(const std::string& table) {
  TSqlLines lines{SqlLine(" update %s ", {table.c_str()}), SqlLine(" set %s = :%s, ", {"CollectionId", "CollectionId"})};
  AddEach(lines, " %s = :%s, ",
          {"Caption", "Author", "Date", "FileName", "Footer", "Header", "IsLocked", "Keywords", "Note", "Rating"});
  lines.push_back(SqlLine(" %s = :%s ", {"SortIndex", "SortIndex"}));
  lines.push_back(SqlLine(" where %s = :%s ", {"Id", "Id"}));
  return lines;
}

// Caption begins both lists, added to the values separately from AddEach, so the two orders still
// line up; Graphic is not inserted here.
TSqlLines PhotoInsertSql(const std::string& table) {
  TSqlLines lines{SqlLine(" insert into %s ( ", {table.c_str()})};
  AddEach(lines, " %s, ",
          {"Caption", "CollectionId", "Date", "FileDate", "FileName", "FileSize", "Height", "Id", "IsLocked",
           "IsStored", "Path", "Rating", "SortIndex", "Thumbnail"});
  lines.push_back(SqlLine(" %s ) ", {"Width"}));
  lines.push_back(SqlLine(" values ( :%s, ", {"Caption"}));
  AddEach(lines, " :%s, ",
          {"CollectionId", "Date", "FileDate", "FileName", "FileSize", "Height", "Id", "IsLocked", "IsStored", "Path",
           "Rating", "SortIndex", "Thumbnail"});
  lines.push_back(SqlLine(" :%s ) ", {"Width"}));
  return lines;
}

TSqlLines PhotoLoadForAlbumSql(const std::string& table) {
  return {" select * ", SqlLine(" from %s ", {table.c_str()})};
}

// For "Graphic", a single row is selected by Id. For any other column, every row of the table is
// read, each with its FileName and Id.
TSqlLines PhotoLoadBlobSql(const std::string& column, const std::string& table) {
  TSqlLines lines{SqlLine(" select %s, %s, %s ", {column.c_str(), "FileName", "Id"}),
                  SqlLine(" from %s ", {table.c_str()})};
  if (column == "Graphic") lines.push_back(SqlLine(" where %s = :%s ", {"Id", "Id"}));
  return lines;
}

TSqlLines PhotoCollectionThumbnailsSql(const std::string& table) {
  return {" select * ", SqlLine(" from %s ", {table.c_str()}),
          SqlLine(" where %s = :%s ", {"CollectionId", "CollectionId"})};
}

// "if not exists" lets this run on every table check without failing once the index exists.
TSqlLines PhotoCollectionIndexSql(const std::string& table) {
  return {SqlLine(" create index if not exists %s ", {"ByCollection"}),
          SqlLine(" on %s ( %s ) ", {table.c_str(), "CollectionId"})};
}

TSqlLines PhotoExtractGraphicSql(const std::string& table) {
  return {SqlLine(" select %s, %s ", {"Graphic", "FileName"}), SqlLine(" from %s ", {table.c_str()}),
          SqlLine(" where %s = :%s ", {"Id", "Id"})};
}

// A stored photo also rewrites its Graphic column; for an unstored one, only the sizes, date and
// thumbnail in the row change.
TSqlLines PhotoSaveImageSql(const std::string& table, bool stored) {
  TSqlLines lines{SqlLine(" update %s ", {table.c_str()}), SqlLine(" set %s = :%s, ", {"FileDate", "FileDate"})};
  AddEach(lines, " %s = :%s, ", {"FileSize", "Height", "Width"});
  if (stored) lines.push_back(SqlLine(" %s = :%s, ", {"Graphic", "Graphic"}));
  lines.push_back(SqlLine(" %s = :%s ", {"Thumbnail", "Thumbnail"}));
  lines.push_back(SqlLine(" where %s = :%s ", {"Id", "Id"}));
  return lines;
}

// The Graphic column and IsStored are set in the same statement.
TSqlLines PhotoBackupSql(const std::string& table) {
  return {SqlLine(" update %s ", {table.c_str()}), SqlLine(" set %s = :%s, ", {"Graphic", "Graphic"}),
          SqlLine(" %s = :%s ", {"IsStored", "IsStored"}), SqlLine(" where %s = :%s ", {"Id", "Id"})};
}

// A filter expression on the photo's Id: 12 gives "id = 12".
std::string ThumbnailFilter(std::int32_t photo_id) { return "id = " + std::to_string(photo_id); }

}  // namespace pictova::app
