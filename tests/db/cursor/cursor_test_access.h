#pragma once
// Test-only access to the table cursor's internals (its own operations that
// no other layer calls): page allocation, tree checks, BLOB bookkeeping and
// the like. Tests call TCursorTestAccess::Name(cursor, arguments...) where
// product code has no such call.

#include <cstdint>
#include <utility>

#include "db/cursor/data_cursor.h"

namespace pictova::db {

class TCursorTestAccess {
 public:
#define PICTOVA_CURSOR_INTERNAL(Name)                                    \
  template <class... TArgs>                                              \
  static decltype(auto) Name(TDataCursor& cursor, TArgs&&... arguments) { \
    return cursor.Name(std::forward<TArgs>(arguments)...);               \
  }
  PICTOVA_CURSOR_INTERNAL(BlobBlocksForSize)
  PICTOVA_CURSOR_INTERNAL(CalcRecordHash)
  PICTOVA_CURSOR_INTERNAL(CheckBlobHandle)
  PICTOVA_CURSOR_INTERNAL(DiscardBuffers)
  PICTOVA_CURSOR_INTERNAL(FindBlobBuffer)
  PICTOVA_CURSOR_INTERNAL(FindKeyInIndex)
  PICTOVA_CURSOR_INTERNAL(FindTableFieldByName)
  PICTOVA_CURSOR_INTERNAL(FreeIndexPage)
  PICTOVA_CURSOR_INTERNAL(GetBlobBlockDataSize)
  PICTOVA_CURSOR_INTERNAL(GetCurrentRecordBuffer)
  PICTOVA_CURSOR_INTERNAL(GetKeyLength)
  PICTOVA_CURSOR_INTERNAL(IsTextIndexedField)
  PICTOVA_CURSOR_INTERNAL(NewIndexPage)
  PICTOVA_CURSOR_INTERNAL(OpenBlobCount)
  PICTOVA_CURSOR_INTERNAL(RangeActive)
  PICTOVA_CURSOR_INTERNAL(ReleaseRecordBlobs)
  PICTOVA_CURSOR_INTERNAL(ValidateRecordConstraints)
  PICTOVA_CURSOR_INTERNAL(VerifyIndexSubtree)
#undef PICTOVA_CURSOR_INTERNAL

  static int CompareIntegers(std::int32_t a, std::int32_t b) { return TDataCursor::CompareIntegers(a, b); }
};

}  // namespace pictova::db
