#include "burner/write_thread.h"

#include <chrono>
#include <cstring>

namespace pictova::burner {

namespace {
void SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

std::uint32_t StreamingSpeed(std::uint16_t kbs) {
  return static_cast<std::uint32_t>(kbs / 1385.0 * 1440.25);
}

TWriteThread::TWriteThread(TScsiDevice& device, TBufferRing& ring, TWriteJob job, DoneFn done)
    : device_(device),
      ring_(ring),
      job_(job),
      done_(std::move(done)),
      staging_(TBufferRing::kBufferBytes, 0) {
  thread_ = std::thread([this] { Execute(); });
}

TWriteThread::~TWriteThread() { Join(); }

void TWriteThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void TWriteThread::Prepare(TDiscType type, int* complete_sessions) {
  const TUtcTime now = CurrentUtcTime();
  device_.SynchronizeCache();
  device_.RezeroUnit();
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
    device_.SendTimeStamp(now);
    device_.ReserveTrack(job_.image_sectors);
  }
  device_.set_close_after_command(false);
}

int TWriteThread::TakeBuffer() { return ring_.Take(staging_.data()); }

bool TWriteThread::WriteBuffer(std::uint32_t lba, const std::uint8_t* data, std::uint32_t bytes) {
  const auto blocks = static_cast<std::uint16_t>(bytes / 2048);
  for (std::uint32_t tries = 0; tries < device_.timings.write_tries; ++tries) {
    if (device_.Write10(lba, blocks, data, bytes)) return true;
    if (ring_.aborted()) return false;
    const std::uint8_t asc = device_.last_asc();
    if (!device_.busy() && asc != 0x00 && asc != 0x04) return false;
    SleepMs(device_.timings.write_retry_ms);
  }
  return false;
}

bool TWriteThread::WriteFirstBuffer(std::uint32_t lba, const std::uint8_t* data, TDiscType type,
                                    bool* formatted) {
  const TBurnTimings& t = device_.timings;
  std::uint32_t busy_tries = 0, reset_tries = 0;
  for (;;) {
    if (device_.Write10(lba, TBufferRing::kBufferBytes / 2048, data, TBufferRing::kBufferBytes)) {
      return true;
    }
    const std::uint8_t asc = device_.last_asc();
    if (type == TDiscType::kDvdPlusRw && asc == 0x30 && device_.last_ascq() == 0x05 &&
        !*formatted) {
      // A blank DVD+RW takes data only once formatted.
      *formatted = true;
      if (!device_.FormatDvdPlusRw()) return false;
      continue;
    }
    if (device_.busy() || asc == 0x04) {
      if (++busy_tries > t.first_write_busy_tries) return false;
      SleepMs(t.first_write_retry_ms);
    } else if (asc == 0x00 || asc == 0x29) {
      if (++reset_tries > t.first_write_reset_tries) return false;
      SleepMs(t.first_write_retry_ms + (asc == 0x29 ? t.reset_extra_ms : 0));
    } else {
      return false;
    }
  }
}

void TWriteThread::Execute() {
  const TDiscType type = device_.current_disc_type;
  int complete_sessions = 0;
  Prepare(type, &complete_sessions);

  bool failed = false;
  bool formatted = false;
  std::vector<std::uint8_t> first;
  std::uint32_t lba = job_.session_start;
  std::uint32_t written = 0;
  for (int n = TakeBuffer(); n != 0; n = TakeBuffer()) {
    if (n < 0) {
      SleepMs(device_.timings.empty_ring_ms);
      continue;
    }
    bool ok;
    if (written == 0 && job_.rewrite_block_zero) {
      first.assign(staging_.begin(), staging_.end());
      ok = WriteBuffer(lba, staging_.data(), static_cast<std::uint32_t>(n));
    } else if (written == 0 && IsOverwritable(type)) {
      // The buffer with the volume descriptors opens an overwritable disc.
      device_.SynchronizeCache();
      ok = WriteFirstBuffer(lba, staging_.data(), type, &formatted);
      if (ok) device_.SynchronizeCache();
    } else {
      ok = WriteBuffer(lba, staging_.data(), static_cast<std::uint32_t>(n));
    }
    if (!ok) {
      failed = true;
      break;
    }
    ++written;
    if (written == 3 || (written > 3 && (written - 3) % 6 == 0)) device_.ReadBufferCapacity();
    lba += static_cast<std::uint32_t>(n) / 2048;
  }
  // Anything short of the whole image is a failure, whoever cut it short.
  if (ring_.producer_failed() || ring_.aborted() || ring_.sectors_left() > 0) failed = true;

  // The old descriptors at block 0 stay until the new session is on the
  // disc, so a failed burn leaves the previous volume readable.
  if (!failed && job_.rewrite_block_zero && !first.empty()) {
    device_.SynchronizeCache();
    if (WriteFirstBuffer(0, first.data(), type, &formatted)) {
      device_.SynchronizeCache();
    } else {
      failed = true;
    }
  }
  if (failed) {
    ring_.Abort();
    SleepMs(device_.timings.write_retry_ms);
  }

  device_.set_close_after_command(true);
  if (!device_.CloseDisc(type, complete_sessions)) failed = true;
  device_.PreventAllowMediumRemoval();
  device_.StartStopUnit(false);
  device_.RezeroUnit();
  device_.TestUnitReady();

  if (ring_.producer_failed()) failed = true;
  write_failed_ = failed;
  DoWriteDone();
}

void TWriteThread::DoWriteDone() {
  if (done_) done_(this, write_failed_);
}

}  // namespace pictova::burner
