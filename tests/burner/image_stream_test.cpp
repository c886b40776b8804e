/*
 * Tests StreamImage, which sends a prepared image to a TImageSink one full buffer of
 * kImageBufferSize at a time. The image must first be laid out with ComputeImageLayout and then
 * have its metadata written with WriteImageMetadata, and the checks show the stream refusing with
 * ssNoMetadata when that step is missing or stale. Other checks cover file data padding and order,
 * sources that vanish or shrink after preparation (ssSourceFailed), aborts requested by the sink,
 * and the sparse, never-replacing TImageFileSink with its file modes.
 */
#include "burner/image_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "burner/byte_order.h"
#include "burner/image_file_sink.h"
#include "burner_test_util.h"

namespace pictova::burner {
namespace {

namespace fs = std::filesystem;

// Collects every buffer; stops after `stop_after` buffers when set.
class TMemorySink : public TImageSink {
 public:
  // Asks for an abort once calls reaches stop_after: with 2 the first call returns true (1 < 2)
  // and the second false (2 < 2), so exactly two buffers arrive.
  bool PutBuffer(const std::uint8_t* data, std::size_t size) override {
    EXPECT_EQ(size, kImageBufferSize);
    bytes.insert(bytes.end(), data, data + size);
    return stop_after == 0 || ++calls < stop_after;
  }
  std::vector<std::uint8_t> bytes;
  int stop_after = 0;
  int calls = 0;
};

class ImageStreamTest : public pictova::test::ScratchTest {
 protected:
  // Layout must come before metadata; the fixed timestamp keeps the dates in the image stable.
  bool Prepare(TImageBuilder& b) {
    if (b.ComputeImageLayout(1700000000) == 0) return false;
    return b.WriteImageMetadata();
  }
};

TEST_F(ImageStreamTest, EmptyImageIsFiveWholeBuffers) {
  TImageBuilder b;
  b.SetUDFBridge(false);
  ASSERT_TRUE(Prepare(b));
  TMemorySink sink;
  EXPECT_EQ(StreamImage(b, sink, nullptr), TStreamStatus::ssDone);
  EXPECT_EQ(sink.bytes.size(), 5 * kImageBufferSize);
}

TEST_F(ImageStreamTest, FilesArePaddedToSectorsInTableOrder) {
  test::MakeFile(Path("src/a.bin"), std::string(3000, 'a'));
  test::MakeFile(Path("src/b.bin"), std::string(2048, 'b'));
  test::MakeFile(Path("src/empty"), "");
  TImageBuilder b;
  ASSERT_NE(b.AddDirectory("\\", Path("src").string(), false, true, "*.*"), nullptr);
  ASSERT_TRUE(Prepare(b));
  TMemorySink sink;
  ASSERT_EQ(StreamImage(b, sink, nullptr), TStreamStatus::ssDone);
  // a.bin's 3000 bytes are padded to 4096 (two sectors), so b.bin starts at 4096 and its 2048
  // bytes end at 6143, followed by zeros.
  const std::size_t data = std::size_t{b.layout().file_data_start} * 2048;
  EXPECT_EQ(sink.bytes[data], 'a');
  EXPECT_EQ(sink.bytes[data + 2999], 'a');
  EXPECT_EQ(sink.bytes[data + 3000], 0);
  EXPECT_EQ(sink.bytes[data + 4096], 'b');
  EXPECT_EQ(sink.bytes[data + 6143], 'b');
  EXPECT_EQ(sink.bytes[data + 6144], 0);
  // The closing anchor in the very last sector.
  const std::uint8_t* last = sink.bytes.data() + sink.bytes.size() - 2048;
  // The last sector must hold an anchor (tag 2) whose tag location at offset 12 is that same
  // sector.
  EXPECT_EQ(GetLE16(last), 2);
  EXPECT_EQ(GetLE32(last + 12), b.layout().image_sectors - 1);
}

TEST_F(ImageStreamTest, VanishedOrShrunkenSourceStopsTheStream) {
  test::MakeFile(Path("src/keep.jpg"), std::string(5000, 'k'));
  test::MakeFile(Path("src/gone.jpg"), "soon gone");
  TImageBuilder b;
  ASSERT_NE(b.AddDirectory("\\", Path("src").string(), false, true, "*.*"), nullptr);
  ASSERT_TRUE(Prepare(b));
  // The file is removed after the metadata is written, so only the stream can notice, and its
  // error names the file.
  fs::remove(Path("src/gone.jpg"));
  TMemorySink sink;
  std::string error;
  EXPECT_EQ(StreamImage(b, sink, &error), TStreamStatus::ssSourceFailed);
  EXPECT_NE(error.find("gone.jpg"), std::string::npos) << error;

  test::MakeFile(Path("src/gone.jpg"), "soon gone");
  // After recreating the file and preparing again, keep.jpg is cut from 5000 to 100 bytes; reading
  // fewer bytes than the layout planned also fails the stream.
  ASSERT_TRUE(Prepare(b));
  fs::resize_file(Path("src/keep.jpg"), 100);
  TMemorySink again;
  EXPECT_EQ(StreamImage(b, again, &error), TStreamStatus::ssSourceFailed);
  EXPECT_NE(error.find("shorter"), std::string::npos) << error;
}

TEST_F(ImageStreamTest, NeedsMetadataAndHonoursAbort) {
  TImageBuilder b;
  TMemorySink sink;
  EXPECT_EQ(StreamImage(b, sink, nullptr), TStreamStatus::ssNoMetadata);
  ASSERT_TRUE(Prepare(b));
  // Moving the session start changes the addresses, so the metadata must be written again before
  // streaming.
  b.SetSessionStart(100);  // addresses changed: metadata must be rewritten
  EXPECT_EQ(StreamImage(b, sink, nullptr), TStreamStatus::ssNoMetadata);
  ASSERT_TRUE(b.WriteImageMetadata());
  sink.stop_after = 2;
  EXPECT_EQ(StreamImage(b, sink, nullptr), TStreamStatus::ssAborted);
  EXPECT_EQ(sink.calls, 2);
}

TEST_F(ImageStreamTest, FileSinkIsSparseAndNeverReplaces) {
  test::MakeSparseFile(Path("src/sparse.bin"), 100u << 20);
  TImageBuilder b;
  ASSERT_NE(b.AddDirectory("\\", Path("src").string(), false, true, "*.*"), nullptr);
  test::WriteImage(b, Path("out.iso"));
  struct stat st {};
  ASSERT_EQ(::stat(Path("out.iso").c_str(), &st), 0);
  // The image exceeds the 100 MB source, yet under 4 MB of blocks are allocated.
  EXPECT_GT(st.st_size, 100 << 20);
  EXPECT_LT(st.st_blocks * 512, 4 << 20);  // the zero megabytes are holes

  pictova::test::WriteFile(Path("taken.iso"), "user's file");
  {
    TImageFileSink sink(Path("taken.iso").string());
    ASSERT_EQ(StreamImage(b, sink, nullptr), TStreamStatus::ssDone);
    // Streaming succeeds, but Commit refuses to replace an existing file and names it in the
    // error, leaving the user's bytes intact.
    EXPECT_FALSE(sink.Commit());
    EXPECT_NE(sink.error().find("taken.iso"), std::string::npos);
  }
  EXPECT_EQ(pictova::test::ReadFile(Path("taken.iso")), "user's file");
  // No temporary file is left behind.
  int entries = 0;
  // Only out.iso and taken.iso are regular files at the top of the scratch folder; src is a folder
  // and is not counted.
  for (const auto& e : fs::directory_iterator(dir_.path())) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 2);
}

TEST_F(ImageStreamTest, ImageFilesAreMadeLikeAnyNewUserFile) {
  TImageBuilder b;
  b.SetUDFBridge(false);
  for (mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
    const mode_t saved = ::umask(mask);
    const fs::path image = Path("mask" + std::to_string(mask) + ".iso");
    test::WriteImage(b, image);
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    // The image gets mode 0666 filtered by the umask in force, as any newly created file would.
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << std::oct << mask;
  }
}

}  // namespace
}  // namespace pictova::burner
