#include "app/settings/display_settings.h"

#include "app/settings/ini_file.h"

namespace pictova::app {

namespace {
const char kSection[] = "Display";
}

TDisplaySettings::TDisplaySettings(TIniFile& ini) : ini_(ini) { Load(); }

namespace {

// The key's number when it lies in [low, high]; `outside` for any other
// number; `fallback` when the key is missing or holds no number.
std::int32_t ReadInRange(const TIniFile& ini, const char* key, std::int32_t fallback, std::int32_t low,
                         std::int32_t high, std::int32_t outside) {
  const std::int32_t value = ini.ReadInteger(kSection, key, fallback);
  return value >= low && value <= high ? value : outside;
}

}  // namespace

void TDisplaySettings::Load() {
  CenterPhoto = ini_.ReadBool(kSection, "CenterPhoto", false);
  // The view takes any other preview type as fit to width, any other
  // layout as vertical.
  PreviewType = ReadInRange(ini_, "PreviewType", 0, 0, 3, 3);
  ThumbnailLayout = ReadInRange(ini_, "ThumbnailLayout", 0, 0, 1, 1);
  ThumbnailHeight = ReadInRange(ini_, "ThumbnailHeight", kDefaultThumbnailHeight, kMinThumbnailHeight,
                                kMaxThumbnailHeight, kDefaultThumbnailHeight);
}

void TDisplaySettings::Save() {
  ini_.WriteBool(kSection, "CenterPhoto", CenterPhoto);
  ini_.WriteInteger(kSection, "PreviewType", PreviewType);
  ini_.WriteInteger(kSection, "ThumbnailLayout", ThumbnailLayout);
  ini_.WriteInteger(kSection, "ThumbnailHeight", ThumbnailHeight);
}

}  // namespace pictova::app
