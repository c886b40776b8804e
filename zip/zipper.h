#pragma once
// The zipper component: what the application uses to write zip archives.
//
//   TZaZipper zipper;                       // no owner
//   zipper.SetBaseDirectory(staging);       // names are taken relative to it
//   zipper.SetFileName("/path/photos.zip"); // opens it, or creates it empty
//   zipper.SetCompressionMethodToUse(smBestMethod);
//   zipper.SetDeflationOption(doNormal);
//   zipper.SetPassword(pw);                 // only when one was typed
//   zipper.SetStoreOptions(zipper.StoreOptions() | soReplace);
//   zipper.AddMatchingFiles("Trips/Summer/a.jpg", 0);
//   zipper.SaveArchive();
//
// The component owns the archive object of its FileName and forwards every
// setting to it; destroying the component frees the archive without saving.
// Setting FileName saves and frees the archive open before; a new name
// makes an empty file at once, which is removed again when the archive is
// freed without a save. Failures are EZa... exceptions (EZaNoArchive,
// EZaNoSuchDirectory, EZaUnhandledType, EZaZipInvalid, ...) and the
// platform's stream errors (EFOpenError for a name that is a folder); a name that is
// already in the archive is no exception but an OnProcessItemFailure event
// with ptAdd, ecArchive and code 7. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "zip/component.h"
#include "zip/types.h"

namespace pictova::zip {

class TZaArchive;
class TZaArchiveItem;

class TZaBaseComponent : public TComponent {
 public:
  using TComponent::TComponent;
  // Always "3.04"; writing it does nothing.
  std::string Version() const { return "3.04"; }
  void SetVersion(const std::string&) {}
};

// A progress display the component drives.
class TZaMeterLink : public TZaBaseComponent {
 public:
  using TZaBaseComponent::TZaBaseComponent;
  virtual void DoProgress(std::uint8_t progress) = 0;
  virtual void Reset() = 0;
};

class TZaBaseBrowser : public TZaBaseComponent {
 public:
  explicit TZaBaseBrowser(TComponent* owner = nullptr);
  ~TZaBaseBrowser() override;

  const std::string& BaseDirectory() const { return base_directory_; }
  void SetBaseDirectory(const std::string& value);
  const std::string& FileName() const { return file_name_; }
  virtual void SetFileName(const std::string& value) = 0;
  const std::string& LogFile() const { return log_file_; }
  void SetLogFile(const std::string& value);
  bool Logging() const { return logging_; }
  void SetLogging(bool value);
  std::int32_t SpanningThreshold() const { return spanning_threshold_; }
  void SetSpanningThreshold(std::int32_t value);
  const std::string& TempDirectory() const { return temp_directory_; }
  void SetTempDirectory(const std::string& value);
  TZaArchiveType ArchiveType() const { return archive_type_; }
  void SetArchiveType(TZaArchiveType value) { archive_type_ = value; }
  bool ForceType() const { return force_type_; }
  void SetForceType(bool value) { force_type_ = value; }

  TZaMeterLink* ItemProgressMeter() const { return item_meter_; }
  void SetItemProgressMeter(TZaMeterLink* meter);
  TZaMeterLink* ArchiveProgressMeter() const { return archive_meter_; }
  void SetArchiveProgressMeter(TZaMeterLink* meter);

  const TZaArchiveProgressEvent& OnArchiveProgress() const { return on_archive_progress_; }
  void SetOnArchiveProgress(TZaArchiveProgressEvent e) { on_archive_progress_ = std::move(e); }
  const TZaArchiveItemProgressEvent& OnArchiveItemProgress() const { return on_archive_item_progress_; }
  void SetOnArchiveItemProgress(TZaArchiveItemProgressEvent e) { on_archive_item_progress_ = std::move(e); }
  const TNotifyEvent& OnChange() const { return on_change_; }
  void SetOnChange(TNotifyEvent e) { on_change_ = std::move(e); }
  const TZaArchiveItemConfirmEvent& OnConfirmProcessItem() const { return on_confirm_process_item_; }
  void SetOnConfirmProcessItem(TZaArchiveItemConfirmEvent e) { on_confirm_process_item_ = std::move(e); }
  const TZaArchiveEvent& OnLoad() const { return on_load_; }
  void SetOnLoad(TZaArchiveEvent e) { on_load_ = std::move(e); }
  const TZaArchiveItemFailureEvent& OnProcessItemFailure() const { return on_process_item_failure_; }
  void SetOnProcessItemFailure(TZaArchiveItemFailureEvent e) { on_process_item_failure_ = std::move(e); }
  const TZaRequestImageEvent& OnRequestImage() const { return on_request_image_; }
  void SetOnRequestImage(TZaRequestImageEvent e);

  // The open archive (null while FileName is empty).
  TZaArchive* Archive() const { return archive_.get(); }
  int Count() const;
  virtual TZaArchiveItem* Items(int index) const = 0;

  void Loaded() override { DoChange(); }

  // Copies the component's settings and handlers into a freshly created
  // archive (each class after its parent); EZaNoSuchDirectory for a
  // missing BaseDirectory.
  virtual void InitArchive();

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  virtual void ResetMeters();
  void DoChange();

