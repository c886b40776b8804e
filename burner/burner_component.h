#pragma once
// TDAZEvuvezUdi: the component through which the application burns a disc.
//
// It owns the SCSI device (drive list, selection, MMC commands), the disc
// image (file tree and layout, given to the constructor) and the two burn
// threads. Every public operation runs on the caller's thread and reports
// failure by its result; nothing throws. StartBurn blocks until the cache
// thread has primed its ring, then returns; the end of the burn is reported
// once through OnWriteDone.
//
// OnWriteDone runs through the main-thread call set with SetMainThreadCall
// (the application posts it to its event loop; the call must not block), or
// on the write thread when none is set. Either way the handler may start
// the next burn or destroy the component. While a burn runs, the operations
// that would touch the device or the image are refused. AbortBurn (from any
// thread) and the destructor stop a running burn: every wait and poll of
// it ends at once; the destructor joins both threads, and a write-done
// posted before and run after the component is gone is dropped.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "burner/buffer_ring.h"
#include "burner/burn_image.h"
#include "burner/cache_thread.h"
#include "burner/scsi_device.h"
#include "burner/write_thread.h"

namespace pictova::burner {

// (Sender, WriteFailed). Sender is the component when the burn ends before
// its write thread starts, else the write thread.
using TWriteDoneEvent = std::function<void(const void* sender, bool write_failed)>;
using TEraseDoneEvent = std::function<void(const void* sender, bool erase_failed)>;
using TMainThreadCall = std::function<void(std::function<void()>)>;

class TDAZEvuvezUdi {
 public:
  // `image` null uses the disc image builder; `bus` null uses the Linux
  // SCSI generic drives.
  explicit TDAZEvuvezUdi(std::unique_ptr<TDiscImageSource> image = nullptr,
                         std::shared_ptr<platform::ScsiBus> bus = nullptr);
  ~TDAZEvuvezUdi();
  TDAZEvuvezUdi(const TDAZEvuvezUdi&) = delete;
  TDAZEvuvezUdi& operator=(const TDAZEvuvezUdi&) = delete;

  // --- properties -----------------------------------------------------
  bool GetBurnProof() const { return device_.burn_proof; }
  void SetBurnProof(bool v);
  bool GetTestWrite() const { return device_.test_write; }
  void SetTestWrite(bool v);
  bool GetFinalizeDisc() const { return device_.finalize_disc; }
  void SetFinalizeDisc(bool v);
  bool GetReplaceFile() const { return options_.replace_file; }
  void SetReplaceFile(bool v);
  const std::string& GetVolumeID() const { return options_.volume_id; }
  void SetVolumeID(const std::string& v);
  std::uint32_t GetCacheSize() const { return static_cast<std::uint32_t>(cache_bytes_ >> 20); }
  void SetCacheSize(std::uint32_t megabytes);
  bool GetJolietFileSystem() const { return options_.joliet; }
  void SetJolietFileSystem(bool v);
  bool GetUDFBridge() const { return options_.udf_bridge; }
  void SetUDFBridge(bool v);
  std::string GetVersion() const;
  const std::string& GetBootImage() const { return options_.boot_image; }
  void SetBootImage(const std::string& path);

  TWriteDoneEvent OnWriteDone;
  TEraseDoneEvent OnEraseDone;  // erasing is not offered; never fired

  void SetMainThreadCall(TMainThreadCall call) { main_thread_call_ = std::move(call); }
  void SetTimings(const TBurnTimings& timings) { device_.timings = timings; }

  // --- operations -----------------------------------------------------
  bool ScanDevices(const std::string& unused = {});
  int GetDeviceCount() const { return device_.DeviceCount(); }
  std::string GetDeviceName(int index) const { return device_.DeviceText(index); }
  bool SelectDevice(int index);
  bool TestUnitReady();
  std::uint16_t GetMaxWriteSpeed();
  std::uint16_t GetCurrentWriteSpeed();
  bool SetSpeeds(std::uint16_t read_kbs, std::uint16_t write_kbs);
  void ClearFiles();
  // The session used (0 for a blank disc, nothing imported), or -1 when
  // the previous session cannot be found or read, or is damaged (ErrorText
  // says why): nothing may be burned over it then.
  int ImportSession(int session, const std::string& disc_folder);
  // The tree folder the files went into, or nullptr when `disc_folder` is
  // not in the tree.
  TDirNode* AddDirectory(const std::string& disc_folder, const std::string& source_folder,
                         int keep_source_path, int recursive, const std::string& mask);
  std::uint32_t BuildImageLayout();
  bool StartBurn();
  // Stops a running burn, also from another thread: the write thread stops
  // writing, closes the disc over what was written without waiting on the
  // drive, and reports the burn as failed.
  void AbortBurn();
  // Why the last burn failed, for the user ("" after a successful one).
  // Read it in the write-done handler or after it.
  std::string ErrorText() const;

  // True from a successful StartBurn until OnWriteDone has been handed on.
  bool Burning() const { return burning_.load(); }
  TScsiDevice& device() { return device_; }

 private:
  bool StartBurnJob();
  void FailBeforeStart(std::string text);
  void SetError(std::string text);
  // Refuses an image the disc has no room for; see StartBurnJob.
  bool CheckRoom(std::uint32_t session_start, bool track_known, std::uint32_t image_sectors);
  void StopThreads(bool abort);
  void WriteDone(TWriteThread* sender, bool failed);

  TImageOptions options_;
  std::unique_ptr<TDiscImageSource> image_;
  std::uint64_t cache_bytes_ = 2u << 20;
  std::uint32_t image_sectors_ = 0;
  bool layout_valid_ = false;
  bool imported_ = false;
  TScsiDevice device_;
  TWriteDoneEvent done_copy_;
  TMainThreadCall main_thread_call_;
  std::shared_ptr<std::atomic<bool>> alive_;
  std::atomic<bool> burning_{false};
  mutable std::mutex error_mu_;
  std::string error_;
  std::mutex ring_mu_;  // ring_ as AbortBurn sees it from another thread
  std::unique_ptr<TBufferRing> ring_;
  std::unique_ptr<TCacheThread> cache_thread_;
  std::unique_ptr<TWriteThread> write_thread_;
};

}  // namespace pictova::burner
