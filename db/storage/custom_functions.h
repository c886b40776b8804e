#pragma once
// The engine's table of custom SQL functions: fixed 260-byte definition
// records that the function-list hook fills at activation, and the call
// record handed to the custom-function hook.

#include <cstdint>
#include <string>
#include <string_view>

namespace pictova::db {

inline constexpr int MaxCustomFunctions = 1023;
inline constexpr int MaxCustomFunctionParams = 64;

// One definition (260 bytes).
struct TCustomFunctionDef {
  std::uint8_t Name[129] = {};  // length byte, then at most 128 characters
  std::uint8_t ResultType = 0;
  std::uint8_t ResultSubtype = 0;
  std::uint8_t ParamCount = 0;
  std::uint8_t ParamTypes[128] = {};  // type, subtype per parameter

  std::string GetName() const;
  // Stores the name; false when it is longer than 128 bytes.
  bool SetName(std::string_view name);
};
static_assert(sizeof(TCustomFunctionDef) == 260);

// What the expression evaluator hands over for one call.
struct TCustomFunctionCall {
  std::string FunctionName;
  std::uint8_t ResultType = 0;
  std::uint16_t ParamCount = 0;
  // Valid only during the call. ParamDescriptions points to ParamCount
  // TExpCustomFunctionParam items (db/core/expressions/exp_services.h); each one's Offset
  // locates its slot in ValueBuffer: an indicator byte (1 = not NULL), then
  // the value in the item's DataSize bytes.
  const void* ParamDescriptions = nullptr;
  const std::uint8_t* ValueBuffer = nullptr;
};

}  // namespace pictova::db
