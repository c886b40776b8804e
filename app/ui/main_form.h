#pragma once
// The main window. Making it runs the start-up of the program: the skin
// colours, the settings (which may ask for the data folder), the data-folder
// check, the catalogue (the album manager with its editors, on the database
// in the data folder; in the program once the window first painted), and
// the set-up of the view. When the data folder is
// missing or cannot be made, the reason is shown in TeMessage and the
// window is left unstarted (StartedUp() is false): it holds no catalogue
// and must not be shown; destroying it still writes the settings file. A
// catalogue that cannot be opened (TAlbumManager::Unavailable) is named by
// the album manager's box and ends the program the same way: the window is
// left unstarted, or, when the catalogue opened after the first paint, it
// closes itself.
//
// The window is the catalogue's view (notifications, busy state, album
// grid, collection tree, thumbnail strip, preview), its main-thread queue
// and its dialogs. Notifications may come from any thread: from another
// thread the sender waits while the window's thread handles it. While a
// notification pumps events, user input waits until it is done.
//
// Every component and action carries its name as objectName (findChild).
// The window owns the settings manager and the album manager; destroying
// it frees the album manager, then the settings manager (which writes the
// settings file), then the components. GUI thread only, but for
// WMUserNotify, Notify and Post.

#include <QElapsedTimer>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/catalogue_view.h"
#include "app/editor_dialogs.h"
#include "app/main_thread.h"
#include "app/model/album_manager.h"
#include "app/ui/master_form.h"
#include "app/ui/vanto_graphics.h"
#include "platform/directory_dialog.h"
#include "platform/message_box.h"

class QAction;
class QCloseEvent;
class QMenu;
class QMenuBar;
class QMouseEvent;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QTreeWidgetItem;

namespace pictova::imaging {
class TImageManager;
}

namespace pictova::platform {
class TBusyCursor;
}

namespace pictova::app {
class TAlbum;
class TAlbumCollection;
class TAlbumPhoto;
class TSettingsManager;
}  // namespace pictova::app

class QPrinter;

namespace pictova::app::ui {

// What the first start's folder dialog asks for.
inline constexpr const char* kDataFolderPrompt =
    "Choose the folder for Pictova!'s catalogue: the tables of your albums, collections and photos are kept "
    "there (your photo files stay where they are). The proposed folder is made if it does not exist.";

// What follows a settings file that cannot be read: nothing in it is
// changed, and the program does not start on defaults that would hide the
// user's catalogue.
inline constexpr const char* kSettingsUnreadableAdvice =
    "\r\nPictova! leaves that file as it is. Move it away or replace it with a readable settings file, then start "
    "Pictova! again.\r\nClosing down application.";
// What follows a settings file that cannot be written when the data folder
// was chosen, and when the settings dialog was confirmed.
inline constexpr const char* kDataFolderNotKeptText =
    "Pictova! goes on with the data folder chosen, but will ask for it again at its next start.";
inline constexpr const char* kSettingsNotKeptText = "The new settings hold until Pictova! ends.";

class TCollectionTreeView;
class TMainCommands;
class TPhotoPropertyForm;
class TDrawGrid;
class TEditForm;
class TImageList;
class TImageScrollBox;
class TInputDropper;
class TPanel;
class TSplitter;
class TStatusBar;
class TVantoImageList;
class TVantoPanel;
class TXPColorMap;

// What the window talks to; anything left empty gets the standard one (the
// window message box, the window folder picker, the settings file in
// WritablePath(), the catalogue on the database, dialogs shown modally).
struct TMainFormServices {
  std::unique_ptr<platform::TMessageBox> TeMessage;
  std::unique_ptr<platform::TMessageBox> CatalogueMessageBox;  // handed to the album manager
  std::unique_ptr<platform::TDirectoryDialog> DirectoryDialog;
  std::string SettingsFileName;
  std::unique_ptr<TCatalogueDataFactory> CatalogueData;
  // Shows a set-up dialog and answers its modal result.
  std::function<int(TEditForm& dialog)> RunDialog;
  // The open-picture dialog, several files allowed: full paths; false when
  // cancelled.
  std::function<bool(std::vector<std::string>& files)> OpenPictures;
  // The catalogue is opened once the window has first been painted (the
  // program), not while the window is made (tests). Until then the panes
  // show an empty catalogue, and user input opens it before it is handled.
  bool CatalogueAfterFirstPaint = false;
};

// The keys and button of a thumbnail click as the photo editor takes them.
unsigned ShiftStateOf(const QMouseEvent& event);

class TMainForm : public TMasterForm, public TCatalogueView, public TMainThreadQueue, public TEditorDialogs {
 public:
  static constexpr int kClientWidth = 1016;
  static constexpr int kClientHeight = 766;

  explicit TMainForm(TMainFormServices services = {});
  ~TMainForm() override;

