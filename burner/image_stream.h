#pragma once
// Produces the image of a TImageBuilder in order, 64 KB at a time: the
// metadata block, the UDF file structures, each file's bytes padded to whole
// sectors, zero sectors up to the rounded end and the closing UDF anchor in
// the last sector.
//
// Needs WriteImageMetadata first; the builder and its tree must not change
// while the stream runs. A source file that cannot be opened, cannot be
// read, or has become shorter than it was when added, stops the stream with
// ssSourceFailed: nothing of a wrong length is ever handed on.

#include <cstdint>
#include <memory>
#include <string>

#include "burner/image_builder.h"
#include "burner/image_sink.h"

namespace pictova::burner {

enum class TStreamStatus {
  ssRunning,
  ssDone,
  ssNoMetadata,     // WriteImageMetadata was not run for the current layout
  ssSourceFailed,   // a source file could not be opened or read in full
  ssAborted,        // the sink stopped the stream
};

class TImageStreamer {
 public:
  explicit TImageStreamer(const TImageBuilder& builder);
  ~TImageStreamer();
  TImageStreamer(const TImageStreamer&) = delete;
  TImageStreamer& operator=(const TImageStreamer&) = delete;

  // Fills buffer[0 .. kImageBufferSize) with the next 32 sectors. Returns
  // false when the image is complete (status ssDone) or on a failure.
  bool Next(std::uint8_t* buffer);

  TStreamStatus status() const { return status_; }
  const std::string& error() const { return error_; }
  std::uint64_t sectors_done() const { return position_; }
  std::uint32_t total_sectors() const { return total_; }

 private:
  bool Fail(TStreamStatus status, std::string text);
  bool FileSectors(std::uint8_t* out, std::uint32_t count);
  bool OpenNextFile();
  void CloseFile();

  const TImageBuilder& builder_;
  TStreamStatus status_ = TStreamStatus::ssRunning;
  std::string error_;
  std::uint32_t position_ = 0;
  std::uint32_t total_ = 0;
  std::unique_ptr<TUdfFileGenerator> udf_;

  std::size_t file_index_ = 0;  // next file table index to look at
  const TFileNode* file_ = nullptr;
  int fd_ = -1;
  std::uint64_t file_offset_ = 0;
};

// Streams the whole image into `sink`. Returns ssDone, ssAborted or the
// failure; `error` (when given) receives the message of a failure.
TStreamStatus StreamImage(const TImageBuilder& builder, TImageSink& sink, std::string* error);

}  // namespace pictova::burner
