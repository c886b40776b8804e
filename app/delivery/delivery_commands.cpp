// Disc staging and speeds, the slideshow's setup and the images shown or
// printed.

#include "app/delivery/delivery_commands.h"

#include <cmath>

#include "app/data/catalogue_data.h"
#include "app/delivery/convert_text.h"
#include "app/delivery/left_out_photos.h"
#include "app/editors/album_editor.h"
#include "app/editors/photo_editor.h"
#include "app/file_utils.h"
#include "app/files/delivery_names.h"
#include "app/files/photo_files.h"
#include "app/model/album.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "app/settings/slide_show_settings.h"
#include "burner/burner_component.h"
#include "imaging/dib_graphic.h"
#include "imaging/graphic_registry.h"
#include "platform/file_system.h"
#include "platform/message_box.h"

namespace pictova::app {

namespace {

constexpr double kOneX = 176.46;  // KB/s of one "x" of speed

// Groups digits in threes, as FormatThousands does, for an unsigned value: 1411 gives "1,411".
std::string Thousands(unsigned value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) out.push_back(',');
    out.push_back(digits[k]);
  }
  return out;
}

}  // namespace

// ---- Disc.

bool StageBurnPhotos(TAlbumManager& manager, TPhotoChoice choice, const std::string& burn_path) {
  // The old contents are removed first so photos from an earlier burn are never burned again; the
  // folder is then made anew.
  DeleteDirectory(burn_path);
  platform::MakePrivateFolder(burn_path);
  TPhotoEditor& editor = *manager.PhotoEditor;
  TLeftOutPhotos left_out;
  TDeliveryNames names(manager.AlbumEditor->CurrentAlbum, TDeliveryNames::dlTree);
  int staged = 0;
  // False when the choice needs a current collection and there is none; nothing is staged then,
  // and no report is given here.
  const bool walked = editor.ForChoice(
      choice,
      [&](TAlbumPhoto& photo) {
        // Counts only photos whose bytes were written, so if every write fails, staged stays at 0.
        if (WriteSavedPhotoTo(photo, editor.Data(), names.MakePlace(burn_path, photo))) ++staged;
      },
      [&](TAlbumPhoto& photo, bool scope_locked) { left_out.NoteLocked(photo, scope_locked); });
  if (!walked) return false;
  if (staged == 0) {
    left_out.ReportNothingLeft(manager.MessageBox(), "Nothing was burned: there is no photo to put on the disc.");
    return false;
  }
  left_out.Report(manager.MessageBox());
  if (!names.Renamed().empty()) manager.MessageBox().Information(names.RenamedText());
  return true;
}

std::vector<std::string> WriterSpeedTexts(burner::TDAZEvuvezUdi& burner) {
  std::vector<std::string> entries{"Max"};
  // The number of whole "x" steps up to the writer's maximum: a maximum of 1412 KB/s gives 1412 /
  // 176.46 ≈ 8.0, so 8.
  const int n = static_cast<int>(std::lround(burner.GetMaxWriteSpeed() / kOneX));
  for (int d = 1; d <= n; ++d) {
    const auto request = static_cast<std::uint16_t>(std::lround(d * kOneX));
    // Each step asks for a speed and reads back the one the writer actually set, so the list shows
    // real speeds. Requests that snap to the same speed produce the same text and are listed once.
    // When n is at least 1, the writer is left at the last speed asked for.
    burner.SetSpeeds(request, request);
    const unsigned speed = burner.GetCurrentWriteSpeed();
    std::string entry = std::to_string(std::lround(speed / kOneX));
    entry.append("x (").append(Thousands(speed)).append(" KB/S)");
    bool listed = false;
    for (const std::string& e : entries) listed = listed || e == entry;
    if (!listed) entries.push_back(entry);
  }
  return entries;
}

std::uint16_t SpeedOfEntry(const std::string& entry) {
  const std::size_t x = entry.find('x');
  if (entry == "Max" || x == std::string::npos) return 0;
  // Reads the whole number before the first 'x' and scales it back: "8x (1,412 KB/S)" gives 8 ×
  // 176.46 = 1411.68, so 1412. Text before 'x' that is no number raises EConvertError.
  return static_cast<std::uint16_t>(std::lround(StrToInt(entry.substr(0, x)) * kOneX));
}

// ---- Slideshow.

namespace {

// Seconds as whole milliseconds (truncated), kept within [low, high] before
// the conversion, which a number beyond int's range would make undefined.
int Milliseconds(const std::string& seconds, int low, int high) {
  const double ms = StrToFloat(seconds) * 1000;
  // The negated test sends every value at or below low to low: "1.5" gives 1500, and "-2" gives
  // low.
  if (!(ms > low)) return low;
  if (ms >= high) return high;
  return static_cast<int>(ms);
}

}  // namespace

