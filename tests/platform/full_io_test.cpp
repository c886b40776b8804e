/*
 * Checks that the positioned full read and write report the bytes moved and an error number
 * separately. This lets a short read at the end of the file (fewer bytes, error 0) be told apart
 * from a failure such as EBADF on a read-only descriptor.
 */
#include "platform/full_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/test_support.h"

namespace {

namespace pf = pictova::platform;
using FullIoTest = pictova::test::ScratchTest;

TEST_F(FullIoTest, TransfersTellTheEndOfTheFileFromAFailure) {
  const int fd = ::open(Path("data").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string text = "0123456789";
  // The ten bytes land at offsets 5 to 14, so offset 8 holds '3'.
  pf::TTransfer t = pf::WriteFullAt(fd, text.data(), text.size(), 5);
  EXPECT_EQ(t.done, text.size());
  EXPECT_EQ(t.error, 0);
  char buf[20] = {};
  // From offset 8 the file holds 7 more bytes: a short read, not a failure.
  t = pf::ReadFullAt(fd, buf, sizeof buf, 8);
  EXPECT_EQ(t.done, 7u);
  EXPECT_EQ(t.error, 0);
  EXPECT_EQ(std::string(buf, 7), "3456789");
  ::close(fd);

  const int read_only = ::open(Path("data").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  t = pf::WriteFullAt(read_only, text.data(), text.size(), 0);
  EXPECT_EQ(t.done, 0u);
  EXPECT_EQ(t.error, EBADF);
  ::close(read_only);
}

}  // namespace
