/*
 * Builds the main window and runs the program's start-up: the constructor fills in default
 * services, lays out the widget tree and then calls FormCreate. FormCreate reads the settings,
 * checks the data folder and opens the catalogue, either at once or from an application-wide event
 * filter after the first expose or the first user input. It then sets the view from the display
 * settings. SetBusy counts nested busy calls and disables the input widgets while any is open.
 * closeEvent defers a confirmed save and lets the album manager's Closing flag accept the second
 * close.
 */
#include "app/ui/main_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QPrinter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "app/data/vellum_catalogue_data.h"
#include "app/data_folder.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/model/album_manager.h"
#include "app/settings/display_settings.h"
#include "app/settings/ini_text.h"
#include "app/settings/settings_manager.h"
#include "app/ui/artwork.h"
#include "app/ui/collection_tree_view.h"
#include "app/ui/draw_grid.h"
#include "app/ui/edit_form.h"
#include "app/ui/font_configuration.h"
#include "app/ui/image_list.h"
#include "app/ui/image_scroll_box.h"
#include "app/ui/input_dropper.h"
#include "app/ui/main_commands.h"
#include "app/ui/panel.h"
#include "app/ui/splitter.h"
#include "app/ui/status_bar.h"
#include "app/ui/system_colors.h"
#include "app/ui/vanto_image_list.h"
#include "app/ui/vanto_panel.h"
#include "app/ui/xp_color_map.h"
#include "imaging/formats/bitmap_graphic.h"
#include "imaging/formats/icon_graphic.h"
#include "imaging/formats/metafile_graphic.h"
#include "imaging/image_manager.h"
#include "platform/qt/busy_cursor.h"
#include "platform/qt/directory_dialog_qt.h"
#include "platform/qt/skinned_message_box.h"