  std::unique_ptr<TZaArchive> archive_;
  std::string base_directory_;
  std::string file_name_;
  std::string log_file_;
  bool logging_ = false;
  std::int32_t spanning_threshold_ = 0;
  std::string temp_directory_;
  TZaArchiveType archive_type_ = atUnknown;
  bool force_type_ = false;
  TZaMeterLink* item_meter_ = nullptr;
  TZaMeterLink* archive_meter_ = nullptr;
  TZaArchiveProgressEvent on_archive_progress_;
  TZaArchiveItemProgressEvent on_archive_item_progress_;
  TNotifyEvent on_change_;
  TZaArchiveItemConfirmEvent on_confirm_process_item_;
  TZaArchiveEvent on_load_;
  TZaArchiveItemFailureEvent on_process_item_failure_;
  TZaRequestImageEvent on_request_image_;
};

class TZaCustomZipBrowser : public TZaBaseBrowser {
 public:
  using TZaBaseBrowser::TZaBaseBrowser;

  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& value);
  const TZaRequestDiskEvent& OnRequestLastDisk() const { return on_request_last_disk_; }
  void SetOnRequestLastDisk(TZaRequestDiskEvent e);
  const TZaRequestNthDiskEvent& OnRequestNthDisk() const { return on_request_nth_disk_; }
  void SetOnRequestNthDisk(TZaRequestNthDiskEvent e);
  // Shows the default prompts of the disk and span requests that have no
  // handler ("Insert a blank floppy disk" ...); without it they are
  // cancelled. Copied to the open archive.
  const TZaDiskPrompt& DiskPrompt() const { return disk_prompt_; }
  void SetDiskPrompt(TZaDiskPrompt prompt);

  TZaArchiveItem* Items(int index) const override;
  // The archive comment; raises EZaNoArchive without an archive.
  virtual void SetZipfileComment(const std::string& value) {}

  void InitArchive() override;

  std::string password_;
  TZaRequestDiskEvent on_request_last_disk_;
  TZaRequestNthDiskEvent on_request_nth_disk_;
  TZaDiskPrompt disk_prompt_;
};

class TZaCustomZipper : public TZaCustomZipBrowser {
 public:
  // Best method, normal deflation, store options strip drive and remove dots.
  explicit TZaCustomZipper(TComponent* owner = nullptr);

  void SetFileName(const std::string& value) override;
  void SetZipfileComment(const std::string& value) override;

  bool AutoSave() const { return auto_save_; }
  void SetAutoSave(bool value);
  bool DOSMode() const { return dos_mode_; }
  void SetDOSMode(bool value);
  TZaZipSupportedMethod CompressionMethodToUse() const { return method_; }
  void SetCompressionMethodToUse(TZaZipSupportedMethod value);
  // By code, as the application's lists hold it: 0 stored, 1 deflated, 2 best.
  void SetCompressionMethodToUse(int code) { SetCompressionMethodToUse(static_cast<TZaZipSupportedMethod>(code)); }
  TZaZipDeflationOption DeflationOption() const { return deflation_; }
  void SetDeflationOption(TZaZipDeflationOption value);
  // By code: 1 normal, 2 maximum, 3 fast, 4 super fast (0 stored blocks only).
  void SetDeflationOption(int code) { SetDeflationOption(static_cast<TZaZipDeflationOption>(code)); }
  TZaStoreOptions StoreOptions() const { return store_options_; }
  void SetStoreOptions(TZaStoreOptions value);
  TZaMeterLink* ArchiveSaveProgressMeter() const { return save_meter_; }
  void SetArchiveSaveProgressMeter(TZaMeterLink* meter);

  const TZaArchiveProgressEvent& OnArchiveSaveProgress() const { return on_archive_save_progress_; }
  void SetOnArchiveSaveProgress(TZaArchiveProgressEvent e) { on_archive_save_progress_ = std::move(e); }
  const TZaArchiveConfirmEvent& OnConfirmSave() const { return on_confirm_save_; }
  void SetOnConfirmSave(TZaArchiveConfirmEvent e) { on_confirm_save_ = std::move(e); }
  const TZaRequestDiskEvent& OnRequestBlankDisk() const { return on_request_blank_disk_; }
  void SetOnRequestBlankDisk(TZaRequestDiskEvent e);
  const TZaArchiveEvent& OnSave() const { return on_save_; }
  void SetOnSave(TZaArchiveEvent e) { on_save_ = std::move(e); }

  // The archive's save-progress dispatch: Abort := false, the save meter
  // shows the percentage, then OnArchiveSaveProgress.
  void ArchiveSaveProgress(TObject* Sender, std::uint8_t Progress, bool& Abort);

  // Adds every file matching the mask (relative to BaseDirectory unless it
  // is a full path); EZaNoArchive while FileName is empty.
  void AddMatchingFiles(const std::string& file_mask, std::uint32_t search_attributes);
  // Writes the archive with all added items; nothing without an archive.
  void SaveArchive();

  void InitArchive() override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  void ResetMeters() override;

  bool auto_save_ = false;
  bool dos_mode_ = false;
  TZaZipSupportedMethod method_ = smBestMethod;
  TZaZipDeflationOption deflation_ = doNormal;
  TZaStoreOptions store_options_{soStripDrive, soRemoveDots};
  TZaMeterLink* save_meter_ = nullptr;
  TZaArchiveProgressEvent on_archive_save_progress_;
  TZaArchiveConfirmEvent on_confirm_save_;
  TZaRequestDiskEvent on_request_blank_disk_;
  TZaArchiveEvent on_save_;
};

class TZaZipper : public TZaCustomZipper {
 public:
  using TZaCustomZipper::TZaCustomZipper;
};

}  // namespace pictova::zip
