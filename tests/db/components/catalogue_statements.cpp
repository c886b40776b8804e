/*
 * Builds the SQL texts the catalogue tests run against the Albums, Collections and per-album
 * Photos tables, one text line per entry, and adds helpers that bind photo parameters, insert a
 * photo inside its own session and transaction, fill numbered albums, find the next free Id, and
 * make repeatable thumbnail bytes with their MD5 digest. The builders only return lines; AddLines
 * appends them to a query's SQL, and every parameter the lines name must be set before ExecSQL or
 * Open.
 */
#include "catalogue_statements.h"

#include <memory>

#include "db/components/database_error.h"
#include "db/components/stream.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_session.h"
#include "db/core/md5.h"

namespace pictova::db::components_test {

namespace {

// For the column = parameter form: each name is passed twice, once for the column and once for the
// parameter.
std::vector<std::string> Repeat(const std::string& format, std::initializer_list<const char*> names) {
  std::vector<std::string> lines;
  for (const char* name : names) lines.push_back(Line(format, {name, name}));
  return lines;
}

void Append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

// Photos live in one table per album: album 3 uses Photos3.
std::string Photos(std::int32_t albumId) { return "Photos" + std::to_string(albumId); }

}  // namespace

std::string Line(const std::string& format, std::initializer_list<std::string_view> names) {
  return FormatText(format, names);
}

void AddLines(TVellumQuery& query, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) query.SQL().Add(line);
}

// The column list and the values list follow the same name order with SortIndex last, so column k
// pairs with parameter k.
std::vector<std::string> AlbumInsertLines() {
  std::vector<std::string> lines{Line(" insert into %s ( ", {"Albums"})};
  for (const char* name : {"Id", "IsLocked", "LastModified", "Name", "Note", "Password"})
    lines.push_back(Line(" %s, ", {name}));
  lines.push_back(Line(" %s )", {"SortIndex"}));
  lines.push_back(Line(" values ( :%s, ", {"Id"}));
  for (const char* name : {"IsLocked", "LastModified", "Name", "Note", "Password"})
    lines.push_back(Line(" :%s, ", {name}));
  lines.push_back(Line(" :%s ) ", {"SortIndex"}));
  return lines;
}

std::vector<std::string> AlbumUpdateLines() {
  std::vector<std::string> lines{Line(" update %s ", {"Albums"}), Line(" set %s = :%s, ", {"IsLocked", "IsLocked"})};
  Append(lines, Repeat(" %s = :%s, ", {"LastModified", "Name", "Note", "Password"}));
  lines.push_back(Line(" %s = :%s ", {"SortIndex", "SortIndex"}));
  lines.push_back(Line(" where %s = :%s ", {"Id", "Id"}));
  return lines;
}

std::vector<std::string> AlbumDeleteLines() {
  return {Line(" delete from %s ", {"Albums"}), Line(" where %s = :%s ", {"Id", "Id"})};
}

std::vector<std::string> AlbumLoadAllLines() {
  return {" select * ", Line(" from %s ", {"Albums"}), " where id > 0 ", Line(" order by %s ", {"SortIndex"})};
}

std::vector<std::string> CollectionInsertLines() {
  std::vector<std::string> lines{Line(" insert into %s ( ", {"Collections"})};
  for (const char* name : {"AlbumId", "Id", "IsLocked", "LastModified", "Name", "Note", "ParentId"})
    lines.push_back(Line(" %s, ", {name}));
  lines.push_back(Line(" %s ) ", {"SortIndex"}));
  lines.push_back(Line(" values ( :%s, ", {"AlbumId"}));
  for (const char* name : {"Id", "IsLocked", "LastModified", "Name", "Note", "ParentId"})
    lines.push_back(Line(" :%s, ", {name}));
  lines.push_back(Line(" :%s ) ", {"SortIndex"}));
  return lines;
}

std::vector<std::string> CollectionUpdateLines() {
  std::vector<std::string> lines{Line(" update %s ", {"Collections"}), Line(" set %s = :%s, ", {"AlbumId", "AlbumId"})};
  Append(lines, Repeat(" %s = :%s, ", {"IsLocked", "LastModified", "Name", "Note", "ParentId"}));
  lines.push_back(Line(" %s = :%s ", {"SortIndex", "SortIndex"}));
  // Collections are matched on both AlbumId and Id, so update and delete each carry both
  // conditions.
  lines.push_back(Line(" where %s = :%s ", {"AlbumId", "AlbumId"}));
  lines.push_back(Line(" and %s = :%s ", {"Id", "Id"}));
  return lines;
}

std::vector<std::string> CollectionDeleteLines() {
  return {Line(" delete from %s ", {"Collections"}), Line(" where %s = :%s ", {"AlbumId", "AlbumId"}),
          Line(" and %s = :%s ", {"Id", "Id"})};
}

