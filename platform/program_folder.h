#pragma once
// Where the running program lives. The program folder is the folder of the
// executable file itself (symbolic links resolved), with a trailing "/".

#include <string>

namespace pictova::platform {

// Throws std::system_error when /proc/self/exe cannot be read.
std::string ExecutableFolder();

}  // namespace pictova::platform
