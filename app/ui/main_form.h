#pragma once
// The main window. Making it runs the start-up of the program: the skin
// colours, the settings (which may ask for the data folder), the data-folder
// check, the catalogue, and the set-up of the view. When the data folder is
// missing or cannot be made, the reason is shown in TeMessage and the
// window is left unstarted (StartedUp() is false): it holds no catalogue
// and must not be shown; destroying it still writes the settings file.
//
// Every component and action carries its name as objectName (findChild).
// The window owns the settings manager and the album manager; destroying
// it frees the album manager, then the settings manager (which writes the
// settings file), then the components. GUI thread only.

#include <memory>
#include <string>

#include "app/ui/master_form.h"
#include "platform/directory_dialog.h"
#include "platform/message_box.h"

class QAction;
class QCloseEvent;
class QMenuBar;
class QScrollArea;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;

namespace pictova::app {
class TAlbumManager;
class TSettingsManager;
}  // namespace pictova::app

namespace pictova::app::ui {

class TDrawGrid;
class TImageList;
class TPanel;
class TSplitter;
class TStatusBar;
class TVantoImageList;
class TVantoPanel;
class TXPColorMap;

// What the window talks to; anything left empty gets the standard one (the
// window message box, the window folder picker, the settings file in
// WritablePath()).
struct TMainFormServices {
  std::unique_ptr<platform::TMessageBox> TeMessage;
  std::unique_ptr<platform::TMessageBox> CatalogueMessageBox;  // handed to the album manager
  std::unique_ptr<platform::TDirectoryDialog> DirectoryDialog;
  std::string SettingsFileName;
};

class TMainForm : public TMasterForm {
 public:
  static constexpr int kClientWidth = 1016;
  static constexpr int kClientHeight = 766;

  explicit TMainForm(TMainFormServices services = {});
  ~TMainForm() override;

  bool StartedUp() const { return started_up_; }
  TSettingsManager* SettingsManager() { return settings_manager_.get(); }
  TAlbumManager* AlbumManager() { return album_manager_.get(); }

  // Disables the collection tree, the album grid and the menu bar while a
  // long operation runs (true) and enables them again (false).
  void SetBusy(bool busy);
  // Empties the text of every status panel.
  void ClearStatusPanels();
  // The action of that name, or nullptr.
  QAction* Action(const char* name) const;
  // Registers the standard image types the window itself provides ("BMP"
  // as "Bitmap file"), each only when no class has its extension yet. Part
  // of the view set-up; safe to run again.
  void RegisterStandardGraphics();

 protected:
  // Closing asks whether to save only when some album has modified photos
  // and the user has not already chosen to save on exit (Closing).
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateComponents();
  void CreateActions();
  void CreateMenus();
  void CreateToolBars();
  void ApplyMenuColors();
  void FormCreate();
  void InitializeView();
  void ResetThumbnailGrid();
  void ShowHideBrowserPane(bool checked);
  void ShowHidePreviewPane(bool checked);
  void ShowHideThumbnailPane(bool checked);
  void UpdatePreviewSplitter();

  std::unique_ptr<platform::TDirectoryDialog> directory_dialog_;
  std::unique_ptr<platform::TMessageBox> catalogue_message_box_;
  std::string settings_file_name_;
  std::unique_ptr<TSettingsManager> settings_manager_;
  std::unique_ptr<TAlbumManager> album_manager_;
  bool started_up_ = false;
  bool initializing_ = false;
  int album_under_mouse_ = -1;
  int thumbnail_under_mouse_ = -1;

  QMenuBar* actmmbMain = nullptr;
  QToolBar* tetlbMain = nullptr;
  TPanel* pnlToolbar_Main = nullptr;
  TPanel* pnlBrowserView = nullptr;
  TVantoPanel* vntpnlAlbums = nullptr;
  TDrawGrid* tedgAlbums = nullptr;
  QToolButton* tefxbtnAddAlbum = nullptr;
  QToolButton* tefxbtnDeleteAlbum = nullptr;
  TSplitter* scspltAlbums_Browser = nullptr;
  TVantoPanel* vntpnlBrowser = nullptr;
  QStackedWidget* tenbBrowser = nullptr;
  QTreeWidget* tetvCollectionBrowser = nullptr;
  QToolButton* tefxbtnAddCollection = nullptr;
  QToolButton* tefxbtnRemoveCollection = nullptr;
  TSplitter* scsplBrowserView_Main = nullptr;
  TPanel* pnlMain = nullptr;
  TVantoPanel* vntpnlThumbnails = nullptr;
  TDrawGrid* tedgThumbnails = nullptr;
  TSplitter* scsplPreview_Thumbnails = nullptr;
  TVantoPanel* vntpnlPreview = nullptr;
  QScrollArea* imgsbPreview = nullptr;
  QToolBar* tetbPreviewToolBar = nullptr;
  QToolButton* tefxButton1 = nullptr;
  QToolButton* tefxButton2 = nullptr;
  TPanel* pnlHeader = nullptr;
  TPanel* pnlFooter = nullptr;
  TPanel* pnlMain_StatusBar = nullptr;
  TStatusBar* scstbMain = nullptr;
  QObject* actmanMain = nullptr;
  TXPColorMap* xpcmMain = nullptr;
  TVantoImageList* vntilAlbums = nullptr;
  TVantoImageList* vntilThumbnails = nullptr;
  TImageList* ilCollections = nullptr;
  TImageList* ilMenu = nullptr;
  TImageList* ilToolBar = nullptr;
};

}  // namespace pictova::app::ui
