/*
 * Shared archive work for every archive kind: opening the output stream, turning masks into files
 * to add while keeping away from symbolic links, deciding what a name already in the list does,
 * and bracketing load and save with the lock, the status and the callbacks. Adding runs
 * AddFilesEx, then Candidates, then CreateItem, then Add, and may end in Save when auto-save is
 * on. Status, changed flag and lock are shared by every operation. The folder-link cache belongs
 * to the current base folder. Replace, Freshen and Move first save an item's pending action.
 */
#include "zip/archive.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/program_folder.h"
#include "zip/dos_time.h"
#include "zip/exceptions.h"
#include "zip/file_utils.h"
#include "zip/media.h"
#include "zip/messages.h"
#include "zip/stream.h"

namespace pictova::zip {

namespace {

std::string LogTimestamp() {
  std::time_t now = std::time(nullptr);
  // localtime_r fills a caller-owned struct instead of shared static storage.
  struct tm tm {};
  ::localtime_r(&now, &tm);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, so month 0 prints as "01".
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string ProgramFolder() {
  try {
    std::string folder = pictova::platform::ExecutableFolder();
    // Only a trailing "/" after other characters is dropped, so "/" stays the root.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  } catch (const std::exception&) {
    // An empty result means no base folder, which SetBaseDirectory accepts without an existence
    // check.
    return {};
  }
}

bool IsWild(const std::string& mask) { return mask.find_first_of("*?") != std::string::npos; }

// Files named by a mask, relative to `folder` for relative masks. A mask
// that names an existing file is that file, whatever characters it holds;
// one that names a symbolic link names nothing (links are never followed).
// `folder_ok` tells whether a relative mask's folder is reached without a
// link.
template <typename FolderOk>
std::vector<std::string> Candidates(const std::string& mask, const std::string& folder, std::uint32_t attributes,
                                    bool recurse, bool& wild, FolderOk folder_ok) {
  std::vector<std::string> list;
  const bool relative = !ZaIsFullPath(mask);
  const std::string prefix = relative && !folder.empty() ? ZaAddTrailingSlash(folder) : std::string();
  wild = IsWild(mask);
  // A mask with no ";" has its folder checked as a whole here; split masks are checked piece by
  // piece below.
  if (relative && mask.find(';') == std::string::npos && !folder_ok(ZaExtractFilePath(mask))) return list;
  struct stat st {};
  // With an empty prefix, lstat resolves a relative mask against the process's working folder.
  if (::lstat((prefix + mask).c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    // A mask naming an existing regular file or link is taken literally, even with "*" or "?" in
    // it; a link yields an empty list.
    wild = false;
    if (S_ISREG(st.st_mode)) list.push_back(mask);
    return list;
  }
  // Each ";"-separated mask gets the folder in front for the search.
  std::size_t start = 0;
  // The "<=" also visits the empty piece after a trailing ";", which the blank check then skips.
  while (start <= mask.size()) {
    std::size_t end = mask.find(';', start);
    if (end == std::string::npos) end = mask.size();
    std::string one = mask.substr(start, end - start);
    start = end + 1;
    std::size_t b = one.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    // Trims blanks at both ends, so "a.txt; *.c" yields "a.txt" and "*.c".
    one = one.substr(b, one.find_last_not_of(" \t") - b + 1);
    if (!ZaIsFullPath(one) && !folder_ok(ZaExtractFilePath(one))) continue;
    std::vector<std::string> found;
    ZaFindFiles(ZaIsFullPath(one) ? one : prefix + one, attributes, found, recurse);
    for (std::string& f : found) {
      // Removes the base folder again so results of relative masks stay relative, as stored names
      // are.
      if (!ZaIsFullPath(one) && f.compare(0, prefix.size(), prefix) == 0) f.erase(0, prefix.size());
      list.push_back(f);
    }
  }
  return list;
}

}  // namespace

class TZaArchive::TLockScope {
 public:
  // Releasing the lock in the destructor frees it on every exit path, exceptions included.
  explicit TLockScope(TZaArchive& archive) : archive_(archive) { archive_.LockArchive(); }
  ~TLockScope() { archive_.UnlockArchive(); }
  TLockScope(const TLockScope&) = delete;
  TLockScope& operator=(const TLockScope&) = delete;

 private:
  TZaArchive& archive_;
};

TZaArchive::TZaArchive(const std::string& file_name, std::uint16_t mode) : archive_name_(file_name), mode_(mode) {
  // Must run before MakeStream, which chooses mkRemovable or mkLocal from this flag.
  drive_is_removable_ = ZaMedia().IsRemovable(file_name);
  stream_ = MakeStream(mode);
  SetBaseDirectory(ProgramFolder());
  status_ = zsIdle;
}

TZaArchive::~TZaArchive() = default;

std::unique_ptr<TZaSpanStream> TZaArchive::MakeStream(std::uint16_t mode) {
  auto stream = std::make_unique<TZaSpanStream>(archive_name_, spanning_threshold_,
                                                drive_is_removable_ ? mkRemovable : mkLocal, mode);
  // The callbacks capture this, so they must not outlive the archive that owns the stream.
  stream->SetOnMediaRequest([this](TStream* sender, int image, bool& abort, std::string& name) {
    MediaRequest(sender, image, abort, name);
  });
  stream->SetOnProgress([this](int percent, bool& abort) {
    // Percentages above 255 wrap in the cast to uint8_t.
    DoArchiveSaveProgress(static_cast<std::uint8_t>(percent), abort);
  });
  return stream;
}

// Assigning stream_ destroys the previous stream.
void TZaArchive::ReopenForReading() { stream_ = MakeStream(fmOpenRead | fmShareDenyNone); }

void TZaArchive::CheckValid() const {
  // Only a failed load blocks work; a busy archive passes.
  if (status_ == zsInvalid) throw EZaNoArchive();
}

void TZaArchive::LockArchive() {
  lock_.Lock();
  status_ = zsBusy;
}

void TZaArchive::UnlockArchive() {
  // Restores idle only from busy, so a status set while locked, such as zsInvalid, survives
  // unlocking.
  if (status_ == zsBusy) status_ = zsIdle;
  lock_.Unlock();
}

void TZaArchive::SetBaseDirectory(const std::string& value) {
  std::string v = value;
  // "/tmp/" becomes "/tmp"; "/" stays as it is.
  if (v.size() > 1 && v.back() == '/') v.pop_back();
  if (!v.empty() && !ZaDirectoryExists(v)) throw EZaNoSuchDirectory();
  base_directory_ = v;
  // Cached link answers refer to the old base folder, so they are dropped.
  folders_without_links_.clear();
}

bool TZaArchive::NoLinkOnTheWay(const std::string& relative_folder) {
  const std::string base = base_directory_.empty() ? std::string() : ZaAddTrailingSlash(base_directory_);
  std::size_t end = 0;
  bool ok = true;
  // For "a/b/" this checks "a", then "a/b", and stops at the first folder that fails. Text after
  // the last "/" is not checked. An empty argument gives true.
  while (ok && (end = relative_folder.find('/', end)) != std::string::npos) {
    const std::string prefix = relative_folder.substr(0, end++);
    // A leading "/" gives an empty prefix, which is skipped.
    if (prefix.empty()) continue;
    auto [it, fresh] = folders_without_links_.try_emplace(prefix, false);
    if (fresh) {
      struct stat st {};
      // A missing path counts as a link, because lstat fails.
      it->second = ::lstat((base + prefix).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    ok = it->second;
  }
  return ok;
}

// Negative values clamp to 0.
void TZaArchive::SetSpanningThreshold(std::int32_t value) { spanning_threshold_ = value > 0 ? value : 0; }

void TZaArchive::SetLogging(bool value) {
  // Closes any earlier log before the new setting takes effect.
  log_.reset();
  logging_ = value;
  // Logging can stay on with no file name; WriteLogLine then writes nothing.
  if (!value || log_file_.empty()) return;
  // Truncation makes each enabling start a fresh log.
  auto log = std::make_unique<std::ofstream>(log_file_, std::ios::binary | std::ios::trunc);
  if (!*log) {
    logging_ = false;
    throw EZaException(ZaErrorText(38));
  }
  log_ = std::move(log);
  WriteLogLine(archive_name_, ZaErrorText(316));
}

void TZaArchive::WriteLogLine(const std::string& name, const std::string& text) {
  if (!logging_ || !log_) return;
  *log_ << name << text << LogTimestamp() << "\r\n";
  // Flushing per line keeps the file current with every line written so far.
  log_->flush();
}

std::string TZaArchive::FixName(const std::string& name) { return ZaForwardSlashes(name); }

void TZaArchive::AddMatchingFiles(const std::string& mask, std::uint32_t search_attributes) {
  AddFilesEx(mask, std::string(), search_attributes);
}

void TZaArchive::AddFilesEx(const std::string& mask_in, const std::string& exclude_in, std::uint32_t attributes) {
  CheckValid();
  const std::string mask = ZaForwardSlashes(mask_in);
  const std::string exclude = ZaForwardSlashes(exclude_in);
  const bool recurse = store_options_.Contains(soRecurse);
  // Clears the directory bit so the search reports only files.
  const std::uint32_t search = attributes & ~faDirectory;
  auto folder_ok = [this](const std::string& folder) { return NoLinkOnTheWay(folder); };
  bool exclude_wild = false;
  std::vector<std::string> excluded;
  if (!exclude.empty()) excluded = Candidates(exclude, base_directory_, search, recurse, exclude_wild, folder_ok);
  bool wild = false;
  std::vector<std::string> candidates = Candidates(mask, base_directory_, search, recurse, wild, folder_ok);
  for (const std::string& candidate : candidates) {
    bool skip = false;
    for (const std::string& x : excluded) {
      // Exclusions match whole relative paths, without regard to case.
      if (ZaUpperCase(x) == ZaUpperCase(candidate)) skip = true;
    }
    // Never add the archive into itself, however the mask reaches it.
    if (ZaExpandFileName(candidate, base_directory_) == ZaExpandFileName(archive_name_)) skip = true;
    if (skip) continue;
    // Each candidate becomes a new item through the archive kind's CreateItem.
    Add(CreateItem(candidate));
  }
}

void TZaArchive::Add(std::unique_ptr<TZaArchiveItem> item) {
  CheckValid();
  const int index = items_.FindActive(item->StoredName());
  // When the name is already active, the new item is discarded on return. Freshen wins over
  // replace; with neither option set, failure code 7 is reported.
  if (index >= 0) {
    if (store_options_.Contains(soFreshen)) {
      Freshen(index);
    } else if (store_options_.Contains(soReplace)) {
      Replace(index);
    } else {
      DoArchiveItemFailure(item.get(), ptAdd, ecArchive, 7);
    }
    return;
  }
  // A declined item is dropped before the lock is taken.
  if (!DoConfirmProcessItem(item.get(), ptAdd)) return;
  TLockScope lock(*this);
  item->Action = aaAdd;
  items_.Add(std::move(item));
  changed_ = true;
  if (auto_save_) Save();
}

std::string TZaArchive::DiskFileNameFor(const TZaArchiveItem& item) const {
  const std::string stored = item.StoredName();
  if (store_options_.Contains(soRecurse) && stored.find('/') == std::string::npos) {
    std::vector<std::string> found;
    // With recursion, a bare name is looked up through the whole base folder tree. The first hit
    // is used, and an empty name is returned when nothing matches.
    ZaFindFiles(ZaAddTrailingSlash(base_directory_) + stored, 47, found, true);
    return found.empty() ? std::string() : found.front();
  }
  return base_directory_.empty() ? stored : ZaAddTrailingSlash(base_directory_) + stored;
}

void TZaArchive::Replace(int index) {
  CheckValid();
  TZaArchiveItem* item = items_.Items(index);
  // Saves a pending action first so the new one does not overwrite it unsaved.
  if (item->Action != aaNone) Save();
  TLockScope lock(*this);
  // The disk name is set even if the handler then declines.
  item->DiskFileName = DiskFileNameFor(*item);
  if (DoConfirmProcessItem(item, ptReplace)) {
    item->Action = aaReplace;
    changed_ = true;
    if (auto_save_) Save();
  }
}

void TZaArchive::Freshen(int index) {
  CheckValid();
  TZaArchiveItem* item = items_.Items(index);
  if (item->Action != aaNone) Save();
  TLockScope lock(*this);
  item->DiskFileName = DiskFileNameFor(*item);
  bool differs = false;
  try {
    TFileStream file(item->DiskFileName, fmOpenRead | fmShareDenyWrite);
    struct stat st {};
    if (::fstat(file.Handle(), &st) != 0) {
      throw EInOutError(ZaOsErrorText("Cannot read", item->DiskFileName, errno), errno);
    }
    const std::uint32_t dos = ZaDosDateTime(st.st_mtime);
    // The DOS value holds the date in its high 16 bits and the time in its low 16. For example,
    // 0x5A2B6C00 gives date 0x5A2B and time 0x6C00.
    differs = (dos >> 16) != item->LastModFileDate() || (dos & 0xFFFF) != item->LastModFileTime();
  } catch (...) {
    TZaErrorClass error_class;
    std::int32_t code;
    ZaClassifyException(std::current_exception(), error_class, code);
    DoArchiveItemFailure(item, ptFreshen, error_class, code);
  }
  // A file whose time matches the entry is neither confirmed nor marked.
  if (differs && DoConfirmProcessItem(item, ptFreshen)) {
    item->Action = aaFreshen;
    changed_ = true;
    if (auto_save_) Save();
  }
}

void TZaArchive::Move(TZaArchiveItem* item, const std::string& new_name) {
  CheckValid();
  const std::string fixed = FixName(new_name);
  const int other = items_.FindActive(fixed);
  // Renaming to the item's own current name is allowed; another active item of that name is not.
  if (other >= 0 && items_.Items(other) != item) {
    DoArchiveItemFailure(item, ptMove, ecArchive, 7);
    return;
  }
  if (item->Action != aaNone) Save();
  if (!DoConfirmProcessItem(item, ptMove)) return;
  TLockScope lock(*this);
  for (int i = 0; i < items_.Count(); ++i) {
    // Renaming through the list keeps its hash buckets in step with the new name.
    if (items_.Items(i) == item) items_.Rename(i, fixed);
  }
  item->Action = aaMove;
  changed_ = true;
  if (auto_save_) Save();
}

void TZaArchive::Load() {
  LockArchive();
  try {
    LoadArchive();
    status_ = zsIdle;
  } catch (...) {
    // After a failed load, every later public operation raises EZaNoArchive. OnLoad still fires,
    // and the lock is released before rethrowing.
    status_ = zsInvalid;
    DoLoad();
    lock_.Unlock();
    throw;
  }
  DoLoad();
  UnlockArchive();
}

void TZaArchive::Save() {
  // An invalid archive is skipped silently, without raising.
  if (status_ == zsInvalid) return;
  // An empty list is written even when unchanged, so an emptied archive still gets a file.
  if (!changed_ && items_.Count() > 0) return;
  TLockScope lock(*this);
  if (DoConfirmSave()) {
    SaveArchive();
    // If the save is declined or SaveArchive throws, changed stays set and a later Save retries.
    changed_ = false;
    DoSave();
  }
}

void TZaArchive::DoArchiveItemFailure(TZaArchiveItem* item, TZaProcessType process, TZaErrorClass error_class,
                                      std::int32_t error_code) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, item, process, error_class, error_code);
}

void TZaArchive::DoArchiveSaveProgress(std::uint8_t progress, bool& abort) {
  // Reset first, so a handler that never touches abort lets the work continue.
  abort = false;
  if (OnArchiveSaveProgress) OnArchiveSaveProgress(this, progress, abort);
}

void TZaArchive::DoArchiveProgress(std::uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveProgress) OnArchiveProgress(this, progress, abort);
}

void TZaArchive::DoArchiveItemProgress(TZaArchiveItem* item, std::uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, item, progress, abort);
}

bool TZaArchive::DoConfirmProcessItem(TZaArchiveItem* item, TZaProcessType process) {
  bool confirm = true;
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, process, confirm);
  if (logging_) {
    // The log line is written whether or not the handler confirms. Process value 2, for example,
    // logs text 312.
    const std::int32_t code = process == ptFoundUnhandled ? 513 : 310 + static_cast<std::int32_t>(process);
    WriteLogLine(item->StoredName(), ZaErrorText(code));
  }
  return confirm;
}

