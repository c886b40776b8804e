/*
 * Sets the desktop background by running the current desktop's own settings command.
 * SetDesktopWallpaper names the desktop from XDG_CURRENT_DESKTOP or DESKTOP_SESSION and checks
 * that its command is on the search path. It builds argument lists with WallpaperCommands, or for
 * Xfce with XfceWallpaperCommands from the channel's listed properties, and runs them in order
 * through RunChecked. Every failure becomes an EWallpaperError with a text for the user, and the
 * first failing command stops the rest.
 */
#include "platform/wallpaper.h"

#include <cstdlib>
#include <string_view>

#include "platform/os_error.h"
#include "platform/process.h"

namespace pictova::platform {

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

TDesktopKind DesktopFromName(const std::string& name) {
  // Names are compared whole and after Upper, so each entry here is written in capitals.
  if (name == "GNOME" || name == "GNOME-CLASSIC" || name == "GNOME-FLASHBACK" || name == "UNITY" ||
      name == "UBUNTU" || name == "BUDGIE" || name == "BUDGIE-DESKTOP" || name == "POP")
    return TDesktopKind::dkGnome;
  if (name == "X-CINNAMON" || name == "CINNAMON") return TDesktopKind::dkCinnamon;
  if (name == "MATE") return TDesktopKind::dkMate;
  if (name == "KDE" || name == "PLASMA" || name == "PLASMAWAYLAND" || name == "PLASMAX11")
    return TDesktopKind::dkKde;
  if (name == "XFCE" || name == "XUBUNTU") return TDesktopKind::dkXfce;
  return TDesktopKind::dkNone;
}

const char* CommandOf(TDesktopKind desktop) {
  switch (desktop) {
    case TDesktopKind::dkGnome:
    case TDesktopKind::dkCinnamon:
    case TDesktopKind::dkMate:
      return "gsettings";
    case TDesktopKind::dkKde:
      return "plasma-apply-wallpaperimage";
    case TDesktopKind::dkXfce:
      return "xfconf-query";
    case TDesktopKind::dkNone:
      break;
  }
  // Only dkNone reaches here; SetDesktopWallpaper refuses that desktop before asking for its
  // command.
  return "";
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string CommandFailure(const std::vector<std::string>& argv, const TProcessResult& result) {
  std::string text = "Setting the wallpaper failed: \"" + argv[0] + "\" ";
  if (result.TimedOut) return text + "did not answer.";
  // An exit code below zero is read as the program having been ended by a signal.
  if (result.ExitCode < 0) return text + "was ended by signal " + std::to_string(result.Signal) + ".";
  text += "ended with code " + std::to_string(result.ExitCode) + ".";
  // The error output is preferred, with standard output used when the error output is empty;
  // trailing line ends are trimmed before the text goes under the first line after "\r\n".
  std::string detail = result.ErrorOutput.empty() ? result.Output : result.ErrorOutput;
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  if (!detail.empty()) text += "\r\n" + detail;
  return text;
}

TProcessResult RunChecked(const std::vector<std::string>& argv) {
  TProcessResult result;
  try {
    result = RunProgram(argv);
  } catch (const EInOutError& e) {
    // A command that could not be started keeps the start error's text in parentheses.
    throw EWallpaperError("Setting the wallpaper failed: \"" + argv[0] + "\" could not be started (" + e.what() +
                          ").");
  }
  if (!result.Succeeded()) throw EWallpaperError(CommandFailure(argv, result));
  return result;
}

}  // namespace

TDesktopKind DetectDesktop(const char* current_desktop, const char* desktop_session) {
  if (current_desktop != nullptr) {
    std::string_view names = current_desktop;
    // XDG_CURRENT_DESKTOP is a colon-separated list, and the first recognised entry wins:
    // "ubuntu:GNOME" gives UBUNTU, so dkGnome. Empty or unknown entries are skipped.
    while (!names.empty()) {
      const std::size_t colon = names.find(':');
      const TDesktopKind kind = DesktopFromName(Upper(names.substr(0, colon)));
      if (kind != TDesktopKind::dkNone) return kind;
      if (colon == std::string_view::npos) break;
      names.remove_prefix(colon + 1);
    }
  }
  // DESKTOP_SESSION is read when the first value is missing or names no known desktop.
  if (desktop_session != nullptr) {
    std::string session = Upper(desktop_session);
    // A session may be given as a path to its .desktop file.
    const std::size_t slash = session.rfind('/');
    if (slash != std::string::npos) session.erase(0, slash + 1);
    if (EndsWith(session, ".DESKTOP")) session.erase(session.size() - 8);
    // Prefix matches take session variants such as "gnome-xorg" or "plasmawayland";
    // "/usr/share/xsessions/plasma.desktop" becomes "PLASMA" and gives dkKde.
    if (session.rfind("PLASMA", 0) == 0 || session.rfind("KDE", 0) == 0) return TDesktopKind::dkKde;
    if (session.rfind("GNOME", 0) == 0) return TDesktopKind::dkGnome;
    return DesktopFromName(session);
  }
  return TDesktopKind::dkNone;
}

std::string FileUri(const std::string& absolute_path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Each byte of a multi-byte character is encoded on its own: a space gives "%20", and the UTF-8
  // bytes C3 A9 give "%C3%A9".
  for (unsigned char c : absolute_path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

std::string GVariantString(const std::string& text) {
  std::string literal = "'";
  for (char c : text) {
    // Quotes and backslashes get a backslash in front, so it's becomes 'it\'s'.
    if (c == '\'' || c == '\\') literal += '\\';
    literal += c;
  }
  literal += '\'';
  return literal;
}

std::vector<std::vector<std::string>> WallpaperCommands(TDesktopKind desktop, const std::string& image_path,
                                                        bool tiled) {
  // Tiled gives the option 'wallpaper'; anything else gives 'stretched'.
  const std::string options = GVariantString(tiled ? "wallpaper" : "stretched");
  switch (desktop) {
    case TDesktopKind::dkGnome:
      // GNOME and Cinnamon take a file URI, while MATE's picture-filename takes a plain path; in
      // each case the picture is set before its options.
      return {{"gsettings", "set", "org.gnome.desktop.background", "picture-uri", GVariantString(FileUri(image_path))},
              {"gsettings", "set", "org.gnome.desktop.background", "picture-options", options}};
    case TDesktopKind::dkCinnamon:
      return {
          {"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", GVariantString(FileUri(image_path))},
          {"gsettings", "set", "org.cinnamon.desktop.background", "picture-options", options}};
    case TDesktopKind::dkMate:
      return {{"gsettings", "set", "org.mate.background", "picture-filename", GVariantString(image_path)},
              {"gsettings", "set", "org.mate.background", "picture-options", options}};
    case TDesktopKind::dkKde:
      // Plasma keeps its own fill mode; the picture is what can be set.
      return {{"plasma-apply-wallpaperimage", image_path}};
    case TDesktopKind::dkXfce:
    case TDesktopKind::dkNone:
      break;
  }
  return {};
}

std::vector<std::vector<std::string>> XfceWallpaperCommands(const std::string& properties,
                                                            const std::string& image_path, bool tiled) {
  // image-style: 2 tiled, 3 stretched.
  const std::string style = tiled ? "2" : "3";
  std::vector<std::vector<std::string>> commands;
  std::string_view rest = properties;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack a newline; trailing carriage returns and spaces are trimmed from each
    // line.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.rfind("/backdrop/", 0) != 0) continue;
    std::string_view stem;
    // Both suffixes are 11 characters long, so "/backdrop/screen0/monitor0/workspace0/last-image"
    // gives the stem "/backdrop/screen0/monitor0/workspace0".
    if (EndsWith(line, "/last-image")) {
      stem = line.substr(0, line.size() - 11);
    } else if (EndsWith(line, "/image-path")) {
      stem = line.substr(0, line.size() - 11);
    } else {
      continue;
    }
    // The listed image property is set as it stands, while -n makes xfconf-query create the style
    // property, typed int, when it is missing.
    commands.push_back({"xfconf-query", "-c", "xfce4-desktop", "-p", std::string(line), "-s", image_path});
    commands.push_back({"xfconf-query", "-c", "xfce4-desktop", "-p", std::string(stem) + "/image-style", "-n", "-t",
                        "int", "-s", style});
  }
  // When no backdrop property is listed, the first monitor's first workspace gets both values as
  // new properties, with the picture typed string.
  if (commands.empty()) {
    const std::string stem = "/backdrop/screen0/monitor0/workspace0";
    commands.push_back(
        {"xfconf-query", "-c", "xfce4-desktop", "-p", stem + "/last-image", "-n", "-t", "string", "-s", image_path});
    commands.push_back(
        {"xfconf-query", "-c", "xfce4-desktop", "-p", stem + "/image-style", "-n", "-t", "int", "-s", style});
  }
  return commands;
}

void SetDesktopWallpaper(const std::string& image_path, bool tiled) {
  const TDesktopKind desktop = DetectDesktop(std::getenv("XDG_CURRENT_DESKTOP"), std::getenv("DESKTOP_SESSION"));
  if (desktop == TDesktopKind::dkNone) {
    throw EWallpaperError(
        "The wallpaper cannot be set: no supported desktop is running (GNOME, Cinnamon, MATE, KDE Plasma or Xfce).");
  }
  const std::string command = CommandOf(desktop);
  // An empty result from FindProgram is taken to mean the command was not found.
  if (FindProgram(command).empty()) {
    throw EWallpaperError("The wallpaper cannot be set: the desktop's command \"" + command + "\" was not found.");
  }
  std::vector<std::vector<std::string>> commands;
  if (desktop == TDesktopKind::dkXfce) {
    // The property list is read before any change; if the listing fails, it throws and nothing is
    // set.
    const TProcessResult list = RunChecked({"xfconf-query", "-c", "xfce4-desktop", "-l"});
    commands = XfceWallpaperCommands(list.Output, image_path, tiled);
  } else {
    commands = WallpaperCommands(desktop, image_path, tiled);
  }
  // Commands run in order, and the first failure throws, so later ones, such as the style after
  // the picture, do not run.
  for (const auto& argv : commands) RunChecked(argv);
}

}  // namespace pictova::platform
