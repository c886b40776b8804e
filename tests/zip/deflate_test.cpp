// The deflate encoder, its tables and the CRC, checked against zlib as the
// decoding oracle and against a tracing decoder for the block structure.
#include <zlib.h>

#include <numeric>
#include <random>

#include "deflate_trace.h"
#include "support/test_support.h"
#include "zip/block_writers.h"
#include "zip/crc32.h"
#include "zip/deflate.h"
#include "zip/exceptions.h"
#include "zip/huffman.h"
#include "zip/stream.h"

namespace {

using namespace pictova::zip;
using pictova::zip::test::TraceDeflate;
using Bytes = std::vector<std::uint8_t>;

Bytes Inflate(const Bytes& in) {
  z_stream z{};
  // A negative window size of 15 selects raw deflate with a 32 KiB window and no zlib header or
  // trailer, which is the form the encoder writes.
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  // The buffer starts at four times the input size, and at least 1,024 bytes; the loop grows it as
  // needed.
  Bytes out(std::max<std::size_t>(1024, in.size() * 4));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  int rc;
  std::size_t total = 0;
  do {
    // The buffer doubles once per pass whenever less than 64 KiB is free, so each inflate call has
    // room to make progress. From 1,024 bytes it takes several passes to reach that margin.
    if (out.size() - total < 65536) out.resize(out.size() * 2);
    z.next_out = out.data() + total;
    z.avail_out = static_cast<uInt>(out.size() - total);
    // The loop ends on any result other than Z_OK. Z_STREAM_END is the only ending that passes the
    // check below.
    rc = inflate(&z, Z_NO_FLUSH);
    // Inflate moves both next_out and avail_out, so the count of bytes written so far is
    // recomputed from the space still free.
    total = out.size() - z.avail_out;
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END) << (z.msg ? z.msg : "");
  // This catches an encoder that writes bytes after the block marked final.
  EXPECT_EQ(z.avail_in, 0u) << "bytes left after the final block";
  inflateEnd(&z);
  // Trimming the growth slack lets the result compare equal to the original bytes.
  out.resize(total);
  return out;
}

// Runs Deflate over memory streams and returns the encoded bytes. The helper may be null. When crc
// is given, it receives the CRC-32 that Deflate returns for the bytes it read.
Bytes Compress(const Bytes& data, TZaDeflateHelper* helper, std::uint32_t* crc = nullptr) {
  TMemoryStream src(data), dst;
  std::uint32_t c = Deflate(&src, &dst, helper);
  if (crc != nullptr) *crc = c;
  return dst.Data();
}

// Compresses with a fresh helper set to one option letter, so every other limit is whatever that
// letter sets.
Bytes WithLetter(const Bytes& data, char letter) {
  TZaDeflateHelper h;
  h.SetOptionLetter(letter);
  return Compress(data, &h);
}

// Bytes whose three-byte keys never repeat: a counter written as a high
// byte (241..) and a low byte (1..240), never zero.
Bytes UniqueKeys(std::size_t n) {
  Bytes out;
  // k counts byte pairs: k = 0 gives 241, 1; k = 239 gives 241, 240; k = 240 gives 242, 1.
  for (std::uint32_t k = 0; out.size() < n; ++k) {
    out.push_back(static_cast<std::uint8_t>(241 + k / 240));
    out.push_back(static_cast<std::uint8_t>(1 + k % 240));
  }
  // An odd n drops the last low byte.
  out.resize(n);
  return out;
}

// Produces deterministic word text: each seed gives the same sequence of the fifteen words, cut to
// exactly n bytes. Matches are frequent but irregularly placed.
Bytes Text(std::size_t n, unsigned seed) {
  static const char* words[] = {"the ", "album ", "photo ", "of ", "summer ", "trip ", "and ", "winter ",
                                "collection ", "holds ", "a ", "picture ", "light\n", "beach ", "mountain "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % 15];
  return Bytes(s.begin(), s.begin() + static_cast<long>(n));
}

// Produces deterministic noise: each byte is the low eight bits of one generator draw, so the data
// is nearly incompressible and any seed reproduces it.
Bytes Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Mixed data: records with small numbers, runs, text and repeats far back.
std::vector<std::pair<std::string, Bytes>> Corpus() {
  // Each entry pairs a name, used in failure messages, with the input bytes.
  std::vector<std::pair<std::string, Bytes>> c;
  c.push_back({"empty", {}});
  c.push_back({"one byte", {0x41}});
  c.push_back({"two bytes", {0x00, 0xFF}});
  c.push_back({"three equal", {7, 7, 7}});
  c.push_back({"300 equal", Bytes(300, 'x')});
  c.push_back({"70000 random", Random(70000, 7)});
  c.push_back({"text", Text(200000, 1)});
  Bytes records;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    // Each record has four bytes, the k-th being (i * (k + 1)) >> 3k cut to eight bits; for i =
    // 100 the record is 100, 25, 4 and 0.
    for (int k = 0; k < 4; ++k) records.push_back(static_cast<std::uint8_t>((i * (k + 1)) >> (k * 3)));
  }
  c.push_back({"records", records});
  // The copy of the first 20,000 bytes starts 40,000 bytes after the original. That is beyond
  // deflate's 32,768-byte distance limit, so it cannot be coded as a match against the original.
  Bytes far = Random(40000, 3);
  Bytes far_again(far.begin(), far.begin() + 20000);
  far.insert(far.end(), far_again.begin(), far_again.end());
  c.push_back({"repeats 40000 back", far});
  Bytes zeros(100000, 0);
  // The single 1 splits the zeros into two long runs.
  zeros[5000] = 1;
  c.push_back({"zeros", zeros});
  Bytes mix = Text(30000, 4);
  Bytes r = Random(30000, 5);
  mix.insert(mix.end(), r.begin(), r.end());
  // Using the same seed makes the text reappear 60,000 bytes after its first copy, again out of
  // reach of any match, with noise in between.
  Bytes t2 = Text(30000, 4);
  mix.insert(mix.end(), t2.begin(), t2.end());
  c.push_back({"text random text", mix});
  return c;
}

