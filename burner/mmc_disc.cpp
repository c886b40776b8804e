// Disc-level operations composed from the MMC commands: disc type, speeds,
// the write parameters page, session and track queries, formats and the
// close sequence of each disc type. Every poll of a drive that reports
// "not ready" (ASC 04h) is bounded by timings.poll_limit_ms and ends at
// once when the stop signal is set.

#include <algorithm>
#include <chrono>
#include <cstring>

#include "burner/scsi_device.h"

namespace pictova::burner {

namespace {

using Clock = std::chrono::steady_clock;

// The page inside a MODE SENSE (10) answer: after the 8-byte header, or
// after a block descriptor too.
int PageOffset(const std::uint8_t* answer, std::uint8_t page) {
  // The low six bits are the page code; the PS and SPF bits are masked off. Returns -1 when
  // neither position holds the page.
  if ((answer[8] & 0x3F) == page) return 8;
  if ((answer[16] & 0x3F) == page) return 16;
  return -1;
}

// FormatDvdRw and FormatDvdPlusRw pass these parameter lists to FORMAT UNIT as they stand.
constexpr std::array<std::uint8_t, 12> kDvdRwQuickFormat = {0x00, 0xA2, 0x00, 0x08, 0x00, 0x00,
                                                            0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
constexpr std::array<std::uint8_t, 12> kDvdRwQuickFormatNoBlocks = {
    0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x10};
constexpr std::array<std::uint8_t, 12> kDvdRwGrowSession = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00,
                                                            0x00, 0x00, 0x4C, 0x00, 0x00, 0x10};
constexpr std::array<std::uint8_t, 12> kDvdPlusRwFormat = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23,
                                                           0x05, 0x40, 0x98, 0x00, 0x00, 0x00};

}  // namespace

TDiscType TScsiDevice::DetectDiscType() {
  scratch_.fill(0);
  // Tried in turn: the current profile from GET CONFIGURATION (header bytes 6 and 7), then the
  // ATIP, then disc information, then plain readiness.
  if (GetConfiguration(0, scratch_.data(), 114)) {
    return DiscTypeFromProfile(GetBE16(scratch_.data() + 6));
  }
  scratch_.fill(0);
  if (ReadTocPmaAtip(true, 4, 0, scratch_.data(), 30)) {
    // When bit 7 of this ATIP byte is clear, the disc counts as CD-ROM; otherwise bit 6 tells
    // CD-RW from CD-R.
    if (!(scratch_[6] & 0x80)) return TDiscType::kCdRom;
    return (scratch_[6] & 0x40) ? TDiscType::kCdRw : TDiscType::kCdR;
  }
  if (ReadDiscInformation(64)) {
    // Bit 4 of byte 2 is the Erasable bit.
    return (disc_info_[2] & 0x10) ? TDiscType::kCdRw : TDiscType::kCdR;
  }
  // A drive that answers only TEST UNIT READY is taken to hold a CD-ROM.
  return TestUnitReady() ? TDiscType::kCdRom : TDiscType::kUnknown;
}

bool TScsiDevice::ReadCapabilities() {
  caps_ = TCapabilities{};
  std::array<std::uint8_t, 128> answer{};
  // Default values are read first, then current values over them. A failed default read returns
  // false; a failed current read returns true and keeps the defaults.
  for (bool defaults : {true, false}) {
    answer.fill(0);
    if (!ModeSense10(0x2A, defaults, answer.data(), 128)) return !defaults;
    int offset = PageOffset(answer.data(), 0x2A);
    // When the page is not found, the speeds below come from the previous pass's page or from
    // zeros.
    if (offset >= 0) std::copy_n(answer.begin() + offset, 64, caps_.page.begin());
    caps_.max_read_speed = GetBE16(caps_.page.data() + 8);
    caps_.current_read_speed = GetBE16(caps_.page.data() + 14);
    caps_.max_write_speed = GetBE16(caps_.page.data() + 18);
    caps_.current_write_speed = GetBE16(caps_.page.data() + 20);
  }
  return true;
}

bool TScsiDevice::SendWriteParameters(bool next_session, TDiscType type) {
  // Takes test_write and burn_proof from the members.
  return SendWriteParameters(test_write, burn_proof, next_session, type);
}

