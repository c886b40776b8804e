#pragma once
// The field descriptor the cursor benchmarks build their tables from, and
// the row count they may be asked for.

#include <cstdint>
#include <cstdlib>

#include "db/storage/field_descriptor.h"

namespace pictova::bench {

inline db::TFieldDescriptor Field(const char* name, std::uint8_t type, std::uint16_t size = 0) {
  db::TFieldDescriptor field;
  field.SetName(name);
  field.SetDataType(type);
  field.SetDeclaredSize(size);
  return field;
}

// PICTOVA_BENCH_ROWS when it asks for more than `fewest` rows, else 100,000.
inline int BenchRows(int fewest) {
  const char* asked = std::getenv("PICTOVA_BENCH_ROWS");
  return asked != nullptr && std::atoi(asked) > fewest ? std::atoi(asked) : 100000;
}

}  // namespace pictova::bench
