#pragma once
// How the main window shows photos. Section [Display]; not part of the
// settings dialog (the View menu and the thumbnail pane change it).

#include <cstdint>

namespace pictova::app {

// The thumbnail pane's height for a new user: a row of whole cards (154
// high) with the pane's bars and the strip's scroll bar. A smaller pane
// hides the date and size lines of every card.
inline constexpr std::int32_t kDefaultThumbnailHeight = 210;
// The heights the splitter above the pane lets it take in the main window
// as it opens (client area 766 high): its least size, and what leaves the
// preview that much of the 660 between the bars (the splitter takes 8).
// A height outside them would hide the preview or the strip.
inline constexpr std::int32_t kMinThumbnailHeight = 30;
inline constexpr std::int32_t kMaxThumbnailHeight = 660 - 8 - kMinThumbnailHeight;

class TIniFile;

class TDisplaySettings {
 public:
  // Reads the section at once. `ini` must outlive it.
  explicit TDisplaySettings(TIniFile& ini);

  // A number outside what its control offers is read as the control reads
  // it: PreviewType as fit to width (3), ThumbnailLayout as vertical (1),
  // ThumbnailHeight as the default; Save then writes that value back.
  void Load();
  // Writes CenterPhoto, PreviewType, ThumbnailLayout, ThumbnailHeight in that order.
  void Save();

  bool CenterPhoto = false;
  std::int32_t PreviewType = 0;  // 0 actual size, 1 fit to height, 2 fit to page, 3 fit to width
  std::int32_t ThumbnailLayout = 0;  // 0 horizontal, 1 vertical
  std::int32_t ThumbnailHeight = kDefaultThumbnailHeight;  // pixels

 private:
  TIniFile& ini_;
};

}  // namespace pictova::app