// 0xCBF43926 is the standard CRC-32 check value for "123456789". Empty input gives 0 because the
// initial and final inversions cancel.
TEST(Crc32, GoldenValuesAndAgreementWithZlib) {
  EXPECT_EQ(ZaCrc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(ZaCrc32("abc", 3), 0x352441C2u);
  EXPECT_EQ(ZaCrc32("", 0), 0u);
  Bytes r = Random(100003, 11);
  // Lengths around the 64-byte blocks and 16-byte lanes of the folding path,
  // from aligned and unaligned starts.
  for (std::size_t offset : {0u, 3u}) {
    for (std::size_t len : {1u, 7u, 8u, 9u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 143u, 4096u, 100000u}) {
      // Each length is compared with zlib's crc32 started from 0, and the failing length is
      // printed.
      EXPECT_EQ(ZaCrc32(r.data() + offset, len), crc32(0, r.data() + offset, static_cast<uInt>(len))) << len;
    }
  }
  // ZaCrc32Update works on the uninverted register: the caller starts from 0xFFFFFFFF and
  // complements the result. Splitting the data at 1,000 bytes must give the same value as zlib
  // over all 100,003 bytes.
  std::uint32_t running = 0xFFFFFFFFu;
  running = ZaCrc32Update(running, r.data(), 1000);
  running = ZaCrc32Update(running, r.data() + 1000, 99003);
  EXPECT_EQ(~running, crc32(0, r.data(), 100003));
  // Adler-32 starts from 1, as in zlib.
  EXPECT_EQ(ZaAdler32Update(1, r.data(), r.size()), adler32(1, r.data(), static_cast<uInt>(r.size())));
}

// The two bytes are one final block with fixed codes holding only the end-of-block code. Its first
// three bits are BFINAL = 1 and BTYPE = 01, giving 0x03, and the seven zero bits of the
// end-of-block code spill into the second byte.
TEST(Deflate, EmptyInputIsOneStaticBlockOfTwoBytes) {
  EXPECT_EQ(Compress({}, nullptr), (Bytes{0x03, 0x00}));
  TZaDeflateHelper h;
  EXPECT_EQ(Compress({}, &h), (Bytes{0x03, 0x00}));
  // NormalSize counts the input bytes read, and CompressedSize counts the bytes written.
  EXPECT_EQ(h.NormalSize(), 0);
  EXPECT_EQ(h.CompressedSize(), 2);
}

// Every corpus entry is compressed with every setting and checked five ways: zlib decodes it, the
// returned CRC matches zlib's, both helper sizes equal the real sizes, and the tracing decoder
// reproduces the input.
TEST(Deflate, RoundTripsThroughZlibForEveryOptionAndBlockKind) {
  struct Setting {
    const char* name;
    char letter;
    std::uint32_t options;  // 0: as the letter sets them
  };
  // Going by the setting names, option bit 1 allows stored blocks, 2 static blocks, 4 dynamic
  // blocks and 8 lazy matching. So 'n' with 7 chooses among all three block kinds without lazy
  // matching.
  const Setting settings[] = {
      {"0 stored", '0', 0},          {"n normal", 'n', 0},        {"x maximum", 'x', 0},
      {"f fast", 'f', 0},            {"s super fast", 's', 0},    {"2", '2', 0},
      {"static only", 'n', 2 | 8},   {"dynamic only", 'n', 4 | 8}, {"choose, no lazy", 'n', 7},
      {"static, no lazy", 'n', 2},   {"dynamic, no lazy", 'n', 4},
  };
  for (const auto& [name, data] : Corpus()) {
    for (const Setting& s : settings) {
      TZaDeflateHelper h;
      h.SetOptionLetter(s.letter);
      if (s.options != 0) h.SetOptions(s.options);
      std::uint32_t crc = 0;
      Bytes out = Compress(data, &h, &crc);
      EXPECT_EQ(Inflate(out), data) << name << " / " << s.name;
      EXPECT_EQ(crc, crc32(0, data.data(), static_cast<uInt>(data.size()))) << name << " / " << s.name;
      EXPECT_EQ(h.NormalSize(), static_cast<std::int64_t>(data.size()));
      EXPECT_EQ(h.CompressedSize(), static_cast<std::int64_t>(out.size()));
      EXPECT_EQ(TraceDeflate(out).output, data) << name << " / " << s.name;
    }
  }
}

// Deflate starts at the source's current position, not at zero, and the returned CRC covers only
// the bytes it read, here the last 4,000.
TEST(Deflate, CompressesFromTheSourcesCurrentPosition) {
  Bytes data = Text(5000, 9);
  TMemoryStream src(data), dst;
  src.SetPosition(1000);
  std::uint32_t crc = Deflate(&src, &dst, nullptr);
  Bytes tail(data.begin() + 1000, data.end());
  EXPECT_EQ(Inflate(dst.Data()), tail);
  EXPECT_EQ(crc, crc32(0, tail.data(), static_cast<uInt>(tail.size())));
}

// One or two bytes are shorter than deflate's shortest three-byte match, so they can only be coded
// as literals, and the single block must carry the final flag.
TEST(Deflate, OneOrTwoBytesBecomeLiteralsInOneFinalBlock) {
  for (const Bytes& data : {Bytes{'a'}, Bytes{'a', 'a'}}) {
    auto trace = TraceDeflate(WithLetter(data, 'n'));
    ASSERT_EQ(trace.blocks.size(), 1u);
    EXPECT_TRUE(trace.blocks[0].final);
    ASSERT_EQ(trace.blocks[0].items.size(), data.size());
    for (const auto& item : trace.blocks[0].items) EXPECT_TRUE(item.literal);
  }
}

// The run is coded as one literal followed by matches copying from one byte back. Since 258 is
// deflate's longest match, the first match must be full length, for example 1 + 258 + 41 = 300.
TEST(Deflate, EqualBytesBecomeOneLiteralThenMatchesAtDistanceOne) {
  auto trace = TraceDeflate(WithLetter(Bytes(300, 'x'), 'n'));
  ASSERT_EQ(trace.blocks.size(), 1u);
  const auto& items = trace.blocks[0].items;
  ASSERT_GE(items.size(), 2u);
  EXPECT_TRUE(items[0].literal);
  std::uint32_t covered = 1;
  for (std::size_t i = 1; i < items.size(); ++i) {
    ASSERT_FALSE(items[i].literal) << i;
    EXPECT_EQ(items[i].distance, 1u);
    EXPECT_LE(items[i].length, 258u);
    covered += items[i].length;
  }
  EXPECT_EQ(covered, 300u);
  EXPECT_EQ(items[1].length, 258u);
}

// The three appended bytes repeat the first three at a distance equal to gap. At 3,000 the match
// must be kept; at 5,000 it must be dropped in favour of literals.
TEST(Deflate, ThreeByteMatchesFartherThan4096AreDropped) {
  for (std::size_t gap : {3000u, 5000u}) {
    Bytes data = UniqueKeys(gap);
    data.insert(data.end(), data.begin(), data.begin() + 3);
    // A deep search looks at every position, however long the run without
    // matches before it.
    auto trace = TraceDeflate(WithLetter(data, 'x'));
    std::size_t matches = 0;
    for (const auto& b : trace.blocks) {
      for (const auto& item : b.items) matches += item.literal ? 0 : 1;
    }
    // When the match is kept there is exactly one, because the repeat is the last three bytes of
    // the input and cannot grow.
    EXPECT_EQ(matches, gap <= 4096 ? 1u : 0u) << gap;
    EXPECT_EQ(trace.output, data);
  }
}

// Long runs without matches are searched at every few positions only, but
// every position passed stays findable, and data that repeats is searched
// everywhere again: a repeat after incompressible bytes is found whole.
TEST(Deflate, RepeatsAfterLongIncompressibleRunsAreStillFound) {
  struct Case {
    const char* name;
    Bytes data;
    std::size_t repeat_start;
  };
  const Bytes random = Random(30000, 11);
  Bytes again = random;  // a stretch of the random run, once more
  again.insert(again.end(), random.begin() + 7001, random.begin() + 9001);
  Bytes text_after = Random(30000, 12);  // text after noise, then that text again
  const Bytes text = Text(4000, 13);
  text_after.insert(text_after.end(), text.begin(), text.end());
  text_after.insert(text_after.end(), text.begin(), text.end());
  // The random stretch reappears 22,999 bytes after its source and the text 4,000 bytes after its
  // source, both inside the window.
  const Case cases[] = {{"random stretch again", again, 30000}, {"text after noise, again", text_after, 34000}};
  for (const Case& c : cases) {
    for (char letter : {'n', 'f', 's'}) {
      auto trace = TraceDeflate(WithLetter(c.data, letter));
      ASSERT_EQ(trace.output, c.data) << c.name << " / " << letter;
      // at tracks the input offset of each item: a stored block advances it by its length, a
      // literal by one, and a match by its length.
      std::size_t at = 0, matched = 0;
      for (const auto& b : trace.blocks) {
        if (b.type == 0) at += b.stored_length;
        for (const auto& item : b.items) {
          const std::size_t n = item.literal ? 1 : item.length;
          // A match counts in full when it starts at or after the repeat. With 2,000 repeated
          // bytes at least 1,980 must lie in matches, and with 4,000 at least 3,960.
          if (!item.literal && at >= c.repeat_start) matched += n;
          at += n;
        }
      }
      EXPECT_GE(matched, (c.data.size() - c.repeat_start) * 99 / 100) << c.name << " / " << letter;
    }
  }
}

// Bytes of [from, to) that the stream codes inside matches.
std::size_t MatchedWithin(const pictova::zip::test::Trace& trace, std::size_t from, std::size_t to) {
  std::size_t at = 0, matched = 0;
  for (const auto& b : trace.blocks) {
    if (b.type == 0) at += b.stored_length;
    for (const auto& item : b.items) {
      const std::size_t n = item.literal ? 1 : item.length;
      // Only a match's overlap with the range counts: a 20-byte match at offset 90 against [100,
      // 200) adds min(110, 200) - max(90, 100) = 10.
      if (!item.literal && at + n > from && at < to) matched += std::min(at + n, to) - std::max(at, from);
      at += n;
    }
  }
  return matched;
}

// A repeat met while skipping through noise is found at the first searched
// position inside it; the match then reaches back over the positions passed
// unsearched, so the whole repeat is coded as matches. The noise before it
// ends at every offset of a skip and the first match found may be longer
// than a match can be. At the end of a full queue (only literals of the
// queued block are taken back) and where the window slides just before a match
// near the longest distance is queued (no byte before the buffer is read),
// up to one skip may stay literals. zlib decodes every stream.
TEST(Deflate, AMatchFoundAfterSkippingCoversTheRepeatFromItsStart) {
  struct Case {
    const char* name;
    std::size_t noise_from, noise_to;  // lengths of the noise before the repeat
    std::size_t distance;
    std::size_t repeat;
    std::size_t most_missed;
  };
  // most_missed is 31 for the two edge cases named above, allowing one skip's worth of literals.
  // In the other cases every repeated byte must be matched.
  const Case cases[] = {
      {"every offset of a skip", 30000, 30040, 29000, 2000, 0},
      {"longer than a longest match", 30000, 30008, 29000, 1000, 0},
      {"at the end of a full queue", 32740, 32800, 30000, 600, 31},
      {"the window slides near the longest distance", 49100, 49200, 32758, 400, 31},
  };
  const Bytes noise = Random(49200, 21);
  const Bytes tail = Random(100, 22);
  for (const Case& c : cases) {
    // Each noise length shifts where the repeat begins relative to the encoder's skipping, so the
    // loop tries every alignment in the range.
    for (std::size_t len = c.noise_from; len < c.noise_to; ++len) {
      Bytes data(noise.begin(), noise.begin() + static_cast<long>(len));
      // The repeat copies bytes starting distance back from its own start. With 30,000 bytes of
      // noise and a distance of 29,000, that is noise bytes 1,000 onward.
      for (std::size_t i = 0; i < c.repeat; ++i) data.push_back(data[len - c.distance + i]);
      // Trailing noise keeps the repeat from being the end of the input.
      data.insert(data.end(), tail.begin(), tail.end());
      // The superfast search's chains are too short to find every repeat.
      for (char letter : {'n', 'f'}) {
        const Bytes packed = WithLetter(data, letter);
        ASSERT_EQ(Inflate(packed), data) << c.name << " / " << len << " / " << letter;
        // In the full-queue case, for example, at least 600 - 31 = 569 of the repeated bytes must
        // lie in matches.
        EXPECT_GE(MatchedWithin(TraceDeflate(packed), len, len + c.repeat), c.repeat - c.most_missed)
            << c.name << " / " << len << " / " << letter;
      }
    }
  }
}

// 70,000 bytes of noise do not fit one block's queue, so several blocks follow, and only the last
// sets BFINAL.
TEST(Deflate, LongInputsGetSeveralBlocksAndOnlyTheLastIsFinal) {
  auto trace = TraceDeflate(WithLetter(Random(70000, 2), 'n'));
  ASSERT_GE(trace.blocks.size(), 2u);
  for (std::size_t i = 0; i + 1 < trace.blocks.size(); ++i) EXPECT_FALSE(trace.blocks[i].final);
  EXPECT_TRUE(trace.blocks.back().final);
}

TEST(Deflate, AQueueFilledJustBeforeTheLastBytesWritesItsBlockFirst) {
  // 32,768 literals fill the queue while one or two bytes are still to come.
  for (std::size_t size : {32769u, 32770u}) {
    // Here every byte is coded as one literal item, so the first block closes at exactly 32,768
    // items.
    const Bytes data = UniqueKeys(size);
    auto trace = TraceDeflate(WithLetter(data, 'n'));
    ASSERT_EQ(trace.blocks.size(), 2u) << size;
    EXPECT_EQ(trace.blocks[0].items.size(), 32768u);
    EXPECT_FALSE(trace.blocks[0].final);
    EXPECT_EQ(trace.blocks[1].items.size(), size - 32768);
    EXPECT_TRUE(trace.blocks[1].final);
    EXPECT_EQ(trace.output, data) << size;
  }
}

// The queue fills with the literal a longer match displaces, and that
// match (long enough to be taken at once) opens the next block; when that
// block is stored, its bytes must start at the match, not one past it.
TEST(Deflate, ABlockOpenedByATakenMatchStoresTheRightBytes) {
  bool built = false;
  // Random data only sometimes gives the wanted layout, so seeds are tried until one does. The
  // expectation after the loop fails if none of the 39 seeds works.
  for (unsigned seed = 1; seed < 40 && !built; ++seed) {
    Bytes data = Random(33000, seed);
    TZaDeflateHelper s;
    s.SetOptions(2 | 8);  // static blocks list every item
    // The input offset after 32,767 items.
    const auto items = TraceDeflate(Compress(data, &s)).blocks[0].items;
    std::size_t at = 0;
    // at becomes the input offset of the 32,768th item, which is the last one the first block can
    // hold.
    for (std::size_t i = 0; i < 32767 && i < items.size(); ++i) at += items[i].literal ? 1 : items[i].length;
    // The queue must fill, and at must lie well past bytes 1,000 to 1,040, so the key written 300
    // bytes before at leaves those bytes intact.
    if (items.size() < 32768 || at < 5000) continue;
    // At `at`: a byte whose key was seen 300 bytes back (a short pending
    // match), then 40 bytes repeated from offset 1,000 (a match taken at once).
    data.resize(at);
    // The key is 0xA5 followed by the first two bytes of the copied stretch. At position at, the
    // three bytes match the key 300 back; one byte later, 40 bytes match offset 1,000. The longer
    // match displaces the literal at position at.
    const Bytes key = {0xA5, data[1000], data[1001]};
    std::copy(key.begin(), key.end(), data.begin() + static_cast<long>(at - 300));
    data.push_back(key[0]);
    data.insert(data.end(), data.begin() + 1000, data.begin() + 1040);
    const Bytes tail = Random(2000, seed + 100);
    data.insert(data.end(), tail.begin(), tail.end());
    // A rerun with static blocks confirms that the first block ended after 32,768 items and the
    // second starts with the 40-byte match. Otherwise the seed is skipped.
    const auto check = TraceDeflate(Compress(data, &s)).blocks;
    if (check.size() < 2 || check[0].items.size() != 32768 || check[1].items.empty() || check[1].items[0].literal ||
        check[1].items[0].length != 40) {
      continue;  // a chance match moved the layout; try another seed
    }
    built = true;
    // The default helper allows every block kind, so the noise after the match makes the second
    // block stored. This checks where the stored bytes begin.
    TZaDeflateHelper n;
    const Bytes out = Compress(data, &n);
    const auto blocks = TraceDeflate(out).blocks;
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].type, 0) << "the second block should be stored";
    EXPECT_EQ(Inflate(out), data);
  }
  EXPECT_TRUE(built) << "no seed gave the layout";
}

