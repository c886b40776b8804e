#pragma once

#include <cstdint>

namespace pictova::db {

// A table's contents as its change counters (every flushed change of a file
// moves its counter) and record counts tell them: what is kept from one
// read of the table to the next is checked against it.
struct TTableContents {
  const void* Table = nullptr;
  std::int32_t DataChanges = 0;
  std::int32_t IndexChanges = 0;
  std::int32_t BlobChanges = 0;
  std::int32_t Records = 0;
  std::int32_t Slots = 0;
  bool operator==(const TTableContents&) const = default;
};

}  // namespace pictova::db
