#pragma once
// Catalogue passwords are never kept in the clear: an album's Password
// holds a salted Argon2id hash (libsodium's crypto_pwhash_str text,
// "$argon2id$..."), or is empty when the album has no password. The hash
// text also seeds the thumbnail scramble of a locked photo, so no clear-text
// password is needed to show or lock one.
//
// Leading and trailing blanks of a password do not count. Safe on any thread. Hashing takes a noticeable moment and some memory by
// design (the interactive limits of libsodium).

#include <string>

namespace pictova::app {

// Room a hash text needs in a Password column (crypto_pwhash_STRBYTES).
inline constexpr int kPasswordHashSize = 128;

// The stored form of a password the user typed: its hash, or "" for "".
// Throws std::runtime_error when libsodium cannot be loaded or cannot work
// (out of memory). The library is loaded by the first hash or check.
std::string HashCataloguePassword(const std::string& password);

// True when `password` is the one `stored` was made from. A stored text
// that is no hash (an old catalogue's clear text) is compared as it is; an
// empty stored text accepts nothing.
bool VerifyCataloguePassword(const std::string& stored, const std::string& password);

// True when `stored` is a hash made by HashCataloguePassword.
bool IsPasswordHash(const std::string& stored);

// Whether the process holds libsodium now (for tests of the deferred load).
bool PasswordLibraryLoaded();

}  // namespace pictova::app
