#pragma once
// Failures of the operating-system layer. Every call of this folder that
// touches files reports a failure by throwing EInOutError, whose text is the
// system's text for the error followed by the path it concerns.

#include <stdexcept>
#include <string>

namespace pictova::platform {

class EInOutError : public std::runtime_error {
 public:
  EInOutError(int error_code, const std::string& path);
  // For failures that carry a text of their own rather than an errno.
  EInOutError(int error_code, const std::string& text, const std::string& path);
  int ErrorCode() const { return error_code_; }
  const std::string& Path() const { return path_; }

 private:
  int error_code_;
  std::string path_;
};

// Throws EInOutError for the current errno and path.
[[noreturn]] void ThrowLastError(const std::string& path);

}  // namespace pictova::platform
