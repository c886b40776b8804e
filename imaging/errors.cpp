#include "imaging/errors.h"

#include <initializer_list>

namespace pictova::imaging {

namespace {

// Substitutes the values in order for "%s"/"%d"; the values themselves are
// never scanned again, so a "%s" inside a file name stays as it is.
std::string Substitute(const std::string& pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto next = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (next != values.end() && pattern[i] == '%' && i + 1 < pattern.size() &&
        (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

std::string FormatMessage(const std::string& pattern, const std::string& value) {
  return Substitute(pattern, {value});
}

std::string FormatMessage(const std::string& pattern, long long value) {
  return Substitute(pattern, {std::to_string(value)});
}

std::string FormatMessage(const std::string& pattern, const std::string& first,
                          const std::string& second) {
  return Substitute(pattern, {first, second});
}

}  // namespace pictova::imaging