namespace pictova::app::ui {

namespace {

const char kCloseQuestion[] = "Changes have been made to photos would you like to save them?";
// The catalogue opens at the latest this long after the window is shown.
constexpr int kCatalogueAtLatestMs = 250;

// Sets the Latin-1 name as objectName and hands back the same pointer, so a widget can be created,
// named and stored in one expression; findChild relies on these names.
template <typename T>
T* Named(T* object, const char* name) {
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

// A 16 by 16 auto-raised tool button owned by `parent`. It is used for the +/- buttons of the
// albums and collections panes and the </> buttons of the preview.
QToolButton* SmallButton(QWidget* parent, const char* name, const char* text) {
  auto* b = Named(new QToolButton(parent), name);
  b->setText(QString::fromLatin1(text));
  b->setFixedSize(16, 16);
  b->setAutoRaise(true);
  return b;
}

// A titled pane: the header shows `caption` and the footer gets `footer_height`. The preview pane
// passes 45 but hides its footer afterwards.
TVantoPanel* Pane(QWidget* parent, const char* name, const char* caption, int footer_height) {
  auto* pane = Named(new TVantoPanel(parent), name);
  pane->Header().SetCaption(QString::fromLatin1(caption));
  pane->Footer().SetHeight(footer_height);
  return pane;
}

}  // namespace

// Each service left empty is replaced by its default: a Qt folder dialog, a skinned message box,
// the default settings file name, the database catalogue, and a dialog runner that just calls
// ShowModal.
TMainForm::TMainForm(TMainFormServices services)
    : TMasterForm(std::move(services.TeMessage)),
      directory_dialog_(services.DirectoryDialog != nullptr ? std::move(services.DirectoryDialog)
                                                            : std::make_unique<platform::TDirectoryDialogQt>(this)),
      catalogue_message_box_(services.CatalogueMessageBox != nullptr
                                 ? std::move(services.CatalogueMessageBox)
                                 : std::make_unique<platform::TSkinnedMessageBox>(this)),
      settings_file_name_(services.SettingsFileName.empty() ? TSettingsManager::DefaultFileName()
                                                            : services.SettingsFileName),
      catalogue_data_(services.CatalogueData != nullptr ? std::move(services.CatalogueData)
                                                        : std::make_unique<TVellumCatalogueData>()),
      run_dialog_(services.RunDialog ? std::move(services.RunDialog)
                                     : std::function<int(TEditForm&)>([](TEditForm& d) { return d.ShowModal(); })),
      open_pictures_(std::move(services.OpenPictures)),
      catalogue_after_first_paint_(services.CatalogueAfterFirstPaint) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Pictova! v1.0"));
  resize(kClientWidth, kClientHeight);
  CreateComponents();
  // The view set-up reads pane sizes (the album grid's column is its width).
  LayOutNow(this);
  // May return early (unreadable settings, bad data folder, unavailable catalogue), leaving
  // started_up_ false; the second layout pass still runs.
  FormCreate();
  // Laid out again because InitializeView's triggered actions have shown, hidden and resized
  // panes.
  LayOutNow(this);
  // Made only after FormCreate, so a catalogue opened during construction finds commands_ null and
  // skips UpdateToolButtons, while a deferred opening finds it set.
  commands_ = std::make_unique<TMainCommands>(*this);
  // Checks image_manager_ as well as the selection, so the command layer can ask at any time and
  // gets false rather than a null dereference.
  commands_->PreviewHasSelection = [this] { return image_manager_ != nullptr && image_manager_->HasSelection(); };
}

TMainForm::~TMainForm() {
  // catalogue_pending_ stays true only while the filter is installed: OpenCatalogue clears it
  // before doing anything else. A window destroyed before its first expose must take its filter
  // off the application.
  if (catalogue_pending_) QCoreApplication::instance()->removeEventFilter(this);
  // The album manager goes first, then the settings manager, whose destruction writes the settings
  // file. The cursors are dropped last, which restores the normal cursor.
  album_manager_.reset();
  settings_manager_.reset();
  busy_cursor_.reset();
  wait_cursor_.reset();
}

void TMainForm::CreateComponents() {
  auto* form_layout = new TAlignLayout(this);

  actmanMain = Named(new QObject(this), "actmanMain");
  // The skin's theme objects: the main window wears the theme "Pictova"
  // (index 0), the dialogs "PictovaStyle2" (index 1) through the link. The
  // colours themselves are laid on by the colour manager.
  auto* theme_list = Named(new QObject(this), "TeThemeList");
  // These theme objects are plain QObjects holding only properties, found by their object names.
  theme_list->setProperty("Themes", QStringList{QStringLiteral("Pictova"), QStringLiteral("PictovaStyle2")});
  auto* theme_engine = Named(new QObject(this), "TeThemeEngine");
  theme_engine->setProperty("SkinVersion", QStringLiteral("5.12"));
  theme_engine->setProperty("ThemeIndex", 0);
  Named(new QObject(this), "TeThemeLink")->setProperty("ThemeIndex", 1);
  Named(new QObject(this), "TeForm")->setProperty("ThemeIndex", 0);
  xpcmMain = Named(new TXPColorMap(this), "xpcmMain");
  xpcmMain->HighlightColor = QColor(247, 246, 238);
  xpcmMain->UnusedColor = QColor(247, 246, 238);
  xpcmMain->BtnSelectedColor = clBtnFace;
  vntilAlbums = Named(new TVantoImageList(this), "vntilAlbums");
  // The cards are drawn when first needed: the grids are empty until the
  // catalogue opens.
  vntilAlbums->FillWhenRead(FillAlbumArtwork);
  vntilThumbnails = Named(new TVantoImageList(this), "vntilThumbnails");
  vntilThumbnails->FillWhenRead(FillThumbnailArtwork);
  ilCollections = Named(new TImageList(this), "ilCollections");
  // Unlike the two Vanto lists, the collection icons are filled at once, since the tree can draw
  // before the catalogue opens.
  FillCollectionImages(*ilCollections);
  ilMenu = Named(new TImageList(this), "ilMenu");
  ilToolBar = Named(new TImageList(this), "ilToolBar");
  // Must come before CreateMenus and CreateToolBars below and before any Action() lookup, since it
  // fills actions_by_name_.
  CreateActions();

  // Top: menu bar, toolbar, spacer. Bottom: status bar, spacer above it.
  actmmbMain = Named(new QMenuBar(this), "actmmbMain");
  // Keeps the menu bar inside the window so that it takes part in the align layout and takes the
  // palette set by ApplyMenuColors.
  actmmbMain->setNativeMenuBar(false);
  actmmbMain->setFont(ProgramFont(QStringLiteral("Tahoma"), 8));
  form_layout->AddWidget(actmmbMain, TAlign::alTop, 24);
  tetlbMain = Named(new QToolBar(this), "tetlbMain");
  form_layout->AddWidget(tetlbMain, TAlign::alTop, 57);
  pnlToolbar_Main = Named(new TPanel(this), "pnlToolbar_Main");
  form_layout->AddWidget(pnlToolbar_Main, TAlign::alTop, 3);

  scstbMain = Named(new TStatusBar(this), "scstbMain");
  scstbMain->setFont(ProgramFont(QStringLiteral("Tahoma"), 8));
  form_layout->AddWidget(scstbMain, TAlign::alBottom, 19);
  pnlMain_StatusBar = Named(new TPanel(this), "pnlMain_StatusBar");
  form_layout->AddWidget(pnlMain_StatusBar, TAlign::alBottom, 3);
  // The status panels are addressed by index, so their order matters: 0 is the gauge and 1 its
  // position text (ShowProgress), 2 the details, and 3 to 6 the four photo counts.
  TStatusPanel gauge;
  gauge.Text = QStringLiteral("Gauge");
  gauge.Width = 100;
  gauge.Gauge = true;
  scstbMain->AddPanel(gauge);
  TStatusPanel position;
  position.Text = QStringLiteral("GaugePosition");
  scstbMain->AddPanel(position);
  TStatusPanel details;
  details.Text = QStringLiteral("Details");
  details.Width = 15;
  details.AutoSize = true;
  scstbMain->AddPanel(details);
  // The count panels start at width 0 with AutoSize, so each widens to the text it is given.
  for (const char* text : {"Total Photos", "Stored Photos", "Modified Photos", "Selected Photos"}) {
    TStatusPanel p;
    p.Text = QString::fromLatin1(text);
    p.Width = 0;
    p.AutoSize = true;
    scstbMain->AddPanel(p);
  }

  // Left: albums above collections, and the splitter right of them.
  pnlBrowserView = Named(new TPanel(this), "pnlBrowserView");
  form_layout->AddWidget(pnlBrowserView, TAlign::alLeft, 177);
  scsplBrowserView_Main = Named(new TSplitter(this), "scsplBrowserView_Main");
  form_layout->AddWidget(scsplBrowserView_Main, TAlign::alLeft, 8);

  vntpnlAlbums = Pane(pnlBrowserView, "vntpnlAlbums", "  Albums", 21);
  pnlBrowserView->Layout().AddWidget(vntpnlAlbums, TAlign::alTop, 313);
  tedgAlbums = Named(new TDrawGrid(vntpnlAlbums), "tedgAlbums");
  tedgAlbums->SetColCount(1);
  tedgAlbums->SetRowCount(0);  // one row per album, set by the album editor
  tedgAlbums->SetScrollBars(ssVertical);
  vntpnlAlbums->Layout().AddWidget(tedgAlbums, TAlign::alClient);
  tefxbtnAddAlbum = SmallButton(vntpnlAlbums, "tefxbtnAddAlbum", "+");
  tefxbtnDeleteAlbum = SmallButton(vntpnlAlbums, "tefxbtnDeleteAlbum", "-");
  // With right/bottom anchoring, offsets 22 and 4 put the two 16-pixel buttons side by side with a
  // 2-pixel gap (22 - 4 = 16 + 2). The collections pane below repeats this.
  vntpnlAlbums->Layout().AddAnchored(tefxbtnAddAlbum, akRight | akBottom, QPoint(22, 2));
  vntpnlAlbums->Layout().AddAnchored(tefxbtnDeleteAlbum, akRight | akBottom, QPoint(4, 2));

  scspltAlbums_Browser = Named(new TSplitter(pnlBrowserView), "scspltAlbums_Browser");
  scspltAlbums_Browser->HotZoneSize = 75;
  pnlBrowserView->Layout().AddWidget(scspltAlbums_Browser, TAlign::alTop, 8);

  vntpnlBrowser = Pane(pnlBrowserView, "vntpnlBrowser", "  Collections", 21);
  pnlBrowserView->Layout().AddWidget(vntpnlBrowser, TAlign::alClient);
  // A stacked widget with a single page, "Categories", which holds the collection tree.
  tenbBrowser = Named(new QStackedWidget(vntpnlBrowser), "tenbBrowser");
  vntpnlBrowser->Layout().AddWidget(tenbBrowser, TAlign::alClient);
  auto* categories = Named(new QWidget(tenbBrowser), "Categories");
  auto* page_layout = new TAlignLayout(categories);
  tenbBrowser->addWidget(categories);
  tetvCollectionBrowser = Named(new TCollectionTreeView(categories), "tetvCollectionBrowser");
  page_layout->AddWidget(tetvCollectionBrowser, TAlign::alClient);
  tetvCollectionBrowser->Images = ilCollections;
  tetvCollectionBrowser->setIndentation(19);
  tetvCollectionBrowser->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tetvCollectionBrowser->setFrameShape(QFrame::NoFrame);
  tetvCollectionBrowser->setFont(ProgramFont(QStringLiteral("MS Sans Serif"), 8));
  QPalette tree_palette = tetvCollectionBrowser->palette();
  tree_palette.setColor(QPalette::Base, clWhite);
  tetvCollectionBrowser->setPalette(tree_palette);
  tefxbtnAddCollection = SmallButton(vntpnlBrowser, "tefxbtnAddCollection", "+");
  tefxbtnRemoveCollection = SmallButton(vntpnlBrowser, "tefxbtnRemoveCollection", "-");
  vntpnlBrowser->Layout().AddAnchored(tefxbtnAddCollection, akRight | akBottom, QPoint(22, 2));
  vntpnlBrowser->Layout().AddAnchored(tefxbtnRemoveCollection, akRight | akBottom, QPoint(4, 2));

  // The rest: preview above the thumbnail strip.
  pnlMain = Named(new TPanel(this), "pnlMain");
  form_layout->AddWidget(pnlMain, TAlign::alClient);
  vntpnlThumbnails = Pane(pnlMain, "vntpnlThumbnails", "  Thumbnails", 21);
  // Starts at the default height; InitializeView replaces it with the saved ThumbnailHeight.
  pnlMain->Layout().AddWidget(vntpnlThumbnails, TAlign::alBottom, kDefaultThumbnailHeight);
  tedgThumbnails = Named(new TDrawGrid(vntpnlThumbnails), "tedgThumbnails");
  tedgThumbnails->SetScrollBars(ssNone);
  vntpnlThumbnails->Layout().AddWidget(tedgThumbnails, TAlign::alClient);
  scsplPreview_Thumbnails = Named(new TSplitter(pnlMain), "scsplPreview_Thumbnails");
  scsplPreview_Thumbnails->HotZoneSize = 75;
  // The settings accept only heights this splitter can give the strip.
  scsplPreview_Thumbnails->MinSize = kMinThumbnailHeight;
  pnlMain->Layout().AddWidget(scsplPreview_Thumbnails, TAlign::alBottom, 8);

  // The caption starts empty; SetPreviewCaption fills it later, and it is shown centred.
  vntpnlPreview = Pane(pnlMain, "vntpnlPreview", "", 45);
  vntpnlPreview->Header().SetAlignment(taCenter);
  vntpnlPreview->Footer().SetVisible(false);
  pnlMain->Layout().AddWidget(vntpnlPreview, TAlign::alClient);
  pnlHeader = Named(new TPanel(vntpnlPreview), "pnlHeader");
  pnlHeader->hide();
  vntpnlPreview->Layout().AddWidget(pnlHeader, TAlign::alTop, 18);
  tetbPreviewToolBar = Named(new QToolBar(vntpnlPreview), "tetbPreviewToolBar");
  vntpnlPreview->Layout().AddWidget(tetbPreviewToolBar, TAlign::alBottom, 33);
  pnlFooter = Named(new TPanel(vntpnlPreview), "pnlFooter");
  pnlFooter->hide();
  vntpnlPreview->Layout().AddWidget(pnlFooter, TAlign::alBottom, 18);
  imgsbPreview = Named(new TImageScrollBox(vntpnlPreview), "imgsbPreview");
  imgsbPreview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  imgsbPreview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  imgsbPreview->setFrameShape(QFrame::NoFrame);
  imgsbPreview->SetCentered(false);  // centred by the View menu
  imgsbPreview->SetZoomPercent(100);
  QPalette preview_palette = imgsbPreview->palette();
  preview_palette.setColor(QPalette::Window, clWindow);
  imgsbPreview->setPalette(preview_palette);
  vntpnlPreview->Layout().AddWidget(imgsbPreview, TAlign::alClient);
  // The image manager draws into imgsbPreview, so it is created only after the scroll box is fully
  // set up.
  image_manager_ = std::make_unique<imaging::TImageManager>(imgsbPreview);
  tefxButton1 = SmallButton(vntpnlPreview, "tefxButton1", "<");
  tefxButton2 = SmallButton(vntpnlPreview, "tefxButton2", ">");
  vntpnlPreview->Layout().AddAnchored(tefxButton1, akLeft | akTop, QPoint(4, 0));
  vntpnlPreview->Layout().AddAnchored(tefxButton2, akLeft | akTop, QPoint(22, 0));

  // Runs after every widget and action exists, because the menus and toolbars are filled from the
  // actions.
  CreateMenus();
  CreateToolBars();

  // The grid and tree callbacks only forward to member handlers. The grids are children of this
  // window, so these captures of `this` cannot outlive it.
  tedgAlbums->OnDrawCell = [this](QPainter& p, int col, int row, const QRect& r) { tedgAlbumsDrawCell(p, col, row, r); };
  tedgAlbums->OnMouseMove = [this](QMouseEvent* e) { tedgAlbumsMouseMove(e); };
  tedgAlbums->OnMouseLeave = [this] { tedgAlbumsMouseLeave(); };
  tedgAlbums->OnResize = [this] { tedgAlbumsResize(); };
  tedgAlbums->OnSelectCell = [this](int col, int row) { return tedgAlbumsSelectCell(col, row); };
  connect(tefxbtnAddAlbum, &QToolButton::clicked, this, [this] { tefxbtnAddAlbumClick(); });
  connect(tefxbtnDeleteAlbum, &QToolButton::clicked, this, [this] { tefxbtnDeleteAlbumClick(); });

  tetvCollectionBrowser->OnAdvancedCustomDraw = [this](QPainter& p, QTreeWidgetItem* item, const QRect& row,
                                                      TTreeDrawState state) {
    tetvCollectionBrowserAdvancedCustomDrawItem(p, item, row, state);
  };
  tetvCollectionBrowser->OnExpanding = [this](QTreeWidgetItem* item) { return tetvCollectionBrowserExpanding(item); };
  tetvCollectionBrowser->OnCollapsing = [this](QTreeWidgetItem* item) { tetvCollectionBrowserCollapsing(item); };
  // currentItemChanged also passes the previous item; the lambda takes only the current one, which
  // Qt allows.
  connect(tetvCollectionBrowser, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { tetvCollectionBrowserChange(item); });
  connect(tefxbtnAddCollection, &QToolButton::clicked, this, [this] { tefxbtnAddCollectionClick(); });
  connect(tefxbtnRemoveCollection, &QToolButton::clicked, this, [this] { tefxbtnRemoveCollectionClick(); });

  tedgThumbnails->OnDrawCell = [this](QPainter& p, int col, int row, const QRect& r) {
    tedgThumbnailsDrawCell(p, col, row, r);
  };
  tedgThumbnails->OnMouseMove = [this](QMouseEvent* e) { tedgThumbnailsMouseMove(e); };
  tedgThumbnails->OnMouseLeave = [this] { tedgThumbnailsMouseLeave(); };
  tedgThumbnails->OnMouseDown = [this](QMouseEvent* e) { tedgThumbnailsMouseDown(e); };
  tedgThumbnails->OnResize = [this] { tedgThumbnailsResize(); };
  connect(tefxButton1, &QToolButton::clicked, this, [this] { tefxButton1Click(); });
  connect(tefxButton2, &QToolButton::clicked, this, [this] { tefxButton2Click(); });
}

// The bar is painted with the map's Color and the drop-down menus with its HighlightColor (247,
// 246, 238 as set above). findChildren searches recursively, so submenus get the palette too; the
// menus must already exist, which is why this runs from FormCreate, after CreateMenus.
void TMainForm::ApplyMenuColors() {
  QPalette bar = actmmbMain->palette();
  bar.setColor(QPalette::Window, xpcmMain->Color);
  bar.setColor(QPalette::Button, xpcmMain->Color);
  bar.setColor(QPalette::Highlight, xpcmMain->SelectedColor);
  bar.setColor(QPalette::HighlightedText, clBlack);
  actmmbMain->setPalette(bar);
  // Without autofill the bar's Window colour would not be painted behind it.
  actmmbMain->setAutoFillBackground(true);
  for (QMenu* menu : actmmbMain->findChildren<QMenu*>()) {
    QPalette p = menu->palette();
    p.setColor(QPalette::Window, xpcmMain->HighlightColor);
    p.setColor(QPalette::Base, xpcmMain->HighlightColor);
    p.setColor(QPalette::Highlight, xpcmMain->SelectedColor);
    p.setColor(QPalette::HighlightedText, clBlack);
    menu->setPalette(p);
  }
}

// Made at high resolution on first use and then kept, so the Print Setup choices carry over to
// Print.
QPrinter& TMainForm::Printer() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *printer_;
}

