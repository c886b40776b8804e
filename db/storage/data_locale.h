#pragma once
// TDataLocale: one locale the engine can sort tables by, with its character
// order table (built on first use, then kept; safe from any thread).

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "db/core/locale_id.h"

namespace pictova::db {

class TDataEngine;

using TLocaleSortTable = std::array<std::uint8_t, 256>;

class TDataLocale {
 public:
  TDataLocale(TDataEngine* engine, TLocaleID id, std::string name, std::string abbreviation);

  TDataEngine* Engine() const { return engine_; }
  TLocaleID LocaleID() const { return id_; }
  const std::string& Name() const { return name_; }
  const std::string& Abbreviation() const { return abbreviation_; }

  // Entries 0 to 30 are their own index; entries 31 to 255 are the byte
  // values 31 to 255 in the locale's order (byte order for locale 0).
  const TLocaleSortTable& GetOrderTable() const;

 private:
  TDataEngine* engine_;
  TLocaleID id_;
  std::string name_;
  std::string abbreviation_;
  mutable std::once_flag orderTableBuilt_;
  mutable TLocaleSortTable orderTable_{};
};

}  // namespace pictova::db
