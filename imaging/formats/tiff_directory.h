#pragma once
// TTiffDecoder and TTiffEncoder: the small TIFF directory walker and writer
// that the PDF class uses to take the coded strip out of a TIFF written by
// the TIFF class, and to wrap a PDF image's data as a one-strip TIFF that
// the TIFF class can read.
//
// Both work on a memory stream that the caller owns and keeps alive; the
// TIFF starts at the stream position they were created at. The decoder
// checks every offset and count against the stream's size and follows at
// most kMaxTiffDirectories directories, so a looping or truncated chain is
// an error, never a hang or an over-read. Failures are EZuzezeriError.

#include <cstdint>
#include <vector>

#include "imaging/stream.h"

namespace pictova::imaging {

struct TTiffDirEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint32_t value = 0;
};

inline constexpr int kMaxTiffDirectories = 65535;

class TTiffDecoder {
 public:
  // Reads the byte order, version and first directory offset;
  // EZuzezeriError "Invalid TIFF file" when there are no such 8 bytes.
  explicit TTiffDecoder(TMemoryStream& stream);

  // Loads directory n (from 0); EZuzezeriError "Invalid TIFF Page Number"
  // when the chain has no such directory.
  void ReadDirectory(int n);
  // Entry index of the tag in the loaded directory, or -1.
  int FindTag(std::uint16_t tag) const;
  // The entry's value field (a SHORT of a big-endian file taken from its
  // first two bytes); EZuzezeriError "TIFF Tag Not Found: %d".
  std::uint32_t GetTagValue(std::uint16_t tag) const;
  const std::vector<TTiffDirEntry>& Entries() const { return entries_; }

 private:
  std::uint16_t Read16(std::int64_t at);
  std::uint32_t Read32(std::int64_t at);

  TMemoryStream& stream_;
  std::int64_t start_ = 0;
  bool big_endian_ = false;
  std::uint32_t first_offset_ = 0;
  std::vector<TTiffDirEntry> entries_;
};

class TTiffEncoder {
 public:
  // Notes the position and writes the 8 header bytes as placeholders.
  explicit TTiffEncoder(TMemoryStream& stream);

  void BeginDirectory();
  // Entries are written in the order added; add them in ascending tag order.
  void AddLongTag(std::uint16_t tag, std::uint32_t value);
  void AddShortTag(std::uint16_t tag, std::uint16_t value);
  // Writes the pending entries as a directory at the (word-aligned) stream
  // position; the first one is linked from the header.
  void WriteDirectory();

 private:
  TMemoryStream& stream_;
  std::int64_t start_ = 0;
  std::vector<TTiffDirEntry> entries_;
  int directories_ = 0;
};

}  // namespace pictova::imaging
