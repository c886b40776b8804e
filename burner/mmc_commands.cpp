// The MMC command blocks, one wrapper per command. Each zero-fills its CDB,
// sets the bytes the command needs and runs it on the selected drive.

#include <cstring>

#include "burner/scsi_device.h"

namespace pictova::burner {

bool TScsiDevice::TestUnitReady() {
  // Carries no data; the caller judges readiness from the result or from last_asc().
  const std::uint8_t cdb[6] = {0x00};
  return Run(kSrbFlagsNone, cdb, 6, nullptr, 0);
}

bool TScsiDevice::RezeroUnit() {
  const std::uint8_t cdb[6] = {0x01};
  return Run(kSrbFlagsNone, cdb, 6, nullptr, 0);
}

bool TScsiDevice::FormatUnit(const std::array<std::uint8_t, 12>& parameter_list) {
  // Byte 1 sets FmtData with format code 1, so the 12-byte parameter list follows. The list is
  // copied because Run takes a writable buffer.
  const std::uint8_t cdb[6] = {0x04, 0x11};
  std::array<std::uint8_t, 12> list = parameter_list;
  return Run(kSrbFlagsOut, cdb, 6, list.data(), 12, true);
}

bool TScsiDevice::Inquiry(std::uint8_t* buffer, std::uint32_t length) {
  // The CDB always asks for 64 bytes, whatever the `length` of the buffer.
  const std::uint8_t cdb[6] = {0x12, 0, 0, 0, 0x40, 0};
  return Run(kSrbFlagsIn, cdb, 6, buffer, length);
}

bool TScsiDevice::StartStopUnit(bool immediate) {
  // Byte 4 sets LoEj and Start, which loads the medium; byte 1 bit 0 is Immed.
  const std::uint8_t cdb[6] = {0x1B, static_cast<std::uint8_t>(immediate ? 1 : 0), 0, 0, 0x03, 0};
  return Run(kSrbFlagsNone, cdb, 6, nullptr, 0);
}

bool TScsiDevice::PreventAllowMediumRemoval() {
  // Byte 4 stays zero, so the command allows medium removal.
  const std::uint8_t cdb[6] = {0x1E};
  return Run(kSrbFlagsNone, cdb, 6, nullptr, 0);
}

bool TScsiDevice::Read10(std::uint32_t lba, std::uint16_t blocks, std::uint8_t* buffer) {
  std::uint8_t cdb[10] = {0x28};
  PutBE32(cdb + 2, lba);
  PutBE16(cdb + 7, blocks);
  // Blocks are 2048 bytes. Widening to 32 bits first keeps 65535 blocks (about 128 MB) from
  // overflowing.
  return Run(kSrbFlagsIn, cdb, 10, buffer, std::uint32_t{blocks} * 2048);
}

bool TScsiDevice::Write10(std::uint32_t lba, std::uint16_t blocks, const std::uint8_t* buffer,
                          std::uint32_t bytes) {
  std::uint8_t cdb[10] = {0x2A};
  PutBE32(cdb + 2, lba);
  PutBE16(cdb + 7, blocks);
  // The byte count comes from the caller, not from blocks; const_cast only matches Run's
  // signature.
  return Run(kSrbFlagsOut, cdb, 10, const_cast<std::uint8_t*>(buffer), bytes);
}

bool TScsiDevice::SynchronizeCache() {
  const std::uint8_t cdb[10] = {0x35};
  // An all-zero CDB flushes the whole cache without Immed.
  return Run(kSrbFlagsNone, cdb, 10, nullptr, 0, true);
}

bool TScsiDevice::ReadTocPmaAtip(bool msf, std::uint8_t format, std::uint8_t track,
                                 std::uint8_t* buffer, std::uint16_t length) {
  std::uint8_t cdb[10] = {0x43};
  cdb[1] = msf ? 0x02 : 0x00;
  cdb[2] = format;
  cdb[6] = track;
  // Only byte 8 of the allocation length is set, so the drive is asked for at most 255 bytes.
  cdb[8] = static_cast<std::uint8_t>(length);
  return Run(kSrbFlagsIn, cdb, 10, buffer, length);
}

bool TScsiDevice::GetConfiguration(std::uint16_t starting_feature, std::uint8_t* buffer,
                                   std::uint16_t length) {
  // RT value 2 returns the feature header plus only the feature at starting_feature. The header
  // carries the current profile.
  std::uint8_t cdb[10] = {0x46, 0x02};
  PutBE16(cdb + 2, starting_feature);
  PutBE16(cdb + 7, length);
  return Run(kSrbFlagsIn, cdb, 10, buffer, length);
}

bool TScsiDevice::ReadDiscInformation(std::uint16_t length) {
  std::uint8_t cdb[10] = {0x51};
  PutBE16(cdb + 7, length);
  // The buffer is zeroed first, so bytes the drive does not return read as 0.
  disc_info_.fill(0);
  return Run(kSrbFlagsIn, cdb, 10, disc_info_.data(), length);
}

bool TScsiDevice::ReadTrackInformationCommand(std::uint8_t track, std::uint8_t* buffer) {
  // Address type 1 makes byte 5 a track number, and 0x26 asks for the 38-byte answer.
  std::uint8_t cdb[10] = {0x52, 0x01};
  cdb[5] = track;
  cdb[8] = 0x26;
  return Run(kSrbFlagsIn, cdb, 10, buffer, 38);
}

bool TScsiDevice::ReserveTrack(std::uint32_t blocks) {
  std::uint8_t cdb[10] = {0x53};
  // The reservation size sits in bytes 5 to 8.
  PutBE32(cdb + 5, blocks);
  return Run(kSrbFlagsNone, cdb, 10, nullptr, 0);
}

bool TScsiDevice::ModeSelect10(std::uint8_t* buffer, std::uint16_t length) {
  // 0x10 is the PF bit: the data is in page format.
  std::uint8_t cdb[10] = {0x55, 0x10};
  PutBE16(cdb + 7, length);
  return Run(kSrbFlagsOut, cdb, 10, buffer, length, true);
}

bool TScsiDevice::ModeSense10(std::uint8_t page, bool defaults, std::uint8_t* buffer,
                              std::uint16_t length) {
  std::uint8_t cdb[10] = {0x5A};
  // Page control 0x80 asks for default values instead of current ones.
  cdb[2] = static_cast<std::uint8_t>(page | (defaults ? 0x80 : 0x00));
  PutBE16(cdb + 7, length);
  return Run(kSrbFlagsIn, cdb, 10, buffer, length, true);
}

bool TScsiDevice::CloseTrackSession(bool immediate, std::uint8_t function, std::uint8_t byte3,
                                    std::uint8_t byte4, std::uint8_t byte5) {
  // The function and bytes 3 to 5 are passed as given; CloseTrackOrSession covers the plain track
  // and session cases.
  const std::uint8_t cdb[10] = {0x5B, static_cast<std::uint8_t>(immediate ? 1 : 0), function,
                                byte3, byte4, byte5};
  return Run(kSrbFlagsNone, cdb, 10, nullptr, 0, true);
}

bool TScsiDevice::CloseTrackOrSession(bool session, bool immediate, std::uint8_t number) {
  // Function 1 closes a track and 2 a session. Only the low byte of the number goes into byte 5.
  const std::uint8_t cdb[10] = {0x5B, static_cast<std::uint8_t>(immediate ? 1 : 0),
                                static_cast<std::uint8_t>(session ? 2 : 1), 0, 0, number};
  return Run(kSrbFlagsNone, cdb, 10, nullptr, 0);
}

bool TScsiDevice::ReadBufferCapacity() {
  const std::uint8_t cdb[10] = {0x5C, 0, 0, 0, 0, 0, 0, 0, 0x20};
  // The 32-byte answer lands in scratch_.
  return Run(kSrbFlagsIn, cdb, 10, scratch_.data(), 32);
}

bool TScsiDevice::SetStreamingCommand(const std::array<std::uint8_t, 28>& descriptor) {
  std::uint8_t cdb[12] = {0xB6};
  // The parameter-list length (28) goes in bytes 9 and 10. Type byte 8 stays 0, meaning a
  // performance descriptor.
  PutBE16(cdb + 9, 28);
  std::array<std::uint8_t, 28> data = descriptor;
  return Run(kSrbFlagsOut, cdb, 12, data.data(), 28);
}

bool TScsiDevice::SetCdSpeed(std::uint16_t read_kbs, std::uint16_t write_kbs) {
  std::uint8_t cdb[12] = {0xBB};
  // 0xFFFF asks for the drive's maximum speed, so 0 from the caller means as fast as possible.
  PutBE16(cdb + 2, read_kbs == 0 ? 0xFFFF : read_kbs);
  PutBE16(cdb + 4, write_kbs == 0 ? 0xFFFF : write_kbs);
  return Run(kSrbFlagsNone, cdb, 12, nullptr, 0);
}

bool TScsiDevice::SendDvdStructure(const std::array<std::uint8_t, 22>& time_stamp) {
  std::uint8_t cdb[12] = {0xBF};
  // Format 0Fh is the timestamp structure: a 4-byte header followed by the time, 22 bytes in all.
  cdb[7] = 0x0F;
  PutBE16(cdb + 8, 22);
  std::array<std::uint8_t, 22> data = time_stamp;
  return Run(kSrbFlagsOut, cdb, 12, data.data(), 22);
}

}  // namespace pictova::burner
