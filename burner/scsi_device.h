#pragma once
// TScsiDevice: the CD/DVD drives of the machine and the one selected.
//
// It lists the drives a platform::ScsiBus finds (at most 26), opens the
// selected one lazily and carries one command at a time to it through
// ExecuteScsiCommand. It never throws: every command answers a request
// status (kSrbStatusDone or kSrbStatusError) and leaves the last sense data
// and the busy flag behind for the caller to test. The MMC commands and the
// disc-level operations built on them are members too (mmc_commands.cpp,
// mmc_disc.cpp). One thread at a time may use a device; during a burn that
// is the write thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "burner/burn_stop.h"
#include "burner/burn_timings.h"
#include "burner/mmc_types.h"
#include "burner/scsi_request.h"
#include "platform/scsi_transport.h"

namespace pictova::burner {

inline constexpr int kMaxScsiDevices = 26;

enum class TCloseResult {
  crClosed,
  crFlushFailed,  // SYNCHRONIZE CACHE refused: written data may be lost
  crCloseFailed,  // the drive refused to close the session
  crNotReady,     // a poll ran past its limit or the burn was stopped
};

struct TScsiDeviceEntry {
  platform::ScsiDriveInfo drive;  // where the bus found it
  std::uint8_t device_type = 5;
  std::uint8_t host_adapter = 0;
  std::uint8_t target = 0;
  std::uint8_t lun = 0;
  std::string text;  // "host:target:lun,path: vendor product revision "
};

class TScsiDevice {
 public:
  // Uses the Linux SCSI generic bus when `bus` is null.
  explicit TScsiDevice(std::shared_ptr<platform::ScsiBus> bus = nullptr);
  ~TScsiDevice();
  TScsiDevice(const TScsiDevice&) = delete;
  TScsiDevice& operator=(const TScsiDevice&) = delete;

  // --- device list and selection -----------------------------------------
  bool ScanScsiDevices();
  int DeviceCount() const { return static_cast<int>(devices_.size()); }
  std::string DeviceText(int index) const;
  const TScsiDeviceEntry* Device(int index) const;
  bool SelectScsiDevice(int index);
  int selected_index() const { return selected_index_; }

  // --- one command ---------------------------------------------------------
  std::uint8_t ExecuteScsiCommand(TScsiRequest& request);
  bool busy() const { return busy_; }
  const std::array<std::uint8_t, 32>& last_sense() const { return sense_; }
  std::uint8_t last_asc() const { return sense_[12]; }
  std::uint8_t last_ascq() const { return sense_[13]; }
  void set_close_after_command(bool on) { close_after_command_ = on; }
  bool close_after_command() const { return close_after_command_; }
  const std::string& vendor() const { return vendor_; }
  const std::string& product() const { return product_; }

  // --- options -------------------------------------------------------------
  bool burn_proof = true;
  bool test_write = false;
  bool finalize_disc = false;
  std::uint16_t requested_read_speed = 0;   // KB/s, 0 = fastest
  std::uint16_t requested_write_speed = 0;
  TBurnTimings timings;
  // Ends every wait of the device's polls (and of the burn) at once.
  TBurnStop& stop() { return stop_; }

  // --- MMC commands (mmc_commands.cpp); each returns its success --------
  bool TestUnitReady();
  bool RezeroUnit();
  bool FormatUnit(const std::array<std::uint8_t, 12>& parameter_list);
  bool Inquiry(std::uint8_t* buffer, std::uint32_t length);
  bool StartStopUnit(bool immediate);
  bool PreventAllowMediumRemoval();
  bool Read10(std::uint32_t lba, std::uint16_t blocks, std::uint8_t* buffer);
  bool Write10(std::uint32_t lba, std::uint16_t blocks, const std::uint8_t* buffer,
               std::uint32_t bytes);
  bool SynchronizeCache();
  bool ReadTocPmaAtip(bool msf, std::uint8_t format, std::uint8_t track, std::uint8_t* buffer,
                      std::uint16_t length);
  bool GetConfiguration(std::uint16_t starting_feature, std::uint8_t* buffer,
                        std::uint16_t length);
  bool ReadDiscInformation(std::uint16_t length);
  bool ReadTrackInformationCommand(std::uint8_t track, std::uint8_t* buffer);
  bool ReserveTrack(std::uint32_t blocks);
  bool ModeSelect10(std::uint8_t* buffer, std::uint16_t length);
  bool ModeSense10(std::uint8_t page, bool defaults, std::uint8_t* buffer, std::uint16_t length);
  bool CloseTrackSession(bool immediate, std::uint8_t function, std::uint8_t byte3,
                         std::uint8_t byte4, std::uint8_t byte5);
  bool CloseTrackOrSession(bool session, bool immediate, std::uint8_t number);
  bool ReadBufferCapacity();
  bool SetStreamingCommand(const std::array<std::uint8_t, 28>& descriptor);
  bool SetCdSpeed(std::uint16_t read_kbs, std::uint16_t write_kbs);
  bool SendDvdStructure(const std::array<std::uint8_t, 22>& time_stamp);

