/*
 * Builds and throws the dataset model's EDatabaseError, either from a fixed text or after filling
 * its "%s" markers. Holds one process-wide exception hook behind a mutex. Also offers an
 * ASCII-only case-blind name comparison and helpers for backslash and slash path text.
 */
#include "db/components/database_error.h"

#include <algorithm>
#include <mutex>

namespace pictova::db {

std::string FormatText(std::string_view format, std::initializer_list<std::string_view> arguments) {
  std::string text;
  text.reserve(format.size() + 32);
  auto next = arguments.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A "%s" with no argument left, or a trailing "%", is copied as plain text; "a %s b %s" with
    // {"x"} gives "a x b %s". The ++i below skips the "s".
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next != arguments.end()) {
      text.append(*next++);
      ++i;
      continue;
    }
    text.push_back(format[i]);
  }
  return text;
}

void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> arguments) {
  throw EDatabaseError(FormatText(format, arguments));
}

namespace {

std::mutex gExceptionHookLock;
TApplicationExceptionHook gExceptionHook;

}  // namespace

void SetApplicationExceptionHook(TApplicationExceptionHook hook) {
  std::lock_guard guard(gExceptionHookLock);
  gExceptionHook = std::move(hook);
}

void HandleApplicationException(const std::exception& error) {
  TApplicationExceptionHook hook;
  {
    // The hook is copied under the lock and called outside it, so a hook that calls
    // SetApplicationExceptionHook does not deadlock on this non-recursive mutex.
    std::lock_guard guard(gExceptionHookLock);
    hook = gExceptionHook;
  }
  if (hook) hook(error);
}

namespace {

// Only a to z change, so the bytes of multi-byte UTF-8 text compare exactly.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool SameText(std::string_view left, std::string_view right) {
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(),
                    [](char a, char b) { return AsciiUpper(a) == AsciiUpper(b); });
}

std::string ToForwardSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

bool IsPathName(std::string_view name) { return name.find('/') != std::string_view::npos; }

}  // namespace pictova::db