void TMainForm::FormCreate() {
  TMasterForm::FormCreate();
  ApplyMenuColors();
  // At the first start the folder dialog says what it asks for.
  auto* folder_dialog = dynamic_cast<platform::TDirectoryDialogQt*>(directory_dialog_.get());
  if (folder_dialog != nullptr) folder_dialog->Prompt = kDataFolderPrompt;
  // The prompt is cleared on both paths, so later folder choices no longer show the first-start
  // text. Only EIniFileError is caught here; any other exception leaves the constructor.
  try {
    settings_manager_ = std::make_unique<TSettingsManager>(settings_file_name_, *directory_dialog_);
    if (folder_dialog != nullptr) folder_dialog->Prompt.clear();
  } catch (const EIniFileError& e) {
    if (folder_dialog != nullptr) folder_dialog->Prompt.clear();
    // Returning leaves settings_manager_ null, so WriteSettings does nothing and the destructor
    // writes no settings.
    TeMessage().Error(e.what() + std::string(kSettingsUnreadableAdvice));
    return;
  }
  if (!CheckDataPath(settings_manager_->General().DataPath, TeMessage())) return;
  // Kept before the catalogue opens: a session that is killed must not
  // leave the next start asking again, and proposing another folder.
  if (settings_manager_->General().DataPathChosen) WriteSettings(kDataFolderNotKeptText);
  data_path_ = settings_manager_->General().DataPath;
  // For example "D:/Pictova" becomes "D:/Pictova/", while "D:/Pictova/" is kept as it is.
  if (data_path_.back() != '/') data_path_ += '/';
  // Set on both branches, because OpenCatalogue's own guard opens the catalogue only while this
  // flag is true.
  catalogue_pending_ = true;
  if (catalogue_after_first_paint_) {
    // Sees the window's first expose and any user input before it is
    // delivered.
    QCoreApplication::instance()->installEventFilter(this);
  } else {
    OpenCatalogue();
  }
  // Its box said that the program closes down: the window is not shown.
  if (CatalogueUnavailable()) return;
  InitializeView();
  // Marks the window as started; a later OpenCatalogue that finds the catalogue unavailable closes
  // the window rather than returning.
  started_up_ = true;
}

