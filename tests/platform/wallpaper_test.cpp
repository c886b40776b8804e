#include "platform/wallpaper.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "platform/os_error.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace pf = pictova::platform;
using pictova::test::ReadFile;
using pictova::test::WriteFile;

// Sets an environment variable for the life of the object (unset: null).
class EnvGuard {
 public:
  // The old value is saved before the change so the destructor can put it back; a variable that
  // was unset is unset again rather than left empty.
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty when the variable was unset at construction.
  std::optional<std::string> old_;
};

class ProcessTest : public pictova::test::ScratchTest {
 protected:
  // A stand-in program: writes each argument on a line of `log` (with a
  // line "--" after each call) and runs `body` afterwards.
  void StandIn(const std::string& name, const std::string& body = "") {
    fs::create_directories(Path("bin"));
    const fs::path file = Path("bin") / name;
    WriteFile(file, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + Path("log").string() +
                        "'; done\necho -- >> '" + Path("log").string() + "'\n" + body + "\n");
    ::chmod(file.c_str(), 0755);
  }
  std::string Log() { return fs::exists(Path("log")) ? ReadFile(Path("log")) : std::string(); }
  std::string BinPath() { return Path("bin").string() + ":/usr/bin:/bin"; }
};

TEST_F(ProcessTest, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  StandIn("echoer", "echo out; echo err >&2; exit 3");
  EnvGuard path("PATH", BinPath().c_str());
  // Shell syntax that would create the pwned file if passed through a shell; it must be logged as
  // one line, and the empty argument as an empty line of its own.
  const std::string tricky = "a b; rm -rf / $(touch " + Path("pwned").string() + ") 'q' \"d\" `x` *";
  pf::TProcessResult result = pf::RunProgram({"echoer", tricky, ""});
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Output, "out\n");
  EXPECT_EQ(result.ErrorOutput, "err\n");
  EXPECT_EQ(Log(), tricky + "\n\n--\n");
  EXPECT_FALSE(fs::exists(Path("pwned")));
}

TEST_F(ProcessTest, MissingProgramsAndTimeoutsAreReported) {
  EnvGuard path("PATH", BinPath().c_str());
  // A missing program gives an empty FindProgram answer, but RunProgram throws EInOutError.
  EXPECT_EQ(pf::FindProgram("no-such-program-here"), "");
  EXPECT_THROW(pf::RunProgram({"no-such-program-here"}), pf::EInOutError);
  StandIn("sleeper", "sleep 5");
  // The limit of 200 is far below the script's five-second sleep, so the run must end timed out
  // and not succeeded.
  pf::TProcessResult result = pf::RunProgram({"sleeper"}, 200);
  EXPECT_TRUE(result.TimedOut);
  EXPECT_FALSE(result.Succeeded());
}

// A child that writes far more than anyone reads is drained to its end:
// it never waits on a full pipe, and only the first few KB of each output
// are kept.
TEST_F(ProcessTest, OutputBeyondWhatIsKeptIsReadAndDropped) {
  // 64 shifted left by 20 is 67,108,864 bytes per flood, far beyond what is kept.
  constexpr std::uint64_t kMany = std::uint64_t{64} << 20;
  const struct {
    const char* why;
    std::string body;
    std::uint64_t out, err;
  } cases[] = {
      {"a flood on the error output", "head -c " + std::to_string(kMany) + " /dev/zero >&2; echo done; exit 75", 5,
       kMany},
      {"floods on both at once",
       "head -c " + std::to_string(kMany) + " /dev/zero & head -c " + std::to_string(kMany) +
           " /dev/zero >&2; wait; exit 75",
       kMany, kMany},
      {"a few bytes", "printf 'refused\\n' >&2; exit 75", 0, 8},
  };
  EnvGuard path("PATH", BinPath().c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    StandIn("talker", c.body);
    pf::TProcessResult result;
    // A negative growth is taken as not measured and skips the memory check below.
    const long long growth = pictova::test::PeakMemoryGrowth([&] { result = pf::RunProgram({"talker"}, 60000); });
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, 75);
    // The byte counts cover everything the child wrote; "done\n" is 5 bytes and "refused\n" is 8,
    // while the kept text stops at kKeptOutputBytes.
    EXPECT_EQ(result.OutputBytes, c.out);
    EXPECT_EQ(result.ErrorOutputBytes, c.err);
    EXPECT_EQ(result.Output.size(), std::min<std::uint64_t>(c.out, pf::kKeptOutputBytes));
    EXPECT_EQ(result.ErrorOutput.size(), std::min<std::uint64_t>(c.err, pf::kKeptOutputBytes));
    // Staying under 16 MiB while 64 or 128 MiB pass through shows the flood is dropped, not held.
    if (growth >= 0) EXPECT_LT(growth, 16 << 20);
  }
}

