/*
 * Implements comparison and case mapping by locale id. Locale 0 is handled inline with byte and
 * ASCII operations. Other ids go through ICU collators and case maps, which a per-thread
 * TThreadLocaleCache opens on first use and keeps until the thread ends. Collate turns ICU results
 * into -1, 0 or 1, and -2 when no collator is available; CompareTextLocale first limits counted
 * texts to whole characters with CharacterSpan. MapCase does the in-place work behind the
 * UpperCaseLocale and LowerCaseLocale forms and keeps the result within the buffer.
 */
#include "db/core/locale_text.h"

#include <unicode/ucasemap.h>
#include <unicode/ucol.h>
#include <unicode/utf8.h>

#include <cstring>
#include <string>
#include <unordered_map>

namespace pictova::db {

namespace {

// Collators and case maps of one thread, keyed by locale id.
class TThreadLocaleCache {
 public:
  // Runs at thread exit and closes every handle opened on that thread; null entries record failed
  // opens and are skipped.
  ~TThreadLocaleCache() {
    for (auto& [key, collator] : collators_) {
      if (collator != nullptr) ucol_close(collator);
    }
    for (auto& [key, caseMap] : caseMaps_) {
      if (caseMap != nullptr) ucasemap_close(caseMap);
    }
  }

  UCollator* Collator(TLocaleID locale, bool caseInsensitive) {
    // The locale id is shifted left with the case flag in the low bit, so each locale can have two
    // collators; the 64-bit key keeps every bit of the 32-bit id.
    const std::uint64_t key = (static_cast<std::uint64_t>(locale) << 1) | (caseInsensitive ? 1u : 0u);
    const auto found = collators_.find(key);
    if (found != collators_.end()) return found->second;
    UCollator* collator = nullptr;
    const std::string name = LocaleIcuName(locale);
    if (!name.empty()) {
      UErrorCode status = U_ZERO_ERROR;
      collator = ucol_open(name.c_str(), &status);
      if (U_SUCCESS(status)) {
        // Primary strength ignores both accents and case; turning the case level on brings case
        // differences back for case-sensitive comparison.
        ucol_setStrength(collator, UCOL_PRIMARY);
        ucol_setAttribute(collator, UCOL_CASE_LEVEL, caseInsensitive ? UCOL_OFF : UCOL_ON, &status);
      }
      if (U_FAILURE(status) && collator != nullptr) {
        ucol_close(collator);
        collator = nullptr;
      }
    }
    // A null collator is cached as well, so an id that failed is not retried on this thread.
    collators_.emplace(key, collator);
    return collator;
  }

  UCaseMap* CaseMap(TLocaleID locale) {
    const auto found = caseMaps_.find(locale);
    if (found != caseMaps_.end()) return found->second;
    UCaseMap* caseMap = nullptr;
    const std::string name = LocaleIcuName(locale);
    if (!name.empty()) {
      UErrorCode status = U_ZERO_ERROR;
      caseMap = ucasemap_open(name.c_str(), 0, &status);
      if (U_FAILURE(status)) caseMap = nullptr;
    }
    caseMaps_.emplace(locale, caseMap);
    return caseMap;
  }

