#pragma once
// TZaArchive: one archive file while the component has it open: the item
// list, adding files by mask, what an added name does when the archive
// already holds it, logging, and the save cycle that rewrites the whole
// file. TZaZipArchive (zip_archive.h) supplies the zip particulars.
//
// The archive owns its items and its output stream. Callbacks are plain
// function objects installed by the component; none is required. Every
// public operation raises EZaNoArchive on an invalid archive (one whose
// load failed). The archive file is replaced only when a save has written
// the whole new archive; any failure before leaves it as it was.

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "zip/archive_item.h"
#include "zip/archive_list.h"
#include "zip/object.h"
#include "zip/pad_lock.h"
#include "zip/span_stream.h"
#include "zip/types.h"

namespace pictova::zip {

enum TZaArchiveStatus : std::uint8_t { zsInvalid = 0, zsIdle = 1, zsBusy = 2 };

class TZaArchive : public TObject {
 public:
  // Opens `file_name` with `mode` (fmCreate makes a new, empty file at once;
  // otherwise it is opened for reading). The base folder starts as the
  // program's folder.
  TZaArchive(const std::string& file_name, std::uint16_t mode);
  ~TZaArchive() override;

  // Adding files. Symbolic links are never added nor followed: a link
  // named or found is left out, and so is a file whose folder below the
  // base folder is reached through a link.
  void AddMatchingFiles(const std::string& mask, std::uint32_t search_attributes);
  void AddFilesEx(const std::string& mask, const std::string& exclude_mask, std::uint32_t search_attributes);
  void Add(std::unique_ptr<TZaArchiveItem> item);
  void Replace(int index);
  void Freshen(int index);
  void Move(TZaArchiveItem* item, const std::string& new_name);

  void Load();
  // Writes the archive when something changed, or when it holds no item.
  void Save();

  virtual std::unique_ptr<TZaArchiveItem> CreateItem(const std::string& file_name) = 0;
  virtual void ExtractItem(TZaArchiveItem* item, const std::string& target) = 0;
  virtual void ExtractItemToStream(TZaArchiveItem* item, TStream* target) = 0;
  virtual void TestItem(TZaArchiveItem* item) = 0;
  // The stored form of a file name.
  virtual std::string FixName(const std::string& name);

  // Settings.
  const std::string& ArchiveName() const { return archive_name_; }
  std::uint16_t Mode() const { return mode_; }
  const std::string& BaseDirectory() const { return base_directory_; }
  // A trailing "/" is removed (except from "/"); a non-empty value that is
  // not an existing folder raises EZaNoSuchDirectory.
  void SetBaseDirectory(const std::string& value);
  TZaStoreOptions StoreOptions() const { return store_options_; }
  void SetStoreOptions(TZaStoreOptions value) { store_options_ = value; }
  bool DOSMode() const { return dos_mode_; }
  void SetDOSMode(bool value) { dos_mode_ = value; }
  bool AutoSave() const { return auto_save_; }
  void SetAutoSave(bool value) { auto_save_ = value; }
  std::int32_t SpanningThreshold() const { return spanning_threshold_; }
  void SetSpanningThreshold(std::int32_t value);
  const std::string& TempDirectory() const { return temp_directory_; }
  void SetTempDirectory(const std::string& value) { temp_directory_ = value; }
  const std::string& LogFile() const { return log_file_; }
  void SetLogFile(const std::string& value) { log_file_ = value; }
  bool Logging() const { return logging_; }
  // Opens (creating it anew) or closes the log; EZaException "Error
  // creating Log File" when it cannot be created.
  void SetLogging(bool value);

  TZaArchiveStatus Status() const { return status_; }
  bool IsChanged() const { return changed_; }
  void SetChanged(bool value) { changed_ = value; }
  bool Spanned() const { return spanned_; }
  TZaArchiveList& ItemList() { return items_; }
  int Count() const { return items_.Count(); }
  TZaArchiveItem* Items(int index) const { return items_.Items(index); }
  TZaArchiveItem* CurrentItem() const { return current_item_; }
  bool DriveIsRemovable() const { return drive_is_removable_; }

  // Callbacks.
  TZaArchiveProgressEvent OnArchiveProgress;
  TZaArchiveItemProgressEvent OnArchiveItemProgress;
  TZaArchiveProgressEvent OnArchiveSaveProgress;
  TZaArchiveItemConfirmEvent OnConfirmProcessItem;
  TZaArchiveConfirmEvent OnConfirmSave;
  TZaArchiveEvent OnLoad;
  TZaArchiveItemFailureEvent OnProcessItemFailure;
  TZaArchiveEvent OnSave;
  TZaRequestImageEvent OnRequestImage;

  // Dispatchers (each calls its callback when one is installed).
  void DoArchiveItemFailure(TZaArchiveItem* item, TZaProcessType process, TZaErrorClass error_class,
                            std::int32_t error_code);
  void DoArchiveSaveProgress(std::uint8_t progress, bool& abort);
  void DoArchiveProgress(std::uint8_t progress, bool& abort);
  void DoArchiveItemProgress(TZaArchiveItem* item, std::uint8_t progress, bool& abort);
  bool DoConfirmProcessItem(TZaArchiveItem* item, TZaProcessType process);
  bool DoConfirmSave();
  void DoLoad();
  void DoSave();
  // Reports a percentage of the current item; true when the handler aborts.
  bool ItemProgressRelay(int percent);
  // The same, raising EZaAbortProgress on abort (the encoder's progress step).
  void ProgressStepWithAbort(int percent);

  // The output stream's media request; this archive kind cannot span.
  virtual void MediaRequest(TStream* sender, int image_number, bool& abort, std::string& file_name);

  // The kind's own load and write steps. Load and Save bracket them with
  // the lock, the status and the notifications; call those instead.
  virtual void LoadArchive() = 0;
  virtual void SaveArchive() = 0;

 protected:
  void CheckValid() const;
  void LockArchive();
  void UnlockArchive();
  void WriteLogLine(const std::string& name, const std::string& text);
  // The disk file of a replaced or freshened item.
  std::string DiskFileNameFor(const TZaArchiveItem& item) const;
  // True when every folder of `relative_folder` below the base folder is a
  // real folder, not a symbolic link (each answer is kept).
  bool NoLinkOnTheWay(const std::string& relative_folder);
  // Opens the output stream on the archive file in reading mode again.
  void ReopenForReading();
  std::unique_ptr<TZaSpanStream> MakeStream(std::uint16_t mode);

  std::string archive_name_;
  std::uint16_t mode_;
  std::unique_ptr<TZaSpanStream> stream_;
  bool spanned_ = false;
  bool drive_is_removable_ = false;
  TZaArchiveList items_;
  TZaArchiveItem* current_item_ = nullptr;
  TZaArchiveStatus status_ = zsInvalid;
  bool changed_ = false;
  TZaPadLock lock_;
  std::string base_directory_;
  TZaStoreOptions store_options_;
  bool dos_mode_ = false;
  bool auto_save_ = false;
  std::int32_t spanning_threshold_ = 0;
  std::string temp_directory_;
  std::string log_file_;
  bool logging_ = false;
  std::unique_ptr<std::ofstream> log_;
  std::map<std::string, bool> folders_without_links_;

 private:
  // Holds the lock for a scope; released on every way out of it.
  class TLockScope;
};

// Error class and code of an exception, for the item-failure event.
void ZaClassifyException(std::exception_ptr error, TZaErrorClass& error_class, std::int32_t& error_code);

}  // namespace pictova::zip