// Either variable can name the desktop. XDG_CURRENT_DESKTOP entries are colon-separated and
// matched regardless of case ("Unknown:xfce" gives Xfce), DESKTOP_SESSION may be a session file
// path, and an empty current value falls through to the session.
TEST(DesktopDetection, NamesFromBothVariables) {
  struct Case {
    const char* current;
    const char* session;
    pf::TDesktopKind kind;
  };
  const Case cases[] = {
      {"ubuntu:GNOME", nullptr, pf::TDesktopKind::dkGnome},
      {"X-Cinnamon", "cinnamon", pf::TDesktopKind::dkCinnamon},
      {"MATE", nullptr, pf::TDesktopKind::dkMate},
      {"KDE", "plasma", pf::TDesktopKind::dkKde},
      {"XFCE", nullptr, pf::TDesktopKind::dkXfce},
      {"Unknown:xfce", nullptr, pf::TDesktopKind::dkXfce},
      {nullptr, "/usr/share/xsessions/plasmawayland.desktop", pf::TDesktopKind::dkKde},
      {"", "gnome-xorg", pf::TDesktopKind::dkGnome},
      {nullptr, "mate", pf::TDesktopKind::dkMate},
      {"sway", "sway", pf::TDesktopKind::dkNone},
      {nullptr, nullptr, pf::TDesktopKind::dkNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pf::DetectDesktop(c.current, c.session), c.kind)
        << (c.current ? c.current : "(null)") << " / " << (c.session ? c.session : "(null)");
  }
}

TEST(DesktopDetection, UrisAndGVariantLiteralsKeepEveryByte) {
  // Spaces, "#" and each UTF-8 byte are percent-escaped: é is C3 A9, giving %C3%A9, while slashes
  // stay.
  EXPECT_EQ(pf::FileUri("/home/me/My Photos/été #1.jpg"), "file:///home/me/My%20Photos/%C3%A9t%C3%A9%20%231.jpg");
  // The result is single-quoted, with a backslash put before each quote and each backslash.
  EXPECT_EQ(pf::GVariantString("it's a \\ test"), "'it\\'s a \\\\ test'");
}

TEST_F(ProcessTest, GnomeGetsThePictureUriAndTheStyle) {
  StandIn("gsettings");
  EnvGuard path("PATH", BinPath().c_str());
  EnvGuard desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  // The apostrophe is percent-escaped as %27 inside the quoted URI; true gives the style
  // 'wallpaper'.
  pf::SetDesktopWallpaper("/home/me/Wall Papers/it's.jpg", true);
  EXPECT_EQ(Log(),
            "set\norg.gnome.desktop.background\npicture-uri\n'file:///home/me/Wall%20Papers/it%27s.jpg'\n--\n"
            "set\norg.gnome.desktop.background\npicture-options\n'wallpaper'\n--\n");
}

TEST_F(ProcessTest, MateAndCinnamonUseTheirOwnSchemas) {
  StandIn("gsettings");
  EnvGuard path("PATH", BinPath().c_str());
  {
    EnvGuard desktop("XDG_CURRENT_DESKTOP", "MATE");
    // False gives 'stretched'; MATE takes a plain path in picture-filename, while Cinnamon takes a
    // file URI like GNOME.
    pf::SetDesktopWallpaper("/w/a.png", false);
  }
  {
    EnvGuard desktop("XDG_CURRENT_DESKTOP", "X-Cinnamon");
    pf::SetDesktopWallpaper("/w/a.png", false);
  }
  EXPECT_EQ(Log(),
            "set\norg.mate.background\npicture-filename\n'/w/a.png'\n--\n"
            "set\norg.mate.background\npicture-options\n'stretched'\n--\n"
            "set\norg.cinnamon.desktop.background\npicture-uri\n'file:///w/a.png'\n--\n"
            "set\norg.cinnamon.desktop.background\npicture-options\n'stretched'\n--\n");
}

