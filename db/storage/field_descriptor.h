/*
 * Every named accessor goes through four helpers: GetUInt16 and SetUInt16 for two-byte integers,
 * and TextView and SetText for counted texts. One-byte items are read and written directly.
 * Reading never fails, because a text's length byte is clamped to its slot. Items that have an
 * offset but no named accessor are reached by passing that offset to the public helpers. SetOrigin
 * is the only writer that cuts a text instead of refusing it, and it fills two slots in one call.
 */
#pragma once
// TFieldDescriptor: the 768-byte description of one field, the same bytes
// in a data file (after its header) and in a cursor's field list. Integers
// are little-endian; texts are a length byte followed by their characters.
// Accessors read and write the bytes in place; a text longer than its slot
// is refused (false), never cut.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pictova::db {

// Bytes is the only data member, so an instance is exactly the 768 stored bytes, as the
// static_assert below checks. Copying an instance copies those bytes.
struct TFieldDescriptor {
  // The last item, the database text at 591, ends at 692 (591 + 1 + 100). Bytes 692 to 767 have no
  // offset here and keep whatever they were loaded or zeroed with.
  static constexpr std::size_t Size = 768;

  // Offsets and sizes of the items.
  static constexpr std::size_t FieldNumberOffset = 0;      // 2
  // Each offset is the previous one plus that item's size, where a text takes its capacity plus
  // its length byte. The name at 2 takes 61 bytes, so the description starts at 63; its 101 bytes
  // end at 164, where the data type starts.
  static constexpr std::size_t NameOffset = 2;             // 61: up to 60 characters
  static constexpr std::size_t DescriptionOffset = 63;     // 101: up to 100
  static constexpr std::size_t DataTypeOffset = 164;       // 1
  static constexpr std::size_t SubtypeOffset = 165;        // 1
  static constexpr std::size_t DeclaredSizeOffset = 166;   // 2
  static constexpr std::size_t ScaleOffset = 168;          // 1
  static constexpr std::size_t PhysicalSizeOffset = 169;   // 2
  static constexpr std::size_t StoredScaleOffset = 171;    // 1
  static constexpr std::size_t NullOffsetOffset = 172;     // 2
  static constexpr std::size_t RequiredOffset = 174;       // 1
  static constexpr std::size_t CharCaseOffset = 175;       // 1
  static constexpr std::size_t MinValueOffset = 176;       // 101
  static constexpr std::size_t MaxValueOffset = 277;       // 101
  static constexpr std::size_t DefaultValueOffset = 378;   // 101
  static constexpr std::size_t CompressionOffset = 479;    // 1
  static constexpr std::size_t CalculatedOffset = 480;     // 1
  static constexpr std::size_t ExpressionRefOffset = 481;  // 4
  static constexpr std::size_t CursorFieldOffset = 485;    // 1
  static constexpr std::size_t OriginOffset = 486;         // 101
  static constexpr std::size_t OriginFieldOffset = 587;    // 2
  static constexpr std::size_t PositionOffset = 589;       // 2
  static constexpr std::size_t OriginDatabaseOffset = 591; // 101

  // Zero-initialised, so a new descriptor reads as field number 0, with empty texts, false flags
  // and zero sizes until they are set.
  std::uint8_t Bytes[Size] = {};

