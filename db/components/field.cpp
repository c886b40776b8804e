/*
 * Reads and writes one field's value through its dataset, as raw bytes in the field's engine type.
 * Each getter reads the raw value into a scratch buffer with ReadAs and, when another engine type
 * is wanted, converts it in place with ConvertFieldValueChecked. The setters encode the common
 * types directly and hand any other target to WriteFrom, which converts into the field's type
 * first. Blob fields go through the dataset's blob accessors as bytes instead. The variant
 * accessors pick a typed getter or setter, and a value that cannot be converted or does not fit
 * raises an error instead of being cut.
 */
#include "db/components/field.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "db/components/component_texts.h"
#include "db/components/database_error.h"
#include "db/components/dataset.h"
#include "db/core/bcd.h"
#include "db/core/field_convert.h"
#include "db/core/field_types.h"
#include "db/storage/field_sizes.h"

namespace pictova::db {

namespace {

// Room for any value of a non-string type turned into text.
constexpr std::size_t TextRoom = 128;

// The stored size comes from a descriptor built for the engine type and measured by
// ComputeFieldPhysicalSize. For BCD the def's size goes in as the scale, a GUID is declared 38
// long, and string or byte fields use the def's size. A type with engine code 0 gives 0.
int DataSizeOf(TFieldType type, int size) {
  const TEngineFieldType engine = EngineTypeOf(type);
  if (engine.Code == 0) return 0;
  TFieldDescriptor descriptor;
  descriptor.SetDataType(engine.Code);
  descriptor.SetSubtype(engine.Subtype);
  if (engine.Code == fldBcd) {
    descriptor.SetScale(static_cast<std::uint8_t>(size));
  } else if (type == ftGuid) {
    descriptor.SetDeclaredSize(38);
  } else if (engine.Code == fldString || engine.Code == fldBytes || engine.Code == fldVarBytes) {
    descriptor.SetDeclaredSize(static_cast<std::uint16_t>(size));
  }
  ComputeFieldPhysicalSize(descriptor);
  return descriptor.PhysicalSize();
}

// Copies sizeof(T) bytes from the start of the buffer, so the buffer must hold at least that many;
// ReadAs sizes its buffers for this.
template <class T>
T Load(const std::vector<std::uint8_t>& buffer) {
  T value{};
  std::memcpy(&value, buffer.data(), sizeof value);
  return value;
}

// The value's native in-memory byte image, in the layout SetData expects for the matching engine
// type.
template <class T>
std::vector<std::uint8_t> Bytes(T value) {
  std::vector<std::uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// 32 chars is ample, since an int64 needs at most 20 in decimal.
std::string NumberText(std::int64_t value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace

TField::TField(TDataSet& dataSet, const TFieldDef& def)
    : dataSet_(dataSet),
      fieldName_(def.Name),
      fieldNo_(def.FieldNo),
      dataType_(def.DataType),
      size_(def.Size),
      dataSize_(DataSizeOf(def.DataType, def.Size)),
      required_(def.Required()),
      readOnly_((def.Attributes & faReadonly) != 0) {}

bool TField::IsBlob() const { return IsBlobFieldType(dataType_); }
std::uint8_t TField::EngineCode() const { return EngineTypeOf(dataType_).Code; }
std::uint8_t TField::EngineSubtype() const { return EngineTypeOf(dataType_).Subtype; }

// The dataset's accessor takes a non-const field, hence the const_cast; a false result means the
// field holds no value.
bool TField::GetData(void* buffer) const { return dataSet_.GetFieldData(*const_cast<TField*>(this), buffer); }
void TField::SetData(const void* buffer) { dataSet_.SetFieldData(*this, buffer); }
// Asks with no buffer, so only the presence of a value is checked.
bool TField::IsNull() const { return !GetData(nullptr); }

void TField::InvalidValue() const { DatabaseErrorFmt(txtFieldValueInvalid, {DisplayName()}); }

// The buffer is zeroed and sized to the larger of the wanted size, the field's size and 8, plus
// one. For example dataSize_ 4 and size 8 give 9 bytes, so an 8-byte target converted in place
// always fits. It returns false on null, returns the raw bytes when the codes match, and raises
// InvalidValue when conversion fails.
bool TField::ReadAs(std::uint8_t code, std::size_t size, std::vector<std::uint8_t>& buffer) const {
  buffer.assign(std::max<std::size_t>({size, static_cast<std::size_t>(dataSize_), 8}) + 1, 0);
  if (!GetData(buffer.data())) return false;
  if (code == EngineCode()) return true;
  if (ConvertFieldValueChecked(EngineCode(), static_cast<std::size_t>(dataSize_), code, size, 0, buffer.data()) !=
      cvConverted)
    InvalidValue();
  return true;
}

// Takes the buffer by value because it is converted in place and grown to fit the target. A value
// already in the field's engine code is written unconverted, so it must be at least dataSize_
// bytes long.
void TField::WriteFrom(std::uint8_t code, std::vector<std::uint8_t> buffer) {
  if (EngineCode() == fldString) {
    // Through text, so that a value too long for the field is refused.
    const std::size_t sourceSize = buffer.size();
    buffer.resize(std::max(buffer.size(), TextRoom), 0);
    if (ConvertFieldValueChecked(code, sourceSize, fldString, TextRoom, 0, buffer.data()) != cvConverted)
      InvalidValue();
    SetAsString(std::string(reinterpret_cast<const char*>(buffer.data())));
    return;
  }
  if (code != EngineCode()) {
    const std::size_t sourceSize = buffer.size();
    buffer.resize(std::max(buffer.size(), static_cast<std::size_t>(dataSize_)), 0);
    // A value the field's type cannot hold is refused, never cut to fit.
    if (ConvertFieldValueChecked(code, sourceSize, EngineCode(), static_cast<std::size_t>(dataSize_), size_,
                                 buffer.data()) != cvConverted)
      InvalidValue();
  }
  SetData(buffer.data());
}

// A null value gives an empty string. A string field stops at its first zero byte, while bytes and
// varbytes keep all dataSize_ bytes, zeros included. Any other type is converted to text in
// TextRoom.
std::string TField::AsString() const {
  if (IsBlob()) {
    const std::vector<std::uint8_t> bytes = AsBytes();
    return std::string(bytes.begin(), bytes.end());
  }
  std::vector<std::uint8_t> buffer;
  if (EngineCode() == fldString || EngineCode() == fldBytes || EngineCode() == fldVarBytes) {
    if (!ReadAs(EngineCode(), static_cast<std::size_t>(dataSize_), buffer)) return {};
    const char* text = reinterpret_cast<const char*>(buffer.data());
    return std::string(text, EngineCode() == fldString ? strnlen(text, buffer.size()) : static_cast<std::size_t>(dataSize_));
  }
  if (!ReadAs(fldString, TextRoom, buffer)) return {};
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

// A null value gives 0. Blob text must be a whole decimal number, so empty text gives 0 while
// "12a" or trailing spaces raise InvalidValue. Types without their own case are converted to an
// 8-byte large integer.
std::int64_t TField::AsLargeInt() const {
  std::vector<std::uint8_t> buffer;
  switch (EngineCode()) {
    case fldSmallInt: return ReadAs(fldSmallInt, 2, buffer) ? Load<std::int16_t>(buffer) : 0;
    case fldInteger: return ReadAs(fldInteger, 4, buffer) ? Load<std::int32_t>(buffer) : 0;
    case fldWord: return ReadAs(fldWord, 2, buffer) ? Load<std::uint16_t>(buffer) : 0;
    case fldBoolean: return ReadAs(fldBoolean, 2, buffer) ? (Load<std::uint16_t>(buffer) != 0 ? 1 : 0) : 0;
    case fldBlob: {
      const std::string text = AsString();
      std::int64_t value = 0;
      if (text.empty()) return 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error != std::errc() || end != text.data() + text.size()) InvalidValue();
      return value;
    }
    default: return ReadAs(fldLargeInt, 8, buffer) ? Load<std::int64_t>(buffer) : 0;
  }
}

// Goes through the 64-bit read and refuses values outside the int32 range, rather than truncating
// them.
std::int32_t TField::AsInteger() const {
  const std::int64_t value = AsLargeInt();
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    InvalidValue();
  return static_cast<std::int32_t>(value);
}

// BCD goes through the currency type and is divided by CurrencyScale, failing when the BCD does
// not fit a currency value. Integer and boolean types go through AsLargeInt, and date types
// through AsDateTime.
double TField::AsFloat() const {
  std::vector<std::uint8_t> buffer;
  switch (EngineCode()) {
    case fldFloat: return ReadAs(fldFloat, 8, buffer) ? Load<double>(buffer) : 0.0;
    case fldBcd: {
      if (!ReadAs(fldBcd, sizeof(TBcd), buffer)) return 0.0;
      TCurrency value = 0;
      if (!TryBcdToCurrency(Load<TBcd>(buffer), value)) InvalidValue();
      return static_cast<double>(value) / CurrencyScale;
    }
    case fldSmallInt:
    case fldInteger:
    case fldWord:
    case fldLargeInt:
    case fldBoolean: return static_cast<double>(AsLargeInt());
    case fldDate:
    case fldTime:
    case fldTimestamp: return AsDateTime();
    default: return ReadAs(fldFloat, 8, buffer) ? Load<double>(buffer) : 0.0;
  }
}

// Null or zero reads as false, and any nonzero word as true.
bool TField::AsBoolean() const {
  std::vector<std::uint8_t> buffer;
  return ReadAs(fldBoolean, 2, buffer) && Load<std::uint16_t>(buffer) != 0;
}

// A null value gives 0.0. Stored dates and times are turned into TDateTime, floats are taken as
// they are, and other types are read as a timestamp, raising InvalidValue when that cannot become
// a TDateTime.
TDateTime TField::AsDateTime() const {
  std::vector<std::uint8_t> buffer;
  switch (EngineCode()) {
    case fldDate: return ReadAs(fldDate, 4, buffer) ? StoredDateToDateTime(Load<std::int32_t>(buffer)) : 0.0;
    case fldTime: return ReadAs(fldTime, 4, buffer) ? StoredTimeToDateTime(Load<std::int32_t>(buffer)) : 0.0;
    case fldFloat: return ReadAs(fldFloat, 8, buffer) ? Load<double>(buffer) : 0.0;
    default: {
      if (!ReadAs(fldTimestamp, 8, buffer)) return 0.0;
      TDateTime value = 0.0;
      if (!TimestampToDateTime(Load<double>(buffer), value)) InvalidValue();
      return value;
    }
  }
}

// For a blob the size comes from GetBlobFieldData, and a negative result leaves the bytes empty. A
// string field gives its text without a terminator, and other fields give dataSize_ raw bytes.
std::vector<std::uint8_t> TField::AsBytes() const {
  std::vector<std::uint8_t> bytes;
  if (IsBlob()) {
    const std::int32_t size = dataSet_.GetBlobFieldData(fieldNo_, bytes);
    bytes.resize(static_cast<std::size_t>(std::max(size, 0)));
    return bytes;
  }
  if (EngineCode() == fldString) {
    const std::string text = AsString();
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  if (!ReadAs(EngineCode(), static_cast<std::size_t>(dataSize_), bytes)) return {};
  bytes.resize(static_cast<std::size_t>(dataSize_));
  return bytes;
}

// A string field needs room for its terminator, so a dataSize_ of 21 takes at most 20 chars, and
// the error names 20. The text ends at its first embedded zero byte, and the rest of the buffer is
// zero-padded.
void TField::SetAsString(const std::string& value) {
  if (IsBlob()) {
    SetAsBytes(std::vector<std::uint8_t>(value.begin(), value.end()));
    return;
  }
  if (EngineCode() != fldString) {
    std::vector<std::uint8_t> text(value.begin(), value.end());
    text.push_back(0);
    WriteFrom(fldString, std::move(text));
    return;
  }
  const std::size_t length = strnlen(value.c_str(), value.size());
  if (length + 1 > static_cast<std::size_t>(dataSize_))
    DatabaseErrorFmt(txtFieldValueTooLong, {DisplayName(), NumberText(dataSize_ - 1)});
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(dataSize_), 0);
  std::memcpy(buffer.data(), value.data(), length);
  SetData(buffer.data());
}

// Each narrow type is range-checked before its cast, so 70000 into a word raises instead of
// wrapping. Booleans store 1 for any nonzero value, and BCD goes through SetAsFloat. String and
// blob fields receive decimal text, which is length-checked.
void TField::SetAsLargeInt(std::int64_t value) {
  const auto inRange = [&](std::int64_t low, std::int64_t high) {
    if (value < low || value > high) InvalidValue();
  };
  switch (EngineCode()) {
    case fldSmallInt:
      inRange(INT16_MIN, INT16_MAX);
      SetData(Bytes(static_cast<std::int16_t>(value)).data());
      return;
    case fldInteger:
      inRange(INT32_MIN, INT32_MAX);
      SetData(Bytes(static_cast<std::int32_t>(value)).data());
      return;
    case fldWord:
      inRange(0, UINT16_MAX);
      SetData(Bytes(static_cast<std::uint16_t>(value)).data());
      return;
    case fldLargeInt: SetData(Bytes(value).data()); return;
    case fldBoolean: SetData(Bytes(static_cast<std::uint16_t>(value != 0 ? 1 : 0)).data()); return;
    case fldFloat: SetData(Bytes(static_cast<double>(value)).data()); return;
    case fldBcd: SetAsFloat(static_cast<double>(value)); return;
    case fldString: SetAsString(NumberText(value)); return;
    case fldBlob: SetAsString(NumberText(value)); return;
    default: WriteFrom(fldLargeInt, Bytes(value)); return;
  }
}

void TField::SetAsFloat(double value) {
  if (!std::isfinite(value)) InvalidValue();
  switch (EngineCode()) {
    case fldFloat: SetData(Bytes(value).data()); return;
    case fldBcd: {
      // Scaled to the currency representation before CurrencyToBcd, with the field's size passed
      // as the BCD precision argument.
      const double scaled = std::round(value * CurrencyScale);
      if (!(scaled > -9.2e18 && scaled < 9.2e18)) InvalidValue();
      TBcd bcd{};
      CurrencyToBcd(size_, bcd, static_cast<TCurrency>(scaled));
      SetData(&bcd);
      return;
    }
    case fldSmallInt:
    case fldInteger:
    case fldWord:
    case fldLargeInt: {
      const double rounded = std::round(value);
      if (!(rounded > -9.2e18 && rounded < 9.2e18)) InvalidValue();
      SetAsLargeInt(static_cast<std::int64_t>(rounded));
      return;
    }
    case fldBoolean: SetAsBoolean(value != 0.0); return;
    case fldDate:
    case fldTime:
    case fldTimestamp: SetAsDateTime(value); return;
    default: WriteFrom(fldFloat, Bytes(value)); return;
  }
}

// Stored as a 2-byte word, 1 or 0, the same form AsBoolean and AsLargeInt read.
void TField::SetAsBoolean(bool value) {
  if (EngineCode() == fldBoolean) {
    SetData(Bytes(static_cast<std::uint16_t>(value ? 1 : 0)).data());
    return;
  }
  WriteFrom(fldBoolean, Bytes(static_cast<std::uint16_t>(value ? 1 : 0)));
}

// SplitDateTime must succeed whatever the target type, so a value it rejects raises InvalidValue
// even for a float field. A date field keeps only the day part, and a time field only the
// milliseconds.
void TField::SetAsDateTime(TDateTime value) {
  std::int32_t day = 0;
  std::int32_t msecs = 0;
  if (!SplitDateTime(value, day, msecs)) InvalidValue();
  switch (EngineCode()) {
    case fldDate: SetData(Bytes(day).data()); return;
    case fldTime: SetData(Bytes(msecs).data()); return;
    case fldTimestamp: SetData(Bytes(DateTimeToTimestamp(value)).data()); return;
    case fldFloat: SetData(Bytes(value).data()); return;
    default: WriteFrom(fldTimestamp, Bytes(DateTimeToTimestamp(value))); return;
  }
}

// Fixed-size byte fields take at most dataSize_ bytes and zero-pad the rest. Unlike strings they
// need no terminator, so the error reports dataSize_ itself.
void TField::SetAsBytes(const std::vector<std::uint8_t>& value) {
  if (IsBlob()) {
    dataSet_.SetBlobFieldData(*this, value);
    return;
  }
  if (EngineCode() == fldString) {
    SetAsString(std::string(value.begin(), value.end()));
    return;
  }
  if (value.size() > static_cast<std::size_t>(dataSize_))
    DatabaseErrorFmt(txtFieldValueTooLong, {DisplayName(), NumberText(dataSize_)});
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(dataSize_), 0);
  std::memcpy(buffer.data(), value.data(), value.size());
  SetData(buffer.data());
}

// The variant kind follows the declared field type, not the engine code. Currency and BCD become a
// currency variant holding the value times CurrencyScale, rounded to the nearest integer.
TVariant TField::AsVariant() const {
  if (IsNull()) return TVariant::Null();
  switch (dataType_) {
    case ftSmallint: return TVariant::SmallInt(static_cast<std::int16_t>(AsInteger()));
    case ftInteger:
    case ftAutoInc: return TVariant::Integer(AsInteger());
    case ftWord: return TVariant::Word(static_cast<std::uint16_t>(AsInteger()));
    case ftLargeint: return TVariant::Int64(AsLargeInt());
    case ftBoolean: return TVariant::Boolean(AsBoolean());
    case ftFloat: return TVariant::Double(AsFloat());
    case ftCurrency:
    case ftBCD: return TVariant::Currency(static_cast<std::int64_t>(std::llround(AsFloat() * CurrencyScale)));
    case ftDate:
    case ftTime:
    case ftDateTime: return TVariant::Date(AsDateTime());
    case ftBytes:
    case ftVarBytes: {
      std::vector<TVariant> items;
      for (std::uint8_t byte : AsBytes()) items.push_back(TVariant::Byte(byte));
      return TVariant::Array(std::move(items));
    }
    default: return TVariant::String(AsString());
  }
}

// Empty and null variants clear the field. Each array item becomes one byte, keeping only its low
// 8 bits, so 300 is stored as 44. Every other variant kind is written as a 64-bit integer.
void TField::SetAsVariant(const TVariant& value) {
  switch (value.Type()) {
    case varEmpty:
    case varNull: Clear(); return;
    case varString: SetAsString(value.AsString()); return;
    case varSingle:
    case varDouble:
    case varCurrency: SetAsFloat(value.AsDouble()); return;
    case varDate: SetAsDateTime(value.AsDateTime()); return;
    case varBoolean: SetAsBoolean(value.AsBoolean()); return;
    case varArray: {
      std::vector<std::uint8_t> bytes;
      for (const TVariant& item : value.Items()) bytes.push_back(static_cast<std::uint8_t>(item.AsInteger()));
      SetAsBytes(bytes);
      return;
    }
    default: SetAsLargeInt(value.AsInt64()); return;
  }
}

// Runs only the handler, and does nothing when OnValidate is unset.
void TField::Validate(const void* value) {
  if (OnValidate) OnValidate(*this, value);
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

}  // namespace pictova::db