void TMainForm::WriteSettings(const char* consequence) {
  // Null after an unreadable settings file, in which case nothing is written.
  if (settings_manager_ == nullptr) return;
  try {
    settings_manager_->WriteFile();
  } catch (const std::exception& e) {
    // The path, the reason and the caller's consequence go into one error box; the program then
    // goes on as the header says.
    TeMessage().Error("The settings could not be written to \"" + settings_file_name_ + "\": " + e.what() + "\r\n" +
                      consequence);
  }
}

// Several queued timers and input events may call this; clearing the flag first makes every call
// after the first a no-op.
void TMainForm::OpenCatalogue() {
  if (!catalogue_pending_) return;
  catalogue_pending_ = false;
  if (catalogue_after_first_paint_) QCoreApplication::instance()->removeEventFilter(this);
  // A properties form asked for while the catalogue was waiting is made before the catalogue, so
  // it exists when the catalogue first reports.
  if (photo_property_form_pending_) CreatePhotoPropertyForm();
  // The window fills three of the host's slots, each taking the base class it needs.
  TCatalogueHost host{data_path_, this, this, this, catalogue_data_.get()};
  // Ownership of the catalogue's message box passes to the album manager, leaving
  // catalogue_message_box_ empty from here on.
  album_manager_ = std::make_unique<TAlbumManager>(std::move(catalogue_message_box_), host);
  // The window already shows: it closes once the call that opened the
  // catalogue is over, as at the end of a session.
  if (album_manager_->Unavailable()) {
    // started_up_ is true only in the deferred case. The immediate case returns to FormCreate,
    // which stops at its CatalogueUnavailable check.
    if (started_up_) QTimer::singleShot(0, this, [this] { close(); });
    return;
  }
  if (commands_ != nullptr) commands_->UpdateToolButtons();
}

