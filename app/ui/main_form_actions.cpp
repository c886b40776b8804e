// The main window's actions, menus and toolbars.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "app/editors/photo_editor.h"
#include "app/model/album_manager.h"
#include "app/settings/settings_manager.h"
#include "app/ui/artwork.h"
#include "app/ui/font_configuration.h"
#include "app/ui/image_list.h"
#include "app/ui/image_scroll_box.h"
#include "app/ui/main_form.h"
#include "app/ui/panel.h"
#include "app/ui/photo_property_form.h"
#include "app/ui/system_colors.h"
#include "imaging/image_manager.h"

namespace pictova::app::ui {

namespace {

// Menu paths join their levels with "|"; a null action name is a separator.
// Group 0 is a plain command, -1 a self-checking one outside any group.
struct TActionEntry {
  // Menu path such as "&Edit|So&rt Photos"; its first level before any "|" names the menu bar
  // entry, and entries with equal paths appear in table order.
  const char* path;
  // Object name the action is created and looked up by; null makes the entry a separator in its
  // path's menu.
  const char* name;
  // Menu text in UTF-8, with "&" marking the mnemonic letter.
  const char* text;
  // 0 for a plain command, kCheck for a checkable action with no group, and any positive number
  // for an exclusive group shared by every entry with that number.
  int group;
};

// Any nonzero group makes the action checkable, but only positive ones join a QActionGroup, so -1
// toggles on its own.
constexpr int kCheck = -1;

// The property that holds a submenu entry's path.
constexpr const char* kSubMenuPath = "pictovaMenuPath";

// The order here is the menu order: each top-level menu appears where its first entry is, and each
// submenu takes the position of the first entry under its path. CreateActions, FillMenu and
// UpdateSubMenus all walk this same table.
const TActionEntry kActions[] = {
    {"&File", "actFileCreateAlbum", "&Create Album...", 0},
    {"&File", "actFileAddCollection", "&Add Collection...", 0},
    {"&File|Add &Photos", "actFileAddPhotoFromFile", "&From File...", 0},
    {"&File|Add &Photos", "actFileAddPhotoFromScanner", "F&rom Scanner", 0},
    {"&File", nullptr, nullptr, 0},
    {"&File", "actFileEditAlbum", "E&dit Album...", 0},
    {"&File", "actFileEditCollection", "Ed&it Collection...", 0},
    {"&File", "actFileEditPhoto", "Edi&t Photo", 0},
    {"&File", nullptr, nullptr, 0},
    {"&File|L&ock", "actFileLockAlbum", "&Album", 0},
    {"&File|L&ock", "actFileLockCollection", "&Category", 0},
    {"&File|L&ock", "actFileLockPhoto", "&Photo", 0},
    {"&File|&Unlock", "actFileUnlockAlbum", "&Album", 0},
    {"&File|&Unlock", "actFileUnlockCollection", "&Category", 0},
    {"&File|&Unlock", "actFileUnlockPhoto", "&Photo", 0},
    {"&File", nullptr, nullptr, 0},
    {"&File", "actFileDeleteAlbum", "De&lete Album", 0},
    {"&File", "actFileDeleteCollection", "D&elete Collection...", 0},
    {"&File", "actFileDeletePhoto", "Delete P&hoto", 0},
    {"&File", nullptr, nullptr, 0},
    {"&File", "actFileSavePhotos", "&Save Album Photo Changes", 0},
    {"&File", "actFileSaveAllPhotos", "Sa&ve All Album Photo Changes", 0},
    {"&File", "actFileBackupPhotos", "&Backup Album Photos Into Database", 0},
    {"&File", nullptr, nullptr, 0},
    {"&File", "actFilePrint", "Pri&nt", 0},
    {"&File", "actFilePrintSetup", "P&rint Setup...", 0},
    {"&File", "actFileSelectScanner", "Select Scanner...", 0},
    {"&File", nullptr, nullptr, 0},
    {"&File", "actFileExit", "E&xit", 0},

    {"&Edit", "actEditSearch", "S&earch For Photos", 0},
    {"&Edit", nullptr, nullptr, 0},
    {"&Edit|&Sort Albums", "actEditSortAlbumsSortBackward", "&Up", 0},
    {"&Edit|&Sort Albums", "actEditSortAlbumsSortForward", "&Down", 0},
    {"&Edit|&Sort Albums", "actEditSortAlbumsByName", "&By Name", 0},
    {"&Edit|S&ort Collections", "actEditSortCollectionsSortBackward", "&Up", 0},
    {"&Edit|S&ort Collections", "actEditSortCollectionsSortForward", "&Down", 0},
    {"&Edit|S&ort Collections", "actEditSortCollectionsByName", "&By Name", 0},
    {"&Edit|So&rt Photos", "actEditSortPhotosSortBackward", "&Backward", 0},
    {"&Edit|So&rt Photos", "actEditSortPhotosSortForward", "&Forward", 0},
    {"&Edit|So&rt Photos", "actEditSortPhotosByDate", "By &Date", 0},
    {"&Edit|So&rt Photos", "actEditSortPhotosByFilename", "B&y Filename", 0},
    {"&Edit|So&rt Photos", "actEditSortPhotosByFileDate", "By F&ile Date", 0},
    {"&Edit|So&rt Photos", "actEditSortPhotosByModifiedDate", "By &Modified Date", 0},
    {"&Edit|So&rt Photos", "actEditSortPhotosByName", "By &Name", 0},
    {"&Edit|So&rt Photos", "actEditSortPhotosByRating", "By &Rating", 0},
    {"&Edit|So&rt Photos", "actEditSortPhotosBySize", "By &Size (KB)", 0},
    {"&Edit", nullptr, nullptr, 0},
    {"&Edit|&Move Collection...", "actEditMoveCollectionAsRootCollection", "&As Root Category", 0},
    {"&Edit|&Move Collection...", "actEditMoveCollectionAsSubCollection", "A&s SubCategory...", 0},
    {"&Edit", "actEditMovePhotos", "Mo&ve Photos...", 0},
    {"&Edit", nullptr, nullptr, 0},
    {"&Edit", "actEditPreferences", "&Preferences", 0},

    {"&View|Mo&use Mode", "actViewMouseModeDefault", "&Default", 2},
    {"&View|Mo&use Mode", "actViewMouseModeDrag", "D&rag", 2},
    {"&View|Mo&use Mode", "actViewMouseModeSelect", "&Select", 2},
    {"&View", "actViewCenterPhoto", "&Center Photo", kCheck},
    {"&View|&Thumbnail Layout", "actViewThumbnailLayoutHorizontal", "&Horizontal", 1},
    {"&View|&Thumbnail Layout", "actViewThumbnailLayoutVertical", "&Vertical", 1},
    {"&View|&Show/Hide", "actViewShowHideBrowserPane", "&Browser Pane", kCheck},
    {"&View|&Show/Hide", "actViewShowHidePreviewPane", "&Preview Pane", kCheck},
    {"&View|&Show/Hide", "actViewShowHideThumbnailPane", "&Thumbnail Pane", kCheck},
    {"&View|&Show/Hide", "actViewShowHideMainToolbar", "&Main Toolbar", kCheck},
    {"&View|&Show/Hide", "actViewShowHidePreviewToolbar", "P&review Toolbar", kCheck},
    {"&View|&Show/Hide", "actViewShowHidePhotoProperites", "P&hoto Properties", kCheck},
    {"&View|&Show/Hide", "actViewShowHidePhotoHeader", "Ph&oto Header", kCheck},
    {"&View|&Show/Hide", "actViewShowHidePhotoFooter", "Photo &Footer", kCheck},
    {"&View", nullptr, nullptr, 0},
    {"&View", "actViewActualSize", "&Actual Size", 3},
    {"&View", "actViewFitToHeight", "&Fit To Height", 3},
    {"&View", "actViewFitToPage", "F&it To Page", 3},
    {"&View", "actViewFitToWidth", "Fit T&o Width", 3},
    {"&View", nullptr, nullptr, 0},
    {"&View", "actViewZoomIn", "&Zoom In", 0},
    {"&View", "actViewZoomOut", "Zoo&m Out", 0},
    {"&View", "actViewZoomToSelection", "Zoom To S&election", 0},
    {"&View", nullptr, nullptr, 0},
    {"&View", "actViewRefreshThumbnails", "&Refresh Thumbnails", 0},

    {"&Photo", "actPhotoUndo", "&Undo Last Photo Change", 0},
    {"&Photo", "actPhotoUndoAll", "U&ndo All Photo Changes", 0},
    {"&Photo", nullptr, nullptr, 0},
    {"&Photo", "actPhotoCopyToClipboard", "&Copy To Clipboard", 0},
    {"&Photo", nullptr, nullptr, 0},
    {"&Photo", "actPhotoSelectAll", "&Select All", 0},
    {"&Photo", "actPhotoDeselect", "&Deselect", 0},
    {"&Photo", "actPhotoClearSelections", "C&lear Selections", 0},
    {"&Photo", nullptr, nullptr, 0},
    {"&Photo", "actPhotoCrop", "Cr&op", 0},
    {"&Photo", "actPhotoResize", "R&esize", 0},
    {"&Photo|&Rotate", "actPhotoRotate180", "&180\xC2\xB0", 0},
    {"&Photo|&Rotate", "actPhotoRotate90CW", "&90\xC2\xB0 CW", 0},
    {"&Photo|&Rotate", "actPhotoRotate90CCW", "9&0\xC2\xB0 CCW", 0},
    {"&Photo|&Rotate", "actPhotoRotateArbitrary", "&Arbitrary...", 0},
    {"&Photo|&Rotate", "actPhotoRotateFlipHorizontal", "&Flip Horizontal", 0},
    {"&Photo|&Rotate", "actPhotoRotateFlipVertical", "F&lip Vertical", 0},
    {"&Photo|S&hear", "actPhotoShearHorizontal", "&Horizontal", 0},
    {"&Photo|S&hear", "actPhotoShearVertical", "&Vertical", 0},

    {"&Lab|&Color Adjustments|&Brightness", "actLabColorAdjustmentsBrightnessDecrease", "&Decrease", 0},
    {"&Lab|&Color Adjustments|&Brightness", "actLabColorAdjustmentsBrightnessIncrease", "&Increase", 0},
    {"&Lab|&Color Adjustments|C&ontrast", "actLabColorAdjustmentsContrastDecrease", "&Decrease", 0},
    {"&Lab|&Color Adjustments|C&ontrast", "actLabColorAdjustmentsContrastIncrease", "&Increase", 0},
    {"&Lab|&Color Adjustments", "actLabColorAdjustmentsConvertToGray", "&Convert To Gray", 0},
    {"&Lab|&Color Adjustments", "actLabColorAdjustmentsGamma", "&Gamma", 0},
    {"&Lab|&Color Adjustments", "actLabColorAdjustmentsNegative", "&Negative", 0},
    {"&Lab|&Blur", "actLabBlurAverage", "&Average", 0},
    {"&Lab|&Blur", "actLabBlurBartlett", "Ba&rtlett", 0},
    {"&Lab|&Blur", "actLabBlurBlur", "&Blur", 0},
    {"&Lab|&Blur", "actLabBlurGaussian", "&Gaussian", 0},
    {"&Lab|&Blur", "actLabBlurMore", "&More", 0},
    {"&Lab|&Blur", "actLabBlurSmooth", "Sm&ooth", 0},
    {"&Lab|&Blur", "actLabBlurSoftly", "&Softly", 0},
    {"&Lab|E&dges", "actLabEdgesEdgeDetection", "&Edge Detection", 0},
    {"&Lab|E&dges", "actLabEdgesEdgeDetectionStrong", "E&dge Detection Strong", 0},
    {"&Lab|E&dges", "actLabEdgesEdgeDetectionWeak", "Ed&ge Detection Weak", 0},
    {"&Lab|E&dges", "actLabEdgesLaplacianHV", "L&aplacian HV", 0},
    {"&Lab|E&dges", "actLabEdgesLaplacianOmni", "Laplac&ian Omni", 0},
    {"&Lab|E&dges", "actLabEdgesManHildreth", "&Man Hildreth", 0},
    {"&Lab|E&dges", "actLabEdgesPrewitt", "&Prewitt", 0},
    {"&Lab|E&dges", "actLabEdgesSobelPass", "&Sobel Pass", 0},
    {"&Lab|E&dges", "actLabEdgesEdgeEnhance", "Edge E&nhance", 0},
    {"&Lab|E&dges", "actLabEdgesGlowingEdge", "G&lowing Edge", 0},
    {"&Lab|E&dges", "actLabEdgesEtch", "Et&ch", 0},
    {"&Lab|E&dges", "actLabEdgesTraceContour", "&Trace Contour", 0},
    {"&Lab|E&mboss", "actLabEmbossColor", "&Color", 0},
    {"&Lab|E&mboss", "actLabEmbossDark", "&Dark", 0},
    {"&Lab|E&mboss", "actLabEmbossEmboss", "&Emboss", 0},
    {"&Lab|E&mboss", "actLabEmbossLight", "&Light", 0},
    {"&Lab|E&mboss", "actLabEmbossMedium", "&Medium", 0},
    {"&Lab|&Sharpen", "actLabSharpenDirectional", "&Directional", 0},
    {"&Lab|&Sharpen", "actLabSharpenLess", "&Less", 0},
    {"&Lab|&Sharpen", "actLabSharpenMore", "&More", 0},
    {"&Lab|&Sharpen", "actLabSharpenNormal", "&Normal", 0},
    {"&Lab|&Sharpen", "actLabSharpenSharpen", "&Sharpen", 0},
    {"&Lab|&Sharpen", "actLabSharpenUnsharpMask", "&Unsharp Mask", 0},
    {"&Lab|&Effects", "actLabEffectsDespeckle", "&Despeckle", 0},
    {"&Lab|&Effects", "actLabEffectsGlow", "&Glow", 0},
    {"&Lab|&Effects", "actLabEffectsJittery", "&Jittery", 0},
    {"&Lab|&Effects", "actLabEffectsPattern", "Pa&ttern", 0},
    {"&Lab|&Effects", "actLabEffectsSandy", "&Sandy", 0},
    {"&Lab|&Effects", "actLabEffectsWaggle", "&Waggle", 0},
    {"&Lab", nullptr, nullptr, 0},
    {"&Lab", "actLabRedEyeReduction", "&Red Eye Reduction", 0},

    {"&Tools", "actToolsArchivePhotos", "&Archive Photos...", 0},
    {"&Tools", "actToolsBurnPhotosToCDDVD", "&Burn Photos to CD/DVD...", 0},
    {"&Tools", "actToolsEmailPhotos", "E&mail Photos...", 0},
    {"&Tools", "actToolsExportPhotos", "&Export Photos...", 0},
    {"&Tools", "actToolsRenamePhotos", "&Rename Photos...", 0},
    {"&Tools|Se&t Wallpaper", "actToolsSetWallpaperCenter", "&Stretch", 0},
    {"&Tools|Se&t Wallpaper", "actToolsSetWallpaperTiled", "&Tiled", 0},
    {"&Tools|&Launch Slideshow", "actToolsLaunchSlideshowSelectedAlbum", "&Selected Album", 0},
    {"&Tools|&Launch Slideshow", "actToolsLaunchSlideshowSelectedCollection", "S&elected Collection", 0},
    {"&Tools|&Launch Slideshow", "actToolsLaunchSlideshowSelectedPhotos", "Se&lected Photos", 0},
    {"&Tools|&Launch Slideshow", "actToolsLaunchSlideshowSelectedPhotosInCollection", "Sele&cted Photos In Collection",
     0},
    {"&Tools", nullptr, nullptr, 0},
    {"&Tools", "actToolsSlideshowSettings", "&Slideshow Settings...", 0},

    {"&Help", "actHelpHelp", "&Help", 0},
    {"&Help", "actHelpAbout", "&About", 0},
    {"&Help", "actHelpHomepage", "H&omepage", 0},
};

// Main toolbar, left to right: caption, hint, glyph, colour, and the menu
// command that shows the same picture; a null caption is a divider.
struct TToolEntry {
  // Text shown under the icon; null makes the entry a divider and leaves every other field unread.
  const char* caption;
  // Tooltip text.
  const char* hint;
  // Letters drawn into both the 32 pixel button icon and the 16 pixel menu icon.
  const char* glyph;
  // Colour for the glyph as 0xRRGGBB, passed to QColor::fromRgb.
  QRgb color;
  // Name of a kActions entry that receives the 16 pixel icon; it must exist, because
  // CreateToolBars calls setIcon on the result of Action() without a check.
  const char* menu_action;
};

// Order here is left-to-right button order, and only the non-divider entries each make one button.
const TToolEntry kMainTools[] = {
    {"Create", "Create Album", "A+", 0x3169C6, "actFileCreateAlbum"},
    {"Add Collection", "Add Collection", "C+", 0x3169C6, "actFileAddCollection"},
    {"Add Photos", "Add Photos From File", "P+", 0x3169C6, "actFileAddPhotoFromFile"},
    {"Print", "Print", "Pr", 0x5A5A5A, "actFilePrint"},
    {nullptr, nullptr, nullptr, 0, nullptr},
    {"Search", "Search For Photos", "?", 0x2E8B57, "actEditSearch"},
    {"Preferences", "Preferences", "Pf", 0x5A5A5A, "actEditPreferences"},
    {nullptr, nullptr, nullptr, 0, nullptr},
    {"Undo", "Undo Last Photo Change", "U", 0xB8860B, "actPhotoUndo"},
    {"Save", "Save Album Photo Changes", "S", 0xB8860B, "actFileSavePhotos"},
    {"DB Store", "Backup Album Photos Into Database", "DB", 0xB8860B, "actFileBackupPhotos"},
    {nullptr, nullptr, nullptr, 0, nullptr},
    {"Archive", "Archive Photos", "Z", 0x8B4513, "actToolsArchivePhotos"},
    {"Burn CD/DVD", "Burn Photos to CD/DVD", "CD", 0x8B4513, "actToolsBurnPhotosToCDDVD"},
    {"Email", "Email Photos", "@", 0x8B4513, "actToolsEmailPhotos"},
    {"Export", "Export Photos", "Ex", 0x8B4513, "actToolsExportPhotos"},
    {"Rename", "Rename Photos", "Rn", 0x8B4513, "actToolsRenamePhotos"},
    {"Slideshow", "Launch Slideshow For Selected Photos In Collection", "\xE2\x96\xB6", 0xC0392B,
     "actToolsLaunchSlideshowSelectedPhotosInCollection"},
};

// Preview toolbar: hint, glyph, the action it runs (null: run by its own command).
struct TPreviewEntry {
  // Tooltip text; null makes the entry a separator.
  const char* hint;
  // Text drawn into the 16 pixel icon in SkinAccentColor.
  const char* glyph;
  // When set, the button triggers this action and follows its enabled state; when null,
  // CreateToolBars connects nothing.
  const char* action;
};

// Order here is the preview toolbar's button order.
const TPreviewEntry kPreviewTools[] = {
    {"Default Mouse Mode", "\xE2\x86\x96", "actViewMouseModeDefault"},
    {"Drag Mouse Mode", "\xE2\x9C\x8B", "actViewMouseModeDrag"},
    {"Select Mouse Mode", "\xE2\x96\xA1", "actViewMouseModeSelect"},
    {nullptr, nullptr, nullptr},
    {"Zoom Out", "-", "actViewZoomOut"},
    {"Zoom In", "+", "actViewZoomIn"},
    {"Zoom To Selection", "\xE2\x96\xA3", "actViewZoomToSelection"},
    {nullptr, nullptr, nullptr},
    {"Rotate 90\xC2\xB0 CW", "\xE2\x86\xBB", nullptr},
    {"Rotate 90\xC2\xB0 CCW", "\xE2\x86\xBA", nullptr},
    {nullptr, nullptr, nullptr},
    {"Red Eye Reduction", "\xE2\x97\x89", nullptr},
};

}  // namespace

// Actions are created in table order. The map gives each positive group number one QActionGroup,
// made the first time that number is seen, so groups 1, 2 and 3 each become one exclusive group.
void TMainForm::CreateActions() {
  // Keyed by group number; entries start as null pointers through operator[].
  std::map<int, QActionGroup*> groups;
  for (const TActionEntry& e : kActions) {
    // Separator rows carry no action; FillMenu adds their separators straight from the table.
    if (e.name == nullptr) continue;
    // Parented to actmanMain, which owns the action, so nothing here deletes it.
    auto* action = new QAction(QString::fromUtf8(e.text), actmanMain);
    action->setObjectName(QString::fromLatin1(e.name));
    // This is the lookup Action() and the later methods rely on, so it must happen before any
    // connect below.
    actions_by_name_.emplace(e.name, action);
    // Covers both kCheck and the grouped modes.
    if (e.group != 0) action->setCheckable(true);
    if (e.group > 0) {
      QActionGroup*& group = groups[e.group];
      // A new QActionGroup is exclusive by default, so checking one mouse mode, layout or zoom
      // mode unchecks the others of its number.
      if (group == nullptr) group = new QActionGroup(actmanMain);
      group->addAction(action);
    }
  }
  // The scanner commands stay hidden.
  Action("actFileAddPhotoFromScanner")->setVisible(false);
  // Hidden actions also count as unavailable in UpdateSubMenus, so a submenu whose commands are
  // all hidden is shown disabled.
  Action("actFileSelectScanner")->setVisible(false);

  // triggered passes the checked state, which this lambda ignores.
  connect(Action("actFileExit"), &QAction::triggered, this, [this] { close(); });
  connect(Action("actViewShowHideBrowserPane"), &QAction::triggered, this,
          [this](bool checked) { ShowHideBrowserPane(checked); });
  connect(Action("actViewShowHidePreviewPane"), &QAction::triggered, this,
          [this](bool checked) { ShowHidePreviewPane(checked); });
  connect(Action("actViewShowHideThumbnailPane"), &QAction::triggered, this,
          [this](bool checked) { ShowHideThumbnailPane(checked); });
  connect(Action("actViewShowHideMainToolbar"), &QAction::triggered, this,
          [this](bool checked) { tetlbMain->setVisible(checked); });
  connect(Action("actViewShowHidePreviewToolbar"), &QAction::triggered, this,
          [this](bool checked) { tetbPreviewToolBar->setVisible(checked); });
  // The property form is made only on the first toggle while pending; after that the flag is
  // expected to be cleared and only visibility changes.
  connect(Action("actViewShowHidePhotoProperites"), &QAction::triggered, this, [this](bool checked) {
    if (photo_property_form_pending_) CreatePhotoPropertyForm();
    // If creation left the form null, the toggle changes nothing on screen.
    if (photo_property_form_ != nullptr) photo_property_form_->setVisible(checked);
  });
  connect(Action("actViewShowHidePhotoHeader"), &QAction::triggered, this,
          [this](bool checked) { pnlHeader->setVisible(checked); });
  connect(Action("actViewShowHidePhotoFooter"), &QAction::triggered, this,
          [this](bool checked) { pnlFooter->setVisible(checked); });

  // Connected here, after every action exists, since it looks actions up by name.
  ConnectViewActions();
}

// Each View command here either changes the preview directly or through image_manager_; the
// choices that last also update the display settings when settings_manager_ is set.
void TMainForm::ConnectViewActions() {
  // The display choices of the View menu live in the settings, which write
  // them back when the program ends.
  connect(Action("actViewCenterPhoto"), &QAction::triggered, this, [this](bool checked) {
    // The preview follows the check at once even when no settings are loaded.
    imgsbPreview->SetCentered(checked);
    if (settings_manager_ != nullptr) settings_manager_->Display().CenterPhoto = checked;
  });
  using TZoom = void (imaging::TImageManager::*)();
  // The index of a row in this array is what is saved as PreviewType: actual size 0, fit to height
  // 1, fit to page 2, fit to width 3, so reordering rows changes the meaning of stored settings.
  const struct {
    const char* action;
    TZoom zoom;
  } zoom_modes[] = {{"actViewActualSize", &imaging::TImageManager::ZoomOriginalSize},
                    {"actViewFitToHeight", &imaging::TImageManager::ZoomFitHeight},
                    {"actViewFitToPage", &imaging::TImageManager::ZoomFitToPage},
                    {"actViewFitToWidth", &imaging::TImageManager::ZoomFitWidth}};
  // The bound 4 must match the number of rows in zoom_modes.
  for (int mode = 0; mode < 4; ++mode) {
    TZoom zoom = zoom_modes[mode].zoom;
    // mode and zoom are captured by value, so each lambda keeps its own row after the loop moves
    // on.
    connect(Action(zoom_modes[mode].action), &QAction::triggered, this, [this, mode, zoom] {
      (image_manager_.get()->*zoom)();
      // For example, choosing Fit To Page calls ZoomFitToPage and stores 2.
      if (settings_manager_ != nullptr) settings_manager_->Display().PreviewType = mode;
    });
  }
  // The view ignores a zoom of 0.1 percent or less and caps large ones.
  connect(Action("actViewZoomIn"), &QAction::triggered, this,
          [this] { image_manager_->SetZoomPercent(imgsbPreview->ZoomPercent() + 5); });
  // Both steps work from the preview's current percent: 100 becomes 105 on zoom in and 95 on zoom
  // out; from 3 percent, zoom out asks for -2, which falls in the range the view ignores.
  connect(Action("actViewZoomOut"), &QAction::triggered, this,
          [this] { image_manager_->SetZoomPercent(imgsbPreview->ZoomPercent() - 5); });
  // Without a selection the command does nothing at all.
  connect(Action("actViewZoomToSelection"), &QAction::triggered, this, [this] {
    if (image_manager_->HasSelection()) image_manager_->ZoomToSelection();
  });
  // These three actions share exclusive group 2, so the check mark moves as the mode changes; the
  // Default mode maps to SetMouseModeNone.
  connect(Action("actViewMouseModeDefault"), &QAction::triggered, this, [this] { image_manager_->SetMouseModeNone(); });
  connect(Action("actViewMouseModeDrag"), &QAction::triggered, this, [this] { image_manager_->SetMouseModeDrag(); });
  connect(Action("actViewMouseModeSelect"), &QAction::triggered, this,
          [this] { image_manager_->SetMouseModeSelect(); });
  // The array index is the value passed to LayOutThumbnails: 0 for horizontal, 1 for vertical.
  const char* const layouts[] = {"actViewThumbnailLayoutHorizontal", "actViewThumbnailLayoutVertical"};
  for (int layout = 0; layout < 2; ++layout) {
    connect(Action(layouts[layout]), &QAction::triggered, this, [this, layout] { LayOutThumbnails(layout); });
  }
}

// Top-level menus follow the table's order of first appearance: File, Edit, View, Photo, Lab,
// Tools and Help.
void TMainForm::CreateMenus() {
  // The bar's menus are made now, so that Alt+F and the like open them.
  std::vector<std::string_view> tops;
  for (const TActionEntry& e : kActions) {
    // With no "|" in the path, find returns npos and substr keeps the whole path, so "&Help" gives
    // "&Help" and "&File|L&ock" gives "&File".
    const std::string_view top = std::string_view(e.path).substr(0, std::string_view(e.path).find('|'));
    // Every later entry of a menu already seen is skipped; FillMenu finds those entries itself.
    if (std::find(tops.begin(), tops.end(), top) != tops.end()) continue;
    tops.push_back(top);
    // Each top-level menu is filled at once with its direct entries and one entry per submenu;
    // deeper levels wait for their parent to open.
    FillMenu(actmmbMain->addMenu(QString::fromUtf8(top)), top);
  }
}

// Each call adds the entries whose path equals path exactly, in table order, and one plain entry
// for each child submenu, then defers building those children until this menu first opens.
void TMainForm::FillMenu(QMenu* menu, std::string_view path) {
  // A sub-menu is made when its parent first opens: most are never opened,
  // and a menu widget apiece was a good part of the window's start. Until
  // then an entry of the same text holds its place; the actions themselves
  // exist from the start.
  struct TSubMenu {
    // Full path of the child, such as "&Lab|&Color Adjustments".
    std::string_view path;
    // Entry added to the parent menu, holding the child's text, path property and enabled state
    // until the real submenu replaces it.
    QAction* stand_in;
  };
  std::vector<TSubMenu> subs;
  for (const TActionEntry& e : kActions) {
    const std::string_view p = e.path;
    // Entries of this exact menu go in where the table lists them, interleaved with the submenu
    // entries.
    if (p == path) {
      if (e.name == nullptr)
        menu->addSeparator();
      else
        menu->addAction(Action(e.name));
      continue;
    }
    // Keeps only deeper paths that begin with path followed by "|", so "&File" never matches a
    // path such as "&FileX".
    if (p.size() <= path.size() || p[path.size()] != '|' || !p.starts_with(path)) continue;
    // Cuts at the next "|" after this level, so from "&Lab" the path "&Lab|&Color
    // Adjustments|&Brightness" gives "&Lab|&Color Adjustments"; with no further "|" the whole path
    // is kept.
    const std::string_view sub = p.substr(0, p.find('|', path.size() + 1));
    // Only the first entry under a child makes its entry, which fixes the child's position in this
    // menu.
    if (std::any_of(subs.begin(), subs.end(), [sub](const TSubMenu& s) { return s.path == sub; })) continue;
    // The text is the child's own level, here "&Color Adjustments", so its mnemonic works before
    // the submenu exists.
    QAction* stand_in = menu->addAction(QString::fromUtf8(sub.substr(path.size() + 1)));
    // UpdateSubMenus finds submenu entries by this property, before and after the real submenu is
    // built.
    stand_in->setProperty(kSubMenuPath, QString::fromUtf8(sub));
    subs.push_back({sub, stand_in});
  }
  // Menus with no children need no handler.
  if (subs.empty()) return;
  // Single-shot, so the submenus are built only on the first aboutToShow; subs is captured by
  // value because the local vector ends with this call.
  connect(
      menu, &QMenu::aboutToShow, this,
      [this, menu, subs] {
        for (const TSubMenu& s : subs) {
          // Parented to menu, which then owns and deletes it.
          auto* sub = new QMenu(s.stand_in->text(), menu);
          // Popups take no colours from their parent: the same as the bar's menus.
          if (menu->testAttribute(Qt::WA_SetPalette)) sub->setPalette(menu->palette());
          sub->menuAction()->setProperty(kSubMenuPath, s.stand_in->property(kSubMenuPath));
          // Carries over any enabled state UpdateSubMenus gave the entry before the first opening.
          sub->menuAction()->setEnabled(s.stand_in->isEnabled());
          // Inserted before the old entry so the submenu keeps its place in the order.
          menu->insertMenu(s.stand_in, sub);
          menu->removeAction(s.stand_in);
          delete s.stand_in;
          // The new submenu's own children are again left until it first opens.
          FillMenu(sub, s.path);
        }
      },
      Qt::SingleShotConnection);
}

// Each entry carrying the path property is enabled when any visible, enabled command lies anywhere
// under that path, and real submenus are walked recursively; unbuilt children are covered later
// when the copied state reaches them.
void TMainForm::UpdateSubMenus() {
  // Whether some visible command below a submenu's path is enabled.
  const auto any_enabled = [this](const QString& path) {
    // Compared as UTF-8, the same encoding the table paths are written in.
    const std::string prefix = path.toStdString();
    for (const TActionEntry& e : kActions) {
      if (e.name == nullptr) continue;
      const std::string_view p = e.path;
      // Accepts the path itself or any deeper path under it, so "&File|L&ock" counts its three
      // Lock commands.
      if (p != prefix && !(p.starts_with(prefix) && p.size() > prefix.size() && p[prefix.size()] == '|')) continue;
      const QAction* action = Action(e.name);
      // Returns on the first match, so order only affects speed.
      if (action->isVisible() && action->isEnabled()) return true;
    }
    // Reached when every command under the path is hidden or disabled, or when no named entry lies
    // under it.
    return false;
  };
  // Held in std::function so the lambda can call itself for nested submenus.
  std::function<void(const QList<QAction*>&)> update = [&](const QList<QAction*>& entries) {
    for (QAction* entry : entries) {
      const QVariant path = entry->property(kSubMenuPath);
      // Plain commands and separators carry no path property and keep their own state.
      if (!path.isValid()) continue;
      entry->setEnabled(any_enabled(path.toString()));
      // An entry not yet replaced by a submenu has no menu, so the recursion stops at the levels
      // already built.
      if (entry->menu() != nullptr) update(entry->menu()->actions());
    }
  };
  // The bar's own menus stay open: opening one is what sets the rules.
  for (QAction* top : actmmbMain->actions())
    if (top->menu() != nullptr) update(top->menu()->actions());
}

// Builds the main toolbar from kMainTools and the preview toolbar from kPreviewTools; both need
// every named action to exist already, so this runs after CreateActions.
void TMainForm::CreateToolBars() {
  // Both toolbars are fixed in place: neither can be dragged or floated.
  tetlbMain->setMovable(false);
  tetlbMain->setFloatable(false);
  tetlbMain->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tetlbMain->setIconSize(QSize(32, 32));
  // The buttons' widths below are the window's first text measures.
  AwaitFontConfiguration();
  // Both calls must come before the sizeHint below, which measures the caption in the resolved
  // font.
  ResolveWidgetFonts(this);
  for (const TToolEntry& t : kMainTools) {
    if (t.caption == nullptr) {
      tetlbMain->addSeparator();
      continue;
    }
    // Drawn when first painted: the menu glyphs only when a menu opens.
    const QString letters = QString::fromUtf8(t.glyph);
    const QColor color = QColor::fromRgb(t.color);
    // The index is kept only to fetch the icon; letters and color are captured by value for the
    // deferred drawing.
    int index = ilToolBar->AddDeferred(QSize(32, 32), [letters, color] { return Glyph(letters, 32, color); });
    int menu_index = ilMenu->AddDeferred(QSize(16, 16), [letters, color] { return Glyph(letters, 16, color); });
    // The menu command gets the same glyph at 16 pixels, so each menu_action must name an action
    // from kActions.
    Action(t.menu_action)->setIcon(ilMenu->Icon(menu_index));
    auto* button = new QToolButton(tetlbMain);
    button->setText(QString::fromUtf8(t.caption));
    button->setToolTip(QString::fromUtf8(t.hint));
    button->setIcon(ilToolBar->Icon(index));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    // Fixed height keeps every button the same height whatever the caption.
    button->setFixedHeight(53);
    // 56 to 78 wide, or as wide as the caption needs in the font at hand:
    // a caption is never shown cut ("Add C...ction").
    button->setMinimumWidth(56);
    // For example, a caption needing 90 pixels raises the maximum to 90, while one needing 60
    // stays between 56 and 78.
    button->setMaximumWidth(std::max(78, button->sizeHint().width()));
    // What a click does is the commands' (main_commands.cpp).
    tetlbMain->addWidget(button);
  }

  // The preview toolbar uses only icons, 16 pixels square.
  tetbPreviewToolBar->setMovable(false);
  tetbPreviewToolBar->setFloatable(false);
  tetbPreviewToolBar->setIconSize(QSize(16, 16));
  for (const TPreviewEntry& t : kPreviewTools) {
    if (t.hint == nullptr) {
      tetbPreviewToolBar->addSeparator();
      continue;
    }
    auto* button = new QToolButton(tetbPreviewToolBar);
    button->setToolTip(QString::fromUtf8(t.hint));
    const QString letters = QString::fromUtf8(t.glyph);
    // Unlike the main toolbar, these icons do not go through an image list and all use
    // SkinAccentColor.
    button->setIcon(DeferredIcon(QSize(16, 16), [letters] { return Glyph(letters, 16, SkinAccentColor); }));
    button->setAutoRaise(true);
    // Fixed size, so every preview button matches regardless of glyph.
    button->setFixedSize(33, 29);
    // Entries without an action get no click handling here and stay enabled.
    if (t.action != nullptr) {
      QAction* action = Action(t.action);
      // A button runs its action only while the action is enabled, and
      // looks it, as the action's menu item does.
      connect(button, &QToolButton::clicked, this, [action] {
        // The check keeps a click from triggering a disabled action.
        if (action->isEnabled()) action->trigger();
      });
      // Copies the current state once; the connection below then follows each later change.
      button->setEnabled(action->isEnabled());
      // The button is the connection's context, so the link ends when the button is destroyed.
      connect(action, &QAction::enabledChanged, button, &QWidget::setEnabled);
    }
    tetbPreviewToolBar->addWidget(button);
  }
}

}  // namespace pictova::app::ui