TSlideShowSetup ReadSlideShowSetup(const TSlideShowSettings& settings) {
  TSlideShowSetup setup;
  setup.BackgroundRgb = StringToColor(settings.BackgroundColor);
  setup.Effect = settings.Effect;
  setup.Resolution = 0;
  // Resolution is the 1-based position of the matching entry, or 0 when none matches; with
  // duplicate entries the last match wins.
  for (std::size_t k = 0; k < settings.Resolutions.size(); ++k)
    if (settings.Resolutions[k] == settings.Resolution) setup.Resolution = static_cast<int>(k) + 1;
  // Rotation keeps its default 0 when no name matches.
  for (const TRotationChoice& r : settings.Rotations)
    if (r.Name == settings.Rotation) setup.Rotation = r.Code;
  setup.TileCount = StrToInt(settings.TileCount);
  // The animation keeps the transition within its own limits; the display
  // time is kept within the times the settings dialog offers.
  setup.TimeMs = Milliseconds(settings.Time, 0, kMaxSlideShowMilliseconds);
  setup.IntervalMs = Milliseconds(settings.DisplayTime, kMinSlideShowMilliseconds, kMaxSlideShowMilliseconds);
  setup.Repeat = settings.RepeatSlideShow;
  return setup;
}

TPhotoChoice SlideShowChoice(int contents) {
  switch (contents) {
    case 1: return TPhotoChoice::pcSelectedAlbum;
    case 2: return TPhotoChoice::pcSelectedPhotos;
    case 3: return TPhotoChoice::pcSelectedPhotosInCollection;
    // Any other value, 0 included, means the current collection.
    default: return TPhotoChoice::pcSelectedCollection;
  }
}

std::vector<TAlbumPhoto*> CollectSlideShowPhotos(TAlbumManager& manager, int contents) {
  // No locked photo is named here; SlideShowPhotosNamingLeftOut is the variant that reports them.
  return ChosenPhotos(manager, SlideShowChoice(contents));
}

std::vector<TAlbumPhoto*> SlideShowPhotosNamingLeftOut(TAlbumManager& manager, int contents) {
  std::vector<TAlbumPhoto*> photos;
  TLeftOutPhotos left_out;
  const bool walked = manager.PhotoEditor->ForChoice(
      SlideShowChoice(contents), [&](TAlbumPhoto& photo) { photos.push_back(&photo); },
      [&](TAlbumPhoto& photo, bool scope_locked) { left_out.NoteLocked(photo, scope_locked); });
  // A walk that did not run returns the empty list with no message from here.
  if (!walked) return photos;
  if (photos.empty()) {
    left_out.ReportNothingLeft(manager.MessageBox(), kNoSlideShowText);
  } else {
    left_out.Report(manager.MessageBox());
  }
  return photos;
}

TFitSize FitRect(int width, int height, int screen_width, int screen_height) {
  // Tries 100% down to 1%, with integer division truncating each side: 4000×3000 on a 1920×1080
  // screen fails at 37% (1480×1110) and fits at 36% (1440×1080).
  for (int p = 100; p > 0; --p) {
    const int w = p * width / 100;
    const int h = p * height / 100;
    if (w <= screen_width && h <= screen_height) return {w, h};
  }
  return {0, 0};
}

TFitSize CenterRect(int width, int height, int screen_width, int screen_height) {
  // Width and Height carry the left and top offsets; they are negative when the size exceeds the
  // screen, and an odd difference is truncated.
  return {(screen_width - width) / 2, (screen_height - height) / 2};
}

// ---- Printing.

TPrintSizes ReadPrintSizes(const TPrintValues& values) {
  TPrintSizes sizes;
  sizes.SizeMode = values.SizeMode;
  // Whole inches only: "5.5" raises EConvertError.
  sizes.WidthInches = StrToInt(values.Width);
  sizes.HeightInches = StrToInt(values.Height);
  return sizes;
}

std::vector<TAlbumPhoto*> ChosenPhotos(TAlbumManager& manager, TPhotoChoice choice) {
  std::vector<TAlbumPhoto*> photos;
  // Only the photo callback is given, so photos a lock keeps out are left out without being noted.
  manager.PhotoEditor->ForChoice(choice, [&](TAlbumPhoto& photo) { photos.push_back(&photo); });
  return photos;
}

std::shared_ptr<imaging::TDibGraphic> LoadPhotoImage(TAlbumManager& manager, TAlbumPhoto& photo) {
  // A modified photo's edited image is shared, not reloaded.
  if (photo.Modified && photo.Graphic) return photo.Graphic;
  if (photo.IsStored) {
    const TAlbum* album = manager.AlbumEditor != nullptr ? manager.AlbumEditor->CurrentAlbum : nullptr;
    // LoadBlob reads into the photo's Graphic: keep what it held.
    std::shared_ptr<imaging::TDibGraphic> held = std::move(photo.Graphic);
    // A fresh graphic of the file's type receives the stored bytes, read with the current album's
    // password (empty when there is no album). The photo's own Graphic is restored afterwards
    // whether or not the read succeeded.
    photo.Graphic = std::shared_ptr<imaging::TDibGraphic>(imaging::CreateGraphicForFile(photo.FileName()));
    const bool read = manager.PhotoEditor->Data().LoadBlob(photo, "Graphic", album != nullptr ? album->Password : "");
    std::shared_ptr<imaging::TDibGraphic> image = read ? std::move(photo.Graphic) : nullptr;
    photo.Graphic = std::move(held);
    return image;
  }
  const std::string file = photo.Path + photo.FileName();
  // Null for a photo with no file name or whose path is no regular file, so a folder or a missing
  // file is never opened.
  if (photo.FileName().empty() || !platform::IsRegularFile(file)) return nullptr;
  std::shared_ptr<imaging::TDibGraphic> image(imaging::CreateGraphicForFile(photo.FileName()));
  image->LoadFromFile(file);
  return image;
}

}  // namespace pictova::app