// Installed on the application, so it sees every object's events before they are delivered. It
// always returns false, so nothing is ever consumed; it only schedules the opening.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (!catalogue_pending_) return false;
  switch (event->type()) {
    case QEvent::Expose:
      // The expose paints the window; the catalogue opens right after.
      if (watched == windowHandle() && windowHandle()->isExposed())
        QTimer::singleShot(0, this, [this] { OpenCatalogue(); });
      break;
    case QEvent::Show:
      // Should no expose come (a window shown minimised), not later than this.
      if (watched == this) QTimer::singleShot(kCatalogueAtLatestMs, this, [this] { OpenCatalogue(); });
      break;
    default:
      // A command waits for the catalogue rather than finding none.
      if (IsUserInput(event->type())) OpenCatalogue();
      break;
  }
  return false;
}

void TMainForm::InitializeView() {
  // Stays true for the whole set-up; ResetThumbnailGrid reads it to keep the chosen layout while
  // the actions below fire.
  initializing_ = true;
  TDisplaySettings& display = settings_manager_->Display();

  // The album column takes the grid's full width, which is why the constructor lays out before
  // FormCreate.
  tedgAlbums->SetDefaultColWidth(tedgAlbums->width());
  tedgAlbums->SetDefaultRowHeight(103);
  album_under_mouse_ = -1;
  tedgThumbnails->SetDefaultColWidth(129);
  tedgThumbnails->SetDefaultRowHeight(154);
  thumbnail_under_mouse_ = -1;

  // A nonzero layout means vertical and zero means horizontal. setChecked runs no triggered
  // handler; ResetThumbnailGrid then lays the grid out.
  Action(display.ThumbnailLayout != 0 ? "actViewThumbnailLayoutVertical" : "actViewThumbnailLayoutHorizontal")
      ->setChecked(true);
  ResetThumbnailGrid();

  // trigger, unlike setChecked, runs the action's handlers as a menu click would.
  if (display.CenterPhoto) Action("actViewCenterPhoto")->trigger();
  // 0 gives actual size, 1 fit to height and 2 fit to page; any other value, for example 3 or a
  // stray 9, falls back to fit to width.
  switch (display.PreviewType) {
    case 0:
      Action("actViewActualSize")->trigger();
      break;
    case 1:
      Action("actViewFitToHeight")->trigger();
      break;
    case 2:
      Action("actViewFitToPage")->trigger();
      break;
    default:
      Action("actViewFitToWidth")->trigger();
      break;
  }
  Action("actViewMouseModeDefault")->trigger();

  pnlMain->Layout().SetSize(vntpnlThumbnails, display.ThumbnailHeight);
  // The thumbnail pane is triggered before the preview pane, so UpdatePreviewSplitter reads the
  // thumbnail action's state after it has been set.
  for (const char* name : {"actViewShowHideThumbnailPane", "actViewShowHideBrowserPane", "actViewShowHidePreviewPane",
                           "actViewShowHidePreviewToolbar", "actViewShowHideMainToolbar"})
    Action(name)->trigger();

  ClearStatusPanels();
  RegisterStandardGraphics();
  initializing_ = false;
}

