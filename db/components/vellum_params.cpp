/*
 * Converts query parameters between their component form and the engine's positional form, and
 * keeps same-named parameters sharing one value. Each TVellumParam resolves a cached reference to
 * the first parameter of its name in its TVellumParams list. Type, null flag and value are read
 * and written through that reference, while the bound flag also lives on each item. Changed drops
 * every cached reference after an add, a rename or a takeover. BuildDescriptors sizes every
 * parameter, then lays each out in one buffer as a presence byte followed by its value;
 * SetFromEngine reads that same layout back into a fresh list.
 */
#include "db/components/vellum_params.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "db/components/component_texts.h"
#include "db/components/database_error.h"
#include "db/components/field.h"
#include "db/components/stream.h"
#include "db/components/vellum_dataset.h"
#include "db/core/bcd.h"
#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_token.h"
#include "db/core/field_types.h"

namespace pictova::db {

namespace {

// Text longer than this travels as a memo.
constexpr std::size_t kMaxStringParam = 512;
// SetFromEngine cuts names coming from the engine to this many characters.
constexpr std::size_t kMaxParamName = 60;

// These four types are written to the engine as zero-terminated text; a GUID travels as its text
// form.
bool IsTextType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid;
}

// Any type whose enum value lies between ftBlob and ftTypedBinary, both included, is treated as a
// BLOB.
bool IsBlobRange(TFieldType type) { return type >= ftBlob && type <= ftTypedBinary; }

// memcpy lets a value land at any byte offset. Slots start one byte past their presence byte, so
// they are not aligned for T.
template <class T>
void Put(std::uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

// Unaligned read, the counterpart of Put; reads sizeof(T) bytes starting at `at`.
template <class T>
T Get(const std::uint8_t* at) {
  T value{};
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The engine type of a parameter's value (text too long for a string
// becomes a memo, every BLOB-like type a BLOB).
TEngineFieldType ParamEngineType(const TVellumParam& param) {
  // The length test comes before EngineTypeOf, so an ftString holding 600 characters goes out as a
  // memo rather than as a string.
  const TFieldType type = param.DataType();
  if (IsTextType(type) && !param.IsNull() && param.Value().AsString().size() > kMaxStringParam)
    return {fldBlob, fldstMemo};
  TEngineFieldType engine = EngineTypeOf(type);
  if (IsBlobRange(type)) engine.Code = fldBlob;
  switch (type) {
    // A {0, 0} result means the type has no engine form here; BuildDescriptors reports it as
    // having no parameter type.
    case ftVariant: case ftInterface: case ftIDispatch: case ftTimeStamp: case ftFMTBcd: return {0, 0};
    default: return engine;
  }
}

// Gives the value bytes that follow the presence byte. A BLOB slot holds only the reference
// struct. A string reserves one extra byte for the terminator, so "abc" takes 4 bytes and a NULL
// string still takes 1. Any type not listed takes 0 bytes.
std::size_t ParamEngineSize(const TVellumParam& param, TEngineFieldType engine) {
  if (engine.Code == fldBlob) return sizeof(TExpBlobReference);
  switch (param.DataType()) {
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: case ftDate: case ftTime: return 4;
    case ftFloat: case ftCurrency: case ftDateTime: case ftLargeint: return 8;
    case ftBCD: return sizeof(TBcd);
    // A byte array takes one byte per element. A NULL or non-array value takes none, and
    // WriteValue then copies nothing.
    case ftBytes: case ftVarBytes: return param.IsNull() || !param.Value().IsArray() ? 0 : param.Value().Items().size();
    case ftString: case ftFixedChar: case ftWideString: case ftGuid:
      return (param.IsNull() ? 0 : param.Value().AsString().size()) + 1;
    default: return 0;
  }
}

// The range is checked before the caller narrows the value. A value of 40000 for an ftSmallint
// therefore raises an error instead of wrapping to -25536.
std::int64_t CheckedInteger(const TVellumParam& param, std::int64_t low, std::int64_t high) {
  const std::int64_t value = param.Value().AsInt64();
  if (value < low || value > high) DatabaseErrorFmt(txtParamValueInvalid, {param.Name()});
  return value;
}

void SplitChecked(const TVellumParam& param, std::int32_t& day, std::int32_t& msecs) {
  // A date-time that SplitDateTime cannot split into a day number and milliseconds is reported as
  // an invalid parameter value.
  if (!SplitDateTime(param.Value().AsDateTime(), day, msecs)) DatabaseErrorFmt(txtParamValueInvalid, {param.Name()});
}

// Writes the value of a present parameter at `at` (size bytes).
void WriteValue(const TVellumParam& param, TEngineFieldType engine, std::uint8_t* at, std::size_t size,
                TParamValues& values) {
  const TFieldType type = param.DataType();
  // The BLOB bytes are copied into a heap string owned by values.Blobs. The pointer in the
  // reference stays valid as long as the TParamValues does, even when the vector later grows.
  if (engine.Code == fldBlob) {
    auto copy = std::make_unique<std::string>(param.Value().AsString());
    // The reference carries the length in 32 bits, so a longer value is refused.
    if (copy->size() > std::numeric_limits<std::uint32_t>::max()) DatabaseErrorFmt(txtParamValueInvalid, {param.Name()});
    const TExpBlobReference reference{static_cast<std::uint32_t>(copy->size()), copy->data()};
    std::memcpy(at, &reference, sizeof reference);
    values.Blobs.push_back(std::move(copy));
    return;
  }
  std::int32_t day = 0;
  std::int32_t msecs = 0;
  switch (type) {
    // Smallint, Word and Boolean each take 2 bytes, matching ParamEngineSize; a Boolean is stored
    // as 1 or 0.
    case ftSmallint: Put(at, static_cast<std::int16_t>(CheckedInteger(param, INT16_MIN, INT16_MAX))); return;
    case ftWord: Put(at, static_cast<std::uint16_t>(CheckedInteger(param, 0, UINT16_MAX))); return;
    case ftBoolean: Put(at, static_cast<std::uint16_t>(param.Value().AsBoolean() ? 1 : 0)); return;
    case ftInteger:
    case ftAutoInc: Put(at, static_cast<std::int32_t>(CheckedInteger(param, INT32_MIN, INT32_MAX))); return;
    case ftFloat:
    case ftCurrency: Put(at, param.Value().AsDouble()); return;
    case ftBCD: {
      TBcd bcd{};
      // Scale 4 matches the Scale that BuildDescriptors sets for ftBCD.
      CurrencyToBcd(4, bcd, param.Value().AsCurrency());
      std::memcpy(at, &bcd, sizeof bcd);
      return;
    }
    // A date stores only its day number and a time only its milliseconds. A date-time stores both
    // as one double: day 2 at 1000 ms becomes 2 × MSecsPerDay + 1000.
    case ftDate:
      SplitChecked(param, day, msecs);
      Put(at, day);
      return;
    case ftTime:
      SplitChecked(param, day, msecs);
      Put(at, msecs);
      return;
    case ftDateTime:
      SplitChecked(param, day, msecs);
      Put(at, static_cast<double>(day) * MSecsPerDay + msecs);
      return;
    case ftLargeint: Put(at, param.Value().AsInt64()); return;
    case ftBytes:
    case ftVarBytes:
      // Copies exactly `size` elements, the item count ParamEngineSize found.
      for (std::size_t i = 0; i < size; ++i) at[i] = static_cast<std::uint8_t>(param.Value().Items()[i].AsInteger());
      return;
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid: {
      std::string text = param.Value().AsString();
      // Trailing blanks are dropped unless the subtype is fixed: "ab  " is written as "ab".
      if (engine.Subtype != fldstFixed) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
      }
      // At most size - 1 bytes are copied. The last byte keeps the zero the buffer was filled
      // with, which serves as the terminator.
      std::memcpy(at, text.data(), std::min(text.size(), size - 1));
      return;
    }
    case ftUnknown: DatabaseErrorFmt(txtFieldUnknownType, {param.Name()});
    default: DatabaseErrorFmt(txtFieldUnsupportedType, {param.Name()});
  }
}

// Decides the presence byte. NULL is always absent and any non-string value is present. A
// fixed-character text counts when it is non-empty; any other text only when it has a non-blank
// character, so "   " reaches the engine as NULL.
bool PresentValue(const TVellumParam& param, TEngineFieldType engine) {
  if (param.IsNull()) return false;
  if (engine.Code != fldString) return true;
  const std::string text = param.Value().AsString();
  if (engine.Subtype == fldstFixed) return !text.empty();
  return text.find_first_not_of(' ') != std::string::npos;
}

}  // namespace

// TVellumParam.

TVellumParam& TVellumParam::Reference() const {
  // Resolved lazily and cached. An unnamed parameter is its own reference. A named one points to
  // the first item of the list with that name, compared without case, which may be the item
  // itself.
  if (reference_ == nullptr) {
    reference_ = const_cast<TVellumParam*>(this);
    if (!name_.empty()) {
      if (TVellumParam* first = collection_->FindParam(name_)) reference_ = first;
    }
  }
  return *reference_;
}

void TVellumParam::SetName(const std::string& name) {
  // A rename can change which items share a value, so every cached reference in the list is
  // dropped.
  if (name == name_) return;
  name_ = name;
  collection_->Changed();
}

bool TVellumParam::IsNull() const {
  const TVellumParam& reference = Reference();
  // Null when cleared or when the stored variant is missing.
  return reference.null_ || reference.value_.IsMissing();
}

void TVellumParam::Clear() {
  TVellumParam& reference = Reference();
  reference.null_ = true;
  reference.value_ = TVariant();
}

void TVellumParam::SetDataType(TFieldType type) {
  TVellumParam& reference = Reference();
  reference.dataType_ = type;
  // At run time a new type never keeps a value of the old one.
  reference.null_ = true;
  reference.value_ = TVariant();
}

// The bound flag is written both on the reference and on this item. An empty variant unbinds and a
// missing one sets null. A type is inferred only while none is set: a currency value makes the
// parameter ftBCD and a byte value makes it ftSmallint. Any other variant type leaves it
// ftUnknown.
void TVellumParam::SetValue(const TVariant& value) {
  TVellumParam& reference = Reference();
  reference.bound_ = !value.IsEmpty();
  bound_ = reference.bound_;
  reference.null_ = value.IsMissing();
  if (reference.dataType_ == ftUnknown) {
    switch (value.Type()) {
      case varSmallint: case varByte: reference.dataType_ = ftSmallint; break;
      case varInteger: case varLongWord: reference.dataType_ = ftInteger; break;
      case varSingle: case varDouble: reference.dataType_ = ftFloat; break;
      case varCurrency: reference.dataType_ = ftBCD; break;
      case varDate: reference.dataType_ = ftDateTime; break;
      case varString: reference.dataType_ = ftString; break;
      case varBoolean: reference.dataType_ = ftBoolean; break;
      case varWord: reference.dataType_ = ftWord; break;
      case varInt64: reference.dataType_ = ftLargeint; break;
      default: break;
    }
  }
  reference.value_ = value;
}

// Sets this item's own type field, then stores the value through SetValue.
void TVellumParam::SetTyped(TFieldType type, const TVariant& value) {
  dataType_ = type;
  SetValue(value);
}

void TVellumParam::SetAsCurrency(double value) {
  // The double is passed through TVariant's currency conversion before it is stored.
  SetTyped(ftCurrency, TVariant::Currency(TVariant::Double(value).AsCurrency()));
}

void TVellumParam::LoadFromStream(TStream& stream, TFieldType blobType) {
  // SetDataType clears any old value first. Because the type is then set, SetValue infers nothing
  // from the string variant.
  SetDataType(blobType);
  const std::vector<std::uint8_t> bytes = stream.ReadAll();
  SetValue(TVariant::String(std::string(bytes.begin(), bytes.end())));
}

void TVellumParam::SaveToStream(TMemoryStream& stream) const {
  stream.SetPosition(0);
  const std::string bytes = GetAsString();
  stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// These getters return a zero value for NULL instead of converting the variant.
std::int32_t TVellumParam::GetAsInteger() const { return IsNull() ? 0 : Value().AsInteger(); }
bool TVellumParam::GetAsBoolean() const { return IsNull() ? false : Value().AsBoolean(); }
double TVellumParam::GetAsFloat() const { return IsNull() ? 0.0 : Value().AsDouble(); }
std::int64_t TVellumParam::GetAsCurrency() const { return IsNull() ? 0 : Value().AsCurrency(); }
std::int64_t TVellumParam::GetAsLargeInt() const { return IsNull() ? 0 : Value().AsInt64(); }
TDateTime TVellumParam::GetAsDateTime() const { return IsNull() ? 0.0 : Value().AsDateTime(); }

std::string TVellumParam::GetAsString() const {
  if (IsNull()) return {};
  if (DataType() == ftBoolean) return Value().AsBoolean() ? "True" : "False";
  return Value().AsString();
}

void TVellumParam::Assign(const TVellumParam& source) {
  // Assigning a parameter to itself is a no-op, so SetDataType cannot clear the value that is
  // about to be copied.
  if (&source == this) return;
  SetDataType(source.DataType());
  if (source.IsNull()) {
    Clear();
  } else {
    SetValue(source.Value());
  }
  // Copied after SetValue, which had set bound_ from the value's emptiness.
  bound_ = source.bound_;
  // The name comes last. The type and value were written through the reference in force before the
  // rename, and SetName then drops the list's cached references.
  SetName(source.name_);
}

void TVellumParam::AssignField(const TField& field) {
  TFieldType type = field.DataType();
  // A memo field larger than 512 is carried as ftString. ParamEngineType still sends any value
  // over 512 characters as a memo.
  if (field.DataType() == ftMemo && field.Size() > static_cast<int>(kMaxStringParam)) type = ftString;
  SetDataType(type);
  if (field.IsNull()) {
    Clear();
  } else {
    SetValue(field.AsVariant());
  }
  SetName(field.FieldName());
  // Set after SetValue so the item counts as bound even for a NULL field.
  bound_ = true;
}

void TVellumParam::AssignTo(TField& field) const {
  if (IsNull()) {
    field.Clear();
  } else {
    field.SetAsVariant(Value());
  }
}

void TVellumParam::Assign(TVellumDataSet& source) {
  // The dataset is serialised into memory and then read back as an ftBlob value.
  TMemoryStream stream;
  source.SaveToStream(stream);
  LoadFromStream(stream, ftBlob);
}

void TVellumParam::AssignTo(TVellumDataSet& destination) const {
  const std::string bytes = GetAsString();
  TMemoryStream stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  destination.LoadFromStream(stream);
}

bool TVellumParam::IsEqual(const TVellumParam& other) const {
  const TVariant& mine = Value();
  const TVariant& theirs = other.Value();
  // An empty value only needs a matching variant type. Names are compared with case here, while
  // FindParam ignores case.
  return mine.Type() == theirs.Type() && (mine.IsEmpty() || mine == theirs) && name_ == other.name_ &&
         DataType() == other.DataType() && IsNull() == other.IsNull() && bound_ == other.bound_;
}

// TVellumParams.

void TVellumParams::Changed() {
  // Every item re-resolves its reference on its next access.
  for (const auto& item : items_) item->reference_ = nullptr;
}

// Items goes through the reference, so duplicate names all return the first item; Item returns the
// item itself.
TVellumParam& TVellumParams::Items(int index) const { return Item(index).Reference(); }

TVellumParam& TVellumParams::Add(const std::string& name) {
  // The name is set directly, skipping SetName, and Changed then runs once. A new item whose name
  // an earlier item already has resolves to that earlier item.
  items_.push_back(std::make_unique<TVellumParam>(*this));
  items_.back()->name_ = name;
  Changed();
  return *items_.back();
}

void TVellumParams::Clear() {
  items_.clear();
}

TVellumParam* TVellumParams::FindParam(const std::string& name) const {
  for (const auto& item : items_) {
    // The first match wins, which is what makes the earliest item of a name the holder of the
    // shared value.
    if (SameText(item->name_, name)) return item.get();
  }
  return nullptr;
}

TVellumParam& TVellumParams::ParamByName(const std::string& name) const {
  TVellumParam* param = FindParam(name);
  if (param == nullptr) DatabaseErrorFmt(txtParamNotFound, {name});
  return *param;
}

void TVellumParams::AssignValues(const TVellumParams& source) {
  for (const auto& item : source.items_) {
    // Passing the source's reference means a duplicate name in `source` carries its first item's
    // value. The target is this list's first item of that name.
    if (TVellumParam* target = FindParam(item->name_)) target->Assign(item->Reference());
  }
}

void TVellumParams::TakeItems(TVellumParams& source) {
  items_ = std::move(source.items_);
  // A moved-from vector is left in a valid but unspecified state, so it is cleared to leave
  // `source` empty.
  source.items_.clear();
  // Items are re-pointed so that later renames notify this list.
  for (const auto& item : items_) item->collection_ = this;
  Changed();
}

bool TVellumParams::IsEqual(const TVellumParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    // Order matters: the lists are compared position by position, item against item.
    if (!Item(i).IsEqual(other.Item(i))) return false;
  }
  return true;
}

// Works in two passes. The first finds each item's engine type and size through its reference and
// totals size + 1 per item. An ftInteger followed by a three-character string needs (4+1) + (4+1)
// = 10 bytes. Their slots start at offsets 0 and 5.
TParamValues TVellumParams::BuildDescriptors() const {
  TParamValues values;
  if (items_.empty()) return values;
  std::vector<TEngineFieldType> engines;
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  for (int i = 0; i < Count(); ++i) {
    const TVellumParam& param = Items(i);
    const TEngineFieldType engine = ParamEngineType(param);
    if (engine.Code == 0) DatabaseErrorFmt(txtNoParamType, {Item(i).Name()});
    const std::size_t size = ParamEngineSize(param, engine);
    engines.push_back(engine);
    sizes.push_back(size);
    total += size + 1;
  }
  // The engine's descriptors address the buffer with 16 bits.
  if (total > std::numeric_limits<std::uint16_t>::max() + std::size_t{1}) DatabaseError(txtParamValuesTooLarge);
  // The zero fill gives every string its terminator and leaves absent slots zeroed.
  values.Buffer.assign(total, 0);
  std::size_t offset = 0;
  for (int i = 0; i < Count(); ++i) {
    const TVellumParam& param = Items(i);
    const TEngineFieldType engine = engines[static_cast<std::size_t>(i)];
    const std::size_t size = sizes[static_cast<std::size_t>(i)];
    TParamDescriptor descriptor;
    descriptor.DataType = engine.Code;
    descriptor.SubType = engine.Subtype;
    descriptor.Size = static_cast<std::uint16_t>(size);
    descriptor.Scale = param.DataType() == ftBCD ? 4 : 0;
    descriptor.Offset = static_cast<std::uint16_t>(offset);
    if (engine.Code >= 17 && engine.Code != fldLargeInt) DatabaseErrorFmt(txtFieldUnsupportedType, {Item(i).Name()});
    const bool present = PresentValue(param, engine);
    // The value goes one byte past its presence byte. `values` is passed so that BLOB copies stay
    // owned with the buffer.
    if (present) WriteValue(param, engine, values.Buffer.data() + offset + 1, size, values);
    values.Buffer[offset] = present ? 1 : 0;
    values.Descriptors.push_back(descriptor);
    offset += size + 1;
  }
  return values;
}

// Reads the layout BuildDescriptors writes: a presence byte at each argument's offset, followed by
// its value. SetDataType leaves each new parameter NULL until a value is read.
void TVellumParams::SetFromEngine(const std::vector<TExpCustomFunctionParam>& params, const std::uint8_t* values) {
  Clear();
  for (const TExpCustomFunctionParam& engine : params) {
    TVellumParam& param = Add(engine.Name.substr(0, kMaxParamName));
    const TFieldType type = FieldTypeOf(engine.DataType, engine.SubType);
    param.SetDataType(type);
    const std::uint8_t* slot = values + engine.Offset;
    // Any presence byte other than 1 leaves the parameter NULL.
    if (slot[0] != 1) continue;
    const std::uint8_t* at = slot + 1;
    if (engine.DataType == fldBlob) {
      const auto reference = Get<TExpBlobReference>(at);
      // A null data pointer yields an empty value.
      std::string bytes = reference.Data != nullptr ? std::string(reference.Data, reference.Length) : std::string();
      if (type == ftMemo) {
        param.SetAsMemo(bytes);
      } else {
        param.SetAsBlob(bytes);
        // SetAsBlob sets ftBlob, so the type derived from the engine is put back afterwards; the
        // string and integer cases do the same.
        param.dataType_ = type;
      }
      continue;
    }
    switch (type) {
      case ftString: case ftFixedChar: case ftWideString: case ftGuid: {
        const auto* text = reinterpret_cast<const char*>(at);
        // strnlen stops at DataSize, and a negative size is treated as 0, so text without a
        // terminator ends at its declared size.
        param.SetAsString(std::string(text, strnlen(text, static_cast<std::size_t>(std::max(engine.DataSize, 0)))));
        param.dataType_ = type;
        break;
      }
      case ftSmallint: param.SetAsSmallInt(Get<std::int16_t>(at)); break;
      case ftWord: param.SetAsWord(Get<std::uint16_t>(at)); break;
      case ftInteger:
      case ftAutoInc:
        param.SetAsInteger(Get<std::int32_t>(at));
        param.dataType_ = type;
        break;
      case ftLargeint: param.SetAsLargeInt(Get<std::int64_t>(at)); break;
      case ftBoolean: param.SetAsBoolean(Get<std::uint16_t>(at) != 0); break;
      case ftFloat: param.SetAsFloat(Get<double>(at)); break;
      // Rounded to four decimals: 1.23456 becomes 12345.6, then 12346, then 1.2346.
      case ftCurrency: param.SetAsCurrency(std::round(Get<double>(at) * 10000.0) / 10000.0); break;
      case ftBCD: {
        TCurrency value = 0;
        // A BCD value that does not convert becomes 0.
        if (!TryBcdToCurrency(Get<TBcd>(at), value)) value = 0;
        param.SetAsBCD(value);
        break;
      }
      case ftDate: param.SetAsDate(StoredDateToDateTime(Get<std::int32_t>(at))); break;
      // A time stands on day 0 of the date-time scale.
      case ftTime: param.SetAsTime(static_cast<double>(Get<std::int32_t>(at)) / MSecsPerDay); break;
      case ftDateTime: {
        TDateTime value = 0;
        // A timestamp that does not convert becomes 0.
        if (!TimestampToDateTime(Get<double>(at), value)) value = 0;
        param.SetAsDateTime(value);
        break;
      }
      case ftUnknown: DatabaseErrorFmt(txtFieldUnknownType, {param.Name()});
      default: DatabaseErrorFmt(txtFieldUnsupportedType, {param.Name()});
    }
  }
}

}  // namespace pictova::db
