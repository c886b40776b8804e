/*
 * Builds the choice lists the settings dialog offers, then reads [SlideShow] into public text
 * fields. Values are not checked against the lists. Save writes the fields back in a fixed order
 * through the shared TIniFile.
 */
#include "app/settings/slide_show_settings.h"

#include <charconv>

#include "app/settings/ini_file.h"

namespace pictova::app {

namespace {

const char kSection[] = "SlideShow";

// 54 names, each offered as "[ FADE ] - " plus the name; the first one is the default Effect.
const char* const kFadeEffects[] = {
    "SmoothDiagonal",  "SmoothDiagonalIn", "SmoothDiagonalOut", "SmoothDown",       "SmoothIn",
    "SmoothOut",       "SmoothCrossOut",   "SmoothCrossIn",     "SmoothRectIn",     "SmoothRectOut",
    "SlideDiagonal",   "SlideDiagonalIn",  "SlideDiagonalOut",  "SlideDown",        "SlideIn",
    "SlideOut",        "SlideCrossOut",    "SlideCrossIn",      "SlideRectOut",     "SlideRectIn",
    "Fade",            "FadeDiagonal",     "FadeDiagonalIn",    "FadeDiagonalOut",  "FadeDown",
    "FadeIn",          "FadeOut",          "FadeCrossOut",      "FadeCrossIn",      "FadeRectOut",
    "FadeRectIn",      "Pixel",            "Pixel fade",        "Pixel line",       "CircleSlideOut",
    "CircleFadeOut",   "CircleSmoothOut",  "CircleSlideIn",     "CircleFadeIn",     "CircleSmoothIn",
    "CircleSlide",     "CircleFade",       "CircleSmooth",      "DiamondSlideIn",   "DiamondFadeIn",
    "DiamondSmoothIn", "DiamondSlideOut",  "DiamondFadeOut",    "DiamondSmoothOut", "RotateSlide",
    "RotateFade",      "RotateSmooth",     "Stream",            "Plasma"};

}  // namespace

TSlideShowSettings::TSlideShowSettings(TIniFile& ini) : ini_(ini) {
  FillEffects();
  FillResolutions();
  FillRotations();
  FillTileCounts();
  FillTimes();
  Load();
}

// Each default equals its member initializer, so a missing key leaves the field as a new object
// has it.
void TSlideShowSettings::Load() {
  BackgroundColor = ini_.ReadString(kSection, "BackgroundColor", "clBlack");
  DisplayTime = ini_.ReadString(kSection, "DisplayTime", "1.5");
  Effect = ini_.ReadString(kSection, "Effect", "[ FADE ] - SmoothDiagonal");
  // Any nonzero integer reads as true; a text that is not an integer falls back to true.
  RepeatSlideShow = ini_.ReadBool(kSection, "RepeatSlideShow", true);
  Resolution = ini_.ReadString(kSection, "Resolution", "1 [Best]");
  Rotation = ini_.ReadString(kSection, "Rotation", "Default");
  TileCount = ini_.ReadString(kSection, "TileCount", "1");
  Time = ini_.ReadString(kSection, "Time", "0.15");
}

// A value holding a line break makes WriteString throw, and the keys after it are then not
// written.
void TSlideShowSettings::Save() {
  ini_.WriteString(kSection, "BackgroundColor", BackgroundColor);
  ini_.WriteString(kSection, "DisplayTime", DisplayTime);
  ini_.WriteString(kSection, "Effect", Effect);
  ini_.WriteBool(kSection, "RepeatSlideShow", RepeatSlideShow);
  ini_.WriteString(kSection, "Resolution", Resolution);
  ini_.WriteString(kSection, "Rotation", Rotation);
  ini_.WriteString(kSection, "TileCount", TileCount);
  ini_.WriteString(kSection, "Time", Time);
}

void TSlideShowSettings::FillEffects() {
  // The list holds 60 entries: these 2, then the 54 fade effects in table order, then the 4 below.
  Effects = {"[ RANDOM ] - Random selection", "[ BITMAP ] - Bitmap Animation"};
  for (const char* name : kFadeEffects) Effects.push_back(std::string("[ FADE ] - ") + name);
  for (const char* name : {"[ SLIDE ] - Interlace", "[ SLIDE ] - Corner", "[ MANUAL ] - Slide", "[ MANUAL ] - Push"})
    Effects.emplace_back(name);
}

// 20 entries: "1 [Best]", "2" to "19", and "20 [Worst]".
void TSlideShowSettings::FillResolutions() {
  Resolutions = {"1 [Best]"};
  for (int i = 2; i <= 19; ++i) Resolutions.push_back(std::to_string(i));
  Resolutions.emplace_back("20 [Worst]");
}

void TSlideShowSettings::FillRotations() {
  // Rotation stores the name; the code beside it is only in this list.
  Rotations = {{"Default", 0}, {"Rotate 90", 1}, {"Rotate 180", 2}, {"Rotate 270", 3}};
}

void TSlideShowSettings::FillTileCounts() {
  // clear() lets a second call rebuild the list rather than extend it.
  TileCounts.clear();
  for (int i = 1; i <= 20; ++i) TileCounts.push_back(std::to_string(i));
}

void TSlideShowSettings::FillTimes() {
  Times.clear();
  // (15000 - 150) / 50 + 1 gives 298 entries. For example, 150 gives "0.15", 1500 gives "1.5" and
  // 15000 gives "15", so both default texts are in the list.
  for (int ms = kMinSlideShowMilliseconds; ms <= kMaxSlideShowMilliseconds; ms += 50) {
    char buf[32];
    // Shortest text that reads back as the same number, with "." always.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, double(ms) / 1000.0);
    (void)ec;
    Times.emplace_back(buf, end);
  }
}

}  // namespace pictova::app