// The splitter and the pane are hidden together, so no bare splitter is left at the window's edge.
void TMainForm::ShowHideBrowserPane(bool checked) {
  scsplBrowserView_Main->setVisible(checked);
  pnlBrowserView->setVisible(checked);
}

void TMainForm::UpdatePreviewSplitter() {
  // The splitter only makes sense between two visible panes, so it shows only when both preview
  // and thumbnails are on.
  bool both = Action("actViewShowHidePreviewPane")->isChecked() && Action("actViewShowHideThumbnailPane")->isChecked();
  scsplPreview_Thumbnails->setVisible(both);
}

void TMainForm::ShowHidePreviewPane(bool checked) {
  vntpnlPreview->setVisible(checked);
  UpdatePreviewSplitter();
  TAlignLayout& layout = pnlMain->Layout();
  TDisplaySettings& display = settings_manager_->Display();
  if (checked) {
    layout.SetAlign(vntpnlThumbnails, TAlign::alBottom);
    layout.SetSize(vntpnlThumbnails, display.ThumbnailHeight);
  } else {
    // The height is saved only while the strip is still docked at the bottom, so hiding twice does
    // not store the full client height. For example, a strip dragged to 200 is saved as 200 and
    // restored to 200 when the preview returns.
    if (layout.Align(vntpnlThumbnails) == TAlign::alBottom) display.ThumbnailHeight = layout.Size(vntpnlThumbnails);
    layout.SetAlign(vntpnlThumbnails, TAlign::alClient);
  }
}

