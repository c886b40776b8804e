/*
 * Checks the values the archive, e-mail and burn dialogs answer. Each check returns every rule
 * that failed as a message ending in "\n\r", so several can share one box, or "" when all pass;
 * TrimText does the trimming the name and address checks share.
 */
#include "app/delivery/delivery_values.h"

#include "app/string_utils.h"

namespace pictova::app {

// Bytes up to ' ' are compared as unsigned, so UTF-8 bytes (0x80 and up) stay; an all-blank text
// ends with first == last and gives "".
std::string TrimText(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

std::string ArchiveErrors(const TArchiveValues& values) {
  std::string errors;
  const std::string name = TrimText(values.ArchiveName);
  if (name.empty()) errors += "Zip Archive Name must contain a value.\n\r";
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // The extension runs from the last dot unless that dot lies before the last slash: "a.b/photos"
  // has none and fails, "Photos.Zip" gives ".ZIP" and passes; an empty name draws both messages.
  const std::string ext =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : name.substr(dot);
  if (AnsiUpperCase(ext) != ".ZIP") errors += "Zip Archive Name must be zip filename.\n\r";
  // The whole texts: blanks at either end are part of the password.
  if (values.Password != values.ConfirmPassword) errors += "Password confirmation does not match up.\n\r";
  return errors;
}

std::string EmailErrors(const TEmailValues& values) {
  std::string errors;
  if (TrimText(values.SendersEmail).empty()) errors += "Sender must contain a value.\n\r";
  if (TrimText(values.Recipients).empty()) errors += "Recipients must contain a value.\n\r";
  return errors;
}

std::string BurnErrors(const std::string& volume_label, bool joliet, bool udf_bridge) {
  // UTF-16 units, as the Joliet and UDF descriptors hold the label.
  std::size_t units = 0;
  for (unsigned char c : volume_label) {
    // Only lead bytes count; a four-byte lead (0xF0 up) counts two, as a surrogate pair.
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  int limit = 0;
  // The UDF test comes first, so a 16-unit label with both flags set is refused at 15; the 32
  // limit counts bytes, not units.
  if (udf_bridge && units > 15) {
    limit = 15;
  } else if (joliet && units > 16) {
    limit = 16;
  } else if (!udf_bridge && !joliet && volume_label.size() > 32) {
    limit = 32;
  }
  if (limit == 0) return {};
  return "Volume Label must not be longer than " + std::to_string(limit) + " characters.\n\r";
}

}  // namespace pictova::app
