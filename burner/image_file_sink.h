#pragma once
// An image sink that writes the image to a file.
//
// The image goes to a new temporary file beside the target, made like any
// new user file (0666 less the umask); Commit() flushes it and renames it to
// the target, which must not exist (a file is never replaced). Buffers of
// zeros are skipped rather than written, so the file is sparse where the
// image is empty. Without Commit() the temporary file is removed when the
// sink goes.

#include <cstdint>
#include <string>

#include "burner/image_sink.h"

namespace pictova::burner {

class TImageFileSink : public TImageSink {
 public:
  explicit TImageFileSink(std::string path);
  ~TImageFileSink() override;
  TImageFileSink(const TImageFileSink&) = delete;
  TImageFileSink& operator=(const TImageFileSink&) = delete;

  // False when the temporary file could not be created (see error()).
  bool ok() const { return fd_ >= 0; }
  bool PutBuffer(const std::uint8_t* data, std::size_t size) override;
  // Sets the final length, flushes, and renames into place.
  bool Commit();
  const std::string& error() const { return error_; }
  std::uint64_t bytes() const { return length_; }

 private:
  bool Fail(const std::string& what);

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  std::uint64_t length_ = 0;
  std::string error_;
};

}  // namespace pictova::burner
