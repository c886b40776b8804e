/*
 * Lists the drives a platform::ScsiBus finds, selects one and carries commands to it.
 * ScanScsiDevices resets the device, opens each drive just long enough for an INQUIRY, builds its
 * entry text and numbers the drives that have no address after the addressed ones.
 * SelectScsiDevice records the entry's address, reads the vendor and product, and loads the
 * drive's capabilities. ExecuteScsiCommand opens the selected drive on first use, converts the
 * request through DeliverThrough, and keeps the sense data and busy flag for the caller to read.
 */
#include "burner/scsi_device.h"

#include <algorithm>

#include "platform/scsi_sg.h"

namespace pictova::burner {

namespace {

// INQUIRY bytes 8-47 cleaned of control characters, cut into its parts.
struct InquiryIdentity {
  std::string vendor, product, revision;
};

// Overwrites control bytes in 8 to 47 of the caller's buffer with spaces, then slices vendor (8
// bytes at 8), product (16 at 16) and revision (4 at 32).
InquiryIdentity IdentityFrom(std::uint8_t* inquiry) {
  for (int i = 8; i < 48; ++i) {
    if (inquiry[i] < 0x20) inquiry[i] = ' ';
  }
  const char* p = reinterpret_cast<const char*>(inquiry);
  return {std::string(p + 8, 8), std::string(p + 16, 16), std::string(p + 32, 4)};
}

std::string EntryText(int host, int target, int lun, const std::string& path,
                      const InquiryIdentity& id) {
  return std::to_string(host) + ":" + std::to_string(target) + ":" + std::to_string(lun) + "," +
         path + ": " + id.vendor + " " + id.product + " " + id.revision + " ";
}

// A 6-byte INQUIRY CDB; byte 4 holds the allocation length in one byte, so 256 is sent as 255.
void BuildInquiry(TScsiRequest& r, std::uint8_t* buffer, std::uint32_t length) {
  r.flags = kSrbFlagsIn;
  r.data = buffer;
  r.data_length = length;
  r.cdb_length = 6;
  r.cdb[0] = 0x12;
  r.cdb[4] = static_cast<std::uint8_t>(std::min<std::uint32_t>(length, 0xFF));
}

}  // namespace

TScsiDevice::TScsiDevice(std::shared_ptr<platform::ScsiBus> bus) : bus_(std::move(bus)) {
  if (!bus_) bus_ = std::make_shared<platform::SgScsiBus>();
}

TScsiDevice::~TScsiDevice() = default;

// 0xFF marks no selection; ExecuteScsiCommand refuses while host or target is 0xFF, and dropping
// the transport closes the drive that was opened before.
void TScsiDevice::ResetSelection() {
  selected_index_ = -1;
  sel_type_ = sel_host_ = sel_target_ = sel_lun_ = 0xFF;
  transport_.reset();
}

// Clears list, selection and drive data, but saves and restores burn_proof and timings so that
// these user options survive a rescan.
void TScsiDevice::Reset() {
  bool keep_burn_proof = burn_proof;
  TBurnTimings keep_timings = timings;
  devices_.clear();
  scanned_ = false;
  close_after_command_ = false;
  busy_ = false;
  sense_.fill(0);
  vendor_.clear();
  product_.clear();
  disc_info_.fill(0);
  track_ = TTrackInformation{};
  caps_ = TCapabilities{};
  write_page_.fill(0);
  test_write = false;
  finalize_disc = false;
  requested_read_speed = requested_write_speed = 0;
  current_disc_type = TDiscType::kUnknown;
  ResetSelection();
  burn_proof = keep_burn_proof;
  timings = keep_timings;
}

// The In flag is tested before Out, and a request with neither has no data phase. On failure it
// copies kSenseLength (24) bytes of sense; the rest of the 32-byte array stays zero from the fill.
bool TScsiDevice::DeliverThrough(platform::ScsiTransport& transport, TScsiRequest& request) {
  platform::ScsiCommand command;
  std::copy(request.cdb.begin(), request.cdb.end(), command.cdb.begin());
  command.cdb_length = request.cdb_length;
  command.data = request.data;
  command.data_length = request.data_length;
  if (request.flags & kSrbDirIn) {
    command.direction = platform::ScsiDirection::kIn;
  } else if (request.flags & kSrbDirOut) {
    command.direction = platform::ScsiDirection::kOut;
  } else {
    command.direction = platform::ScsiDirection::kNone;
  }
  platform::ScsiOutcome outcome = transport.Execute(command);
  request.sense.fill(0);
  if (outcome.ok()) {
    request.status = kSrbStatusDone;
    request.target_status = 0;
    return true;
  }
  request.status = kSrbStatusError;
  std::copy_n(outcome.sense.begin(), kSenseLength, request.sense.begin());
  request.target_status = outcome.status;
  return false;
}

bool TScsiDevice::ScanScsiDevices() {
  Reset();
  std::vector<TScsiDeviceEntry> addressed, unaddressed;
  for (const platform::ScsiDriveInfo& drive : bus_->ListDrives()) {
    // The limit counts both lists together.
    if (addressed.size() + unaddressed.size() >= kMaxScsiDevices) break;
    std::unique_ptr<platform::ScsiTransport> transport = bus_->Open(drive);
    if (!transport) continue;  // a drive that cannot be opened is not listed
    TScsiDeviceEntry entry;
    entry.drive = drive;
    if (drive.address_known) {
      entry.host_adapter = static_cast<std::uint8_t>(drive.host);
      entry.target = static_cast<std::uint8_t>(drive.target);
      entry.lun = static_cast<std::uint8_t>(drive.lun);
    }
    std::array<std::uint8_t, 64> inquiry{};
    TScsiRequest request;
    BuildInquiry(request, inquiry.data(), 64);
    InquiryIdentity id;
    // The identity strings stay empty unless INQUIRY succeeds and the low 5 bits report device
    // type 5; the drive is listed either way.
    if (DeliverThrough(*transport, request) && (inquiry[0] & 0x1F) == 5) {
      id = IdentityFrom(inquiry.data());
    }
    transport->Release();
    entry.text = EntryText(entry.host_adapter, entry.target, entry.lun, drive.path, id);
    (drive.address_known ? addressed : unaddressed).push_back(std::move(entry));
  }
  // scanned_ stays false here, so every later command is refused.
  if (addressed.empty() && unaddressed.empty()) {
    // No ASPI layer on this system: nothing further to scan.
    return false;
  }
  // Drives without an address get host adapter numbers above every known one.
  int next_host = 0;
  // Unaddressed drives number on from the highest known host adapter, e.g. hosts 0 and 2 give 3
  // and 4; the entry text's leading number up to the first ':' is replaced to match.
  for (const auto& e : addressed) next_host = std::max(next_host, e.host_adapter + 1);
  for (auto& e : unaddressed) {
    e.host_adapter = static_cast<std::uint8_t>(next_host++);
    e.text = std::to_string(e.host_adapter) + e.text.substr(e.text.find(':'));
  }
  // Addressed drives come first, so device indices follow that order.
  devices_ = std::move(addressed);
  for (auto& e : unaddressed) devices_.push_back(std::move(e));
  scanned_ = true;
  return true;
}

std::string TScsiDevice::DeviceText(int index) const {
  const TScsiDeviceEntry* e = Device(index);
  return e ? e->text : std::string();
}

const TScsiDeviceEntry* TScsiDevice::Device(int index) const {
  if (index < 0 || index >= DeviceCount()) return nullptr;
  return &devices_[static_cast<std::size_t>(index)];
}

bool TScsiDevice::SelectScsiDevice(int index) {
  ResetSelection();
  const TScsiDeviceEntry* e = Device(index);
  if (!e) return false;
  sel_type_ = e->device_type;
  sel_host_ = e->host_adapter;
  sel_target_ = e->target;
  sel_lun_ = e->lun;
  selected_index_ = index;
  std::array<std::uint8_t, 256> inquiry{};
  // A failed INQUIRY leaves the selection in place, and the capabilities are still read; only the
  // return value reports the failure.
  if (!Inquiry(inquiry.data(), 256)) {
    ReadCapabilities();
    return false;
  }
  // Unlike the scan text, these bytes are taken raw, without removing control characters.
  vendor_.assign(reinterpret_cast<const char*>(inquiry.data()) + 8, 8);
  product_.assign(reinterpret_cast<const char*>(inquiry.data()) + 16, 16);
  ReadCapabilities();
  return true;
}

std::uint8_t TScsiDevice::ExecuteScsiCommand(TScsiRequest& request) {
  // This early refusal leaves sense_ and busy_ as the last command left them.
  if (!scanned_ || sel_host_ == 0xFF || sel_target_ == 0xFF || sel_type_ != 5 ||
      selected_index_ < 0) {
    request.status = kSrbStatusError;
    return request.status;
  }
  request.command = kSrbExecuteCommand;
  request.host_adapter = sel_host_;
  request.target = sel_target_;
  request.lun = sel_lun_;
  request.sense_length = kSenseLength;
  // The transport stays open across commands unless close_after_command_ is set.
  if (!transport_) transport_ = bus_->Open(devices_[static_cast<std::size_t>(selected_index_)].drive);
  if (!transport_) {
    request.status = kSrbStatusError;
    request.sense.fill(0);
    request.target_status = 0;
  } else {
    DeliverThrough(*transport_, request);
    if (close_after_command_) transport_.reset();
  }
  // busy_ is set only when the command failed with target status busy (08h).
  busy_ = request.status == kSrbStatusError && request.target_status == kTargetStatusBusy;
  sense_ = request.sense;
  return request.status;
}

// Wraps a raw CDB in a request; with lenient, a pending status also counts as success.
bool TScsiDevice::Run(std::uint8_t flags, const std::uint8_t* cdb, std::uint8_t cdb_length,
                      std::uint8_t* data, std::uint32_t length, bool lenient) {
  TScsiRequest request;
  request.flags = flags;
  request.data = data;
  request.data_length = length;
  request.cdb_length = cdb_length;
  std::copy_n(cdb, cdb_length, request.cdb.begin());
  std::uint8_t status = ExecuteScsiCommand(request);
  return status == kSrbStatusDone || (lenient && status == kSrbStatusPending);
}

}  // namespace pictova::burner
