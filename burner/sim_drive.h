#pragma once
// TSimDrive: a simulated MMC writer behind the SCSI transport interface, for
// tests and for trying the burner without hardware.
//
// It answers the commands a burn sends (INQUIRY, GET CONFIGURATION, MODE
// SENSE/SELECT pages 2Ah and 05h, READ DISC/TRACK INFORMATION, SET CD SPEED,
// SET STREAMING, READ(10), WRITE(10), SYNCHRONIZE CACHE, CLOSE TRACK/SESSION,
// FORMAT UNIT and the small ones around them) for CD-R, DVD-R, DVD+R,
// DVD+RW and DVD-RW. Written blocks land in a sparse image file at
// block x 2048, so the file is the disc as a reader would see it; blocks past
// the recorded area cannot be read. Sequential media refuse writes anywhere
// but the next writable address. Sense codes can be injected per opcode, and
// every command is recorded.
//
// All members are safe to call from any thread; the drive keeps its own
// lock. Construction throws std::system_error when the image file cannot be
// created. TSimScsiBus lists simulated drives for TScsiDevice.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/scsi_transport.h"

namespace pictova::burner {

enum class TSimMedium { kCdR, kDvdR, kDvdPlusR, kDvdPlusRw, kDvdRw };

struct TSimCommand {
  std::vector<std::uint8_t> cdb;
  platform::ScsiDirection direction = platform::ScsiDirection::kNone;
  std::uint32_t length = 0;
  std::vector<std::uint8_t> data_out;  // parameter data; empty for WRITE(10)
  bool ok = false;
  std::uint8_t opcode() const { return cdb.empty() ? 0 : cdb[0]; }
};

struct TSimSession {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // one past the last written block
};

class TSimDrive final : public platform::ScsiTransport {
 public:
  // Additional sense used for not-ready answers while a format or a close
  // runs in the background.
  static constexpr std::uint8_t kNotReady = 0x02;

  TSimDrive(TSimMedium medium, std::string image_path);
  ~TSimDrive() override;
  TSimDrive(const TSimDrive&) = delete;
  TSimDrive& operator=(const TSimDrive&) = delete;

  platform::ScsiOutcome Execute(const platform::ScsiCommand& command) override;
  void Release() override;

  // --- faults and knobs -----------------------------------------------------
  // The next `count` commands with `opcode` fail with this sense (count < 0:
  // every one from now on). `busy` answers the BUSY status instead.
  void InjectSense(std::uint8_t opcode, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                   int count = 1, bool busy = false);
  void ClearInjections();
  // Drives without GET CONFIGURATION; `atip_byte6` < 0: no ATIP either.
  void SetGetConfigurationSupported(bool on);
  void SetAtip(int atip_byte6);
  void SetInquiryDeviceType(std::uint8_t type);
  // READ DISC INFORMATION answers "not ready" this many times after a
  // background format or immediate close.
  void SetBackgroundPolls(int polls);
  // A blank DVD+RW that must be formatted before it takes data.
  void SetUnformatted(bool on);
  // A disc of `blocks` sectors in all (a smaller blank, for room checks).
  void SetCapacity(std::uint32_t blocks);
  // Write speeds the drive accepts (KB/s, ascending); requests round down.
  void SetWriteSpeeds(std::vector<std::uint16_t> speeds);
  void SetUnderrunFree(bool on);
  // MODE SENSE answers carry an 8-byte block descriptor before the page.
  void SetBlockDescriptor(bool on);
  // Called with each command after it was answered, outside the drive's
  // lock (so the hook may inject or query).
  void SetCommandHook(std::function<void(const TSimCommand&)> hook);
  // Puts a disc holding the bytes of the disc image file `image_file` into
  // the drive, or a blank disc when it is empty: on write-once media one
  // closed session of the image's size, on rewritable media its blocks as
  // written. The image file is only read. Throws std::system_error when it
  // cannot be read, or the drive's own file cannot take it.
  void InsertDisc(const std::string& image_file);

  // --- what happened --------------------------------------------------------
  std::vector<TSimCommand> Commands() const;
  void ClearCommands();
  std::vector<TSimSession> Sessions() const;
  std::uint16_t profile() const;
  bool finalized() const;
  std::uint32_t next_writable() const;
  int releases() const;
  const std::string& image_path() const { return image_path_; }
  std::uint32_t capacity() const { return capacity_; }

 private:
  struct Injection {
    std::uint8_t opcode, key, asc, ascq;
    int count;
    bool busy;
  };
  platform::ScsiOutcome Answer(const platform::ScsiCommand& c);
  platform::ScsiOutcome Fail(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                             bool busy = false) const;
  platform::ScsiOutcome Ok() const;
  bool Sequential() const;
  bool TestWriteOn() const { return (write_page_[2] & 0x10) != 0; }
  void Put(std::uint8_t* dst, std::uint32_t len, const std::vector<std::uint8_t>& src) const;
  platform::ScsiOutcome DiscInformation(const platform::ScsiCommand& c);
  platform::ScsiOutcome TrackInformation(const platform::ScsiCommand& c);
  platform::ScsiOutcome ModeSense(const platform::ScsiCommand& c);
  platform::ScsiOutcome ModeSelect(const platform::ScsiCommand& c);
  platform::ScsiOutcome Write(const platform::ScsiCommand& c);
  platform::ScsiOutcome Read(const platform::ScsiCommand& c);
  platform::ScsiOutcome Close(const platform::ScsiCommand& c);
  platform::ScsiOutcome Format(const platform::ScsiCommand& c);
  void CloseOpenSession();
  std::uint16_t SpeedFor(std::uint16_t requested) const;

  mutable std::mutex mu_;
  TSimMedium medium_;
  std::string image_path_;
  int fd_ = -1;
  std::uint16_t profile_;
  std::uint32_t capacity_;
  std::uint32_t session_gap_;
  std::vector<TSimSession> sessions_;
  std::uint32_t open_start_ = 0;  // start of the open (next) session
  std::uint32_t nwa_ = 0;         // next writable address
  std::uint32_t test_nwa_ = 0;    // where a test write has got to
  std::uint32_t reserved_ = 0;
  std::uint32_t overwrite_end_ = 0;  // highest written block + 1 on overwritable media
  bool finalized_ = false;
  bool unformatted_ = false;
  bool get_configuration_ = true;
  int atip_ = -1;
  std::uint8_t inquiry_type_ = 5;
  int background_polls_setting_ = 2;
  int background_polls_ = 0;
  std::uint8_t background_ascq_ = 0;
  bool underrun_free_ = true;
  bool block_descriptor_ = false;
  std::vector<std::uint16_t> write_speeds_;
  std::uint16_t current_write_speed_ = 0;
  std::uint16_t current_read_speed_ = 0;
  std::uint8_t write_page_[52] = {};
  std::deque<Injection> injections_;
  std::vector<TSimCommand> log_;
  int releases_ = 0;
  std::function<void(const TSimCommand&)> hook_;
};

// A bus of simulated drives. A null drive stands for one that cannot be
// opened; `address_known` false for one whose address the system hides.
class TSimScsiBus final : public platform::ScsiBus {
 public:
  void Add(std::shared_ptr<TSimDrive> drive, platform::ScsiDriveInfo info);
  std::vector<platform::ScsiDriveInfo> ListDrives() override;
  std::unique_ptr<platform::ScsiTransport> Open(const platform::ScsiDriveInfo& drive) override;

 private:
  std::vector<std::pair<platform::ScsiDriveInfo, std::shared_ptr<TSimDrive>>> drives_;
};

}  // namespace pictova::burner
