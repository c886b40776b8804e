// Settings-file text: any bytes must parse, read back unchanged when nothing
// is written, and stay readable after the program's own writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/settings/ini_text.h"

using pictova::app::TIniText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  TIniText ini(bytes);
  if (ini.Text() != bytes) std::abort();

  std::string before = ini.ReadString("General", "DataPath", "");
  ini.ReadInteger("Display", "ThumbnailHeight", 145);
  ini.ReadBool("SlideShow", "RepeatSlideShow", true);

  ini.WriteString("SlideShow", "Time", "0.15");
  ini.WriteInteger("Display", "ThumbnailHeight", 145);
  ini.WriteString("General", "EmailSendersEmail", "Ann");

  TIniText again(ini.Text());
  if (again.ReadString("SlideShow", "Time", "") != "0.15") std::abort();
  if (again.ReadInteger("Display", "ThumbnailHeight", 0) != 145) std::abort();
  if (again.ReadString("General", "EmailSendersEmail", "") != "Ann") std::abort();
  // A key the writes did not touch keeps its value.
  if (again.ReadString("General", "DataPath", "") != before) std::abort();
  return 0;
}
