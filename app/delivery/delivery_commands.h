#pragma once
// The work of the commands that take photos out of the program, after
// their dialogs: archive to zip, e-mail, stage for a disc, collect a
// slideshow, load images for printing. The windows (app/ui) show the
// dialogs and call these; nothing here shows a window except through the
// album manager's message box.
//
// Staging folders are per run of a command under TempPath (TStagingFolder,
// staging_folder.h): an archive's is removed when the archive is saved or
// fails, a message's is kept while a mail client may still read it
// (removed at exit, see RemoveMailStaging, or by the next start); and
// BurnPath. Every photo goes under a name of its own (TDeliveryNames:
// one safe folder a collection, names that meet numbered) and every folder
// made from a collection's names stays inside its staging root
// (MakeFolderInside). Temporary files made in the user's folders are noted
// in the run's staging lock file first (TNoteTempFiles).
//
// A choice whose album or collection is locked is refused with the photo
// editor's message before anything is made (TPhotoEditor::RefuseLocked);
// photos other locks keep out of reach are passed by.
//
// Main thread only. File and zip errors throw; the caller reports them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/delivery/delivery_values.h"
#include "platform/mail_client.h"
#include "zip/types.h"

namespace pictova::imaging {
class TDibGraphic;
}
namespace pictova::burner {
class TDAZEvuvezUdi;
}