 private:
  std::unordered_map<std::uint64_t, UCollator*> collators_;
  std::unordered_map<TLocaleID, UCaseMap*> caseMaps_;
};

TThreadLocaleCache& Cache() {
  thread_local TThreadLocaleCache cache;
  return cache;
}

int Collate(TLocaleID locale, bool caseInsensitive, const char* left, std::size_t leftLength, const char* right,
            std::size_t rightLength) {
  UCollator* collator = Cache().Collator(locale, caseInsensitive);
  if (collator == nullptr) return -2;
  UErrorCode status = U_ZERO_ERROR;
  // Lengths are passed explicitly, so a counted comparison stops at CharacterSpan's byte count
  // without needing a terminator there.
  const UCollationResult result = ucol_strcollUTF8(collator, left, static_cast<int32_t>(leftLength), right,
                                                   static_cast<int32_t>(rightLength), &status);
  if (U_FAILURE(status)) return -2;
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

// Bytes of the first `count` UTF-8 characters of a zero-terminated text.
std::size_t CharacterSpan(const char* text, std::size_t count) {
  std::size_t bytes = 0;
  // Stops at the terminator, so a text shorter than count contributes all of its bytes. Example:
  // "é" with count 1 gives 2 bytes.
  for (std::size_t characters = 0; characters < count && text[bytes] != 0; ++characters) {
    ++bytes;
    while ((static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) ++bytes;
  }
  return bytes;
}

std::string Latin1Character(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte == 0) return {};
  if (byte < 0x80) return std::string(1, c);
  // Encodes the byte as two-byte UTF-8. Example: 0xE9 becomes 0xC0|3 = 0xC3 followed by 0x80|0x29
  // = 0xA9.
  return {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
}

void MapCase(TLocaleID locale, char* text, std::size_t capacity, bool upper) {
  if (capacity == 0) return;
  // The length is bounded by capacity - 1 so that a terminator always fits.
  const std::size_t length = strnlen(text, capacity - 1);
  if (locale == 0) {
    for (std::size_t i = 0; i < length; ++i) text[i] = upper ? AsciiUpper(text[i]) : AsciiLower(text[i]);
    return;
  }
  UCaseMap* caseMap = Cache().CaseMap(locale);
  if (caseMap == nullptr || length == 0) return;
  const auto map = [&](const char* source, std::size_t sourceLength, std::string& out) {
    out.resize(sourceLength * 3 + 16);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t produced =
        upper ? ucasemap_utf8ToUpper(caseMap, out.data(), static_cast<int32_t>(out.size()), source,
                                     static_cast<int32_t>(sourceLength), &status)
              : ucasemap_utf8ToLower(caseMap, out.data(), static_cast<int32_t>(out.size()), source,
                                     static_cast<int32_t>(sourceLength), &status);
    // If the mapping fails, the text is left unchanged.
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<std::size_t>(produced));
    return true;
  };
  std::string mapped;
  if (!map(text, length, mapped)) return;
  // When the whole-text mapping is longer than the buffer allows, the text is rebuilt one
  // character at a time instead.
  if (mapped.size() > capacity - 1) {
    // Map character by character, keeping every character whose mapping
    // would take more bytes than it does now.
    std::string piece;
    mapped.clear();
    std::size_t i = 0;
    while (i < length) {
      const std::size_t start = i;
      UChar32 c = 0;
      int32_t next = static_cast<int32_t>(i);
      // U8_NEXT moves past one UTF-8 sequence. For a malformed sequence it yields a negative
      // value, and those bytes are copied unchanged.
      U8_NEXT(text, next, static_cast<int32_t>(length), c);
      i = static_cast<std::size_t>(next);
      // Each character's mapping is accepted only if it fits in that character's own bytes, so the
      // rebuilt text is never longer than length.
      if (c >= 0 && map(text + start, i - start, piece) && piece.size() <= i - start) {
        mapped += piece;
      } else {
        mapped.append(text + start, i - start);
      }
    }
  }
  std::memcpy(text, mapped.data(), mapped.size());
  const std::size_t end = mapped.size() > length ? mapped.size() : length;
  // Zeros from the end of the result through the old length plus one byte. This clears bytes freed
  // by a shorter result and terminates the text in every case.
  std::memset(text + mapped.size(), 0, end - mapped.size() + 1);
}

}  // namespace

int CompareCharsWithLocale(TLocaleID locale, char left, char right) {
  if (locale == 0) {
    const auto l = static_cast<unsigned char>(left), r = static_cast<unsigned char>(right);
    // Compared as unsigned, so bytes of 0x80 and above sort after ASCII.
    return l == r ? 0 : (l < r ? -1 : 1);
  }
  const std::string l = Latin1Character(left), r = Latin1Character(right);
  // Case-sensitive collation of the two encoded characters.
  return Collate(locale, false, l.data(), l.size(), r.data(), r.size());
}

int CompareCharsWithLocale(TLocaleID locale, std::string_view left, std::string_view right) {
  if (locale == 0) {
    const int c = left.compare(right);
    return c == 0 ? 0 : (c < 0 ? -1 : 1);
  }
  return Collate(locale, false, left.data(), left.size(), right.data(), right.size());
}

int CompareCharsLocale(TLocaleID locale, char left, char right) { return CompareCharsWithLocale(locale, left, right); }

int CompareTextLocale(TLocaleID locale, const char* left, const char* right, bool caseInsensitive,
                      std::size_t count) {
  if (locale != 0) {
    // A count given in characters is turned into a byte length for each text.
    const std::size_t leftLength = count == 0 ? std::strlen(left) : CharacterSpan(left, count);
    const std::size_t rightLength = count == 0 ? std::strlen(right) : CharacterSpan(right, count);
    return Collate(locale, caseInsensitive, left, leftLength, right, rightLength);
  }
  // For whole texts, the terminator is included in the comparison. Example: "AB" against "ABC"
  // meets 0 against 'C' at byte 2 and returns -1.
  const std::size_t bytes = count == 0 ? std::strlen(left) + 1 : count;
  for (std::size_t i = 0; i < bytes; ++i) {
    char l = left[i], r = right[i];
    if (caseInsensitive) {
      l = AsciiUpper(l);
      r = AsciiUpper(r);
    }
    if (l != r) return static_cast<unsigned char>(l) < static_cast<unsigned char>(r) ? -1 : 1;
    if (l == 0) break;
  }
  return 0;
}

// The capacity is the text's own size, so the mapped result cannot grow beyond it.
void UpperCaseLocale(TLocaleID locale, char* text) { MapCase(locale, text, std::strlen(text) + 1, true); }
void LowerCaseLocale(TLocaleID locale, char* text) { MapCase(locale, text, std::strlen(text) + 1, false); }
void UpperCaseLocale(TLocaleID locale, char* text, std::size_t capacity) { MapCase(locale, text, capacity, true); }
void LowerCaseLocale(TLocaleID locale, char* text, std::size_t capacity) { MapCase(locale, text, capacity, false); }

}  // namespace pictova::db