// A stored block's length field has 16 bits, so 70,000 bytes split into 65,535 + 4,465. An empty
// stored stream is the final stored header 0x01, then LEN 0 and its complement 0xFFFF.
TEST(Deflate, StoredOnlySplitsIntoPiecesOf65535) {
  Bytes data = Random(70000, 5);
  auto trace = TraceDeflate(WithLetter(data, '0'));
  ASSERT_EQ(trace.blocks.size(), 2u);
  EXPECT_EQ(trace.blocks[0].type, 0);
  EXPECT_EQ(trace.blocks[0].stored_length, 65535u);
  EXPECT_FALSE(trace.blocks[0].final);
  EXPECT_EQ(trace.blocks[1].stored_length, 4465u);
  EXPECT_TRUE(trace.blocks[1].final);
  // Empty input still ends in a final block.
  EXPECT_EQ(WithLetter({}, '0'), (Bytes{0x01, 0x00, 0x00, 0xFF, 0xFF}));
}

// The types are deflate's BTYPE values: 0 means stored and 2 means dynamic Huffman.
TEST(Deflate, IncompressibleBlocksAreStoredAndTextIsDynamic) {
  auto random_trace = TraceDeflate(WithLetter(Random(20000, 8), 'n'));
  EXPECT_EQ(random_trace.blocks[0].type, 0);
  auto text_trace = TraceDeflate(WithLetter(Text(20000, 8), 'n'));
  EXPECT_EQ(text_trace.blocks[0].type, 2);
}