  bool StartedUp() const { return started_up_; }
  // The catalogue could not be opened: the program closes down.
  bool CatalogueUnavailable() const { return album_manager_ != nullptr && album_manager_->Unavailable(); }
  TSettingsManager* SettingsManager() { return settings_manager_.get(); }
  TAlbumManager* AlbumManager() { return album_manager_.get(); }
  // Writes the settings file now; a file that cannot be written is named
  // in an error box with its reason, followed by `consequence`, and the
  // program goes on.
  void WriteSettings(const char* consequence);
  // The program's one printer: "Print Setup" sets it up, "Print" prints on
  // it. Made when first asked for.
  QPrinter& Printer();

  // The hourglass, and the collection tree, the album grid, the menu bar
  // and the toolbars disabled, while a long operation runs (true); all back
  // (false). Calls nest. User input made meanwhile is dropped, also what
  // the window system kept back while the operation pumped events: the
  // outermost end pumps once more to drop it.
  void SetBusy(bool busy) override;
  // Empties the text of every status panel.
  void ClearStatusPanels();

  // ---- Notifications (codes 1026 to 1031; others are ignored). Any thread.
  void WMUserNotify(int code);
  // Gauge and panel 1: count x 100 / total percent, kept within 0 to 100.
  void ShowProgress(int count, int total);

  // ---- The catalogue's view.
  void Notify(TNotification code) override { WMUserNotify(code); }
  void SetWaitCursor(bool waiting) override;
  void SetAlbumRowCount(int rows) override;
  void RepaintAlbums() override;
  void RepaintCollections() override;
  // Empties the thumbnail grid and lays it out again for the current
  // unlocked collection (or, while the view is set up, to keep the choice).
  void ResetThumbnailGrid() override;
  void ThumbnailsArrived() override;
  void SetPreviewCaption(const std::string& caption) override;
  void SetPreviewImage(const imaging::TDibGraphic& image) override;
  void ShowPhotoProperties(const std::string& text, const std::string& header, const std::string& footer) override;
  // The photo-properties text as last shown.
  const std::string& PhotoPropertiesText() const { return photo_properties_; }
  // Makes the floating properties window once, at start-up (later calls
  // answer the same window): it shows the text from then on and follows
  // View > Show/Hide > Photo Properties. This window owns it.
  TPhotoPropertyForm& CreatePhotoPropertyForm();
  // The same, but while the catalogue waits for the first paint, together
  // with the catalogue: right after the first paint, or at once when View >
  // Show/Hide > Photo Properties or any input comes first.
  void CreatePhotoPropertyFormWithCatalogue();

  // ---- The catalogue's main-thread queue. Any thread.
  void Post(std::function<void()> call) override;

  // ---- The catalogue's dialogs.
  bool EditAlbum(const std::string& caption, const TAlbum* album, bool focus_password,
                 TAlbumDialogValues& values) override;
  bool EditCollection(const std::string& caption, const TAlbumCollection* collection,
                      TCollectionDialogValues& values) override;
  bool EnterPassword(const std::string& caption, const TAlbum& album) override;
  bool SelectCollection(const std::string& caption, const TCollectionTree& tree, int& node_index) override;
  bool EditPhoto(const std::string& caption, const TAlbumPhoto& photo, TPhotoDialogValues& values) override;
  bool RenamePhotos(const std::string& caption, TRenameValues& values) override;
  bool ExportPhotos(const std::string& caption, TExportValues& values) override;
  bool OpenPictures(std::vector<std::string>& files) override;
  bool SelectFolder(std::string& folder) override;
  // The command dialogs (main_form_tool_dialogs.cpp).
  bool SelectParentCollection(const std::string& caption, const TCollectionTree& tree, int& node_index) override;
  bool PreviewOperation(const std::string& caption, const imaging::TDibGraphic& original,
                        const TPreviewApply& apply) override;
  bool PromptValue(const std::string& title, const std::string& prompt, std::string& value) override;
  bool CropPhoto(const std::string& caption, std::array<std::string, 4>& edges) override;
  bool ResizePhoto(const std::string& caption, const TAlbumPhoto& photo, TResizeValues& values) override;
  bool ReduceRedEye(const std::string& caption, imaging::TDibGraphic& image) override;
  // Shows a dialog modally (or as the services ask) and answers its result.
  int RunDialog(TEditForm& dialog);
  // What the menu and toolbar commands do.
  TMainCommands& Commands() { return *commands_; }

  // ---- The current selection, as the editors keep it (null when none).
  TAlbum* CurrentAlbum() const;
  TAlbumCollection* CurrentCollection() const;
  TAlbumPhoto* CurrentPhoto() const;
  // The album row and the thumbnail under the mouse, -1 when none.
  int AlbumUnderMouse() const { return album_under_mouse_; }
  int ThumbnailUnderMouse() const { return thumbnail_under_mouse_; }
  // The preview and the dispatcher that drives it.
  imaging::TImageManager& ImageManager() { return *image_manager_; }
  // The action of that name, or nullptr.
  QAction* Action(const char* name) const;
  // Greys each submenu of the menu bar whose visible commands are all
  // disabled, and enables the others (the menus of the bar stay enabled).
  void UpdateSubMenus();
  // Registers the standard image types the window itself provides ("BMP"
  // as "Bitmap file"), each only when no class has its extension yet. Part
  // of the view set-up; safe to run again.
  void RegisterStandardGraphics();

