#pragma once
// Sizes of field values, checks of default and limit texts, and the
// comparison routines of the engine's sorted lists. Nothing here throws.

#include <cstdint>
#include <string_view>

#include "db/core/locale_id.h"
#include "db/storage/field_descriptor.h"

namespace pictova::db {

class TBuffer;
class TCursorServices;

// Physical size := bytes of the value in a record (without its NULL byte),
// from type, subtype and declared size.
void ComputeFieldPhysicalSize(TFieldDescriptor& descriptor);
// Stored scale := declared scale.
void InitFieldPhysicalScale(TFieldDescriptor& descriptor);
// Bytes of a buffer that holds one value of the type.
std::uint32_t GetTypeValueSize(std::uint8_t type, std::uint8_t subtype);
// Bytes of a value of the field in an index key: 8 for BCD, else the
// physical size.
std::uint32_t FieldKeySize(const TFieldDescriptor& descriptor);
// The key bytes of a value of the field (zero-filled destination of
// FieldKeySize bytes).
void BuildFieldIndexKey(const TFieldDescriptor& descriptor, const void* value, std::uint8_t* destination,
                        TLocaleID locale, bool caseInsensitive);

// True when the text may stand as a field's default, minimum or maximum.
bool IsValidDefaultValueText(std::string_view text, std::uint8_t type);

// -1, 0 or 1.
int CompareIntegers(std::int32_t a, std::int32_t b);
int CompareBufferNumber(const TBuffer& buffer, std::int32_t number);
// A field value of the cursor's record against a value, over the cursor's
// current key length, by the cursor's own key comparison.
int CompareCursorFieldCallback(TCursorServices& cursor, const void* recordKey, const void* value);

}  // namespace pictova::db
