#pragma once
// EDatabaseError: the exception of the dataset model and the components
// when they are misused (a fixed text, see component_texts.h). Engine
// failures arrive as EVellumEngineError instead.
//
// The helpers fill a text's "%s" markers in order, compare names without
// regard to ASCII case (the engine's locale 0 rule for UTF-8 text) and turn
// the "\" of outside path text into "/".

#include <exception>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pictova::db {

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

// Each "%s" of `format` takes the next argument; a marker without one stays.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> arguments);

[[noreturn]] void DatabaseError(const std::string& message);
[[noreturn]] void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> arguments);

// Where a failure goes that must not stop the work that met it (a record
// event's exception during a scan): the application shows it. Without a
// hook such failures are dropped.
using TApplicationExceptionHook = std::function<void(const std::exception& error)>;
void SetApplicationExceptionHook(TApplicationExceptionHook hook);
void HandleApplicationException(const std::exception& error);

bool SameText(std::string_view left, std::string_view right);
std::string ToForwardSlashes(std::string text);
// A name with a folder part (it holds "/" once "\" became "/").
bool IsPathName(std::string_view name);

}  // namespace pictova::db
