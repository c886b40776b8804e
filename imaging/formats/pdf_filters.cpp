/*
 * Decodes PDF stream filters into plain bytes; each decoder takes the whole coded buffer and gives
 * at most `limit` bytes. It also undoes predictors on the rows that Flate or LZW produced. Flate
 * runs through zlib inside TPdfInflater, which PdfFlateDecode drives in 64 KiB chunks and which
 * callers may also use to inflate straight into their own rows. On its first read it settles
 * whether the data has a zlib wrapper or is raw deflate. The other decoders keep no state between
 * calls.
 */
#include "imaging/formats/pdf_filters.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace pictova::imaging {

namespace {

constexpr std::size_t kInflateChunk = 65536;

// PDF's white-space characters, including NUL.
bool IsWhite(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

}  // namespace

TPdfInflater::TPdfInflater(const TPdfBytes& data) : data_(data), stream_(std::make_unique<z_stream>()) {}

TPdfInflater::~TPdfInflater() {
  // Only a successful inflateInit2 leaves zlib state to free.
  if (started_) inflateEnd(stream_.get());
}

void TPdfInflater::Start(int window_bits) {
  z_stream* z = stream_.get();
  if (started_) inflateEnd(z);
  *z = z_stream{};
  started_ = inflateInit2(z, window_bits) == Z_OK;
  if (!started_) throw EPdfError("Invalid PDF stream: Flate data not valid !");
  z->next_in = const_cast<Bytef*>(data_.data());
  // zlib counts input in 32-bit units; the data is handed over once, capped at 0x7FFFFFFF bytes.
  z->avail_in = static_cast<uInt>(std::min<std::size_t>(data_.size(), 0x7FFFFFFF));
  status_ = Z_OK;
}

std::size_t TPdfInflater::Inflate(std::uint8_t* out, std::size_t count) {
  z_stream* z = stream_.get();
  std::size_t given = 0;
  while (given < count && status_ == Z_OK) {
    // Output goes in pieces of at most 1 GiB because avail_out is 32-bit. The loop stops at the
    // stream's end, on an error, or when zlib can make no progress. Each of these leaves status_
    // other than Z_OK, so later reads give 0.
    const std::size_t room = std::min<std::size_t>(count - given, 0x40000000);
    z->next_out = out + given;
    z->avail_out = static_cast<uInt>(room);
    status_ = inflate(z, Z_NO_FLUSH);
    given += room - z->avail_out;
  }
  // A stream cut short or spoiled ends where it went wrong.
  return given;
}

std::size_t TPdfInflater::Read(std::uint8_t* out, std::size_t count) {
  if (count == 0) return 0;
  if (started_) return Inflate(out, count);
  // zlib data, as PDF asks; some writers leave out its header and check
  // sum. Data that gives nothing and ends nowhere either way is no Flate
  // data at all.
  Start(15);
  // If zlib decoding gives nothing and has not reached the end, the same data is decoded again as
  // raw deflate: window bits -15 means no header and no check sum.
  std::size_t given = Inflate(out, count);
  if (given != 0 || status_ == Z_STREAM_END) return given;
  Start(-15);
  given = Inflate(out, count);
  if (given == 0 && status_ != Z_STREAM_END) throw EPdfError("Invalid PDF stream: Flate data not valid !");
  return given;
}

TPdfBytes PdfFlateDecode(const TPdfBytes& data, std::size_t limit) {
  TPdfBytes out;
  if (limit == 0) return out;
  TPdfInflater in(data);
  // Room for all the data can give at once (deflate gives at most 1032
  // bytes a byte): growing by doubling would hold two copies at the end.
  out.reserve(std::min(limit, std::min<std::size_t>(data.size(), SIZE_MAX / 1032 - 1) * 1032 + kInflateChunk));
  while (out.size() < limit) {
    const std::size_t at = out.size();
    const std::size_t room = std::min(kInflateChunk, limit - at);
    // Grows by one chunk, lets zlib write straight into it, then trims to what came. A short chunk
    // means the data ended or went wrong.
    out.resize(at + room);
    const std::size_t given = in.Read(out.data() + at, room);
    out.resize(at + given);
    if (given < room) break;
  }
  return out;
}

// Codes 0 to 255 are single bytes, 256 clears the table and 257 ends the data. New strings take
// codes from 258 up to 4095, and codes grow from 9 to 12 bits.
TPdfBytes PdfLzwDecode(const TPdfBytes& data, bool early_change, std::size_t limit) {
  // The table: each code's prefix code, last byte and length.
  struct Entry {
    std::uint16_t prefix;
    std::uint8_t byte;
    std::uint16_t length;
  };
  std::vector<Entry> table(4096);
  // Single bytes have prefix 0xFFFF, which ends every walk back through prefixes.
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = {0xFFFF, static_cast<std::uint8_t>(i), 1};
  int next = 258, width = 9, previous = -1;
  std::uint32_t buffer = 0;
  int buffered = 0;
  std::size_t in = 0;
  TPdfBytes out;
  auto emit = [&](int code) {
    const std::size_t length = table[static_cast<std::size_t>(code)].length;
    const std::size_t at = out.size();
    out.resize(at + length);
    // A string is its prefix's string plus one byte, so it is filled from its last byte backwards
    // while the prefixes are followed.
    for (std::size_t i = length; i-- > 0;) {
      out[at + i] = table[static_cast<std::size_t>(code)].byte;
      code = table[static_cast<std::size_t>(code)].prefix;
    }
  };
  while (out.size() < limit) {
    // Bits are taken most significant first; the buffer holds at most width - 1 + 8 bits, well
    // inside 32.
    while (buffered < width && in < data.size()) {
      buffer = (buffer << 8) | data[in++];
      buffered += 8;
    }
    if (buffered < width) break;
    const int code = static_cast<int>((buffer >> (buffered - width)) & ((1u << width) - 1));
    buffered -= width;
    if (code == 256) {
      // After a clear, the next code must be a plain byte.
      next = 258, width = 9, previous = -1;
      continue;
    }
    if (code == 257) break;
    if (previous < 0) {
      if (code > 255) throw EPdfError("Invalid PDF stream: LZW data not valid !");
      emit(code);
      previous = code;
      continue;
    }
    // A code may equal the one about to be defined (previous's string plus its own first byte),
    // but not once the table is full.
    if (code > next || (code == next && next >= 4096)) throw EPdfError("Invalid PDF stream: LZW data not valid !");
    std::uint8_t first;
    // Finds the first byte of the code's string; for code == next that is previous's first byte.
    if (code < next) {
      int c = code;
      while (table[static_cast<std::size_t>(c)].prefix != 0xFFFF) c = table[static_cast<std::size_t>(c)].prefix;
      first = table[static_cast<std::size_t>(c)].byte;
    } else {
      int c = previous;
      while (table[static_cast<std::size_t>(c)].prefix != 0xFFFF) c = table[static_cast<std::size_t>(c)].prefix;
      first = table[static_cast<std::size_t>(c)].byte;
    }
    // Once 4096 codes exist, the table stays frozen until a clear code.
    if (next < 4096) {
      table[static_cast<std::size_t>(next)] = {
          static_cast<std::uint16_t>(previous), first,
          static_cast<std::uint16_t>(table[static_cast<std::size_t>(previous)].length + 1)};
      ++next;
    }
    emit(code);
    previous = code;
    // With early change the width grows one code sooner: from 9 to 10 bits when next reaches 511
    // instead of 512. It never goes past 12.
    if (next + (early_change ? 1 : 0) >= (1 << width) && width < 12) ++width;
  }
  // The last string may run past the limit, so the output is cut.
  if (out.size() > limit) out.resize(limit);
  return out;
}

// A length byte n of 0 to 127 copies the next n + 1 bytes. 129 to 255 repeats the next byte 257 -
// n times (254 gives 3). 128 ends the data.
TPdfBytes PdfRunLengthDecode(const TPdfBytes& data, std::size_t limit) {
  TPdfBytes out;
  std::size_t in = 0;
  while (in < data.size() && out.size() < limit) {
    const std::uint8_t length = data[in++];
    if (length == 128) break;
    if (length < 128) {
      // A literal run cut short by the data's end copies only what is left.
      const std::size_t count = std::min<std::size_t>(length + 1u, data.size() - in);
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(in),
                 data.begin() + static_cast<std::ptrdiff_t>(in + count));
      in += count;
    } else {
      // A repeat whose byte is missing at the end gives nothing.
      if (in >= data.size()) break;
      out.insert(out.end(), 257u - length, data[in++]);
    }
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

// Two hex digits make a byte. White space is skipped, '>' ends the data, and any other character
// is EPdfError.
TPdfBytes PdfAsciiHexDecode(const TPdfBytes& data, std::size_t limit) {
  TPdfBytes out;
  int high = -1;
  for (std::size_t i = 0; i < data.size() && out.size() < limit; ++i) {
    const std::uint8_t c = data[i];
    if (c == '>') break;
    if (IsWhite(c)) continue;
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) throw EPdfError("Invalid PDF stream: ASCII hex data not valid !");
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  // An odd last digit counts as if followed by 0: "A" gives 0xA0.
  if (high >= 0 && out.size() < limit) out.push_back(static_cast<std::uint8_t>(high * 16));
  return out;
}

// Characters '!' to 'u' are digits 0 to 84; five of them form a big-endian base-85 number that
// gives four bytes. 'z' stands for four zero bytes, but only at a group's start. '~' begins the
// end marker.
TPdfBytes PdfAscii85Decode(const TPdfBytes& data, std::size_t limit) {
  TPdfBytes out;
  std::uint32_t group[5];
  int count = 0;
  auto flush = [&](int digits) {
    // A partial group is padded with the highest digit and gives one byte
    // fewer than it has digits.
    std::uint64_t value = 0;
    // For example, three digits are padded with two 84s and give two bytes.
    for (int i = 0; i < 5; ++i) value = value * 85 + (i < digits ? group[i] : 84);
    // Five digits can reach 85^5 - 1, which is above 32 bits; such a group is EPdfError.
    if (value > 0xFFFFFFFFu) throw EPdfError("Invalid PDF stream: ASCII base-85 data not valid !");
    // Bytes go out high first.
    for (int i = 0; i < digits - 1; ++i) out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * i)));
  };
  for (std::size_t i = 0; i < data.size() && out.size() < limit; ++i) {
    const std::uint8_t c = data[i];
    if (IsWhite(c)) continue;
    if (c == '~') break;
    if (c == 'z' && count == 0) {
      out.insert(out.end(), 4, 0);
      continue;
    }
    if (c < '!' || c > 'u') throw EPdfError("Invalid PDF stream: ASCII base-85 data not valid !");
    group[count++] = c - '!';
    if (count == 5) {
      flush(5);
      count = 0;
    }
  }
  // A single leftover digit cannot make a byte.
  if (count == 1) throw EPdfError("Invalid PDF stream: ASCII base-85 data not valid !");
  if (count > 1) flush(count);
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::size_t PdfPredictorRowBytes(const TPdfPredictor& p) {
  // Rounded up to whole bytes, computed in 64 bits. 3 colours of 8 bits over 100 columns give 300
  // bytes; 1 colour of 1 bit over 10 columns gives 2.
  return static_cast<std::size_t>((static_cast<std::uint64_t>(p.colors) * p.bits * p.columns + 7) / 8);
}

