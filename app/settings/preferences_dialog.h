#pragma once
// What the settings manager needs of the settings dialog: show the values on
// a page and let the user change them. The window dialog implements it in
// app/ui; tests script it.

#include <string>

namespace pictova::app {

class TSlideShowSettings;

// The values the dialog shows and edits.
struct TPreferences {
  std::string DataPath;  // shown only; never copied back
  std::string SendersName;
  std::string SendersEmail;
  std::string BackgroundColor;
  std::string DisplayTime;
  std::string Effect;
  bool RepeatSlideShow = true;
  std::string Resolution;
  std::string Rotation;
  std::string TileCount;
  std::string Time;
};

class TPreferencesDialog {
 public:
  virtual ~TPreferencesDialog() = default;
  // Shows `values` on `page` with the choice lists of `choices`; true on OK
  // with `values` holding what the user left in the boxes.
  virtual bool Execute(const std::string& caption, int page, const TSlideShowSettings& choices,
                       TPreferences& values) = 0;
};

}  // namespace pictova::app
