#pragma once
// File streams and the safe replacement of a file's content.
//
// TFileStream owns a file descriptor (O_CLOEXEC) and reads and writes with
// full-length loops. Opening failures throw EFOpenError
// "Cannot open file "<name>". <reason>"; I/O failures throw EReadError or
// EWriteError with the system's reason.
//
// WriteFileSafely writes through a new temporary file in the target's own
// folder (platform::CreateFileBeside, so a run that notes its temporary
// files notes this one too), flushes it, and only then renames it over the target: a failure at
// any point leaves the old file exactly as it was and removes the temporary.
// The stream it hands out reads as well as writes (appending pages reads
// back what was written).

#include <functional>
#include <string>

#include "imaging/stream.h"

namespace pictova::imaging {

class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class TFileStream : public TStream {
 public:
  enum TMode { fmOpenRead, fmOpenReadWrite };

  TFileStream(const std::string& path, TMode mode);
  // Takes ownership of an open descriptor.
  TFileStream(int fd, std::string path);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

  // fsync; throws EWriteError when the data may not be on disk.
  void Flush();
  int Handle() const { return fd_; }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Replaces `path`'s content by what `write` puts into the stream it is given.
// Keeps the permission bits of an existing file; follows a symbolic link to
// the file it names. Throws EFCreateError when the temporary cannot be made,
// and passes on every exception of `write`.
void WriteFileSafely(const std::string& path, const std::function<void(TStream&)>& write);

}  // namespace pictova::imaging
