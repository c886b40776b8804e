#pragma once
// The catalogue's statements as the application builds them: one line per
// format, each format filled with the names it names, added line by line
// to a query's SQL; parameters set by name with the typed setters. Shared
// by the query tests, the concurrency test and its writer process.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/components/vellum_query.h"
#include "db/core/calendar.h"

namespace pictova::db::components_test {

struct TTestPhoto {
  std::int32_t Id = 0;
  std::int32_t AlbumId = 1;
  std::int32_t CollectionId = 1;
  std::string Name;
  TDateTime Date = 0;
  TDateTime FileDate = 0;
  std::string FileName;
  double FileSize = 0;
  std::int32_t Height = 0;
  bool IsLocked = false;
  bool IsStored = false;
  std::string Path;
  std::int32_t Rating = 1;
  std::int32_t SortIndex = 0;
  std::vector<std::uint8_t> Thumbnail;
  std::int32_t Width = 0;
};

// "%s" in `format` filled in order.
std::string Line(const std::string& format, std::initializer_list<std::string_view> names);
void AddLines(TVellumQuery& query, const std::vector<std::string>& lines);

std::vector<std::string> AlbumInsertLines();
std::vector<std::string> AlbumUpdateLines();
std::vector<std::string> AlbumDeleteLines();
std::vector<std::string> AlbumLoadAllLines();
std::vector<std::string> CollectionInsertLines();
std::vector<std::string> CollectionUpdateLines();
std::vector<std::string> CollectionDeleteLines();
std::vector<std::string> CollectionLoadLines();
std::vector<std::string> PhotoInsertLines(std::int32_t albumId);
std::vector<std::string> PhotoUpdateLines(std::int32_t albumId);
std::vector<std::string> PhotoDeleteLines(std::int32_t albumId);
std::vector<std::string> PhotoLoadLines(std::int32_t albumId);
std::vector<std::string> PhotoSaveImageLines(std::int32_t albumId, bool stored);
std::vector<std::string> PhotoBackupLines(std::int32_t albumId);
std::vector<std::string> NextIdLines(const std::string& table);

// The parameters of the photo INSERT.
void SetPhotoInsertParams(TVellumQuery& query, const TTestPhoto& photo);
// The loader thread's insert: a session and a database component of its
// own, one transaction committed with a flush, rolled back on failure.
void InsertPhotoOnOwnSession(const std::string& folder, const TTestPhoto& photo);
// Albums 1 .. count ("Album n", sort index n) through a query.
void InsertNumberedAlbums(const std::string& folder, int count);
// NextId on the default session: largest Id plus 1, 1 for an empty table.
std::int32_t NextId(const std::string& folder, const std::string& table);

// A thumbnail of `size` bytes that depends on `seed` alone.
std::vector<std::uint8_t> ThumbnailBytes(std::int32_t seed, std::size_t size);
std::string DigestText(const std::vector<std::uint8_t>& bytes);

}  // namespace pictova::db::components_test
