#pragma once
// The selected drive as a TDiscReader, for importing a previous session:
// sessions and tracks through READ DISC/TRACK INFORMATION, sectors
// through READ (10). The device must outlive the reader; same thread only.

#include "burner/disc_reader.h"
#include "burner/scsi_device.h"

namespace pictova::burner {

class TScsiDiscReader final : public TDiscReader {
 public:
  explicit TScsiDiscReader(TScsiDevice& device) : device_(device) {}
  int CompleteSessionCount() override;
  void PrepareForReading() override;
  bool ReadTrack(int track, TTrackSpan* span) override;
  bool ReadSector(std::uint32_t sector, std::uint8_t* out) override;

 private:
  TScsiDevice& device_;
};

}  // namespace pictova::burner
