#pragma once
// TTableDefinition: everything a new or changed table is made from, as one
// value: its fields, its indexes (slot 0 primary, 1..SecondaryCount
// secondary, 31 the text index) and its table options. Creating a table,
// the SQL engine's CREATE and ALTER, the database components' field and
// index definitions and restructuring all take it. Checks and numbering
// happen where a definition is used; the value itself holds no rules.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/core/locale_id.h"
#include "db/core/string_routines.h"
#include "db/storage/field_descriptor.h"
#include "db/storage/index_descriptor.h"

namespace pictova::db {

// The index slots of a table definition: 0 primary, 1..30 secondary, 31 the
// text index.
using TIndexSlots = std::array<TIndexDescriptor, IndexSlotCount>;

// The table-wide options of a table.
struct TTableOptions {
  TLocaleID LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  // -1: none (stored as 0).
  std::int32_t LastAutoIncValue = -1;
  // A new table's sizes are rounded up to multiples of 8 before they are
  // checked.
  std::uint32_t BlobBlockSize = 512;
  std::uint32_t IndexPageSize = 4096;
  std::string Description;
  bool Encrypted = false;
  std::string Password;
  // Text-index parameters. No stop words given: the engine's defaults. An
  // empty set keeps the engine's default space or include characters.
  std::optional<std::vector<std::string>> StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
};

struct TTableDefinition {
  TTableDefinition() = default;
  explicit TTableDefinition(std::vector<TFieldDescriptor> fields, const TIndexSlots& indexes = {},
                            int secondaryCount = 0, TTableOptions options = {})
      : Fields(std::move(fields)), Indexes(indexes), SecondaryCount(secondaryCount), Options(std::move(options)) {}

  std::vector<TFieldDescriptor> Fields;
  TIndexSlots Indexes{};
  int SecondaryCount = 0;
  TTableOptions Options;

  int FieldCount() const { return static_cast<int>(Fields.size()); }
};

}  // namespace pictova::db
