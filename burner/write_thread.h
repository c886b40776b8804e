#pragma once
// TWriteThread: the consumer of a burn. Prepares the drive, writes the
// ring's buffers with WRITE (10) from the session start on, closes the
// track or session by disc type and reports the result once through
// `done(write_failed)`, called on this thread as its last act.
//
// The device, ring and timings must outlive the thread; while it runs no
// other thread may use the device. Join is idempotent; the destructor joins.

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "burner/buffer_ring.h"
#include "burner/scsi_device.h"

namespace pictova::burner {

struct TWriteJob {
  std::uint32_t session_start = 0;
  std::uint32_t image_sectors = 0;
  // Overwritable media with a session after an existing volume: the new
  // volume descriptors go to block 0 once the session is safely written.
  bool rewrite_block_zero = false;
};

class TWriteThread {
 public:
  using DoneFn = std::function<void(TWriteThread* sender, bool write_failed)>;

  TWriteThread(TScsiDevice& device, TBufferRing& ring, TWriteJob job, DoneFn done);
  ~TWriteThread();
  TWriteThread(const TWriteThread&) = delete;
  TWriteThread& operator=(const TWriteThread&) = delete;

  void Join();
  bool write_failed() const { return write_failed_; }

  // Moves the oldest queued buffer into the staging buffer: its byte count,
  // 0 when no more data will come (or the burn stops), -1 when nothing is
  // queued yet.
  int TakeBuffer();

 private:
  void Execute();
  void Prepare(TDiscType type, int* complete_sessions);
  bool WriteBuffer(std::uint32_t lba, const std::uint8_t* data, std::uint32_t bytes);
  // The first write to overwritable media, at `lba`, with the waits a drive
  // that is becoming ready or was just reset needs, and the format a blank
  // DVD+RW asks for.
  bool WriteFirstBuffer(std::uint32_t lba, const std::uint8_t* data, TDiscType type,
                        bool* formatted);
  // Hands the result on: the last act of the thread.
  void DoWriteDone();

  TScsiDevice& device_;
  TBufferRing& ring_;
  TWriteJob job_;
  DoneFn done_;
  bool write_failed_ = false;
  std::vector<std::uint8_t> staging_;
  std::thread thread_;
};

// Speed as SET STREAMING takes it, from a KB/s value of page 2Ah.
std::uint32_t StreamingSpeed(std::uint16_t kbs);

}  // namespace pictova::burner
