// Where the commands that take photos out of the program (archive, e-mail,
// burn, slideshow, print and its set-up) enter their own code. Those not
// filled in here tell the user they are not available.
#include "app/settings/general_settings.h"
#include "app/settings/settings_manager.h"
#include "app/ui/delivery_windows.h"
#include "app/ui/main_commands.h"
#include "app/ui/main_form.h"

namespace pictova::app::ui {

TDeliveryCommands StandardDeliveryCommands() {
  TDeliveryCommands commands;
  commands.ArchivePhotos = [](TMainForm& form) {
    if (TAlbumManager* manager = form.AlbumManager()) ArchivePhotosCommand(&form, *manager);
  };
  commands.BurnPhotos = [](TMainForm& form) {
    if (TAlbumManager* manager = form.AlbumManager()) BurnPhotosCommand(&form, *manager);
  };
  commands.EmailPhotos = [](TMainForm& form) {
    TAlbumManager* manager = form.AlbumManager();
    TSettingsManager* settings = form.SettingsManager();
    if (manager == nullptr || settings == nullptr) return;
    EmailPhotosCommand(&form, *manager, settings->General().SendersName, settings->General().SendersEmail);
  };
  commands.LaunchSlideShow = [](TMainForm& form, int contents) {
    TAlbumManager* manager = form.AlbumManager();
    TSettingsManager* settings = form.SettingsManager();
    if (manager == nullptr || settings == nullptr) return;
    LaunchSlideShowCommand(&form, *manager, settings->SlideShow(), contents);
  };
  commands.PrintPhotos = [](TMainForm& form) {
    if (TAlbumManager* manager = form.AlbumManager()) PrintPhotosCommand(&form, *manager, form.Printer());
  };
  commands.PrintSetup = [](TMainForm& form) { PrintSetupCommand(&form, form.Printer()); };
  return commands;
}

}  // namespace pictova::app::ui
