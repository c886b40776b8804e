#pragma once
// The start-up check of the data folder, between reading the settings and
// loading the catalogue.

#include <string>

namespace pictova::platform {
class TMessageBox;
}

namespace pictova::app {

inline constexpr const char* kDataPathMissingText =
    "Data path must be specified for application to function.\r\nClosing down application.";
inline constexpr const char* kDataPathInvalidText = "Data path must be valid.\r\nClosing down application.";

// An empty `data_path` is reported with kDataPathMissingText. A path that is
// not absolute is reported with kDataPathInvalidText and nothing is made.
// Otherwise the folder is made with its missing parents; when it still is
// no folder, kDataPathInvalidText is reported. Reports go to `box` as errors. True when
// the program may go on.
bool CheckDataPath(const std::string& data_path, platform::TMessageBox& box);

}  // namespace pictova::app
