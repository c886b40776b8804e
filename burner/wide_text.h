#pragma once
// UTF-16 text as the disc formats need it. Joliet and UDF store UTF-16 code
// units; file names on Linux are UTF-8 bytes. Conversions never fail: a byte
// sequence that is not UTF-8 becomes U+FFFD per bad byte, so every name still
// has a readable form (the source path keeps the original bytes).
//
// Case rules follow what readers of the disc on other systems apply: names
// that differ only in letter case are the same name there.

#include <cstdint>
#include <string>
#include <string_view>

namespace pictova::burner {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Upper case of one code unit: ASCII, Latin-1, Latin Extended-A, basic Greek
// and Cyrillic, full-width Latin; other units are returned unchanged.
char16_t UpperChar(char16_t c);
std::u16string UpperCase(std::u16string_view text);

// Order of names as the disc's tables list them: ignoring case first, then by
// code unit so that the order is total. Result -1, 0 or 1.
int CompareNames(std::u16string_view a, std::u16string_view b);

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b);

// True when the unit at `pos` is the second half of a surrogate pair, so a
// cut before it would split a character.
bool IsInsidePair(std::u16string_view text, std::size_t pos);

}  // namespace pictova::burner