 protected:
  // Closing asks whether to save only when some album has modified photos
  // and the user has not already chosen to save on exit (Closing).
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void CreateActions();
  void CreateMenus();
  void FillMenu(QMenu* menu, std::string_view path);
  void CreateToolBars();
  void ApplyMenuColors();
  void FormCreate();
  void InitializeView();
  void ShowHideBrowserPane(bool checked);
  void ShowHidePreviewPane(bool checked);
  void ShowHideThumbnailPane(bool checked);
  void UpdatePreviewSplitter();
  void ConnectViewActions();

  // Notifications, on the window's thread.
  void HandleNotify(int code);
  void HandleNotifyCode(int code);
  void UpdateStatusTexts();
  // Pumps pending events, user input left waiting; `always` pumps even when
  // the last pump was less than a frame ago.
  void ProcessMessages(bool always);

  // Album grid.
  void tedgAlbumsDrawCell(QPainter& painter, int col, int row, const QRect& rect);
  void tedgAlbumsMouseMove(QMouseEvent* event);
  void tedgAlbumsMouseLeave();
  void tedgAlbumsResize();
  bool tedgAlbumsSelectCell(int col, int row);
  void tefxbtnAddAlbumClick();
  void tefxbtnDeleteAlbumClick();

  // Collection tree.
  void tetvCollectionBrowserAdvancedCustomDrawItem(QPainter& painter, QTreeWidgetItem* item, const QRect& row,
                                                   TTreeDrawState state);
  void tetvCollectionBrowserChange(QTreeWidgetItem* item);
  bool tetvCollectionBrowserExpanding(QTreeWidgetItem* item);
  void tetvCollectionBrowserCollapsing(QTreeWidgetItem* item);
  void tefxbtnAddCollectionClick();
  void tefxbtnRemoveCollectionClick();
  // Makes the tree widget show the collection editor's tree.
  void SyncCollectionTree();
  void SyncCollectionSelection();

  // Thumbnail strip.
  void LayOutThumbnails(int layout);
  void tedgThumbnailsDrawCell(QPainter& painter, int col, int row, const QRect& rect);
  void tedgThumbnailsMouseMove(QMouseEvent* event);
  void tedgThumbnailsMouseLeave();
  void tedgThumbnailsMouseDown(QMouseEvent* event);
  void tedgThumbnailsResize();
  void tefxButton1Click();
  void tefxButton2Click();

  std::unique_ptr<platform::TDirectoryDialog> directory_dialog_;
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<platform::TMessageBox> catalogue_message_box_;
  std::string settings_file_name_;
  std::unique_ptr<TSettingsManager> settings_manager_;
  std::unique_ptr<TCatalogueDataFactory> catalogue_data_;
  std::function<int(TEditForm&)> run_dialog_;
  std::function<bool(std::vector<std::string>&)> open_pictures_;
  QString last_pictures_folder_;  // of the last "Add Photos" choice
  std::unique_ptr<TAlbumManager> album_manager_;
  // Opens the catalogue when it waits for the first paint, after the photo
  // property window if that waits too; else nothing.
  void OpenCatalogue();
  std::string data_path_;  // with a trailing "/"
  bool catalogue_after_first_paint_ = false;
  bool catalogue_pending_ = false;
  bool started_up_ = false;
  bool initializing_ = false;
  int album_under_mouse_ = -1;
  int thumbnail_under_mouse_ = -1;
  int busy_depth_ = 0;
  std::unique_ptr<TInputDropper> input_dropper_;
  std::unique_ptr<platform::TBusyCursor> busy_cursor_;
  std::unique_ptr<platform::TBusyCursor> wait_cursor_;
  QElapsedTimer last_pump_;
  bool syncing_tree_ = false;
  std::string photo_properties_;
  TPhotoPropertyForm* photo_property_form_ = nullptr;
  bool photo_property_form_pending_ = false;
  std::unique_ptr<imaging::TImageManager> image_manager_;
  std::unique_ptr<TMainCommands> commands_;
  // The actions by name as made (the first of a name), for Action().
  std::unordered_map<std::string, QPointer<QAction>> actions_by_name_;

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
  TCollectionTreeView* tetvCollectionBrowser = nullptr;
  QToolButton* tefxbtnAddCollection = nullptr;
  QToolButton* tefxbtnRemoveCollection = nullptr;
  TSplitter* scsplBrowserView_Main = nullptr;
  TPanel* pnlMain = nullptr;
  TVantoPanel* vntpnlThumbnails = nullptr;
  TDrawGrid* tedgThumbnails = nullptr;
  TSplitter* scsplPreview_Thumbnails = nullptr;
  TVantoPanel* vntpnlPreview = nullptr;
  TImageScrollBox* imgsbPreview = nullptr;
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
