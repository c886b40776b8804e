/*
 * Wires the main window's named actions and toolbar buttons to handlers that reach the catalogue's
 * editors, the image-operation path, the delivery entry points and the dialogs. Connect records
 * each handler in handlers_ by action name and routes QAction::triggered through Guarded, which
 * shows a std::exception in the window's message box and then recomputes the toolbar buttons.
 * Every handler that reaches the catalogue does so through Manager() and does nothing when it
 * yields null. Enabling comes from one TCommandState read by CurrentState: UpdateAllActions
 * applies it to the actions and buttons when a menu opens, and a toolbar click reads it again
 * before Execute runs the stored handler directly. Image commands share one dispatcher_ across
 * runs.
 */
#include "app/ui/main_commands.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QToolBar>
#include <QToolButton>
#include <exception>
#include <map>

#include "app/commands/command_rules.h"
#include "app/commands/photo_commands.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "app/settings/settings_manager.h"
#include "app/ui/main_form.h"
#include "app/ui/search_photo_form.h"
#include "app/ui/settings_form.h"
#include "app/ui/splash_screen_form.h"
#include "imaging/qt_clipboard.h"
#include "app/start_up_paths.h"

namespace pictova::app::ui {

namespace {

// An unstarted window's commands see the state of an empty catalogue.
TCommandState StateOf(const TAlbumManager* manager, bool preview_selection) {
  // Manager() also yields null for a catalogue that lacks one of its editors, so that case too
  // reads as an empty catalogue.
  return manager != nullptr ? ReadCommandState(*manager, preview_selection) : TCommandState{};
}

bool StartOpener(const std::string& target) {
  // startDetached runs xdg-open with the target as its one argument and returns true once the
  // process has started; whether xdg-open then manages to open the target is not seen here.
  return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(target)});
}

}  // namespace

TMainCommands::TMainCommands(TMainForm& form) : form_(form) {
  // Opener and ShowAbout are public members read when a command runs, not when it is connected, so
  // a replacement set after construction takes effect.
  Opener = StartOpener;
  ShowAbout = [this] {
    TSplashScreenForm about(&form_);
    about.ShowModal();
  };
  ConnectFile();
  ConnectEdit();
  ConnectPhoto();
  ConnectTools();
  ConnectHelp();
  ConnectToolBars();
  ConnectMenus();
}

TMainCommands::~TMainCommands() = default;

TAlbumManager* TMainCommands::Manager() const {
  TAlbumManager* manager = form_.AlbumManager();
  // An unstarted window, or a catalogue without its editors.
  if (manager == nullptr || !manager->AlbumEditor || !manager->CollectionEditor || !manager->PhotoEditor)
    return nullptr;
  return manager;
}

void TMainCommands::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    form_.TeMessage().Error(e.what());
  }
  // Runs after success and after a caught error alike, since either may have changed what the
  // rules read; an exception not derived from std::exception passes on and skips it.
  UpdateToolButtons();
}

void TMainCommands::Connect(const char* action, std::function<void()> handler) {
  QAction* a = form_.Action(action);
  // An action the window lacks gets no handler, so Execute on that name also finds nothing to run.
  if (a == nullptr) return;
  // Connecting one name twice keeps both signal connections, while handlers_ holds only the later
  // handler, which is the one Execute runs.
  handlers_[action] = handler;
  connect(a, &QAction::triggered, this, [this, handler = std::move(handler)] { Guarded(handler); });
}

void TMainCommands::Execute(const char* action) {
  // A disabled action ignores trigger(), and actions are re-enabled only
  // when a menu opens: run the command itself, its caller checked it.
  auto found = handlers_.find(action);
  // An action without a recorded handler falls back to trigger(), which reaches only connections
  // made elsewhere and only while the action is enabled.
  if (found != handlers_.end())
    Guarded(found->second);
  else if (QAction* a = form_.Action(action))
    a->trigger();
}

