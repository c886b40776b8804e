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

namespace pictova::zip {

namespace {

void SyncFolder(const std::string& file_name) {
  std::string folder = ZaExtractFilePath(file_name);
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw EInOutError(ZaOsErrorText("Cannot open folder", folder, errno), errno);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw EInOutError(ZaOsErrorText("Cannot flush folder", folder, err), err);
}

}  // namespace

std::string TZaSpanStream::LocalSpanName(const std::string& archive_name, int number) {
  if (number < 1 || number > 99) return {};
  char ext[8];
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
      current_name_(file_name) {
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
    return;
  }
  OpenForWriting(file_name);
}

TZaSpanStream::~TZaSpanStream() {
  file_.reset();
  // Spans never committed are abandoned: the old files stay as they were.
  for (const PendingSpan& span : pending_) ::unlink(span.temp_name.c_str());
}

bool TZaSpanStream::MediumAcceptable(const std::string& name) const {
  return ZaFreeSpace(name) != -1 || !ZaFileExists(name);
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
}

void TZaSpanStream::CommitSpan(PendingSpan& span) {
  if (span.temp_name.empty()) return;
  if (::rename(span.temp_name.c_str(), span.final_name.c_str()) != 0) {
    int err = errno;
    throw EInOutError(ZaOsErrorText("Cannot replace file", span.final_name, err), err);
  }
  span.temp_name.clear();
  SyncFolder(span.final_name);
}

void TZaSpanStream::CloseCurrent() {
  if (file_ && writing_ && !create_only_) file_->Flush();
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
    return ZaFreeSpace(current_name_);
  }
  std::int64_t limit = threshold_ > 0 ? threshold_ - bytes_written_ : 2147483647;
  return std::min<std::int64_t>(limit, ZaFreeSpace(current_name_));
}

void TZaSpanStream::NextSpan() {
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
  if (media_request_) {
    for (;;) {
      bool abort = false;
      std::string asked = name;
      media_request_(this, image_number, abort, asked);
      if (abort) throw EZaUserAbort();
      if (!asked.empty() && ZaIsFullPath(asked) && MediumAcceptable(asked)) {
        name = asked;
        break;
      }
    }
  }
  if (name.empty() || !ZaIsFullPath(name)) throw EZaException("Invalid Media");
  ++span_number_;
  OpenForWriting(name);
}

std::int64_t TZaSpanStream::WriteToFile(const void* buffer, std::int64_t count) {
  std::int64_t n = file_->Write(buffer, count);
  if (n != count) {
    throw EWriteError(ZaOsErrorText("Cannot write to", current_name_, file_->LastError()));
  }
  return n;
}

std::int64_t TZaSpanStream::Write(const void* buffer, std::int64_t count) {
  if (!writing_ || !file_ || count <= 0) return 0;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  if (create_only_ || (media_kind_ == mkLocal && threshold_ == 0)) {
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
  return file_->Seek(offset, origin);
}

void TZaSpanStream::SetSize(std::int64_t size) {
  if (!file_) return;
  if (size == 0) {
    file_->SetSize(0);
    return;
  }
  // A file never grows beyond what its drive can still hold.
  const std::int64_t room = file_->Size() + std::max<std::int32_t>(0, ZaFreeSpace(current_name_));
  file_->SetSize(std::min(size, room));
}

std::int64_t TZaSpanStream::Size() { return file_ ? file_->Size() : 0; }

}  // namespace pictova::zip