  // --- disc-level operations (mmc_disc.cpp) --------------------------------
  TDiscType DetectDiscType();
  bool ReadCapabilities();
  // With the device's TestWrite and BurnProof options, or with the given ones.
  bool SendWriteParameters(bool next_session, TDiscType disc_type);
  bool SendWriteParameters(bool test_write, bool burn_proof, bool next_session,
                           TDiscType disc_type);
  bool SetSpeeds(std::uint16_t read_kbs, std::uint16_t write_kbs);
  // The performance descriptor runs from block 0 to session_start +
  // image_sectors.
  void SetStreaming(std::uint32_t session_start, std::uint32_t image_sectors,
                    std::uint32_t read_speed, std::uint32_t write_speed);
  int CompleteSessionCount();
  int LastTrackInLastSession();
  bool ReadTrackInformation(int track);
  std::uint32_t ExistingVolumeSize();
  // The format command's success; `in_time` (when given) tells whether the
  // wait for the format to end stayed within the poll limit.
  bool FormatDvdRw(TDiscType disc_type, bool* in_time = nullptr);
  bool FormatDvdPlusRw();
  // The flush and the session-level close (after its fallback) must
  // succeed, and the drive become ready again in time.
  TCloseResult CloseDisc(TDiscType disc_type, int complete_sessions);
  bool SendTimeStamp(const TUtcTime& now);
  // Repeats READ DISC INFORMATION (42 bytes) every poll interval while the
  // drive reports 04h; false when the overall limit ran out first or the
  // stop signal was set.
  bool WaitWhileNotReady();

  std::uint16_t MaxWriteSpeed() const { return caps_.max_write_speed; }
  std::uint16_t CurrentWriteSpeed() const { return caps_.current_write_speed; }
  std::uint16_t CurrentReadSpeed() const { return caps_.current_read_speed; }
  const TCapabilities& capabilities() const { return caps_; }
  const TTrackInformation& track_information() const { return track_; }
  const std::array<std::uint8_t, 64>& disc_information() const { return disc_info_; }
  const std::array<std::uint8_t, 72>& write_parameters_page() const { return write_page_; }

  TDiscType current_disc_type = TDiscType::kUnknown;

 private:
  void Reset();
  bool Run(std::uint8_t flags, const std::uint8_t* cdb, std::uint8_t cdb_length,
           std::uint8_t* data, std::uint32_t length, bool lenient = false);
  bool DeliverThrough(platform::ScsiTransport& transport, TScsiRequest& request);
  void ResetSelection();

  std::shared_ptr<platform::ScsiBus> bus_;
  std::unique_ptr<platform::ScsiTransport> transport_;
  std::vector<TScsiDeviceEntry> devices_;
  bool scanned_ = false;
  bool close_after_command_ = false;
  bool busy_ = false;
  int selected_index_ = -1;
  std::uint8_t sel_type_ = 0xFF, sel_host_ = 0xFF, sel_target_ = 0xFF, sel_lun_ = 0xFF;
  std::array<std::uint8_t, 32> sense_{};
  std::string vendor_, product_;
  std::array<std::uint8_t, 512> scratch_{};
  std::array<std::uint8_t, 64> disc_info_{};
  TTrackInformation track_;
  TCapabilities caps_;
  std::array<std::uint8_t, 72> write_page_{};
  TBurnStop stop_;
};

}  // namespace pictova::burner
