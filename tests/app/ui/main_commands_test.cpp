// The main window's commands on the real catalogue: every action in its
// menu with its text, visibility and enabling, the end-to-end path of an
// image operation (rotate, undo, save into the file or the database, save
// on close), and the dialogs the commands open, driven without a modal loop.
#include "app/ui/main_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <map>

#include "app/commands/command_rules.h"
#include "app/date_time.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/model/album.h"
#include "app/model/album_collection.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "app/settings/settings_manager.h"
#include "app/settings/slide_show_settings.h"
#include "app/start_up_paths.h"
#include "app/string_utils.h"
#include "app/ui/crop_photo_form.h"
#include "app/ui/edit_rename_photo_form.h"
#include "app/ui/export_form.h"
#include "app/ui/image_scroll_box.h"
#include "app/ui/main_form.h"
#include "app/ui/photo_property_form.h"
#include "app/ui/photo_resize_form.h"
#include "app/ui/preview_form.h"
#include "app/ui/red_eye_reduction_form.h"
#include "app/ui/search_photo_form.h"
#include "app/ui/select_collection_form.h"
#include "app/ui/settings_form.h"
#include "app/ui/splash_screen_form.h"
#include "app/ui/status_bar.h"
#include "app/ui/vanto_header.h"
#include "app/ui/vanto_panel.h"
#include "imaging/formats/register_formats.h"
#include "imaging/graphic_registry.h"
#include "platform/file_system.h"
#include "platform/recording_message_box.h"
#include "support/modal_answerer.h"
#include "support/qt_app.h"
#include "support/test_support.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace pictova::app;
using namespace pictova::app::ui;
using pictova::platform::TRecordingMessageBox;

// Passes the condition to the shared test helper with a ten-second ceiling, so a loader that never
// finishes fails the assertion it sits in instead of hanging the whole run.
bool PumpUntil(const std::function<bool()>& done) {
  return pictova::test::PumpUntil(done, std::chrono::milliseconds(10000));
}

// Every command: menu path (levels joined by "|"), action and menu text.
struct TMenuEntry {
  // The action's object name, the key by which the window's Action() finds it and the walk's map
  // files it; each name occurs once in the table.
  const char* path;
  // The action's own text with its mnemonic ampersand; the walk compares it unchanged.
  const char* name;
  const char* text;
};

// Compared as a whole with what the menu walk finds: the walk's count must equal this table's
// size, so a command added to the menus without a row here, or a row left over, fails the first
// test.
const TMenuEntry kMenuEntries[] = {
    {"&File", "actFileCreateAlbum", "&Create Album..."},
    {"&File", "actFileAddCollection", "&Add Collection..."},
    {"&File|Add &Photos", "actFileAddPhotoFromFile", "&From File..."},
    {"&File|Add &Photos", "actFileAddPhotoFromScanner", "F&rom Scanner"},
    {"&File", "actFileEditAlbum", "E&dit Album..."},
    {"&File", "actFileEditCollection", "Ed&it Collection..."},
    {"&File", "actFileEditPhoto", "Edi&t Photo"},
    {"&File|L&ock", "actFileLockAlbum", "&Album"},
    {"&File|L&ock", "actFileLockCollection", "&Category"},
    {"&File|L&ock", "actFileLockPhoto", "&Photo"},
    {"&File|&Unlock", "actFileUnlockAlbum", "&Album"},
    {"&File|&Unlock", "actFileUnlockCollection", "&Category"},
    {"&File|&Unlock", "actFileUnlockPhoto", "&Photo"},
    {"&File", "actFileDeleteAlbum", "De&lete Album"},
    {"&File", "actFileDeleteCollection", "D&elete Collection..."},
    {"&File", "actFileDeletePhoto", "Delete P&hoto"},
    {"&File", "actFileSavePhotos", "&Save Album Photo Changes"},
    {"&File", "actFileSaveAllPhotos", "Sa&ve All Album Photo Changes"},
    {"&File", "actFileBackupPhotos", "&Backup Album Photos Into Database"},
    {"&File", "actFilePrint", "Pri&nt"},
    {"&File", "actFilePrintSetup", "P&rint Setup..."},
    {"&File", "actFileSelectScanner", "Select Scanner..."},
    {"&File", "actFileExit", "E&xit"},
    {"&Edit", "actEditSearch", "S&earch For Photos"},
    {"&Edit|&Sort Albums", "actEditSortAlbumsSortBackward", "&Up"},
    {"&Edit|&Sort Albums", "actEditSortAlbumsSortForward", "&Down"},
    {"&Edit|&Sort Albums", "actEditSortAlbumsByName", "&By Name"},
    {"&Edit|S&ort Collections", "actEditSortCollectionsSortBackward", "&Up"},
    {"&Edit|S&ort Collections", "actEditSortCollectionsSortForward", "&Down"},
    {"&Edit|S&ort Collections", "actEditSortCollectionsByName", "&By Name"},
    {"&Edit|So&rt Photos", "actEditSortPhotosSortBackward", "&Backward"},
    {"&Edit|So&rt Photos", "actEditSortPhotosSortForward", "&Forward"},
    {"&Edit|So&rt Photos", "actEditSortPhotosByDate", "By &Date"},
    {"&Edit|So&rt Photos", "actEditSortPhotosByFilename", "B&y Filename"},
    {"&Edit|So&rt Photos", "actEditSortPhotosByFileDate", "By F&ile Date"},
    {"&Edit|So&rt Photos", "actEditSortPhotosByModifiedDate", "By &Modified Date"},
    {"&Edit|So&rt Photos", "actEditSortPhotosByName", "By &Name"},
    {"&Edit|So&rt Photos", "actEditSortPhotosByRating", "By &Rating"},
    {"&Edit|So&rt Photos", "actEditSortPhotosBySize", "By &Size (KB)"},
    {"&Edit|&Move Collection...", "actEditMoveCollectionAsRootCollection", "&As Root Category"},
    {"&Edit|&Move Collection...", "actEditMoveCollectionAsSubCollection", "A&s SubCategory..."},
    {"&Edit", "actEditMovePhotos", "Mo&ve Photos..."},
    {"&Edit", "actEditPreferences", "&Preferences"},
    {"&View|Mo&use Mode", "actViewMouseModeDefault", "&Default"},
    {"&View|Mo&use Mode", "actViewMouseModeDrag", "D&rag"},
    {"&View|Mo&use Mode", "actViewMouseModeSelect", "&Select"},
    {"&View", "actViewCenterPhoto", "&Center Photo"},
    {"&View|&Thumbnail Layout", "actViewThumbnailLayoutHorizontal", "&Horizontal"},
    {"&View|&Thumbnail Layout", "actViewThumbnailLayoutVertical", "&Vertical"},
    {"&View|&Show/Hide", "actViewShowHideBrowserPane", "&Browser Pane"},
    {"&View|&Show/Hide", "actViewShowHidePreviewPane", "&Preview Pane"},
    {"&View|&Show/Hide", "actViewShowHideThumbnailPane", "&Thumbnail Pane"},
    {"&View|&Show/Hide", "actViewShowHideMainToolbar", "&Main Toolbar"},
    {"&View|&Show/Hide", "actViewShowHidePreviewToolbar", "P&review Toolbar"},
    {"&View|&Show/Hide", "actViewShowHidePhotoProperites", "P&hoto Properties"},
    {"&View|&Show/Hide", "actViewShowHidePhotoHeader", "Ph&oto Header"},
    {"&View|&Show/Hide", "actViewShowHidePhotoFooter", "Photo &Footer"},
    {"&View", "actViewActualSize", "&Actual Size"},
    {"&View", "actViewFitToHeight", "&Fit To Height"},
    {"&View", "actViewFitToPage", "F&it To Page"},
    {"&View", "actViewFitToWidth", "Fit T&o Width"},
    {"&View", "actViewZoomIn", "&Zoom In"},
    {"&View", "actViewZoomOut", "Zoo&m Out"},
    {"&View", "actViewZoomToSelection", "Zoom To S&election"},
    {"&View", "actViewRefreshThumbnails", "&Refresh Thumbnails"},
    {"&Photo", "actPhotoUndo", "&Undo Last Photo Change"},
    {"&Photo", "actPhotoUndoAll", "U&ndo All Photo Changes"},
    {"&Photo", "actPhotoCopyToClipboard", "&Copy To Clipboard"},
    {"&Photo", "actPhotoSelectAll", "&Select All"},
    {"&Photo", "actPhotoDeselect", "&Deselect"},
    {"&Photo", "actPhotoClearSelections", "C&lear Selections"},
    {"&Photo", "actPhotoCrop", "Cr&op"},
    {"&Photo", "actPhotoResize", "R&esize"},
    {"&Photo|&Rotate", "actPhotoRotate180", "&180\xC2\xB0"},
    {"&Photo|&Rotate", "actPhotoRotate90CW", "&90\xC2\xB0 CW"},
    {"&Photo|&Rotate", "actPhotoRotate90CCW", "9&0\xC2\xB0 CCW"},
    {"&Photo|&Rotate", "actPhotoRotateArbitrary", "&Arbitrary..."},
    {"&Photo|&Rotate", "actPhotoRotateFlipHorizontal", "&Flip Horizontal"},
    {"&Photo|&Rotate", "actPhotoRotateFlipVertical", "F&lip Vertical"},
    {"&Photo|S&hear", "actPhotoShearHorizontal", "&Horizontal"},
    {"&Photo|S&hear", "actPhotoShearVertical", "&Vertical"},
    {"&Tools", "actToolsArchivePhotos", "&Archive Photos..."},
    {"&Tools", "actToolsBurnPhotosToCDDVD", "&Burn Photos to CD/DVD..."},
    {"&Tools", "actToolsEmailPhotos", "E&mail Photos..."},
    {"&Tools", "actToolsExportPhotos", "&Export Photos..."},
    {"&Tools", "actToolsRenamePhotos", "&Rename Photos..."},
    {"&Tools|Se&t Wallpaper", "actToolsSetWallpaperCenter", "&Stretch"},
    {"&Tools|Se&t Wallpaper", "actToolsSetWallpaperTiled", "&Tiled"},
    {"&Tools|&Launch Slideshow", "actToolsLaunchSlideshowSelectedAlbum", "&Selected Album"},
    {"&Tools|&Launch Slideshow", "actToolsLaunchSlideshowSelectedCollection", "S&elected Collection"},
    {"&Tools|&Launch Slideshow", "actToolsLaunchSlideshowSelectedPhotos", "Se&lected Photos"},
    {"&Tools|&Launch Slideshow", "actToolsLaunchSlideshowSelectedPhotosInCollection", "Sele&cted Photos In Collection"},
    {"&Tools", "actToolsSlideshowSettings", "&Slideshow Settings..."},
    {"&Help", "actHelpHelp", "&Help"},
    {"&Help", "actHelpAbout", "&About"},
    {"&Help", "actHelpHomepage", "H&omepage"},
    {"&Lab|&Color Adjustments|&Brightness", "actLabColorAdjustmentsBrightnessDecrease", "&Decrease"},
    {"&Lab|&Color Adjustments|&Brightness", "actLabColorAdjustmentsBrightnessIncrease", "&Increase"},
    {"&Lab|&Color Adjustments|C&ontrast", "actLabColorAdjustmentsContrastDecrease", "&Decrease"},
    {"&Lab|&Color Adjustments|C&ontrast", "actLabColorAdjustmentsContrastIncrease", "&Increase"},
    {"&Lab|&Color Adjustments", "actLabColorAdjustmentsConvertToGray", "&Convert To Gray"},
    {"&Lab|&Color Adjustments", "actLabColorAdjustmentsGamma", "&Gamma"},
    {"&Lab|&Color Adjustments", "actLabColorAdjustmentsNegative", "&Negative"},
    {"&Lab|&Blur", "actLabBlurAverage", "&Average"},
    {"&Lab|&Blur", "actLabBlurBartlett", "Ba&rtlett"},
    {"&Lab|&Blur", "actLabBlurBlur", "&Blur"},
    {"&Lab|&Blur", "actLabBlurGaussian", "&Gaussian"},
    {"&Lab|&Blur", "actLabBlurMore", "&More"},
    {"&Lab|&Blur", "actLabBlurSmooth", "Sm&ooth"},
    {"&Lab|&Blur", "actLabBlurSoftly", "&Softly"},
    {"&Lab|E&dges", "actLabEdgesEdgeDetection", "&Edge Detection"},
    {"&Lab|E&dges", "actLabEdgesEdgeDetectionStrong", "E&dge Detection Strong"},
    {"&Lab|E&dges", "actLabEdgesEdgeDetectionWeak", "Ed&ge Detection Weak"},
    {"&Lab|E&dges", "actLabEdgesLaplacianHV", "L&aplacian HV"},
    {"&Lab|E&dges", "actLabEdgesLaplacianOmni", "Laplac&ian Omni"},
    {"&Lab|E&dges", "actLabEdgesManHildreth", "&Man Hildreth"},
    {"&Lab|E&dges", "actLabEdgesPrewitt", "&Prewitt"},
    {"&Lab|E&dges", "actLabEdgesSobelPass", "&Sobel Pass"},
    {"&Lab|E&dges", "actLabEdgesEdgeEnhance", "Edge E&nhance"},
    {"&Lab|E&dges", "actLabEdgesGlowingEdge", "G&lowing Edge"},
    {"&Lab|E&dges", "actLabEdgesEtch", "Et&ch"},
    {"&Lab|E&dges", "actLabEdgesTraceContour", "&Trace Contour"},
    {"&Lab|E&mboss", "actLabEmbossColor", "&Color"},
    {"&Lab|E&mboss", "actLabEmbossDark", "&Dark"},
    {"&Lab|E&mboss", "actLabEmbossEmboss", "&Emboss"},
    {"&Lab|E&mboss", "actLabEmbossLight", "&Light"},
    {"&Lab|E&mboss", "actLabEmbossMedium", "&Medium"},
    {"&Lab|&Sharpen", "actLabSharpenDirectional", "&Directional"},
    {"&Lab|&Sharpen", "actLabSharpenLess", "&Less"},
    {"&Lab|&Sharpen", "actLabSharpenMore", "&More"},
    {"&Lab|&Sharpen", "actLabSharpenNormal", "&Normal"},
    {"&Lab|&Sharpen", "actLabSharpenSharpen", "&Sharpen"},
    {"&Lab|&Sharpen", "actLabSharpenUnsharpMask", "&Unsharp Mask"},
    {"&Lab|&Effects", "actLabEffectsDespeckle", "&Despeckle"},
    {"&Lab|&Effects", "actLabEffectsGlow", "&Glow"},
    {"&Lab|&Effects", "actLabEffectsJittery", "&Jittery"},
    {"&Lab|&Effects", "actLabEffectsPattern", "Pa&ttern"},
    {"&Lab|&Effects", "actLabEffectsSandy", "&Sandy"},
    {"&Lab|&Effects", "actLabEffectsWaggle", "&Waggle"},
    {"&Lab", "actLabRedEyeReduction", "&Red Eye Reduction"},
};