TPdfBytes PdfUnpredict(TPdfBytes data, const TPdfPredictor& p) {
  if (p.predictor == 1) return data;  // as they are, without a copy
  if (p.predictor != 2 && (p.predictor < 10 || p.predictor > 15)) {
    throw EPdfError("Unsupported PDF predictor: " + std::to_string(p.predictor));
  }
  // At most 32 colours of at most 16 bits keep a pixel within 64 bytes.
  if (p.colors < 1 || p.colors > 32 || p.columns < 1 ||
      (p.bits != 1 && p.bits != 2 && p.bits != 4 && p.bits != 8 && p.bits != 16)) {
    throw EPdfError("Invalid PDF stream: predictor parameters not valid !");
  }
  const std::size_t row_bytes = PdfPredictorRowBytes(p);
  // Bytes per whole pixel, at least one: the distance a PNG filter looks back.
  const std::size_t pixel_bytes = std::max<std::size_t>(1, (static_cast<std::size_t>(p.colors) * p.bits + 7) / 8);
  TPdfBytes out;
  if (p.predictor >= 10) {
    // Each PNG row is one tag byte plus row_bytes of data; a partial last row is dropped.
    const std::size_t rows = data.size() / (row_bytes + 1);
    out.resize(rows * row_bytes);
    const std::uint8_t* in = data.data();
    for (std::size_t y = 0; y < rows; ++y, in += row_bytes + 1) {
      // The row's own tag picks its filter, whichever of 10 to 15 the parameters name: 0 none, 1
      // left, 2 above, 3 average, 4 Paeth.
      const std::uint8_t tag = in[0];
      std::uint8_t* row = out.data() + y * row_bytes;
      // The first row has nothing above it, which reads as zeros.
      const std::uint8_t* above = y > 0 ? row - row_bytes : nullptr;
      for (std::size_t x = 0; x < row_bytes; ++x) {
        const int a = x >= pixel_bytes ? row[x - pixel_bytes] : 0;
        const int b = above != nullptr ? above[x] : 0;
        const int c = above != nullptr && x >= pixel_bytes ? above[x - pixel_bytes] : 0;
        int predicted = 0;
        switch (tag) {
          case 0:
            break;
          case 1:
            predicted = a;
            break;
          case 2:
            predicted = b;
            break;
          case 3:
            predicted = (a + b) / 2;
            break;
          case 4: {
            const int estimate = a + b - c;
            const int pa = std::abs(estimate - a), pb = std::abs(estimate - b), pc = std::abs(estimate - c);
            // Ties go to left, then above, then upper-left. With a = 10, b = 20, c = 15: estimate
            // 15, pa = 5, pb = 5, pc = 0, so c is chosen.
            predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            break;
          }
          default:
            throw EPdfError("Invalid PDF stream: PNG predictor row tag not valid !");
        }
        // The sum wraps modulo 256.
        row[x] = static_cast<std::uint8_t>(in[1 + x] + predicted);
      }
    }
    return out;
  }
  // TIFF predictor 2: each sample is the difference from the same
  // component of the pixel before it in the row.
  const std::size_t rows = data.size() / row_bytes;
  out.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(rows * row_bytes));
  const std::size_t colors = static_cast<std::size_t>(p.colors);
  const std::size_t samples = colors * static_cast<std::size_t>(p.columns);
  for (std::size_t y = 0; y < rows; ++y) {
    std::uint8_t* row = out.data() + y * row_bytes;
    if (p.bits == 8) {
      // For RGB, byte i adds byte i - 3; the row's first pixel is kept as stored.
      for (std::size_t i = colors; i < samples; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - colors]);
    } else if (p.bits == 16) {
      for (std::size_t i = colors; i < samples; ++i) {
        // 16-bit samples are big-endian, and the sum is cut to 16 bits.
        const unsigned v =
            ((row[2 * i] << 8) | row[2 * i + 1]) + ((row[2 * (i - colors)] << 8) | row[2 * (i - colors) + 1]);
        row[2 * i] = static_cast<std::uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<std::uint8_t>(v);
      }
    } else {
      // Samples under a byte are packed from the most significant bit. Sample i starts at bit i *
      // bits, and each sum is masked to the sample width.
      const unsigned bits = static_cast<unsigned>(p.bits), mask = (1u << bits) - 1;
      auto get = [&](std::size_t i) {
        const std::size_t bit = i * bits;
        return (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
      };
      auto set = [&](std::size_t i, unsigned v) {
        const std::size_t bit = i * bits;
        const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
        row[bit / 8] = static_cast<std::uint8_t>((row[bit / 8] & ~(mask << shift)) | ((v & mask) << shift));
      };
      for (std::size_t i = colors; i < samples; ++i) set(i, get(i) + get(i - colors));
    }
  }
  return out;
}

}  // namespace pictova::imaging