// With no matches, no distance code is used, yet the dynamic header still declares one, of length
// one.
TEST(Deflate, LiteralsOnlyBlockHasOneDistanceCodeOfLengthOne) {
  TZaDeflateHelper h;
  h.SetOptions(4 | 8);
  auto trace = TraceDeflate(Compress(UniqueKeys(100), &h));
  ASSERT_EQ(trace.blocks.size(), 1u);
  EXPECT_EQ(trace.blocks[0].type, 2);
  EXPECT_EQ(trace.blocks[0].hdist, 1);
  EXPECT_EQ(trace.blocks[0].dist_lengths, (Bytes{1}));
}

// Setting '0' first makes 'n' a change of letter, so its limits (ample 16, lazy 24, chain 32 in
// the table below) are applied. A fresh helper reports 'n' with ample 8.
TEST(Deflate, FirstKilobyteRuleDoublesTheSearchForTextWithoutZeroBytes) {
  struct Case {
    const char* name;
    Bytes data;
    bool doubled;
  };
  Bytes plain = UniqueKeys(3000);
  Bytes with_zero = plain;
  with_zero[10] = 0;
  Bytes crossing = UniqueKeys(1000);
  crossing.insert(crossing.end(), crossing.begin(), crossing.begin() + 100);
  Bytes more = UniqueKeys(3000);
  crossing.insert(crossing.end(), more.begin() + 1500, more.end());
  // The crossing case repeats its first 100 bytes at offset 1,000, so the match runs past byte
  // 1,024. A zero byte or such a match keeps the 'n' limits; only pure literals over the first
  // kilobyte double them.
  const Case cases[] = {{"literals only", plain, true}, {"a zero byte", with_zero, false}, {"match past 1024", crossing, false}};
  for (const Case& c : cases) {
    TZaDeflateHelper s;
    s.SetOptionLetter('0');
    s.SetOptionLetter('n');
    TMemoryStream src(c.data), dst;
    DeflateStaticDynamic(false, true, &src, s, &dst);
    // Doubled means twice the 'n' limits: ample 32, lazy 48 and chain 64. The letter becomes '?'.
    if (c.doubled) {
      EXPECT_EQ(s.OptionLetter(), '?') << c.name;
      EXPECT_EQ(s.AmpleLength(), 32) << c.name;
      EXPECT_EQ(s.MaxLazyLength(), 48) << c.name;
      EXPECT_EQ(s.ChainLength(), 64) << c.name;
    } else {
      EXPECT_EQ(s.OptionLetter(), 'n') << c.name;
      EXPECT_EQ(s.ChainLength(), 32) << c.name;
    }
    EXPECT_EQ(Inflate(dst.Data()), c.data) << c.name;
  }
}

