#pragma once
// Orderings the editors sort with: negative, zero or positive. Names compare
// with ASCII letters folded (CompareText); the rest compare numbers
// ascending. Sorting with them is not stable: equal keys keep no order.

#include "app/model/album_object.h"
#include "app/model/album_photo.h"

namespace pictova::app {

int CompareByName(const TAlbumObject& a, const TAlbumObject& b);       // albums, photos
int CompareBySortIndex(const TAlbumObject& a, const TAlbumObject& b);  // collections
int CompareByDate(const TAlbumPhoto& a, const TAlbumPhoto& b);
int CompareByFileDate(const TAlbumPhoto& a, const TAlbumPhoto& b);
int CompareByLastModified(const TAlbumPhoto& a, const TAlbumPhoto& b);
int CompareByRating(const TAlbumPhoto& a, const TAlbumPhoto& b);
int CompareBySize(const TAlbumPhoto& a, const TAlbumPhoto& b);
int CompareByFileName(const TAlbumPhoto& a, const TAlbumPhoto& b);

}  // namespace pictova::app
