#pragma once
// Locale ids: 32-bit Windows locale identifiers (a 16-bit language id and a
// sort id), as stored in table headers. 0 means no locale everywhere in the
// engine: bytewise comparison and ASCII-only case mapping. Every other id is
// served by the ICU locale it names.

#include <cstdint>
#include <string>
#include <vector>

namespace pictova::db {

using TLocaleID = std::uint32_t;

constexpr TLocaleID MakeLocaleID(std::uint16_t languageId, std::uint16_t sortId) {
  return (static_cast<TLocaleID>(sortId) << 16) | languageId;
}
constexpr std::uint16_t MakeLanguageID(std::uint16_t primary, std::uint8_t sub) {
  return static_cast<std::uint16_t>((static_cast<unsigned>(sub) << 10) | (primary & 0xFFu));
}
constexpr std::uint16_t PrimaryLanguageOf(std::uint16_t languageId) { return languageId & 0x3FFu; }
constexpr std::uint16_t SubLanguageOf(std::uint16_t languageId) { return languageId >> 10; }

// True when the id names a locale the engine can sort and case-map by.
// 0 and unknown ids give false.
bool IsInstalledLocale(TLocaleID id);

// The ICU name of an installed locale ("de_DE@collation=phonebook"), or ""
// for 0 and unknown ids.
std::string LocaleIcuName(TLocaleID id);

struct TInstalledLocale {
  TLocaleID Id = 0;
  std::string Name;          // English display name, "German (Germany)"
  std::string Abbreviation;  // three letters: language, then region ("DED")
};

// Every installed language-and-region locale with sort id 0, in no
// particular order (alternative sorts such as the German phone book are
// named by id and recognised by IsInstalledLocale).
std::vector<TInstalledLocale> EnumerateInstalledLocales();

}  // namespace pictova::db