TEST(Deflate, ProgressIsReportedAndAnAbortPassesThrough) {
  Bytes data = Text(100000, 3);
  std::vector<int> seen;
  TZaDeflateHelper h;
  // Every reported step is kept so the test can check that progress never goes back and ends near
  // 100.
  h.SetOnProgressStep([&](int p) { seen.push_back(p); });
  // SetStreamSize gives the total that the percentages are taken against.
  h.SetStreamSize(static_cast<std::int64_t>(data.size()));
  Compress(data, &h);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LE(seen.back(), 100);
  EXPECT_GE(seen.back(), 95);

  // The exception thrown inside the callback must leave Compress as it is, not be swallowed.
  h.SetOnProgressStep([](int p) {
    if (p >= 50) throw EZaAbortProgress();
  });
  EXPECT_THROW(Compress(data, &h), EZaAbortProgress);
}

// A stream that accepts nothing: every write reports zero bytes, so Deflate cannot empty its
// output buffer.
class FailingStream : public TStream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t, int) override { return 0; }
  void SetSize(std::int64_t) override {}
};

TEST(Deflate, ShortWritesAndMisuseRaiseTheirTexts) {
  Bytes data = Text(40000, 1);
  TMemoryStream src(data);
  FailingStream sink;
  // The whole error message is compared verbatim, including the internal cause.
  try {
    Deflate(&src, &sink, nullptr);
    FAIL() << "no error";
  } catch (const EZaDeflateError& e) {
    EXPECT_STREQ(e.what(),
                 "Archive deflate error. (Internal cause: could not write to the output atream "
                 "[TZaDfInBitStream.obsEmptyBuffer])");
  }
  TMemoryStream dst;
  // Runs f and returns the text of the EAssertionFailed it raises, or "no assertion" if it returns
  // normally.
  auto assertion = [](auto f) -> std::string {
    try {
      f();
    } catch (const EAssertionFailed& e) {
      return e.what();
    }
    return "no assertion";
  };
  EXPECT_EQ(assertion([&] { Deflate(nullptr, &dst, nullptr); }), "Deflate: aSource stream cannot be nil");
  EXPECT_EQ(assertion([&] { Deflate(&src, nullptr, nullptr); }), "Deflate: aDest stream cannot be nil");
  TZaDeflateHelper none;
  // Option 8 alone allows no block kind, so Deflate refuses it.
  none.SetOptions(8);
  EXPECT_EQ(assertion([&] { Deflate(&src, &dst, &none); }),
            "Deflate: aHelper.Options must enable some kind of archiving");
  // A limit of 16 lies outside deflate's code lengths of 1 to 15.
  std::uint8_t lengths[3];
  const std::uint32_t w[3] = {1, 1, 1};
  EXPECT_EQ(assertion([&] { GenerateCodeLengths(16, w, lengths); }),
            "GenerateCodeLengths: the maximum code length should be in the range 1..15");
  // Five symbols cannot all get codes of at most two bits, since only 2^2 = 4 such codes exist.
  const std::uint32_t w3[5] = {1, 1, 1, 1, 1};
  std::uint8_t l5[5];
  EXPECT_EQ(assertion([&] { GenerateCodeLengths(2, w3, l5); }),
            "GenerateCodeLengths: the package-merge algorithm should always be feasible");
}

