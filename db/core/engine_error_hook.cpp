#include "db/core/engine_error_hook.h"

#include <atomic>

namespace pictova::db {

namespace {
std::atomic<TEngineErrorRaiser*> g_raiser{nullptr};
}

void SetEngineErrorRaiser(TEngineErrorRaiser* raiser) { g_raiser.store(raiser, std::memory_order_release); }

void RaiseEngineError(const TEngineErrorReport& context) {
  if (TEngineErrorRaiser* raiser = g_raiser.load(std::memory_order_acquire)) raiser->RaiseError(context);
  throw EEngineError(context);
}

}  // namespace pictova::db
