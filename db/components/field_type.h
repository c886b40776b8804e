#pragma once
// The dataset model's field types, attributes and index options, and the
// mapping between a field type and the engine's type and subtype codes.
// The numbers of TFieldType are those stored catalogue definitions name
// (string 1, integer 3, boolean 5, float 6, date-time 11, memo 16,
// graphic 17).

#include <cstdint>

namespace pictova::db {

enum TFieldType : std::uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
  ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
  ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference,
  ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd
};

// A set of field attributes, one bit each.
using TFieldAttributes = std::uint8_t;
inline constexpr TFieldAttributes faHiddenCol = 1;
inline constexpr TFieldAttributes faReadonly = 2;
inline constexpr TFieldAttributes faRequired = 4;
inline constexpr TFieldAttributes faLink = 8;
inline constexpr TFieldAttributes faUnNamed = 16;
inline constexpr TFieldAttributes faFixed = 32;

enum TFieldCharCase : std::uint8_t { fcNoChange, fcLowerCase, fcUpperCase };
enum TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

// A set of index options, one bit each.
using TIndexOptions = std::uint8_t;
inline constexpr TIndexOptions ixPrimary = 1;
inline constexpr TIndexOptions ixUnique = 2;
inline constexpr TIndexOptions ixDescending = 4;
inline constexpr TIndexOptions ixCaseInsensitive = 8;
inline constexpr TIndexOptions ixExpression = 16;
inline constexpr TIndexOptions ixNonMaintained = 32;

// The engine's codes of a field type (0, 0 for a type the engine lacks).
struct TEngineFieldType {
  std::uint8_t Code = 0;
  std::uint8_t Subtype = 0;
};
TEngineFieldType EngineTypeOf(TFieldType type);
// The field type of an engine type and subtype, refined by the subtype.
TFieldType FieldTypeOf(std::uint8_t code, std::uint8_t subtype);
// The size a field definition takes when its type is set.
int DefaultFieldSize(TFieldType type);
bool IsBlobFieldType(TFieldType type);
bool IsStringFieldType(TFieldType type);

}  // namespace pictova::db
