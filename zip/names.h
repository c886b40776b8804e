#pragma once
// Character sets of stored names. New names are stored as UTF-8 and flagged
// with general-purpose bit 11 when they are not plain ASCII; names read from
// other archives without that flag are taken as UTF-8 when they are valid
// UTF-8 and as code page 437 otherwise.

#include <cstdint>
#include <string>

namespace pictova::zip {

inline constexpr std::uint16_t kZaUtf8NameFlag = 0x0800;

bool ZaIsAscii(const std::string& text);
bool ZaIsValidUtf8(const std::string& text);
std::string ZaCp437ToUtf8(const std::string& bytes);
// The text of stored name bytes, given the entry's general-purpose flags.
std::string ZaDecodeStoredName(const std::string& bytes, std::uint16_t flags);
// Bit 11 when stored name bytes should be flagged as UTF-8.
std::uint16_t ZaNameFlags(const std::string& bytes);

}  // namespace pictova::zip
