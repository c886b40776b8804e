#pragma once
// What importing a previous session needs of a disc: the number of complete
// sessions, where a track starts and where its recorded data ends, and
// 2048-byte sectors by absolute number.
// The drive layer implements it over MMC commands; tests and the fuzzer over
// image bytes. Calls come from one thread; none may throw.

#include <cstdint>

namespace pictova::burner {

// A track's sectors: `start` is its first; `end` is one past the last sector
// recorded in it (a volume that claims more was cut short), 0xFFFFFFFF when
// the disc does not tell.
struct TTrackSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

class TDiscReader {
 public:
  virtual ~TDiscReader() = default;

  // Sessions closed on the disc: 0 when blank, -1 when the disc cannot
  // tell.
  virtual int CompleteSessionCount() = 0;
  // Called once before the first read (a drive detects the disc type and
  // sends its write parameters here).
  virtual void PrepareForReading() = 0;
  // Where track `track` lies; false when it cannot be told.
  virtual bool ReadTrack(int track, TTrackSpan* span) = 0;
  // Reads sector `sector` into out[0..2047]; false on a read error.
  virtual bool ReadSector(std::uint32_t sector, std::uint8_t* out) = 0;
};

}  // namespace pictova::burner