bool TScsiDevice::SendWriteParameters(bool test_write, bool burn_proof, bool next_session,
                                      TDiscType type) {
  write_page_.fill(0);
  std::array<std::uint8_t, 512> answer{};
  // The drive's current page 05h is read so its header and layout can be sent back.
  if (!ModeSense10(0x05, false, answer.data(), 512)) return false;
  // A page not found after the plain header is taken to follow an 8-byte
  // block descriptor.
  int offset = PageOffset(answer.data(), 0x05);
  if (offset < 0) offset = 16;
  std::uint8_t* p = write_page_.data();
  // page_length is the drive's own value. Bytes up to it that are not set below go back as zeros
  // from write_page_.
  const std::uint8_t page_length = answer[static_cast<std::size_t>(offset) + 1];
  p[0] = 0x05;
  p[1] = page_length;
  auto write_type = [p](std::uint8_t v) { p[2] = static_cast<std::uint8_t>((p[2] & 0xF0) | v); };
  auto track_mode = [p](std::uint8_t v) { p[3] = static_cast<std::uint8_t>((p[3] & 0xF0) | v); };
  auto multi = [p](bool on) {
    p[3] = static_cast<std::uint8_t>((p[3] & 0x3F) | (on ? 0xC0 : 0x00));
  };
  auto fixed_packets = [p](bool on) {
    p[3] = static_cast<std::uint8_t>((p[3] & ~0x20) | (on ? 0x20 : 0x00));
  };
  auto packet_size = [p](std::uint32_t v) { PutBE32(p + 10, v); };
  const std::uint8_t kLsV = 0x20;
  // CD defaults: write type 1 (track at once), track mode 4, data block type 8 (Mode 1, 2048
  // bytes) and session format 0.
  write_type(1);
  track_mode(4);
  p[4] = 8;
  p[8] = 0x00;
  if (type == TDiscType::kDvdR || type == TDiscType::kDvdRwRestricted ||
      type == TDiscType::kDvdRwSequential) {
    // DVD-R and DVD-RW use write type 0 (incremental) with track mode 5.
    write_type(0);
    track_mode(5);
  }
  // In a test write the multi-session field stays 0 unless a DVD branch below sets it.
  if (!test_write) multi(next_session);
  if (type == TDiscType::kDvdR) {
    multi(true);
    fixed_packets(true);
    packet_size(16);
    // Link size 16, made valid by the LS_V bit.
    p[5] = 16;
    p[2] |= kLsV;
  } else if (type == TDiscType::kDvdRwRestricted || type == TDiscType::kDvdRwSequential) {
    multi(true);
    fixed_packets(false);
    packet_size(16);
    p[5] = 16;
    p[2] |= kLsV;
  } else if (type == TDiscType::kDvdPlusRw || type == TDiscType::kDvdPlusR) {
    // DVD+R, DVD+RW and DVD+R DL use write type 2 (session at once).
    write_type(2);
    track_mode(4);
    p[6] = 0;
    p[2] |= kLsV;
    p[5] = 16;
    if (type == TDiscType::kDvdPlusRw) {
      fixed_packets(false);
      packet_size(0);
    } else if (next_session) {
      fixed_packets(true);
      packet_size(16);
    } else {
      fixed_packets(false);
      packet_size(0);
      p[5] = 0;
    }
  } else if (type == TDiscType::kDvdPlusRDl) {
    write_type(2);
    track_mode(4);
    p[2] |= kLsV;
    p[5] = 0;
    fixed_packets(false);
    packet_size(0);
    multi(next_session);
  }
  // 0x40 is BUFE: it is set only when page 2Ah reports underrun protection, and never for +R DL.
  // 0x10 below is the test-write bit.
  if (type != TDiscType::kDvdPlusRDl && burn_proof && caps_.underrun_free()) p[2] |= 0x40;
  PutBE16(p + 14, 150);
  if (test_write) p[2] |= 0x10;
  // Example: offset 8 with page length 50 copies 52 bytes, and MODE SELECT sends 60, header
  // included.
  const std::size_t copy = std::min<std::size_t>(std::size_t{page_length} + 2, write_page_.size());
  std::copy_n(write_page_.begin(), copy, answer.begin() + offset);
  return ModeSelect10(answer.data(), static_cast<std::uint16_t>(page_length + offset + 2));
}

bool TScsiDevice::SetSpeeds(std::uint16_t read_kbs, std::uint16_t write_kbs) {
  // 0 is passed on to SetCdSpeed, which turns it into maximum speed.
  requested_read_speed = read_kbs;
  requested_write_speed = write_kbs;
  return SetCdSpeed(read_kbs, write_kbs);
}

