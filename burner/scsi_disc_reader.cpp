#include "burner/scsi_disc_reader.h"

#include <algorithm>

namespace pictova::burner {

int TScsiDiscReader::CompleteSessionCount() {
  // A disc that does not answer is not taken for a blank one (DVD-RAM has
  // its single session whatever it answers).
  if (!device_.ReadDiscInformation(64) && device_.current_disc_type != TDiscType::kDvdRam) return -1;
  return device_.CompleteSessionCount();
}

void TScsiDiscReader::PrepareForReading() {
  device_.current_disc_type = device_.DetectDiscType();
  device_.SendWriteParameters(false, device_.current_disc_type);
}

bool TScsiDiscReader::ReadTrack(int track, TTrackSpan* span) {
  if (!device_.ReadTrackInformation(track)) return false;
  const TTrackInformation& t = device_.track_information();
  span->start = t.track_start;
  // The track size covers a closed track's recorded sectors (on overwritable
  // media the whole formatted area); a last recorded address the drive marks
  // valid is the tighter end. A short answer tells neither.
  std::uint64_t end = 0xFFFFFFFFu;
  if (t.data_length >= 26) end = std::uint64_t{t.track_start} + t.track_size;
  if (t.data_length >= 30 && (t.raw[7] & 0x02) != 0) end = std::min<std::uint64_t>(end, std::uint64_t{t.last_recorded} + 1);
  span->end = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFFu));
  return true;
}

bool TScsiDiscReader::ReadSector(std::uint32_t sector, std::uint8_t* out) {
  return device_.Read10(sector, 1, out);
}

}  // namespace pictova::burner
