#include "app/password_hash.h"

#include <sodium.h>

#include <stdexcept>

#include "platform/shared_library.h"

namespace pictova::app {

namespace {

// libsodium is loaded the first time a password is hashed or checked: most
// runs never do, and the program starts sooner without it.
const platform::TSharedLibrary g_libsodium(PICTOVA_LIBSODIUM_SONAME);

struct TSodium {
  decltype(&::crypto_pwhash_str_alg) pwhash_str_alg;
  decltype(&::crypto_pwhash_str_verify) pwhash_str_verify;
  decltype(&::sodium_memcmp) memcmp;
};

const TSodium& Sodium() {
  // A failed load throws out of the initialiser, so the next call tries again.
  static const TSodium sodium = [] {
    try {
      const auto init = g_libsodium.Function<decltype(&::sodium_init)>("sodium_init");
      TSodium s{g_libsodium.Function<decltype(&::crypto_pwhash_str_alg)>("crypto_pwhash_str_alg"),
                g_libsodium.Function<decltype(&::crypto_pwhash_str_verify)>("crypto_pwhash_str_verify"),
                g_libsodium.Function<decltype(&::sodium_memcmp)>("sodium_memcmp")};
      if (init() < 0) throw std::runtime_error("sodium_init failed");
      return s;
    } catch (const std::runtime_error&) {
      throw std::runtime_error("The password library could not be started.");
    }
  }();
  return sodium;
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
  const TSodium& sodium = Sodium();
  char hash[crypto_pwhash_STRBYTES];
  if (sodium.pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("Out of memory while protecting the password.");
  }
  return hash;
}

bool PasswordLibraryLoaded() { return g_libsodium.Loaded(); }

bool IsPasswordHash(const std::string& stored) { return stored.rfind("$argon2id$", 0) == 0; }

bool VerifyCataloguePassword(const std::string& stored, const std::string& typed) {
  if (stored.empty()) return false;
  const std::string password = Trimmed(typed);
  const TSodium& sodium = Sodium();
  if (!IsPasswordHash(stored)) {
    const std::string old = Trimmed(stored);
    return old.size() == password.size() && sodium.memcmp(old.data(), password.data(), old.size()) == 0;
  }
  return sodium.pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

}  // namespace pictova::app