std::vector<std::string> CollectionLoadLines() {
  return {" select * ", Line(" from %s ", {"Collections"}), Line(" where %s = :%s ", {"AlbumId", "AlbumId"}),
          Line(" order by %s ", {"SortIndex"})};
}

std::vector<std::string> PhotoInsertLines(std::int32_t albumId) {
  std::vector<std::string> lines{Line(" insert into %s ( ", {Photos(albumId)})};
  static const char* const names[] = {"Caption", "CollectionId", "Date", "FileDate", "FileName",
                                      "FileSize", "Height", "Id", "IsLocked", "IsStored",
                                      "Path", "Rating", "SortIndex", "Thumbnail"};
  for (const char* name : names) lines.push_back(Line(" %s, ", {name}));
  lines.push_back(Line(" %s ) ", {"Width"}));
  lines.push_back(Line(" values ( :%s, ", {"Caption"}));
  for (const char* name : names) {
    // Caption already opens the values list above, so the loop skips it; both lists then hold the
    // same 15 names in the same order.
    if (std::string(name) != "Caption") lines.push_back(Line(" :%s, ", {name}));
  }
  lines.push_back(Line(" :%s ) ", {"Width"}));
  return lines;
}

std::vector<std::string> PhotoUpdateLines(std::int32_t albumId) {
  std::vector<std::string> lines{Line(" update %s ", {Photos(albumId)}),
                                 Line(" set %s = :%s, ", {"CollectionId", "CollectionId"})};
  // The update sets descriptive columns, including Author, Footer, Header, Keywords and Note that
  // the insert leaves unset, but not Thumbnail or FileSize.
  Append(lines, Repeat(" %s = :%s, ", {"Caption", "Author", "Date", "FileName", "Footer", "Header", "IsLocked",
                                       "Keywords", "Note", "Rating"}));
  lines.push_back(Line(" %s = :%s ", {"SortIndex", "SortIndex"}));
  lines.push_back(Line(" where %s = :%s ", {"Id", "Id"}));
  return lines;
}

std::vector<std::string> PhotoDeleteLines(std::int32_t albumId) {
  return {Line(" delete from %s ", {Photos(albumId)}), Line(" where %s = :%s ", {"Id", "Id"})};
}

std::vector<std::string> PhotoLoadLines(std::int32_t albumId) {
  // Loads the listed columns only, so neither Thumbnail nor Graphic is read.
  std::vector<std::string> lines{Line(" select %s, ", {"AudioFilename"})};
  for (const char* name : {"Author", "Caption", "Date", "FileDate", "FileName", "FileSize", "Footer", "Header",
                           "Height", "Id", "IsLocked", "IsStored", "Keywords", "Note", "Password", "Path", "Rating",
                           "SortIndex"})
    lines.push_back(Line(" %s, ", {name}));
  lines.push_back(Line(" %s  ", {"Width"}));
  lines.push_back(Line(" from %s ", {Photos(albumId)}));
  lines.push_back(Line(" where %s = :%s ", {"CollectionId", "CollectionId"}));
  lines.push_back(Line(" order by %s ", {"SortIndex"}));
  return lines;
}

std::vector<std::string> PhotoSaveImageLines(std::int32_t albumId, bool stored) {
  std::vector<std::string> lines{Line(" update %s ", {Photos(albumId)}),
                                 Line(" set %s = :%s, ", {"FileSize", "FileSize"})};
  Append(lines, Repeat(" %s = :%s, ", {"Height", "Width"}));
  // Graphic is in the text only when stored is true, so the caller binds a Graphic parameter only
  // in that case.
  if (stored) lines.push_back(Line(" %s = :%s, ", {"Graphic", "Graphic"}));
  lines.push_back(Line(" %s = :%s ", {"Thumbnail", "Thumbnail"}));
  lines.push_back(Line(" where %s = :%s ", {"Id", "Id"}));
  return lines;
}

std::vector<std::string> PhotoBackupLines(std::int32_t albumId) {
  return {Line(" update %s ", {Photos(albumId)}), Line(" set %s = :%s, ", {"Graphic", "Graphic"}),
          Line(" %s = :%s ", {"IsStored", "IsStored"}), Line(" where %s = :%s ", {"Id", "Id"})};
}

std::vector<std::string> NextIdLines(const std::string& table) {
  // The max is aliased to Id, so NextId reads it as FieldByName("Id").
  return {Line(" select max(%s) %s ", {"Id", "Id"}), Line(" from %s ", {table})};
}

