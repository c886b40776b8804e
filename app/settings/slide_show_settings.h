#pragma once
// Settings page 1: the slideshow. Section [SlideShow]. Values are kept as the
// texts the file holds (a text not in its choice list is kept as it is);
// the choice lists are what the settings dialog offers. Numbers in the
// texts use "." for decimals whatever the process locale.

#include <cstdint>
#include <string>
#include <vector>

namespace pictova::app {

class TIniFile;

// The range of the times list, in milliseconds.
inline constexpr int kMinSlideShowMilliseconds = 150;
inline constexpr int kMaxSlideShowMilliseconds = 15000;

struct TRotationChoice {
  std::string Name;
  std::int32_t Code;
};

class TSlideShowSettings {
 public:
  static constexpr int kPage = 1;

  // Builds the choice lists, then reads the section. `ini` must outlive it.
  explicit TSlideShowSettings(TIniFile& ini);

  void Load();
  // Writes the keys in the order BackgroundColor, DisplayTime, Effect,
  // RepeatSlideShow, Resolution, Rotation, TileCount, Time.
  void Save();

  void FillEffects();
  void FillResolutions();
  void FillRotations();
  void FillTileCounts();
  void FillTimes();

  std::string BackgroundColor = "clBlack";
  std::string DisplayTime = "1.5";
  std::string Effect = "[ FADE ] - SmoothDiagonal";
  bool RepeatSlideShow = true;
  std::string Resolution = "1 [Best]";
  std::string Rotation = "Default";
  std::string TileCount = "1";
  std::string Time = "0.15";

  std::vector<std::string> Effects;
  std::vector<std::string> Resolutions;
  std::vector<TRotationChoice> Rotations;
  std::vector<std::string> TileCounts;
  // Seconds from 0.15 to 15 in steps of 0.05; for transition and display times.
  std::vector<std::string> Times;

 private:
  TIniFile& ini_;
};

}  // namespace pictova::app
