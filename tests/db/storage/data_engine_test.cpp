/*
 * Checks the data engine's defaults, its signature digest, and the limits and lock layout it
 * derives on activation. It also covers the table version names, the locale list with its sort
 * tables and format settings, and the session list. The remaining tests cover registering the
 * engine for the process and the range of its random numbers. Locale cases that depend on the
 * platform's locale data are skipped, or guarded with if, when that data is missing.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/core/md5.h"
#include "db/core/safe_object.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"

namespace pictova::db {
namespace {

TEST(DataEngine, AFreshEngineHoldsTheDefaults) {
  TDataEngine engine;
  EXPECT_FALSE(engine.Active());
  EXPECT_EQ(engine.LockFileName, "vellum.lck");
  EXPECT_FALSE(engine.LargeFileSupport);
  // The temp extensions equal the table extensions themselves, unlike the backup and upgrade ones.
  const std::vector<std::pair<std::string, std::string>> extensions = {
      {engine.TableDataExtension, ".dat"},         {engine.TableIndexExtension, ".idx"},
      {engine.TableBlobExtension, ".blb"},         {engine.TableDataBackupExtension, ".dbk"},
      {engine.TableIndexBackupExtension, ".ibk"},  {engine.TableBlobBackupExtension, ".bbk"},
      {engine.TableDataUpgradeExtension, ".dup"},  {engine.TableIndexUpgradeExtension, ".iup"},
      {engine.TableBlobUpgradeExtension, ".bup"},  {engine.TableDataTempExtension, ".dat"},
      {engine.TableIndexTempExtension, ".idx"},    {engine.TableBlobTempExtension, ".blb"}};
  for (const auto& [actual, expected] : extensions) EXPECT_EQ(actual, expected);
  EXPECT_FALSE(engine.CreateTempTablesInDatabase);
  EXPECT_EQ(engine.MaxTableDataBufferSize, 32768u);
  EXPECT_EQ(engine.MaxTableDataBufferCount, 8192u);
  EXPECT_EQ(engine.MaxTableIndexBufferSize, 65536u);
  EXPECT_EQ(engine.MaxTableIndexBufferCount, 8192u);
  EXPECT_EQ(engine.MaxTableBlobBufferSize, 32768u);
  EXPECT_EQ(engine.MaxTableBlobBufferCount, 8192u);
  EXPECT_EQ(engine.TableFilterIndexThreshhold, 1);
  for (const auto wait : {engine.TableReadLockWaitTime, engine.TableWriteLockWaitTime, engine.TableTransLockWaitTime}) {
    EXPECT_EQ(wait, 3);
  }
  for (const auto retries :
       {engine.TableReadLockRetryCount, engine.TableWriteLockRetryCount, engine.TableTransLockRetryCount}) {
    EXPECT_EQ(retries, 32768);
  }
  EXPECT_EQ(engine.TableMaxReadLockCount, 100);
  EXPECT_TRUE(engine.Locales().empty());
  // The default signature is 10 characters long.
  EXPECT_EQ(engine.EngineSignature().size(), 10u);
  EXPECT_EQ(engine.EngineSignature(), DefaultEngineSignature);
}

// The digest is the MD5 of the current signature and is recomputed when the signature changes. It
// therefore matches the default digest only while the signature is the default.
TEST(DataEngine, TheSignatureDigestFollowsTheSignature) {
  TDataEngine engine;
  TMD5Digest expected{};
  MD5DigestString(engine.EngineSignature(), expected);
  EXPECT_EQ(engine.SignatureDigest(), expected);
  EXPECT_EQ(engine.SignatureDigest(), TDataEngine::DefaultSignatureDigest());
  engine.SetEngineSignature("Other sign");
  MD5DigestString("Other sign", expected);
  EXPECT_EQ(engine.SignatureDigest(), expected);
  EXPECT_NE(engine.SignatureDigest(), TDataEngine::DefaultSignatureDigest());
}

// Small-file and large-file engines differ in maximum file size, record count and the top of the
// lock range. Each lock base is derived from that top: transactions start 65535 below it, and
// tables start another 4096 below that.
TEST(DataEngine, ActivationDerivesLimitsAndTheLockLayout) {
  struct TCase {
    bool largeFiles;
    std::int64_t maxFileSize;
    std::int32_t maxRecords;
    std::int64_t top;
  };
  for (const TCase& c : {TCase{false, 4000000000LL, 200000000, 0xFFFFFFFFLL},
                         TCase{true, 0x1DCD650000LL, 1000000000, 0x7FFFFFFFFFFFFFFFLL}}) {
    TDataEngine engine;
    engine.LargeFileSupport = c.largeFiles;
    // The name passed to Activate replaces LockFileName.
    engine.Activate("other.lck");
    EXPECT_TRUE(engine.Active());
    EXPECT_EQ(engine.LockFileName, "other.lck");
    EXPECT_EQ(engine.Limits().MaxFileSize, c.maxFileSize);
    EXPECT_EQ(engine.Limits().MaxRecordCount, c.maxRecords);
    EXPECT_EQ(engine.Limits().LockTop, c.top);
    EXPECT_EQ(engine.Limits().TransactionBase, c.top - 65535);
    EXPECT_EQ(engine.Limits().TableBase, c.top - 65535 - 4096);
    EXPECT_EQ(engine.Limits().RecordLockTop, c.top);
    EXPECT_FALSE(engine.RunsOnWindows95());
    engine.Deactivate();
    EXPECT_FALSE(engine.Active());
  }
  // The lock-file write lock of a small-file engine covers 4294901760 to
  // 4294967294.
  TDataEngine engine;
  engine.Activate("vellum.lck");
  EXPECT_EQ(engine.Limits().TransactionBase, 4294901760LL);
  EXPECT_EQ(engine.Limits().TransactionBase + TEngineLimits::LockFileRegionLength - 1, 4294967294LL);
}

// Versions 0 to 6 are known and named in order; 7 is unknown and has an empty name.
TEST(DataEngine, TableVersions) {
  const char* const texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (std::uint8_t version = 0; version < 7; ++version) {
    EXPECT_TRUE(TDataEngine::IsKnownTableVersion(version));
    EXPECT_EQ(TDataEngine::GetTableVersionText(version), texts[version]);
  }
  EXPECT_FALSE(TDataEngine::IsKnownTableVersion(7));
  EXPECT_EQ(TDataEngine::GetTableVersionText(7), "");
  EXPECT_EQ(TDataEngine::GetTableVersionText(3), "1.08");
}

// Entry 0 is always the default locale, and the rest follow sorted by name. Every locale has a
// non-empty abbreviation.
TEST(DataEngine, LocalesStartWithTheDefaultAndAreSortedByName) {
  TDataEngine engine;
  engine.LoadLocales();
  ASSERT_GE(engine.Locales().size(), 2u);
  EXPECT_EQ(engine.Locales()[0]->LocaleID(), 0u);
  EXPECT_EQ(engine.Locales()[0]->Name(), "ANSI Standard");
  EXPECT_EQ(engine.Locales()[0]->Abbreviation(), "ANSI");
  EXPECT_TRUE(std::is_sorted(engine.Locales().begin() + 1, engine.Locales().end(),
                             [](const auto& a, const auto& b) { return a->Name() < b->Name(); }));
  for (const auto& locale : engine.Locales()) EXPECT_FALSE(locale->Abbreviation().empty());

  // Name lookup ignores case, and an unknown name also yields 0. LocaleNameExists is what tells a
  // miss apart from the default locale.
  EXPECT_EQ(engine.FindLocaleByName("ansi standard"), 0u);
  EXPECT_TRUE(engine.LocaleNameExists("ansi standard"));
  EXPECT_EQ(engine.FindLocaleByName("No Such Language"), 0u);
  EXPECT_FALSE(engine.LocaleNameExists("No Such Language"));

  // German (Germany) brings the phone-book sort along.
  const TLocaleID phoneBook = engine.FindLocaleByName("German (German Phone Book)");
  // Only checked where the platform supplies German (Germany).
  if (engine.LocaleNameExists("German (Germany)")) {
    EXPECT_EQ(phoneBook, 0x10407u);
    EXPECT_TRUE(engine.IsValidLocaleID(phoneBook));
  }
  EXPECT_TRUE(engine.IsValidLocaleID(0));
  EXPECT_FALSE(engine.IsValidLocaleID(0x7777));
}

// Locale 0 and an id no locale has both map every byte to itself.
TEST(DataEngine, SortTablesOfTheDefaultAndOfUnknownLocalesAreTheIdentity) {
  TDataEngine engine;
  engine.LoadLocales();
  TLocaleSortTable identity{};
  for (int i = 0; i < 256; ++i) identity[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  TLocaleSortTable table{};
  engine.GetLocaleSortTable(0, table);
  EXPECT_EQ(table, identity);
  engine.GetLocaleSortTable(0x7777, table);
  EXPECT_EQ(table, identity);

  // A real locale keeps control characters in place and orders the rest:
  // every byte value once.
  const TLocaleID english = engine.FindLocaleByName("English (United States)");
  // FindLocaleByName returns 0 when the locale is missing, so the check runs only where the
  // platform has it.
  if (english != 0) {
    engine.GetLocaleSortTable(english, table);
    // Bytes 0 to 30 keep their places.
    for (int i = 0; i < 31; ++i) EXPECT_EQ(table[static_cast<std::size_t>(i)], i);
    TLocaleSortTable sorted = table;
    // Sorting the table gives the identity only if each byte value appears exactly once, so the
    // table is a permutation.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, identity);
    // A byte's rank is its position in the table, so lower positions sort first.
    const auto place = [&](char c) { return std::find(table.begin(), table.end(), static_cast<std::uint8_t>(c)); };
    EXPECT_LT(place('a'), place('b'));
    EXPECT_LT(place('1'), place('a'));
  }
}

// Locale 0 uses fixed settings: ISO dates, '.' decimals and English names. Locale 0x0409 takes its
// settings from the locale data.
TEST(DataEngine, FormatSettingsOfTheDefaultLocaleAreFixed) {
  TDataEngine engine;
  TFormatSettings settings;
  engine.GetLocaleFormatSettings(0, settings);
  EXPECT_EQ(settings.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(settings.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(settings.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(settings.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(settings.DateSeparator, '-');
  EXPECT_EQ(settings.DecimalSeparator, '.');
  EXPECT_EQ(settings.ThousandSeparator, ',');
  EXPECT_EQ(settings.CurrencyString, "");
  EXPECT_EQ(settings.CurrencyDecimals, 2);
  EXPECT_EQ(settings.ShortMonthNames[0], "Jan");
  EXPECT_EQ(settings.LongMonthNames[11], "December");
  EXPECT_EQ(settings.ShortDayNames[0], "Sun");
  EXPECT_EQ(settings.LongDayNames[6], "Saturday");

  engine.GetLocaleFormatSettings(0x0409, settings);
  EXPECT_EQ(settings.CurrencyString, "$");
  EXPECT_EQ(settings.DateSeparator, '/');
  EXPECT_EQ(settings.ShortDateFormat, "M/d/yyyy");
}

TEST(DataEngine, FormatSettingsOfOtherLocalesComeFromTheLocaleData) {
  TDataEngine engine;
  struct TCase {
    TLocaleID id;
    char decimal;
    char thousand;
    char dateSeparator;
    const char* shortTime;
    const char* currency;
    const char* januaryLong;
    const char* mondayLong;
  };
  const TCase cases[] = {
      {0x0409, '.', ',', '/', "h:mm AMPM", "$", "January", "Monday"},   // English (United States)
      {0x0407, ',', '.', '.', "hh:mm", "\xE2\x82\xAC", "Januar", "Montag"},  // German (Germany)
      {0x040C, ',', ' ', '/', "hh:mm", "\xE2\x82\xAC", "janvier", "lundi"},  // French (France)
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.id);
    // Skips the rest of the test as soon as one of these locales is missing.
    if (!engine.IsValidLocaleID(c.id)) GTEST_SKIP() << "locale data missing";
    TFormatSettings settings;
    engine.GetLocaleFormatSettings(c.id, settings);
    EXPECT_EQ(settings.DecimalSeparator, c.decimal);
    EXPECT_EQ(settings.ThousandSeparator, c.thousand);
    EXPECT_EQ(settings.DateSeparator, c.dateSeparator);
    EXPECT_EQ(settings.ShortTimeFormat, c.shortTime);
    EXPECT_EQ(settings.CurrencyString, c.currency);
    EXPECT_EQ(settings.CurrencyDecimals, 2);
    EXPECT_EQ(settings.LongMonthNames[0], c.januaryLong);
    EXPECT_EQ(settings.LongDayNames[1], c.mondayLong);
    EXPECT_NE(settings.ShortDateFormat.find("yyyy"), std::string::npos);
  }
  // An id no locale answers to takes every fallback.
  TFormatSettings unknown;
  // 0x7FFF matches no locale, so every field takes its fallback.
  engine.GetLocaleFormatSettings(0x7FFF, unknown);
  EXPECT_EQ(unknown, FallbackLocaleFormatSettings());
}

// The process-wide settings are switched to the 0x0409 table under the engine lock and then put
// back. This assumes they held the defaults when the test began.
TEST(DataEngine, FormatSettingsAreSwappedUnderTheEngineLock) {
  TDataEngine engine;
  TFormatSettings saved;
  TFormatSettings table;
  engine.GetLocaleFormatSettings(0x0409, table);
  engine.Lock();
  engine.SaveFormatSettings(saved);
  engine.RestoreFormatSettings(table);
  EXPECT_EQ(ProcessFormatSettings().ShortDateFormat, "M/d/yyyy");
  engine.RestoreFormatSettings(saved);
  engine.Unlock();
  EXPECT_EQ(ProcessFormatSettings(), DefaultLocaleFormatSettings());
}

// Sessions come from the engine, by return value or through the reference, and are counted in its
// list. FreeAllSessions empties the list.
TEST(DataEngine, SessionsAreMadeAndFreedThroughTheList) {
  TDataEngine engine;
  TDataSession* first = engine.CreateSession();
  TDataSession* second = nullptr;
  engine.CreateSession(second);
  EXPECT_EQ(engine.SessionCount(), 2u);
  EXPECT_EQ(&first->Engine(), &engine);
  engine.FreeSession(first);
  EXPECT_EQ(engine.SessionCount(), 1u);
  TDataSession stranger(engine);
  engine.FreeSession(&stranger);  // not in the list: nothing happens
  EXPECT_EQ(engine.SessionCount(), 1u);
  engine.CreateSession();
  // Frees the session created just before, together with `second`.
  engine.FreeAllSessions();
  EXPECT_EQ(engine.SessionCount(), 0u);
  (void)second;
}

// No engine is registered at the start. Destroying the registered engine clears the registration.
TEST(DataEngine, TheProcessEngineIsRegistered) {
  EXPECT_EQ(GetDataEngine(), nullptr);
  {
    TDataEngine engine;
    SetDataEngine(&engine);
    EXPECT_EQ(GetDataEngine(), &engine);
  }
  EXPECT_EQ(GetDataEngine(), nullptr);
}

// 10000 draws must all stay below the bound of 65535. Reaching above 60000 shows they spread
// toward the top of the range.
TEST(DataEngine, RandomNumbersStayInTheirRange) {
  TDataEngine engine;
  engine.Activate("vellum.lck");
  std::uint32_t highest = 0;
  for (int i = 0; i < 10000; ++i) {
    const std::uint32_t value = engine.Random(65535);
    ASSERT_LT(value, 65535u);
    highest = std::max(highest, value);
  }
  EXPECT_GT(highest, 60000u);
}

}  // namespace
}  // namespace pictova::db
