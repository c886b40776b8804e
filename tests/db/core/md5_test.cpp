/*
 * Checks the MD5 routines against fixed known answers, against Python's hashlib and the md5sum
 * tool on random data, and against each other. The routines compared are the one-shot buffer
 * digest, the Init/Update/Final context and the digest that reads chosen runs as zeros. Hex turns
 * each digest into lowercase text so that it compares directly with what the outside tools print.
 * Lengths are chosen around the 64-byte block, where 55 bytes still leave room for the padding
 * byte and the 8-byte length in one block and 56 need a second block. Two smaller checks confirm
 * that Final leaves the context all zero and that SameDigest reaches the last byte.
 */
#include "db/core/md5.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace pictova::db {
namespace {

// Each byte becomes two digits, high nibble first, so 0xA5 gives "a5" and a 16-byte digest gives
// the 32 characters that hexdigest and md5sum print.
std::string Hex(const TMD5Digest& digest) {
  static const char* const kDigits = "0123456789abcdef";
  std::string text;
  for (const auto byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Goes through MD5DigestString, so the known-answer and hashlib checks exercise the string entry
// point as well as the buffer one.
std::string DigestOf(const std::string& text) {
  TMD5Digest digest{};
  MD5DigestString(text, digest);
  return Hex(digest);
}

TEST(MD5, MatchesTheRfc1321TestSuite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // The input text goes into the failure message, because a digest alone does not show which case
  // failed.
  for (const auto& [text, expected] : cases) EXPECT_EQ(DigestOf(text), expected) << '"' << text << '"';
}

// An empty record or stream may hand over no address at all.
TEST(MD5, AnEmptyMessageWithoutAnAddressHasTheEmptyDigest) {
  TMD5Digest digest{};
  // A null pointer with length zero must be accepted and must give the same digest as the empty
  // string above.
  MD5DigestBuffer(nullptr, 0, digest);
  EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

// The fixed seed yields the same buffers on every run. The sizes include the padding edges of one
// and two blocks (119 = 64 + 55 still fits, 120 needs a third block), plus 25 random sizes below
// 5000.
std::vector<std::string> RandomBuffers() {
  std::mt19937 random(1321);
  std::vector<std::size_t> sizes = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096};
  for (int i = 0; i < 25; ++i) sizes.push_back(random() % 5000);
  std::vector<std::string> buffers;
  for (const std::size_t size : sizes) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    buffers.push_back(bytes);
  }
  return buffers;
}

TEST(MD5, AgreesWithPythonHashlibOnRandomBuffers) {
  const std::vector<std::string> buffers = RandomBuffers();
  std::string input;
  // Each buffer is framed as its decimal size, a newline, then the raw bytes. The script reads the
  // size up to the newline and then takes exactly that many bytes, so newline bytes inside a
  // buffer cannot break the framing.
  for (const std::string& buffer : buffers) input += std::to_string(buffer.size()) + "\n" + buffer;
  const test::RunResult python = test::Python(
      "import sys, hashlib\n"
      "data = sys.stdin.buffer.read()\n"
      "pos = 0\n"
      "while pos < len(data):\n"
      "    end = data.index(b'\\n', pos)\n"
      "    size = int(data[pos:end]); pos = end + 1\n"
      "    print(hashlib.md5(data[pos:pos + size]).hexdigest()); pos += size\n",
      {}, input);
  ASSERT_TRUE(python.ok()) << python.err;
  // The script prints one hex line per buffer, in order, so the lines are read in step with the
  // buffers.
  std::istringstream lines(python.out);
  for (const std::string& buffer : buffers) {
    std::string expected;
    std::getline(lines, expected);
    EXPECT_EQ(DigestOf(buffer), expected) << "size " << buffer.size();
  }
}

// Tests on this fixture work on files under Path(), which keeps the md5sum input out of the way of
// other tests.
class MD5File : public test::ScratchTest {};

TEST_F(MD5File, AgreesWithMd5sumOnPaddingEdges) {
  PICTOVA_REQUIRE_TOOL("md5sum");
  std::mt19937 random(56);
  for (const std::size_t size : {55u, 56u, 63u, 64u, 65u, 3000u}) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    test::WriteBytes(Path("data"), bytes);
    const test::RunResult md5sum = test::Run({"md5sum", Path("data").string()});
    ASSERT_TRUE(md5sum.ok()) << md5sum.err;
    TMD5Digest digest{};
    MD5DigestBuffer(bytes.data(), bytes.size(), digest);
    // md5sum prints the 32 hex digits first and the file name after them, so only that prefix is
    // compared.
    EXPECT_EQ(Hex(digest), md5sum.out.substr(0, 32)) << "size " << size;
  }
}

TEST(MD5, PiecewiseUpdatesGiveTheOneShotDigest) {
  std::mt19937 random(7);
  std::string data(3000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  TMD5Digest whole{};
  MD5DigestBuffer(data.data(), data.size(), whole);
  // Twenty different random splits of the same 3000 bytes must all give the one-shot digest.
  for (int round = 0; round < 20; ++round) {
    TMD5Context context;
    MD5Init(context);
    std::size_t position = 0;
    while (position < data.size()) {
      // Pieces run from 0 to 129 bytes, so empty updates and pieces that cross a block border at
      // any offset both occur. The min keeps the last piece inside the data.
      const std::size_t piece = std::min<std::size_t>(random() % 130, data.size() - position);
      MD5Update(context, data.data() + position, piece);
      position += piece;
    }
    TMD5Digest pieces{};
    MD5Final(context, pieces);
    EXPECT_TRUE(SameDigest(pieces, whole));
  }
}

// The one-shot digest builds its own last blocks; every remainder length,
// over one to four blocks, must pad as the context does.
TEST(MD5, OneShotDigestPadsEveryLengthAsTheContextDoes) {
  // Each length is hashed once through the context and once in a single call. The context path
  // sets the expected padding for the one-shot path.
  std::mt19937 random(1321);
  std::vector<std::uint8_t> data(260);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  for (std::size_t length = 0; length <= data.size(); ++length) {
    TMD5Context context;
    MD5Init(context);
    MD5Update(context, data.data(), length);
    TMD5Digest stepwise{};
    MD5Final(context, stepwise);
    TMD5Digest oneShot{};
    MD5DigestBuffer(data.data(), length, oneShot);
    EXPECT_EQ(Hex(oneShot), Hex(stepwise)) << "length " << length;
  }
}

// Runs read as zeros give the digest of a copy with those runs cleared:
// runs before, across and after block borders, inside the padded tail, at
// both ends, several in one block, and partly before the message's origin.
TEST(MD5, ZeroedRunsGiveTheDigestOfAClearedCopy) {
  using TRuns = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  std::mt19937 random(25);
  std::vector<std::uint8_t> data(300);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  const TRuns runSets[] = {
      {},
      {{25, 1}},
      {{25, 64}},
      {{60, 10}},
      {{30, 3}, {40, 5}, {70, 2}},
      {{80, 8}, {88, 8}},
      {{25, 275}},
      {{100, 64}, {200, 100}},
      {{10, 20}},
      {{0, 25}, {150, 1}},
      {{295, 5}},
      {{400, 10}},
  };
  // The message starts at data + origin, but run offsets count from the start of data. Runs such
  // as {0, 25} therefore lie wholly before the message, and {10, 20} starts before it and reaches
  // into it.
  const std::size_t origin = 25;
  for (const std::size_t length : {0u, 1u, 39u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 129u, 200u, 275u}) {
    for (const TRuns& runs : runSets) {
      std::vector<std::uint8_t> cleared(data.begin() + origin, data.begin() + origin + length);
      for (const auto& [offset, size] : runs) {
        for (std::size_t at = offset; at < std::size_t{offset} + size; ++at) {
          // Only the part of a run inside [origin, origin + length) clears bytes of the copy. For
          // example, {10, 20} covers positions 10 to 29, so with origin 25 it clears message bytes
          // 0 to 4, and {400, 10} clears nothing at any length here.
          if (at >= origin && at - origin < length) cleared[at - origin] = 0;
        }
      }
      TMD5Digest expected{};
      MD5DigestBuffer(cleared.data(), cleared.size(), expected);
      TMD5Digest zeroed{};
      MD5DigestWithZeros(data.data() + origin, length, origin, runs, zeroed);
      EXPECT_EQ(Hex(zeroed), Hex(expected)) << "length " << length << ", runs " << runs.size();
    }
  }
}

TEST(MD5, FinalWipesTheContext) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, "secret password", 15);
  TMD5Digest digest{};
  MD5Final(context, digest);
  // The context is read as raw bytes, so any field that Final leaves nonzero shows up, padding
  // included.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&context);
  for (std::size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(MD5, SameDigestComparesAllSixteenBytes) {
  TMD5Digest a{}, b{};
  MD5DigestString("abc", a);
  MD5DigestString("abc", b);
  EXPECT_TRUE(SameDigest(a, b));
  // Flipping a single bit of the final byte must be enough to make the digests differ.
  b[15] ^= 1;
  EXPECT_FALSE(SameDigest(a, b));
}

}  // namespace
}  // namespace pictova::db
