/*
 * Connects the engine-independent layer to the registered engine: it implements the error-raising
 * and expression-hook interfaces by looking up the current engine with GetDataEngine on every call
 * and forwarding to it. No engine data is cached, so a single stateless gServices object serves
 * whichever engine is registered. InstallEngineCoreServices installs that object when an engine is
 * registered and puts back the defaults for null.
 */
#include "db/storage/engine_core_services.h"

#include <algorithm>

#include "db/storage/custom_functions.h"
#include "db/storage/data_engine.h"
#include "db/storage/field_sizes.h"

namespace pictova::db {

namespace {

// Stateless: one object serves every engine the process registers in turn.
TEngineCoreServices gServices;

}  // namespace

// The report's fields are copied one for one into an engine context. The engine's RaiseError
// throws, so this returns normally only when no engine is registered.
void TEngineCoreServices::RaiseError(const TEngineErrorReport& report) {
  TDataEngine* engine = GetDataEngine();
  if (engine == nullptr) return;
  TEngineErrorContext context;
  context.DatabaseName = report.Database;
  context.TableName = report.Table;
  context.FieldName = report.Field;
  context.IndexName = report.Index;
  context.MessageText = report.Message;
  context.Line = report.Line;
  context.Column = report.Column;
  engine->RaiseError(report.Code, std::move(context));
}

std::string TEngineCoreServices::TableDataExtension() {
  const TDataEngine* engine = GetDataEngine();
  // Without an engine this gives the base interface's default extension, so callers still get an
  // answer.
  return engine != nullptr ? engine->TableDataExtension : TExpEngineHooks::TableDataExtension();
}

bool TEngineCoreServices::FindCustomFunction(std::string_view name, TExpCustomFunction& function) {
  const TDataEngine* engine = GetDataEngine();
  if (engine == nullptr) return false;
  // A null definition means the name is unknown, and the evaluator is told so by false.
  const TCustomFunctionDef* definition = engine->FindCustomFunction(std::string(name));
  if (definition == nullptr) return false;
  function.Name = definition->GetName();
  function.ResultType = definition->ResultType;
  function.ResultSubType = definition->ResultSubtype;
  // The byte size is worked out from the result type and subtype, not stored in the definition.
  function.ResultSize = static_cast<std::int32_t>(GetTypeValueSize(definition->ResultType, definition->ResultSubtype));
  // The definition comes from the application's list: a count beyond the
  // record's parameter slots never reads past them.
  const int count = std::min<int>(definition->ParamCount, MaxCustomFunctionParams);
  function.Params.clear();
  function.Params.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // ParamTypes holds a (type, subtype) pair for each parameter: parameter 1, for example, reads
    // entries 2 and 3.
    function.Params.emplace_back(definition->ParamTypes[2 * i], definition->ParamTypes[2 * i + 1]);
  }
  return true;
}

bool TEngineCoreServices::CallCustomFunction(const TExpCustomFunction& function, std::uint8_t resultType,
                                             const std::vector<std::uint8_t>& values,
                                             const std::vector<TExpCustomFunctionParam>& params,
                                             std::vector<std::uint8_t>& result) {
  // The result is cleared first, so every early return leaves it empty, which the caller reads as
  // NULL.
  result.clear();
  TDataEngine* engine = GetDataEngine();
  if (engine == nullptr) return false;
  TCustomFunctionCall call;
  call.FunctionName = function.Name;
  call.ResultType = resultType;
  call.ParamCount = static_cast<std::uint16_t>(std::min<std::size_t>(params.size(), MaxCustomFunctionParams));
  // These pointers refer to the caller's vectors and are valid only for the duration of this call.
  call.ParamDescriptions = params.data();
  call.ValueBuffer = values.data();
  engine->CallCustomFunction(call, result);
  return !result.empty();
}

void InstallEngineCoreServices(TDataEngine* engine) {
  SetEngineErrorRaiser(engine != nullptr ? &gServices : nullptr);
  SetExpEngineHooks(engine != nullptr ? &gServices : nullptr);
}

}  // namespace pictova::db
