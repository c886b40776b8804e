/*
 * Looks up numbered message texts in a fixed table and fills their printf-style placeholders with
 * string values. ZaErrorText gives the raw text for a code, and ZaFormat substitutes the caller's
 * values in order, with zero padding for %3.3d as its only conversion.
 */
#include "zip/messages.h"

#include <array>
#include <utility>

namespace pictova::zip {

namespace {

// Only the texts this writer shows or raises, plus the method display names.
constexpr std::array<std::pair<std::int32_t, const char*>, 34> kMessages = {{
    {5, "Cannot insert file - no insertion support provided"},
    {7, "Cannot insert file - duplicates stored name"},
    {9, "Process aborted by user"},
    {11, "Insert floppy"},
    {12, "Insert the last disk in the spanned disk set"},
    {14, "Insert disk number %d of the spanned disk set"},
    {15, "Cannot update an existing spanned disk set"},
    {17, "Insert a blank floppy disk"},
    {19, "Directory does not exist"},
    {25, "File not found"},
    {27, "Archive does not exist - FileName is blank"},
    {28, "Invalid file - not a PKZip file"},
    {34, "Image file name"},
    {35, "Unhandled Archive Type"},
    {36, "Spanning not supported by this Archive type"},
    {37, "Insert span number %d of the spanned file set"},
    {38, "Error creating Log File"},
    {101, "Stored"},
    {109, "Deflated"},
    {112, "Best Method"},
    {201, "VMS: invalid origin %d, should be 0, 1, 2"},
    {202, "VMS: Cannot open swap file %s"},
    {203, "VMS: Failed to seek in swap file %s"},
    {204, "VMS: Failed to read %d bytes from swap file %s"},
    {205, "VMS: Failed to write %d bytes to swap file %s"},
    {310, " added "},
    {311, " deleted "},
    {312, " extracted "},
    {313, " freshened "},
    {314, " moved "},
    {315, " replaced "},
    {316, " logging "},
    {513, "Unhandled Entity"},
    {3, "Cannot extract file - no extraction support provided"},
}};

}  // namespace

// A linear scan, since the table is not sorted by code. The first matching entry wins, and an
// unknown code returns fallback.
std::string ZaErrorText(std::int32_t code, const std::string& fallback) {
  for (const auto& [c, text] : kMessages) {
    if (c == code) return text;
  }
  return fallback;
}

std::string ZaFormat(const std::string& text, const std::string& a, const std::string& b) {
  std::string out;
  const std::string* args[2] = {&a, &b};
  int next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      std::size_t j = i + 1;
      while (j < text.size() && (text[j] == '.' || (text[j] >= '0' && text[j] <= '9'))) ++j;
      // A '%' followed by digits or dots and then d or s takes the next argument. Placeholders
      // past the second get an empty string, other widths are ignored, and a '%' that forms no
      // placeholder is copied as is.
      if (j < text.size() && (text[j] == 'd' || text[j] == 's')) {
        std::string value = next < 2 ? *args[next] : std::string();
        ++next;
        // "%3.3d" pads the number to three digits.
        std::string width = text.substr(i + 1, j - i - 1);
        // Padding keeps the sign, so "7" becomes "007" and "-5" becomes "-005", while values of
        // three or more digits stay unchanged.
        if (text[j] == 'd' && width == "3.3") {
          bool neg = !value.empty() && value[0] == '-';
          std::string digits = neg ? value.substr(1) : value;
          while (digits.size() < 3) digits.insert(digits.begin(), '0');
          value = neg ? "-" + digits : digits;
        }
        out += value;
        i = j;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace pictova::zip
