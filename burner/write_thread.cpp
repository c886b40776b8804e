/*
 * Runs one burn on its own thread. Prepare sends the drive setup commands. Execute then takes
 * buffers from the ring and writes them in order from the session start, advancing the block
 * address by each buffer's size. Afterwards it closes the disc and parks the drive, whether or not
 * writing succeeded. Failures go through Fail, which keeps the first message and sets
 * write_failed_, a flag the later steps check. Writes are retried only on busy or not-ready sense,
 * with waits cut short by the device's stop signal, and DoWriteDone is the thread's final call.
 */
#include "burner/write_thread.h"

#include <cstring>

#include "burner/stale_udf.h"

namespace pictova::burner {

std::uint32_t StreamingSpeed(std::uint16_t kbs) {
  // Scales a KB/s figure by 1440.25/1385 and truncates: 5540 KB/s gives 5761.
  return static_cast<std::uint32_t>(kbs / 1385.0 * 1440.25);
}

TWriteThread::TWriteThread(TScsiDevice& device, TBufferRing& ring, TWriteJob job, DoneFn done)
    : device_(device), ring_(ring), job_(job), done_(std::move(done)) {}

void TWriteThread::Start() {
  // The new thread locks start_mu_ before Execute, so neither Execute nor a Join from `done` can
  // run until thread_ has been assigned here.
  std::lock_guard lock(start_mu_);
  thread_ = std::thread([this] {
    { std::lock_guard started(start_mu_); }
    Execute();
  });
}

TWriteThread::~TWriteThread() { Join(); }

void TWriteThread::Join() {
  if (!thread_.joinable()) return;
  // From inside `done` the thread cannot wait for itself; it ends on its
  // own once `done` returns.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

bool TWriteThread::Sleep(std::uint32_t ms) { return device_.stop().Sleep(ms); }

bool TWriteThread::stopped() const {
  // An abort on the ring and the device's stop signal both count as stopped.
  return ring_.aborted() || device_.stop().stopped();
}

void TWriteThread::Fail(std::string text) {
  write_failed_ = true;
  // Only the first message is kept, so the earliest cause is what the user sees.
  if (error_.empty()) error_ = std::move(text);
}

void TWriteThread::Prepare(TDiscType type, int* complete_sessions) {
  const TUtcTime now = CurrentUtcTime();
  device_.SynchronizeCache();
  device_.RezeroUnit();
  // Write parameters are sent twice. The first time the flag is false, before disc information and
  // buffer capacity are read; the second time, DVD+R gets the inverse of finalize_disc.
  device_.SendWriteParameters(false, type);
  device_.ReadDiscInformation(64);
  device_.ReadBufferCapacity();
  device_.SendWriteParameters(type == TDiscType::kDvdPlusR ? !device_.finalize_disc : false, type);
  device_.SetCdSpeed(device_.requested_read_speed, device_.requested_write_speed);
  if (UsesStreaming(type)) {
    device_.SetStreaming(job_.session_start, job_.image_sectors,
                         StreamingSpeed(device_.CurrentReadSpeed()),
                         StreamingSpeed(device_.CurrentWriteSpeed()));
  }
  *complete_sessions = device_.CompleteSessionCount();
  if (type == TDiscType::kDvdR) {
    // Only DVD-R gets a time stamp and a track reserved for the image's sector count.
    device_.SendTimeStamp(now);
    device_.ReserveTrack(job_.image_sectors);
  }
  device_.set_close_after_command(false);
}

int TWriteThread::TakeBuffer() { return ring_.Take(staging_, /*wait=*/true); }

bool TWriteThread::WriteBuffer(std::uint32_t lba, const std::uint8_t* data, std::uint32_t bytes) {
  // Counts whole 2048-byte blocks; any remainder is dropped from the block count.
  const auto blocks = static_cast<std::uint16_t>(bytes / 2048);
  for (std::uint32_t tries = 0; tries < device_.timings.write_tries; ++tries) {
    if (device_.Write10(lba, blocks, data, bytes)) return true;
    if (stopped()) return false;
    const std::uint8_t asc = device_.last_asc();
    // Retries continue only while the drive is busy or reports ASC 00h or 04h; any other sense
    // ends the write at once. A wait cut short by the stop signal also ends it.
    if (!device_.busy() && asc != 0x00 && asc != 0x04) return false;
    if (!Sleep(device_.timings.write_retry_ms)) return false;
  }
  return false;
}

bool TWriteThread::WriteFirstBuffer(std::uint32_t lba, const std::uint8_t* data, TDiscType type,
                                    bool* formatted) {
  const TBurnTimings& t = device_.timings;
  std::uint32_t busy_tries = 0, reset_tries = 0;
  for (;;) {
    // Always writes one full ring buffer of kBufferBytes at `lba`.
    if (device_.Write10(lba, TBufferRing::kBufferBytes / 2048, data, TBufferRing::kBufferBytes)) {
      return true;
    }
    if (stopped()) return false;
    const std::uint8_t asc = device_.last_asc();
    // ASC 30h/05h on DVD+RW triggers one format. `formatted` prevents a second format, and the
    // loop then tries the write again.
    if (type == TDiscType::kDvdPlusRw && asc == 0x30 && device_.last_ascq() == 0x05 &&
        !*formatted) {
      // A blank DVD+RW takes data only once formatted.
      *formatted = true;
      if (!device_.FormatDvdPlusRw()) return false;
      continue;
    }
    // Busy or not-ready sense and ASC 00h/29h have separate retry budgets. Waits after 29h add
    // reset_extra_ms.
    if (device_.busy() || asc == 0x04) {
      if (++busy_tries > t.first_write_busy_tries) return false;
      if (!Sleep(t.first_write_retry_ms)) return false;
    } else if (asc == 0x00 || asc == 0x29) {
      if (++reset_tries > t.first_write_reset_tries) return false;
      if (!Sleep(t.first_write_retry_ms + (asc == 0x29 ? t.reset_extra_ms : 0))) return false;
    } else {
      return false;
    }
  }
}

bool TWriteThread::ReplaceBlockZero(const std::uint8_t* first, TDiscType type, bool* formatted) {
  // Everything the new descriptors point at must be on the disc first.
  if (!device_.SynchronizeCache()) {
    Fail("The drive could not write its cache to the disc.");
    return false;
  }
  if (!WriteFirstBuffer(0, first, type, formatted) || !device_.SynchronizeCache()) {
    Fail("Writing the new volume descriptors at the start of the disc failed.");
    return false;
  }
  // The new volume has no UDF bridge: the old one's anchor and descriptors
  // would still lead UDF readers to the previous tree.
  const std::vector<std::uint32_t> stale = StaleUdfSectors(
      [this](std::uint32_t sector, std::uint8_t* out) { return device_.Read10(sector, 1, out); },
      job_.session_start);
  // No previous UDF structures were found, so block 0 is complete.
  if (stale.empty()) return true;
  const std::vector<std::uint8_t> zeros(2048, 0);
  for (std::uint32_t sector : stale) {
    // Each stale sector is overwritten with a zero block, and the cache is flushed once after all
    // of them.
    if (!WriteBuffer(sector, zeros.data(), 2048)) {
      Fail("Clearing the previous volume's UDF structures failed.");
      return false;
    }
  }
  if (!device_.SynchronizeCache()) {
    Fail("The drive could not write its cache to the disc.");
    return false;
  }
  return true;
}

void TWriteThread::Execute() {
  const TDiscType type = device_.current_disc_type;
  int complete_sessions = 0;
  Prepare(type, &complete_sessions);

  bool formatted = false;
  std::vector<std::uint8_t> first;
  std::uint32_t lba = job_.session_start;
  std::uint32_t written = 0;
  // TakeBuffer returns 0 when no more data will come or the burn stops, which ends the loop.
  for (int n = TakeBuffer(); n > 0; n = TakeBuffer()) {
    const std::uint8_t* data = staging_.get();
    bool ok;
    // With rewrite_block_zero, the first buffer is kept in `first` and written at the session
    // start. ReplaceBlockZero later writes the same bytes at block 0.
    if (written == 0 && job_.rewrite_block_zero) {
      first.assign(data, data + n);
      ok = WriteBuffer(lba, data, static_cast<std::uint32_t>(n));
    } else if (written == 0 && IsOverwritable(type)) {
      // The buffer with the volume descriptors opens an overwritable disc.
      device_.SynchronizeCache();
      // The cache is flushed before and after this write. A failed flush afterwards leaves the
      // loop with its own message rather than the generic one below.
      ok = WriteFirstBuffer(lba, data, type, &formatted);
      if (ok && !device_.SynchronizeCache()) {
        Fail("The drive could not write its cache to the disc.");
        break;
      }
    } else {
      ok = WriteBuffer(lba, data, static_cast<std::uint32_t>(n));
    }
    if (!ok) {
      Fail(device_.stop().stopped() ? "The burn was stopped."
                                    : "Writing to the disc failed at sector " +
                                          std::to_string(lba) + ".");
      break;
    }
    ++written;
    // Buffer capacity is read after the 3rd buffer and after every 6th one after that: 3, 9, 15,
    // and so on.
    if (written == 3 || (written > 3 && (written - 3) % 6 == 0)) device_.ReadBufferCapacity();
    lba += static_cast<std::uint32_t>(n) / 2048;
  }
  // Anything short of the whole image is a failure, whoever cut it short.
  if (ring_.producer_failed()) {
    Fail("A source file could not be read in full.");
  } else if (device_.stop().stopped()) {
    Fail("The burn was stopped.");
  } else if (ring_.aborted() || ring_.sectors_left() > 0) {
    Fail("The image was not written in full.");
  }

  // The old descriptors at block 0 stay until the new session is on the
  // disc, so a failed burn leaves the previous volume readable.
  if (!write_failed_ && job_.rewrite_block_zero && !first.empty()) {
    // Its result is not needed here: each of its failure paths calls Fail, which sets
    // write_failed_.
    ReplaceBlockZero(first.data(), type, &formatted);
  }
  if (write_failed_) {
    // The disc is still closed after a failure; the ring is aborted first.
    ring_.Abort();
    Sleep(device_.timings.write_retry_ms);
  }

  // close_after_command was cleared in Prepare and is set again only for the close.
  device_.set_close_after_command(true);
  switch (device_.CloseDisc(type, complete_sessions)) {
    case TCloseResult::crClosed:
      break;
    case TCloseResult::crFlushFailed:
      Fail("The drive could not write its cache to the disc.");
      break;
    case TCloseResult::crCloseFailed:
      Fail("The drive refused to close the session.");
      break;
    case TCloseResult::crNotReady:
      Fail(device_.stop().stopped() ? "The burn was stopped."
                                    : "The drive did not become ready after closing the session.");
      break;
  }
  // These drive steps run whatever the outcome, and their results are not checked.
  device_.PreventAllowMediumRemoval();
  device_.StartStopUnit(false);
  device_.RezeroUnit();
  device_.TestUnitReady();

  // A second check after closing catches a producer failure reported meanwhile; Fail still keeps
  // whichever message came first.
  if (ring_.producer_failed()) Fail("A source file could not be read in full.");
  DoWriteDone();
}

void TWriteThread::DoWriteDone() {
  // The callback may destroy this object (through the component); keep it
  // alive on the stack until it returns.
  DoneFn done = std::move(done_);
  if (done) done(this, write_failed_);
}

}  // namespace pictova::burner
