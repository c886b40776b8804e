#pragma once
// Exception classes of the imaging library.
//
// EZuzezeriError carries the image model's, the transforms' and most format
// classes' messages. EInvalidGraphic and EOutOfResources stand where the
// graphics platform raised its own errors (a bitmap that cannot be taken, no
// memory for pixels). Every class carries only its message text.

#include <stdexcept>
#include <string>

namespace pictova::imaging {

class EZuzezeriError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EOutOfResources : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces the first "%s" or "%d" of a message pattern by `value`.
std::string FormatMessage(const std::string& pattern, const std::string& value);
std::string FormatMessage(const std::string& pattern, long long value);
// Replaces the first two "%s" of a pattern.
std::string FormatMessage(const std::string& pattern, const std::string& first,
                          const std::string& second);

}  // namespace pictova::imaging
