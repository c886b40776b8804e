// The locales the engine sorts tables by, their order tables and format
// settings.

#include <algorithm>

#include "db/core/locale_id.h"
#include "db/core/path_names.h"
#include "db/storage/data_engine.h"

namespace pictova::db {

namespace {

constexpr std::uint16_t kGerman = 7;
constexpr std::uint8_t kGermany = 1;
constexpr std::uint16_t kPhoneBookSort = 1;

// The default order, built once: a table is made for every result table
// created, and the default locale's order never changes.
const TLocaleSortTable& DefaultSortTable() {
  static const TLocaleSortTable table = [] {
    const TDataLocale standard(nullptr, 0, "", "");
    return standard.GetOrderTable();
  }();
  return table;
}

}  // namespace

void TDataEngine::LoadLocales() {
  locales_.clear();
  for (const TInstalledLocale& installed : EnumerateInstalledLocales()) {
    if (installed.Abbreviation.empty()) continue;
    locales_.push_back(std::make_unique<TDataLocale>(this, installed.Id, installed.Name, installed.Abbreviation));
    const auto language = static_cast<std::uint16_t>(installed.Id & 0xFFFF);
    if (PrimaryLanguageOf(language) == kGerman && SubLanguageOf(language) == kGermany) {
      const TLocaleID phoneBook = MakeLocaleID(MakeLanguageID(kGerman, kGermany), kPhoneBookSort);
      locales_.push_back(std::make_unique<TDataLocale>(this, phoneBook, "German (German Phone Book)", "DEP"));
    }
  }
  std::stable_sort(locales_.begin(), locales_.end(),
                   [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
  locales_.insert(locales_.begin(), std::make_unique<TDataLocale>(this, 0, "ANSI Standard", "ANSI"));
}

bool TDataEngine::IsValidLocaleID(TLocaleID id) const { return id == 0 || IsInstalledLocale(id); }

bool TDataEngine::LocaleNameExists(const std::string& name) const {
  return std::any_of(locales_.begin(), locales_.end(),
                     [&](const auto& locale) { return CompareShortText(locale->Name(), name) == 0; });
}

TLocaleID TDataEngine::FindLocaleByName(const std::string& name) const {
  for (const auto& locale : locales_) {
    if (CompareShortText(locale->Name(), name) == 0) return locale->LocaleID();
  }
  return 0;
}

void TDataEngine::GetLocaleSortTable(TLocaleID id, TLocaleSortTable& table) const {
  // The default locale's table, then the asked one's over it: an id the
  // list does not hold yields the default table.
  table = locales_.empty() ? DefaultSortTable() : locales_.front()->GetOrderTable();
  for (const auto& locale : locales_) {
    if (locale->LocaleID() == id) {
      table = locale->GetOrderTable();
      return;
    }
  }
}

void TDataEngine::GetLocaleFormatSettings(TLocaleID id, TFormatSettings& settings) const {
  settings = id == 0 ? DefaultLocaleFormatSettings() : LocaleFormatSettings(id);
}

void TDataEngine::SaveFormatSettings(TFormatSettings& settings) const { settings = ProcessFormatSettings(); }

void TDataEngine::RestoreFormatSettings(const TFormatSettings& settings) { ProcessFormatSettings() = settings; }

}  // namespace pictova::db