namespace pictova::app {

class TAlbumManager;
class TAlbumPhoto;
class TSlideShowSettings;

// ---- Archive Photos.

// Stages the chosen photos (edited image, stored image or file, linked in
// where it can be: StagePhotoTo) in a tree mirroring the collections, adds
// them to the archive by their path in that tree and saves it; an existing archive is opened and added to, and
// written back through the zip writer's safe save. A new archive is
// written under a temporary name beside it and renamed into place once
// saved (on a removable disk, whose spans are named after it, it has its
// name from the start). Photos left out (a lock, or no bytes) are named;
// with none left no archive is written or touched, and the message says
// so; photos renamed for a name of their own are listed. The staging tree
// is removed whether the archive was written or not (one a killed run
// left, with its temporary files beside the archive, by the next start).
// `prompt` shows the zip writer's requests
// for further disks when the archive's removable disk is full (none: they
// are cancelled); a request for a further disk that is cancelled ends the
// command with a message saying that the disk has not enough space.
// `progress`, when given, hears the percentage of the archive written as
// the save goes on.
using TArchiveProgress = std::function<void(int percent)>;
void ArchivePhotos(TAlbumManager& manager, const TArchiveValues& values, const zip::TZaDiskPrompt& prompt = {},
                   const TArchiveProgress& progress = {});

// ---- Email Photos.

// "EmailRecipients.dat" in WritablePath: one plain address a line.
std::string RecipientListPath();
// The list's addresses; none when the file does not exist or cannot be read
// as a list (no regular file: a FIFO is never opened; over 1 MB). Empty lines and
// lines that are no plain address (platform::IsPlainAddress, which every
// recipient must pass to be sent to) are left out.
std::vector<std::string> ReadRecipientList(const std::string& file);
// Appends each plain address the list does not hold yet (ASCII letter case
// ignored) and writes the list back safely, one address a line, no empty
// line; anything else given is not remembered. A file there that cannot be
// read as a list is left as it is.
void RememberRecipients(const std::string& file, const std::vector<std::string>& recipients);
// The recipients box after "Recipients...": the ticked addresses appended,
// separated by ";", no trailing ";".
std::string AppendPickedRecipients(const std::string& box, const std::vector<std::string>& ticked);
// The old mail interface's text for a result code.
std::string MailErrorText(int code);

struct TEmailOutcome {
  // A lock kept the chosen photos out of reach: nothing was sent.
  bool Refused = false;
  // No photo was left to attach (none chosen, or each locked or gone):
  // nothing was sent, and the message said so.
  bool NothingToSend = false;
  platform::TMailDelivery Delivery;
  std::vector<std::string> Attachments;
  // The folder the staged copies went to; removed already unless a
  // compose window was given them.
  std::string StagingFolder;
};

// Stages and attaches the chosen photos, each under a file name no other
// attachment has (an unmodified photo whose file exists and whose name is
// its own is attached from its own folder) and sends (or opens the compose
// window); photos left out (a lock, or no bytes) are named, and with none
// left nothing is sent (NothingToSend) and the message says so. The
// recipients are remembered only once the message was handed over. A
// failure shows "Email Error (...)", naming a refused recipient; sending
// asked for without a sendmail tells the user the message opened in the
// mail client instead.
TEmailOutcome EmailPhotos(TAlbumManager& manager, const TEmailValues& values);

// Removes the staged copies of this run's e-mails, at exit. A compose tool
// this process started and that still runs keeps them (the next start
// removes them, RemoveStaleStaging).
void RemoveMailStaging();

// ---- Burn Photos to CD/DVD.

// Empties `burn_path` and stages the chosen photos in it, in a tree
// mirroring the collections: a stored photo's Graphic column, else a copy
// of its file (unsaved edits are not burned), each under a name of its
// own; photos a lock keeps out are named, photos renamed are listed. False
// when the choice needs a current collection and there is none, or when
// no photo was staged (which the message says): nothing is to be burned
// then.
bool StageBurnPhotos(TAlbumManager& manager, TPhotoChoice choice, const std::string& burn_path);

// "Max" and one entry per speed the writer really takes, as "8x (1,412
// KB/S)", each once.
std::vector<std::string> WriterSpeedTexts(burner::TDAZEvuvezUdi& burner);
// The speed of a list entry in KB/s: 0 for "Max".
std::uint16_t SpeedOfEntry(const std::string& entry);

// ---- Launch Slideshow.

struct TSlideShowSetup {
  std::uint32_t BackgroundRgb = 0;
  std::string Effect;
  int Resolution = 1;
  int Rotation = 0;
  int TileCount = 1;
  int TimeMs = 150;       // the transition
  int IntervalMs = 1500;  // each photo's display
  bool Repeat = true;
};
// The show's settings as numbers; EConvertError for a hand-edited value
// that is no number. The transition time goes on as it is, from 0 to
// 15000 ms (the animation has its own limits); the display time is kept
// within the times list, 150 to 15000 ms.
TSlideShowSetup ReadSlideShowSetup(const TSlideShowSettings& settings);

// The choice a slideshow's contents make: 0 the current collection, 1 the
// current album, 2 the album's selected photos, 3 the current collection's
// selected photos.
TPhotoChoice SlideShowChoice(int contents);
// The photos of the contents that no lock keeps out of reach; none when
// the album, or for 0 and 3 the collection, is locked.
std::vector<TAlbumPhoto*> CollectSlideShowPhotos(TAlbumManager& manager, int contents);
// The same, naming what a lock kept out as Burn, Archive and E-mail name
// theirs: with no photo left, kNoSlideShowText with the locked photos in one
// message; else the locked photos in an information.
std::vector<TAlbumPhoto*> SlideShowPhotosNamingLeftOut(TAlbumManager& manager, int contents);
inline constexpr const char* kNoSlideShowText = "No slideshow was shown: there is no photo to show.";

struct TFitSize {
  int Width = 0;
  int Height = 0;
};
// The photo's size shrunk in whole percent steps until it fits the screen;
// never enlarged.
TFitSize FitRect(int width, int height, int screen_width, int screen_height);
// The top-left corner that centres a size on the screen.
TFitSize CenterRect(int width, int height, int screen_width, int screen_height);

// ---- Print Photos.

struct TPrintSizes {
  int SizeMode = 1;
  int WidthInches = 5;
  int HeightInches = 3;
};
// EConvertError when a box does not hold a whole number.
TPrintSizes ReadPrintSizes(const TPrintValues& values);

// The photos of a dialog choice, in walk order; none when the choice needs
// a current collection and there is none.
std::vector<TAlbumPhoto*> ChosenPhotos(TAlbumManager& manager, TPhotoChoice choice);

// The image to show or print: the edited image of a modified photo, a
// stored photo's image read afresh, else its file. Null when a file is
// missing or a stored image cannot be read; image errors throw.
std::shared_ptr<imaging::TDibGraphic> LoadPhotoImage(TAlbumManager& manager, TAlbumPhoto& photo);

}  // namespace pictova::app
