/*
 * Simulates an MMC optical drive whose medium is a backing image file, answering SCSI commands and
 * logging each one for inspection. Execute holds one mutex while it records the command, answers
 * from the first injected failure for that opcode or else dispatches through Answer to per-command
 * handlers. These handlers share the recording state: the open session's start, the next writable
 * address, the test-write pointer, the reservation, the recorded end of overwritable media and the
 * finalized flag. Sequential media grow by writes at the next writable address and gain sessions
 * through CloseOpenSession, while overwritable media only track the highest block written.
 * TSimScsiBus lists registered drives and opens SimTransport handles that forward to a shared
 * TSimDrive.
 */
#include "burner/sim_drive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "burner/mmc_types.h"
#include "platform/full_io.h"

namespace pictova::burner {

using platform::ScsiCommand;
using platform::ScsiDirection;
using platform::ScsiOutcome;

namespace {

// Capacities are counts of 2048-byte blocks, the block size Read and Write use.
constexpr std::uint32_t kCdCapacity = 359'847;     // 80-minute CD-R
constexpr std::uint32_t kDvdCapacity = 2'295'104;  // single-layer DVD
constexpr std::uint8_t kIllegalRequest = 0x05;

// Big-endian CDB fields at byte offset `at`; for example, Cdb32(c, 2) is the LBA and Cdb16(c, 7)
// the block count of READ(10) and WRITE(10).
std::uint32_t Cdb32(const ScsiCommand& c, int at) { return GetBE32(c.cdb.data() + at); }
std::uint16_t Cdb16(const ScsiCommand& c, int at) { return GetBE16(c.cdb.data() + at); }

}  // namespace

// Each medium sets its profile, capacity, gap between sessions and ascending write speeds. The
// image is opened with O_TRUNC, so a new drive always holds a blank disc, and a failed open throws
// std::system_error naming the path.
TSimDrive::TSimDrive(TSimMedium medium, std::string image_path)
    : medium_(medium), image_path_(std::move(image_path)) {
  switch (medium) {
    case TSimMedium::kCdR:
      profile_ = 0x0009;
      capacity_ = kCdCapacity;
      session_gap_ = 6750;
      write_speeds_ = {1764, 3528, 5292, 7056};
      break;
    case TSimMedium::kDvdR:
      profile_ = 0x0011;
      capacity_ = kDvdCapacity;
      session_gap_ = 1024;
      write_speeds_ = {2770, 5540, 11080};
      break;
    case TSimMedium::kDvdPlusR:
      profile_ = 0x001B;
      capacity_ = kDvdCapacity;
      session_gap_ = 1024;
      write_speeds_ = {2770, 5540, 11080};
      break;
    case TSimMedium::kDvdPlusRw:
      profile_ = 0x001A;
      capacity_ = kDvdCapacity;
      session_gap_ = 0;
      write_speeds_ = {2770, 5540};
      break;
    case TSimMedium::kDvdRw:
      profile_ = 0x0014;
      capacity_ = kDvdCapacity;
      session_gap_ = 1024;
      write_speeds_ = {2770, 5540};
      break;
  }
  // The speed lists are ascending, so back() is the fastest; the read speed starts at twice that.
  current_write_speed_ = write_speeds_.back();
  current_read_speed_ = static_cast<std::uint16_t>(write_speeds_.back() * 2);
  fd_ = ::open(image_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), image_path_);
  // Page 05h as a drive reports it before anyone sets it.
  write_page_[0] = 0x05;
  // Length 0x32 is the only page length ModeSelect accepts. Byte 3 is 0x04, whose top two bits
  // (the multi-session field CloseOpenSession tests) are 00, so closing a session finalizes the
  // disc unless a MODE SELECT sets them.
  write_page_[1] = 0x32;
  write_page_[2] = 0x01;
  write_page_[3] = 0x04;
  write_page_[4] = 0x08;
}

TSimDrive::~TSimDrive() {
  if (fd_ >= 0) ::close(fd_);
}

// Counts calls only, so a test can check releases(); SimTransport also calls this from its
// destructor.
void TSimDrive::Release() {
  std::lock_guard lock(mu_);
  ++releases_;
}

