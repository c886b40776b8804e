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
// GUI thread only; the dialog must outlive the write it started.

#include <QDialog>
#include <memory>
#include <string>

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

namespace pictova::app::ui {

class TCountingBus;

enum class TBurnResult { brWritten, brFailed, brCancelled };
struct TBurnOutcome {
  TBurnResult Result = TBurnResult::brFailed;
  std::string ErrorText;  // the burner's reason when it failed
};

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
  std::string GetErrors() const override;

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

 private:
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
};

}  // namespace pictova::app::ui
