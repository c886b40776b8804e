#pragma once
// What the engine object gives the layer below it: the expression language
// and the import scanner raise their errors and reach custom functions and
// the table data extension through interfaces that db/core declares
// (TEngineErrorRaiser, TExpEngineHooks). TEngineCoreServices implements both
// on behalf of the process's engine.
//
// SetDataEngine installs the one services object when an engine is
// registered and removes it (back to db/core's defaults) when the
// registration is cleared, which the engine's destructor does. Every call
// asks GetDataEngine afresh, so the object never outlives an engine it
// refers to; without a registered engine it answers like the defaults.
//
// Failures: RaiseError throws EVellumEngineError through
// TDataEngine::RaiseError, recording the report as the engine's last error;
// CallCustomFunction lets the handler's exception pass (the evaluator turns
// it into NULL).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/core/engine_error_hook.h"
#include "db/core/expressions/exp_services.h"

namespace pictova::db {

class TDataEngine;

class TEngineCoreServices final : public TEngineErrorRaiser, public TExpEngineHooks {
 public:
  // Records the report as the engine's last error and throws
  // EVellumEngineError; returns only when no engine is registered.
  void RaiseError(const TEngineErrorReport& report) override;

  std::string TableDataExtension() override;
  bool FindCustomFunction(std::string_view name, TExpCustomFunction& function) override;
  // Hands the call to the engine's custom-function hook as a
  // TCustomFunctionCall; an empty result is NULL (false).
  bool CallCustomFunction(const TExpCustomFunction& function, std::uint8_t resultType,
                          const std::vector<std::uint8_t>& values, const std::vector<TExpCustomFunctionParam>& params,
                          std::vector<std::uint8_t>& result) override;
};

// Installs the services for a registered engine, or the defaults for null.
// Called by SetDataEngine; start-up and shut-down only.
void InstallEngineCoreServices(TDataEngine* engine);

}  // namespace pictova::db