// An injection fails every command with its opcode. A positive count is decremented per hit and
// removed at zero; a count of zero or less stays until ClearInjections. Busy answers with BUSY
// status and no sense data.
void TSimDrive::InjectSense(std::uint8_t opcode, std::uint8_t key, std::uint8_t asc,
                            std::uint8_t ascq, int count, bool busy) {
  std::lock_guard lock(mu_);
  injections_.push_back({opcode, key, asc, ascq, count, busy});
}
void TSimDrive::ClearInjections() {
  std::lock_guard lock(mu_);
  injections_.clear();
}
void TSimDrive::SetGetConfigurationSupported(bool on) {
  std::lock_guard lock(mu_);
  get_configuration_ = on;
}
void TSimDrive::SetAtip(int atip_byte6) {
  std::lock_guard lock(mu_);
  atip_ = atip_byte6;
}
void TSimDrive::SetInquiryDeviceType(std::uint8_t type) {
  std::lock_guard lock(mu_);
  inquiry_type_ = type;
}
void TSimDrive::SetBackgroundPolls(int polls) {
  std::lock_guard lock(mu_);
  background_polls_setting_ = polls;
}
void TSimDrive::SetUnformatted(bool on) {
  std::lock_guard lock(mu_);
  unformatted_ = on;
}
void TSimDrive::SetCapacity(std::uint32_t blocks) {
  std::lock_guard lock(mu_);
  capacity_ = blocks;
}
void TSimDrive::SetWriteSpeeds(std::vector<std::uint16_t> speeds) {
  std::lock_guard lock(mu_);
  write_speeds_ = std::move(speeds);
  // An empty list reports a current write speed of 0.
  current_write_speed_ = write_speeds_.empty() ? 0 : write_speeds_.back();
}
void TSimDrive::SetUnderrunFree(bool on) {
  std::lock_guard lock(mu_);
  underrun_free_ = on;
}
void TSimDrive::SetBlockDescriptor(bool on) {
  std::lock_guard lock(mu_);
  block_descriptor_ = on;
}

// Returns a copy taken under the lock, so callers may read it while another thread runs commands.
std::vector<TSimCommand> TSimDrive::Commands() const {
  std::lock_guard lock(mu_);
  return log_;
}
void TSimDrive::ClearCommands() {
  std::lock_guard lock(mu_);
  log_.clear();
}
std::vector<TSimSession> TSimDrive::Sessions() const {
  std::lock_guard lock(mu_);
  return sessions_;
}
std::uint16_t TSimDrive::profile() const {
  std::lock_guard lock(mu_);
  return profile_;
}
bool TSimDrive::finalized() const {
  std::lock_guard lock(mu_);
  return finalized_;
}
std::uint32_t TSimDrive::next_writable() const {
  std::lock_guard lock(mu_);
  return nwa_;
}
int TSimDrive::releases() const {
  std::lock_guard lock(mu_);
  return releases_;
}

// Only DVD+RW (0x001A) and restricted overwrite (0x0013) are random-access; every other profile
// must be written at the next writable address.
bool TSimDrive::Sequential() const { return profile_ != 0x001A && profile_ != 0x0013; }

ScsiOutcome TSimDrive::Ok() const {
  ScsiOutcome o;
  o.delivered = true;
  return o;
}

// Builds fixed-format sense data: response code 0x70, sense key at byte 2, additional length 10 at
// byte 7, and ASC/ASCQ at bytes 12 and 13.
ScsiOutcome TSimDrive::Fail(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                            bool busy) const {
  ScsiOutcome o;
  o.delivered = true;
  if (busy) {
    o.status = platform::kScsiStatusBusy;
    return o;
  }
  o.status = platform::kScsiStatusCheckCondition;
  o.sense[0] = 0x70;
  o.sense[2] = key;
  o.sense[7] = 10;
  o.sense[12] = asc;
  o.sense[13] = ascq;
  return o;
}

// Zero-fills all `len` bytes, then copies at most `len`, so a short allocation gets a truncated
// reply and a long one zero padding.
void TSimDrive::Put(std::uint8_t* dst, std::uint32_t len,
                    const std::vector<std::uint8_t>& src) const {
  if (!dst) return;
  std::memset(dst, 0, len);
  std::memcpy(dst, src.data(), std::min<std::size_t>(len, src.size()));
}

