/*
 * Adapts TImageBuilder to TDiscImageSource by forwarding options, files and session addresses to
 * the builder. The component calls BuildImageLayout, then PrepareSession, and then Produce on the
 * cache thread, which fills the output's lent 64 KB buffers from the builder's streamer one at a
 * time.
 */
#include "burner/burner_image_source.h"

#include "burner/image_stream.h"

namespace pictova::burner {

// Produce gives the streamer the output's buffers directly, so one streamer step must fill exactly
// one whole output buffer.
static_assert(kImageBufferSize == TBurnOutput::kWholeBuffer);

void TBuilderImageSource::ClearFiles() { builder_.ResetFileTree(); }

void TBuilderImageSource::ApplyOptions(const TImageOptions& options) {
  builder_.SetReplaceFile(options.replace_file);
  if (builder_.JolietFileSystem() != options.joliet) builder_.SetJolietFileSystem(options.joliet);
  if (builder_.UDFBridge() != options.udf_bridge) builder_.SetUDFBridge(options.udf_bridge);
  if (builder_.VolumeID() != options.volume_id) builder_.SetVolumeID(options.volume_id);
}

TDirNode* TBuilderImageSource::AddDirectory(const std::string& disc_folder,
                                            const std::string& source_folder,
                                            bool keep_source_path, bool recursive,
                                            const std::string& mask,
                                            const TImageOptions& options) {
  // Only replace_file is applied here; the other options reach the builder in BuildImageLayout
  // through ApplyOptions.
  builder_.SetReplaceFile(options.replace_file);
  return builder_.AddDirectory(disc_folder, source_folder, keep_source_path, recursive, mask);
}

int TBuilderImageSource::ImportSession(TScsiDevice& device, int session,
                                       const std::string& disc_folder,
                                       const TImageOptions& options) {
  builder_.SetReplaceFile(options.replace_file);
  return builder_.ImportSessionTree(device, session, disc_folder);
}

std::uint32_t TBuilderImageSource::BuildImageLayout(const TImageOptions& options) {
  ApplyOptions(options);
  return builder_.ComputeImageLayout();
}

bool TBuilderImageSource::PrepareSession(std::uint32_t session_start, std::uint32_t udf_base) {
  // The session start and the UDF base are set separately; StartBurnJob passes the same value for
  // both.
  builder_.SetSessionStart(session_start);
  builder_.SetUdfBase(udf_base);
  return builder_.WriteImageMetadata();
}

std::uint32_t TBuilderImageSource::SectorCount() const { return builder_.layout().image_sectors; }

std::uint32_t TBuilderImageSource::FileDataStart() const {
  return builder_.layout().file_data_start;
}

bool TBuilderImageSource::Produce(TBurnOutput& out) {
  error_.clear();
  TImageStreamer streamer(builder_);
  for (;;) {
    std::uint8_t* buffer = out.BufferToFill();
    // A null buffer means the output asked production to stop, so Produce fails without looking at
    // the streamer status, and error_ stays empty.
    if (buffer == nullptr) return false;  // the burn stopped
    // Next returns false when the stream ends, finished or failed; the buffer it was given is then
    // not handed on, and the status below tells which case it was.
    if (!streamer.Next(buffer)) break;
    if (!out.PutFilled()) return false;
  }
  if (streamer.status() != TStreamStatus::ssDone) error_ = streamer.error();
  return streamer.status() == TStreamStatus::ssDone;
}

}  // namespace pictova::burner
