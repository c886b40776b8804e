#pragma once
// TMainCommands: what the main window's commands do. It connects every
// action of the window's action manager and the toolbar buttons to the
// catalogue's editors, the image-operation path and the dialogs, and
// recomputes each action's enabling rule (command_rules.h) whenever a menu
// of the menu bar opens. Before a menu has been opened every command runs;
// each handler still checks what it needs itself.
//
// A toolbar button runs its command when the command's rule holds at the
// click, and shows that rule: it is greyed whenever its command could not
// run. The window has the buttons' looks recomputed whenever what the
// rules read may have changed (its notifications); every command does so
// when it ends. Preview buttons that run an action follow that action's
// enabled state, as its menu item does.
//
// The window owns it and must outlive it; the album manager it reaches
// through the window may be absent (an unstarted window): the commands then
// do nothing. Errors of a command are shown in the window's message box.
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/command_rules.h"
#include "app/editors/image_dispatcher.h"
#include "imaging/image_manager.h"

class QAction;
class QToolButton;

namespace pictova::app {
class TAlbumManager;
class TSettingsManager;
class TPhotoCommands;
}  // namespace pictova::app

namespace pictova::app::ui {

class TMainForm;

// The program's help, opened by the desktop's opener, and the maker's page.
inline constexpr const char* kHelpFileName = "Pictova!.html";
inline constexpr const char* kHomePage = "https://pictova.org/";
inline constexpr const char* kNoScannerText = "A scanner is not configured on your computer";

// The main toolbar's buttons by caption, each with the command it runs.
inline constexpr std::pair<const char*, const char*> kMainToolCommands[] = {
    {"Create", "actFileCreateAlbum"},
    {"Add Collection", "actFileAddCollection"},
    {"Add Photos", "actFileAddPhotoFromFile"},
    {"Print", "actFilePrint"},
    {"Search", "actEditSearch"},
    {"Preferences", "actEditPreferences"},
    {"Undo", "actPhotoUndo"},
    {"Save", "actFileSavePhotos"},
    {"DB Store", "actFileBackupPhotos"},
    {"Archive", "actToolsArchivePhotos"},
    {"Burn CD/DVD", "actToolsBurnPhotosToCDDVD"},
    {"Email", "actToolsEmailPhotos"},
    {"Export", "actToolsExportPhotos"},
    {"Rename", "actToolsRenamePhotos"},
    {"Slideshow", "actToolsLaunchSlideshowSelectedPhotosInCollection"},
};

// Entry points of the commands that take photos out of the program
// (archive, e-mail, burn, slideshow, print); each gets the window. Unset
// ones tell the user the command is not available.
struct TDeliveryCommands {
  std::function<void(TMainForm&)> ArchivePhotos;
  std::function<void(TMainForm&)> BurnPhotos;
  std::function<void(TMainForm&)> EmailPhotos;
  // contents: 0 collection, 1 album, 2 selected photos, 3 selected photos
  // in the collection.
  std::function<void(TMainForm&, int contents)> LaunchSlideShow;
  std::function<void(TMainForm&)> PrintPhotos;
  std::function<void(TMainForm&)> PrintSetup;
};

// The standard entry points (delivery_entry_points.cpp).
TDeliveryCommands StandardDeliveryCommands();

class TMainCommands : public QObject {
 public:
  // Opens a file or address with the desktop's opener; false when it could
  // not be started. The standard one runs "xdg-open" with `target` as its
  // only argument, detached, never through a shell.
  using TOpener = std::function<bool(const std::string& target)>;

  explicit TMainCommands(TMainForm& form);
  ~TMainCommands() override;

  // The delivery entry points (the standard ones at first) and the opener.
  TDeliveryCommands Delivery = StandardDeliveryCommands();
  TOpener Opener;

  // Sets every action's enabled state from the catalogue as it is now.
  void UpdateAllActions();
  // Runs the action's command by name, enabled or not (for the toolbars,
  // which test their own condition first).
  void Execute(const char* action);
  // Greys each toolbar button whose command could not run now, and
  // enables the others.
  void UpdateToolButtons();

  // The preview has a rubber-band region (for Zoom To Selection); the
  // window sets it.
  std::function<bool()> PreviewHasSelection;
  // The About window, shown modally; replaced by tests.
  std::function<void()> ShowAbout;

 private:
  TAlbumManager* Manager() const;
  void Connect(const char* action, std::function<void()> handler);
  void ConnectFile();
  void ConnectEdit();
  void ConnectPhoto();
  void ConnectTools();
  void ConnectHelp();
  void ConnectToolBars();
  void ConnectMenus();
  void Guarded(const std::function<void()>& handler);
  void Deliver(const std::function<void(TMainForm&)>& entry, const char* what);
  void OpenHelp();
  void OpenHomePage();
  void EditPreferences(int page);
  void SearchPhotos();

  // When a toolbar button runs its command: by the command's rule (the
  // main toolbar); by the rule with a current photo (the preview's turns);
  // with a current photo in reach (red-eye, which changes only that photo).
  enum class TButtonRule { brCommand, brCommandOnPhoto, brOpenPhoto };
  struct TToolButton {
    QPointer<QToolButton> Button;
    const char* Action;
    TButtonRule Rule;
  };
  static bool ButtonRuns(const TToolButton& button, const TCommandState& state);
  // UpdateToolButtons with the state already read.
  void UpdateToolButtons(const TCommandState& state);
  TCommandState CurrentState() const;

  TMainForm& form_;
  std::vector<TToolButton> tool_buttons_;
  // Each connected command's handler by action name.
  std::map<std::string, std::function<void()>> handlers_;
  imaging::TImageManager image_manager_;
  TManagerDispatcher dispatcher_{image_manager_};
};

}  // namespace pictova::app::ui