TEST(DeflateHelper, LimitsLettersAndAssign) {
  TZaDeflateHelper h;
  EXPECT_EQ(h.OptionLetter(), 'n');
  EXPECT_EQ(h.AmpleLength(), 8);
  // 15 sets all four option bits.
  EXPECT_EQ(h.Options(), 15u);
  // An ample length of 2 is stored as 4, and setting a limit by hand turns the letter to '?'.
  h.SetAmpleLength(2);
  EXPECT_EQ(h.AmpleLength(), 4);
  EXPECT_EQ(h.OptionLetter(), '?');
  // A chain length of -1 is kept as given.
  h.SetChainLength(-1);
  EXPECT_EQ(h.ChainLength(), -1);
  struct Row {
    char letter;
    std::uint32_t options;
    int ample, chain, lazy;
  };
  // Upper-case 'F' still gives fast limits, and both 's' and 'F' leave option bit 8 off.
  const Row rows[] = {{'0', 1, 8, 32, 16}, {'2', 15, 8, 32, 16},  {'F', 7, 4, 32, 6},
                      {'n', 15, 16, 32, 24}, {'s', 7, 4, 4, 4}, {'x', 15, 64, 4096, 258}};
  for (const Row& r : rows) {
    TZaDeflateHelper x;
    // Every helper switches from '0' first, so each row's letter is applied over the same starting
    // limits.
    x.SetOptionLetter('0');
    x.SetOptionLetter(r.letter);
    EXPECT_EQ(x.Options(), r.options) << r.letter;
    EXPECT_EQ(x.AmpleLength(), r.ample) << r.letter;
    EXPECT_EQ(x.ChainLength(), r.chain) << r.letter;
    EXPECT_EQ(x.MaxLazyLength(), r.lazy) << r.letter;
  }
  TZaDeflateHelper copy;
  // Assign copies the limits and the letter, including '?'.
  copy.Assign(h);
  EXPECT_EQ(copy.AmpleLength(), 4);
  EXPECT_EQ(copy.OptionLetter(), '?');
  // An unknown letter is ignored.
  copy.SetOptionLetter('q');
  EXPECT_EQ(copy.OptionLetter(), '?');
}

