#pragma once
// Field and index names as the header checks of the table files see them:
// the key on which two names clash, and the renames a repair makes.

#include <cstddef>
#include <set>
#include <string>

namespace pictova::db {

// Blanks trimmed and ASCII letters upper-cased: two names with one key
// clash.
std::string HeaderNameKey(const std::string& name);

// prefix + name, cut to `limit` characters.
std::string PrefixedHeaderName(const std::string& prefix, const std::string& name, std::size_t limit);

// The rename of a name that clashes: prefix + name, cut to `limit`, with
// more "_" in front while its key is among `taken` (the keys of the names
// checked so far), so that the next check finds it neither clashing nor
// starting with a digit. `prefix` starts with "_".
std::string UniqueHeaderName(const std::string& prefix, const std::string& name, std::size_t limit,
                             const std::set<std::string>& taken);

}  // namespace pictova::db