// Empties the image and resets all recording state; an empty name leaves a blank disc. Otherwise
// the file is copied in 1 MiB chunks at matching offsets.
void TSimDrive::InsertDisc(const std::string& image_file) {
  std::lock_guard lock(mu_);
  auto fail = [](int error, const std::string& path) {
    throw std::system_error(error != 0 ? error : EIO, std::generic_category(), path);
  };
  if (::ftruncate(fd_, 0) != 0) fail(errno, image_path_);
  sessions_.clear();
  open_start_ = nwa_ = test_nwa_ = reserved_ = overwrite_end_ = 0;
  finalized_ = false;
  if (image_file.empty()) return;
  const int in = ::open(image_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(errno, image_file);
  std::vector<std::uint8_t> buffer(1 << 20);
  std::int64_t at = 0;
  int error = 0;
  for (;;) {
    const platform::TTransfer got = platform::ReadFullAt(in, buffer.data(), buffer.size(), at);
    if (got.error != 0) {
      error = got.error;
      break;
    }
    // Zero blocks stay holes, as the drive's file keeps unwritten blocks.
    const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(got.done);
    // An all-zero chunk is not written; the ftruncate after the loop still sets the full length,
    // so trailing zero chunks count as recorded.
    if (std::any_of(buffer.begin(), end, [](std::uint8_t b) { return b != 0; })) {
      const platform::TTransfer put = platform::WriteFullAt(fd_, buffer.data(), got.done, at);
      if (put.done != got.done) {
        ::close(in);
        fail(put.error, image_path_);
      }
    }
    at += static_cast<std::int64_t>(got.done);
    // A short read means the end of the file was reached.
    if (got.done < buffer.size()) break;
  }
  ::close(in);
  if (error != 0) fail(error, image_file);
  if (::ftruncate(fd_, at) != 0) fail(errno, image_path_);
  // Rounds up to whole blocks: 5000 bytes give 3 blocks. On sequential media the image becomes one
  // closed session [0, blocks), and the open session starts after the gap; for example, a
  // 300-block CD-R image gives open_start_ = nwa_ = 7050.
  const auto blocks = static_cast<std::uint32_t>((at + 2047) / 2048);
  if (blocks == 0) return;
  if (Sequential()) {
    sessions_.push_back({0, blocks});
    open_start_ = nwa_ = test_nwa_ = blocks + session_gap_;
  } else {
    overwrite_end_ = blocks;
  }
}

void TSimDrive::SetCommandHook(std::function<void(const TSimCommand&)> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

// WRITE(10) payloads are not copied into the log; other outgoing data is.
ScsiOutcome TSimDrive::Execute(const ScsiCommand& command) {
  std::unique_lock lock(mu_);
  TSimCommand record;
  record.cdb.assign(command.cdb.begin(), command.cdb.begin() + command.cdb_length);
  record.direction = command.direction;
  record.length = command.data_length;
  if (command.direction == ScsiDirection::kOut && command.cdb[0] != 0x2A && command.data) {
    record.data_out.assign(command.data, command.data + command.data_length);
  }
  ScsiOutcome outcome;
  auto it = std::find_if(injections_.begin(), injections_.end(),
                         [&](const Injection& i) { return i.opcode == command.cdb[0]; });
  if (it != injections_.end()) {
    outcome = Fail(it->key, it->asc, it->ascq, it->busy);
    // The first matching injection wins, and it is consumed as InjectSense describes.
    if (it->count > 0 && --it->count == 0) injections_.erase(it);
  } else {
    outcome = Answer(command);
  }
  record.ok = outcome.ok();
  log_.push_back(record);
  // The hook is copied and called after unlocking, so it may call back into the drive (Commands,
  // InjectSense) without locking mu_ twice.
  std::function<void(const TSimCommand&)> hook = hook_;
  lock.unlock();
  if (hook) hook(record);
  return outcome;
}

ScsiOutcome TSimDrive::Answer(const ScsiCommand& c) {
  switch (c.cdb[0]) {
    // These commands change no simulated state and always succeed.
    case 0x00:  // TEST UNIT READY
    case 0x01:  // REZERO UNIT
    case 0x1B:  // START STOP UNIT
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
    case 0x35:  // SYNCHRONIZE CACHE
    case 0xB6:  // SET STREAMING
    case 0xBF:  // SEND DVD STRUCTURE
      return Ok();
    // 64-byte INQUIRY reply: device type from SetInquiryDeviceType, removable bit 0x80, and
    // additional length 59 (64 minus 5).
    case 0x12: {  // INQUIRY
      std::vector<std::uint8_t> d(64, 0);
      d[0] = inquiry_type_;
      d[1] = 0x80;
      d[2] = 0x05;
      d[3] = 0x32;
      d[4] = 59;
      std::memcpy(d.data() + 8, "PICTOVA SIMULATED DRIVE 1.00", 28);
      Put(c.data, c.data_length, d);
      return Ok();
    }
    case 0x46: {  // GET CONFIGURATION
      // With the command disabled, the drive answers like one lacking it: an invalid operation
      // code.
      if (!get_configuration_) return Fail(kIllegalRequest, 0x20, 0x00);
      std::vector<std::uint8_t> d(16, 0);
      // The data length 12 excludes its own 4 bytes. The current profile sits at bytes 6-7,
      // followed by one profile list feature holding a single descriptor marked current at byte
      // 14.
      PutBE32(d.data(), 12);
      PutBE16(d.data() + 6, profile_);
      d[10] = 0x03;  // profile list feature: current, persistent
      d[11] = 4;
      PutBE16(d.data() + 12, profile_);
      d[14] = 0x01;
      Put(c.data, c.data_length, d);
      return Ok();
    }
    case 0x43: {  // READ TOC/PMA/ATIP
      // Only format 4 (ATIP) is served, and not at all while SetAtip holds a negative value.
      if ((c.cdb[2] & 0x0F) != 4 || atip_ < 0) return Fail(kIllegalRequest, 0x24, 0x00);
      std::vector<std::uint8_t> d(28, 0);
      PutBE16(d.data(), 26);
      d[6] = static_cast<std::uint8_t>(atip_);
      Put(c.data, c.data_length, d);
      return Ok();
    }
    case 0x51: return DiscInformation(c);
    case 0x52: return TrackInformation(c);
    case 0x5A: return ModeSense(c);
    case 0x55: return ModeSelect(c);
    case 0x28: return Read(c);
    case 0x2A: return Write(c);
    case 0x5B: return Close(c);
    case 0x04: return Format(c);
    case 0x53:  // RESERVE TRACK
      // A reservation is allowed only on sequential media before the open session holds data. Its
      // length then caps writes in Write and sets the size TrackInformation reports.
      if (!Sequential() || nwa_ != open_start_) return Fail(kIllegalRequest, 0x2C, 0x00);
      reserved_ = Cdb32(c, 5);
      return Ok();
    case 0x5C: {  // READ BUFFER CAPACITY
      std::vector<std::uint8_t> d(12, 0);
      PutBE16(d.data(), 10);
      PutBE32(d.data() + 4, 2 * 1024 * 1024);
      PutBE32(d.data() + 8, 2 * 1024 * 1024);
      Put(c.data, c.data_length, d);
      return Ok();
    }
    case 0xBB: {  // SET CD SPEED
      std::uint16_t read = Cdb16(c, 2), write = Cdb16(c, 4);
      // SpeedFor rounds the request down to a listed speed. A read request of 0xFFFF means
      // maximum, taken as twice the fastest write speed.
      current_write_speed_ = SpeedFor(write);
      current_read_speed_ = read == 0xFFFF ? static_cast<std::uint16_t>(write_speeds_.back() * 2)
                                           : read;
      return Ok();
    }
    default:
      return Fail(kIllegalRequest, 0x20, 0x00);  // invalid command operation code
  }
}

// Picks the last listed speed not above the request. With {2770, 5540, 11080}, 6000 gives 5540,
// 1000 (below all) gives the slowest, 2770, and 0xFFFF gives the fastest.
std::uint16_t TSimDrive::SpeedFor(std::uint16_t requested) const {
  if (write_speeds_.empty()) return 0;
  if (requested == 0xFFFF) return write_speeds_.back();
  std::uint16_t chosen = write_speeds_.front();
  for (std::uint16_t s : write_speeds_) {
    if (s <= requested) chosen = s;
  }
  return chosen;
}

ScsiOutcome TSimDrive::DiscInformation(const ScsiCommand& c) {
  // After an immediate CLOSE or FORMAT, answers NOT READY 04h with the progress ASCQ for
  // background_polls_ calls before reporting again.
  if (background_polls_ > 0) {
    --background_polls_;
    return Fail(kNotReady, 0x04, background_ascq_);
  }
  std::vector<std::uint8_t> d(34, 0);
  PutBE16(d.data(), 32);
  const bool erasable = medium_ == TSimMedium::kDvdPlusRw || medium_ == TSimMedium::kDvdRw;
  std::uint8_t state, status;
  int session_count;
  if (!Sequential()) {
    state = 3;
    status = 2;
    session_count = 1;
  } else if (finalized_) {
    state = 3;
    status = 2;
    session_count = static_cast<int>(sessions_.size());
  } else {
    // In the open case, state 1 means the open session holds data. Status 0 is reported only when
    // no session exists and nothing is written; otherwise 1. The count includes the open session:
    // a CD image from InsertDisc gives 2.
    state = nwa_ > open_start_ ? 1 : 0;
    status = sessions_.empty() && state == 0 ? 0 : 1;
    session_count = static_cast<int>(sessions_.size()) + 1;
  }
  d[2] = static_cast<std::uint8_t>((erasable ? 0x10 : 0) | (state << 2) | status);
  d[3] = 1;
  d[4] = static_cast<std::uint8_t>(session_count);
  // Each session holds one track, so the session count, the first track of the last session and
  // the last track of the last session are the same number.
  d[5] = static_cast<std::uint8_t>(session_count);
  d[6] = static_cast<std::uint8_t>(session_count);
  d[7] = 0x20;  // unrestricted use
  d[8] = 0x00;  // CD-DA or CD-ROM / DVD
  Put(c.data, c.data_length, d);
  return Ok();
}

ScsiOutcome TSimDrive::TrackInformation(const ScsiCommand& c) {
  // Only address type 1, a track number in byte 5, is accepted.
  if ((c.cdb[1] & 0x03) != 1) return Fail(kIllegalRequest, 0x24, 0x00);
  const std::uint32_t track = c.cdb[5];
  std::vector<std::uint8_t> d(36, 0);
  PutBE16(d.data(), 34);
  d[2] = static_cast<std::uint8_t>(track);
  d[3] = static_cast<std::uint8_t>(track);
  if (!Sequential()) {
    // Overwritable media have one track spanning the disc, starting at 0, with free blocks and
    // track size equal to the capacity and a packet size of 16.
    if (track != 1) return Fail(kIllegalRequest, 0x24, 0x00);
    // Next writable address valid; the last recorded address too once
    // something is written, so a reader knows where the recorded area ends.
    d[7] = overwrite_end_ > 0 ? 0x03 : 0x01;
    PutBE32(d.data() + 8, 0);
    // Restricted overwrite reports where the recorded area ends.
    PutBE32(d.data() + 12, profile_ == 0x0013 ? (overwrite_end_ + 15) / 16 * 16 : 0);
    PutBE32(d.data() + 16, capacity_);
    PutBE32(d.data() + 20, 16);
    PutBE32(d.data() + 24, capacity_);
    PutBE32(d.data() + 28, overwrite_end_ ? overwrite_end_ - 1 : 0);
    Put(c.data, c.data_length, d);
    return Ok();
  }
  // Closed sessions map to tracks by index: a session {0, 300} reports start 0, size 300 and last
  // recorded address 299.
  if (track >= 1 && track <= sessions_.size()) {
    const TSimSession& s = sessions_[track - 1];
    d[6] = 0x04;
    PutBE32(d.data() + 8, s.start);
    PutBE32(d.data() + 24, s.end - s.start);
    PutBE32(d.data() + 28, s.end - 1);
  } else if (track == sessions_.size() + 1 && !finalized_) {
    // The open track sets 0x40 in byte 6 only while nothing has been written since its start. Its
    // size is the reservation if one exists, else the rest of the disc from open_start_.
    const bool blank = nwa_ == open_start_;
    d[6] = static_cast<std::uint8_t>((blank ? 0x40 : 0) | 0x20 |
                                     (medium_ == TSimMedium::kDvdR ? 0x10 : 0));
    d[7] = 0x01;  // next writable address valid
    PutBE32(d.data() + 8, open_start_);
    PutBE32(d.data() + 12, nwa_);
    PutBE32(d.data() + 16, capacity_ - nwa_);
    PutBE32(d.data() + 20, medium_ == TSimMedium::kDvdR ? 16 : 0);
    PutBE32(d.data() + 24, reserved_ ? reserved_ : capacity_ - open_start_);
    PutBE32(d.data() + 28, blank ? 0 : nwa_ - 1);
  } else {
    return Fail(kIllegalRequest, 0x24, 0x00);
  }
  Put(c.data, c.data_length, d);
  return Ok();
}

ScsiOutcome TSimDrive::ModeSense(const ScsiCommand& c) {
  const std::uint8_t page = c.cdb[2] & 0x3F;
  // Page control 10b asks for defaults, which report the maximum speeds rather than the current
  // ones.
  const bool defaults = (c.cdb[2] & 0xC0) == 0x80;
  // Mode parameter header of 8 bytes, plus an 8-byte block descriptor giving a 2048-byte block
  // length when enabled.
  std::vector<std::uint8_t> d(block_descriptor_ ? 16 : 8, 0);
  if (block_descriptor_) {
    d[7] = 8;                      // block descriptor length
    PutBE32(d.data() + 12, 2048);  // block length
  }
  if (page == 0x2A) {
    std::vector<std::uint8_t> p(30, 0);
    p[0] = 0x2A;
    p[1] = 28;
    p[2] = 0x3F;  // reads CD-R/RW, DVD-ROM/R/RAM
    p[3] = 0x37;
    p[4] = underrun_free_ ? 0x80 : 0x00;
    const std::uint16_t max_write = write_speeds_.empty() ? 0 : write_speeds_.back();
    PutBE16(p.data() + 8, static_cast<std::uint16_t>(max_write * 2));
    PutBE16(p.data() + 14, defaults ? static_cast<std::uint16_t>(max_write * 2)
                                    : current_read_speed_);
    PutBE16(p.data() + 18, max_write);
    PutBE16(p.data() + 20, defaults ? max_write : current_write_speed_);
    const std::size_t at = d.size();
    d.resize(at + p.size());
    std::copy(p.begin(), p.end(), d.begin() + static_cast<std::ptrdiff_t>(at));
  } else if (page == 0x05) {
    const std::size_t at = d.size();
    d.resize(at + sizeof write_page_);
    std::copy(write_page_, write_page_ + sizeof write_page_,
              d.begin() + static_cast<std::ptrdiff_t>(at));
  } else {
    return Fail(kIllegalRequest, 0x24, 0x00);
  }
  // Mode data length excludes its own two bytes.
  PutBE16(d.data(), static_cast<std::uint16_t>(d.size() - 2));
  Put(c.data, c.data_length, d);
  return Ok();
}

ScsiOutcome TSimDrive::ModeSelect(const ScsiCommand& c) {
  // The parameter list length must cover at least 10 bytes and fit the buffer. The page follows
  // the 8-byte header and the block descriptor length at bytes 6-7: with an 8-byte descriptor, the
  // page starts at offset 16.
  const std::uint32_t length = Cdb16(c, 7);
  if (!c.data || length < 10 || length > c.data_length) return Fail(kIllegalRequest, 0x1A, 0x00);
  const std::uint32_t offset = 8u + GetBE16(c.data + 6);
  if (offset + 2 > length) return Fail(kIllegalRequest, 0x26, 0x00);
  const std::uint8_t* page = c.data + offset;
  // Only page 05h with length 0x32 is accepted, and the whole page must lie within the list.
  if ((page[0] & 0x3F) != 0x05 || page[1] != 0x32 || offset + 2 + page[1] > length) {
    return Fail(kIllegalRequest, 0x26, 0x00);
  }
  std::memcpy(write_page_, page, sizeof write_page_);
  // Byte 0 is rewritten to 0x05, dropping the flag bits a caller may send there.
  write_page_[0] = 0x05;
  return Ok();
}

ScsiOutcome TSimDrive::Read(const ScsiCommand& c) {
  const std::uint32_t lba = Cdb32(c, 2), blocks = Cdb16(c, 7);
  // Checks run in order: disc capacity, then buffer size, then the recorded area.
  if (std::uint64_t{lba} + blocks > capacity_) return Fail(kIllegalRequest, 0x21, 0x00);
  if (c.data_length < blocks * 2048u) return Fail(kIllegalRequest, 0x24, 0x00);
  // Blocks never written cannot be read: a disc made from an image file ends
  // where the file ends.
  const std::uint32_t recorded = Sequential() ? nwa_ : overwrite_end_;
  if (std::uint64_t{lba} + blocks > recorded) return Fail(kIllegalRequest, 0x21, 0x00);
  // Zero-filled first, so holes and a short pread read back as zeros; only a negative pread fails,
  // as a medium error.
  std::memset(c.data, 0, blocks * 2048u);
  ssize_t got = ::pread(fd_, c.data, blocks * 2048u, static_cast<off_t>(lba) * 2048);
  if (got < 0) return Fail(0x03, 0x11, 0x00);
  return Ok();
}

ScsiOutcome TSimDrive::Write(const ScsiCommand& c) {
  const std::uint32_t lba = Cdb32(c, 2), blocks = Cdb16(c, 7);
  // The buffer must hold exactly the requested blocks. A finalized disc, or a DVD+RW not yet
  // formatted, refuses every write.
  if (!c.data || c.data_length != blocks * 2048u) return Fail(kIllegalRequest, 0x24, 0x00);
  if (std::uint64_t{lba} + blocks > capacity_) return Fail(kIllegalRequest, 0x21, 0x00);
  if (finalized_) return Fail(kIllegalRequest, 0x21, 0x02);
  if (unformatted_) return Fail(kIllegalRequest, 0x30, 0x05);
  if (Sequential()) {
    // Test writes use their own pointer, first raised to nwa_ so they begin where a real write
    // would. They never advance nwa_ or touch the file.
    std::uint32_t& pointer = TestWriteOn() ? test_nwa_ : nwa_;
    if (TestWriteOn() && test_nwa_ < nwa_) test_nwa_ = nwa_;
    if (lba != pointer) return Fail(kIllegalRequest, 0x21, 0x02);  // invalid address for write
    // With open_start_ 0 and reserved_ 100, a write ending past block 100 fails.
    if (reserved_ && lba + blocks > open_start_ + reserved_) {
      return Fail(kIllegalRequest, 0x21, 0x02);
    }
    pointer = lba + blocks;
    if (TestWriteOn()) return Ok();
  } else if (TestWriteOn()) {
    return Ok();
  } else {
    // Overwritable media accept any in-range address and record only the highest block end.
    overwrite_end_ = std::max(overwrite_end_, lba + blocks);
  }
  const std::size_t total = blocks * 2048u;
  if (platform::WriteFullAt(fd_, c.data, total, static_cast<std::int64_t>(lba) * 2048).done != total) {
    return Fail(0x03, 0x0C, 0x00);  // write error
  }
  return Ok();
}

void TSimDrive::CloseOpenSession() {
  // An empty open session is not recorded, so closing with nothing written adds no session.
  if (nwa_ == open_start_) return;
  sessions_.push_back({open_start_, nwa_});
  // Multi-session field of page 05h: 00b means no further session.
  if ((write_page_[3] & 0xC0) == 0) finalized_ = true;
  // The next session begins one gap after the last written block, and any reservation ends with
  // the session.
  open_start_ = nwa_ + session_gap_;
  nwa_ = open_start_;
  reserved_ = 0;
}

ScsiOutcome TSimDrive::Close(const ScsiCommand& c) {
  const bool immediate = (c.cdb[1] & 0x01) != 0;
  const std::uint8_t function = c.cdb[2] & 0x07;
  // In test-write mode, closing only drops test progress by resetting test_nwa_ to nwa_.
  if (TestWriteOn()) {
    test_nwa_ = nwa_;
  } else if (Sequential()) {
    const std::uint32_t open_track = static_cast<std::uint32_t>(sessions_.size()) + 1;
    switch (function) {
      case 1:  // close track: the session stays open
        // Track number 0 or the open track is accepted; closing a track leaves the session open
        // and the state unchanged.
        if (c.cdb[5] != open_track && c.cdb[5] != 0) return Fail(kIllegalRequest, 0x24, 0x00);
        break;
      case 2:  // close session
        CloseOpenSession();
        break;
      case 5:
      case 6:  // finalize
        // Finalizing closes a non-empty open session first, then sets finalized_ even if nothing
        // was written.
        CloseOpenSession();
        finalized_ = true;
        break;
      default:
        return Fail(kIllegalRequest, 0x24, 0x00);
    }
  } else if (function != 1 && function != 2 && function != 3) {
    return Fail(kIllegalRequest, 0x24, 0x00);
  }
  // The immediate bit arms the NOT READY polls that DiscInformation then returns.
  if (immediate) {
    background_polls_ = background_polls_setting_;
    background_ascq_ = 0x07;  // operation in progress
  }
  return Ok();
}

ScsiOutcome TSimDrive::Format(const ScsiCommand& c) {
  if (!c.data || c.data_length < 12) return Fail(kIllegalRequest, 0x26, 0x00);
  // The format type is the top six bits of byte 8, in the descriptor after the 4-byte list header;
  // the immediate bit is bit 1 of header byte 1.
  const std::uint8_t type = c.data[8] >> 2;
  const bool immediate = (c.data[1] & 0x02) != 0;
  switch (medium_) {
    case TSimMedium::kDvdRw:
      if (type == 0x15) {  // quick format: erases, leaves restricted overwrite
        // Quick format erases the image and all session state and switches the profile to 0x0013,
        // which makes Sequential() false from then on.
        if (::ftruncate(fd_, 0) != 0) return Fail(0x03, 0x31, 0x00);
        sessions_.clear();
        open_start_ = nwa_ = test_nwa_ = reserved_ = 0;
        overwrite_end_ = 0;
        finalized_ = false;
        profile_ = 0x0013;
      } else if (type == 0x13) {  // grow the last session: data stays
        // Type 0x13 is accepted only after a quick format and changes nothing.
        if (profile_ != 0x0013) return Fail(kIllegalRequest, 0x26, 0x00);
      } else {
        return Fail(kIllegalRequest, 0x26, 0x00);
      }
      break;
    case TSimMedium::kDvdPlusRw:
      if (type != 0x26) return Fail(kIllegalRequest, 0x26, 0x00);
      // Type 0x26 clears the unformatted flag, letting Write accept data.
      unformatted_ = false;
      break;
    default:
      return Fail(kIllegalRequest, 0x20, 0x00);
  }
  if (immediate) {
    background_polls_ = background_polls_setting_;
    background_ascq_ = 0x04;  // format in progress
  }
  return Ok();
}

// Drives keep the order they were added; ListDrives returns their info in that order.
void TSimScsiBus::Add(std::shared_ptr<TSimDrive> drive, platform::ScsiDriveInfo info) {
  drives_.emplace_back(std::move(info), std::move(drive));
}

std::vector<platform::ScsiDriveInfo> TSimScsiBus::ListDrives() {
  std::vector<platform::ScsiDriveInfo> out;
  for (const auto& [info, drive] : drives_) out.push_back(info);
  return out;
}

namespace {
// Shares one simulated drive among the transports opened to it.
class SimTransport final : public platform::ScsiTransport {
 public:
  // Each transport holds a share of the drive, so the drive outlives the bus. Destruction also
  // calls Release, so an explicit Release followed by destruction counts twice.
  explicit SimTransport(std::shared_ptr<TSimDrive> drive) : drive_(std::move(drive)) {}
  ScsiOutcome Execute(const ScsiCommand& c) override { return drive_->Execute(c); }
  void Release() override { drive_->Release(); }
  ~SimTransport() override { drive_->Release(); }

 private:
  std::shared_ptr<TSimDrive> drive_;
};
}  // namespace

// The first entry with a matching path is used; a null drive or an unknown path yields nullptr.
std::unique_ptr<platform::ScsiTransport> TSimScsiBus::Open(const platform::ScsiDriveInfo& info) {
  for (const auto& [known, drive] : drives_) {
    if (known.path == info.path) {
      if (!drive) return nullptr;
      return std::make_unique<SimTransport>(drive);
    }
  }
  return nullptr;
}

}  // namespace pictova::burner
