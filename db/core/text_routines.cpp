/*
 * Works on zero-terminated char buffers. Some routines shorten or trim a text in place; others
 * build the result in a std::string and copy it out through WriteCut, returning true only when the
 * whole result fit. Occurrences are counted and replaced left to right without overlap, so
 * ReplacedLength agrees with ReplaceAllText.
 */
#include "db/core/text_routines.h"

#include <cstring>
#include <string>

namespace pictova::db {

namespace {

bool WriteCut(const std::string& result, char* destination, std::size_t destinationSize) {
  if (destinationSize == 0) return false;
  // With destinationSize 4 and result "abcdef", "abc" and a zero are written and false comes back;
  // a size of 0 writes nothing.
  const std::size_t used = result.size() < destinationSize ? result.size() : destinationSize - 1;
  std::memcpy(destination, result.data(), used);
  destination[used] = 0;
  return used == result.size();
}

}  // namespace

void LeftText(char* text, std::size_t count) {
  if (std::strlen(text) > count) text[count] = 0;
}

void RightText(char* text, std::size_t count) {
  const std::size_t length = std::strlen(text);
  if (count >= length) return;
  // Moves the last count bytes and the terminator: "abcdef" with count 2 becomes "ef".
  std::memmove(text, text + (length - count), count + 1);
}

bool RepeatText(const char* text, int count, char* destination, std::size_t destinationSize) {
  std::string result = text;
  if (result.empty()) count = 1;
  // Stops growing once the result reaches the buffer size, since WriteCut would cut anything
  // further anyway.
  for (int i = 1; i < count && result.size() < destinationSize; ++i) result += text;
  return WriteCut(result, destination, destinationSize);
}

int TextPos(const char* substring, const char* text) {
  if (*substring == 0) return 0;
  const char* found = std::strstr(text, substring);
  return found == nullptr ? 0 : static_cast<int>(found - text) + 1;
}

int CountOccurrences(const char* substring, const char* text) {
  const std::size_t length = std::strlen(substring);
  if (length == 0) return 0;
  int count = 0;
  // The next search starts after the match, so "aa" occurs twice in "aaaa", not three times.
  for (const char* found = std::strstr(text, substring); found != nullptr; found = std::strstr(found + length, substring)) {
    ++count;
  }
  return count;
}

std::size_t ReplacedLength(const char* find, const char* replacement, const char* text) {
  const std::size_t occurrences = static_cast<std::size_t>(CountOccurrences(find, text));
  return std::strlen(text) - occurrences * std::strlen(find) + occurrences * std::strlen(replacement);
}

bool ReplaceAllText(const char* find, const char* replacement, const char* text, char* destination,
                    std::size_t destinationSize) {
  const std::size_t findLength = std::strlen(find);
  if (findLength == 0 || std::strcmp(find, replacement) == 0) return WriteCut(text, destination, destinationSize);
  std::string result;
  const char* rest = text;
  for (const char* found = std::strstr(rest, find); found != nullptr; found = std::strstr(rest, find)) {
    result.append(rest, found);
    result += replacement;
    rest = found + findLength;
    // Once the buffer is full, the remaining text is appended unsearched and WriteCut cuts it.
    if (result.size() >= destinationSize) break;
  }
  result += rest;
  return WriteCut(result, destination, destinationSize);
}

void TrimLeadingChars(char* text, char c) {
  std::size_t skip = 0;
  while (text[skip] != 0 && text[skip] == c) ++skip;
  if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void StripTrailingChars(char* text, char c) {
  std::size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == c) text[--length] = 0;
}

void TrimCharsBoth(char* text, char c) {
  // Trailing characters go first, so the shift that follows moves fewer bytes; a text made only of
  // c ends up empty.
  StripTrailingChars(text, c);
  TrimLeadingChars(text, c);
}

}  // namespace pictova::db