  // Signed: the bytes FF FF read as -1 through GetInt16.
  std::int16_t FieldNumber() const { return GetInt16(FieldNumberOffset); }
  void SetFieldNumber(std::int16_t value) { SetInt16(FieldNumberOffset, value); }
  std::string Name() const { return GetText(NameOffset, 60); }
  // The view points into Bytes. It is valid only while this descriptor lives, and a later SetName
  // rewrites the characters it shows.
  std::string_view NameView() const { return TextView(NameOffset, 60); }
  bool SetName(std::string_view text) { return SetText(NameOffset, 60, text); }
  std::string Description() const { return GetText(DescriptionOffset, 100); }
  bool SetDescription(std::string_view text) { return SetText(DescriptionOffset, 100, text); }
  std::uint8_t DataType() const { return Bytes[DataTypeOffset]; }
  void SetDataType(std::uint8_t value) { Bytes[DataTypeOffset] = value; }
  std::uint8_t Subtype() const { return Bytes[SubtypeOffset]; }
  void SetSubtype(std::uint8_t value) { Bytes[SubtypeOffset] = value; }
  std::uint16_t DeclaredSize() const { return GetUInt16(DeclaredSizeOffset); }
  void SetDeclaredSize(std::uint16_t value) { SetUInt16(DeclaredSizeOffset, value); }
  std::uint8_t Scale() const { return Bytes[ScaleOffset]; }
  void SetScale(std::uint8_t value) { Bytes[ScaleOffset] = value; }
  std::uint16_t PhysicalSize() const { return GetUInt16(PhysicalSizeOffset); }
  void SetPhysicalSize(std::uint16_t value) { SetUInt16(PhysicalSizeOffset, value); }
  std::uint8_t StoredScale() const { return Bytes[StoredScaleOffset]; }
  void SetStoredScale(std::uint8_t value) { Bytes[StoredScaleOffset] = value; }
  std::uint16_t NullOffset() const { return GetUInt16(NullOffsetOffset); }
  void SetNullOffset(std::uint16_t value) { SetUInt16(NullOffsetOffset, value); }
  bool Required() const { return Bytes[RequiredOffset] != 0; }
  void SetRequired(bool value) { Bytes[RequiredOffset] = value ? 1 : 0; }
  std::uint8_t CharCase() const { return Bytes[CharCaseOffset]; }
  void SetCharCase(std::uint8_t value) { Bytes[CharCaseOffset] = value; }
  std::string MinValue() const { return GetText(MinValueOffset, 100); }
  std::string_view MinValueView() const { return TextView(MinValueOffset, 100); }
  bool SetMinValue(std::string_view text) { return SetText(MinValueOffset, 100, text); }
  std::string MaxValue() const { return GetText(MaxValueOffset, 100); }
  std::string_view MaxValueView() const { return TextView(MaxValueOffset, 100); }
  bool SetMaxValue(std::string_view text) { return SetText(MaxValueOffset, 100, text); }
  std::string DefaultValue() const { return GetText(DefaultValueOffset, 100); }
  std::string_view DefaultValueView() const { return TextView(DefaultValueOffset, 100); }
  bool SetDefaultValue(std::string_view text) { return SetText(DefaultValueOffset, 100, text); }
  std::uint8_t CompressionLevel() const { return Bytes[CompressionOffset]; }
  void SetCompressionLevel(std::uint8_t value) { Bytes[CompressionOffset] = value; }
  bool Calculated() const { return Bytes[CalculatedOffset] != 0; }
  void SetCalculated(bool value) { Bytes[CalculatedOffset] = value ? 1 : 0; }
  std::uint16_t Position() const { return GetUInt16(PositionOffset); }
  void SetPosition(std::uint16_t value) { SetUInt16(PositionOffset, value); }

  std::int16_t GetInt16(std::size_t offset) const { return static_cast<std::int16_t>(GetUInt16(offset)); }
  void SetInt16(std::size_t offset, std::int16_t value) { SetUInt16(offset, static_cast<std::uint16_t>(value)); }
  std::uint16_t GetUInt16(std::size_t offset) const {
    // Low byte first: the bytes 34 12 at the offset give 0x1234. The offset must leave room for
    // the second byte inside the 768.
    return static_cast<std::uint16_t>(Bytes[offset] | (Bytes[offset + 1] << 8));
  }
  void SetUInt16(std::size_t offset, std::uint16_t value) {
    Bytes[offset] = static_cast<std::uint8_t>(value);
    Bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  std::string GetText(std::size_t offset, std::size_t capacity) const {
    return std::string(TextView(offset, capacity));
  }
  std::string_view TextView(std::size_t offset, std::size_t capacity) const {
    // A length byte can hold up to 255, more than any slot here. Clamping keeps the view inside
    // the slot: a name slot whose length byte is 200 yields its 60 characters.
    const std::size_t length = Bytes[offset] <= capacity ? Bytes[offset] : capacity;
    return {reinterpret_cast<const char*>(Bytes + offset + 1), length};
  }
  // The origin of a column taken from a table: "table.column" and the
  // table's database, informative texts each cut to its 100 characters.
  void SetOrigin(std::string_view table, std::string_view column, std::string_view database) {
    // The limit counts bytes. Table "T" with column "C" gives "T.C". A table of 99 bytes gets the
    // dot but no column, and a table of 100 or more fills the text alone, with no dot.
    constexpr std::size_t kLimit = 100;
    char text[kLimit];
    std::size_t length = table.size() < kLimit ? table.size() : kLimit;
    if (length > 0) std::memcpy(text, table.data(), length);
    if (length < kLimit) text[length++] = '.';
    const std::size_t taken = column.size() < kLimit - length ? column.size() : kLimit - length;
    if (taken > 0) std::memcpy(text + length, column.data(), taken);
    // Neither text exceeds 100 bytes, so neither SetText call can refuse.
    SetText(OriginOffset, kLimit, std::string_view(text, length + taken));
    SetText(OriginDatabaseOffset, kLimit, database.substr(0, kLimit));
  }
  bool SetText(std::size_t offset, std::size_t capacity, std::string_view text) {
    if (text.size() > capacity) return false;
    // The length byte and all the capacity characters are cleared first, so writing "AB" over
    // "ABCD" leaves zeros where "CD" was. A refused text has already returned, so its slot is left
    // untouched.
    std::memset(Bytes + offset, 0, capacity + 1);
    Bytes[offset] = static_cast<std::uint8_t>(text.size());
    std::memcpy(Bytes + offset + 1, text.data(), text.size());
    return true;
  }
};
static_assert(sizeof(TFieldDescriptor) == TFieldDescriptor::Size);

}  // namespace pictova::db
