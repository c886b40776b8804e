#pragma once
// Helpers of the burner tests: writing an image to a file, reading images
// as a disc, and small file-system fixtures.

#include <cstdint>
#include <string>
#include <vector>

#include "burner/disc_reader.h"
#include "burner/image_builder.h"
#include "support/test_support.h"

namespace pictova::burner::test {

namespace fs = std::filesystem;

// Lays out (at `now`), writes the metadata with the given session start and
// UDF base, and streams the image into a new file at `path`. Fails the test
// on any error.
void WriteImage(TImageBuilder& builder, const fs::path& path, std::uint32_t session_start = 0,
                std::int64_t now = 1700000000);

// A disc made of an image file: tracks start where the test says, each
// recorded up to the next one's start and the last up to the file's end;
// sectors past the end of the file cannot be read.
class TFileDiscReader : public TDiscReader {
 public:
  TFileDiscReader(const fs::path& image, std::vector<std::uint32_t> track_starts);
  ~TFileDiscReader() override;
  int CompleteSessionCount() override { return static_cast<int>(tracks_.size()); }
  void PrepareForReading() override { ++prepared_; }
  bool ReadTrack(int track, TTrackSpan* span) override;
  bool ReadSector(std::uint32_t sector, std::uint8_t* out) override;
  int prepared() const { return prepared_; }

 private:
  int fd_;
  std::vector<std::uint32_t> tracks_;
  int prepared_ = 0;
};

// A disc held in memory from sector 0, one track recorded to the image's
// end; `unreadable` sectors fail.
class TMemoryDiscReader : public TDiscReader {
 public:
  explicit TMemoryDiscReader(std::vector<std::uint8_t> image) : image_(std::move(image)) {}
  int CompleteSessionCount() override { return 1; }
  void PrepareForReading() override {}
  bool ReadTrack(int track, TTrackSpan* span) override;
  bool ReadSector(std::uint32_t sector, std::uint8_t* out) override;
  std::vector<std::uint8_t>& image() { return image_; }
  std::vector<std::uint32_t> unreadable;

 private:
  std::vector<std::uint8_t> image_;
};

// Creates a file with the given contents, making its folders.
void MakeFile(const fs::path& path, const std::string& contents);
// Creates a sparse file of `size` bytes (no data written).
void MakeSparseFile(const fs::path& path, std::uint64_t size);

// Reads sector `n` of an image file.
std::vector<std::uint8_t> ReadSector(const fs::path& image, std::uint32_t n);

// Copies `from` into `to` at byte offset `offset`, leaving holes for zero
// blocks (images with big sparse files stay sparse).
void CopyInto(const fs::path& from, const fs::path& to, std::uint64_t offset);

// Writes `bytes` over `to` at byte offset `offset`.
void Overwrite(const fs::path& to, std::uint64_t offset, const std::vector<std::uint8_t>& bytes);

}  // namespace pictova::burner::test