// Each test starts from a fresh user profile under "cache/Pictova!" and a shown window on it;
// dialogs the commands open are answered from `answers_`, and anything the commands ask the
// desktop to open is recorded in `opened_`.
class CommandsWindowTest : public pictova::app::ui::test::TWindowFixture {
 protected:
  void SetUp() override {
    PrepareFreshUser("cache/Pictova!");
    Open();
  }
  // A window on the data folder, its dialogs answered by `answers_`.
  void Open() {
    // An ASSERT inside the fixture helper only leaves the helper, so the fatal failure is checked
    // here before the window is touched.
    OpenWindowAnswering();
    if (HasFatalFailure()) return;
    // Targets are recorded instead of being handed to the desktop, and the opener always answers
    // true.
    form_->Commands().Opener = [this](const std::string& target) {
      opened_.push_back(target);
      return true;
    };
    // Showing the window and draining events lets layout and pending work settle, so button widths
    // and enabled states read afterwards are the real ones.
    form_->show();
    QApplication::processEvents();
  }
  // As from its menu: the menu's opening sets the rules first.
  void Trigger(const char* action) {
    // A disabled QAction ignores trigger(), so the rules are applied first, as a menu's
    // aboutToShow would; an action greyed by an earlier update would otherwise silently do
    // nothing.
    ASSERT_NE(form_->Action(action), nullptr) << action;
    form_->Commands().UpdateAllActions();
    form_->Action(action)->trigger();
    QApplication::processEvents();
  }
  // As before any menu has been opened: whatever the rules.
  void TriggerAsIs(const char* action) {
    // Uses whatever enabled state the actions hold now; before any menu has opened that is enabled
    // for every command except the scanner ones, so the command runs even where its rule would
    // fail.
    form_->Action(action)->trigger();
    QApplication::processEvents();
  }
  // The manager's photo editor, which selects photos and reports whether loaders are still
  // running.
  TPhotoEditor& Photos() { return *Manager().PhotoEditor; }
  // The window closed and opened again on the same catalogue, on the first
  // album's first collection.
  void Reopen() {
    // Destroying the window first means the new one reads the catalogue back from disk, so
    // anything checked afterwards was persisted, not just held in memory.
    form_.reset();
    Open();
    // The new window is told which album and collection to show, as the tests index photos through
    // the current collection.
    Manager().AlbumEditor->SelectAlbum(0);
    Manager().CollectionEditor->Tree().Select(Manager().CollectionEditor->Tree().NodeAt(0));
    QApplication::processEvents();
    ASSERT_NE(form_->CurrentCollection(), nullptr);
  }
  // at() throws on a bad index, so a test that expects more photos than exist fails instead of
  // reading past the vector.
  TAlbumPhoto& Photo(std::size_t i) { return *form_->CurrentCollection()->Photos.at(i); }
  // An album, a collection and PNG photos 40 x 20 added through File >
  // Add Photos.
  void AddAlbumCollectionAndPhotos(int count) {
    // The two "+" buttons make an album and a collection inside it; the assertion's message shows
    // the last catalogue message and whether an album exists, telling which step went wrong.
    form_->findChild<QToolButton*>(QStringLiteral("tefxbtnAddAlbum"))->click();
    form_->findChild<QToolButton*>(QStringLiteral("tefxbtnAddCollection"))->click();
    ASSERT_NE(form_->CurrentCollection(), nullptr)
        << (catalogue_box_->Messages.empty() ? std::string("no message") : catalogue_box_->Messages.back().Text)
        << (form_->CurrentAlbum() != nullptr);
    // Gradient pictures p0.png, p1.png … of 40 x 20 in the photos folder, which AddChosenPhotos
    // then picks through the file command.
    MakePictures(count, "40x20", {"gradient:red-blue"}, "p", ".png");
    if (HasFatalFailure()) return;
    AddChosenPhotos([this] { Trigger("actFileAddPhotoFromFile"); });
    // Every picture made must land in the collection; photo tests index them 0 … count-1.
    ASSERT_EQ(form_->CurrentCollection()->Photos.size(), std::size_t(count));
  }
  // The size of an image file as ImageMagick reads it.
  std::string FileSize(const std::string& name) {
    // "%wx%h" prints width and height as "40x20", the same form as a photo's SizeText, so file and
    // model can be compared directly.
    auto r = pictova::test::Run({"/usr/bin/identify", "-format", "%wx%h", Path("photos/" + name).string()});
    EXPECT_TRUE(r.ok()) << r.err;
    return r.out;
  }
  // Accepts the next dialog as it is (the preview, for instance).
  void AcceptNext(std::function<void(TEditForm&)> fill = {}) {
    // The dialog is handed to `fill` first, so a test can inspect or change it, and the answer's
    // true accepts it.
    answers_.push_back([fill](TEditForm& dialog) {
      if (fill) fill(dialog);
      return true;
    });
  }
  // Accepts the next dialog (a lock's) with `password` typed twice.
  void AcceptNextWithPassword(const char* password) {
    // The lock dialog holds a password and its confirmation; both are filled with the same text so
    // the two match.
    AcceptNext([password](TEditForm& dialog) {
      dialog.findChild<QLineEdit*>(QStringLiteral("teedtPassword"))->setText(QString::fromUtf8(password));
      dialog.findChild<QLineEdit*>(QStringLiteral("teedtConfirmPassword"))->setText(QString::fromUtf8(password));
    });
  }

