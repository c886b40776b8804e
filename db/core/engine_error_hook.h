#pragma once
// The road by which the engine's lower layers raise engine errors.
//
// The expression language and the import scanner sit below the storage
// layer, which owns the engine object, its last-error context, the message
// texts and EVellumEngineError. They describe a failure as a
// TEngineErrorReport (code, context names, detail message, line, column) and
// hand it to RaiseEngineError, which passes it to the raiser the engine object
// installed with SetEngineErrorRaiser. Until one is installed (and in tests)
// the default throws EEngineError carrying the context, its what() being the
// detail message. A raiser must not return; if one does, the default is
// thrown. SetEngineErrorRaiser is meant for start-up and shut-down: the
// pointer is read without a lock by every raising thread.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pictova::db {

// Engine error codes raised from this layer.
inline constexpr std::uint16_t experrFilterParse = 10051;   // filter texts
inline constexpr std::uint16_t experrImport = 11309;        // text import
inline constexpr std::uint16_t experrSqlParse = 11949;      // statements; the evaluator's internal errors
inline constexpr std::uint16_t experrSqlExecution = 11950;  // failures while evaluating

struct TEngineErrorReport {
  std::uint16_t Code = 0;
  std::string Database;
  std::string Table;
  std::string Field;
  std::string Index;
  std::string Message;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

class EEngineError : public std::runtime_error {
 public:
  explicit EEngineError(TEngineErrorReport context)
      : std::runtime_error(context.Message), context_(std::move(context)) {}
  const TEngineErrorReport& Context() const { return context_; }
  std::uint16_t Code() const { return context_.Code; }

 private:
  TEngineErrorReport context_;
};

class TEngineErrorRaiser {
 public:
  virtual ~TEngineErrorRaiser() = default;
  // Records the context as the engine's last error and throws.
  virtual void RaiseError(const TEngineErrorReport& context) = 0;
};

// Null restores the default.
void SetEngineErrorRaiser(TEngineErrorRaiser* raiser);
[[noreturn]] void RaiseEngineError(const TEngineErrorReport& context);

// A failure found in a text (a filter, a statement, an import line): raises
// "<message> in <where>", cut to the 255 characters a message holds, with
// the code, the database and table names and the position in the text.
[[noreturn]] void RaiseTextError(std::uint16_t code, const std::string& database, const std::string& table,
                                 std::string_view message, std::string_view where, std::int32_t line,
                                 std::int32_t column);

}  // namespace pictova::db
