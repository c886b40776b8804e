#include "app/password_hash.h"

#include <sodium.h>

#include <stdexcept>

namespace pictova::app {

namespace {

void InitSodium() {
  // sodium_init is safe to call from several threads and more than once.
  if (sodium_init() < 0) throw std::runtime_error("The password library could not be started.");
}

// Passwords compare with leading and trailing blanks left out, as the
// password boxes always did.
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

static_assert(kPasswordHashSize >= crypto_pwhash_STRBYTES);

std::string HashCataloguePassword(const std::string& typed) {
  const std::string password = Trimmed(typed);
  if (password.empty()) return {};
  InitSodium();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("Out of memory while protecting the password.");
  }
  return hash;
}

bool IsPasswordHash(const std::string& stored) { return stored.rfind("$argon2id$", 0) == 0; }

bool VerifyCataloguePassword(const std::string& stored, const std::string& typed) {
  if (stored.empty()) return false;
  const std::string password = Trimmed(typed);
  InitSodium();
  if (!IsPasswordHash(stored)) {
    const std::string old = Trimmed(stored);
    return old.size() == password.size() && sodium_memcmp(old.data(), password.data(), old.size()) == 0;
  }
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

}  // namespace pictova::app
