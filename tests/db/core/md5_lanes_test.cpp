#include "db/core/md5_lanes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace pictova::db {
namespace {

// Every length around the padding's edges and every count of messages up
// to two groups of lanes and one more, for groups of eight or sixteen,
// give the single-message digests, in every version this processor runs.
TEST(MD5Lanes, GiveTheDigestsOfEachMessageAlone) {
  std::mt19937 random(5);
  auto variants = MD5LaneVariants();
  variants.insert(variants.begin(), {"chosen", MD5DigestSameLength});
  for (const TMD5LaneVariant& variant : variants) {
    SCOPED_TRACE(variant.Name);
    for (std::size_t length = 0; length <= 200; ++length) {
      for (const std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9}, MD5Lanes - 1,
                                      MD5Lanes, MD5Lanes + 1, 2 * MD5Lanes + 1}) {
        // One byte more than the message, so that even an empty one has an address.
        std::vector<std::vector<std::uint8_t>> messages(count, std::vector<std::uint8_t>(length + 1));
        std::vector<const std::uint8_t*> pointers;
        for (auto& message : messages) {
          for (auto& byte : message) byte = static_cast<std::uint8_t>(random());
          pointers.push_back(message.data());
        }
        std::vector<TMD5Digest> digests(count);
        variant.Digest(pointers.data(), count, length, digests.data());
        for (std::size_t at = 0; at < count; ++at) {
          TMD5Digest alone{};
          MD5DigestBuffer(messages[at].data(), length, alone);
          ASSERT_EQ(digests[at], alone) << "length " << length << ", message " << at << " of " << count;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pictova::db
