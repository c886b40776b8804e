#pragma once
// TIndexDescriptor: the 768-byte description of one index, as the index
// file stores it in its 32 slots (0 primary, 1 to 30 secondary, 31 the text
// index). Integers little-endian; the name is a length byte and up to 60
// characters. Accessors read and write the bytes in place.
//
//   0 name (61)            61 key size (2)        126 descending
// 127 case-insensitive    128 unique              129 compression (0-3)
// 130 key field count     131 per-field descending flags (128)
// 259 key field numbers (128 x 2; -1 RecordID, -2 RecordHash; unused 0)
// 515 no key statistics   516 zero                517 to be removed

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pictova::db {

// Compression modes of leaf entries.
inline constexpr std::uint8_t icNone = 0;
inline constexpr std::uint8_t icDuplicates = 1;
inline constexpr std::uint8_t icTrailing = 2;
inline constexpr std::uint8_t icFull = 3;

inline constexpr int MaxIndexKeyFields = 128;
inline constexpr int MaxSecondaryIndexes = 30;
inline constexpr int TextIndexSlot = 31;
inline constexpr int IndexSlotCount = 32;
inline constexpr std::int32_t MaxKeySize = 4106;
inline constexpr char TextIndexName[] = "Sys Text";

struct TIndexDescriptor {
  static constexpr std::size_t Size = 768;

  static constexpr std::size_t NameOffset = 0;
  static constexpr std::size_t KeySizeOffset = 61;
  static constexpr std::size_t DescendingOffset = 126;
  static constexpr std::size_t CaseInsensitiveOffset = 127;
  static constexpr std::size_t UniqueOffset = 128;
  static constexpr std::size_t CompressionOffset = 129;
  static constexpr std::size_t FieldCountOffset = 130;
  static constexpr std::size_t FieldDescendingOffset = 131;
  static constexpr std::size_t FieldNumbersOffset = 259;
  static constexpr std::size_t NoKeyStatsOffset = 515;
  static constexpr std::size_t ZeroOffset = 516;
  static constexpr std::size_t ToBeRemovedOffset = 517;
  static constexpr std::size_t ReservedOffset = 518;

  std::uint8_t Bytes[Size] = {};

  std::string Name() const { return std::string(NameView()); }
  std::string_view NameView() const {
    const std::size_t length = Bytes[NameOffset] <= 60 ? Bytes[NameOffset] : 60;
    return {reinterpret_cast<const char*>(Bytes + NameOffset + 1), length};
  }
  // A name longer than 60 characters is refused (false), never cut.
  bool SetName(std::string_view name) {
    if (name.size() > 60) return false;
    std::memset(Bytes + NameOffset, 0, 61);
    Bytes[NameOffset] = static_cast<std::uint8_t>(name.size());
    std::memcpy(Bytes + NameOffset + 1, name.data(), name.size());
    return true;
  }
  std::uint16_t KeySize() const { return GetUInt16(KeySizeOffset); }
  void SetKeySize(std::uint16_t size) { SetUInt16(KeySizeOffset, size); }
  bool Descending() const { return Bytes[DescendingOffset] != 0; }
  void SetDescending(bool value) { Bytes[DescendingOffset] = value ? 1 : 0; }
  bool CaseInsensitive() const { return Bytes[CaseInsensitiveOffset] != 0; }
  void SetCaseInsensitive(bool value) { Bytes[CaseInsensitiveOffset] = value ? 1 : 0; }
  bool Unique() const { return Bytes[UniqueOffset] != 0; }
  void SetUnique(bool value) { Bytes[UniqueOffset] = value ? 1 : 0; }
  std::uint8_t Compression() const { return Bytes[CompressionOffset]; }
  void SetCompression(std::uint8_t mode) { Bytes[CompressionOffset] = mode; }
  std::uint8_t FieldCount() const { return Bytes[FieldCountOffset]; }
  void SetFieldCount(std::uint8_t count) { Bytes[FieldCountOffset] = count; }
  bool FieldDescending(int index) const { return Bytes[FieldDescendingOffset + index] != 0; }
  void SetFieldDescending(int index, bool value) { Bytes[FieldDescendingOffset + index] = value ? 1 : 0; }
  std::int16_t FieldNumber(int index) const {
    return static_cast<std::int16_t>(GetUInt16(FieldNumbersOffset + 2 * static_cast<std::size_t>(index)));
  }
  void SetFieldNumber(int index, std::int16_t number) {
    SetUInt16(FieldNumbersOffset + 2 * static_cast<std::size_t>(index), static_cast<std::uint16_t>(number));
  }
  bool NoKeyStats() const { return Bytes[NoKeyStatsOffset] != 0; }
  void SetNoKeyStats(bool value) { Bytes[NoKeyStatsOffset] = value ? 1 : 0; }
  bool ToBeRemoved() const { return Bytes[ToBeRemovedOffset] != 0; }
  void SetToBeRemoved(bool value) { Bytes[ToBeRemovedOffset] = value ? 1 : 0; }

  void Clear() { std::memset(Bytes, 0, Size); }

  std::uint16_t GetUInt16(std::size_t offset) const {
    return static_cast<std::uint16_t>(Bytes[offset] | (Bytes[offset + 1] << 8));
  }
  void SetUInt16(std::size_t offset, std::uint16_t value) {
    Bytes[offset] = static_cast<std::uint8_t>(value);
    Bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }
};
static_assert(sizeof(TIndexDescriptor) == TIndexDescriptor::Size);

// The descriptor of a table without a user primary index: empty name, key
// size 5, unique, one key field RecordID, no compression.
inline TIndexDescriptor DefaultPrimaryIndexDescriptor() {
  TIndexDescriptor descriptor;
  descriptor.SetKeySize(5);
  descriptor.SetUnique(true);
  descriptor.SetFieldCount(1);
  descriptor.SetFieldNumber(0, -1);
  return descriptor;
}

}  // namespace pictova::db
