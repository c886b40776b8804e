#pragma once
// The SQL text of every catalogue statement, line by line as it is added to
// a query. Names of tables and columns are the catalogue's own; every value
// travels as a named parameter (":Name"), never inside the text. The one
// exception, the thumbnail filter, is built from an integer only.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace pictova::app {

using TSqlLines = std::vector<std::string>;

// `format` with each "%s" replaced by the next name, in order.
std::string SqlLine(const char* format, std::initializer_list<const char*> names);

// "Photos" followed by the album Id in decimal.
std::string PhotoTableName(std::int32_t album_id);

TSqlLines NextIdSql(const std::string& table);

TSqlLines AlbumDeleteSql();
TSqlLines AlbumUpdateSql();
TSqlLines AlbumInsertSql();
TSqlLines AlbumLoadAllSql();

TSqlLines CollectionDeleteSql();
TSqlLines CollectionUpdateSql();
TSqlLines CollectionInsertSql();
// Every album's collections in one pass, in SortIndex order (equal ones in
// table order); the catalogue load hands each row to its album.
TSqlLines CollectionLoadAllSql();

TSqlLines PhotoDeleteSql(const std::string& table);
TSqlLines PhotoUpdateSql(const std::string& table);
TSqlLines PhotoInsertSql(const std::string& table);
// Every photo of an album in one pass over its table, in table order: the
// catalogue load reads it as a live result (no copy of the rows), hands
// each row to its collection and puts each collection in SortIndex order
// itself, equal ones staying in table order as a sorted copy keeps them.
TSqlLines PhotoLoadForAlbumSql(const std::string& table);
// `column` is "Graphic" or "Thumbnail"; the Graphic read selects its row by
// the Id parameter, the Thumbnail read by the filter.
TSqlLines PhotoLoadBlobSql(const std::string& column, const std::string& table);
// The thumbnail loader's read: the rows of the CollectionId parameter's
// collection, through the collection index. Every column: it is read as a
// live result, and the engine cannot read a BLOB of a live result that
// selects only some columns.
TSqlLines PhotoCollectionThumbnailsSql(const std::string& table);
// Makes the index on CollectionId when the table lacks it.
TSqlLines PhotoCollectionIndexSql(const std::string& table);
TSqlLines PhotoExtractGraphicSql(const std::string& table);
// `stored`: the Graphic column is written too.
TSqlLines PhotoSaveImageSql(const std::string& table, bool stored);
TSqlLines PhotoBackupSql(const std::string& table);

// The thumbnail query's filter text: "id = " and the Id in decimal.
std::string ThumbnailFilter(std::int32_t photo_id);

}  // namespace pictova::app
