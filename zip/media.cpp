/*
 * Keeps the media answers behind one pointer: ZaMedia returns the current one, and ZaSetMedia
 * swaps it, with nullptr falling back to the static system-backed instance.
 */
#include "zip/media.h"

#include "zip/file_utils.h"

namespace pictova::zip {

namespace {

class TSystemMedia : public TZaMedia {
 public:
  bool IsRemovable(const std::string& path) override { return ZaDriveIsRemovable(path); }
  std::int64_t FreeSpace(const std::string& path) override { return ZaFreeSpace(path); }
};

TSystemMedia system_media;
TZaMedia* current = &system_media;

}  // namespace

TZaMedia& ZaMedia() { return *current; }

void ZaSetMedia(TZaMedia* media) { current = media != nullptr ? media : &system_media; }

}  // namespace pictova::zip
