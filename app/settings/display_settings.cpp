#include "app/settings/display_settings.h"

#include "app/settings/ini_file.h"

namespace pictova::app {

namespace {
const char kSection[] = "Display";
}

TDisplaySettings::TDisplaySettings(TIniFile& ini) : ini_(ini) { Load(); }

void TDisplaySettings::Load() {
  CenterPhoto = ini_.ReadBool(kSection, "CenterPhoto", false);
  PreviewType = ini_.ReadInteger(kSection, "PreviewType", 0);
  ThumbnailLayout = ini_.ReadInteger(kSection, "ThumbnailLayout", 0);
  ThumbnailHeight = ini_.ReadInteger(kSection, "ThumbnailHeight", kDefaultThumbnailHeight);
}

void TDisplaySettings::Save() {
  ini_.WriteBool(kSection, "CenterPhoto", CenterPhoto);
  ini_.WriteInteger(kSection, "PreviewType", PreviewType);
  ini_.WriteInteger(kSection, "ThumbnailLayout", ThumbnailLayout);
  ini_.WriteInteger(kSection, "ThumbnailHeight", ThumbnailHeight);
}

}  // namespace pictova::app