// The Kraft sum is exactly 1 for a complete prefix code: lengths 2, 2, 1 give 1/4 + 1/4 + 1/2 = 1.
double KraftSum(const std::uint8_t* lengths, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (lengths[i] != 0) sum += std::ldexp(1.0, -lengths[i]);
  }
  return sum;
}

TEST(CodeLengths, PackageMergeGivesOptimalLimitedCodes) {
  {
    const std::uint32_t w[3] = {1, 1, 100};
    std::uint8_t l[3];
    GenerateCodeLengths(15, w, l);
    // The heavy symbol takes the single one-bit code.
    EXPECT_EQ(Bytes(l, l + 3), (Bytes{2, 2, 1}));
  }
  {
    // 286 equal weights need a complete code of 8-bit and 9-bit lengths. Solving x + y = 286 and
    // 2x + y = 512 gives 226 codes of 8 bits and 60 of 9.
    std::vector<std::uint32_t> w(286, 5);
    Bytes l(286);
    GenerateCodeLengths(15, w, l);
    for (auto v : l) EXPECT_TRUE(v == 8 || v == 9);
    EXPECT_DOUBLE_EQ(KraftSum(l.data(), l.size()), 1.0);
  }
  {
    // Fibonacci weights would need 29-bit codes without a limit.
    std::vector<std::uint32_t> w = {1, 1};
    while (w.size() < 30) w.push_back(w[w.size() - 1] + w[w.size() - 2]);
    // Both limits fit 30 symbols, since 2^7 = 128.
    for (int limit : {7, 15}) {
      Bytes l(w.size());
      GenerateCodeLengths(limit, w, l);
      EXPECT_LE(*std::max_element(l.begin(), l.end()), limit);
      EXPECT_DOUBLE_EQ(KraftSum(l.data(), l.size()), 1.0);
    }
  }
  std::mt19937 rng(42);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::uint32_t> w(1 + rng() % 286);
    // About a third of the weights are zero; the rest range from 1 up to 2^19, over 1 to 286
    // symbols.
    for (auto& v : w) v = (rng() % 3 == 0) ? 0 : 1 + rng() % (1u << (rng() % 20));
    Bytes l(w.size());
    GenerateCodeLengths(15, w, l);
    const auto used = std::count_if(w.begin(), w.end(), [](std::uint32_t v) { return v != 0; });
    for (std::size_t i = 0; i < w.size(); ++i) {
      // With no weight at all the first symbol still gets a code.
      EXPECT_EQ(l[i] != 0, w[i] != 0 || (used == 0 && i == 0)) << i;
      EXPECT_LE(l[i], 15);
    }
    // The Kraft sum is checked only with two or more used symbols, since a lone code cannot be
    // complete.
    if (used >= 2) {
      EXPECT_DOUBLE_EQ(KraftSum(l.data(), l.size()), 1.0);
    }
  }
}