TEST_F(ProcessTest, PlasmaGetsThePath) {
  StandIn("plasma-apply-wallpaperimage");
  EnvGuard path("PATH", BinPath().c_str());
  EnvGuard desktop("XDG_CURRENT_DESKTOP", "KDE");
  // The path reaches the tool as one unchanged argument, with $(x) not expanded.
  pf::SetDesktopWallpaper("/w/$(x).jpg", false);
  EXPECT_EQ(Log(), "/w/$(x).jpg\n--\n");
}

TEST_F(ProcessTest, XfceSetsEveryBackdropItLists) {
  StandIn("xfconf-query",
          "if [ \"$3\" = -l ]; then printf '/backdrop/screen0/monitor0/workspace0/last-image\\n"
          "/backdrop/screen0/monitor0/workspace0/image-style\\n/backdrop/screen0/monitorHDMI-1/workspace0/last-image\\n"
          "/desktop-icons/style\\n'; fi");
  EnvGuard path("PATH", BinPath().c_str());
  EnvGuard desktop("XDG_CURRENT_DESKTOP", "XFCE");
  pf::SetDesktopWallpaper("/w/a.jpg", true);
  EXPECT_EQ(Log(),
            "-c\nxfce4-desktop\n-l\n--\n"
            "-c\nxfce4-desktop\n-p\n/backdrop/screen0/monitor0/workspace0/last-image\n-s\n/w/a.jpg\n--\n"
            "-c\nxfce4-desktop\n-p\n/backdrop/screen0/monitor0/workspace0/image-style\n-n\n-t\nint\n-s\n2\n--\n"
            "-c\nxfce4-desktop\n-p\n/backdrop/screen0/monitorHDMI-1/workspace0/last-image\n-s\n/w/a.jpg\n--\n"
            "-c\nxfce4-desktop\n-p\n/backdrop/screen0/monitorHDMI-1/workspace0/image-style\n-n\n-t\nint\n-s\n2\n--\n");
}

TEST(XfceCommands, AnEmptyChannelGetsTheFirstBackdrop) {
  // With an empty listing, the commands still target a first backdrop; false gives style 3 where
  // true gave 2.
  auto commands = pf::XfceWallpaperCommands("", "/w/b.jpg", false);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].back(), "/w/b.jpg");
  EXPECT_EQ(commands[1].back(), "3");
}

TEST_F(ProcessTest, FailuresCarryAClearText) {
  EnvGuard path("PATH", BinPath().c_str());
  {
    EnvGuard desktop("XDG_CURRENT_DESKTOP", "sway");
    // Removed so the machine's own session cannot supply a supported desktop.
    EnvGuard session("DESKTOP_SESSION", nullptr);
    try {
      pf::SetDesktopWallpaper("/w/a.jpg", false);
      FAIL();
    } catch (const pf::EWallpaperError& e) {
      EXPECT_STREQ(e.what(),
                   "The wallpaper cannot be set: no supported desktop is running (GNOME, Cinnamon, MATE, KDE Plasma "
                   "or Xfce).");
    }
  }
  {
    EnvGuard desktop("XDG_CURRENT_DESKTOP", "KDE");
    try {
      pf::SetDesktopWallpaper("/w/a.jpg", false);
      FAIL();
    } catch (const pf::EWallpaperError& e) {
      EXPECT_STREQ(e.what(),
                   "The wallpaper cannot be set: the desktop's command \"plasma-apply-wallpaperimage\" was not found.");
    }
  }
  // A failing tool's exit code and its error output, after a \r\n, make up the message.
  StandIn("gsettings", "echo 'No such schema' >&2; exit 1");
  {
    EnvGuard desktop("XDG_CURRENT_DESKTOP", "GNOME");
    try {
      pf::SetDesktopWallpaper("/w/a.jpg", false);
      FAIL();
    } catch (const pf::EWallpaperError& e) {
      EXPECT_STREQ(e.what(), "Setting the wallpaper failed: \"gsettings\" ended with code 1.\r\nNo such schema");
    }
  }
}

}  // namespace
