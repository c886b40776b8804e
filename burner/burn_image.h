#pragma once
// What a burn streams to the drive: a laid-out image produced sector 0 to
// the last, in order, into an output. The image builder implements
// TBurnImage; the cache thread's buffer ring is the output during a burn.
//
// Produce is called on the cache thread, while no other call reaches the
// image. It returns false when the image could not be produced completely
// (a source file that cannot be opened or read in full, or an output that
// refused more data); what was put before stays put.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pictova::burner {

class TBurnOutput {
 public:
  static constexpr std::size_t kWholeBuffer = 65536;

  virtual ~TBurnOutput() = default;
  // False when production must stop (the burn was aborted).
  virtual bool Put(const std::uint8_t* data, std::size_t bytes) = 0;
  // For an image made a whole 64 KB buffer at a time, with nothing put
  // partly before: the next buffer to fill in place (null when production
  // must stop), handed on by PutFilled once full. The burn's ring lends its
  // own buffers, so the image is never copied on its way to the writer;
  // the default gathers into a buffer of its own and Puts it.
  virtual std::uint8_t* BufferToFill();
  virtual bool PutFilled();

 private:
  std::vector<std::uint8_t> whole_;
};

class TBurnImage {
 public:
  virtual ~TBurnImage() = default;
  virtual std::uint32_t SectorCount() const = 0;
  // Sectors before the file data (volume structures, directories): they
  // come from memory, not from source files.
  virtual std::uint32_t FileDataStart() const { return 0; }
  virtual bool Produce(TBurnOutput& out) = 0;
};

// Streams `size` bytes of a source file into `out`, then zeros up to the
// next whole sector. False when the file cannot be opened, a read fails, or
// the file holds fewer bytes than announced (a file changed or removed
// since it was listed), or when `out` refuses more: a burn never puts
// zeros in place of data it could not read.
bool StreamSourceFile(const std::string& path, std::uint64_t size, TBurnOutput& out);

class TScsiDevice;
struct TDirNode;

// Options of the disc image, kept by the burner component.
struct TImageOptions {
  bool replace_file = false;
  bool joliet = true;
  bool udf_bridge = true;
  std::string volume_id;
  std::string boot_image;
};

// The file tree and image layout as the burner component drives them. The
// component owns it and calls it on one thread at a time: the caller's
// thread, and the cache thread (Produce) while a burn runs.
class TDiscImageSource : public TBurnImage {
 public:
  virtual void ClearFiles() = 0;
  // Adds a folder from disk to the tree; returns the tree folder the files
  // went into, or nullptr when `disc_folder` is not in the tree.
  virtual TDirNode* AddDirectory(const std::string& disc_folder, const std::string& source_folder,
                            bool keep_source_path, bool recursive, const std::string& mask,
                            const TImageOptions& options) = 0;
  // Reads a previous session's tree from the disc; the session number used,
  // or -1 when the session cannot be read (ImportError says why).
  virtual int ImportSession(TScsiDevice& device, int session, const std::string& disc_folder,
                            const TImageOptions& options) = 0;
  virtual std::string ImportError() const { return {}; }
  // Lays out the image; its size in sectors.
  virtual std::uint32_t BuildImageLayout(const TImageOptions& options) = 0;
  // Writes the metadata for a session that starts at `session_start`, with
  // the UDF structures addressed from `udf_base`; false on failure.
  virtual bool PrepareSession(std::uint32_t session_start, std::uint32_t udf_base) = 0;
};

}  // namespace pictova::burner
