#pragma once
// "Burn Photos to CD/DVD": the burn dialog, which owns the burning
// component and lists the writers (Linux SCSI generic drives, then the
// drives of an extra bus such as the simulated drive) and their speeds;
// and the status window that follows a write until the component reports
// its end.
//
// WriteDisc runs one write of a staged folder and answers its true result:
// the status window shows the progress (blocks the drive took against the
// image's size), offers Cancel (which stops the write; the result is then
// "cancelled", never success) and closes when the write-done event arrives.
//
// The disc image file is a disc: with "Import Session:" an existing disc
// image takes the new session after its own (as a rewritable disc does),
// keeping its tree; any other existing file is replaced, once the user said
// so (on OK, or at the write when OK was not asked). The image is built in
// a private file in the dialog's own staging folder under TempPath, and the
// temporary file its copy makes beside the chosen file is noted there, so
// that a killed burn leaves neither behind after the next start.
// GUI thread only; the dialog must outlive the write it started.

#include <QDialog>
#include <memory>
#include <string>

#include "app/delivery/staging_folder.h"
#include "app/ui/delivery_forms.h"
#include "burner/burner_component.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;

namespace pictova::platform {
class ScsiBus;
}
namespace pictova::burner {
class TSimDrive;
}

namespace pictova::app::ui {

class TCountingBus;

// brKept: the user kept an existing image file; nothing was written.
enum class TBurnResult { brWritten, brFailed, brCancelled, brKept };
struct TBurnOutcome {
  TBurnResult Result = TBurnResult::brFailed;
  std::string ErrorText;  // the burner's reason when it failed
  std::string ImageFile;  // the disc image file written, when one was
};

// The drive list's last entry: a disc image file instead of a disc.
inline constexpr const char* kDiscImageDriveText = "Disc Image File (no writer needed)";

class TBurnStatusForm : public QDialog {
 public:
  explicit TBurnStatusForm(QWidget* parent);
  void AddLine(const std::string& line);
  void SetProgress(int percent);
  // Called when the user asks to stop.
  std::function<void()> OnCancel;

 protected:
  void reject() override;

 private:
  QPlainTextEdit* tememStatus;
  QProgressBar* progress_;
};

class TBurnPhotosForm : public TDeliveryForm {
 public:
  // `extra_drives` (may be null) is listed after the system's writers.
  TBurnPhotosForm(QWidget* parent, const std::string& caption, platform::TMessageBox& message_box,
                  std::shared_ptr<platform::ScsiBus> extra_drives = nullptr,
                  std::shared_ptr<platform::ScsiBus> system_drives = nullptr);
  ~TBurnPhotosForm() override;

  burner::TDAZEvuvezUdi& Burner() { return *burner_; }
  TPhotoChoice Choice() const;
  // With the disc image entry chosen, the file box must name a file.
  std::string GetErrors() const override;
  // OK: the check, then the question before a file is replaced.
  void accept() override;
  // True when writing may go on: no disc image file is chosen, or its file
  // does not exist yet, or it is a disc image the new session goes onto
  // ("Import Session:"), or the user agreed to replace it (asked once for
  // a name).
  bool ConfirmImageFile();

  void Prepare();
  void FillDrives();
  void SelectDrive();
  void InitContents();
  void tecbBurnDriveChange(int index);
  void FillSpeeds();
  void ApplySpeed();
  void ApplyOptions();
  // Writes the whole tree of `staging` as the disc's root. EConvertError
  // for a session number that is no number, before anything is written.
  TBurnOutcome WriteDisc(const std::string& staging);
  void tefxbtnDiscImageFileBrowseClick();

 private:
  void AddImageDrive();
  bool ImageFileChosen() const;

  platform::TMessageBox& message_box_;
  std::shared_ptr<TCountingBus> bus_;
  std::unique_ptr<burner::TDAZEvuvezUdi> burner_;
  QComboBox* tecbBurnDrive;
  QComboBox* tecbWriteDriveSpeeds;
  QLineEdit* teedtVolumeLabel;
  QLineEdit* teedtCacheSize;
  QCheckBox* tecbImportSession;
  QLineEdit* teedtImportSession;
  QCheckBox* tefxcbOptionsTestWrite;
  QCheckBox* tefxcbOptionsUDFBridge;
  QCheckBox* tefxcbOptionsFinalizeDisc;
  QCheckBox* tefxcbOptionsJolietFileSystem;
  QCheckBox* tefxcbOptionsUnderrunProtection;
  QComboBox* tecbPhotosToProcess;
  QLineEdit* teedtDiscImageFile = nullptr;
  // The simulated drive behind the disc image entry and its private file,
  // in the run's staging folder.
  std::unique_ptr<TStagingFolder> run_;
  std::shared_ptr<burner::TSimDrive> image_drive_;
  std::string image_part_;
  std::string replace_confirmed_;  // the existing file the user agreed to replace
};

}  // namespace pictova::app::ui
