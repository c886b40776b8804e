// Pictova!: start-up and the message loop.
#include <dlfcn.h>

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "app/delivery/delivery_commands.h"
#include "app/start_up_paths.h"
#include "app/ui/main_form.h"
#include "app/ui/master_form.h"
#include "imaging/formats/register_formats.h"
#include "imaging/graphic_registry.h"
#include "imaging/qt_hooks.h"
#include "platform/qt/application.h"

namespace {

// Reads the font configuration (fontconfig's files and caches) on a thread
// of its own while the display connection and the main window are made:
// the window's first text measure would otherwise wait for it. Only when
// the process already holds fontconfig (Qt's font database on X11 and
// Wayland); the library is thread-safe and loads its configuration once.
std::thread ReadFontConfiguration() {
  void* fontconfig = ::dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (fontconfig == nullptr) return {};
  auto* init = reinterpret_cast<int (*)()>(::dlsym(fontconfig, "FcInit"));
  if (init == nullptr) {
    ::dlclose(fontconfig);
    return {};
  }
  return std::thread([fontconfig, init] {
    init();
    ::dlclose(fontconfig);
  });
}

void RemoveMailCopies() {
  try {
    pictova::app::RemoveMailStaging();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Pictova!: %s\n", e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  using pictova::platform::TApplication;
  if (!TApplication::DisplayAvailable()) {
    std::fputs(TApplication::NoDisplayText().c_str(), stderr);
    return 1;
  }
  try {
    pictova::app::StartUpPaths();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Pictova!: %s\n", e.what());
    return 1;
  }
  std::thread font_configuration = ReadFontConfiguration();
  // Copies staged for e-mails of an earlier run: their mail client is done.
  RemoveMailCopies();
  // The menu bar is the window's own: no global menu bar is looked for on
  // the session bus while the window is made.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  TApplication application(argc, argv, "Pictova!");
  // The image library's timers and message pump, then the file formats'
  // registrations, which are forgotten again before the paths at the end.
  pictova::imaging::InstallQtImagingHooks();
  pictova::imaging::RegisterImageFormats();
  // Before the first widget measures text.
  if (font_configuration.joinable()) font_configuration.join();
  int exit_code = 1;
  {
    pictova::app::ui::TMainFormServices services;
    services.CatalogueAfterFirstPaint = true;
    pictova::app::ui::TMainForm main_form(std::move(services));
    if (main_form.StartedUp()) {
      pictova::app::ui::TMasterForm master_form;
      main_form.CreatePhotoPropertyFormWithCatalogue();
      main_form.show();
      exit_code = application.Run();
    }
  }
  pictova::imaging::ClearGraphicClassRegistry();
  RemoveMailCopies();
  pictova::app::ClearStartUpPaths();
  return exit_code;
}
