#pragma once
// Field and index names as the header checks of the table files see them:
// the key on which two names clash, and the renames a repair makes.

#include <cstddef>
#include <string>

namespace pictova::db {

// Blanks trimmed and ASCII letters upper-cased: two names with one key
// clash.
std::string HeaderNameKey(const std::string& name);

// prefix + name, cut to `limit` characters.
std::string PrefixedHeaderName(const std::string& prefix, const std::string& name, std::size_t limit);

}  // namespace pictova::db
