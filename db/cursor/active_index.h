#pragma once
// TActiveIndex: what a cursor keeps of the index it reads by: the key
// layout (one part per key field: a null byte and the field's key bytes,
// plus the 4-byte record ID of a non-unique index) and the flags that
// decide how two keys compare. Natural order (255) has no parts.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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
  // A 32-bit integer, date or time: its key is built in place, without the
  // general encoding's dispatch on the type.
  bool IsInt32 = false;
  // Offset of the part's null byte in the key; the key bytes follow it.
  std::int32_t Offset = 0;
  std::int32_t KeySize = 0;
  // The table's descriptor of the field (the system fields included).
  const TFieldDescriptor* Field = nullptr;
};

struct TActiveIndex {
  // The name is the table's (its descriptor of slot `Number`): each write
  // switches indexes several times, and a copy would go with every switch.
  std::uint8_t Number = NaturalOrder;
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

  // A fresh index of `number`, every field at its default; Parts keeps its
  // storage for the next load. Field by field (every field listed here
  // must be listed in Swap too): each write switches indexes several
  // times.
  void Reset(std::uint8_t number) {
    Number = number;
    KeyLength = 0;
    Descending = false;
    CaseInsensitive = false;
    Unique = false;
    Text = false;
    NoKeyStats = false;
    Compression = 0;
    Parts.clear();
    PlainCompare = true;
  }

  // Exchanges two layouts field by field, the storage of Parts included.
  void Swap(TActiveIndex& other) noexcept {
    std::swap(Number, other.Number);
    std::swap(KeyLength, other.KeyLength);
    std::swap(Descending, other.Descending);
    std::swap(CaseInsensitive, other.CaseInsensitive);
    std::swap(Unique, other.Unique);
    std::swap(Text, other.Text);
    std::swap(NoKeyStats, other.NoKeyStats);
    std::swap(Compression, other.Compression);
    Parts.swap(other.Parts);
    std::swap(PlainCompare, other.PlainCompare);
  }

  int FieldCount() const { return static_cast<int>(Parts.size()); }
  // Bytes of the key fields, without the record ID of a non-unique index.
  std::int32_t FieldsLength() const { return Unique || Text ? KeyLength : KeyLength - 4; }
};

// What a layout is built from besides its index: the descriptors of every
// table as they stood (DefinitionsEpoch; 0: no layout), the table and the
// locale. A layout built under a stamp serves while the stamp stands.
struct TLayoutStamp {
  std::uint64_t Epoch = 0;
  const void* Table = nullptr;
  std::uint32_t Locale = 0;
  bool operator==(const TLayoutStamp&) const = default;
};

// The layouts of one table's index slots, built under `Stamp`.
struct TKeptLayouts {
  TLayoutStamp Stamp;
  std::uint32_t Valid = 0;  // bit n: Layouts[n] is index n's
  std::array<TActiveIndex, IndexSlotCount> Layouts;
};

}  // namespace pictova::db