bool TZaArchive::DoConfirmSave() {
  bool confirm = true;
  if (OnConfirmSave) OnConfirmSave(this, confirm);
  return confirm;
}

void TZaArchive::DoLoad() {
  if (OnLoad) OnLoad(this);
}

void TZaArchive::DoSave() {
  if (OnSave) OnSave(this);
}

bool TZaArchive::ItemProgressRelay(int percent) {
  bool abort = false;
  // Reports against current_item_, which may be null.
  DoArchiveItemProgress(current_item_, static_cast<std::uint8_t>(percent), abort);
  return abort;
}

void TZaArchive::ProgressStepWithAbort(int percent) {
  if (ItemProgressRelay(percent)) throw EZaAbortProgress();
}

// Every media request raises, since this archive kind cannot span.
void TZaArchive::MediaRequest(TStream*, int, bool&, std::string&) { throw EZaSpanningNotSupported(); }

void ZaClassifyException(std::exception_ptr error, TZaErrorClass& error_class, std::int32_t& error_code) {
  // Only EZaException and EInOutError carry a code; every other class reports 0.
  error_code = 0;
  try {
    std::rethrow_exception(error);
  } catch (const EZaException& e) {
    error_class = ecArchive;
    error_code = e.ErrorCode();
  } catch (const EInOutError& e) {
    error_class = ecInOutError;
    error_code = e.ErrorCode();
  } catch (const EFilerError&) {
    error_class = ecFilerError;
  } catch (const EFOpenError&) {
    error_class = ecFileOpenError;
  } catch (const EFCreateError&) {
    error_class = ecFileCreateError;
  } catch (...) {
    error_class = ecOther;
  }
}

}  // namespace pictova::zip
