/*
 * Carries out the delivery commands: each refuses a locked album or collection through the photo
 * editor's RefuseLocked, runs its dialog modally and hands the dialog's values to the delivery
 * functions, with any std::exception from that work caught by Reporting and shown through the
 * album manager's message box. The e-mail command loops so that a refused recipient reopens the
 * same form. The burn command stages the photos in BurnPath with the view marked busy, writes the
 * disc, reports the outcome and then removes BurnPath in a separate Reporting call. Printing
 * checks the sizes before the system print dialog, and PrintPhotosTo begins the job only at the
 * first photo and ends it whether printing succeeds or throws.
 */
#include "app/ui/delivery_windows.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QWidget>
#include <cerrno>

#include "app/catalogue_view.h"
#include "app/delivery/delivery_commands.h"
#include "app/editors/photo_editor.h"
#include "app/file_utils.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "app/start_up_paths.h"
#include "app/ui/burn_photos_form.h"
#include "app/ui/delivery_forms.h"
#include "app/ui/slide_show_form.h"
#include "imaging/dib_graphic_printer.h"
#include "platform/mail_client.h"
#include "platform/message_box.h"
#include "platform/os_error.h"

namespace pictova::app::ui {

namespace {

// Runs a command's work, showing what it throws.
template <typename F>
void Reporting(TAlbumManager& manager, F&& work) {
  // Only std::exception is caught: its what() text is shown as an error and the command then
  // returns normally.
  try {
    work();
  } catch (const std::exception& e) {
    manager.MessageBox().Error(e.what());
  }
}

// A locked album takes no photo out: refused before any dialog.
bool AlbumLocked(TAlbumManager& manager) { return manager.PhotoEditor->RefuseLocked(TPhotoChoice::pcSelectedAlbum); }

}  // namespace

void ArchivePhotosCommand(QWidget* parent, TAlbumManager& manager) {
  if (AlbumLocked(manager)) return;
  TArchiveForm form(parent, "Archive Photos", manager.MessageBox());
  if (form.exec() != QDialog::Accepted) return;
  // The disk callback ignores the request kind and passes on only the caption and text; its answer
  // (true for OK) tells the zip writer whether to go on.
  Reporting(manager, [&] {
    ArchivePhotos(manager, form.Values(),
                  [parent](zip::TZaDiskRequest, const std::string& caption, const std::string& text) {
                    return ShowDiskPrompt(parent, caption, text);
                  });
  });
}

bool ShowDiskPrompt(QWidget* parent, const std::string& caption, const std::string& text) {
  QMessageBox box(parent);
  box.setObjectName("DiskPrompt");
  box.setWindowTitle(QString::fromStdString(caption));
  // Plain text, so the zip writer's text is shown exactly as given and never read as rich text.
  box.setTextFormat(Qt::PlainText);
  QString shown = QString::fromStdString(text);
  // "\r\n" pairs are reduced to "\n" so that each line break in the text shows as one break in the
  // box.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  box.setText(shown);
  box.setIcon(QMessageBox::Information);
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Ok);
  // Nothing else of the program may be used while a disk is asked for.
  box.setWindowModality(Qt::ApplicationModal);
  // Anything but OK, such as Cancel or closing the box, answers false.
  return box.exec() == QMessageBox::Ok;
}

void EmailPhotosCommand(QWidget* parent, TAlbumManager& manager, const std::string& senders_name,
                        const std::string& senders_email) {
  if (AlbumLocked(manager)) return;
  TEmailForm form(parent, "Email Photos", manager.MessageBox(), senders_name, senders_email);
  // A recipient the mail program refused (its message names it) brings
  // the dialog back with everything typed still in it.
  while (form.exec() == QDialog::Accepted) {
    // Starts as success, so that an exception caught by Reporting ends the loop instead of
    // reopening the form.
    int code = platform::kMailSuccess;
    Reporting(manager, [&] { code = EmailPhotos(manager, form.Values()).Delivery.Code; });
    // Only these two recipient codes bring the dialog back; success and every other failure end
    // the command.
    if (code != platform::kMailInvalidRecipients && code != platform::kMailUnknownRecipient) return;
    form.FocusRecipients();
  }
}

void BurnPhotosCommand(QWidget* parent, TAlbumManager& manager, std::shared_ptr<platform::ScsiBus> extra_drives) {
  if (AlbumLocked(manager)) return;
  // If building the burn form throws, the error is shown and form stays null, so the check below
  // ends the command.
  std::unique_ptr<TBurnPhotosForm> form;
  Reporting(manager, [&] {
    form = std::make_unique<TBurnPhotosForm>(parent, "Burn Photos", manager.MessageBox(), std::move(extra_drives));
  });
  if (!form || form->exec() != QDialog::Accepted) return;
  BurnStagedPhotos(*form, manager);
}

