/*
 * Supplies the default whole-buffer path of TBurnOutput, which gathers into a private 64 KB vector
 * and then Puts it, and streams one source file into an output in 64 KB positioned reads, padded
 * with zeros to a whole sector.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "burner/burn_image.h"

namespace pictova::burner {

std::uint8_t* TBurnOutput::BufferToFill() {
  whole_.resize(kWholeBuffer);
  return whole_.data();
}

bool TBurnOutput::PutFilled() { return Put(whole_.data(), whole_.size()); }

bool StreamSourceFile(const std::string& path, std::uint64_t size, TBurnOutput& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::uint8_t> chunk(1 << 16);
  std::uint64_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - done));
    const ssize_t n = ::pread(fd, chunk.data(), want, static_cast<off_t>(done));
    // An interrupted read is retried at the same offset, since done has not moved.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;  // read error, or the file ends before its listed size
      break;
    }
    ok = out.Put(chunk.data(), static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  if (!ok) return false;
  // Zeros up to the next 2048-byte sector, e.g. a 5000-byte file: 5000 % 2048 = 904, so 2048 - 904
  // = 1144 zeros; a 4096-byte file gets none.
  const std::size_t tail = static_cast<std::size_t>((2048 - size % 2048) % 2048);
  if (tail == 0) return true;
  const std::vector<std::uint8_t> zeros(tail, 0);
  return out.Put(zeros.data(), tail);
}

}  // namespace pictova::burner