void TScsiDevice::SetStreaming(std::uint32_t session_start, std::uint32_t image_sectors,
                               std::uint32_t read_speed, std::uint32_t write_speed) {
  std::array<std::uint8_t, 28> d{};
  // Start LBA 0 and end LBA just past the image. Sizes are per 1000 ms, which makes the speeds KB
  // per second. The command's result is not checked.
  PutBE32(d.data() + 4, 0);
  PutBE32(d.data() + 8, session_start + image_sectors);
  PutBE32(d.data() + 12, read_speed);
  PutBE32(d.data() + 16, 1000);
  PutBE32(d.data() + 20, write_speed);
  PutBE32(d.data() + 24, 1000);
  SetStreamingCommand(d);
}

int TScsiDevice::CompleteSessionCount() {
  // On failure, only a DVD-RAM counts as one session; current_disc_type must already be set.
  if (!ReadDiscInformation(64)) return current_disc_type == TDiscType::kDvdRam ? 1 : 0;
  int sessions = disc_info_[4];
  // Bits 2 and 3 of byte 2 give the last session's state, and 0 means it is empty. Example: 3
  // sessions with an empty last one gives 2.
  if (((disc_info_[2] >> 2) & 0x03) == 0) --sessions;
  return std::max(sessions, 0);
}

int TScsiDevice::LastTrackInLastSession() {
  if (!ReadDiscInformation(64)) return 0;
  // Byte 6 is the low byte of the last track in the last session; the result is 0 on failure.
  return disc_info_[6];
}

bool TScsiDevice::ReadTrackInformation(int track) {
  std::array<std::uint8_t, 38> raw{};
  // track_ changes only on success; a failure leaves the previous answer.
  if (!ReadTrackInformationCommand(static_cast<std::uint8_t>(track), raw.data())) return false;
  track_.raw = raw;
  track_.data_length = GetBE16(raw.data());
  track_.track_start = GetBE32(raw.data() + 8);
  track_.next_writable = GetBE32(raw.data() + 12);
  track_.free_blocks = GetBE32(raw.data() + 16);
  track_.fixed_packet_size = GetBE32(raw.data() + 20);
  track_.track_size = GetBE32(raw.data() + 24);
  track_.last_recorded = GetBE32(raw.data() + 28);
  return true;
}

std::uint32_t TScsiDevice::ExistingVolumeSize() {
  // Updates current_disc_type and resends write parameters with no next session, ignoring that
  // result.
  current_disc_type = DetectDiscType();
  SendWriteParameters(false, current_disc_type);
  std::array<std::uint8_t, 2048> sector{};
  // Sectors 16 to 31 are searched first for a Joliet (type 2) descriptor, then for a primary (type
  // 1) one. Unreadable sectors are skipped.
  for (std::uint8_t wanted : {std::uint8_t{2}, std::uint8_t{1}}) {
    for (std::uint32_t lba = 16; lba < 32; ++lba) {
      if (!Read10(lba, 1, sector.data())) continue;
      if (std::memcmp(sector.data() + 1, "CD001", 5) == 0 && sector[0] == wanted) {
        // Volume space size, read from the little-endian half of the both-endian field at 80.
        return std::uint32_t{sector[80]} | (std::uint32_t{sector[81]} << 8) |
               (std::uint32_t{sector[82]} << 16) | (std::uint32_t{sector[83]} << 24);
      }
    }
  }
  return 0;
}

bool TScsiDevice::WaitWhileNotReady() {
  const auto start = Clock::now();
  const auto limit = std::chrono::milliseconds(timings.poll_limit_ms);
  for (;;) {
    // The command's result is ignored; only the sense it leaves counts. Returns true once the ASC
    // is no longer 04h, and false on timeout or stop.
    ReadDiscInformation(42);
    if (last_asc() != 0x04) return true;
    if (Clock::now() - start >= limit) return false;
    if (!stop_.Sleep(timings.poll_interval_ms)) return false;
  }
}

bool TScsiDevice::FormatDvdRw(TDiscType type, bool* in_time) {
  bool ok;
  if (type == TDiscType::kDvdRwSequential) {
    // Falls back to the second list when the first is refused.
    ok = FormatUnit(kDvdRwQuickFormat) || FormatUnit(kDvdRwQuickFormatNoBlocks);
  } else if (type == TDiscType::kDvdRwRestricted) {
    ok = FormatUnit(kDvdRwGrowSession);
  } else {
    // Other types fail without touching in_time.
    return false;
  }
  // The format runs in the background either way; wait for it to end.
  const bool ready = WaitWhileNotReady();
  if (in_time) *in_time = ready;
  // ok reports only FORMAT UNIT; in_time, when given, reports the wait.
  return ok;
}

bool TScsiDevice::FormatDvdPlusRw() {
  if (!FormatUnit(kDvdPlusRwFormat)) return false;
  // The wait runs only after an accepted format.
  return WaitWhileNotReady();
}

