/*
 * Builds an EConvertError message by filling "%s" marks with the arguments in order.
 */
#include "db/core/convert_error.h"

namespace pictova::db {

void RaiseConvertError(std::string_view message, std::initializer_list<std::string_view> arguments) {
  std::string text;
  auto argument = arguments.begin();
  for (std::size_t i = 0; i < message.size(); ++i) {
    // A "%s" with no arguments left is copied literally; surplus arguments are ignored.
    if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == 's' && argument != arguments.end()) {
      text += *argument++;
      ++i;
    } else {
      text += message[i];
    }
  }
  throw EConvertError(text);
}

}  // namespace pictova::db