  // Every target the commands asked to open, in order.
  std::vector<std::string> opened_;
};

// Checks every table row against the real menus: where it sits, its text, its visibility, and that
// enabling follows the rules only once a menu has opened.
TEST_F(CommandsWindowTest, EveryCommandSitsInItsMenuAndFollowsItsRuleOnceAMenuOpens) {
  // Before any menu opened every command is enabled (hidden ones never are).
  for (const TMenuEntry& e : kMenuEntries) {
    // Two rows match "Scanner": adding a photo from a scanner and selecting a scanner; only these
    // are expected disabled here.
    const bool scanner = std::string_view(e.name).find("Scanner") != std::string_view::npos;
    EXPECT_EQ(form_->Action(e.name)->isEnabled(), !scanner) << e.name;
  }
  // Walk the menu bar, opening each menu as the user would: name -> (path,
  // text, visible).
  std::map<std::string, std::tuple<std::string, std::string, bool>> found;
  // Opening each menu by emitting aboutToShow runs its rule update and builds any submenu made
  // only as its parent opens; the path is extended with each submenu's text, so it matches the
  // table's "|"-joined form, and separators are skipped.
  std::function<void(QMenu*, const QString&)> walk = [&](QMenu* menu, const QString& path) {
    emit menu->aboutToShow();
    for (QAction* a : menu->actions()) {
      if (a->menu() != nullptr)
        walk(a->menu(), path + QLatin1Char('|') + a->text());
      else if (!a->isSeparator())
        found[a->objectName().toStdString()] = {path.toStdString(), a->text().toStdString(), a->isVisible()};
    }
  };
  // The menu bar, found by object name; its top actions each carry one top-level menu.
  auto* bar = form_->findChild<QMenuBar*>(QStringLiteral("actmmbMain"));
  for (QAction* top : bar->actions()) walk(top->menu(), top->text());
  // Equal counts and one lookup per row together mean the menus hold exactly the table's commands,
  // since the table names are unique.
  ASSERT_EQ(found.size(), std::size(kMenuEntries));
  for (const TMenuEntry& e : kMenuEntries) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(found.count(e.name), 1u);
    // The map is keyed by name, so a path or text mismatch shows the row through SCOPED_TRACE.
    const auto& [path, text, visible] = found[e.name];
    EXPECT_EQ(path, e.path);
    EXPECT_EQ(text, e.text);
    // Only the scanner commands are hidden.
    const bool scanner = std::string_view(e.name).find("Scanner") != std::string_view::npos;
    EXPECT_EQ(visible, !scanner);
  }

  // Opening a menu sets every command by its rule: no album yet.
  emit bar->actions().front()->menu()->aboutToShow();
  for (const char* name : {"actFileAddCollection", "actFileSavePhotos", "actEditSearch", "actPhotoUndo",
                           "actLabBlurBlur", "actLabRedEyeReduction", "actToolsExportPhotos"})
    EXPECT_FALSE(form_->Action(name)->isEnabled()) << name;
  // Commands that need no album stay on after the update.
  for (const char* name : {"actFileCreateAlbum", "actFileExit", "actEditPreferences", "actHelpAbout"})
    EXPECT_TRUE(form_->Action(name)->isEnabled()) << name;

  // With a selected photo the Photo and Lab commands come on at the next
  // menu opening, not before.
  ASSERT_NO_FATAL_FAILURE(AddAlbumCollectionAndPhotos(2));
  // Selecting a photo does not touch action state by itself: the Lab command stays grey until a
  // menu opens.
  Photos().SelectPhoto(0, ssLeft);
  EXPECT_FALSE(form_->Action("actLabBlurBlur")->isEnabled());
  // Opening the menu at index 3 of the bar updates every action, so the Lab command is checked
  // after it.
  emit bar->actions().at(3)->menu()->aboutToShow();
  EXPECT_TRUE(form_->Action("actLabBlurBlur")->isEnabled());
  EXPECT_TRUE(form_->Action("actFileAddCollection")->isEnabled());
  // Nothing is locked yet, so unlocking a photo stays greyed.
  EXPECT_FALSE(form_->Action("actFileUnlockPhoto")->isEnabled());
}

// A submenu whose every entry is greyed is greyed itself, also one made
// only as its parent opens ("Brightness" in "Color Adjustments"); the
// menus of the bar stay open to the user.
TEST_F(CommandsWindowTest, ASubmenuWithEveryEntryGreyedIsGreyed) {
  // Checks the submenu entries themselves, whose enabled state the window derives from their
  // children.
  auto* bar = form_->findChild<QMenuBar*>(QStringLiteral("actmmbMain"));
  // Each submenu entry by its path ("&Lab|&Blur"), after opening the menus
  // down to it.
  const auto submenus = [&] {
    // Submenu path to whether its entry in the parent menu is enabled.
    std::map<std::string, bool> enabled;
    std::function<void(QMenu*, const QString&)> walk = [&](QMenu* menu, const QString& path) {
      // Emitted before reading children, so entries made on opening exist and carry their state
      // before the recursion looks at them.
      emit menu->aboutToShow();
      for (QAction* a : menu->actions()) {
        if (a->menu() == nullptr) continue;
        const QString sub = path + QLatin1Char('|') + a->text();
        enabled[sub.toStdString()] = a->isEnabled();
        walk(a->menu(), sub);
      }
    };
    for (QAction* top : bar->actions()) {
      walk(top->menu(), top->text());
      // Top-level menus must never grey, or the user could not even open them to see why.
      EXPECT_TRUE(top->isEnabled()) << top->text().toStdString();
    }
    return enabled;
  };
  std::map<std::string, bool> found = submenus();
  // Makes sure the walk reached the Lab menu before the other lookups, which use at() and would
  // throw on a missing path.
  ASSERT_EQ(found.count("&Lab|&Blur"), 1u);
  // With no album every entry in these submenus fails its rule, including the nested Brightness
  // submenu built only when Color Adjustments opens.
  for (const char* greyed : {"&Lab|&Color Adjustments", "&Lab|&Color Adjustments|&Brightness", "&Lab|&Blur",
                             "&Lab|E&dges", "&Lab|&Effects", "&Photo|&Rotate", "&File|L&ock", "&File|&Unlock",
                             "&File|Add &Photos", "&Tools|&Launch Slideshow", "&Edit|S&ort Collections"})
    EXPECT_FALSE(found.at(greyed)) << greyed;
  // View submenus hold commands that need no album, so they stay open.
  for (const char* open : {"&View|&Show/Hide", "&View|Mo&use Mode", "&View|&Thumbnail Layout"})
    EXPECT_TRUE(found.at(open)) << open;

  // With a selected photo every Lab entry runs, and so do their submenus;
  // with an album, Lock, but not Unlock.
  ASSERT_NO_FATAL_FAILURE(AddAlbumCollectionAndPhotos(2));
  Photos().SelectPhoto(0, ssLeft);
  found = submenus();
  for (const char* open : {"&Lab|&Color Adjustments", "&Lab|&Color Adjustments|&Brightness", "&Lab|&Blur",
                           "&Photo|&Rotate", "&File|L&ock", "&File|Add &Photos", "&Tools|&Launch Slideshow"})
    EXPECT_TRUE(found.at(open)) << open;
  // Unlock needs something locked; nothing is yet, so it stays greyed while Lock comes on.
  EXPECT_FALSE(found.at("&File|&Unlock"));
}

// A lock hides photos, not what the album holds: a locked photo keeps its
// caption over the empty preview, and a locked album its count and size in
// the status bar.
TEST_F(CommandsWindowTest, LocksKeepTheCaptionAndTheAlbumTotalsInSight) {
  // Checks that locking still leaves the preview caption and the status-bar totals showing.
  ASSERT_NO_FATAL_FAILURE(AddAlbumCollectionAndPhotos(2));
  Photos().SelectPhoto(0, ssLeft);
  auto* status = form_->findChild<TStatusBar*>(QStringLiteral("scstbMain"));
  const auto caption = [this] {
    return form_->findChild<TVantoPanel*>(QStringLiteral("vntpnlPreview"))->Header().Caption().toStdString();
  };
  // Panel 3 holds the totals; rfind with position 0 is a prefix test, accepting any size after
  // "Total Photos: 2 (".
  const std::string totals = status->Panel(3).Text.toStdString();
  ASSERT_EQ(totals.rfind("Total Photos: 2 (", 0), 0u) << totals;
  AcceptNextWithPassword("secret");
  Trigger("actFileLockPhoto");
  // Confirms the password dialog was accepted before the caption is checked.
  ASSERT_TRUE(Photo(0).IsLocked);
  EXPECT_EQ(caption(), "p0.png");
  // Selecting another photo and back rebuilds the preview for the locked photo, so the caption is
  // checked again after a fresh load, not just left over.
  Photos().SelectPhoto(1, ssLeft);
  Photos().SelectPhoto(0, ssLeft);
  EXPECT_EQ(caption(), "p0.png");
  Trigger("actFileLockAlbum");
  ASSERT_TRUE(form_->CurrentAlbum()->IsLocked);
  EXPECT_EQ(status->Panel(3).Text.toStdString(), totals);
  // Reselecting the album recomputes the status bar; the totals must be the same text as before
  // the lock.
  Manager().AlbumEditor->SelectAlbum(0);
  EXPECT_EQ(status->Panel(3).Text.toStdString(), totals);
}

