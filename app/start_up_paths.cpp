#include "app/start_up_paths.h"

#include <sys/stat.h>

#include <exception>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/program_folder.h"
#include "platform/user_folders.h"

namespace pictova::app {

namespace {

const char kProgramName[] = "Pictova!";

TStartUpPaths ProgramPaths();

// The first use stands for the start of the program's modules: the
// folders are there before anything asks for them.
TStartUpPaths& Paths() {
  static TStartUpPaths paths = [] {
    try {
      return ProgramPaths();
    } catch (const std::exception&) {
      // No executable or home folder: the folders stay empty until set.
      return TStartUpPaths{};
    }
  }();
  return paths;
}

}  // namespace

TStartUpPaths ResolveStartUpPaths(const std::string& executable_folder) {
  TStartUpPaths p;
  p.AppPath = executable_folder;
  if (p.AppPath.empty() || p.AppPath.back() != '/') p.AppPath += '/';
  struct stat st;
  const bool portable = ::stat((p.AppPath + kSettingsFileName).c_str(), &st) == 0;
  p.WritablePath = portable ? p.AppPath : platform::UserConfigFolder(kProgramName);
  p.TempPath = platform::UserCacheFolder(kProgramName) + "Temp/";
  p.BurnPath = p.TempPath + "Burn";
  p.UserDataPath = platform::UserDataFolder(kProgramName);
  return p;
}

namespace {

TStartUpPaths ProgramPaths() {
  TStartUpPaths p = ResolveStartUpPaths(platform::ExecutableFolder());
  if (p.WritablePath != p.AppPath) {
    try {
      platform::MakePrivateFolder(p.WritablePath);
    } catch (const platform::EInOutError&) {
      // Settings then cannot be written, which loses them without a message,
      // as for any settings file that cannot be written.
    }
  }
  return p;
}

}  // namespace

void StartUpPaths() {
  TStartUpPaths p = ProgramPaths();
  try {
    // Made private now, so that staging folders made in it later stay private too.
    platform::MakePrivateFolder(p.TempPath);
  } catch (const platform::EInOutError&) {
    // Staging then reports the folder it cannot make, when it is needed.
  }
  SetStartUpPaths(p);
}

void SetStartUpPaths(const TStartUpPaths& paths) { Paths() = paths; }

void ClearStartUpPaths() { Paths() = TStartUpPaths{}; }

const std::string& AppPath() { return Paths().AppPath; }
const std::string& WritablePath() { return Paths().WritablePath; }
const std::string& TempPath() { return Paths().TempPath; }
const std::string& BurnPath() { return Paths().BurnPath; }
const std::string& UserDataPath() { return Paths().UserDataPath; }

}  // namespace pictova::app
