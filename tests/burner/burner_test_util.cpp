/*
 * Implements the burner test helpers. `WriteImage` takes a `TImageBuilder` through layout, session
 * placement, metadata and streaming into a file sink, and checks the file size. Two `TDiscReader`
 * implementations present a disc: one from an image file with test-given track starts, one from a
 * buffer in memory. The remaining functions create, read, copy sparsely and patch image files with
 * plain POSIX calls.
 */
#include "burner_test_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "burner/image_file_sink.h"
#include "burner/image_stream.h"

namespace pictova::burner::test {

// The calls run in a fixed order: layout, then session start and UDF base, then metadata, then
// streaming and commit. The final check requires `image_sectors` × 2048 bytes; 200 sectors, for
// example, must give 409600.
void WriteImage(TImageBuilder& builder, const fs::path& path, std::uint32_t session_start,
                std::int64_t now) {
  ASSERT_GT(builder.ComputeImageLayout(now), 0u) << builder.LastError();
  builder.SetSessionStart(session_start);
  builder.SetUdfBase(session_start);
  ASSERT_TRUE(builder.WriteImageMetadata()) << builder.LastError();
  TImageFileSink sink(path.string());
  ASSERT_TRUE(sink.ok()) << sink.error();
  std::string error;
  ASSERT_EQ(StreamImage(builder, sink, &error), TStreamStatus::ssDone) << error;
  ASSERT_TRUE(sink.Commit()) << sink.error();
  ASSERT_EQ(fs::file_size(path), std::uint64_t{builder.layout().image_sectors} * 2048);
}

// If the image cannot be opened, `fd_` is -1, and every later read fails.
TFileDiscReader::TFileDiscReader(const fs::path& image, std::vector<std::uint32_t> track_starts)
    : fd_(::open(image.c_str(), O_RDONLY | O_CLOEXEC)), tracks_(std::move(track_starts)) {}

TFileDiscReader::~TFileDiscReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Track numbers start at 1. With starts {0, 300} and a 5000-byte file, track 1 spans 0 to 300, and
// track 2 spans 300 to (5000 + 2047) / 2048 = 3.
bool TFileDiscReader::ReadTrack(int track, TTrackSpan* span) {
  if (track < 1 || static_cast<std::size_t>(track) > tracks_.size()) return false;
  span->start = tracks_[static_cast<std::size_t>(track - 1)];
  if (static_cast<std::size_t>(track) < tracks_.size()) {
    span->end = tracks_[static_cast<std::size_t>(track)];
  } else {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    span->end = static_cast<std::uint32_t>((st.st_size + 2047) / 2048);
  }
  return true;
}

bool TFileDiscReader::ReadSector(std::uint32_t sector, std::uint8_t* out) {
  // A short read at the end of the file, or any read error, returns false.
  return ::pread(fd_, out, 2048, static_cast<off_t>(sector) * 2048) == 2048;
}

bool TMemoryDiscReader::ReadTrack(int track, TTrackSpan* span) {
  if (track != 1) return false;
  span->start = 0;
  span->end = static_cast<std::uint32_t>((image_.size() + 2047) / 2048);
  return true;
}

bool TMemoryDiscReader::ReadSector(std::uint32_t sector, std::uint8_t* out) {
  // `unreadable` is scanned in full on each read, so listed sectors fail even when they lie inside
  // the image.
  for (std::uint32_t u : unreadable) {
    if (u == sector) return false;
  }
  const std::uint64_t at = std::uint64_t{sector} * 2048;
  if (at + 2048 > image_.size()) return false;
  std::memcpy(out, image_.data() + at, 2048);
  return true;
}

void MakeFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  pictova::test::WriteFile(path, contents);
}

void MakeSparseFile(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  // Creating the file empty and then resizing it extends it with a hole, so no data is written.
  pictova::test::WriteFile(path, "");
  fs::resize_file(path, size);
}

std::vector<std::uint8_t> ReadSector(const fs::path& image, std::uint32_t n) {
  std::vector<std::uint8_t> out(2048);
  const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  // If the open or the read fails, the test is marked failed and the returned sector stays all
  // zeros.
  EXPECT_EQ(::pread(fd, out.data(), out.size(), static_cast<off_t>(n) * 2048), 2048);
  ::close(fd);
  return out;
}

void CopyInto(const fs::path& from, const fs::path& to, std::uint64_t offset) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  std::vector<std::uint8_t> block(65536);
  std::uint64_t pos = 0;
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    ASSERT_GE(n, 0);
    if (n == 0) break;
    // An all-zero block is skipped, leaving a hole at its offset in `to`; the scan stops at the
    // first non-zero byte.
    bool zero = true;
    for (ssize_t i = 0; i < n && zero; ++i) zero = block[static_cast<std::size_t>(i)] == 0;
    if (!zero) {
      ASSERT_EQ(::pwrite(out, block.data(), static_cast<std::size_t>(n), static_cast<off_t>(offset + pos)), n);
    }
    pos += static_cast<std::uint64_t>(n);
  }
  struct stat st {};
  ::fstat(out, &st);
  // When the source ends in zero blocks, nothing was written there. The file is therefore extended
  // to offset + pos: 128 KiB of zeros copied to offset 0 gives a 131072-byte file. A longer target
  // is never shortened.
  if (static_cast<std::uint64_t>(st.st_size) < offset + pos) {
    ASSERT_EQ(::ftruncate(out, static_cast<off_t>(offset + pos)), 0);
  }
  ::close(in);
  ::close(out);
}

void Overwrite(const fs::path& to, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  // The file is opened without O_CREAT or O_TRUNC, so it must already exist, and its bytes outside
  // the written range stay as they are.
  const int out = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(out, 0);
  ASSERT_EQ(::pwrite(out, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
  ::close(out);
}

}  // namespace pictova::burner::test