TEST_F(CommandsWindowTest, AddPhotosOnTheToolbarDoesNothingInALockedCollection) {
  // Checks that the Add Photos toolbar button does nothing once the collection is locked.
  ASSERT_NO_FATAL_FAILURE(AddAlbumCollectionAndPhotos(1));
  // Locked directly on the model, not through the command, so no menu update has disabled the
  // action.
  form_->CurrentCollection()->IsLocked = true;
  // A file that would be picked if the command went on to the file chooser.
  chosen_ = {Path("photos/p0.png").string()};
  QToolButton* add = nullptr;
  // The button is found by its caption among the main toolbar's buttons.
  for (QToolButton* b : form_->findChild<QToolBar*>(QStringLiteral("tetlbMain"))->findChildren<QToolButton*>())
    if (b->text() == QStringLiteral("Add Photos")) add = b;
  ASSERT_NE(add, nullptr);
  catalogue_box_->Messages.clear();
  add->click();  // the menu was never opened: the action is still enabled
  QApplication::processEvents();
  // No loader started, no message shown and the count unchanged: the command stopped quietly
  // before adding anything.
  EXPECT_FALSE(Photos().LoadersRunning());
  EXPECT_TRUE(catalogue_box_->Messages.empty());
  EXPECT_EQ(form_->CurrentCollection()->Photos.size(), 1u);
}

// The menus were last opened on an empty catalogue, so the actions behind
// the buttons are still disabled; each button tests its own condition when
// clicked and runs its command. Each row: caption of the button and what
// its command opened (a dialog by its caption, or an entry point).
TEST_F(CommandsWindowTest, ToolbarButtonsRunTheirCommandsWhateverTheMenusLastSaid) {
  // Opening every top menu once on the empty catalogue leaves the rule-derived disabled state on
  // all actions behind the buttons.
  auto* bar = form_->findChild<QMenuBar*>(QStringLiteral("actmmbMain"));
  for (QAction* top : bar->actions()) emit top->menu()->aboutToShow();
  // The actions behind the buttons whose condition failed stay disabled
  // until a menu opens again.
  for (const char* name : {"actFileAddCollection", "actFileAddPhotoFromFile", "actFilePrint", "actEditSearch",
                           "actPhotoUndo", "actFileSavePhotos", "actFileBackupPhotos", "actToolsArchivePhotos",
                           "actToolsBurnPhotosToCDDVD", "actToolsEmailPhotos", "actToolsExportPhotos",
                           "actToolsRenamePhotos", "actToolsLaunchSlideshowSelectedPhotosInCollection",
                           "actPhotoRotate90CW", "actPhotoRotate90CCW", "actLabRedEyeReduction"})
    ASSERT_FALSE(form_->Action(name)->isEnabled()) << name;
  // Preview toolbar buttons are matched by tooltip, main ones by caption; a missing button is
  // reported and yields nullptr.
  const auto button = [this](const char* toolbar, const QString& text) -> QToolButton* {
    for (QToolButton* b : form_->findChild<QToolBar*>(QString::fromLatin1(toolbar))->findChildren<QToolButton*>())
      if (b->text() == text || b->toolTip() == text) return b;
    ADD_FAILURE() << text.toStdString();
    return nullptr;
  };
  const auto main_button = [&](const char* caption) { return button("tetlbMain", QString::fromUtf8(caption)); };
  const auto preview_button = [&](const char* hint) { return button("tetbPreviewToolBar", QString::fromUtf8(hint)); };

  // Every caption shows whole, in whatever font the desktop gives.
  for (QToolButton* b : form_->findChild<QToolBar*>(QStringLiteral("tetlbMain"))->findChildren<QToolButton*>())
    EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 6) << b->text().toStdString();

  // An album through "+", then Add Collection on the toolbar.
  form_->findChild<QToolButton*>(QStringLiteral("tefxbtnAddAlbum"))->click();
  ASSERT_NE(form_->CurrentAlbum(), nullptr);
  // The Add Collection dialog is answered by naming the collection "Trip" and accepting.
  answers_.push_back([](TEditForm& dialog) {
    dialog.findChild<QLineEdit*>(QStringLiteral("teedtName"))->setText(QStringLiteral("Trip"));
    return true;
  });
  main_button("Add Collection")->click();
  QApplication::processEvents();
  ASSERT_EQ(form_->CurrentAlbum()->Collections.size(), 1u);
  EXPECT_EQ(form_->CurrentAlbum()->Collections[0]->Name, "Trip");
  // The new collection is selected in the tree, as the photo buttons act on the current
  // collection.
  Manager().CollectionEditor->Tree().Select(Manager().CollectionEditor->Tree().NodeAt(0));
  QApplication::processEvents();
  ASSERT_NE(form_->CurrentCollection(), nullptr);
  MakePictures(2, "40x20", {"gradient:red-blue"}, "p", ".png");
  AddChosenPhotos([&] { main_button("Add Photos")->click(); });
  ASSERT_EQ(form_->CurrentCollection()->Photos.size(), 2u);
  // Photo 0 becomes the current photo the preview toolbar acts on.
  Photos().SelectPhoto(0, ssLeft);

  // The preview toolbar's turns and red-eye change the current photo.
  AcceptNext();
  preview_button("Rotate 90\xC2\xB0 CW")->click();
  // A 40 x 20 photo turned a quarter becomes 20 x 40.
  EXPECT_EQ(Photo(0).SizeText(), "20x40");
  main_button("Undo")->click();
  // Undo restores the size and, being the only change, clears Modified.
  EXPECT_EQ(Photo(0).SizeText(), "40x20");
  EXPECT_FALSE(Photo(0).Modified);
  AcceptNext();
  preview_button("Rotate 90\xC2\xB0 CCW")->click();
  ASSERT_TRUE(Photo(0).Modified);
  main_button("Save")->click();
  EXPECT_FALSE(Photo(0).Modified);
  // Save wrote the turned image into the file, as its size on disk shows.
  EXPECT_EQ(FileSize("p0.png"), "20x40");
  AcceptNext();
  preview_button("Red Eye Reduction")->click();
  EXPECT_TRUE(Photo(0).Modified);
  main_button("DB Store")->click();
  // Storing into the database runs in loaders; the stored flag is read only after they have all
  // finished.
  ASSERT_TRUE(PumpUntil([&] { return !Photos().LoadersRunning(); }));
  EXPECT_TRUE(Photo(1).IsStored);

  std::vector<std::string> ran;
  TDeliveryCommands& delivery = form_->Commands().Delivery;
  // The delivery entry points are replaced by recorders, so each row's result is a tag instead of
  // a real dialog.
  delivery.PrintPhotos = [&](TMainForm&) { ran.push_back("print"); };
  delivery.ArchivePhotos = [&](TMainForm&) { ran.push_back("archive"); };
  delivery.BurnPhotos = [&](TMainForm&) { ran.push_back("burn"); };
  delivery.EmailPhotos = [&](TMainForm&) { ran.push_back("email"); };
  delivery.LaunchSlideShow = [&](TMainForm&, int contents) { ran.push_back("show " + std::to_string(contents)); };
  // Each row pairs a button caption with either the window title of the dialog it opened or the
  // tag its delivery command recorded; "show 3" is the contents value Slideshow passes.
  const std::pair<const char*, const char*> rows[] = {
      {"Create", "Create Album"},  {"Print", "print"},          {"Search", "Search For Photos"},
      {"Preferences", "Settings"}, {"Archive", "archive"},      {"Burn CD/DVD", "burn"},
      {"Email", "email"},          {"Export", "Export Photos"}, {"Rename", "Rename Photos"},
      {"Slideshow", "show 3"},
  };
  for (const auto& [caption, expected] : rows) {
    ran.clear();
    // Records the dialog's title and returns false, so each dialog is cancelled and leaves the
    // catalogue as it was.
    answers_.push_back([&](TEditForm& dialog) {
      ran.push_back(dialog.windowTitle().toStdString());
      return false;
    });
    main_button(caption)->click();
    QApplication::processEvents();
    // A row whose command opened no dialog leaves this answer unused; clearing it keeps it from
    // answering the next row's dialog.
    answers_.clear();
    EXPECT_EQ(ran, std::vector<std::string>{expected}) << caption;
  }
}