void BurnStagedPhotos(TBurnPhotosForm& form, TAlbumManager& manager) {
  // The dialog's choice may name the collection, which the album check before the dialog did not
  // cover.
  if (manager.PhotoEditor->RefuseLocked(form.Choice())) return;
  // Read outside Reporting so that the removal at the end uses the same path even when staging
  // throws.
  const std::string burn_path = BurnPath();
  Reporting(manager, [&] {
    manager.View().SetBusy(true);
    bool staged = false;
    // The busy state is cleared on both ways out; the rethrow lets Reporting show the error.
    try {
      staged = StageBurnPhotos(manager, form.Choice(), burn_path);
    } catch (...) {
      manager.View().SetBusy(false);
      throw;
    }
    manager.View().SetBusy(false);
    // Staging answered false: no disc is written and this lambda shows no message.
    if (!staged) return;
    const TBurnOutcome outcome = form.WriteDisc(burn_path);
    switch (outcome.Result) {
      case TBurnResult::brWritten:
        manager.MessageBox().Information(outcome.ImageFile.empty()
                                             ? std::string("The disc has been written.")
                                             : "The disc image " + outcome.ImageFile + " has been written.");
        break;
      case TBurnResult::brCancelled:
        manager.MessageBox().Error("The disc write was cancelled; the disc may be unusable.");
        break;
      case TBurnResult::brFailed:
        manager.MessageBox().Error("The disc could not be written." +
                                   (outcome.ErrorText.empty() ? std::string() : "\r\n" + outcome.ErrorText));
        break;
      // brKept shows no message.
      case TBurnResult::brKept: break;
    }
  });
  // A Reporting call of its own, so the directory is removed after a failed staging or write too,
  // and a failed removal is reported separately.
  Reporting(manager, [&] { DeleteDirectory(burn_path); });
}

void LaunchSlideShowCommand(QWidget* parent, TAlbumManager& manager, const TSlideShowSettings& settings, int contents) {
  // The contents number is mapped to a choice and checked before the settings are read or a photo
  // is gathered.
  if (manager.PhotoEditor->RefuseLocked(SlideShowChoice(contents))) return;
  Reporting(manager, [&] {
    const TSlideShowSetup setup = ReadSlideShowSetup(settings);
    std::vector<TAlbumPhoto*> photos = SlideShowPhotosNamingLeftOut(manager, contents);
    // A show needs a photo to start with; why there is none has been said.
    if (photos.empty()) return;
    TSlideShowForm form(parent, manager, setup, std::move(photos));
    // The parent's screen, or the primary screen when there is no parent or it has no screen; with
    // no screen at all only the full-screen state is set.
    QScreen* screen =
        parent != nullptr && parent->screen() != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) form.setGeometry(screen->geometry());
    form.setWindowState(Qt::WindowFullScreen);
    form.exec();
  });
}

void PrintPhotosCommand(QWidget* parent, TAlbumManager& manager, QPrinter& printer) {
  if (AlbumLocked(manager)) return;
  TPrintForm form(parent, "Print Photos", manager.MessageBox());
  if (form.exec() != QDialog::Accepted) return;
  const TPrintValues values = form.Values();
  // The dialog may have chosen the collection, which the album check before it did not cover.
  if (manager.PhotoEditor->RefuseLocked(values.Choice)) return;
  Reporting(manager, [&] {
    // The result is discarded; the call only makes a bad size throw before the system dialog, and
    // PrintPhotosTo reads the sizes again.
    ReadPrintSizes(values);  // a size that is no whole number stops here
    // The printer as Print Setup left it.
    QPrintDialog dialog(&printer, parent);
    // Cancelling the system dialog prints nothing.
    if (dialog.exec() != QDialog::Accepted) return;
    PrintPhotosTo(printer, manager, values);
  });
}

void PrintSetupCommand(QWidget* parent, QPrinter& printer) {
  QPageSetupDialog dialog(&printer, parent);
  dialog.setObjectName("PrinterSetupDialog");
  dialog.setWindowTitle("Print Setup");
  // The result is not checked; whatever the dialog left in printer is what PrintPhotosCommand
  // prints on.
  dialog.exec();
}

int PrintPhotosTo(QPrinter& device, TAlbumManager& manager, const TPrintValues& values) {
  const TPrintSizes sizes = ReadPrintSizes(values);
  imaging::TPrinter printer(device);
  imaging::TDibGraphicPrinter placer(printer);
  // The caller's job and pages; the printer's own orientation is kept.
  placer.OwnDocument = false;
  placer.SetSizeMode(static_cast<std::uint8_t>(sizes.SizeMode));
  placer.WidthInches = sizes.WidthInches;
  placer.HeightInches = sizes.HeightInches;
  printer.SetTitle("Pictova! Print Job");
  int pages = 0;
  try {
    // Three photos give BeginDoc, then NewPage before the second and third, three Print calls and
    // an answer of 3; no photo gives no job and 0.
    for (TAlbumPhoto* photo : ChosenPhotos(manager, values.Choice)) {
      const std::shared_ptr<imaging::TDibGraphic> image = LoadPhotoImage(manager, *photo);
      // A photo whose image cannot be loaded throws with ENOENT and the photo's path and file
      // name; the catch below ends the open job first.
      if (!image) throw platform::EInOutError(ENOENT, photo->Path + photo->FileName());
      // A fresh copy: printing may convert it.
      imaging::TDibGraphic copy;
      copy.Assign(image.get());
      if (pages == 0) {
        printer.BeginDoc();
      } else {
        printer.NewPage();
      }
      placer.Print(copy);
      ++pages;
    }
  } catch (...) {
    // The pages printed before the failure are ended as a job, then the error goes on to the
    // caller.
    if (printer.Printing()) printer.EndDoc();
    throw;
  }
  // Printing() is false when no photo was printed, since BeginDoc was never called.
  if (printer.Printing()) printer.EndDoc();
  return pages;
}

}  // namespace pictova::app::ui
