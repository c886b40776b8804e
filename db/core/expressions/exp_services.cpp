/*
 * Keeps the engine hooks in one atomic pointer; GetExpEngineHooks answers the installed hooks, or
 * a default object with the base behaviour while none is installed.
 */
#include "db/core/expressions/exp_services.h"

#include <atomic>

namespace pictova::db {

namespace {
TExpEngineHooks g_defaultHooks;
std::atomic<TExpEngineHooks*> g_hooks{nullptr};
}  // namespace

void SetExpEngineHooks(TExpEngineHooks* hooks) { g_hooks.store(hooks, std::memory_order_release); }

TExpEngineHooks& GetExpEngineHooks() {
  TExpEngineHooks* hooks = g_hooks.load(std::memory_order_acquire);
  return hooks != nullptr ? *hooks : g_defaultHooks;
}

}  // namespace pictova::db