// A toolbar button looks as its command can run: greyed exactly when the
// command's rule fails (the rule its menu item shows once a menu opens),
// kept up as the catalogue changes without any menu being opened, and
// greyed while the window is busy.
TEST_F(CommandsWindowTest, ToolbarButtonsLookAsTheirCommandsCanRun) {
  // Same lookup as in the previous test: caption or tooltip, failing the test when nothing
  // matches.
  const auto button = [this](const char* toolbar, const char* text) -> QToolButton* {
    for (QToolButton* b : form_->findChild<QToolBar*>(QString::fromLatin1(toolbar))->findChildren<QToolButton*>())
      if (b->text() == QString::fromUtf8(text) || b->toolTip() == QString::fromUtf8(text)) return b;
    ADD_FAILURE() << text;
    return nullptr;
  };
  // The buttons as the rules read the catalogue now; then, once a menu
  // opened, as the menu items.
  const auto expect_looks = [&](const char* when) {
    SCOPED_TRACE(when);
    // The catalogue's state as the rules read it; CommandEnabled then decides each command from
    // it.
    const TCommandState state = ReadCommandState(Manager(), false);
    for (const auto& [caption, action] : kMainToolCommands)
      EXPECT_EQ(button("tetlbMain", caption)->isEnabled(), CommandEnabled(action, state)) << caption;
    form_->Commands().UpdateAllActions();
    for (const auto& [caption, action] : kMainToolCommands)
      EXPECT_EQ(button("tetlbMain", caption)->isEnabled(), form_->Action(action)->isEnabled()) << caption;
    // The preview's turns need a current photo to turn; red-eye one in reach.
    for (const char* turn : {"Rotate 90\xC2\xB0 CW", "Rotate 90\xC2\xB0 CCW"})
      EXPECT_EQ(button("tetbPreviewToolBar", turn)->isEnabled(), state.Photo && state.Selection()) << turn;
    EXPECT_EQ(button("tetbPreviewToolBar", "Red Eye Reduction")->isEnabled(), state.OpenPhoto());
    // Those that run an action follow it.
    EXPECT_EQ(button("tetbPreviewToolBar", "Zoom To Selection")->isEnabled(),
              form_->Action("actViewZoomToSelection")->isEnabled());
  };
  expect_looks("no album");
  // With no album Create can run but Export cannot.
  EXPECT_TRUE(button("tetlbMain", "Create")->isEnabled());
  EXPECT_FALSE(button("tetlbMain", "Export")->isEnabled());

  ASSERT_NO_FATAL_FAILURE(AddAlbumCollectionAndPhotos(2));
  Photos().SelectPhoto(0, ssLeft);
  // The buttons changed with the selection alone, without any menu opening, unlike the actions in
  // the first test.
  EXPECT_TRUE(button("tetlbMain", "Export")->isEnabled());
  EXPECT_TRUE(button("tetbPreviewToolBar", "Red Eye Reduction")->isEnabled());
  expect_looks("a selected photo");

  // Busy: nothing on the toolbars runs, and nothing looks as if it would.
  form_->SetBusy(true);
  for (const char* toolbar : {"tetlbMain", "tetbPreviewToolBar"})
    for (QToolButton* b : form_->findChild<QToolBar*>(QString::fromLatin1(toolbar))->findChildren<QToolButton*>())
      EXPECT_FALSE(b->isEnabled()) << b->text().toStdString() << b->toolTip().toStdString();
  form_->SetBusy(false);
  // Leaving busy puts the buttons back by their rules.
  expect_looks("no longer busy");

  // Locked through its menu command (the album dialog asks for a password):
  // every command that needs the album open is greyed, on the toolbar as
  // in the menus.
  AcceptNextWithPassword("secret");
  // Trigger updates rules before running, so Lock Album runs; its dialog gets the queued password.
  Trigger("actFileLockAlbum");
  ASSERT_TRUE(form_->CurrentAlbum()->IsLocked);
  // Each of these commands needs the album open, so the lock greys all of them on the toolbar.
  for (const char* caption : {"Add Collection", "Add Photos", "Print", "Search", "Undo", "Archive", "Burn CD/DVD",
                              "Email", "Export", "Rename", "Slideshow"})
    EXPECT_FALSE(button("tetlbMain", caption)->isEnabled()) << caption;
  EXPECT_FALSE(button("tetbPreviewToolBar", "Red Eye Reduction")->isEnabled());
  expect_looks("a locked album");
}

// Saving an edited photo over its file: the photo, its row, the card's
// texts, the properties window and the status totals take the new file's
// size and date, and keep them after a restart.
TEST_F(CommandsWindowTest, SavingAnEditedPhotoTakesTheNewFilesSizeAndDate) {
  // Checks that after saving an edit over its file the photo's size and date come from the new
  // file, and survive a restart.
  form_->findChild<QToolButton*>(QStringLiteral("tefxbtnAddAlbum"))->click();
  form_->findChild<QToolButton*>(QStringLiteral("tefxbtnAddCollection"))->click();
  ASSERT_NE(form_->CurrentCollection(), nullptr);
  MakePictures(1, "300x200", {"plasma:fractal"}, "p", ".png");
  ASSERT_FALSE(HasFatalFailure());
  // An old file date, so that the rewrite must show.
  const std::string file = Path("photos/p0.png").string();
  // The file's date is set far back, so the rewritten file's date must differ from it and the
  // check below can tell them apart.
  ASSERT_TRUE(pictova::test::Run({"/usr/bin/touch", "-d", "2001-02-03 04:05:06", file}).ok());
  AddChosenPhotos([this] { Trigger("actFileAddPhotoFromFile"); });
  ASSERT_EQ(form_->CurrentCollection()->Photos.size(), 1u);
  // Size and date as read when the photo was added, to prove both changed.
  const double before = Photo(0).FileSize;
  const TDateTime date_before = Photo(0).FileDate;
  Photos().SelectPhoto(0, ssLeft);
  AcceptNext();
  // A gray conversion rewrites every pixel, so the saved file differs in size from the original
  // plasma picture.
  Trigger("actLabColorAdjustmentsConvertToGray");
  Trigger("actFileSavePhotos");
  ASSERT_FALSE(Photo(0).Modified);

  // The expected size in whole kilobytes of the file now on disk, computed as the model is
  // expected to compute it.
  const double kb = WholeKilobytesOfBytes(static_cast<double>(fs::file_size(file)));
  ASSERT_NE(kb, before);
  const TDateTime date = DateTimeFromFileTime(pictova::platform::FileModifiedTime(file));
  ASSERT_NE(date, date_before);
  // Size and date, as numbers and as their display texts, must match the file on disk.
  const auto expect_new_facts = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(Photo(0).FileSize, kb);
    EXPECT_EQ(Photo(0).FileSizeText(), FormatThousands(kb) + " KB");
    EXPECT_EQ(Photo(0).FileDate, date);
    EXPECT_EQ(Photo(0).FileDateText(), FormatFileDateText(date));
  };
  expect_new_facts("after saving");
  // The properties window lists the same size and date texts, each after a leading space and its
  // label.
  const std::string shown = form_->CreatePhotoPropertyForm().memProperties->toPlainText().toStdString();
  EXPECT_NE(shown.find(" FileSize: " + FormatThousands(kb) + " KB"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" FileDate: " + FormatFileDateText(date)), std::string::npos) << shown;
  // The status bar totals one photo with the new size.
  EXPECT_EQ(form_->findChild<TStatusBar*>(QStringLiteral("scstbMain"))->Panel(3).Text.toStdString(),
            "Total Photos: 1 (" + FormatThousands(kb) + " KB)");

  // Reopening reads the catalogue back, so the new facts must have been stored, not only kept in
  // memory.
  ASSERT_NO_FATAL_FAILURE(Reopen());
  expect_new_facts("after a restart");
}

// Follows one turn through undo, save into the file and save on close, checking files and photo
// state at each step.
TEST_F(CommandsWindowTest, RotateUndoSaveAndSaveOnCloseReachTheFilesAndTables) {
  ASSERT_NO_FATAL_FAILURE(AddAlbumCollectionAndPhotos(2));
  Photos().SelectPhoto(0, ssLeft);
  // The preview shows both images; OK applies the turn to the selected photo.
  int preview_width = 0;
  // The preview dialog shows the original in its first box (40 wide) and the turned result in its
  // second, which is recorded to check after the command.
  AcceptNext([&](TEditForm& dialog) {
    auto& preview = dynamic_cast<TPreviewForm&>(dialog);
    EXPECT_EQ(preview.windowTitle().toStdString(), "Preview");
    EXPECT_EQ(preview.ImageScrollBox1->Image().GetWidth(), 40);
    preview_width = preview.ImageScrollBox2->Image().GetWidth();
  });
  Trigger("actPhotoRotate90CW");
  EXPECT_EQ(preview_width, 20);
  EXPECT_EQ(Photo(0).SizeText(), "20x40");
  EXPECT_TRUE(Photo(0).Modified);
  EXPECT_FALSE(Photo(1).Modified);
  // Undo reverts the only change, so the size returns and Modified clears.
  Trigger("actPhotoUndo");
  EXPECT_EQ(Photo(0).SizeText(), "40x20");
  EXPECT_FALSE(Photo(0).Modified);

  // Turned again and saved: the file is rewritten, the row follows.
  AcceptNext();
  Trigger("actPhotoRotate90CW");
  Trigger("actFileSavePhotos");
  EXPECT_FALSE(Photo(0).Modified);
  // Saving clears the photo's undo history as well as its Modified flag.
  EXPECT_TRUE(Photo(0).History.empty());
  EXPECT_EQ(FileSize("p0.png"), "20x40");
  // Only the selected photo was turned; the other file is untouched.
  EXPECT_EQ(FileSize("p1.png"), "40x20");

  // Photo 1 (40 x 20) turns to 20 x 40 and photo 0 (saved at 20 x 40) back to 40 x 20, each
  // through its own accepted preview.
  Photos().SelectPhoto(1, ssLeft);
  AcceptNext();
  Trigger("actPhotoRotate90CCW");
  Photos().SelectPhoto(0, ssLeft);
  AcceptNext();
  Trigger("actPhotoRotate90CCW");
  // Any answer left over is dropped before closing, so it cannot answer the save question.
  answers_.clear();
  EXPECT_EQ(Photo(0).SizeText(), "40x20");
  EXPECT_EQ(Photo(1).SizeText(), "20x40");

  // Closing asks, saves every album and then closes.
  te_message_->Messages.clear();
  form_->close();
  // The close may finish after further events, so events are pumped until the window is hidden.
  ASSERT_TRUE(PumpUntil([&] { return !form_->isVisible(); }));
  ASSERT_EQ(te_message_->Messages.size(), 1u);
  EXPECT_EQ(te_message_->Messages[0].Text, "Changes have been made to photos would you like to save them?");
  // No album is left modified and both files hold the new sizes: the question was answered by
  // saving.
  EXPECT_FALSE(Manager().AnyAlbumModified());
  EXPECT_EQ(FileSize("p0.png"), "40x20");
  EXPECT_EQ(FileSize("p1.png"), "20x40");
}

