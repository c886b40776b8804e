#include "zip/span_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/file_system.h"
#include "platform/os_error.h"
#include "zip/exceptions.h"
#include "zip/file_utils.h"
#include "zip/media.h"

namespace pictova::zip {

namespace {

constexpr std::size_t kGatherBytes = 256 * 1024;

// Flushes the folder of `file_name`; false when it cannot be done.
bool TrySyncFolder(const std::string& file_name, int& err) {
  std::string folder = ZaExtractFilePath(file_name);
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  const int rc = ::fsync(fd);
  err = errno;
  ::close(fd);
  return rc == 0;
}

void SyncFolder(const std::string& file_name) {
  int err = 0;
  if (!TrySyncFolder(file_name, err)) {
    throw EInOutError(ZaOsErrorText("Cannot flush folder", ZaExtractFilePath(file_name), err), err);
  }
}

bool SameFile(const std::string& name, dev_t device, ino_t inode) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

}  // namespace

std::string TZaSpanStream::LocalSpanName(const std::string& archive_name, int number) {
  if (number < 1) return {};
  char ext[16];
  std::snprintf(ext, sizeof ext, ".z%02d", number);
  return ZaChangeFileExt(archive_name, ext);
}

TZaSpanStream::TZaSpanStream(const std::string& file_name, std::int32_t threshold, int media_kind, std::uint16_t mode)
    : archive_name_(file_name),
      threshold_(threshold > 0 ? threshold : 0),
      media_kind_(media_kind),
      mode_(mode),
      writing_(mode == fmCreate || (mode & 3) != 0),
      create_only_(mode == fmCreate),
      current_name_(file_name),
      may_span_(media_kind == mkRemovable || threshold_ > 0) {
  if (!ZaIsFullPath(file_name)) throw EZaException("Full Path Required");
  if (!writing_) {
    file_ = std::make_unique<TFileStream>(file_name, fmOpenRead);
    return;
  }
  if (!MediumAcceptable(file_name)) throw EZaException("Invalid Media");
  if (create_only_) {
    // A new archive named through a link not yet leading anywhere is made where the link points.
    std::string target;
    try {
      target = platform::FollowFileLinks(file_name);
    } catch (const platform::EInOutError& e) {
      throw EFCreateError(ZaOsErrorText("Cannot create file", file_name, e.ErrorCode()));
    }
    int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw EFCreateError(ZaOsErrorText("Cannot create file", file_name, errno));
    file_ = std::make_unique<TFileStream>(fd, file_name);
    struct stat st {};
    if (::fstat(fd, &st) == 0) created_ = std::make_unique<PlacedFile>(PlacedFile{target, st.st_dev, st.st_ino});
    return;
  }
  OpenForWriting(file_name);
}

TZaSpanStream::~TZaSpanStream() {
  // A new archive that never received a byte is no archive: its name is
  // free again. (A save puts its own file in place, which is not this one.)
  struct stat st {};
  if (created_ && file_ && ::fstat(file_->Handle(), &st) == 0 && st.st_size == 0 &&
      SameFile(created_->name, created_->device, created_->inode)) {
    if (::unlink(created_->name.c_str()) == 0) {
      int err = 0;
      (void)TrySyncFolder(created_->name, err);
    }
  }
  file_.reset();
  // Spans never committed are abandoned: the old files stay as they were.
  for (const PendingSpan& span : pending_) ::unlink(span.temp_name.c_str());
}

bool TZaSpanStream::MediumAcceptable(const std::string& name) const {
  return ZaMedia().FreeSpace(name) != -1 || !ZaFileExists(name);
}

std::string TZaSpanStream::RemovableRefusal(const std::string& name) const {
  const std::string folder = ZaExtractFilePath(name);
  if (!ZaDirectoryExists(folder)) {
    return "The folder \"" + folder + "\" is not there.";
  }
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0) return "The disk in the drive already holds \"" + name + "\".";
  const std::int64_t free_space = ZaMedia().FreeSpace(name);
  if (free_space <= 0) return "There is no free space on the disk in the drive.";
  if (free_space < smallest_span_) {
    return "The disk in the drive has " + ZaThousands(static_cast<std::uint64_t>(free_space)) +
           " bytes free; a piece of the archive needs " + ZaThousands(static_cast<std::uint64_t>(smallest_span_)) + ".";
  }
  return {};
}

