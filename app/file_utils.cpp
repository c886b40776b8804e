#include "app/file_utils.h"

#include "app/start_up_paths.h"
#include "platform/delete_tree.h"
#include "platform/file_system.h"

namespace pictova::app {

void DeleteDirectory(const std::string& folder) {
  platform::DeleteTreeInside(folder, {TempPath(), BurnPath()});
}

void CopyFileByStream(const std::string& source, const std::string& destination) {
  platform::CopyFileContents(source, destination);
}

double FileSizeOf(const std::string& path) { return double(platform::FileSizeInBytes(path)); }

bool IsCDROMDrive(const std::string& path) { return platform::IsOnOpticalDisc(path); }

}  // namespace pictova::app