void SetPhotoInsertParams(TVellumQuery& query, const TTestPhoto& photo) {
  // The photo's Name is stored as its Caption.
  query.ParamByName("Caption").SetAsString(photo.Name);
  query.ParamByName("CollectionId").SetAsInteger(photo.CollectionId);
  query.ParamByName("Date").SetAsDateTime(photo.Date);
  query.ParamByName("FileDate").SetAsDateTime(photo.FileDate);
  query.ParamByName("FileName").SetAsString(photo.FileName);
  query.ParamByName("FileSize").SetAsFloat(photo.FileSize);
  query.ParamByName("Height").SetAsInteger(photo.Height);
  query.ParamByName("Id").SetAsInteger(photo.Id);
  query.ParamByName("IsLocked").SetAsBoolean(photo.IsLocked);
  query.ParamByName("IsStored").SetAsBoolean(photo.IsStored);
  query.ParamByName("Path").SetAsString(photo.Path);
  query.ParamByName("Rating").SetAsInteger(photo.Rating);
  query.ParamByName("SortIndex").SetAsInteger(photo.SortIndex);
  // The thumbnail goes in through a memory stream over the photo's bytes, bound as a graphic blob.
  TMemoryStream thumbnail(photo.Thumbnail);
  query.ParamByName("Thumbnail").LoadFromStream(thumbnail, ftGraphic);
  query.ParamByName("Width").SetAsInteger(photo.Width);
}

void InsertPhotoOnOwnSession(const std::string& folder, const TTestPhoto& photo) {
  auto session = std::make_unique<TVellumSession>(nullptr);
  // A session name built from the photo's Id, so inserts for different photos each get their own
  // session.
  session->SetSessionName("InsertPhotoSession" + std::to_string(photo.Id));
  auto database = std::make_unique<TVellumDatabase>(nullptr);
  database->SetSessionName(session->SessionName());
  // The database alias is Photos<AlbumId> over the folder; the query reaches it by alias and
  // session name, not by object.
  database->SetDatabaseName("Photos" + std::to_string(photo.AlbumId));
  database->SetDirectory(folder);
  database->SetConnected(true);
  auto query = std::make_unique<TVellumQuery>(nullptr);
  query->SetSessionName(session->SessionName());
  query->SetDatabaseName(database->DatabaseName());
  AddLines(*query, PhotoInsertLines(photo.AlbumId));
  SetPhotoInsertParams(*query, photo);
  // The insert and the commit run as one transaction; on any exception a still open transaction is
  // rolled back and the exception passed on.
  database->StartTransaction();
  try {
    query->ExecSQL();
    database->Commit(true);
  } catch (...) {
    // A commit that failed may have ended the transaction itself: the
    // error reported is the first one.
    if (database->InTransaction()) database->Rollback();
    throw;
  }
  // Released query first, then database, then session, the reverse of their creation.
  query.reset();
  database.reset();
  session.reset();
}

void InsertNumberedAlbums(const std::string& folder, int count) {
  TVellumQuery insert(nullptr);
  // Here the folder itself is the database name, with no session or alias set up.
  insert.SetDatabaseName(folder);
  AddLines(insert, {"insert into Albums (Id, IsLocked, LastModified, Name, SortIndex)",
                    " values (:Id, false, :When, :Name, :Id)"});
  for (int id = 1; id <= count; ++id) {
    insert.ParamByName("Id").SetAsInteger(id);
    // LastModified grows with the Id, album 1 gets 45001 and album 2 45002; a count of 0 or less
    // inserts nothing.
    insert.ParamByName("When").SetAsDateTime(45000 + id);
    insert.ParamByName("Name").SetAsString("Album " + std::to_string(id));
    insert.ExecSQL();
  }
}

std::int32_t NextId(const std::string& folder, const std::string& table) {
  TVellumQuery query(nullptr);
  query.SetDatabaseName(folder);
  AddLines(query, NextIdLines(table));
  query.Open();
  // Without a row the first Id is 1; otherwise one past the largest, so Ids 1, 2 and 5 give 6.
  return query.IsEmpty() ? 1 : query.FieldByName("Id").AsInteger() + 1;
}

std::vector<std::uint8_t> ThumbnailBytes(std::int32_t seed, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // The seed is spread by a multiplication before the linear congruential steps, all wrapping
  // modulo 2^32; each byte takes bits 16 to 23 of the new state, so the same seed and size give
  // the same bytes.
  std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u + 12345u;
  for (std::uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

std::string DigestText(const std::vector<std::uint8_t>& bytes) {
  TMD5Digest digest{};
  // Formats the 16-byte MD5 as 32 lowercase hex digits, high nibble first.
  MD5DigestBuffer(bytes.data(), bytes.size(), digest);
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    text += hex[byte >> 4];
    text += hex[byte & 15];
  }
  return text;
}

}  // namespace pictova::db::components_test
