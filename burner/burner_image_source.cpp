#include "burner/burner_image_source.h"

#include "burner/image_stream.h"

namespace pictova::burner {

namespace {
// Hands the streamer's whole 64 KB buffers on to the burn's output.
class OutputSink final : public TImageSink {
 public:
  explicit OutputSink(TBurnOutput& out) : out_(out) {}
  bool PutBuffer(const std::uint8_t* data, std::size_t size) override {
    return out_.Put(data, size);
  }

 private:
  TBurnOutput& out_;
};
}  // namespace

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
  builder_.SetSessionStart(session_start);
  builder_.SetUdfBase(udf_base);
  return builder_.WriteImageMetadata();
}

std::uint32_t TBuilderImageSource::SectorCount() const { return builder_.layout().image_sectors; }

std::uint32_t TBuilderImageSource::FileDataStart() const {
  return builder_.layout().file_data_start;
}

bool TBuilderImageSource::Produce(TBurnOutput& out) {
  OutputSink sink(out);
  error_.clear();
  return StreamImage(builder_, sink, &error_) == TStreamStatus::ssDone;
}

}  // namespace pictova::burner
