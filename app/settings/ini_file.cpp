/*
 * Reads the whole file, capped at kMaxIniFileSize, turning read failures into EIniFileError, and
 * writes the text back only when it was modified.
 */
#include "app/settings/ini_file.h"

#include "platform/file_system.h"
#include "platform/os_error.h"

namespace pictova::app {

namespace {

TIniText Load(const std::string& file_name) {
  std::string bytes;
  try {
    platform::ReadWholeFile(file_name, bytes, TIniFile::kMaxIniFileSize);
  } catch (const platform::EInOutError& e) {
    throw EIniFileError(std::string("Cannot read the settings file: ") + e.what());
  }
  return TIniText(bytes);
}

}  // namespace

// Load runs in the base initializer, before file_name is moved into file_name_, so it still sees
// the name.
TIniFile::TIniFile(std::string file_name) : TIniText(Load(file_name)), file_name_(std::move(file_name)) {}

void TIniFile::UpdateFile() {
  if (!Modified()) return;
  platform::WriteFileSafely(file_name_, Text());
  // Reached only after the write returns, so a failed write keeps the flag and a later call writes
  // again.
  ClearModified();
}

}  // namespace pictova::app
