#pragma once
// Deletes a folder tree without ever leaving the root it is confined to.
//
// The walk works on open folder descriptors (openat/unlinkat with
// O_NOFOLLOW): a symbolic link inside the tree is removed as a link, never
// followed, so nothing outside the tree can be reached through one, even if
// the tree changes while it is deleted. Read-only folders owned by this user
// are made writable first so that their entries can go.

#include <string>
#include <vector>

namespace pictova::platform {

// Deletes `folder` with everything in it. `folder` must be one of `roots` or
// lie inside one of them (".." components are refused); anything else is
// refused with EInOutError (EPERM) and nothing is deleted. A folder that
// does not exist is no error. Failures throw EInOutError.
void DeleteTreeInside(const std::string& folder, const std::vector<std::string>& roots);

}  // namespace pictova::platform
