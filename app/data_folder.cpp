#include "app/data_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/message_box.h"

namespace pictova::app {

bool CheckDataPath(const std::string& data_path, platform::TMessageBox& box) {
  if (data_path.empty()) {
    box.Error(kDataPathMissingText);
    return false;
  }
  // A relative name (a drive-letter path from another system, say) would
  // put the catalogue wherever the program happens to be started.
  if (data_path.front() != '/') {
    box.Error(kDataPathInvalidText);
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(data_path, ec);
  if (!std::filesystem::is_directory(data_path, ec)) {
    box.Error(kDataPathInvalidText);
    return false;
  }
  return true;
}

}  // namespace pictova::app
