/*
 * Derives the clash key of header names and builds cut, prefixed renames, adding leading
 * underscores until a rename's key is free.
 */
#include "db/storage/header_names.h"

#include <algorithm>

#include "db/storage/file_table.h"

namespace pictova::db {

std::string HeaderNameKey(const std::string& name) {
  std::string key = TrimBlanks(name);
  for (char& c : key) {
    // Only ASCII a to z are upper-cased; other bytes stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::string PrefixedHeaderName(const std::string& prefix, const std::string& name, std::size_t limit) {
  std::string result = prefix;
  result.append(name);
  result.resize(std::min(result.size(), limit));
  return result;
}

std::string UniqueHeaderName(const std::string& prefix, const std::string& name, std::size_t limit,
                             const std::set<std::string>& taken) {
  std::string leading = prefix;
  std::string result = PrefixedHeaderName(leading, name, limit);
  // Bounded: past `limit` more "_" change nothing the cut keeps.
  for (std::size_t tries = 0; taken.count(HeaderNameKey(result)) != 0 && tries < limit; ++tries) {
    // Underscores go before the prefix. With prefix "_", name "Date", limit 5 and "_DATE" taken,
    // the next try is "__Dat".
    leading.insert(leading.begin(), '_');
    result = PrefixedHeaderName(leading, name, limit);
  }
  return result;
}

}  // namespace pictova::db
