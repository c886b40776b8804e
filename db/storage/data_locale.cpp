/*
 * Builds the locale's character order table once under std::call_once, so threads calling it
 * together all get one finished table, and returns that same array on every later call.
 */
#include "db/storage/data_locale.h"

#include <algorithm>
#include <utility>

#include "db/core/locale_text.h"

namespace pictova::db {

TDataLocale::TDataLocale(TDataEngine* engine, TLocaleID id, std::string name, std::string abbreviation)
    : engine_(engine), id_(id), name_(std::move(name)), abbreviation_(std::move(abbreviation)) {}

const TLocaleSortTable& TDataLocale::GetOrderTable() const {
  std::call_once(orderTableBuilt_, [this] {
    for (int i = 0; i < 31; ++i) orderTable_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    std::array<std::uint8_t, 225> values{};
    for (int i = 0; i < 225; ++i) values[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(31 + i);
    if (id_ != 0 && IsInstalledLocale(id_)) {
      const TLocaleID id = id_;
      // The stable sort keeps bytes the locale ranks equal in ascending byte order; for locale 0,
      // or one that is not installed, there is no sort and byte order stays.
      std::stable_sort(values.begin(), values.end(), [id](std::uint8_t a, std::uint8_t b) {
        return CompareCharsWithLocale(id, static_cast<char>(a), static_cast<char>(b)) < 0;
      });
    }
    std::copy(values.begin(), values.end(), orderTable_.begin() + 31);
  });
  return orderTable_;
}

}  // namespace pictova::db
