#pragma once
// Test-only access to the table cursor's internals (its own operations that
// no other layer calls): page allocation, tree checks, BLOB bookkeeping and
// the like. Tests call TCursorTestAccess::Name(cursor, arguments...) where
// product code has no such call.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/cursor/data_cursor.h"
#include "db/storage/data_table.h"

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
  PICTOVA_CURSOR_INTERNAL(UsingKeyList)
  PICTOVA_CURSOR_INTERNAL(ValidateRecordConstraints)
  PICTOVA_CURSOR_INTERNAL(VerifyIndexSubtree)
  PICTOVA_CURSOR_INTERNAL(WriteLockTable)
  PICTOVA_CURSOR_INTERNAL(WriteUnlockTable)
#undef PICTOVA_CURSOR_INTERNAL

  static int CompareIntegers(std::int32_t a, std::int32_t b) { return TDataCursor::CompareIntegers(a, b); }
};

// Holds the open table's headers against its files on disk (nothing must
// wait to be written): "" when every file's header holds, else the check's
// log.
inline std::string FileHeaderFaults(TDataCursor& cursor) {
  bool blob = false;
  bool index = false;
  bool data = false;
  std::vector<std::string> log;
  cursor.SetLogHandler(&log, [](void* owner, const std::string& message) {
    static_cast<std::vector<std::string>*>(owner)->push_back(message);
  });
  cursor.Table()->CheckFileHeaders(&cursor, true, blob, index, data);
  cursor.SetLogHandler(nullptr, nullptr);
  if (blob && index && data) return "";
  std::string text = "header checks failed:";
  for (const std::string& line : log) text += " " + line + ";";
  return text;
}

}  // namespace pictova::db
