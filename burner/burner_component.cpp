#include "burner/burner_component.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "burner/burner_image_source.h"

namespace pictova::burner {

namespace {
constexpr std::uint64_t kMinCacheBytes = 2u << 20;
constexpr std::uint64_t kMaxCacheBytes = 0x7FFFFFFF;
void SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

TDAZEvuvezUdi::TDAZEvuvezUdi(std::unique_ptr<TDiscImageSource> image,
                             std::shared_ptr<platform::ScsiBus> bus)
    : image_(std::move(image)),
      device_(std::move(bus)),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
  if (!image_) image_ = std::make_unique<TBuilderImageSource>();
  options_.volume_id = "DadadeRiroz";
  device_.set_close_after_command(false);
}

TDAZEvuvezUdi::~TDAZEvuvezUdi() {
  alive_->store(false);
  StopThreads(true);
  image_->ClearFiles();
}

void TDAZEvuvezUdi::StopThreads(bool abort) {
  if (abort && ring_) ring_->Abort();
  if (cache_thread_) cache_thread_->Join();
  if (write_thread_) write_thread_->Join();
  // The cache thread may be waiting on a ring the writer no longer drains.
  if (ring_) ring_->Abort();
  if (cache_thread_) cache_thread_->Join();
  cache_thread_.reset();
  write_thread_.reset();
  ring_.reset();
}

// Options the threads read are left alone while a burn runs.
void TDAZEvuvezUdi::SetBurnProof(bool v) {
  if (!Burning()) device_.burn_proof = v;
}
void TDAZEvuvezUdi::SetTestWrite(bool v) {
  if (!Burning()) device_.test_write = v;
}
void TDAZEvuvezUdi::SetFinalizeDisc(bool v) {
  if (!Burning()) device_.finalize_disc = v;
}
void TDAZEvuvezUdi::SetReplaceFile(bool v) {
  if (!Burning()) options_.replace_file = v;
}
void TDAZEvuvezUdi::SetVolumeID(const std::string& v) {
  if (!Burning()) options_.volume_id = v;
}
void TDAZEvuvezUdi::SetCacheSize(std::uint32_t megabytes) {
  if (Burning()) return;
  // The size is kept as a signed 32-bit byte count: from 2048 MB on it does
  // not fit and counts as too small, like anything below 2 MB.
  const std::uint64_t bytes = std::uint64_t{megabytes} << 20;
  cache_bytes_ = bytes < kMinCacheBytes || bytes > kMaxCacheBytes ? kMinCacheBytes : bytes;
}
void TDAZEvuvezUdi::SetJolietFileSystem(bool v) {
  if (!Burning()) options_.joliet = v;
}
void TDAZEvuvezUdi::SetUDFBridge(bool v) {
  if (!Burning()) options_.udf_bridge = v;
}

std::string TDAZEvuvezUdi::GetVersion() const { return "1.0.0 (3/15/2005)"; }

void TDAZEvuvezUdi::SetBootImage(const std::string& path) {
  if (Burning()) return;
  if (path.empty()) {
    options_.boot_image.clear();
    return;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  switch (st.st_size) {
    case 2048:
    case 1228800:
    case 1474560:
    case 2949120:
      options_.boot_image = path;
      break;
    default:
      break;
  }
}

bool TDAZEvuvezUdi::ScanDevices(const std::string&) {
  if (Burning()) return false;
  return device_.ScanScsiDevices();
}

bool TDAZEvuvezUdi::SelectDevice(int index) {
  if (Burning()) return false;
  return device_.SelectScsiDevice(index);
}

bool TDAZEvuvezUdi::TestUnitReady() {
  if (Burning()) return true;
  device_.set_close_after_command(true);
  device_.TestUnitReady();
  device_.set_close_after_command(false);
  return true;
}

std::uint16_t TDAZEvuvezUdi::GetMaxWriteSpeed() {
  if (!Burning()) device_.ReadCapabilities();
  return device_.MaxWriteSpeed();
}

std::uint16_t TDAZEvuvezUdi::GetCurrentWriteSpeed() {
  if (!Burning()) device_.ReadCapabilities();
  return device_.CurrentWriteSpeed();
}

bool TDAZEvuvezUdi::SetSpeeds(std::uint16_t read_kbs, std::uint16_t write_kbs) {
  if (Burning()) return false;
  return device_.SetSpeeds(read_kbs, write_kbs);
}

void TDAZEvuvezUdi::ClearFiles() {
  if (Burning()) return;
  image_->ClearFiles();
  layout_valid_ = false;
  imported_ = false;
}

int TDAZEvuvezUdi::ImportSession(int session, const std::string& disc_folder) {
  if (Burning()) return 0;
  const int used = image_->ImportSession(device_, session, disc_folder, options_);
  layout_valid_ = false;
  if (used > 0) imported_ = true;
  return used;
}

TDirNode* TDAZEvuvezUdi::AddDirectory(const std::string& disc_folder,
                                      const std::string& source_folder, int keep_source_path,
                                      int recursive, const std::string& mask) {
  if (Burning()) return nullptr;
  layout_valid_ = false;
  return image_->AddDirectory(disc_folder, source_folder, keep_source_path != 0, recursive != 0,
                              mask, options_);
}

std::uint32_t TDAZEvuvezUdi::BuildImageLayout() {
  if (Burning()) return 0;
  image_sectors_ = image_->BuildImageLayout(options_);
  layout_valid_ = image_sectors_ > 0;
  return image_sectors_;
}

bool TDAZEvuvezUdi::StartBurn() {
  if (Burning()) return false;
  StopThreads(false);  // threads of the previous burn have ended; reap them
  if (!layout_valid_) return false;
  // Without a drive every write would be retried to its limit first.
  if (device_.selected_index() < 0) {
    FailBeforeStart();
    return false;
  }
  return StartBurnJob();
}

void TDAZEvuvezUdi::FailBeforeStart() {
  if (OnWriteDone) OnWriteDone(this, true);
}

bool TDAZEvuvezUdi::StartBurnJob() {
  TDiscType type = device_.DetectDiscType();
  device_.current_disc_type = type;
  device_.SendWriteParameters(false, type);
  device_.ReadDiscInformation(64);

  if (type == TDiscType::kDvdRwSequential || type == TDiscType::kDvdRwRestricted) {
    // A quick format of a sequential DVD-RW erases it: never after the
    // previous session was taken over; the new one is appended instead.
    if (!(type == TDiscType::kDvdRwSequential && imported_)) {
      bool in_time = true;
      device_.FormatDvdRw(type, &in_time);
      if (!in_time) {
        FailBeforeStart();
        return false;
      }
    }
  }

  std::uint32_t session_start = 0;
  if (type == TDiscType::kDvdPlusRw || type == TDiscType::kDvdRam) {
    session_start = device_.ExistingVolumeSize();
    device_.current_disc_type = type;
  } else if (device_.ReadTrackInformation(device_.LastTrackInLastSession())) {
    session_start = device_.track_information().next_writable;
  } else if (device_.ReadTrackInformation(1)) {
    session_start = device_.track_information().track_start;
  }

  TWriteJob job;
  job.session_start = session_start;
  job.rewrite_block_zero = (type == TDiscType::kDvdPlusRw || type == TDiscType::kDvdRwRestricted ||
                            type == TDiscType::kDvdRam) &&
                           session_start > 0;
  // Only the first 32 sectors of a later volume reach block 0, so readers
  // would keep finding the first volume's UDF anchor: such a session goes
  // without the UDF bridge.
  TImageOptions layout = options_;
  if (job.rewrite_block_zero) layout.udf_bridge = false;
  image_sectors_ = image_->BuildImageLayout(layout);
  if (image_sectors_ == 0 || !image_->PrepareSession(session_start, session_start)) {
    FailBeforeStart();
    return false;
  }
  job.image_sectors = (image_->SectorCount() + 31) / 32 * 32;  // whole 64 KB buffers

  done_copy_ = OnWriteDone;
  ring_ = std::make_unique<TBufferRing>(cache_bytes_, image_->SectorCount(),
                                        image_->FileDataStart());
  cache_thread_ = std::make_unique<TCacheThread>(*image_, *ring_);
  while (!ring_->primed()) SleepMs(device_.timings.prime_poll_ms);
  if (ring_->producer_failed()) {
    StopThreads(true);
    FailBeforeStart();
    return false;
  }
  burning_.store(true);
  write_thread_ = std::make_unique<TWriteThread>(
      device_, *ring_, job, [this](TWriteThread* sender, bool failed) { WriteDone(sender, failed); });
  return true;
}

void TDAZEvuvezUdi::WriteDone(TWriteThread* sender, bool failed) {
  TWriteDoneEvent handler = done_copy_;
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  burning_.store(false);
  if (main_thread_call_) {
    main_thread_call_([handler, alive, sender, failed] {
      if (alive->load() && handler) handler(sender, failed);
    });
  } else if (handler) {
    handler(sender, failed);
  }
}

}  // namespace pictova::burner
