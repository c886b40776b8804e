#pragma once
// The user's own folders for a program's settings, data and scratch files,
// after the XDG base-directory rules: $XDG_CONFIG_HOME (else ~/.config),
// $XDG_DATA_HOME (else ~/.local/share) and $XDG_CACHE_HOME (else ~/.cache),
// each followed by the program's name and a trailing "/". Relative XDG values are ignored, as the rules ask. Nothing
// is created here. Throws EInOutError when no home folder can be found.

#include <string>

namespace pictova::platform {

std::string UserConfigFolder(const std::string& program_name);
std::string UserDataFolder(const std::string& program_name);
std::string UserCacheFolder(const std::string& program_name);

}  // namespace pictova::platform