void TMainForm::ShowHideThumbnailPane(bool checked) {
  vntpnlThumbnails->setVisible(checked);
  UpdatePreviewSplitter();
}

void TMainForm::RegisterStandardGraphics() {
  imaging::RegisterBitmapGraphic();
  imaging::RegisterIconGraphic();
  imaging::RegisterMetaFileGraphic();
}

void TMainForm::SetBusy(bool busy) {
  // Clamped at zero, so an unmatched false does nothing. For example, true, true, false leaves
  // depth 1 and the window stays busy; the next false reaches 0 and re-enables everything.
  busy_depth_ = std::max(0, busy_depth_ + (busy ? 1 : -1));
  if (busy_depth_ > 0 && input_dropper_ == nullptr) input_dropper_ = std::make_unique<TInputDropper>();
  if (busy_depth_ == 0 && input_dropper_ != nullptr) {
    // What was clicked or typed during the run is dropped, never replayed.
    // The pump may start another run, which then has a dropper of its own.
    std::unique_ptr<TInputDropper> dropper = std::move(input_dropper_);
    dropper->DropWaitingInput();
  }
  const bool now = busy_depth_ > 0;
  // Made once per busy period; nested calls keep the same cursor, and the reset at depth 0
  // restores the normal one.
  if (now && busy_cursor_ == nullptr) busy_cursor_ = std::make_unique<platform::TBusyCursor>();
  if (!now) busy_cursor_.reset();
  tetvCollectionBrowser->setEnabled(!now);
  tedgAlbums->setEnabled(!now);
  actmmbMain->setEnabled(!now);
  // The toolbars' buttons run nothing meanwhile, and look it.
  tetlbMain->setEnabled(!now);
  tetbPreviewToolBar->setEnabled(!now);
}