void TZaSpanStream::OpenForWriting(const std::string& final_name) {
  // An archive reached through a symbolic link is rewritten where it lies,
  // so that the link stays and still shows the new archive.
  std::string target;
  std::string temp;
  int fd = -1;
  try {
    target = platform::FollowFileLinks(final_name);
    fd = platform::CreateFileBeside(target, temp);
  } catch (const platform::EInOutError& e) {
    throw EFCreateError(ZaOsErrorText("Cannot create file", final_name, e.ErrorCode()));
  }
  // The new file takes the old one's permissions; a new archive has the usual ones.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
  pending_.push_back({temp, target});
  file_ = std::make_unique<TFileStream>(fd, temp);
  current_name_ = final_name;
  bytes_written_ = 0;
  if (media_kind_ == mkRemovable) span_room_ = std::max<std::int64_t>(0, ZaMedia().FreeSpace(target));
}

void TZaSpanStream::CommitSpan(PendingSpan& span) {
  if (span.temp_name.empty()) return;
  if (::rename(span.temp_name.c_str(), span.final_name.c_str()) != 0) {
    int err = errno;
    throw EInOutError(ZaOsErrorText("Cannot replace file", span.final_name, err), err);
  }
  span.temp_name.clear();
  SyncFolder(span.final_name);
  struct stat st {};
  if (media_kind_ == mkRemovable && ::lstat(span.final_name.c_str(), &st) == 0) {
    placed_.push_back({span.final_name, st.st_dev, st.st_ino});
  }
}

void TZaSpanStream::RemovePlacedSpans() {
  for (const PlacedFile& file : placed_) {
    if (SameFile(file.name, file.device, file.inode) && ::unlink(file.name.c_str()) == 0) {
      int err = 0;
      (void)TrySyncFolder(file.name, err);
    }
  }
  placed_.clear();
}

void TZaSpanStream::FlushGathered() {
  if (gathered_.empty()) return;
  const auto count = static_cast<std::int64_t>(gathered_.size());
  const std::int64_t written = file_->Write(gathered_.data(), count);
  gathered_.clear();
  if (written != count) {
    throw EWriteError(ZaOsErrorText("Cannot write to", current_name_, file_->LastError()));
  }
}

void TZaSpanStream::CloseCurrent() {
  if (file_ && writing_ && !create_only_) {
    FlushGathered();
    file_->Flush();
  }
  file_.reset();
}

void TZaSpanStream::Commit() {
  if (!writing_ || create_only_ || committed_) return;
  CloseCurrent();
  for (PendingSpan& span : pending_) CommitSpan(span);
  pending_.clear();
  committed_ = true;
}

std::int64_t TZaSpanStream::BytesLeftOnSpan() {
  if (media_kind_ == mkLocal) {
    if (threshold_ > 0) return threshold_ - bytes_written_;
    return ZaMedia().FreeSpace(current_name_);
  }
  const std::int64_t limit = threshold_ > 0 ? threshold_ : kLargestSpan;
  return std::min(limit, span_room_) - bytes_written_;
}

void TZaSpanStream::NextSpan() {
  // Span numbers are 16-bit in the zip records.
  if (span_number_ >= 0xFFFF) throw EZaException("The archive does not fit the zip format: more than 65,536 pieces");
  CloseCurrent();
  if (media_kind_ == mkRemovable) {
    // The disk leaves the drive: what is on it must be complete now.
    for (PendingSpan& span : pending_) CommitSpan(span);
    pending_.clear();
  }
  std::string name;
  int image_number;
  if (media_kind_ == mkRemovable) {
    name = archive_name_;
    image_number = span_number_ + 3;
  } else {
    name = LocalSpanName(archive_name_, span_number_ + 1);
    image_number = span_number_ + 1;
  }
  refusal_.clear();
  if (media_request_) {
    for (;;) {
      bool abort = false;
      std::string asked = name;
      media_request_(this, image_number, abort, asked);
      if (abort) {
        // Nothing of an unfinished set stays on the disk still in the drive.
        RemovePlacedSpans();
        throw EZaUserAbort();
      }
      const bool usable = !asked.empty() && ZaIsFullPath(asked) && MediumAcceptable(asked);
      // Only a disk change can make a refused answer good: a local name
      // that cannot be used ends the save rather than being asked for again.
      if (media_kind_ == mkLocal) {
        if (!usable) throw EZaException("Invalid Media");
        name = asked;
        break;
      }
      if (!usable) continue;
      // A removable set goes on only on a blank disk: never over the span
      // just written, nor over another file of that name.
      refusal_ = RemovableRefusal(asked);
      if (refusal_.empty()) {
        name = asked;
        break;
      }
    }
  } else if (media_kind_ == mkRemovable && !RemovableRefusal(name).empty()) {
    throw EZaException("Invalid Media");
  }
  if (name.empty() || !ZaIsFullPath(name)) throw EZaException("Invalid Media");
  ++span_number_;
  OpenForWriting(name);
}