// Each pair is a symbol of deflate's code-length alphabet and its extra-bits value. Symbol 16
// repeats the previous length 3 to 6 times, 17 codes 3 to 10 zeros, and 18 codes 11 to 138 zeros.
TEST(CodeLengths, RunCodingUsesRepeatSymbols) {
  TZaDfCodeLenStream runs;
  Bytes zeros(140, 0);
  runs.Build(zeros.data(), zeros.size());
  using Code = std::pair<std::uint8_t, std::uint8_t>;
  // For 140 zeros, 18 with extra 127 covers 11 + 127 = 138, and the two left over are too few for
  // a repeat code.
  EXPECT_EQ(runs.Codes(), (std::vector<Code>{{18, 127}, {0, 0}, {0, 0}}));
  Bytes twelve(12, 5);
  runs.Build(twelve.data(), twelve.size());
  // For twelve fives: one literal 5, then 16 with extra 3 for six repeats and 16 with extra 2 for
  // five, so 1 + 6 + 5 = 12.
  EXPECT_EQ(runs.Codes(), (std::vector<Code>{{5, 0}, {16, 3}, {16, 2}}));
  Bytes mixed = {3, 3, 0, 0, 0, 7, 7, 7};
  runs.Build(mixed.data(), mixed.size());
  // A run of two threes is too short for 16, and three zeros use 17 with extra 0. The sevens stay
  // literal because after the first only two repeats remain, below 16's minimum of three.
  EXPECT_EQ(runs.Codes(), (std::vector<Code>{{3, 0}, {3, 0}, {17, 0}, {7, 0}, {7, 0}, {7, 0}}));
  // Counts tallies each emitted symbol, here the three literal sevens.
  EXPECT_EQ(runs.Counts()[7], 3u);
}

}  // namespace
