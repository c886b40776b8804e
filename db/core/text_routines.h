#pragma once
// Routines on zero-terminated texts (expression values), in place or into a
// destination buffer of destinationSize bytes. Characters are bytes;
// positions are 1-based, 0 meaning "not found". The routines that write a
// destination never write past it: a result that does not fit is cut (and
// zero-terminated) and the routine returns false.

#include <cstddef>
#include <cstdint>

namespace pictova::db {

// Keep the first / last count bytes (the whole text when it is shorter).
void LeftText(char* text, std::size_t count);
void RightText(char* text, std::size_t count);
// The text, then count - 1 more copies (at least one copy).
bool RepeatText(const char* text, int count, char* destination, std::size_t destinationSize);
int TextPos(const char* substring, const char* text);
// Non-overlapping occurrences, left to right; an empty substring counts none.
int CountOccurrences(const char* substring, const char* text);
// The length the text will have once every occurrence of find is replaced.
std::size_t ReplacedLength(const char* find, const char* replacement, const char* text);
bool ReplaceAllText(const char* find, const char* replacement, const char* text, char* destination,
                    std::size_t destinationSize);
// Remove the character at the start, at the end, or at both ends.
// The same where the caller has sized the destination for the whole result
// (the text's length times count, or ReplacedLength, plus the zero).
inline bool RepeatText(const char* text, int count, char* destination) {
  return RepeatText(text, count, destination, SIZE_MAX);
}
inline bool ReplaceAllText(const char* find, const char* replacement, const char* text, char* destination) {
  return ReplaceAllText(find, replacement, text, destination, SIZE_MAX);
}
void TrimLeadingChars(char* text, char c);
void StripTrailingChars(char* text, char c);
void TrimCharsBoth(char* text, char c);

}  // namespace pictova::db
