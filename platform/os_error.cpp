/*
 * Builds the text of each EInOutError: the system's message for an errno, or a caller's own text,
 * then ": " and the path when one is given.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace pictova::platform {

namespace {

std::string SystemText(int error_code) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = ::strerror_r(error_code, buf, sizeof buf);
  return text;
}

std::string Join(const std::string& text, const std::string& path) {
  return path.empty() ? text : text + ": " + path;
}

}  // namespace

EInOutError::EInOutError(int error_code, const std::string& path)
    : std::runtime_error(Join(SystemText(error_code), path)), error_code_(error_code), path_(path) {}

EInOutError::EInOutError(int error_code, const std::string& text, const std::string& path)
    : std::runtime_error(Join(text, path)), error_code_(error_code), path_(path) {}

// Reads errno when called, so it must follow the failing call before anything else can change
// errno.
void ThrowLastError(const std::string& path) { throw EInOutError(errno, path); }

}  // namespace pictova::platform
