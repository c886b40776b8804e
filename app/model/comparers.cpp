/*
 * Each comparer turns one field into -1, 0 or 1. Names go through CompareText, and every other
 * field goes through Ascending, which needs only operator<.
 */
#include "app/model/comparers.h"

#include "app/string_utils.h"

namespace pictova::app {

namespace {

template <typename T>
int Ascending(T a, T b) {
  // Two values where neither is less count as equal, so a NaN size or date compares equal to
  // anything.
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int CompareByName(const TAlbumObject& a, const TAlbumObject& b) { return CompareText(a.Name, b.Name); }
int CompareBySortIndex(const TAlbumObject& a, const TAlbumObject& b) { return Ascending(a.SortIndex, b.SortIndex); }
int CompareByDate(const TAlbumPhoto& a, const TAlbumPhoto& b) { return Ascending(a.Date, b.Date); }
int CompareByFileDate(const TAlbumPhoto& a, const TAlbumPhoto& b) { return Ascending(a.FileDate, b.FileDate); }
int CompareByLastModified(const TAlbumPhoto& a, const TAlbumPhoto& b) {
  return Ascending(a.LastModified, b.LastModified);
}
int CompareByRating(const TAlbumPhoto& a, const TAlbumPhoto& b) { return Ascending(a.Rating, b.Rating); }
int CompareBySize(const TAlbumPhoto& a, const TAlbumPhoto& b) { return Ascending(a.FileSize, b.FileSize); }
// Orders by the file name, not by the caption in Name.
int CompareByFileName(const TAlbumPhoto& a, const TAlbumPhoto& b) { return CompareText(a.FileName(), b.FileName()); }

}  // namespace pictova::app
