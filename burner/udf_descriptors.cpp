/*
 * Fills the byte fields of UDF descriptors into buffers the caller provides. The descriptor tag
 * gets a CRC from a table built at compile time, and its checksum is computed last over the
 * finished tag. Entity identifiers, charspecs, compressed Unicode, dstrings, timestamps and
 * allocation descriptors are written at fixed offsets, with multi-byte values going through
 * PutLE16 and PutLE32. Text is encoded with EncodeOstaCompressed before PutDstring copies it. A
 * descriptor body must be complete before FinishTag, because the tag's CRC reads that body.
 */
#include "burner/udf_descriptors.h"

#include <array>
#include <cstring>

#include "burner/byte_order.h"

namespace pictova::burner {

namespace {

// Each entry is the CRC of one byte placed in the top of the register and run through eight
// MSB-first steps with polynomial 1021h. For i = 1, the bit reaches 8000h after seven shifts, and
// the eighth step gives 1021h.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : (crc << 1));
    }
    table[static_cast<std::size_t>(i)] = crc;
  }
  return table;
}

constexpr auto kCrcTable = MakeCrcTable();

}  // namespace

std::uint16_t Crc16(const std::uint8_t* data, std::size_t size) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // This is the byte-at-a-time step: the CRC's high byte XOR the next data byte selects a table
    // entry, which is XORed into the CRC shifted left by eight.
    crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ data[i]) & 0xFF]);
  }
  return crc;
}

void FinishTag(std::uint8_t* d, std::uint16_t identifier, std::uint32_t location,
               std::uint16_t crc_length) {
  PutLE16(d + 0, identifier);
  PutLE16(d + 2, 2);
  // Byte 4 is left for the checksum, which can only be summed once all other tag bytes are in
  // place.
  d[5] = 0;
  PutLE16(d + 6, 1);
  // The CRC covers the descriptor body after the tag, so the body must already be written when
  // FinishTag runs.
  PutLE16(d + 8, Crc16(d + 16, crc_length));
  PutLE16(d + 10, crc_length);
  PutLE32(d + 12, location);
  std::uint8_t sum = 0;
  // The checksum is the byte sum modulo 256 of all 16 tag bytes except byte 4 itself.
  for (int i = 0; i < 16; ++i) {
    if (i != 4) sum = static_cast<std::uint8_t>(sum + d[i]);
  }
  d[4] = sum;
}

void PutRegid(std::uint8_t* p, std::string_view identifier, std::initializer_list<std::uint8_t> suffix) {
  p[0] = 0;
  // The identifier is cut to 23 bytes so it never reaches the suffix at byte 24. Shorter
  // identifiers leave the rest of the field at the buffer's zeros.
  std::memcpy(p + 1, identifier.data(), identifier.size() < 23 ? identifier.size() : 23);
  std::size_t i = 24;
  for (std::uint8_t b : suffix) p[i++] = b;
}

void PutImplementationId(std::uint8_t* p) { PutRegid(p, "*DadadeRiroz DiscUDF", {0x06}); }

void PutCharspec(std::uint8_t* p) {
  p[0] = 0;
  static constexpr char kInfo[] = "OSTA Compressed Unicode";
  std::memcpy(p + 1, kInfo, sizeof(kInfo) - 1);
}

int EncodeOstaCompressed(std::u16string_view text, int compression, std::uint8_t* out) {
  if (compression != 8 && compression != 16) return -1;
  int n = 0;
  // The first byte is the compression id. With 16, each unit is written high byte first, so u"AB"
  // gives 5 bytes; with 8, only the low byte of each unit is written.
  out[n++] = static_cast<std::uint8_t>(compression);
  for (char16_t c : text) {
    if (compression == 16) out[n++] = static_cast<std::uint8_t>(c >> 8);
    out[n++] = static_cast<std::uint8_t>(c);
  }
  return n;
}

void PutDstring(std::uint8_t* p, std::size_t field, const std::uint8_t* encoded, std::size_t length) {
  if (length <= 1) return;  // no characters: the field stays zero
  // The length counts the compression id byte and is capped so the field's last byte stays free
  // for it: a 32-byte field holds at most 31 bytes.
  if (length > field - 1) length = field - 1;
  std::memcpy(p, encoded, length);
  p[field - 1] = static_cast<std::uint8_t>(length);
}

void PutUdfTimestamp(std::uint8_t* p, const TCivilTime& t) {
  PutLE16(p + 0, 0x1000);
  PutLE16(p + 2, static_cast<std::uint16_t>(t.year));
  p[4] = t.month;
  p[5] = t.day;
  p[6] = t.hour;
  p[7] = t.minute;
  p[8] = t.second;
  p[9] = 0;
  p[10] = 0;
  p[11] = 0;
}

void PutUdfTimestamp(std::uint8_t* p, const TDiscTime& t) {
  PutUdfTimestamp(p, TCivilTime{t.year, t.month, t.day, t.hour, t.minute, t.second});
  // Type 1 with the offset in minutes east of UTC, a 12-bit two's complement.
  const int minutes = t.gmt_offset * 15;
  PutLE16(p + 0, static_cast<std::uint16_t>(0x1000 | (static_cast<unsigned>(minutes) & 0x0FFF)));
}

void PutLongAd(std::uint8_t* p, std::uint32_t length, std::uint32_t block) {
  PutLE32(p + 0, length);
  PutLE32(p + 4, block);
  PutLE16(p + 8, 0);
}

void PutShortAd(std::uint8_t* p, std::uint32_t length, std::uint32_t block) {
  PutLE32(p + 0, length);
  PutLE32(p + 4, block);
}

}  // namespace pictova::burner
