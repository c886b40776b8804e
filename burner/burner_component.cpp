#include "burner/burner_component.h"

#include <sys/stat.h>

#include "burner/burner_image_source.h"

namespace pictova::burner {

namespace {
constexpr std::uint64_t kMinCacheBytes = 2u << 20;
constexpr std::uint64_t kMaxCacheBytes = 0x7FFFFFFF;

// Whole megabytes of `sectors`, rounded up or down, with "," for thousands.
std::string Megabytes(std::uint64_t sectors, bool round_up) {
  const std::uint64_t bytes = sectors * 2048;
  const std::uint64_t mb = (bytes + (round_up ? (1u << 20) - 1 : 0)) >> 20;
  const std::string digits = std::to_string(mb);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out + " MB";
}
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
  AbortBurn();
  StopThreads(true);
  image_->ClearFiles();
}

void TDAZEvuvezUdi::AbortBurn() {
  device_.stop().Stop();
  std::lock_guard lock(ring_mu_);
  if (ring_) ring_->Abort();
}

std::string TDAZEvuvezUdi::ErrorText() const {
  std::lock_guard lock(error_mu_);
  return error_;
}

void TDAZEvuvezUdi::SetError(std::string text) {
  std::lock_guard lock(error_mu_);
  error_ = std::move(text);
}

// Also runs on the write thread when a write-done handler there starts the
// next burn or destroys the component: that thread is then let go instead
// of joined (see TWriteThread::Join).
void TDAZEvuvezUdi::StopThreads(bool abort) {
  if (abort && ring_) ring_->Abort();
  if (cache_thread_) cache_thread_->Join();
  if (write_thread_) write_thread_->Join();
  // The cache thread may be waiting on a ring the writer no longer drains.
  if (ring_) ring_->Abort();
  if (cache_thread_) cache_thread_->Join();
  cache_thread_.reset();
  write_thread_.reset();
  std::lock_guard lock(ring_mu_);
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
  // The caller must stop: a new session without the earlier files would
  // hide them on the disc.
  if (used < 0) {
    const std::string why = image_->ImportError();
    SetError(why.empty() ? std::string("The previous session of the disc cannot be read.") : why);
  }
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
  SetError("");
  device_.stop().Reset();
  // Without a drive every write would be retried to its limit first.
  if (device_.selected_index() < 0) {
    FailBeforeStart("No writer is selected.");
    return false;
  }
  return StartBurnJob();
}

void TDAZEvuvezUdi::FailBeforeStart(std::string text) {
  SetError(std::move(text));
  if (OnWriteDone) OnWriteDone(this, true);
}

// The image is compared with what the drive says is left of the track the
// session goes into (its start plus its size, which for a blank or
// appendable track is the rest of the disc), before anything is written:
// a disc that is too small is refused, not written full and then closed.
bool TDAZEvuvezUdi::CheckRoom(std::uint32_t session_start, bool track_known,
                              std::uint32_t image_sectors) {
  const TTrackInformation& track = device_.track_information();
  // A drive that tells nothing of the track is not second-guessed.
  if (!track_known || track.track_size == 0) return true;
  const std::uint64_t end = std::uint64_t{track.track_start} + track.track_size;
  const std::uint64_t room = end > session_start ? end - session_start : 0;
  if (image_sectors <= room) return true;
  FailBeforeStart("There is not enough room on the disc: the image needs " +
                  Megabytes(image_sectors, true) + ", the disc has " + Megabytes(room, false) +
                  " free.");
  return false;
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
        FailBeforeStart(device_.stop().stopped() ? "The burn was stopped."
                                                 : "The drive did not finish formatting the disc.");
        return false;
      }
    }
  }

  std::uint32_t session_start = 0;
  bool track_known = false;
  if (type == TDiscType::kDvdPlusRw || type == TDiscType::kDvdRam) {
    session_start = device_.ExistingVolumeSize();
    device_.current_disc_type = type;
    track_known = device_.ReadTrackInformation(1);  // for the disc's size
  } else if (device_.ReadTrackInformation(device_.LastTrackInLastSession())) {
    session_start = device_.track_information().next_writable;
    track_known = true;
  } else if (device_.ReadTrackInformation(1)) {
    session_start = device_.track_information().track_start;
    track_known = true;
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
    FailBeforeStart("The disc image could not be laid out.");
    return false;
  }
  job.image_sectors = (image_->SectorCount() + 31) / 32 * 32;  // whole 64 KB buffers
  if (!CheckRoom(session_start, track_known, job.image_sectors)) return false;

  done_copy_ = OnWriteDone;
  {
    std::lock_guard lock(ring_mu_);
    ring_ = std::make_unique<TBufferRing>(cache_bytes_, image_->SectorCount(),
                                          image_->FileDataStart());
    if (device_.stop().stopped()) ring_->Abort();
  }
  cache_thread_ = std::make_unique<TCacheThread>(*image_, *ring_);
  ring_->WaitPrimed();
  if (ring_->producer_failed() || ring_->aborted()) {
    const bool source = ring_->producer_failed();
    StopThreads(true);
    FailBeforeStart(source ? "A source file could not be read." : "The burn was stopped.");
    return false;
  }
  burning_.store(true);
  write_thread_ = std::make_unique<TWriteThread>(
      device_, *ring_, job, [this](TWriteThread* sender, bool failed) { WriteDone(sender, failed); });
  write_thread_->Start();
  return true;
}

void TDAZEvuvezUdi::WriteDone(TWriteThread* sender, bool failed) {
  SetError(!failed                        ? std::string()
           : sender->error_text().empty() ? std::string("The disc was not written.")
                                          : sender->error_text());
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
