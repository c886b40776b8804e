#pragma once
// EConvertError: the conversion error of the value texts ("'x' is not a
// valid date"), raised by the SQL literal and format parsers.

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pictova::db {

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Raises EConvertError with the message whose "%s" marks are replaced, in
// order, by the arguments.
[[noreturn]] void RaiseConvertError(std::string_view message, std::initializer_list<std::string_view> arguments);

}  // namespace pictova::db