// Checks that a save failing while closing keeps the window open and names the photo that failed.
TEST_F(CommandsWindowTest, AFailedSaveKeepsTheWindowOpenAndNamesThePhoto) {
  ASSERT_NO_FATAL_FAILURE(AddAlbumCollectionAndPhotos(1));
  Photos().SelectPhoto(0, ssLeft);
  AcceptNext();
  // A negative changes the image, so there is something to save.
  Trigger("actLabColorAdjustmentsNegative");
  ASSERT_TRUE(Photo(0).Modified);
  // The file cannot be replaced: a folder stands in its place.
  fs::remove(Path("photos/p0.png"));
  fs::create_directory(Path("photos/p0.png"));
  catalogue_box_->Messages.clear();
  form_->close();
  // The expected outcome is that nothing closes, which no condition can wait for; a fixed twenty
  // rounds of ten milliseconds gives the close its chance.
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(form_->isVisible());
  // The manager's Closing flag is cleared again after the failed save.
  EXPECT_FALSE(Manager().Closing);
  EXPECT_TRUE(Photo(0).Modified);
  // One message, naming the photo with the reason.
  ASSERT_EQ(catalogue_box_->Messages.size(), 1u);
  // The message must start with the header, a CRLF, then the photo's folder path and file name
  // followed by ": " and the reason, which is not checked.
  EXPECT_EQ(catalogue_box_->Messages.back().Text.rfind("The changes to these photos could not be saved:\r\n" +
                                                           form_->CurrentCollection()->FolderPath + "p0.png: ",
                                                       0),
            0u)
      << catalogue_box_->Messages.back().Text;
  // Undo All gives up the change: the window closes without asking.
  Trigger("actPhotoUndoAll");
  EXPECT_FALSE(Manager().AnyAlbumModified());
  te_message_->Messages.clear();
  // Nothing is left to save, so the close completes at once and asks nothing.
  form_->close();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(te_message_->Messages.empty());
}

// Checks Help, Homepage and About, and that the delivery commands reach their entry points or,
// when unset, tell the user.
TEST_F(CommandsWindowTest, HelpHomepageAboutAndTheCommandsStillToCome) {
  TriggerAsIs("actHelpHelp");
  // The help file does not exist yet, so nothing is opened and the user is told instead.
  EXPECT_TRUE(opened_.empty());
  ASSERT_EQ(te_message_->Messages.size(), 1u);
  EXPECT_EQ(te_message_->Messages[0].Text, "The help file " + AppPath() + "Pictova!.html was not found.");
  // With the file in place Help opens it; Homepage then opens the home page, both through the
  // recording opener.
  pictova::test::WriteFile(AppPath() + "Pictova!.html", "<html></html>");
  TriggerAsIs("actHelpHelp");
  TriggerAsIs("actHelpHomepage");
  EXPECT_EQ(opened_, (std::vector<std::string>{AppPath() + "Pictova!.html", kHomePage}));

  int abouts = 0;
  // About is replaced by a counter, so no window shows.
  form_->Commands().ShowAbout = [&] { ++abouts; };
  TriggerAsIs("actHelpAbout");
  EXPECT_EQ(abouts, 1);

  // The delivery commands reach their entry points.
  std::vector<int> shows;
  // The slideshow entry point records the contents value each command passes.
  form_->Commands().Delivery.LaunchSlideShow = [&](TMainForm&, int contents) { shows.push_back(contents); };
  // No menu has been opened: the commands run whatever their rules.
  for (const char* name : {"actToolsLaunchSlideshowSelectedAlbum", "actToolsLaunchSlideshowSelectedCollection",
                           "actToolsLaunchSlideshowSelectedPhotos",
                           "actToolsLaunchSlideshowSelectedPhotosInCollection"})
    form_->Action(name)->trigger();
  // Album, collection, selected photos and selected photos in collection pass 1, 0, 2 and 3 in
  // that order.
  EXPECT_EQ(shows, (std::vector<int>{1, 0, 2, 3}));
  te_message_->Messages.clear();
  // Every command has its standard entry point; one left unset tells the
  // user.
  const TDeliveryCommands standard = StandardDeliveryCommands();
  EXPECT_TRUE(standard.ArchivePhotos && standard.BurnPhotos && standard.EmailPhotos && standard.LaunchSlideShow &&
              standard.PrintPhotos && standard.PrintSetup);
  // An unset entry point makes its command show a message naming the command.
  form_->Commands().Delivery.ArchivePhotos = nullptr;
  form_->Action("actToolsArchivePhotos")->trigger();
  ASSERT_EQ(te_message_->Messages.size(), 1u);
  EXPECT_EQ(te_message_->Messages[0].Text, "Archive Photos is not available in this version.");
  // The standard ones open their dialogs over the window.
  form_->Commands().Delivery = standard;
  // Each standard command must open a modal dialog, identified by object name and parented to the
  // window.
  for (const auto& [action, dialog] : {std::pair{"actToolsArchivePhotos", "TArchiveForm"},
                                       std::pair{"actToolsEmailPhotos", "TEmailForm"},
                                       std::pair{"actFilePrint", "TPrintForm"}}) {
    std::string opened;
    // The answerer catches the modal dialog, records it, checks its parent and rejects it;
    // anything it did not expect lands in Unexpected.
    pictova::test::TModalAnswerer answerer([&](QDialog* d) {
      opened = d->objectName().toStdString();
      EXPECT_EQ(d->parentWidget(), form_.get());
      d->reject();
    });
    form_->Action(action)->trigger();
    EXPECT_EQ(opened, dialog);
    EXPECT_TRUE(answerer.Unexpected.empty());
  }
  // The scanner command is made visible before triggering; the last message must then be the
  // no-scanner text.
  form_->Action("actFileAddPhotoFromScanner")->setVisible(true);
  form_->Action("actFileAddPhotoFromScanner")->trigger();
  EXPECT_EQ(te_message_->Messages.back().Text, kNoScannerText);

  // Preferences on "General", slideshow settings on "Slideshow".
  std::vector<int> pages;
  // Two queued answers read which settings page each dialog opened on and cancel it.
  for (int i = 0; i < 2; ++i)
    answers_.push_back([&](TEditForm& dialog) {
      pages.push_back(dynamic_cast<TSettingsForm&>(dialog).tepgcPhoto->currentIndex());
      return false;
    });
  TriggerAsIs("actEditPreferences");
  TriggerAsIs("actToolsSlideshowSettings");
  // Preferences opens on page 0, slideshow settings on page 1.
  EXPECT_EQ(pages, (std::vector<int>{0, 1}));
}

// Print Setup sets up the program's one printer; Print then prints on that
// printer, as it was set up (here: landscape, into a PDF file).
TEST_F(CommandsWindowTest, PrintSetupSetsUpThePrinterThatPrintUses) {
  // The printed page is read back with pdfinfo; the test needs the tool.
  PICTOVA_REQUIRE_TOOL("pdfinfo");
  ASSERT_NO_FATAL_FAILURE(AddAlbumCollectionAndPhotos(1));
  Photos().SelectPhoto(0, ssLeft);
  // Answers each modal dialog as it comes, in turn.
  std::vector<std::string> dialogs;
  // Reassigned before each command, so one poll serves both Print Setup and Print with different
  // answers.
  std::function<void(QDialog*)> answer;
  // The dialog last answered; QPointer turns null when it is deleted, so a new dialog at the same
  // address is still answered.
  QPointer<QDialog> last;
  QTimer poll;
  poll.setInterval(10);
  // Every ten milliseconds the active modal widget is looked up; a new dialog is answered once,
  // through a zero-delay timer on the dialog itself so the answer runs inside its own modal loop.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (d == nullptr || d == last.data()) return;
    last = d;
    QTimer::singleShot(0, d, [&answer, d] { answer(d); });
  });
  poll.start();

  QPrinter* set_up = nullptr;
  // Page setup: records the printer it edits and clicks its Landscape radio button, ampersands
  // stripped from the label, then accepts.
  answer = [&](QDialog* d) {
    dialogs.push_back(d->metaObject()->className());
    if (auto* setup = qobject_cast<QPageSetupDialog*>(d)) {
      set_up = setup->printer();
      // As the user would: the dialog's own Landscape choice.
      for (QRadioButton* b : setup->findChildren<QRadioButton*>())
        if (b->text().remove(QLatin1Char('&')) == QStringLiteral("Landscape")) b->click();
    }
    d->accept();
  };
  TriggerAsIs("actFilePrintSetup");
  EXPECT_EQ(dialogs, std::vector<std::string>{"QPageSetupDialog"});
  // Print Setup must edit the window's own printer, not a copy.
  ASSERT_EQ(set_up, &form_->Printer());

  const std::string pdf = Path("printed.pdf").string();
  // Printing into a PDF file avoids any real printer and gives a file to inspect.
  form_->Printer().setOutputFormat(QPrinter::PdfFormat);
  form_->Printer().setOutputFileName(QString::fromStdString(pdf));
  QPrinter* printed_on = nullptr;
  dialogs.clear();
  // Print: records the printer its print dialog uses, then accepts each dialog.
  answer = [&](QDialog* d) {
    dialogs.push_back(d->metaObject()->className());
    if (auto* print = qobject_cast<QPrintDialog*>(d)) printed_on = print->printer();
    d->accept();
  };
  TriggerAsIs("actFilePrint");
  poll.stop();
  // A plain QDialog comes first, then the print dialog; both are accepted in turn.
  EXPECT_EQ(dialogs, (std::vector<std::string>{"QDialog", "QPrintDialog"}));
  EXPECT_EQ(printed_on, &form_->Printer());
  const auto info = pictova::test::Run({"/usr/bin/pdfinfo", pdf});
  ASSERT_TRUE(info.ok()) << info.err;
  // pdfinfo pads the page count; exactly one page was printed.
  EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << info.out;
  // Landscape: the page is wider than high.
  const std::size_t size = info.out.find("Page size:");
  ASSERT_NE(size, std::string::npos);
  double w = 0, h = 0;
  // Reads the width and height that follow "Page size:"; both fields must parse.
  ASSERT_EQ(std::sscanf(info.out.c_str() + size, "Page size: %lf x %lf", &w, &h), 2);
  EXPECT_GT(w, h) << info.out;
}

