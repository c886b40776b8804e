/*
 * Text helpers over byte strings: search and replace, splitting, case-folded comparison and
 * sorting, and building a line-broken list of names. Only ASCII letters are folded, through one
 * helper that the comparison and the upper-casing share.
 */
#include "app/string_utils.h"

#include <algorithm>

#include "platform/visible_text.h"

namespace pictova::app {

namespace {

// Works on the unsigned byte, so bytes from 128 up, such as UTF-8 parts, come back unchanged.
unsigned char Upper(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

}  // namespace

std::string ReplaceAll(std::string_view text, std::string_view token, std::string_view replacement) {
  if (token.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(token, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(replacement);
    // Resuming after the token keeps replaced text from being searched again: ReplaceAll("aaa",
    // "aa", "b") gives "ba".
    from = at + token.size();
  }
  out.append(text.substr(from));
  return out;
}

std::vector<std::string> SplitString(std::string_view text, char delimiter) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(delimiter, from);
    if (at == std::string_view::npos) break;
    pieces.emplace_back(text.substr(from, at - from));
    from = at + 1;
  }
  // Only a non-empty tail is kept: "a,,b," gives "a", "" and "b".
  if (from < text.size()) pieces.emplace_back(text.substr(from));
  return pieces;
}

int CompareText(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    int d = int(Upper(a[i])) - int(Upper(b[i]));
    if (d != 0) return d;
  }
  // When the texts are equal up to the shorter length, the shorter one sorts first.
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

void SortNames(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = CompareText(a, b);
    // The bytewise tie-break makes the order strict, so "Bob" and "bob" always come out the same
    // way, with "Bob" first.
    return c != 0 ? c < 0 : a < b;
  });
}

std::string NameList(std::vector<std::string> names) {
  SortNames(names);
  std::string text;
  for (const std::string& name : names) text += "\r\n" + platform::VisibleText(name);
  return text;
}

std::string AnsiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(Upper(c));
  return out;
}

}  // namespace pictova::app
