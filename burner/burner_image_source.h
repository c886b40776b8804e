#pragma once
// The disc image builder as the burner component drives it: options and
// file operations go to the TImageBuilder, the session's addresses are set
// before its metadata is written, and Produce streams the image through
// the builder's streamer into the burn's buffer ring. Source files are
// read with every read checked (see image_stream.h).
//
// Same threading as TDiscImageSource: the caller's thread, and the cache
// thread during a burn.

#include <string>

#include "burner/burn_image.h"
#include "burner/image_builder.h"

namespace pictova::burner {

class TBuilderImageSource final : public TDiscImageSource {
 public:
  TBuilderImageSource() = default;

  void ClearFiles() override;
  TDirNode* AddDirectory(const std::string& disc_folder, const std::string& source_folder,
                         bool keep_source_path, bool recursive, const std::string& mask,
                         const TImageOptions& options) override;
  int ImportSession(TScsiDevice& device, int session, const std::string& disc_folder,
                    const TImageOptions& options) override;
  std::string ImportError() const override { return builder_.LastError(); }
  std::uint32_t BuildImageLayout(const TImageOptions& options) override;
  bool PrepareSession(std::uint32_t session_start, std::uint32_t udf_base) override;
  std::uint32_t SectorCount() const override;
  std::uint32_t FileDataStart() const override;
  bool Produce(TBurnOutput& out) override;

  TImageBuilder& builder() { return builder_; }
  // Why the last Produce stopped, when it failed.
  const std::string& error() const { return error_; }

 private:
  void ApplyOptions(const TImageOptions& options);

  TImageBuilder builder_;
  std::string error_;
};

}  // namespace pictova::burner
