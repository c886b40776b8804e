/*
 * Builds std::string results from string_view inputs. Counts and positions arrive as int and are
 * clamped rather than rejected: counts below 1 give empty results, starts below 1 count as 1, and
 * found positions come back 1-based, with 0 for not found. SplitToStringList drives SplitFirst
 * repeatedly over a working copy.
 */
#include "db/core/string_routines.h"

#include <algorithm>
#include <cstring>

namespace pictova::db {

std::string RepeatString(std::string_view text, int count) {
  std::string result;
  if (count < 1) return result;
  result.reserve(text.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

std::string LeftString(std::string_view text, int count) {
  if (count < 1) return {};
  // substr clamps a count that runs past the end, so the whole text comes back.
  return std::string(text.substr(0, static_cast<std::size_t>(count)));
}

std::string RightString(std::string_view text, int count) {
  if (count < 1) return {};
  const auto n = static_cast<std::size_t>(count);
  return std::string(n >= text.size() ? text : text.substr(text.size() - n));
}

std::string MidString(std::string_view text, int start, int count) {
  if (start < 1) start = 1;
  // MidString("abcdef", 0, 3) gives "abc"; a start past the end, such as 4 on "abc", gives an
  // empty result.
  if (count < 1 || static_cast<std::size_t>(start) > text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count)));
}

std::string PadLeft(std::string_view text, int length, char fill) {
  std::string result(text);
  // A text already as long as `length` is returned unchanged, never cut.
  if (length > 0 && result.size() < static_cast<std::size_t>(length)) {
    result.insert(0, static_cast<std::size_t>(length) - result.size(), fill);
  }
  return result;
}

int StringPos(std::string_view substring, std::string_view text) {
  // Without this check, an empty substring would be found at position 1.
  if (substring.empty()) return 0;
  const std::size_t found = text.find(substring);
  return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

int LastPos(std::string_view substring, std::string_view text) {
  if (substring.empty()) return 0;
  const std::size_t found = text.rfind(substring);
  return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

void SplitFirst(std::string& text, std::string_view separator, std::string& head) {
  const std::size_t found = separator.empty() ? std::string::npos : text.find(separator);
  if (found == std::string::npos) {
    head = std::move(text);
    // A moved-from string is only valid, not necessarily empty, so clear makes the rest empty.
    text.clear();
    return;
  }
  head = text.substr(0, found);
  text.erase(0, found + separator.size());
}

void SplitToStringList(std::string_view text, std::string_view separator, std::vector<std::string>& list) {
  list.clear();
  std::string rest(text);
  std::string head;
  // The loop stops once the rest is empty, so a trailing separator adds no empty item and an empty
  // text gives an empty list.
  while (!rest.empty()) {
    SplitFirst(rest, separator, head);
    list.push_back(head);
  }
}

std::string RemoveLineBreaks(std::string_view text) {
  // Most texts (a statement's clauses) hold none: copied whole.
  if (std::memchr(text.data(), '\n', text.size()) == nullptr &&
      std::memchr(text.data(), '\r', text.size()) == nullptr) {
    return std::string(text);
  }
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    if (c != '\r' && c != '\n') result += c;
  }
  return result;
}

std::string CollapseDoubledQuotes(char quote, std::string_view text) {
  const bool either = quote != '"' && quote != '\'';
  const auto isQuote = [&](char c) { return either ? (c == '"' || c == '\'') : c == quote; };
  // Most texts hold no quote at all.
  if (std::none_of(text.begin(), text.end(), isQuote)) return std::string(text);
  std::string result(text);
  for (std::size_t i = result.size(); i >= 2;) {
    --i;
    // Three quotes in a row become two: the last two pair up first, and scanning resumes before
    // them.
    if (isQuote(result[i]) && result[i - 1] == result[i]) {
      result.erase(i, 1);
      --i;  // the pair's first quote stays as it is
    }
  }
  return result;
}

std::string CharSetToString(const TCharSet& set) {
  std::string result;
  // The loop starts at 1, so member 0 never becomes a zero byte in the text.
  for (int c = 1; c < 256; ++c) {
    if (set.test(static_cast<std::size_t>(c))) result += static_cast<char>(c);
  }
  return result;
}

TCharSet StringToCharSet(std::string_view text) {
  TCharSet set;
  // Going through unsigned char makes bytes of 128 and above set members 128 to 255.
  for (const char c : text) set.set(static_cast<unsigned char>(c));
  return set;
}

void CopyListPointers(std::vector<void*>& destination, const std::vector<void*>& source) {
  destination.clear();
  // Clearing first lets reserve grow without copying old items; the reserve asks for at least the
  // source's capacity.
  destination.reserve(source.capacity());
  destination.assign(source.begin(), source.end());
}

}  // namespace pictova::db
