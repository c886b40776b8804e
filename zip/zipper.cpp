/*
 * Connects the application-facing zipper component to the archive object it owns. Every setting
 * and handler is kept in a member. A setter stores the value and, when an archive is open,
 * forwards it at once; InitArchive copies all of them into a newly made archive. The archive's
 * events are wrapped in lambdas that pass this component as sender, start abort at false and
 * confirm at true, and drive the meters before the user's handler runs. SetFileName is where the
 * archive is made, choosing between opening an existing file and creating a new one.
 */
#include "zip/zipper.h"

#include <cerrno>

#include "zip/arc_type.h"
#include "zip/exceptions.h"
#include "zip/file_utils.h"
#include "zip/item_compression.h"
#include "zip/stream.h"
#include "zip/zip_archive.h"

namespace pictova::zip {

namespace {

// Null when no archive is open or the open archive is not a zip archive, so zip-only settings then
// stay in the component alone.
TZaZipArchive* AsZip(TZaArchive* archive) { return dynamic_cast<TZaZipArchive*>(archive); }

}  // namespace

// ---- TZaBaseBrowser ----

TZaBaseBrowser::TZaBaseBrowser(TComponent* owner) : TZaBaseComponent(owner) {}

TZaBaseBrowser::~TZaBaseBrowser() = default;

// Zero while no archive is open.
int TZaBaseBrowser::Count() const { return archive_ ? archive_->Count() : 0; }

void TZaBaseBrowser::SetBaseDirectory(const std::string& value) {
  // With an archive open, the archive's own BaseDirectory is stored back, so the component holds
  // whatever form the archive keeps.
  if (archive_) {
    archive_->SetBaseDirectory(value);
    base_directory_ = archive_->BaseDirectory();
  } else {
    base_directory_ = value;
  }
}

void TZaBaseBrowser::SetLogFile(const std::string& value) {
  log_file_ = value;
  if (archive_) archive_->SetLogFile(value);
  // A non-empty log file name turns logging on; an empty name turns it off.
  SetLogging(!value.empty());
}

void TZaBaseBrowser::SetLogging(bool value) {
  logging_ = value;
  if (archive_) archive_->SetLogging(value);
}

void TZaBaseBrowser::SetSpanningThreshold(std::int32_t value) {
  spanning_threshold_ = value;
  if (archive_) archive_->SetSpanningThreshold(value);
}

void TZaBaseBrowser::SetTempDirectory(const std::string& value) {
  temp_directory_ = value;
  if (archive_) archive_->SetTempDirectory(value);
}

void TZaBaseBrowser::SetItemProgressMeter(TZaMeterLink* meter) {
  item_meter_ = meter;
  // Registers for the removal notice, so that Notification can clear this pointer when the meter
  // goes away.
  if (meter != nullptr) meter->FreeNotification(this);
}

void TZaBaseBrowser::SetArchiveProgressMeter(TZaMeterLink* meter) {
  archive_meter_ = meter;
  if (meter != nullptr) meter->FreeNotification(this);
}

void TZaBaseBrowser::SetOnRequestImage(TZaRequestImageEvent e) {
  on_request_image_ = std::move(e);
  if (archive_) archive_->OnRequestImage = on_request_image_;
}

void TZaBaseBrowser::Notification(TComponent* component, TOperation operation) {
  // Only removals matter. One component can serve as both meters, so both pointers are checked.
  if (operation != opRemove) return;
  if (component == item_meter_) item_meter_ = nullptr;
  if (component == archive_meter_) archive_meter_ = nullptr;
}

void TZaBaseBrowser::ResetMeters() {
  if (item_meter_ != nullptr) item_meter_->Reset();
  if (archive_meter_ != nullptr) archive_meter_->Reset();
}

void TZaBaseBrowser::DoChange() {
  if (on_change_) on_change_(this);
}

void TZaBaseBrowser::InitArchive() {
  // The meters start from zero for the new archive.
  ResetMeters();
  // Precondition: archive_ is set; SetFileName creates it just before calling this.
  TZaArchive* a = archive_.get();
  a->SetSpanningThreshold(spanning_threshold_);
  a->SetLogFile(log_file_);
  a->SetLogging(logging_);
  a->SetTempDirectory(temp_directory_);
  // Goes through the setter, so the archive receives the directory and the stored value becomes
  // the archive's form of it.
  SetBaseDirectory(base_directory_);
  a->OnArchiveProgress = [this](TObject*, std::uint8_t progress, bool& abort) {
    // Abort starts false, so the work continues when no handler is set. The meter updates before
    // the user's handler may set abort.
    abort = false;
    if (archive_meter_ != nullptr) archive_meter_->DoProgress(progress);
    if (on_archive_progress_) on_archive_progress_(this, progress, abort);
  };
  a->OnArchiveItemProgress = [this](TObject*, TZaArchiveItem* item, std::uint8_t progress, bool& abort) {
    abort = false;
    if (item_meter_ != nullptr) item_meter_->DoProgress(progress);
    if (on_archive_item_progress_) on_archive_item_progress_(this, item, progress, abort);
  };
  a->OnConfirmProcessItem = [this](TObject*, TZaArchiveItem* item, TZaProcessType process, bool& confirm) {
    // The item is confirmed unless the handler says otherwise, and the item meter restarts for
    // each item.
    confirm = true;
    if (item_meter_ != nullptr) item_meter_->Reset();
    if (on_confirm_process_item_) on_confirm_process_item_(this, item, process, confirm);
  };
  a->OnLoad = [this](TObject*) {
    if (on_load_) on_load_(this);
  };
  a->OnProcessItemFailure = [this](TObject*, TZaArchiveItem* item, TZaProcessType process, TZaErrorClass error_class,
                                   std::int32_t code) {
    if (on_process_item_failure_) on_process_item_failure_(this, item, process, error_class, code);
  };
  // Copies the handler as it is now; later changes reach the archive through SetOnRequestImage.
  a->OnRequestImage = on_request_image_;
}

// ---- TZaCustomZipBrowser ----

void TZaCustomZipBrowser::SetPassword(const std::string& value) {
  password_ = value;
  // Stored even when no zip archive is open, so InitArchive applies it to the next one.
  if (auto* zip = AsZip(archive_.get())) zip->SetPassword(value);
}

void TZaCustomZipBrowser::SetOnRequestLastDisk(TZaRequestDiskEvent e) {
  on_request_last_disk_ = std::move(e);
  if (auto* zip = AsZip(archive_.get())) zip->OnRequestLastDisk = on_request_last_disk_;
}

void TZaCustomZipBrowser::SetOnRequestNthDisk(TZaRequestNthDiskEvent e) {
  on_request_nth_disk_ = std::move(e);
  if (auto* zip = AsZip(archive_.get())) zip->OnRequestNthDisk = on_request_nth_disk_;
}

void TZaCustomZipBrowser::SetDiskPrompt(TZaDiskPrompt prompt) {
  disk_prompt_ = std::move(prompt);
  if (auto* zip = AsZip(archive_.get())) zip->DiskPrompt = disk_prompt_;
}

TZaArchiveItem* TZaCustomZipBrowser::Items(int index) const {
  // An index out of range, or having no archive, gives null instead of reaching the archive.
  if (!archive_ || index < 0 || index >= archive_->Count()) return nullptr;
  return archive_->Items(index);
}

void TZaCustomZipBrowser::InitArchive() {
  TZaBaseBrowser::InitArchive();
  // Skipped when the archive is not a zip archive.
  if (auto* zip = AsZip(archive_.get())) {
    zip->SetPassword(password_);
    zip->OnRequestLastDisk = on_request_last_disk_;
    zip->OnRequestNthDisk = on_request_nth_disk_;
    zip->DiskPrompt = disk_prompt_;
  }
}

// ---- TZaCustomZipper ----

TZaCustomZipper::TZaCustomZipper(TComponent* owner) : TZaCustomZipBrowser(owner) {
  // archive_ is still null here, so these setters only fill the members.
  SetCompressionMethodToUse(smBestMethod);
  SetDeflationOption(doNormal);
  SetStoreOptions(TZaStoreOptions{soStripDrive, soRemoveDots});
}

void TZaCustomZipper::SetAutoSave(bool value) {
  auto_save_ = value;
  if (archive_) archive_->SetAutoSave(value);
}

void TZaCustomZipper::SetDOSMode(bool value) {
  dos_mode_ = value;
  if (archive_) archive_->SetDOSMode(value);
}

void TZaCustomZipper::SetCompressionMethodToUse(TZaZipSupportedMethod value) {
  method_ = value;
  if (auto* zip = AsZip(archive_.get())) zip->SetCompressionMethodToUse(value);
}

void TZaCustomZipper::SetDeflationOption(TZaZipDeflationOption value) {
  deflation_ = value;
  if (auto* zip = AsZip(archive_.get())) zip->SetDeflationOption(value);
}

void TZaCustomZipper::SetStoreOptions(TZaStoreOptions value) {
  store_options_ = value;
  if (archive_) archive_->SetStoreOptions(value);
}

void TZaCustomZipper::SetArchiveSaveProgressMeter(TZaMeterLink* meter) {
  save_meter_ = meter;
  if (meter != nullptr) meter->FreeNotification(this);
}

void TZaCustomZipper::SetOnRequestBlankDisk(TZaRequestDiskEvent e) {
  on_request_blank_disk_ = std::move(e);
  if (auto* zip = AsZip(archive_.get())) zip->OnRequestBlankDisk = on_request_blank_disk_;
}

void TZaCustomZipper::Notification(TComponent* component, TOperation operation) {
  TZaCustomZipBrowser::Notification(component, operation);
  if (operation == opRemove && component == save_meter_) save_meter_ = nullptr;
}

void TZaCustomZipper::ResetMeters() {
  TZaCustomZipBrowser::ResetMeters();
  if (save_meter_ != nullptr) save_meter_->Reset();
}

void TZaCustomZipper::InitArchive() {
  TZaCustomZipBrowser::InitArchive();
  auto* zip = AsZip(archive_.get());
  if (zip == nullptr) return;
  zip->SetAutoSave(auto_save_);
  zip->SetCompressionMethodToUse(method_);
  zip->SetDeflationOption(deflation_);
  zip->SetDOSMode(dos_mode_);
  zip->SetStoreOptions(store_options_);
  // Routed through the member function, so the save meter and OnArchiveSaveProgress run with this
  // component as sender.
  zip->OnArchiveSaveProgress = [this](TObject* sender, std::uint8_t progress, bool& abort) {
    ArchiveSaveProgress(sender, progress, abort);
  };
  zip->OnConfirmSave = [this](TObject*, bool& confirm) {
    confirm = true;
    if (on_confirm_save_) on_confirm_save_(this, confirm);
  };
  zip->OnSave = [this](TObject*) {
    if (on_save_) on_save_(this);
  };
  zip->OnRequestBlankDisk = on_request_blank_disk_;
  // Captures the archive pointer. The dynamic_cast to a reference throws std::bad_cast for an item
  // that is not a TZaZipItem.
  zip->OnInsertHelper = [zip](TObject*, TZaArchiveItem* item, TStream* out) {
    ZaZipInsertFromFile(*zip, dynamic_cast<TZaZipItem&>(*item), *out);
  };
  zip->OnInsertFromStreamHelper = [zip](TObject*, TZaArchiveItem* item, TStream* out, TStream* in) {
    // Inserting from a stream requires a source stream.
    if (in == nullptr) throw EZaZipNoInsertion();
    ZaZipInsertFromStream(*zip, dynamic_cast<TZaZipItem&>(*item), *out, in);
  };
}

void TZaCustomZipper::ArchiveSaveProgress(TObject*, std::uint8_t Progress, bool& Abort) {
  // Continue unless the handler sets Abort.
  Abort = false;
  if (save_meter_ != nullptr) save_meter_->DoProgress(Progress);
  if (on_archive_save_progress_) on_archive_save_progress_(this, Progress, Abort);
}

void TZaCustomZipper::SetFileName(const std::string& value) {
  // Stored before any check, so after a throw below, FileName holds the new name while no archive
  // is open.
  file_name_ = value;
  if (archive_) {
    // The open archive is saved and freed first, even when the same name is set again.
    archive_->Save();
    archive_.reset();
  }
  if (value.empty()) {
    DoChange();
    return;
  }
  // A folder is no archive of any kind: say what it is.
  if (value.back() == '/' || ZaDirectoryExists(value))
    throw EFOpenError(ZaOsErrorText("Cannot open file", value, EISDIR));
  // Without ForceType the type comes from ZaDetermineArcType. With it, the ArchiveType set
  // beforehand is used, and atUnknown is refused below.
  TZaArchiveType type = archive_type_;
  if (ZaFileExists(value)) {
    if (!force_type_) type = ZaDetermineArcType(value);
    // Existing plain, spanned and self-extracting zips are opened read-only with sharing allowed;
    // any other type is refused.
    if (type == atZip || type == atSpannedZip || type == atZipExe) {
      archive_ = std::make_unique<TZaZipArchive>(value, fmOpenRead | fmShareDenyNone);
      InitArchive();
      // Settings are copied before Load, so handlers such as OnLoad are already in place while it
      // runs.
      archive_->Load();
    } else {
      throw EZaUnhandledType();
    }
  } else {
    if (!force_type_) type = ZaDetermineArcType(value);
    // A file that does not exist yet can only be created as a plain zip.
    if (type == atZip) {
      archive_ = std::make_unique<TZaZipArchive>(value, fmCreate);
      InitArchive();
    } else {
      throw EZaUnhandledType();
    }
  }
  // ArchiveType changes only after the archive has been made.
  archive_type_ = type;
  DoChange();
}

void TZaCustomZipper::SetZipfileComment(const std::string& value) {
  auto* zip = AsZip(archive_.get());
  // Also raised when the open archive is not a zip archive.
  if (zip == nullptr) throw EZaNoArchive();
  zip->SetZipComment(value);
}

void TZaCustomZipper::AddMatchingFiles(const std::string& file_mask, std::uint32_t search_attributes) {
  if (!archive_) throw EZaNoArchive();
  archive_->AddMatchingFiles(file_mask, search_attributes);
  // OnChange tells listeners that the item list may have changed.
  DoChange();
}

void TZaCustomZipper::SaveArchive() {
  // Does nothing, without an exception, when no archive is open.
  if (!archive_) return;
  archive_->Save();
  DoChange();
}

}  // namespace pictova::zip