void TZaSpanStream::WriteToFile(const void* buffer, std::int64_t count) {
  if (create_only_ || count >= static_cast<std::int64_t>(kGatherBytes)) {
    FlushGathered();
    if (file_->Write(buffer, count) != count) {
      throw EWriteError(ZaOsErrorText("Cannot write to", current_name_, file_->LastError()));
    }
    return;
  }
  if (gathered_.size() + static_cast<std::size_t>(count) > kGatherBytes) FlushGathered();
  if (gathered_.capacity() < kGatherBytes) gathered_.reserve(kGatherBytes);
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  gathered_.insert(gathered_.end(), p, p + count);
}

std::int64_t TZaSpanStream::Write(const void* buffer, std::int64_t count) {
  if (!writing_ || !file_ || count <= 0) return 0;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  if (create_only_ || !may_span_) {
    WriteToFile(p, count);
  } else {
    std::int64_t left = BytesLeftOnSpan();
    if (count < left) {
      WriteToFile(p, count);
      bytes_written_ += count;
    } else {
      std::int64_t done = std::max<std::int64_t>(0, left);
      if (done > 0) WriteToFile(p, done);
      bytes_written_ += done;
      while (done < count) {
        NextSpan();
        std::int64_t n = std::min<std::int64_t>(count - done, std::max<std::int64_t>(0, BytesLeftOnSpan()));
        if (n > 0) WriteToFile(p + done, n);
        bytes_written_ += n;
        done += n;
      }
    }
  }
  total_written_ += count;
  if (progress_) {
    bool abort = false;
    progress_(ZaPercentage(total_written_, total_expected_), abort);
    if (abort) return 0;
  }
  return count;
}

std::int64_t TZaSpanStream::Read(void* buffer, std::int64_t count) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count && file_) {
    std::int64_t n = file_->Read(p + done, count - done);
    done += n;
    if (done >= count || writing_ || stay_in_file_ || !media_request_) break;
    // The end of this span: continue on the next one.
    const int next = span_number_ + 1;
    std::string name = media_kind_ == mkLocal ? LocalSpanName(archive_name_, next) : archive_name_;
    bool abort = false;
    media_request_(this, next + (media_kind_ == mkRemovable ? 1 : 0), abort, name);
    if (abort) throw EZaUserAbort();
    if (name.empty() || !ZaFileExists(name)) throw EZaFileNotFound();
    OpenSpanForReading(next, name);
  }
  return done;
}

void TZaSpanStream::OpenSpanForReading(int span_number, const std::string& file_name) {
  file_.reset();
  if (!ZaFileExists(file_name)) throw EZaException("Cannot open spanned file: " + file_name);
  file_ = std::make_unique<TFileStream>(file_name, fmOpenRead);
  span_number_ = span_number;
  current_name_ = file_name;
}

std::int64_t TZaSpanStream::Seek(std::int64_t offset, int origin) {
  if (!file_) return 0;
  // Asking where a write stands is free; anything else puts the gathered
  // bytes in place first.
  if (offset == 0 && origin == soFromCurrent) {
    return file_->Position() + static_cast<std::int64_t>(gathered_.size());
  }
  FlushGathered();
  return file_->Seek(offset, origin);
}

void TZaSpanStream::SetSize(std::int64_t size) {
  if (!file_) return;
  FlushGathered();
  if (size == 0) {
    file_->SetSize(0);
    return;
  }
  // A file never grows beyond what its drive can still hold.
  const std::int64_t room = file_->Size() + std::max<std::int64_t>(0, ZaMedia().FreeSpace(current_name_));
  file_->SetSize(std::min(size, room));
}

std::int64_t TZaSpanStream::Size() {
  if (!file_) return 0;
  FlushGathered();
  return file_->Size();
}

}  // namespace pictova::zip
