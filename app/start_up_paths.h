#pragma once
// The program's folders, set once before the main window exists and only
// read afterwards (loader threads included). Every folder is "/"-delimited.
//
//   AppPath      the executable's folder, with a trailing "/"
//   WritablePath where the program keeps its own files (the settings file,
//                the e-mail recipients): the user's config folder
//                ($XDG_CONFIG_HOME/Pictova!/), unless AppPath already holds
//                a settings file (a portable install), then AppPath; with a
//                trailing "/". A build tree is never a home for user data.
//   UserDataPath the user's data folder for the program
//                ($XDG_DATA_HOME/Pictova!/), where the data folder is
//                proposed at first start; with a trailing "/"
//   TempPath     the per-user staging folder ($XDG_CACHE_HOME/Pictova!/Temp/),
//                with a trailing "/"; staging folders are made mode 0700
//   BurnPath     TempPath + "Burn", no trailing "/"
//
// They are set once, as the program's modules start: the first use of any
// of them (or StartUpPaths()) sets them from the executable's folder, unless
// SetStartUpPaths() or ClearStartUpPaths() came first. After
// ClearStartUpPaths() all of them are empty.

#include <string>

namespace pictova::app {

inline constexpr const char kSettingsFileName[] = "Pictova!.ini";

struct TStartUpPaths {
  std::string AppPath;
  std::string WritablePath;
  std::string TempPath;
  std::string BurnPath;
  std::string UserDataPath;
};

// Works the folders out for a program living in `executable_folder` (with or
// without a trailing "/"). Reads the environment; creates nothing.
TStartUpPaths ResolveStartUpPaths(const std::string& executable_folder);

// Sets the folders for this process from the executable's own folder and
// makes TempPath and, when it is to be used, the user's config folder (both
// mode 0700). Throws when the executable's folder or the home folder is
// unknown.
void StartUpPaths();
// Sets the folders as given (tests, and programs embedding the catalogue).
void SetStartUpPaths(const TStartUpPaths& paths);
void ClearStartUpPaths();

const std::string& AppPath();
const std::string& WritablePath();
const std::string& TempPath();
const std::string& BurnPath();
const std::string& UserDataPath();

}  // namespace pictova::app