TCloseResult TScsiDevice::CloseDisc(TDiscType type, int w) {
  const auto n = [](int v) { return static_cast<std::uint8_t>(v); };
  bool in_time = true;
  // Waits for the end of the session write before the close.
  auto settle = [&] {
    // Two stages with separate limits: the disc-information poll, then TEST UNIT READY polls. A
    // timeout or stop in either clears in_time.
    in_time = WaitWhileNotReady() && in_time;
    const auto start = Clock::now();
    for (;;) {
      TestUnitReady();
      if (last_asc() != 0x04) break;
      if (Clock::now() - start >= std::chrono::milliseconds(timings.poll_limit_ms) ||
          !stop_.Sleep(timings.poll_interval_ms)) {
        in_time = false;
        break;
      }
    }
  };
  // A refused flush leaves data in the drive's cache that may never reach
  // the disc; the session is still closed over what did.
  const bool flushed = SynchronizeCache();
  // The session-level close (with its fallback) decides whether the disc
  // got its session; the track closes before it are covered by it (the
  // track after a DVD-R's reserved one, or track 1 of a later DVD-RW
  // session, may not be open at all).
  bool closed = false;
  switch (type) {
    case TDiscType::kDvdR:
      // Track-close results are not checked. The numbers w + 1 to w + 3 are cut to a byte.
      CloseTrackOrSession(false, false, n(w + 1));
      CloseTrackOrSession(false, false, n(w + 2));
      closed = CloseTrackOrSession(true, false, n(w + 3));
      break;
    case TDiscType::kDvdPlusR:
      CloseTrackOrSession(false, false, n(w + 1));
      closed = CloseTrackSession(false, 2, 0, 0, 0xFF);
      break;
    case TDiscType::kDvdPlusRDl:
      CloseTrackOrSession(false, false, n(w + 1));
      // Function 6 when finalize_disc is set, otherwise 2.
      closed = CloseTrackSession(false, finalize_disc ? 6 : 2, 0, 0, 0);
      break;
    case TDiscType::kDvdPlusRw:
      closed = CloseTrackSession(false, 3, 0, 0, 0xFF);
      break;
    case TDiscType::kDvdRwRestricted:
    case TDiscType::kDvdRwSequential:
      CloseTrackOrSession(false, false, 1);
      // The session close has Immed set, so the wait after it covers the close itself.
      closed = CloseTrackSession(true, 2, 0, 0, 0);
      in_time = WaitWhileNotReady() && in_time;
      break;
    case TDiscType::kCdR:
    case TDiscType::kCdRw:
      settle();
      // Resends the write page with next_session = !finalize_disc before closing. The session
      // close falls back to a track close.
      SendWriteParameters(!finalize_disc, type);
      closed = CloseTrackOrSession(true, true, 0) || CloseTrackOrSession(false, true, 0);
      break;
    default:
      if (type != TDiscType::kDvdRam) settle();
      // A track close without, then with, Immed; its result does not count. DVD-RAM skips the
      // settle step.
      if (!CloseTrackOrSession(false, false, 0)) CloseTrackOrSession(false, true, 0);
      SendWriteParameters(!finalize_disc, type);
      closed = CloseTrackOrSession(true, true, 0) || CloseTrackOrSession(true, false, 0);
      break;
  }
  if (type != TDiscType::kDvdRam) in_time = WaitWhileNotReady() && in_time;
  // Precedence: a failed flush, then a failed close, then a timeout.
  if (!flushed) return TCloseResult::crFlushFailed;
  if (!closed) return TCloseResult::crCloseFailed;
  return in_time ? TCloseResult::crClosed : TCloseResult::crNotReady;
}

bool TScsiDevice::SendTimeStamp(const TUtcTime& t) {
  // Data length 20 (22 minus the length field itself); bytes 2 to 7 stay zero, and the time starts
  // at byte 8.
  std::array<std::uint8_t, 22> data{0x00, 0x14, 0x00, 0x00};
  // Writes the value right to left as zero-padded decimal ASCII: 7 at width 2 gives "07", and
  // digits beyond the width are dropped.
  auto digits = [&data](std::size_t at, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      data[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('0' + value % 10);
      value /= 10;
    }
  };
  digits(8, t.year, 4);
  digits(12, t.month, 2);
  digits(14, t.day, 2);
  digits(16, t.hour, 2);
  digits(18, t.minute, 2);
  digits(20, t.second, 2);
  return SendDvdStructure(data);
}

}  // namespace pictova::burner
