#pragma once
// The settings file on disk: read whole when the object is made, changed in
// memory (TIniText rules), written back by UpdateFile with a safe write
// (temporary file in the same folder, fsync, rename). A file that does not
// exist reads as empty. A file that exists but cannot be read (or exceeds
// kMaxIniFileSize) throws EIniFileError from the constructor, so that it is
// never overwritten with defaults.

#include <string>

#include "app/settings/ini_text.h"

namespace pictova::app {

class TIniFile : public TIniText {
 public:
  static constexpr std::size_t kMaxIniFileSize = 1 << 20;

  explicit TIniFile(std::string file_name);

  const std::string& FileName() const { return file_name_; }

  // Writes the text when it changed since it was read or last written.
  // Throws platform::EInOutError when it cannot be written; the old file is
  // then left as it was.
  void UpdateFile();

 private:
  std::string file_name_;
};

}  // namespace pictova::app
