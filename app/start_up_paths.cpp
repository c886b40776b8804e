#include "app/start_up_paths.h"

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/program_folder.h"
#include "platform/user_folders.h"

namespace pictova::app {

namespace {

const char kProgramName[] = "Pictova!";

TStartUpPaths& Paths() {
  static TStartUpPaths paths;
  return paths;
}

}  // namespace

TStartUpPaths ResolveStartUpPaths(const std::string& executable_folder) {
  TStartUpPaths p;
  p.AppPath = executable_folder;
  if (p.AppPath.empty() || p.AppPath.back() != '/') p.AppPath += '/';
  p.WritablePath = platform::IsWritableFolder(p.AppPath) ? p.AppPath : platform::UserConfigFolder(kProgramName);
  p.TempPath = platform::UserCacheFolder(kProgramName) + "Temp/";
  p.BurnPath = p.TempPath + "Burn";
  return p;
}

void StartUpPaths() {
  TStartUpPaths p = ResolveStartUpPaths(platform::ExecutableFolder());
  if (p.WritablePath != p.AppPath) {
    try {
      platform::MakePrivateFolder(p.WritablePath);
    } catch (const platform::EInOutError&) {
      // Settings then cannot be written, which loses them without a message,
      // as for any settings file that cannot be written.
    }
  }
  SetStartUpPaths(p);
}

void SetStartUpPaths(const TStartUpPaths& paths) { Paths() = paths; }

void ClearStartUpPaths() { Paths() = TStartUpPaths{}; }

const std::string& AppPath() { return Paths().AppPath; }
const std::string& WritablePath() { return Paths().WritablePath; }
const std::string& TempPath() { return Paths().TempPath; }
const std::string& BurnPath() { return Paths().BurnPath; }

}  // namespace pictova::app
