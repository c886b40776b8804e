#pragma once
// The message texts of the engine's error codes and how they are filled
// from an error context. The table is the one place that holds the texts
// (translations would replace it); nothing here throws or locks.

#include <cstdint>
#include <string>
#include <vector>

#include "db/storage/engine_error.h"

namespace pictova::db {

// Context items a text's placeholders are filled from, in order.
enum TErrorContextItem : std::uint8_t {
  ctxTable,
  ctxDatabase,
  ctxField,
  ctxIndex,
  ctxMessage,
  ctxLine,
  ctxColumn,
  ctxOSError,
};

struct TErrorMessageEntry {
  std::uint16_t Code;
  const char* Text;               // "%s" takes a text item, "%u" a number item
  std::vector<TErrorContextItem> Items;
};

// Every code with a text, in ascending order.
const std::vector<TErrorMessageEntry>& ErrorMessageTable();

// The code's text filled from the context, cut to 254 bytes (never inside a
// UTF-8 character); "An unknown error occurred" for a code without a text.
std::string FormatErrorMessage(std::uint16_t code, const TEngineErrorContext& context);

}  // namespace pictova::db