void TMainCommands::UpdateAllActions() {
  // Read once so the actions and the buttons are judged against the same state.
  const TCommandState state = CurrentState();
  QObject* actions = form_.findChild<QObject*>(QStringLiteral("actmanMain"));
  if (actions == nullptr) return;
  // Only direct children of actmanMain are set; actions placed deeper keep their enabled state.
  for (QAction* action : actions->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
    action->setEnabled(CommandEnabled(action->objectName().toStdString(), state));
  form_.UpdateSubMenus();
  UpdateToolButtons(state);
}

TCommandState TMainCommands::CurrentState() const {
  // An unset PreviewHasSelection counts as no selection; the short-circuit keeps an empty
  // std::function from being called, which would throw std::bad_function_call.
  return StateOf(Manager(), PreviewHasSelection && PreviewHasSelection());
}

bool TMainCommands::ButtonRuns(const TToolButton& button, const TCommandState& state) {
  switch (button.Rule) {
    case TButtonRule::brCommand: return CommandEnabled(button.Action, state);
    case TButtonRule::brCommandOnPhoto: return state.Photo && CommandEnabled(button.Action, state);
    // Red-eye ignores the command's rule and asks only for an open photo.
    case TButtonRule::brOpenPhoto: return state.OpenPhoto();
  }
  return false;
}

void TMainCommands::UpdateToolButtons() {
  // With no buttons found there is nothing to update, and the catalogue state is not read.
  if (!tool_buttons_.empty()) UpdateToolButtons(CurrentState());
}

void TMainCommands::UpdateToolButtons(const TCommandState& state) {
  for (const TToolButton& button : tool_buttons_)
    if (button.Button != nullptr) button.Button->setEnabled(ButtonRuns(button, state));
}

// ---- File.

void TMainCommands::ConnectFile() {
  // Each factory turns a no-argument editor member into a handler:
  // albums(&TAlbumEditor::CreateAlbum) yields one that calls CreateAlbum on m->AlbumEditor, and
  // only when Manager() is non-null at the time of the click.
  const auto albums = [this](void (TAlbumEditor::*call)()) {
    return [this, call] {
      if (TAlbumManager* m = Manager()) (m->AlbumEditor.get()->*call)();
    };
  };
  const auto collections = [this](void (TCollectionEditor::*call)()) {
    return [this, call] {
      if (TAlbumManager* m = Manager()) (m->CollectionEditor.get()->*call)();
    };
  };
  const auto photos = [this](void (TPhotoEditor::*call)()) {
    return [this, call] {
      if (TAlbumManager* m = Manager()) (m->PhotoEditor.get()->*call)();
    };
  };
  Connect("actFileCreateAlbum", albums(&TAlbumEditor::CreateAlbum));
  Connect("actFileAddCollection", collections(&TCollectionEditor::CreateCollection));
  Connect("actFileAddPhotoFromFile", photos(&TPhotoEditor::AddPhotosFromFiles));
  Connect("actFileAddPhotoFromScanner", [this] { form_.TeMessage().Information(kNoScannerText); });
  Connect("actFileSelectScanner", [this] { form_.TeMessage().Information(kNoScannerText); });
  Connect("actFileEditAlbum", [this] {
    // EditAlbum takes the sender, so it cannot go through the no-argument factory.
    if (TAlbumManager* m = Manager()) m->AlbumEditor->EditAlbum(TEditAlbumSender::esAction);
  });
  Connect("actFileEditCollection", collections(&TCollectionEditor::EditCollection));
  Connect("actFileEditPhoto", photos(&TPhotoEditor::EditPhotoDetails));
  Connect("actFileLockAlbum", albums(&TAlbumEditor::LockAlbum));
  Connect("actFileLockCollection", collections(&TCollectionEditor::LockCollection));
  Connect("actFileLockPhoto", photos(&TPhotoEditor::LockPhotos));
  Connect("actFileUnlockAlbum", albums(&TAlbumEditor::UnlockAlbum));
  Connect("actFileUnlockCollection", collections(&TCollectionEditor::UnlockCollection));
  Connect("actFileUnlockPhoto", photos(&TPhotoEditor::UnlockPhotos));
  Connect("actFileDeleteAlbum", albums(&TAlbumEditor::DeleteAlbum));
  Connect("actFileDeleteCollection", collections(&TCollectionEditor::DeleteCollection));
  Connect("actFileDeletePhoto", photos(&TPhotoEditor::DeletePhotos));
  Connect("actFileSavePhotos", [this] {
    if (TAlbumManager* m = Manager()) m->PhotoEditor->SaveChanges(false);
  });
  Connect("actFileSaveAllPhotos", [this] {
    if (TAlbumManager* m = Manager()) m->PhotoEditor->SaveChanges(true);
  });
  Connect("actFileBackupPhotos", photos(&TPhotoEditor::BackupPhotos));
  // Delivery members may be empty; Deliver then shows the command's name in a not-available
  // message.
  Connect("actFilePrint", [this] { Deliver(Delivery.PrintPhotos, "Print"); });
  Connect("actFilePrintSetup", [this] { Deliver(Delivery.PrintSetup, "Print Setup"); });
}

// ---- Edit.

void TMainCommands::ConnectEdit() {
  // call receives the manager and the step: -1 for the backward commands, 1 for the forward ones.
  const auto moving = [this](auto call, int delta) {
    return [this, call, delta] {
      if (TAlbumManager* m = Manager()) call(*m, delta);
    };
  };
  Connect("actEditSearch", [this] { SearchPhotos(); });
  Connect("actEditSortAlbumsSortBackward", moving([](TAlbumManager& m, int d) { m.AlbumEditor->MoveAlbum(d); }, -1));
  Connect("actEditSortAlbumsSortForward", moving([](TAlbumManager& m, int d) { m.AlbumEditor->MoveAlbum(d); }, 1));
  Connect("actEditSortAlbumsByName", [this] {
    if (TAlbumManager* m = Manager()) m->AlbumEditor->SortAlbums();
  });
  Connect("actEditSortCollectionsSortBackward",
          moving([](TAlbumManager& m, int d) { m.CollectionEditor->MoveCollectionUpDown(d); }, -1));
  Connect("actEditSortCollectionsSortForward",
          moving([](TAlbumManager& m, int d) { m.CollectionEditor->MoveCollectionUpDown(d); }, 1));
  Connect("actEditSortCollectionsByName", [this] {
    if (TAlbumManager* m = Manager()) m->CollectionEditor->SortCollections();
  });
  Connect("actEditSortPhotosSortBackward", moving([](TAlbumManager& m, int d) { m.PhotoEditor->MovePhoto(d); }, -1));
  Connect("actEditSortPhotosSortForward", moving([](TAlbumManager& m, int d) { m.PhotoEditor->MovePhoto(d); }, 1));
  const std::pair<const char*, void (TPhotoEditor::*)()> sorts[] = {
      {"actEditSortPhotosByDate", &TPhotoEditor::SortByDate},
      {"actEditSortPhotosByFilename", &TPhotoEditor::SortByFileName},
      {"actEditSortPhotosByFileDate", &TPhotoEditor::SortByFileDate},
      {"actEditSortPhotosByModifiedDate", &TPhotoEditor::SortByModifiedDate},
      {"actEditSortPhotosByName", &TPhotoEditor::SortByName},
      {"actEditSortPhotosByRating", &TPhotoEditor::SortByRating},
      {"actEditSortPhotosBySize", &TPhotoEditor::SortBySize},
      {"actEditMovePhotos", &TPhotoEditor::MovePhotos},
  };
  for (const auto& [action, call] : sorts)
    Connect(action, [this, call = call] {
      if (TAlbumManager* m = Manager()) (m->PhotoEditor.get()->*call)();
    });
  // Both move commands share one handler that knows which one called it.
  for (const auto& [action, sender] :
       {std::pair{"actEditMoveCollectionAsRootCollection", TMoveCollectionSender::msAsRootCollection},
        std::pair{"actEditMoveCollectionAsSubCollection", TMoveCollectionSender::msAsSubCollection}})
    Connect(action, [this, sender = sender] {
      if (TAlbumManager* m = Manager()) m->CollectionEditor->MoveCollection(sender);
    });
  Connect("actEditPreferences", [this] { EditPreferences(0); });
}

void TMainCommands::SearchPhotos() {
  TAlbumManager* m = Manager();
  if (m == nullptr || m->PhotoEditor->RefuseLocked(TPhotoChoice::pcSelectedAlbum)) return;
  TSearchPhotoForm form(nullptr, &form_);
  form.Init("Search For Photos");
  // m is captured as a raw pointer; the form and its callback exist only inside this call.
  form.Search = [m](const TSearchValues& values) { return m->PhotoEditor->SearchPhotos(values); };
  form_.RunDialog(form);
}

void TMainCommands::EditPreferences(int page) {
  TSettingsManager* settings = form_.SettingsManager();
  if (settings == nullptr) return;
  TSettingsDialog dialog(&form_, [this](TEditForm& f) { return form_.RunDialog(f); });
  // The settings are written back only when EditPreferences returns true.
  if (settings->EditPreferences(page, dialog)) form_.WriteSettings(kSettingsNotKeptText);
}

// ---- Photo and Lab.

void TMainCommands::ConnectPhoto() {
  Connect("actPhotoUndo", [this] {
    if (TAlbumManager* m = Manager()) m->PhotoEditor->Undo(false);
  });
  Connect("actPhotoUndoAll", [this] {
    if (TAlbumManager* m = Manager()) m->PhotoEditor->Undo(true);
  });
  Connect("actPhotoCopyToClipboard", [this] {
    TAlbumManager* m = Manager();
    const TAlbumPhoto* photo = m != nullptr ? m->PhotoEditor->CurrentPhoto : nullptr;
    // Only a photo in reach: the preview keeps no image of a locked one.
    if (photo == nullptr || m->PhotoEditor->RefuseLockedPhoto()) return;
    // The preview's region when one is selected, else the whole image.
    if (PreviewHasSelection && PreviewHasSelection()) {
      form_.ImageManager().CopyToClipboard();
    } else if (photo->Graphic && !photo->Graphic->IsEmpty()) {
      imaging::SaveToClipboard(*photo->Graphic);
    }
  });
  const auto range = [this](bool value) {
    return [this, value] {
      TAlbumManager* m = Manager();
      // Photos may be absent; when present the range runs from 0 to size - 1, with the size cast
      // to int first: 5 photos give 0..4, and none give 0..-1 instead of an unsigned wrap-around.
      if (m == nullptr || m->PhotoEditor->Photos == nullptr) return;
      // Every photo but the current one, which keeps its state.
      m->PhotoEditor->SelectPhotoRange(0, static_cast<int>(m->PhotoEditor->Photos->size()) - 1, true, value);
    };
  };
  Connect("actPhotoSelectAll", range(true));
  Connect("actPhotoDeselect", range(false));
  Connect("actPhotoClearSelections", [this] {
    if (TAlbumManager* m = Manager()) m->PhotoEditor->ClearSelections();
  });
  // If the window has no actmanMain, no image command is connected; the commands connected above
  // stay.
  QObject* actions = form_.findChild<QObject*>(QStringLiteral("actmanMain"));
  if (actions == nullptr) return;
  for (QAction* action : actions->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
    const std::string name = action->objectName().toStdString();
    if (!TPhotoCommands::IsImageCommand(name)) continue;
    // Connect copies the name into handlers_, so the loop's local string may end; each run builds
    // a fresh TPhotoCommands over the shared dispatcher_.
    Connect(name.c_str(), [this, name] {
      if (TAlbumManager* m = Manager()) TPhotoCommands(*m, dispatcher_).Run(name);
    });
  }
}

// ---- Tools.

void TMainCommands::ConnectTools() {
  Connect("actToolsArchivePhotos", [this] { Deliver(Delivery.ArchivePhotos, "Archive Photos"); });
  Connect("actToolsBurnPhotosToCDDVD", [this] {
    TAlbumManager* m = Manager();
    const TAlbum* album = m != nullptr ? m->AlbumEditor->CurrentAlbum : nullptr;
    // Without a current album holding at least one photo, the command does nothing and says
    // nothing.
    if (album != nullptr && album->PhotoCount() > 0) Deliver(Delivery.BurnPhotos, "Burn Photos to CD/DVD");
  });
  Connect("actToolsEmailPhotos", [this] { Deliver(Delivery.EmailPhotos, "Email Photos"); });
  Connect("actToolsExportPhotos", [this] {
    if (TAlbumManager* m = Manager()) m->PhotoEditor->ExportPhotos();
  });
  Connect("actToolsRenamePhotos", [this] {
    if (TAlbumManager* m = Manager()) m->PhotoEditor->RenamePhotos();
  });
  Connect("actToolsSetWallpaperCenter", [this] {
    if (TAlbumManager* m = Manager()) m->PhotoEditor->SetWallpaper(false);
  });
  Connect("actToolsSetWallpaperTiled", [this] {
    if (TAlbumManager* m = Manager()) m->PhotoEditor->SetWallpaper(true);
  });
  const std::pair<const char*, int> shows[] = {
      {"actToolsLaunchSlideshowSelectedAlbum", 1},
      {"actToolsLaunchSlideshowSelectedCollection", 0},
      {"actToolsLaunchSlideshowSelectedPhotos", 2},
      {"actToolsLaunchSlideshowSelectedPhotosInCollection", 3},
  };
  for (const auto& [action, contents] : shows)
    Connect(action, [this, contents = contents] {
      // LaunchSlideShow also takes the contents code, so it cannot go through Deliver directly;
      // when it is unset, Deliver with an empty entry shows the not-available message.
      if (Delivery.LaunchSlideShow)
        Delivery.LaunchSlideShow(form_, contents);
      else
        Deliver(nullptr, "Launch Slideshow");
    });
  Connect("actToolsSlideshowSettings", [this] { EditPreferences(1); });
}

void TMainCommands::Deliver(const std::function<void(TMainForm&)>& entry, const char* what) {
  // An empty entry yields a message built from what: "Print" gives "Print is not available in this
  // version."
  if (entry)
    entry(form_);
  else
    form_.TeMessage().Information(std::string(what) + " is not available in this version.");
}

// ---- Help.

void TMainCommands::ConnectHelp() {
  Connect("actHelpHelp", [this] { OpenHelp(); });
  Connect("actHelpAbout", [this] {
    if (ShowAbout) ShowAbout();
  });
  Connect("actHelpHomepage", [this] { OpenHomePage(); });
}

void TMainCommands::OpenHelp() {
  const std::string path = AppPath() + kHelpFileName;
  // Existence is checked first so a missing file gets its own message, apart from an opener that
  // fails to start.
  if (!QFileInfo::exists(QString::fromStdString(path))) {
    form_.TeMessage().Error("The help file " + path + " was not found.");
    return;
  }
  if (!Opener(path)) form_.TeMessage().Error("The help file " + path + " could not be opened.");
}

void TMainCommands::OpenHomePage() {
  // The std::string wrap is what lets + join the literal and kHomePage, both plain character
  // pointers.
  if (!Opener(kHomePage)) form_.TeMessage().Error(std::string("The home page ") + kHomePage + " could not be opened.");
}

// ---- Toolbars and menus.

void TMainCommands::ConnectToolBars() {
  if (auto* bar = form_.findChild<QToolBar*>(QStringLiteral("tetlbMain"))) {
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
      for (const auto& [caption, action] : kMainToolCommands) {
        // Buttons are matched by their exact text against the table's captions; a button whose
        // text matches none is left out and never greyed.
        if (button->text() != QString::fromUtf8(caption)) continue;
        tool_buttons_.push_back({button, action, TButtonRule::brCommand});
      }
    }
  }
  if (auto* bar = form_.findChild<QToolBar*>(QStringLiteral("tetbPreviewToolBar"))) {
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
      const QString hint = button->toolTip();
      if (hint == QStringLiteral("Rotate 90\u00B0 CW"))
        tool_buttons_.push_back({button, "actPhotoRotate90CW", TButtonRule::brCommandOnPhoto});
      else if (hint == QStringLiteral("Rotate 90\u00B0 CCW"))
        tool_buttons_.push_back({button, "actPhotoRotate90CCW", TButtonRule::brCommandOnPhoto});
      else if (hint == QStringLiteral("Red Eye Reduction"))
        tool_buttons_.push_back({button, "actLabRedEyeReduction", TButtonRule::brOpenPhoto});
    }
  }
  // Each button tests, when it is clicked, the condition its look shows.
  for (const TToolButton& tool : tool_buttons_) {
    // The lambda copies the entry and this is the receiver, so the connection ends with this
    // object; the rule is read again at the click because the button's look may be stale.
    connect(tool.Button, &QToolButton::clicked, this, [this, tool] {
      if (ButtonRuns(tool, CurrentState())) Execute(tool.Action);
    });
  }
  // Sets the buttons' first look, before any menu has opened.
  UpdateToolButtons();
}

void TMainCommands::ConnectMenus() {
  auto* bar = form_.findChild<QMenuBar*>(QStringLiteral("actmmbMain"));
  if (bar == nullptr) return;
  // The rules are computed when a menu of the bar opens.
  for (QAction* entry : bar->actions())
    if (QMenu* menu = entry->menu()) connect(menu, &QMenu::aboutToShow, this, [this] { UpdateAllActions(); });
}

}  // namespace pictova::app::ui
