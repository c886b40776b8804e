/*
 * Translates between the dataset model's field types and the engine's code and subtype pairs in
 * both directions, and derives default sizes and the BLOB and string categories from that mapping.
 * EngineTypeOf gives the pair a type is stored as, and FieldTypeOf reads a pair back, using the
 * subtype to choose among types that share a code. The mapping is not one-to-one: ftMemo and
 * ftFmtMemo share one pair, so both cannot come back from it, while ftCurrency and ftAutoInc do
 * return through their own subtypes.
 */
#include "db/components/field_type.h"

#include "db/core/field_types.h"

namespace pictova::db {

TEngineFieldType EngineTypeOf(TFieldType type) {
  switch (type) {
    case ftString: return {fldString, 0};
    case ftSmallint: return {fldSmallInt, 0};
    case ftInteger: return {fldInteger, 0};
    case ftWord: return {fldWord, 0};
    case ftBoolean: return {fldBoolean, 0};
    case ftFloat: return {fldFloat, 0};
    case ftCurrency: return {fldFloat, fldstMoney};
    case ftBCD: return {fldBcd, 0};
    case ftDate: return {fldDate, 0};
    case ftTime: return {fldTime, 0};
    case ftDateTime: return {fldTimestamp, 0};
    case ftBytes: return {fldBytes, 0};
    case ftVarBytes: return {fldVarBytes, 0};
    case ftAutoInc: return {fldInteger, fldstAutoInc};
    case ftBlob: return {fldBlob, 0};
    case ftMemo: return {fldBlob, fldstMemo};
    case ftGraphic: return {fldBlob, fldstGraphic};
    case ftFmtMemo: return {fldBlob, fldstMemo};
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary: return {fldBlob, 0};
    case ftCursor: return {17, 0};
    case ftFixedChar: return {fldString, fldstFixed};
    case ftWideString: return {fldString, fldstWide};
    case ftLargeint: return {fldLargeInt, 0};
    case ftADT: return {20, 0};
    case ftArray: return {21, 0};
    case ftReference: return {22, 0};
    case ftDataSet: return {23, 0};
    case ftOraBlob:
    case ftOraClob: return {fldBlob, 0};
    case ftGuid: return {fldString, fldstGuid};
    // Types with no engine form, such as ftVariant, ftInterface and ftFMTBcd, get the pair 0, 0.
    default: return {0, 0};
  }
}

TFieldType FieldTypeOf(std::uint8_t code, std::uint8_t subtype) {
  switch (code) {
    // Subtypes are tested before the bare code, so fldString with fldstWide gives ftWideString
    // where the code alone would give ftString.
    case fldString:
    case fldBytes:
    case fldVarBytes:
      if (subtype == fldstFixed) return ftFixedChar;
      if (subtype == fldstWide) return ftWideString;
      if (subtype == fldstGuid) return ftGuid;
      return code == fldString ? ftString : code == fldBytes ? ftBytes : ftVarBytes;
    case fldDate: return ftDate;
    case fldBlob:
      // Blob subtypes are matched here as literal numbers; any subtype other than these and
      // fldstGraphic falls back to ftBlob.
      if (subtype == 22 || subtype == 24 || subtype == 33) return ftMemo;
      if (subtype == fldstGraphic) return ftGraphic;
      return ftBlob;
    case fldBoolean: return ftBoolean;
    case fldSmallInt: return ftSmallint;
    // ftAutoInc round-trips: it maps to fldInteger with fldstAutoInc, which comes back as
    // ftAutoInc, and ftCurrency does the same through fldFloat and fldstMoney.
    case fldInteger: return subtype == fldstAutoInc ? ftAutoInc : ftInteger;
    case fldFloat: return subtype == fldstMoney ? ftCurrency : ftFloat;
    case fldBcd: return ftBCD;
    case fldTime: return ftTime;
    case fldTimestamp: return ftDateTime;
    case fldWord: return ftWord;
    case 13: return ftInteger;
    case fldLargeInt:
    case 19: return ftLargeint;
    case 20: return ftADT;
    case 21: return ftArray;
    case 22: return ftReference;
    case 23: return ftDataSet;
    default: return ftUnknown;
  }
}

// Only the sized types have a default: ftGuid gets 38, ftBCD 4, ftArray 10, and every type not
// listed gets 0.
int DefaultFieldSize(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString: return 20;
    case ftBCD: return 4;
    case ftBytes:
    case ftVarBytes: return 16;
    case ftArray: return 10;
    case ftGuid: return 38;
    default: return 0;
  }
}

// Derived from EngineTypeOf, so every type mapped to fldBlob there counts, which is nine types:
// the blob, memo, graphic, OLE, typed-binary and Oracle ones.
bool IsBlobFieldType(TFieldType type) {
  return EngineTypeOf(type).Code == fldBlob;
}

bool IsStringFieldType(TFieldType type) {
  // These are the same four types that EngineTypeOf maps to fldString, so ftGuid counts as a
  // string.
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid;
}

}  // namespace pictova::db