// Checks the About window's close button, shape and its closing by button or Escape.
TEST_F(CommandsWindowTest, TheAboutWindowShowsItsCloseButtonAndClosesWithItOrEscape) {
  TSplashScreenForm about(form_.get());
  // The close button is hidden until the window is shown modally.
  EXPECT_TRUE(about.tefxbtnClose->isHidden());
  // Runs inside ShowModal's loop once it starts, so visibility and flags are read on the shown
  // window before the button closes it.
  QTimer::singleShot(0, &about, [&] {
    EXPECT_EQ(about.windowTitle().toStdString(), "About");
    EXPECT_TRUE(about.tefxbtnClose->isVisible());
    EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
    about.tefxbtnClose->click();
  });
  EXPECT_EQ(about.ShowModal(), mrOk);
  // The window keeps a fixed 400 x 350 size.
  EXPECT_EQ(about.size(), QSize(400, 350));
  // Shaped: the corners are cut away, the picture, its line and the button
  // are inside the outline.
  const QRegion outline = about.mask();
  ASSERT_FALSE(outline.isEmpty());
  EXPECT_EQ(outline.boundingRect(), QRect(0, 0, 400, 350));
  for (const QPoint corner : {QPoint(0, 0), QPoint(399, 0), QPoint(0, 349), QPoint(399, 349)})
    EXPECT_FALSE(outline.contains(corner)) << corner.x() << "," << corner.y();
  // Midpoints of the top and left edges, the centre, a point near the bottom and the close
  // button's centre all lie inside the shape.
  for (const QPoint inside :
       {QPoint(200, 0), QPoint(0, 175), QPoint(200, 175), QPoint(200, 337), about.tefxbtnClose->geometry().center()})
    EXPECT_TRUE(outline.contains(inside)) << inside.x() << "," << inside.y();

  // Escape closes it as the close box of a window would; the key goes
  // where the window's focus is.
  QTimer::singleShot(0, &about, [&] {
    // Falls back to the window itself when nothing inside it has focus.
    QWidget* focused = about.focusWidget() != nullptr ? about.focusWidget() : &about;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(focused, &escape);
  });
  // If Escape did nothing, this closes the window after three seconds, so the modal loop cannot
  // hang the run.
  QTimer::singleShot(3000, &about, [&] { about.CloseClick(); });  // rather than hang
  EXPECT_EQ(about.ShowModal(), mrCancel);
}

// The window's own open-pictures dialog.
class PicturesDialogTest : public CommandsWindowTest {
 protected:
  // The real flag is set before Open, so the window is built with its own file dialog rather than
  // the fixture's picked files.
  void SetUp() override {
    PrepareFreshUser("cache/Pictova!");
    real_open_pictures_ = true;
    Open();
  }
};

// "Add Photos" opens in the user's pictures folder, then where the last
// photos came from: never in the folder the program was started in.
TEST_F(PicturesDialogTest, ItStartsInThePicturesFolderThenWhereTheLastPhotosCameFrom) {
  // A home directory inside the test folder with a Pictures folder, so the dialog's starting
  // folder is known and the user's real home is never touched.
  const std::string home = Path("home").string();
  fs::create_directories(home + "/Pictures");
  // The old values are kept so both variables can be restored, or unset again, after the loop.
  const std::string old_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_config = old_config != nullptr ? old_config : "";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  form_->findChild<QToolButton*>(QStringLiteral("tefxbtnAddAlbum"))->click();
  form_->findChild<QToolButton*>(QStringLiteral("tefxbtnAddCollection"))->click();
  ASSERT_NE(form_->CurrentCollection(), nullptr);
  MakePictures(2, "40x20", {"gradient:red-blue"}, "p", ".png");
  std::vector<std::string> started_in;
  // One add per picture made; each time the file dialog's starting folder is recorded before it is
  // steered to the picture.
  for (const std::string& file : chosen_) {
    pictova::test::TModalAnswerer answerer([&](QDialog* d) {
      auto* dialog = qobject_cast<QFileDialog*>(d);
      ASSERT_NE(dialog, nullptr);
      started_in.push_back(dialog->directory().absolutePath().toStdString());
      // As a user would: into the photos' folder, type the name, Enter.
      const QFileInfo picked(QString::fromStdString(file));
      // Moves into the picture's folder and types its name, then Enter in the name field, as a
      // user would.
      dialog->setDirectory(picked.absolutePath());
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(picked.fileName());
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
      QApplication::sendEvent(name, &enter);
    });
    // The add waits for the photo to be loaded.
    AddChosenPhotos([this] { Trigger("actFileAddPhotoFromFile"); });
  }
  ::setenv("HOME", old_home.c_str(), 1);
  if (old_config != nullptr)
    ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  // The first add starts in home/Pictures, the second in the folder the first photo came from.
  EXPECT_EQ(started_in, (std::vector<std::string>{home + "/Pictures", Path("photos").string()}));
  EXPECT_EQ(form_->CurrentCollection()->Photos.size(), 2u);
}

class ToolDialogsTest : public CommandsWindowTest {};

// Checks the field checks of the crop and resize dialogs and the resize dialog's kept aspect
// ratio.
TEST_F(ToolDialogsTest, CropAndResizeChecksAndTheAspectRatio) {
  TCropPhotoForm crop(nullptr, form_.get());
  crop.Init("Crop Photo");
  // "ab" and "x" are not integers; "-3" is accepted, so only Left and Bottom are named, in field
  // order, each ending in "\n\r".
  crop.teedtLeft->setText(QStringLiteral("ab"));
  crop.teedtTop->setText(QStringLiteral("-3"));
  crop.teedtBottom->setText(QStringLiteral("x"));
  EXPECT_EQ(crop.GetErrors(), "Left must contain a integer value.\n\rBottom must contain a integer value.\n\r");

  TAlbumPhoto photo;
  photo.Height = 480;
  // A 640 x 480 photo; the dialog starts with its width.
  photo.SetWidth(640);
  TPhotoResizeForm resize(nullptr, form_.get());
  resize.Init("Photo Resize", photo);
  EXPECT_EQ(resize.teedtWidth->text(), QStringLiteral("640"));
  resize.tefxcbAspectRatio->setChecked(true);
  resize.teedtWidth->setText(QStringLiteral("320"));
  // With the ratio kept, a width of 320 gives a height of 320 × 480 / 640 = 240.
  resize.WidthKeyUp();
  EXPECT_EQ(resize.teedtHeight->text(), QStringLiteral("240"));
  EXPECT_EQ(resize.GetErrors(), "");
  resize.tecbfxInterpolated->setChecked(true);
  // Interpolated resizing needs a filter and a destination format; resize errors end in "\r\n",
  // not the crop dialog's "\n\r".
  EXPECT_EQ(resize.GetErrors(), "Filter must contain a value.\r\nDestination Format must contain a value.\r\n");
  resize.tefxcbFilter->setCurrentIndex(4);
  resize.tefxcbDestinationFormat->setCurrentIndex(5);
  // Values() reports the combo indices as chosen.
  const TResizeValues values = resize.Values();
  EXPECT_EQ(values.Filter, 4);
  EXPECT_EQ(values.Format, 5);
  EXPECT_EQ(resize.GetErrors(), "");
}

