#pragma once
// TWriteThread: the consumer of a burn. Prepares the drive, writes the
// ring's buffers with WRITE (10) from the session start on, closes the
// track or session by disc type and reports the result once through
// `done(write_failed)`, called on this thread as its last act.
//
// Start runs the thread, once the owner has stored the object (the done
// callback may reach the owner). The device, ring and timings must outlive
// the thread; while it runs no other thread may use the device. Every wait ends at once when the
// device's stop signal is set. Join is idempotent; the destructor joins.
// Join or destruction from inside `done` (on this very thread) lets the
// thread finish on its own: after `done` returns it touches nothing of
// this object.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "burner/buffer_ring.h"
#include "burner/scsi_device.h"

namespace pictova::burner {

struct TWriteJob {
  std::uint32_t session_start = 0;
  std::uint32_t image_sectors = 0;
  // Overwritable media with a session after an existing volume: the new
  // volume descriptors go to block 0 once the session is safely written,
  // and the old volume's UDF structures are made invalid (the new volume
  // has none).
  bool rewrite_block_zero = false;
};

class TWriteThread {
 public:
  using DoneFn = std::function<void(TWriteThread* sender, bool write_failed)>;

  TWriteThread(TScsiDevice& device, TBufferRing& ring, TWriteJob job, DoneFn done);
  ~TWriteThread();
  void Start();
  TWriteThread(const TWriteThread&) = delete;
  TWriteThread& operator=(const TWriteThread&) = delete;

  void Join();
  bool write_failed() const { return write_failed_; }
  // Why the burn failed, for the user; empty when it did not. Valid during
  // `done` and after Join.
  const std::string& error_text() const { return error_; }

  // Moves the oldest queued buffer into the staging buffer, waiting for the
  // producer when none is queued yet: its byte count, or 0 when no more
  // data will come (or the burn stops).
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
  // Puts the new volume's first buffer at block 0, then overwrites what
  // the old volume left of UDF there.
  bool ReplaceBlockZero(const std::uint8_t* first, TDiscType type, bool* formatted);
  bool Sleep(std::uint32_t ms);
  bool stopped() const;
  void Fail(std::string text);
  // Hands the result on: the last act of the thread.
  void DoWriteDone();

  TScsiDevice& device_;
  TBufferRing& ring_;
  TWriteJob job_;
  DoneFn done_;
  bool write_failed_ = false;
  std::string error_;
  TBufferRing::TBuffer staging_;
  std::mutex start_mu_;  // held until thread_ is set, so Join from `done` sees it
  std::thread thread_;
};

// Speed as SET STREAMING takes it, from a KB/s value of page 2Ah.
std::uint32_t StreamingSpeed(std::uint16_t kbs);

}  // namespace pictova::burner
