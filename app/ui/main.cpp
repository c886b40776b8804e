// Pictova!: start-up and the message loop.
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <exception>
#include <utility>

#include "app/delivery/delivery_commands.h"
#include "app/delivery/staging_folder.h"
#include "app/start_up_paths.h"
#include "app/ui/font_configuration.h"
#include "app/ui/main_form.h"
#include "app/ui/master_form.h"
#include "app/ui/start_up_style.h"
#include "imaging/formats/register_formats.h"
#include "imaging/graphic_registry.h"
#include "imaging/qt_hooks.h"
#include "platform/qt/application.h"

namespace {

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
  TApplication::SkipUnreachableSessionBus();
  try {
    pictova::app::StartUpPaths();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Pictova!: %s\n", e.what());
    return 1;
  }
  // Read while the display connection and the main window are made; the
  // window waits for it before its first text measure.
  pictova::app::ui::ReadFontConfigurationAhead();
  // Copies staged by earlier runs that were killed, or for their e-mails
  // (their mail client is done): never those of a program still running.
  pictova::app::RemoveStaleStaging();
  // The menu bar is the window's own: no global menu bar is looked for on
  // the session bus while the window is made.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  TApplication application(argc, argv, "Pictova!");
  if (TApplication::AccessibilityUsesSessionBus(QGuiApplication::platformName())) application.ConnectSessionBusAhead();
  pictova::app::ui::LoadFontListAhead();
  QApplication::setStyle(new pictova::app::ui::TStartUpStyle(QApplication::style()->name()));
  // The image library's timers and message pump, then the file formats'
  // registrations, which are forgotten again before the paths at the end.
  pictova::imaging::InstallQtImagingHooks();
  pictova::imaging::RegisterImageFormats();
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
      if (main_form.CatalogueUnavailable()) exit_code = 1;
    }
  }
  pictova::app::ui::AwaitFontConfiguration();
  pictova::imaging::ClearGraphicClassRegistry();
  RemoveMailCopies();
  pictova::app::ClearStartUpPaths();
  return exit_code;
}
