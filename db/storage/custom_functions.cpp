/*
 * Converts a definition's name to and from its fixed field: a length byte at Name[0], then up to
 * 128 bytes, with the rest zero-filled.
 */
#include "db/storage/custom_functions.h"

#include <cstring>

namespace pictova::db {

std::string TCustomFunctionDef::GetName() const {
  // A length byte above 128 is clamped to 128, so reading never runs past the 129-byte field.
  const std::size_t length = Name[0] <= 128 ? Name[0] : 128;
  return std::string(reinterpret_cast<const char*>(Name + 1), length);
}

bool TCustomFunctionDef::SetName(std::string_view name) {
  if (name.size() > 128) return false;
  std::memset(Name, 0, sizeof Name);
  Name[0] = static_cast<std::uint8_t>(name.size());
  std::memcpy(Name + 1, name.data(), name.size());
  return true;
}

}  // namespace pictova::db
