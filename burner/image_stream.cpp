/*
 * Produces an image, one buffer at a time, from a builder whose metadata is ready. Next moves the
 * image-relative position_ through four regions in order: the metadata block copied from the
 * builder, UDF file structures generated up to file_data_start, file data read from sources in
 * tree order, and zero sectors up to the rounded end, with the UDF anchor in the last sector.
 * StreamImage drives Next and passes each buffer to a sink. A failure closes any open source and
 * fixes the status, so later calls return false.
 */
#include "burner/image_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "burner/iso_records.h"
#include "platform/full_io.h"

namespace pictova::burner {

namespace {

constexpr std::uint32_t kBufferSectors = kImageBufferSize / kSectorSize;

// Matches the files ComputeImageLayout gave data extents to, in the same tree order, so reading
// them one after another follows their extents.
bool HasData(const TFileNode& f) { return !f.IsDirectory() && !f.absolute_extent && f.size > 0; }

}  // namespace

TImageStreamer::TImageStreamer(const TImageBuilder& builder) : builder_(builder) {
  // The status stays failed here, so Next returns false from the first call.
  if (!builder_.MetadataReady()) {
    Fail(TStreamStatus::ssNoMetadata, "The disc image's metadata has not been written.");
    return;
  }
  total_ = builder_.layout().image_sectors;
  if (builder_.layout().udf) {
    udf_ = std::make_unique<TUdfFileGenerator>(builder_.udf(), builder_.UdfBase());
  }
}

TImageStreamer::~TImageStreamer() { CloseFile(); }

bool TImageStreamer::Fail(TStreamStatus status, std::string text) {
  CloseFile();
  status_ = status;
  error_ = std::move(text);
  return false;
}

void TImageStreamer::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  file_ = nullptr;
}

bool TImageStreamer::OpenNextFile() {
  const auto& files = builder_.file_tree().files();
  while (file_index_ < files.size() && !HasData(*files[file_index_])) ++file_index_;
  // Files running out while data sectors remain means the tree no longer matches the layout.
  if (file_index_ >= files.size()) {
    return Fail(TStreamStatus::ssSourceFailed, "The disc image's files ended before its file data.");
  }
  const TFileNode& f = *files[file_index_++];
  if (f.source_path.empty()) {
    return Fail(TStreamStatus::ssSourceFailed, "A file of the disc image has no source.");
  }
  // Non-blocking open, so that a source replaced by a pipe cannot hang the burn.
  const int fd = ::open(f.source_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st {};
  // Only regular files are read.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Saved before close, which could change errno.
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return Fail(TStreamStatus::ssSourceFailed,
                "The file \"" + f.source_path + "\" cannot be opened: " + std::strerror(err));
  }
  fd_ = fd;
  file_ = &f;
  file_offset_ = 0;
  return true;
}

bool TImageStreamer::FileSectors(std::uint8_t* out, std::uint32_t count) {
  while (count > 0) {
    if (file_ == nullptr && !OpenNextFile()) return false;
    // Takes at most count sectors of the current file and zero-fills the last part sector; e.g.
    // 5000 bytes left and count 32 give 3 sectors, 5000 bytes read and 1144 zeroed.
    const std::uint64_t left_bytes = file_->size - file_offset_;
    const std::uint64_t left_sectors = SectorsFor(left_bytes);
    const std::uint32_t n = left_sectors < count ? static_cast<std::uint32_t>(left_sectors) : count;
    const std::size_t want = static_cast<std::size_t>(
        left_bytes < static_cast<std::uint64_t>(n) * kSectorSize ? left_bytes : n * kSectorSize);
    const platform::TTransfer t = platform::ReadFullAt(fd_, out, want, static_cast<std::int64_t>(file_offset_));
    if (t.error != 0) {
      return Fail(TStreamStatus::ssSourceFailed, "The file \"" + file_->source_path +
                                                     "\" cannot be read: " + std::strerror(t.error));
    }
    // A short read means the source shrank since the layout; its sectors cannot be filled.
    if (t.done != want) {
      return Fail(TStreamStatus::ssSourceFailed,
                  "The file \"" + file_->source_path + "\" became shorter after it was added.");
    }
    std::memset(out + want, 0, static_cast<std::size_t>(n) * kSectorSize - want);
    file_offset_ += want;
    out += static_cast<std::size_t>(n) * kSectorSize;
    count -= n;
    // Closing at the file's end makes the next loop turn open the following file.
    if (file_offset_ >= file_->size) CloseFile();
  }
  return true;
}

bool TImageStreamer::Next(std::uint8_t* buffer) {
  // Done and failed states are final; every later call returns false.
  if (status_ != TStreamStatus::ssRunning) return false;
  if (position_ >= total_) {
    status_ = TStreamStatus::ssDone;
    return false;
  }
  const TImageLayout& L = builder_.layout();
  const std::vector<std::uint8_t>& metadata = builder_.metadata();
  const std::uint32_t data_start = L.file_data_start;
  const std::uint32_t data_end = L.file_data_start + L.file_data_sectors;
  std::uint32_t filled = 0;
  while (filled < kBufferSectors && position_ < total_) {
    std::uint8_t* out = buffer + static_cast<std::size_t>(filled) * kSectorSize;
    const std::uint32_t room = kBufferSectors - filled;
    std::uint32_t n;
    // A buffer can span regions; each turn fills only up to the current region's end.
    if (position_ < L.metadata_sectors) {
      n = std::min(room, L.metadata_sectors - position_);
      std::memcpy(out, metadata.data() + static_cast<std::size_t>(position_) * kSectorSize,
                  static_cast<std::size_t>(n) * kSectorSize);
    } else if (position_ < data_start) {
      n = std::min(room, data_start - position_);
      udf_->GenerateUdfFileSectors(out, n);
    } else if (position_ < data_end) {
      n = std::min(room, data_end - position_);
      if (!FileSectors(out, n)) return false;
    } else {
      n = std::min(room, total_ - position_);
      std::memset(out, 0, static_cast<std::size_t>(n) * kSectorSize);
      // The closing anchor fills the image's last sector, addressed as total_ - 1.
      if (L.udf && position_ + n == total_) {
        builder_.udf().BuildAnchor(out + static_cast<std::size_t>(n - 1) * kSectorSize, total_ - 1,
                                   builder_.UdfBase());
      }
    }
    position_ += n;
    filled += n;
  }
  return true;
}

TStreamStatus StreamImage(const TImageBuilder& builder, TImageSink& sink, std::string* error) {
  TImageStreamer streamer(builder);
  std::vector<std::uint8_t> buffer(kImageBufferSize);
  while (streamer.Next(buffer.data())) {
    // A sink's refusal ends the stream as aborted; no message is copied for it.
    if (!sink.PutBuffer(buffer.data(), buffer.size())) return TStreamStatus::ssAborted;
  }
  // The message is copied only when the stream did not finish.
  if (streamer.status() != TStreamStatus::ssDone && error != nullptr) *error = streamer.error();
  return streamer.status();
}

}  // namespace pictova::burner
