#pragma once
// Data headers of the older table formats (versions 1 to 5). Such a table
// keeps a header of 127 bytes at the start of its data file (integers
// little-endian; the version byte at offset 8, as in every format):
//    0 change counter (4)       4 BLOB block size (4)     8 version (1)
//    9 first free record (4)   13 next record number (4) 17 next record ID (4)
//   21 record length (2)       23 field count (2)        25 BLOB field count (2)
//   27 last update (8)         35 description, short string of at most 50
//   86 encrypted (1)           87 password, short string of at most 15
//  103 language id (2)        105 sort id (2)           107 user major version (2)
//  109 user minor version (2) 112 auto-increment counter (4)
// In an encrypted table the description's and the password's fields (each
// whole, length byte first) are stored scrambled (ScrambleBuffer) with the
// seeds below. Only the header is read here: the older record, index and
// BLOB layouts are not.

#include <cstdint>
#include <string>

namespace pictova::db {

inline constexpr std::size_t OldDataHeaderSize = 127;
inline constexpr std::uint8_t OldFormatScrambleFirstSeed = 0x5C;
inline constexpr std::uint8_t OldFormatScrambleSecondSeed = 0xC3;

namespace olddatahdr {
inline constexpr std::size_t ChangeCount = 0;
inline constexpr std::size_t BlobBlockSize = 4;
inline constexpr std::size_t FirstFreeRecord = 9;
inline constexpr std::size_t NextRecordNumber = 13;
inline constexpr std::size_t NextRecordID = 17;
inline constexpr std::size_t RecordLength = 21;
inline constexpr std::size_t FieldCount = 23;
inline constexpr std::size_t BlobFieldCount = 25;
inline constexpr std::size_t LastUpdate = 27;
inline constexpr std::size_t Description = 35;
inline constexpr std::size_t DescriptionSize = 51;
inline constexpr std::size_t Encrypted = 86;
inline constexpr std::size_t Password = 87;
inline constexpr std::size_t PasswordSize = 16;
inline constexpr std::size_t LanguageID = 103;
inline constexpr std::size_t SortID = 105;
inline constexpr std::size_t UserMajorVersion = 107;
inline constexpr std::size_t UserMinorVersion = 109;
inline constexpr std::size_t AutoIncCounter = 112;
}  // namespace olddatahdr

inline bool IsOldTableVersion(std::uint8_t version) { return version >= 1 && version <= 5; }

// The current 512-byte data header an older one stands for: its items moved
// to their places, `signature` (16 bytes) as the signature digest, the index
// page size 4096, every other item 0 (the record count and the password
// digest among them). `password` gets the old header's password (empty for
// a table that is not encrypted). False when a text is longer than its
// field holds (a damaged header).
bool ConvertOldDataHeader(const std::uint8_t* old, const std::uint8_t* signature, std::uint8_t* header,
                          std::string& password);

}  // namespace pictova::db
