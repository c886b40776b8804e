#include <zlib.h>

#include <random>

#include "support/test_support.h"
#include "zip/deflate.h"
#include "zip/stream.h"

namespace {
using namespace pictova::zip;

std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& in) {
  z_stream z{};
  inflateInit2(&z, -15);
  std::vector<std::uint8_t> out(1 << 16);
  std::size_t total = 0;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int rc;
  do {
    if (out.size() - total < 65536) out.resize(out.size() * 2);
    z.next_out = out.data() + total;
    z.avail_out = static_cast<uInt>(out.size() - total);
    rc = inflate(&z, Z_NO_FLUSH);
    total = out.size() - z.avail_out;
  } while (rc == Z_OK);
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);
  out.resize(total);
  return out;
}

TEST(Quick, RoundTrip) {
  std::mt19937 rng(1);
  std::vector<std::uint8_t> data;
  std::string words[] = {"alpha ", "beta ", "gamma ", "delta\n", "photo ", "album "};
  for (int i = 0; i < 300000; ++i) data.push_back(static_cast<std::uint8_t>(words[rng() % 6][i % 5]));
  for (char l : std::string("0nxfs")) {
    TZaDeflateHelper h;
    h.SetOptionLetter('0');
    h.SetOptionLetter(l);
    TMemoryStream src(data), dst;
    std::uint32_t crc = Deflate(&src, &dst, &h);
    EXPECT_EQ(crc, crc32(0, data.data(), data.size()));
    EXPECT_EQ(Inflate(dst.Data()), data) << l;
    printf("%c %zu -> %zu\n", l, data.size(), dst.Data().size());
  }
}
}  // namespace
