#pragma once
// Character classes of the SQL scanner and of name checks. Bytes 128 to 254
// count as letters, so UTF-8 names are identifiers.

namespace pictova::db {

constexpr bool IsIdentStartChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 128 && b <= 254);
}
constexpr bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsIdentChar(char c) { return IsIdentStartChar(c) || IsDigitChar(c); }
constexpr bool IsIdentExtraChar(char c) { return c == '!' || c == '$' || c == '@'; }
constexpr bool IsOperatorChar(char c) {
  switch (c) {
    case '*': case '+': case ',': case '-': case '.': case '/': case ':':
    case ';': case '<': case '=': case '>': case '\\': case '`':
      return true;
    default:
      return false;
  }
}

}  // namespace pictova::db
