#pragma once
// Building blocks of UDF 1.50 descriptors (ECMA-167 structures, little-endian):
// descriptor tags with their checksum and CRC, entity identifiers, character
// sets (charspec), OSTA compressed Unicode, dstrings, timestamps and
// allocation descriptors. Callers own zero-filled buffers with room for the
// field being written.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "burner/disc_time.h"

namespace pictova::burner {

// CRC-16-CCITT: polynomial 1021h, initial value 0, no final inversion.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t size);

// Completes the 16-byte tag at the start of `descriptor`: identifier,
// version 2, serial number 1, CRC over the `crc_length` bytes after the tag,
// location, and last the checksum.
void FinishTag(std::uint8_t* descriptor, std::uint16_t identifier, std::uint32_t location,
               std::uint16_t crc_length);

// Entity identifier: flags 0, identifier, suffix bytes.
void PutRegid(std::uint8_t* p, std::string_view identifier, std::initializer_list<std::uint8_t> suffix);
// The implementation identifier this engine writes everywhere.
void PutImplementationId(std::uint8_t* p);

// Character set CS0 "OSTA Compressed Unicode" (64 bytes).
void PutCharspec(std::uint8_t* p);

// OSTA compressed Unicode of `text` with compression id 8 or 16 into `out`
// (room for 1 + 2 x units bytes). Returns the length written, or -1 for any
// other compression id (nothing is written).
int EncodeOstaCompressed(std::u16string_view text, int compression, std::uint8_t* out);

// dstring of `field` bytes holding already encoded bytes (at most field - 1
// of them); the last byte is the length. An empty text leaves the field zero.
void PutDstring(std::uint8_t* p, std::size_t field, const std::uint8_t* encoded, std::size_t length);

// Timestamp (12 bytes): type 1, offset 0 (UTC), no fractions.
void PutUdfTimestamp(std::uint8_t* p, const TCivilTime& t);
// The same for a local time with the UTC offset it was taken at, so a UDF
// reader shows a file the moment its ISO 9660 record gives.
void PutUdfTimestamp(std::uint8_t* p, const TDiscTime& t);

// Long allocation descriptor (16 bytes): length, logical block, partition 0.
void PutLongAd(std::uint8_t* p, std::uint32_t length, std::uint32_t block);

// Short allocation descriptor (8 bytes): length, logical block.
void PutShortAd(std::uint8_t* p, std::uint32_t length, std::uint32_t block);

}  // namespace pictova::burner
