#include "burner/scsi_disc_reader.h"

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

bool TScsiDiscReader::ReadTrackStart(int track, std::uint32_t* start) {
  if (!device_.ReadTrackInformation(track)) return false;
  *start = device_.track_information().track_start;
  return true;
}

bool TScsiDiscReader::ReadSector(std::uint32_t sector, std::uint8_t* out) {
  return device_.Read10(sector, 1, out);
}

}  // namespace pictova::burner
