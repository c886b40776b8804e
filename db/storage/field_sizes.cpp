/*
 * Derives a field's sizes from its type. ComputeFieldPhysicalSize stores the record size in the
 * descriptor, and FieldKeySize and BuildFieldIndexKey read that stored size, so it must be
 * computed first. The default-text check and the comparison routines do not touch the descriptor.
 * Each comparison routine returns only -1, 0 or 1.
 */
#include "db/storage/field_sizes.h"

#include <algorithm>

#include "db/core/field_types.h"
#include "db/core/index_keys.h"
#include "db/core/path_names.h"
#include "db/core/value_text_checks.h"
#include "db/storage/buffer.h"
#include "db/storage/cursor_services.h"

namespace pictova::db {

void ComputeFieldPhysicalSize(TFieldDescriptor& descriptor) {
  // Working in 32 bits keeps a wide string's 2 * declared + 1 from wrapping. Declared 20 gives 21
  // bytes, or 41 when wide; declared 65535 wide gives 131071 before the clamp below.
  const std::uint32_t declared = descriptor.DeclaredSize();
  std::uint32_t size = declared;
  switch (descriptor.DataType()) {
    case fldString: size = descriptor.Subtype() == fldstWide ? 2 * declared + 1 : declared + 1; break;
    case fldDate: case fldInteger: case fldTime: size = 4; break;
    case fldBlob: size = 8; break;
    case fldBoolean: case fldSmallInt: case fldWord: size = 2; break;
    case fldFloat: case fldTimestamp: case fldLargeInt: size = 8; break;
    case fldBcd: size = 34; break;
    // Types not listed here, fldBytes and fldVarBytes among them, keep their declared size.
    default: break;
  }
  // A size that does not fit the item stays at its ceiling, where the
  // record-size check refuses it.
  descriptor.SetPhysicalSize(static_cast<std::uint16_t>(std::min<std::uint32_t>(size, 0xFFFF)));
}

void InitFieldPhysicalScale(TFieldDescriptor& descriptor) { descriptor.SetStoredScale(descriptor.Scale()); }

std::uint32_t GetTypeValueSize(std::uint8_t type, std::uint8_t subtype) {
  switch (type) {
    case fldString:
      if (subtype == fldstWide) return 256;
      if (subtype == fldstGuid) return 39;
      return 513;
    case fldDate: case fldInteger: case fldTime: return 4;
    case fldBlob: return 513;
    case fldBoolean: case fldSmallInt: case fldWord: return 2;
    case fldFloat: case fldTimestamp: case fldLargeInt: return 8;
    case fldBcd: return 34;
    case fldBytes: case fldVarBytes: return 513;
    default: return 0;
  }
}

std::uint32_t FieldKeySize(const TFieldDescriptor& descriptor) {
  // BCD takes 34 bytes in a record but 8 in a key.
  return descriptor.DataType() == fldBcd ? 8 : descriptor.PhysicalSize();
}

void BuildFieldIndexKey(const TFieldDescriptor& descriptor, const void* value, std::uint8_t* destination,
                        TLocaleID locale, bool caseInsensitive) {
  BuildFieldIndexKey(descriptor.DataType(), descriptor.PhysicalSize(), value, destination, locale, caseInsensitive);
}

bool IsValidDefaultValueText(std::string_view text, std::uint8_t type) {
  // An empty text is accepted for every type, BLOB included. A nonempty text is never accepted for
  // a BLOB, and any type not listed accepts any text.
  if (text.empty()) return true;
  const auto is = [text](std::string_view word) { return CompareShortText(text, word) == 0; };
  switch (type) {
    case fldString: case fldBytes: case fldVarBytes: return true;
    case fldDate: return is("CURRENT_DATE") || IsSqlDateText(text);
    case fldBlob: return false;
    case fldBoolean: return IsSqlBooleanText(text);
    case fldSmallInt: return IsSmallIntText(text);
    case fldInteger: return IsIntegerText(text);
    case fldFloat: return IsSqlFloatText(text);
    case fldBcd: return IsSqlCurrencyText(text);
    case fldWord: return IsWordText(text);
    case fldLargeInt: return IsLargeIntText(text);
    case fldTime: return is("CURRENT_TIME") || IsSqlTimeText(text);
    case fldTimestamp:
      // A timestamp accepts any of the three keywords, as well as any date, date-time or time
      // text.
      return is("CURRENT_TIMESTAMP") || is("CURRENT_DATE") || is("CURRENT_TIME") || IsSqlDateText(text) ||
             IsSqlDateTimeText(text) || IsSqlTimeText(text);
    default: return true;
  }
}

// The values are compared rather than subtracted, so INT32_MIN against 1 gives -1 instead of
// overflowing.
int CompareIntegers(std::int32_t a, std::int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareBufferNumber(const TBuffer& buffer, std::int32_t number) {
  return CompareIntegers(buffer.BlockNumber(), number);
}

int CompareCursorFieldCallback(TCursorServices& cursor, const void* recordKey, const void* value) {
  const int order = cursor.CompareKeys(recordKey, value, cursor.GetCurrentKeyLength());
  // Any negative or positive result from CompareKeys, for example 42, is brought down to -1 or 1.
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace pictova::db
