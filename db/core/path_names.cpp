/*
 * Path and name helpers over string_views: both "/" and "\" count as delimiters, ends are trimmed
 * of bytes up to the space, and names compare through CompareShortText with ASCII case folded by
 * AsciiUpper. The private helpers find the last delimiter and the extension dot, and the public
 * routines build their results from these, so a change to ExtensionStart alters stripping, base
 * names and extension replacement alike. No state is kept.
 */
#include "db/core/path_names.h"

#include <algorithm>

#include "db/core/locale_text.h"

namespace pictova::db {

namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

// Every byte up to 0x20 counts as blank, including tabs, newlines and other control bytes.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::string_view DropTrailing(std::string_view path) {
  if (!path.empty() && IsDelimiter(path.back()) && path != "/") path.remove_suffix(1);
  return path;
}

std::string_view DropLeading(std::string_view path) {
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  return path;
}

bool IsDelimiterOrDrive(char c) { return IsDelimiter(c) || c == ':'; }

// Searches by one pass over the characters: the library's search for any
// of a set looks each character up in the set with a call of its own.
template <class Test>
std::size_t LastOf(std::string_view text, Test test) {
  // The post-decrement test visits size-1 down to 0 without unsigned underflow on an empty text.
  for (std::size_t at = text.size(); at-- > 0;) {
    if (test(text[at])) return at;
  }
  return std::string_view::npos;
}

std::size_t LastDelimiter(std::string_view path) { return LastOf(path, IsDelimiter); }

// Position of the extension's dot, or npos when the name has none.
std::size_t ExtensionStart(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t delimiter = LastDelimiter(name);
  if (dot == std::string_view::npos) return dot;
  // A dot in a folder part is no extension: in "v1.2/orders" the dot at 2 lies before the
  // delimiter at 4.
  if (delimiter != std::string_view::npos && dot < delimiter) return std::string_view::npos;
  return dot;
}

}  // namespace

int CompareShortText(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When the texts are equal up to the shorter length, the shorter sorts first, so "ab" against
  // "ABC" gives -1.
  return a.size() < b.size() ? -1 : 1;
}

std::string NormalizePathDelimiters(std::string_view path) {
  std::string result(path);
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

std::string AppendPathBackslash(std::string_view path) {
  std::string result(Trim(path));
  if (result.empty() || IsDelimiter(result.back())) return result;
  // A path written with backslashes only (as outside text may carry one)
  // goes on in its own style.
  const bool backslashes = result.find('\\') != std::string::npos && result.find('/') == std::string::npos;
  result += backslashes ? AltPathDelimiter : PathDelimiter;
  return result;
}

std::string RemoveTrailingBackslash(std::string_view path) { return std::string(DropTrailing(Trim(path))); }

std::string RemoveLeadingBackslash(std::string_view path) { return std::string(DropLeading(Trim(path))); }

std::string RemoveTrailingBackslashes(std::string_view path) {
  path = Trim(path);
  while (DropTrailing(path).size() != path.size()) path = Trim(DropTrailing(path));
  return std::string(path);
}

std::string RemoveLeadingBackslashes(std::string_view path) {
  path = Trim(path);
  while (DropLeading(path).size() != path.size()) path = Trim(DropLeading(path));
  return std::string(path);
}

std::string TrimBackslashes(std::string_view path) { return RemoveTrailingBackslashes(RemoveLeadingBackslashes(path)); }

std::string StripFileExtension(std::string_view name, std::string_view extension) {
  const std::size_t dot = ExtensionStart(name);
  if (dot == std::string_view::npos) return std::string(name);
  // The compared text includes the dot, so `extension` must include it too: ".DAT" strips
  // "orders.dat", while "dat" strips nothing.
  if (!extension.empty() && CompareShortText(name.substr(dot), extension) != 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string ExtractFileBaseName(std::string_view path, std::string_view extension) {
  // A drive colon also ends the folder part, so "C:orders.dat" yields "orders" when the extension
  // is empty.
  const std::size_t delimiter = LastOf(path, IsDelimiterOrDrive);
  return StripFileExtension(delimiter == std::string_view::npos ? path : path.substr(delimiter + 1), extension);
}

std::string ApplyFileExtension(std::string_view name, std::string_view expected, std::string_view newExtension) {
  const std::string_view trimmed = Trim(name);
  const std::size_t dot = ExtensionStart(trimmed);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : trimmed.substr(dot);
  std::string result(dot != std::string_view::npos && CompareShortText(extension, expected) == 0
                         ? trimmed.substr(0, dot)
                         : trimmed);
  result += newExtension;
  return result;
}

bool ContainsPathDelimiter(std::string_view name) { return std::any_of(name.begin(), name.end(), IsDelimiterOrDrive); }

bool IsMemoryDatabaseName(std::string_view name) {
  while (!name.empty() && (IsDelimiter(name.front()) || static_cast<unsigned char>(name.front()) <= ' ')) {
    name.remove_prefix(1);
  }
  while (!name.empty() && (IsDelimiter(name.back()) || static_cast<unsigned char>(name.back()) <= ' ')) {
    name.remove_suffix(1);
  }
  return CompareShortText(name, "Memory") == 0;
}

}  // namespace pictova::db
