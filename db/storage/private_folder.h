#pragma once
// The per-user private folder where sessions put their temporary tables
// unless told otherwise: "pictova-<uid>/" under the platform's temporary
// folder, mode 0700, owned by the user and never a symbolic link.

#include <string>

namespace pictova::db {

// The folder path ending in "/", made on first use; "" when no safe folder
// could be had there (another user's folder, a link, a file of that name).
std::string UserPrivateFolder();

// Makes (mode 0700) or checks one such folder; true when it exists, is a
// real folder owned by this user and open to nobody else.
bool EnsurePrivateFolder(const std::string& path);

}  // namespace pictova::db
