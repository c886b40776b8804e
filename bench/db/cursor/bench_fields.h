#pragma once
// The field descriptor the cursor benchmarks build their tables from.

#include <cstdint>

#include "db/storage/field_descriptor.h"

namespace pictova::bench {

inline db::TFieldDescriptor Field(const char* name, std::uint8_t type, std::uint16_t size = 0) {
  db::TFieldDescriptor field;
  field.SetName(name);
  field.SetDataType(type);
  field.SetDeclaredSize(size);
  return field;
}

}  // namespace pictova::bench
