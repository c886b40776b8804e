#pragma once
// TActiveIndex: what a cursor keeps of the index it reads by: the key
// layout (one part per key field: a null byte and the field's key bytes,
// plus the 4-byte record ID of a non-unique index) and the flags that
// decide how two keys compare. Natural order (255) has no parts.

#include <cstdint>
#include <string>
#include <vector>

#include "db/cursor/cursor_types.h"
#include "db/storage/field_descriptor.h"
#include "db/storage/index_descriptor.h"

namespace pictova::db {

struct TKeyPart {
  std::int16_t FieldNumber = 0;
  bool Descending = false;
  // String parts compare as text through the table's locale.
  bool IsString = false;
  // Offset of the part's null byte in the key; the key bytes follow it.
  std::int32_t Offset = 0;
  std::int32_t KeySize = 0;
  // The table's descriptor of the field (the system fields included).
  const TFieldDescriptor* Field = nullptr;
};

struct TActiveIndex {
  std::uint8_t Number = NaturalOrder;
  std::string Name;
  std::int32_t KeyLength = 0;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Unique = false;
  bool Text = false;
  bool NoKeyStats = false;
  std::uint8_t Compression = 0;
  std::vector<TKeyPart> Parts;
  // True when a plain bytewise comparison over the length is the key order
  // (no descending part, and no text part compared through a locale).
  bool PlainCompare = true;

  // A fresh index of `number`, every field at its default; Name and Parts
  // keep their storage for the next load.
  void Reset(std::uint8_t number) {
    std::string name = std::move(Name);
    std::vector<TKeyPart> parts = std::move(Parts);
    *this = TActiveIndex{};
    Number = number;
    Name = std::move(name);
    Name.clear();
    Parts = std::move(parts);
    Parts.clear();
  }

  int FieldCount() const { return static_cast<int>(Parts.size()); }
  // Bytes of the key fields, without the record ID of a non-unique index.
  std::int32_t FieldsLength() const { return Unique || Text ? KeyLength : KeyLength - 4; }
};

}  // namespace pictova::db
