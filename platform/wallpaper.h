#pragma once
// Setting the desktop background. Each desktop keeps its wallpaper in its
// own settings, so the picture is handed to the desktop's own setting
// command, started by argument list (platform/process.h):
//
//   GNOME (and Unity, Budgie)  gsettings, schema org.gnome.desktop.background
//   Cinnamon                   gsettings, schema org.cinnamon.desktop.background
//   MATE                       gsettings, schema org.mate.background
//   KDE Plasma                 plasma-apply-wallpaperimage
//   Xfce                       xfconf-query, channel xfce4-desktop
//
// The running desktop is taken from XDG_CURRENT_DESKTOP, else from
// DESKTOP_SESSION. Failures throw EWallpaperError with a text for the user:
// no desktop recognised, its command missing, or the command failing (its
// own error text follows).

#include <stdexcept>
#include <string>
#include <vector>

namespace pictova::platform {

class EWallpaperError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TDesktopKind { dkNone, dkGnome, dkCinnamon, dkMate, dkKde, dkXfce };

// The desktop named by the two environment values (either may be null).
TDesktopKind DetectDesktop(const char* current_desktop, const char* desktop_session);

// "file://" followed by the absolute path with every byte outside the
// unreserved set and "/" percent-encoded.
std::string FileUri(const std::string& absolute_path);

// A GVariant string literal holding `text` (what gsettings reads as a value).
std::string GVariantString(const std::string& text);

// The commands that make `image_path` (absolute) the wallpaper on a
// gsettings or Plasma desktop, tiled or stretched to the screen; the first
// one sets the picture. Xfce needs its property list first and is handled
// by SetDesktopWallpaper itself.
std::vector<std::vector<std::string>> WallpaperCommands(TDesktopKind desktop, const std::string& image_path,
                                                        bool tiled);

// The xfconf-query commands for an Xfce desktop whose xfce4-desktop channel
// lists `properties` (the output of "xfconf-query -c xfce4-desktop -l"):
// every backdrop's image property gets the picture and its style property
// the style. With no backdrop listed, the first monitor's first workspace
// gets them as new properties.
std::vector<std::vector<std::string>> XfceWallpaperCommands(const std::string& properties,
                                                            const std::string& image_path, bool tiled);

// Makes `image_path` (absolute) the wallpaper of the running desktop.
void SetDesktopWallpaper(const std::string& image_path, bool tiled);

}  // namespace pictova::platform
