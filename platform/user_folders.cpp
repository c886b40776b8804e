/*
 * Builds the per-program config, data and cache folder paths from an XDG variable when it holds an
 * absolute path, else from the home folder plus the standard fallback.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/os_error.h"

namespace pictova::platform {

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // An unset, empty or relative HOME falls through to the password database entry of the effective
  // user.
  if (home != nullptr && home[0] == '/') return home;
  std::vector<char> buf(16384);
  passwd pw;
  passwd* found = nullptr;
  int rc = ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found);
  if (rc != 0 || found == nullptr || pw.pw_dir == nullptr || pw.pw_dir[0] != '/')
    throw EInOutError(rc != 0 ? rc : ENOENT, "No home folder for this user", "");
  return pw.pw_dir;
}

std::string Folder(const char* variable, const char* fallback, const std::string& program_name) {
  const char* value = std::getenv(variable);
  std::string base = (value != nullptr && value[0] == '/') ? std::string(value) : HomeFolder() + "/" + fallback;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + program_name + "/";
}

}  // namespace

std::string UserConfigFolder(const std::string& program_name) {
  return Folder("XDG_CONFIG_HOME", ".config", program_name);
}

std::string UserDataFolder(const std::string& program_name) {
  return Folder("XDG_DATA_HOME", ".local/share", program_name);
}

std::string UserCacheFolder(const std::string& program_name) {
  return Folder("XDG_CACHE_HOME", ".cache", program_name);
}

}  // namespace pictova::platform