// Separate from the busy cursor and not counted: a single false removes it, however many trues
// came before.
void TMainForm::SetWaitCursor(bool waiting) {
  if (waiting && wait_cursor_ == nullptr) wait_cursor_ = std::make_unique<platform::TBusyCursor>();
  if (!waiting) wait_cursor_.reset();
}

// Null while there is no album manager (before the catalogue opens or after a failed start) or no
// album editor. The next two getters follow the same rule.
TAlbum* TMainForm::CurrentAlbum() const {
  return album_manager_ != nullptr && album_manager_->AlbumEditor ? album_manager_->AlbumEditor->CurrentAlbum
                                                                  : nullptr;
}

TAlbumCollection* TMainForm::CurrentCollection() const {
  return album_manager_ != nullptr && album_manager_->CollectionEditor
             ? album_manager_->CollectionEditor->CurrentCollection
             : nullptr;
}

TAlbumPhoto* TMainForm::CurrentPhoto() const {
  return album_manager_ != nullptr && album_manager_->PhotoEditor ? album_manager_->PhotoEditor->CurrentPhoto
                                                                  : nullptr;
}

void TMainForm::Post(std::function<void()> call) {
  // The queued connection runs `call` later from this window's event loop on its thread, whichever
  // thread posted it.
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void TMainForm::ClearStatusPanels() {
  // Empties panels of every kind, including the gauge's text and the four counts.
  for (int i = 0; i < scstbMain->PanelCount(); ++i) scstbMain->SetPanelText(i, QString());
}

QAction* TMainForm::Action(const char* name) const {
  // Asked a few hundred times while the window is made: a search of the
  // action list by name each time would be paid again and again.
  // Every action is made once in CreateActions and never renamed.
  const auto made = actions_by_name_.find(name);
  // An unknown name gives nullptr, and the QPointer also reads as null once its action has been
  // deleted.
  return made != actions_by_name_.end() ? made->second.data() : nullptr;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Once the user chose to save, the end of saving closes the window: no
  // second question then.
  if (album_manager_ == nullptr || album_manager_->Closing || !album_manager_->AnyAlbumModified()) {
    event->accept();
    return;
  }
  // Answering no closes the window without saving.
  if (!TeMessage().Confirm(kCloseQuestion)) {
    event->accept();
    return;
  }
  // The window stays open while the changes are saved; the end of saving
  // closes it, seeing Closing set.
  event->ignore();
  album_manager_->Closing = true;
  // Saved once the close request is over; a failed save calls the close off.
  QTimer::singleShot(0, this, [this] {
    // The album manager is checked again because the timer fires later, when it may already be
    // gone.
    if (album_manager_ != nullptr && album_manager_->PhotoEditor) album_manager_->PhotoEditor->SaveChanges(true);
  });
}

}  // namespace pictova::app::ui
