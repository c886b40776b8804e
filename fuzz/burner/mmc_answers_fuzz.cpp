// A drive's answers are outside input: every data-in command of the MMC
// operations is answered from the fuzz bytes, and each answer may fail with
// sense data. The operations must stay within their buffers and end.

#include <algorithm>
#include <cstring>

#include "burner/scsi_device.h"

namespace {

using namespace pictova;

// Each command consumes the fuzz bytes in order: one control byte, then either three sense bytes
// for a failure or, for a data-in command, up to its buffer's length of answer bytes.
class FuzzTransport final : public platform::ScsiTransport {
 public:
  FuzzTransport(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  platform::ScsiOutcome Execute(const platform::ScsiCommand& c) override {
    platform::ScsiOutcome o;
    o.delivered = true;
    const std::uint8_t control = Byte();
    // Bit 0x80 fails the command, and bit 0x40 then picks busy over check condition: a control
    // byte of 0xC0 gives busy, 0x80 gives check condition, and 0x00 gives success.
    if (control & 0x80) {
      o.status = (control & 0x40) ? platform::kScsiStatusBusy : platform::kScsiStatusCheckCondition;
      o.sense[2] = Byte() & 0x0F;
      o.sense[12] = Byte();
      o.sense[13] = Byte();
      return o;
    }
    // The buffer is cleared first, so a short answer leaves zeros: with 3 bytes left and an 8-byte
    // buffer, 3 bytes are copied, 5 stay zero and the input is used up.
    if (c.direction == platform::ScsiDirection::kIn && c.data) {
      std::memset(c.data, 0, c.data_length);
      const std::size_t n = std::min<std::size_t>(c.data_length, static_cast<std::size_t>(end_ - p_));
      if (n > 0) std::memcpy(c.data, p_, n);
      p_ += n;
    }
    return o;
  }
  void Release() override {}

 private:
  // Past the end it yields 0, so once the input is spent every command succeeds with zeroed data
  // and the operations still get answers.
  std::uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

class FuzzBus final : public platform::ScsiBus {
 public:
  FuzzBus(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::vector<platform::ScsiDriveInfo> ListDrives() override {
    platform::ScsiDriveInfo d;
    d.path = "/dev/sr0";
    d.address_known = true;
    return {d};
  }
  std::unique_ptr<platform::ScsiTransport> Open(const platform::ScsiDriveInfo&) override {
    // There is one transport per bus, so every handle that Open returns reads the same byte stream
    // from where the last one stopped.
    if (!transport_) transport_ = std::make_shared<FuzzTransport>(data_, size_);
    return std::make_unique<Shared>(transport_);
  }

 private:
  struct Shared final : platform::ScsiTransport {
    explicit Shared(std::shared_ptr<FuzzTransport> t) : t_(std::move(t)) {}
    platform::ScsiOutcome Execute(const platform::ScsiCommand& c) override { return t_->Execute(c); }
    void Release() override {}
    std::shared_ptr<FuzzTransport> t_;
  };
  const std::uint8_t* data_;
  std::size_t size_;
  std::shared_ptr<FuzzTransport> transport_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pictova::burner;
  TScsiDevice device(std::make_shared<FuzzBus>(data, size));
  device.timings.poll_interval_ms = 0;
  device.timings.poll_limit_ms = 0;
  device.ScanScsiDevices();
  device.SelectScsiDevice(0);
  const TDiscType type = device.DetectDiscType();
  device.SendWriteParameters(true, type);
  device.CompleteSessionCount();
  device.ReadTrackInformation(device.LastTrackInLastSession());
  device.ExistingVolumeSize();
  device.CloseDisc(type, device.CompleteSessionCount());
  return 0;
}
