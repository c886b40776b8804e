// A query's script cut into statements and its parameter references found:
// every statement moves the position on, and each reference becomes one
// "?" whose named parameter takes a value and travels to the engine form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "db/components/vellum_params.h"

using namespace pictova::db;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string script(reinterpret_cast<const char*>(data), size);
  TScriptPosition position;
  TVellumParams params;
  std::string statement;
  while (static_cast<std::size_t>(position.Next) <= script.size()) {
    const std::int32_t before = position.Next;
    const int references = params.ParseSQL(script, position, statement, true);
    if (position.Next <= before) std::abort();
    if (params.Count() > references) std::abort();
    if (statement.size() > static_cast<std::size_t>(position.Next - before)) std::abort();
    for (int i = 0; i < params.Count(); ++i) params.Items(i).SetAsString(params.Item(i).Name());
    const TParamValues values = params.BuildDescriptors();
    if (values.Count() != params.Count()) std::abort();
  }
  return 0;
}
