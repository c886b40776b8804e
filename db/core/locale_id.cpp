/*
 * Maps 32-bit locale ids to ICU locale names and lists the locales the engine can use.
 * LocaleIcuName decides whether an id is usable: IsInstalledLocale only tests its result for
 * emptiness, and EnumerateInstalledLocales runs each ICU locale's id back through it before
 * listing it. Display names and abbreviations come from the name LocaleIcuName returns for the id,
 * not from the ICU entry that produced the id.
 */
#include "db/core/locale_id.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <set>

namespace pictova::db {

std::string LocaleIcuName(TLocaleID id) {
  // Id 0 means no locale, so ICU is never asked.
  if (id == 0) return {};
  char name[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_getLocaleForLCID(id, name, sizeof name, &status);
  // A name that filled the buffer without room for a terminator is refused like a failure, so only
  // complete names are returned.
  if (U_FAILURE(status) || length <= 0 || status == U_STRING_NOT_TERMINATED_WARNING) return {};
  // ICU maps some unknown ids to a near neighbour; only an exact round trip
  // counts as installed.
  if (uloc_getLCID(name) != id) return {};
  // Built from ICU's reported length, so the terminator is not part of the string.
  return std::string(name, static_cast<std::size_t>(length));
}

bool IsInstalledLocale(TLocaleID id) { return !LocaleIcuName(id).empty(); }

std::vector<TInstalledLocale> EnumerateInstalledLocales() {
  std::vector<TInstalledLocale> result;
  std::set<TLocaleID> seen;
  const int32_t count = uloc_countAvailable();
  for (int32_t i = 0; i < count; ++i) {
    const char* available = uloc_getAvailable(i);
    char country[ULOC_COUNTRY_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    // Language-only entries have no country and are skipped, so only language-and-region locales
    // are listed.
    if (uloc_getCountry(available, country, sizeof country, &status) <= 0 || U_FAILURE(status)) continue;
    const TLocaleID id = uloc_getLCID(available);
    // Only ids with a zero upper half (sort id 0) are kept, and ids whose primary language is 0x7F
    // are skipped.
    if (id == 0 || (id >> 16) != 0 || PrimaryLanguageOf(static_cast<std::uint16_t>(id)) == 0x7F) continue;
    // Several ICU entries can yield the same id; the first one that passes is kept and later ones
    // are dropped.
    if (seen.count(id) != 0) continue;
    const std::string icuName = LocaleIcuName(id);
    if (icuName.empty()) continue;
    seen.insert(id);

    TInstalledLocale locale;
    locale.Id = id;
    UChar display[256];
    status = U_ZERO_ERROR;
    const int32_t displayLength = uloc_getDisplayName(icuName.c_str(), "en", display, 256, &status);
    if (U_SUCCESS(status)) {
      char utf8[1024];
      int32_t utf8Length = 0;
      status = U_ZERO_ERROR;
      u_strToUTF8(utf8, sizeof utf8, &utf8Length, display, displayLength, &status);
      if (U_SUCCESS(status)) locale.Name.assign(utf8, static_cast<std::size_t>(utf8Length));
    }
    char language[ULOC_LANG_CAPACITY];
    status = U_ZERO_ERROR;
    uloc_getLanguage(icuName.c_str(), language, sizeof language, &status);
    status = U_ZERO_ERROR;
    uloc_getCountry(icuName.c_str(), country, sizeof country, &status);
    // The first two letters of the language code are upper-cased in ASCII, then the country's
    // first letter is added: language "de" and country "DE" give "DED".
    for (const char* c = language; *c != 0 && locale.Abbreviation.size() < 2; ++c) {
      locale.Abbreviation += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 32 : *c);
    }
    locale.Abbreviation += country[0];
    result.push_back(std::move(locale));
  }
  return result;
}

}  // namespace pictova::db
