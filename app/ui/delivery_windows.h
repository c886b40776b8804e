#pragma once
// The commands that take photos out of the program, as the main window's
// menu and toolbar call them. Each shows its dialog modally over `parent`
// and works on the photos the dialog's choice names (through the album
// manager's photo editor: the current album, the current collection and
// the photos' Selected flags). A locked album is refused before the
// dialog shows, a locked collection when the dialog chose it (the photo
// editor's RefuseLocked). Errors are shown through the album manager's
// message box; nothing throws out of these. GUI thread only.
//
//   ArchivePhotosCommand     "Archive Photos": archive dialog, then the zip;
//                            a full removable disk asks for further disks
//                            (ShowDiskPrompt).
//   EmailPhotosCommand       "Email Photos": e-mail dialog (sender from the
//                            general settings), then sendmail or the mail
//                            client's compose window.
//   BurnPhotosCommand        "Burn Photos to CD/DVD": burn dialog listing
//                            the system's writers (and `extra_drives`, such
//                            as a simulated drive), status window, result.
//   LaunchSlideShowCommand   "Launch Slideshow": contents 0 current
//                            collection, 1 current album, 2 the album's
//                            selected photos, 3 the collection's selected
//                            photos; full screen on `parent`'s screen.
//   PrintPhotosCommand       "Print Photos": print dialog, the system's
//                            printer dialog, one photo per page.
//   PrintSetupCommand        "Print Setup": the page set-up of the printer
//                            that Print uses.
//
// The program calls RemoveStaleStaging() (staging_folder.h) at start and
// RemoveMailStaging() (delivery_commands.h) at exit: they remove the copies
// staged by killed runs and for e-mails.

#include <memory>
#include <string>

#include "app/delivery/delivery_values.h"

class QPrinter;
class QWidget;

namespace pictova::platform {
class ScsiBus;
}

namespace pictova::app {
class TAlbumManager;
class TSlideShowSettings;
}  // namespace pictova::app

namespace pictova::app::ui {

class TBurnPhotosForm;

void ArchivePhotosCommand(QWidget* parent, TAlbumManager& manager);
void EmailPhotosCommand(QWidget* parent, TAlbumManager& manager, const std::string& senders_name,
                        const std::string& senders_email);
void BurnPhotosCommand(QWidget* parent, TAlbumManager& manager,
                       std::shared_ptr<platform::ScsiBus> extra_drives = nullptr);
void LaunchSlideShowCommand(QWidget* parent, TAlbumManager& manager, const TSlideShowSettings& settings, int contents);
void PrintPhotosCommand(QWidget* parent, TAlbumManager& manager, QPrinter& printer);
// "Print Setup": the system's page and printer set-up of `printer`, the one
// that PrintPhotosCommand then prints on.
void PrintSetupCommand(QWidget* parent, QPrinter& printer);

// The parts after the dialogs, for the commands above and for tests.

// The archive command's prompt for a further disk of an archive that does
// not fit on its removable disk: a message box with the zip writer's
// caption and text ("Insert floppy", "Insert a blank floppy disk") and the
// buttons OK and Cancel, modal to the whole program. True for OK.
bool ShowDiskPrompt(QWidget* parent, const std::string& caption, const std::string& text);

// Stages the dialog's choice in BurnPath, writes it and reports the true
// result; BurnPath is removed however it ends.
void BurnStagedPhotos(TBurnPhotosForm& form, TAlbumManager& manager);

// Prints the chosen photos on `device`, one per page, titled "Pictova!
// Print Job": a page is started only for a photo that is printed, so the
// last page is never blank and a choice with nothing printable starts no
// job. EConvertError for a size box that is no whole number (before the
// job starts); a photo whose file is missing ends the job with what was
// printed and raises the file error. Answers the pages printed.
int PrintPhotosTo(QPrinter& device, TAlbumManager& manager, const TPrintValues& values);

}  // namespace pictova::app::ui
