#pragma once
// How the main window shows photos. Section [Display]; not part of the
// settings dialog (the View menu and the thumbnail pane change it).

#include <cstdint>

namespace pictova::app {

class TIniFile;

class TDisplaySettings {
 public:
  // Reads the section at once. `ini` must outlive it.
  explicit TDisplaySettings(TIniFile& ini);

  void Load();
  // Writes CenterPhoto, PreviewType, ThumbnailLayout, ThumbnailHeight in that order.
  void Save();

  bool CenterPhoto = false;
  std::int32_t PreviewType = 0;  // 0 actual size, 1 fit to height, 2 fit to page, 3 fit to width
  std::int32_t ThumbnailLayout = 0;  // 0 horizontal, 1 vertical
  std::int32_t ThumbnailHeight = 145;  // pixels

 private:
  TIniFile& ini_;
};

}  // namespace pictova::app
