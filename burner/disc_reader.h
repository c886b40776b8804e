#pragma once
// What importing a previous session needs of a disc: the number of complete
// sessions, where a track starts, and 2048-byte sectors by absolute number.
// The drive layer implements it over MMC commands; tests and the fuzzer over
// image bytes. Calls come from one thread; none may throw.

#include <cstdint>

namespace pictova::burner {

class TDiscReader {
 public:
  virtual ~TDiscReader() = default;

  // Sessions closed on the disc: 0 when blank, -1 when the disc cannot
  // tell.
  virtual int CompleteSessionCount() = 0;
  // Called once before the first read (a drive detects the disc type and
  // sends its write parameters here).
  virtual void PrepareForReading() = 0;
  // Start sector of track `track`; false when it cannot be told.
  virtual bool ReadTrackStart(int track, std::uint32_t* start) = 0;
  // Reads sector `sector` into out[0..2047]; false on a read error.
  virtual bool ReadSector(std::uint32_t sector, std::uint8_t* out) = 0;
};

}  // namespace pictova::burner
