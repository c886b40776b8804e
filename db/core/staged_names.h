#pragma once
// The temporary names of files written whole and then named (an export's
// staged file): "<target>.tmp" and eight lowercase hex digits, beside the
// target. A writer holds such a file exclusively from its creation until it
// has the target's name; one that nobody holds was left by a process that
// died. Everything goes through the OS layer; nothing throws.

#include <string>

namespace pictova::db {

// A new temporary name for `target` (a path); not yet in use is for the
// caller's exclusive create to find out.
std::string NewStagedTempName(const std::string& target);
// Whether a file name (without folder) is a temporary name of some target.
bool IsStagedTempName(const std::string& name);
// Removes the files of `folder` with temporary names that nobody holds.
// A file that cannot be looked at or removed stays.
void RemoveStagedLeftovers(const std::string& folder);

}  // namespace pictova::db
