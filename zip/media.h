#pragma once
// What the archive writer asks of the drive an archive lies on: whether it
// is removable (so a save may continue on further disks) and how many
// bytes may still be written there. The system's answers by default; a
// test replaces them for its duration (TZaScopedMedia) to stand for a
// removable drive. Set before archives are made; main thread only.

#include <cstdint>
#include <string>

namespace pictova::zip {

class TZaMedia {
 public:
  virtual ~TZaMedia() = default;
  virtual bool IsRemovable(const std::string& path) = 0;
  // Bytes the caller may still write on the file system of `path` (the
  // nearest existing folder at or above it); -1 when it cannot be told.
  virtual std::int64_t FreeSpace(const std::string& path) = 0;
};

TZaMedia& ZaMedia();
// nullptr restores the system's answers. Not owned.
void ZaSetMedia(TZaMedia* media);

class TZaScopedMedia {
 public:
  explicit TZaScopedMedia(TZaMedia& media) { ZaSetMedia(&media); }
  ~TZaScopedMedia() { ZaSetMedia(nullptr); }
  TZaScopedMedia(const TZaScopedMedia&) = delete;
  TZaScopedMedia& operator=(const TZaScopedMedia&) = delete;
};

}  // namespace pictova::zip