// Checks the field checks and defaults of the collection, export, rename, search and settings
// dialogs.
TEST_F(ToolDialogsTest, CollectionExportRenameSearchAndSettingsDialogs) {
  ASSERT_NO_FATAL_FAILURE(AddAlbumCollectionAndPhotos(1));
  auto& collections = *Manager().CollectionEditor;
  // Passing false puts "Sub" under the current collection, true puts "Other" at the root; tree
  // indices are then Untitled 0, Sub 1, Other 2.
  ASSERT_TRUE(collections.AddCollection("Sub", "", false));  // under "Untitled"
  ASSERT_TRUE(collections.AddCollection("Other", "", true));

  // Moving "Untitled" (0): neither it nor "Sub" (1) may take it.
  TSelectCollectionForm select(nullptr, form_.get());
  // Moving collection 0 with 0 preselected is refused, and so is its own child Sub.
  select.Init("Select Collection", collections.Tree(), 0, 0);
  EXPECT_EQ(select.GetErrors(), "SubCollection must be different than moving Collection.\n\r");
  select.tetvCollections->setCurrentItem(select.tetvCollections->topLevelItem(0)->child(0));
  EXPECT_EQ(select.SelectedIndex(), 1);
  EXPECT_NE(select.GetErrors(), "");
  // Other, outside the moving collection's branch, is accepted and reported as index 2.
  select.tetvCollections->setCurrentItem(select.tetvCollections->topLevelItem(1));
  EXPECT_EQ(select.GetErrors(), "");
  EXPECT_EQ(select.SelectedIndex(), 2);
  TSelectCollectionForm photos_target(nullptr, form_.get());
  // A moving index of -1, as when moving photos, lets any collection be chosen.
  photos_target.Init("Select Collection", collections.Tree(), 0, -1);
  EXPECT_EQ(photos_target.GetErrors(), "");

  TExportForm exporting(nullptr, form_.get());
  exporting.Init("Export Photos");
  EXPECT_EQ(exporting.tefxcbContents->currentText(), QStringLiteral("Selected Photos"));
  // A directory of spaces alone counts as empty.
  exporting.teedtSelectDirectory->setText(QStringLiteral("   "));
  EXPECT_EQ(exporting.GetErrors(), "Directory must contain a value.\n\r");

  TEditRenamePhotoForm rename(nullptr, form_.get());
  rename.Init("Rename Photos");
  // Each button appends its token: album, dash, number gives "%A-%N".
  rename.tefxbtnAlbum->click();
  rename.tefxbtnDash->click();
  rename.tefxbtnNumber->click();
  EXPECT_EQ(rename.Values().Pattern, "%A-%N");
  EXPECT_EQ(rename.Values().Choice, TPhotoChoice::pcSelectedCollection);
  // Clear empties the name, which is then refused.
  rename.tefxbtnClear->click();
  EXPECT_EQ(rename.GetErrors(), "Name must contain a value.\n\r");

  // Search by year in the date, in the current collection.
  form_->CurrentAlbum()->Collections.at(0)->Photos.at(0)->Date = 40000;  // 07/06/2009
  TSearchPhotoForm search(nullptr, form_.get());
  search.Init("Search For Photos");
  // The dialog's search is wired to the photo editor's search.
  search.Search = [this](const TSearchValues& v) { return Photos().SearchPhotos(v); };
  // The year text matches no photo until the date is included in the search, when the single photo
  // is listed by collection and name.
  search.teedtTextToFind->setText(QStringLiteral("2009"));
  search.FindClick();
  EXPECT_EQ(search.tememResults->toPlainText(), QString());
  search.tefxcbDate->setChecked(true);
  search.FindClick();
  EXPECT_EQ(search.tememResults->toPlainText(), QStringLiteral("Collection: Untitled - Photo: p0.png"));

  // The settings dialog keeps a stored value that is not among the choices.
  TSettingsManager& settings = *form_->SettingsManager();
  // A stored effect the dialog does not list.
  settings.SlideShow().Effect = "no such effect";
  // The callback stands in for the user: it checks the opening page, the effect combo left with no
  // choice (index -1), the background colour as a named colour with a coloured icon, then changes
  // the colour and sender's name and presses OK.
  TSettingsDialog dialog(form_.get(), [](TEditForm& f) {
    auto& form = dynamic_cast<TSettingsForm&>(f);
    EXPECT_EQ(form.tepgcPhoto->currentIndex(), 1);
    EXPECT_EQ(form.tefxcbEffects->currentIndex(), -1);
    // The background colour shows as a colour, not as "clBlack".
    QComboBox* colours = form.tefxcbBackgroundColor;
    EXPECT_EQ(colours->currentText(), QStringLiteral("Black"));
    EXPECT_EQ(colours->itemIcon(colours->currentIndex()).pixmap(24, 12).toImage().pixelColor(5, 5), QColor(Qt::black));
    colours->setCurrentIndex(colours->findText(QStringLiteral("Navy")));
    EXPECT_EQ(colours->itemIcon(colours->currentIndex()).pixmap(24, 12).toImage().pixelColor(5, 5), QColor(0, 0, 0x80));
    form.teedtSendersName->setText(QStringLiteral("Ann"));
    f.tebtnOKClick();
    return f.ModalResult();
  });
  // EditPreferences opens on page 1; OK saves the colour as "clNavy" and the sender's name, and
  // leaves the unlisted effect as it was stored.
  EXPECT_TRUE(settings.EditPreferences(1, dialog));
  EXPECT_EQ(settings.SlideShow().BackgroundColor, "clNavy");
  EXPECT_EQ(settings.SlideShow().Effect, "no such effect");
  EXPECT_EQ(settings.General().SendersName, "Ann");
}

// A rename pattern with a folder in it is refused with a message and the
// dialog stays open; nothing is renamed (no hidden ".._renamed_1.png").
TEST_F(ToolDialogsTest, RenamePatternsWithFolderPartsAreRefused) {
  ASSERT_NO_FATAL_FAILURE(AddAlbumCollectionAndPhotos(1));
  // A parent folder, a subfolder and a backslash path are all refused.
  for (const char* pattern : {"../renamed_%N", "sub/x%N", "..\\x%N"}) {
    SCOPED_TRACE(pattern);
    std::vector<std::string> shown;
    // The refusal comes as a modal message box; its labels are collected and it is accepted.
    pictova::test::TModalAnswerer answerer([&](QDialog* box) {
      for (QLabel* label : box->findChildren<QLabel*>()) shown.push_back(label->text().toStdString());
      box->accept();
    });
    int result = -1;
    // Types the pattern and presses OK; a result still mrNone means the dialog refused to close,
    // and false then cancels it.
    answers_.push_back([&](TEditForm& dialog) {
      dialog.findChild<QLineEdit*>(QStringLiteral("teedtName"))->setText(QString::fromUtf8(pattern));
      dialog.tebtnOKClick();
      result = dialog.ModalResult();
      return false;
    });
    Trigger("actToolsRenamePhotos");
    EXPECT_EQ(result, int(mrNone));
    EXPECT_NE(std::find(shown.begin(), shown.end(), kRenameFolderPartText), shown.end());
    // The photo keeps its name and its file stays where it was.
    EXPECT_EQ(Photo(0).FileName(), "p0.png");
    EXPECT_TRUE(fs::exists(Path("photos/p0.png")));
  }
}

TEST_F(ToolDialogsTest, RedEyeDialogAppliesOnlyToASelectedRegion) {
  // The form takes the message box; the reference keeps the recorded messages readable afterwards.
  auto box = std::make_unique<TRecordingMessageBox>();
  TRecordingMessageBox& messages = *box;
  TRedEyeReductionForm red(std::move(box), form_.get());
  red.Init("Red Eye Reduction");
  EXPECT_EQ(red.size(), QSize(600, 453));
  // A 40 x 30 colour image filled with one colour, so any change to a pixel would show.
  red.Image().NewImage(40, 30, pictova::imaging::ifColor24, nullptr, 0, 0);
  red.Image().FillWithColor(0xC81E28);
  // Apply outside select mode and Apply with no region both refuse, each with a message; the
  // second is the region message and the pixel keeps its colour.
  red.ApplyClick();  // not in select mode
  red.SelectClick();
  red.ApplyClick();  // no region yet
  EXPECT_EQ(red.Image().GetPixel(20, 15), 0xC81E28u);
  ASSERT_EQ(messages.Messages.size(), 2u);
  EXPECT_EQ(messages.Messages[1].Text, kRegionNotSelectedText);
  // Select mode drags a rubber band with an inscribed ellipse to mark the eye.
  EXPECT_EQ(red.imgsbPreview->MouseMode(), pictova::imaging::mmRubberband);
  EXPECT_TRUE(red.imgsbPreview->RubberbandSettings().InscribedEllipse);

  // Through the command: OK hands the dialog's image back as one change.
  ASSERT_NO_FATAL_FAILURE(AddAlbumCollectionAndPhotos(1));
  Photos().SelectPhoto(0, ssLeft);
  // The answer darkens one pixel of the dialog's image and accepts; the photo must take that image
  // as a single history entry.
  answers_.push_back([](TEditForm& dialog) {
    auto& form = dynamic_cast<TRedEyeReductionForm&>(dialog);
    EXPECT_EQ(form.windowTitle().toStdString(), "Red Eye Reduction");
    EXPECT_EQ(form.Image().GetWidth(), 40);
    form.Image().SetPixel(20, 10, 0x000000);
    return true;
  });
  Trigger("actLabRedEyeReduction");
  EXPECT_TRUE(Photo(0).Modified);
  EXPECT_EQ(Photo(0).History.size(), 1u);
  EXPECT_EQ(Photo(0).Graphic->GetPixel(20, 10), 0x000000u);
}

class ReopenedWindowTest : public CommandsWindowTest {};

// Checks that a photo stored in the database is saved there while its file stays unchanged, and is
// read back from the database after a restart.
TEST_F(ReopenedWindowTest, AStoredPhotoIsSavedIntoTheDatabaseAndItsFileLeftAlone) {
  ASSERT_NO_FATAL_FAILURE(AddAlbumCollectionAndPhotos(2));
  // Photo 1 then photo 0 with Ctrl: both are selected for the backup.
  Photos().SelectPhoto(1, ssLeft);
  Photos().SelectPhoto(0, ssLeft | ssCtrl);
  // Photo 1 into the database, then changed: saving writes the column and
  // leaves the file alone.
  Trigger("actFileBackupPhotos");
  ASSERT_TRUE(PumpUntil([&] { return !Photos().LoadersRunning(); }));
  QApplication::processEvents();
  ASSERT_TRUE(Photo(1).IsStored);
  // Both files' bytes before the edits, to prove saving left them alone.
  const std::string stored_file = pictova::test::ReadFile(Path("photos/p1.png"));
  const std::string file0 = pictova::test::ReadFile(Path("photos/p0.png"));
  Photos().SelectPhoto(1, ssLeft);
  AcceptNext();
  // A half turn keeps 40 x 20; the quarter turn after it gives 20 x 40.
  Trigger("actPhotoRotate180");
  AcceptNext();
  Trigger("actPhotoRotate90CCW");
  EXPECT_EQ(Photo(1).SizeText(), "20x40");
  EXPECT_EQ(Photo(0).SizeText(), "40x20");

  // Save All writes every modified photo; the stored one goes into its database column, so neither
  // file changes.
  Trigger("actFileSaveAllPhotos");
  EXPECT_FALSE(Manager().AnyAlbumModified());
  EXPECT_EQ(pictova::test::ReadFile(Path("photos/p1.png")), stored_file);
  EXPECT_EQ(pictova::test::ReadFile(Path("photos/p0.png")), file0);
  // After reopening the size and stored flag come from the catalogue, not from memory.
  ASSERT_NO_FATAL_FAILURE(Reopen());
  EXPECT_TRUE(Photo(1).IsStored);
  EXPECT_FALSE(Photo(1).Modified);
  EXPECT_EQ(Photo(0).SizeText(), "40x20");
  EXPECT_EQ(Photo(1).SizeText(), "20x40");
  // The image comes from the Graphic column, turned.
  Photos().SelectPhoto(1, ssLeft);
  QApplication::processEvents();
  ASSERT_TRUE(Photo(1).Graphic);
  EXPECT_EQ(Photo(1).Graphic->GetWidth(), 20);
}

}  // namespace
