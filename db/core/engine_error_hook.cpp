/*
 * Keeps the installed raiser in an atomic pointer and builds the reports that every raise goes
 * through. RaiseEngineError first hands the report to that raiser, if one is installed, and then
 * throws EEngineError itself.
 */
#include "db/core/engine_error_hook.h"

#include <atomic>

namespace pictova::db {

namespace {
std::atomic<TEngineErrorRaiser*> g_raiser{nullptr};
constexpr std::size_t kMaxMessageLength = 255;
}

void SetEngineErrorRaiser(TEngineErrorRaiser* raiser) { g_raiser.store(raiser, std::memory_order_release); }

void RaiseEngineError(const TEngineErrorReport& context) {
  if (TEngineErrorRaiser* raiser = g_raiser.load(std::memory_order_acquire)) raiser->RaiseError(context);
  // Reached only when there is no raiser or the raiser returned, so a call to this function never
  // returns normally.
  throw EEngineError(context);
}

void RaiseTextError(std::uint16_t code, const std::string& database, const std::string& table,
                    std::string_view message, std::string_view where, std::int32_t line, std::int32_t column) {
  TEngineErrorReport context;
  context.Code = code;
  context.Database = database;
  context.Table = table;
  context.Message = std::string(message) + " in " + std::string(where);
  if (context.Message.size() > kMaxMessageLength) context.Message.resize(kMaxMessageLength);
  context.Line = line;
  context.Column = column;
  RaiseEngineError(context);
}

}  // namespace pictova::db
