/*
 * Keeps the engine component's custom SQL function definitions, turns them into the engine's
 * definition records, and passes the engine's calls of those functions to the OnCustomFunction
 * handler. Each definition edit here first calls CheckInactive, which asks the engine and fails
 * while it is active, except for setters whose value is unchanged. Functions that share a name
 * resolve to the first one through a cached reference, which Changed clears when a name or the
 * list changes; ResultType reads and writes go through that reference. DispatchCustomFunction
 * converts the handler's variant into an engine value of the call's result type and leaves the
 * result empty when it cannot.
 */
#include "db/components/vellum_functions.h"

#include <cstdint>
#include <cstring>

#include "db/components/component_texts.h"
#include "db/components/database_error.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_params.h"
#include "db/core/bcd.h"
#include "db/core/expressions/exp_services.h"
#include "db/core/field_convert.h"
#include "db/core/field_types.h"
#include "db/storage/field_sizes.h"

namespace pictova::db {

namespace {

// The engine's largest value of a non-BLOB result.
constexpr std::size_t kResultBufferSize = 513;

// Maps a component type to an engine type for a function signature. Every type in the enum range
// ftBlob..ftTypedBinary becomes fldBlob with its own subtype. Types with no engine form give code
// 0, which BuildDescriptors reports as missing.
TEngineFieldType FunctionEngineType(TFieldType type) {
  if (type >= ftBlob && type <= ftTypedBinary) return {fldBlob, EngineTypeOf(type).Subtype};
  switch (type) {
    case ftUnknown: case ftVariant: case ftInterface: case ftIDispatch: case ftTimeStamp: case ftFMTBcd:
      return {0, 0};
    default: return EngineTypeOf(type);
  }
}

// Copies the raw bytes of value, in host byte order, to the start of the buffer.
template <class T>
void Put(std::vector<std::uint8_t>& buffer, T value) {
  std::memcpy(buffer.data(), &value, sizeof value);
}

}  // namespace

// Parameters of a definition.

void TVellumFunctionParam::SetDataType(TFieldType type) {
  // Because the method returns before the check, setting the same type succeeds even while the
  // engine is active.
  if (type == dataType_) return;
  function_->CheckInactive();
  dataType_ = type;
}

void TVellumFunctionParam::Assign(const TVellumFunctionParam& source) {
  function_->CheckInactive();
  dataType_ = source.dataType_;
}

TVellumFunctionParam& TVellumFunctionParams::Add() {
  function_.CheckInactive();
  items_.push_back(std::make_unique<TVellumFunctionParam>(function_));
  return *items_.back();
}

void TVellumFunctionParams::Clear() {
  function_.CheckInactive();
  items_.clear();
}

void TVellumFunctionParams::Assign(const TVellumFunctionParams& source) {
  // Self-assignment returns first, since clearing items_ would otherwise leave nothing to copy.
  if (&source == this) return;
  function_.CheckInactive();
  items_.clear();
  for (const auto& item : source.items_) {
    // New items point at this list's function, not the source's, so later edits check this
    // function's engine.
    items_.push_back(std::make_unique<TVellumFunctionParam>(function_));
    items_.back()->dataType_ = item->dataType_;
  }
}

// One function.

void TVellumFunction::CheckInactive() const { collection_->Engine().CheckInactive(); }

// Resolves on first use and caches the result. An unnamed function refers to itself, and a named
// one to the first function whose name matches by SameText. Example: with items "Fn" then "FN",
// both resolve to "Fn", so setting the result type of "FN" changes "Fn".
TVellumFunction& TVellumFunction::Reference() const {
  if (reference_ == nullptr) {
    reference_ = const_cast<TVellumFunction*>(this);
    if (!name_.empty()) {
      if (TVellumFunction* first = collection_->FindFunction(name_)) reference_ = first;
    }
  }
  return *reference_;
}

void TVellumFunction::SetName(const std::string& name) {
  if (name == name_) return;
  CheckInactive();
  name_ = name;
  // A rename can change which function comes first for a name, so every cached reference is reset.
  collection_->Changed();
}

TFieldType TVellumFunction::ResultType() const { return Reference().resultType_; }

void TVellumFunction::SetResultType(TFieldType type) {
  TVellumFunction& reference = Reference();
  // Compared and written on the reference, not on this item's own resultType_.
  if (type == reference.resultType_) return;
  CheckInactive();
  reference.resultType_ = type;
}

void TVellumFunction::SetParams(const TVellumFunctionParams& params) { params_.Assign(params); }

void TVellumFunction::Assign(const TVellumFunction& source) {
  if (&source == this) return;
  CheckInactive();
  // The result type is written before the rename, so it reaches the function this one resolves to
  // under its old name.
  SetResultType(source.ResultType());
  SetName(source.name_);
  params_.Assign(source.params_);
}

// The collection.

void TVellumFunctions::Changed() {
  // Resets every cached reference; Reference resolves each one again on its next use.
  for (const auto& item : items_) item->reference_ = nullptr;
}

TVellumFunction& TVellumFunctions::Items(int index) const {
  // Answers the item's reference, so an item that repeats an earlier name shows up as that earlier
  // function.
  return items_.at(static_cast<std::size_t>(index))->Reference();
}

TVellumFunction& TVellumFunctions::Add() {
  engine_.CheckInactive();
  items_.push_back(std::make_unique<TVellumFunction>(*this));
  Changed();
  return *items_.back();
}

void TVellumFunctions::Clear() {
  engine_.CheckInactive();
  items_.clear();
}

void TVellumFunctions::Assign(const TVellumFunctions& source) {
  if (&source == this) return;
  engine_.CheckInactive();
  items_.clear();
  for (const auto& item : source.items_) {
    // Add runs the inactive check and resets the caches. The name is then written directly, which
    // avoids the SetName path.
    TVellumFunction& copy = Add();
    copy.name_ = item->name_;
    // Copies the source's resolved result type, so a repeated name carries its first function's
    // type into its own field.
    copy.resultType_ = item->Reference().resultType_;
    copy.params_.Assign(item->params_);
  }
  Changed();
}

TVellumFunction* TVellumFunctions::FindFunction(const std::string& name) const {
  for (const auto& item : items_) {
    if (SameText(item->name_, name)) return item.get();
  }
  return nullptr;
}

TVellumFunction& TVellumFunctions::FunctionByName(const std::string& name) const {
  TVellumFunction* function = FindFunction(name);
  if (function == nullptr) DatabaseErrorFmt(txtFunctionNotFound, {name});
  return *function;
}

int TVellumFunctions::BuildDescriptors(std::vector<TCustomFunctionDef>& records) const {
  for (int i = 0; i < Count(); ++i) {
    const TVellumFunction& function = Items(i);
    // The type data comes from the reference but the name from the item itself, so each item adds
    // one record under its own name.
    const std::string& name = items_[static_cast<std::size_t>(i)]->Name();
    TCustomFunctionDef record;
    // The record holds 128 characters and 64 parameters; a definition
    // that does not fit is refused, never cut.
    if (!record.SetName(name)) DatabaseErrorFmt(txtFunctionNameTooLong, {name});
    const TEngineFieldType result = FunctionEngineType(function.ResultType());
    // Code 0 marks a type that FunctionEngineType cannot map, for example ftUnknown when no result
    // type was ever set.
    if (result.Code == 0) DatabaseErrorFmt(txtNoFunctionResultType, {name});
    record.ResultType = result.Code;
    record.ResultSubtype = result.Subtype;
    const TVellumFunctionParams& params = function.Params();
    // Checked before any parameter is written, so ParamTypes is never indexed past the allowed
    // count.
    if (params.Count() > MaxCustomFunctionParams) DatabaseErrorFmt(txtFunctionTooManyParams, {name});
    record.ParamCount = static_cast<std::uint8_t>(params.Count());
    for (int d = 0; d < params.Count(); ++d) {
      const TEngineFieldType type = FunctionEngineType(params.Items(d).DataType());
      if (type.Code == 0) DatabaseErrorFmt(txtFunctionParamTypeMissing, {name});
      // Each parameter takes two bytes: its code, then its subtype.
      record.ParamTypes[2 * d] = type.Code;
      record.ParamTypes[2 * d + 1] = type.Subtype;
    }
    records.push_back(record);
  }
  // Each item appends one record, so on success the answer equals the number of records added. A
  // failure partway leaves the earlier records in `records`.
  return Count();
}

// A call.

void DispatchCustomFunction(TVellumEngine& engine, const TCustomFunctionCall& call, std::vector<std::uint8_t>& result) {
  // Cleared first, so every early return below leaves the empty result that means NULL to the
  // engine.
  result.clear();
  const TVellumEngine::TCustomFunctionEvent& handler = engine.OnCustomFunction();
  if (!handler) return;
  TVellumParams params(&engine);
  const auto* described = static_cast<const TExpCustomFunctionParam*>(call.ParamDescriptions);
  // The engine's parameter descriptions and its packed value buffer become the handler's parameter
  // list.
  params.SetFromEngine(std::vector<TExpCustomFunctionParam>(described, described + call.ParamCount), call.ValueBuffer);
  TVariant value = TVariant::Null();
  handler(engine, call.FunctionName, params, value);
  if (value.IsMissing()) return;

  // A BLOB result accepts only a string, returned as its bytes plus a terminating zero. Any other
  // variant type gives NULL.
  if (call.ResultType == fldBlob) {
    if (value.Type() != varString) return;
    const std::string text = value.AsString();
    result.assign(text.begin(), text.end());
    result.push_back(0);
    return;
  }

  std::uint8_t resultSubtype = 0;
  // The subtype comes from the function's definition, since the call carries only the result code.
  // An unknown name leaves the subtype at 0.
  if (const TVellumFunction* function = engine.Functions().FindFunction(call.FunctionName))
    resultSubtype = FunctionEngineType(function->ResultType()).Subtype;
  const std::size_t declaredSize = GetTypeValueSize(call.ResultType, resultSubtype);
  std::vector<std::uint8_t> buffer(kResultBufferSize, 0);
  std::uint8_t code = 0;
  std::size_t size = 0;
  // Each case writes the variant in the engine's native form and records its code and byte size
  // for the conversion below.
  switch (value.Type()) {
    case varSmallint:
    case varByte:
      Put(buffer, static_cast<std::int16_t>(value.AsInteger()));
      code = fldSmallInt;
      size = 2;
      break;
    case varInteger:
      Put(buffer, value.AsInteger());
      code = fldInteger;
      size = 4;
      break;
    case varWord:
      // A word is read through AsInt64 and stored as 16 bits.
      Put(buffer, static_cast<std::uint16_t>(value.AsInt64()));
      code = fldWord;
      size = 2;
      break;
    case varLongWord:
    case varInt64:
      // An unsigned 32-bit value fits a 64-bit integer whole.
      Put(buffer, value.AsInt64());
      code = fldLargeInt;
      size = 8;
      break;
    case varSingle:
    case varDouble:
      Put(buffer, value.AsDouble());
      code = fldFloat;
      size = 8;
      break;
    case varCurrency: {
      TBcd bcd{};
      // Currency is stored as BCD with 4 decimals, the scale also passed to the conversion for
      // fldBcd results.
      CurrencyToBcd(4, bcd, value.AsCurrency());
      Put(buffer, bcd);
      code = fldBcd;
      size = sizeof bcd;
      break;
    }
    case varDate: {
      std::int32_t day = 0;
      std::int32_t msecs = 0;
      // A date that SplitDateTime rejects gives NULL; day and msecs serve only this check.
      if (!SplitDateTime(value.AsDateTime(), day, msecs)) return;
      Put(buffer, DateTimeToTimestamp(value.AsDateTime()));
      code = fldTimestamp;
      size = 8;
      break;
    }
    case varBoolean:
      // A boolean is stored as a 16-bit 1 or 0.
      Put(buffer, static_cast<std::uint16_t>(value.AsBoolean() ? 1 : 0));
      code = fldBoolean;
      size = 2;
      break;
    case varString: {
      const std::string text = value.AsString();
      // Checked before the copy: the text must fit the buffer and, as a
      // string result, the declared value size, or it would be cut.
      if (text.size() + 1 > kResultBufferSize) return;
      // With a declared size of 21, a 20-character text fits (21 bytes with its zero), while a
      // 21-character text gives NULL.
      if (call.ResultType == fldString && text.size() + 1 > declaredSize) return;
      std::memcpy(buffer.data(), text.data(), text.size());
      code = fldString;
      size = text.size() + 1;
      break;
    }
    default: return;
  }
  // A type with no fixed size, or one larger than the buffer, cannot be returned, so the result
  // stays empty.
  if (declaredSize == 0 || declaredSize > kResultBufferSize) return;
  // A number the declared type cannot hold gives no value rather than a
  // wrapped one.
  if (ConvertFieldValueChecked(code, size, call.ResultType, declaredSize, call.ResultType == fldBcd ? 4 : 0,
                               buffer.data()) != cvConverted)
    return;
  // The result holds exactly declaredSize bytes of the converted buffer, however many bytes the
  // source value took.
  result.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(declaredSize));
}

}  // namespace pictova::db
