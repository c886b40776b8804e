/*
 * Reads and writes small TIFF directories held in a memory stream. TTiffDecoder takes the byte
 * order from the first two bytes and the first directory offset from bytes 4..7. ReadDirectory
 * then walks the offset chain to directory n and copies its 12-byte entries, with every read going
 * through Read16 or Read32, which throw when the bytes lie outside the stream. TTiffEncoder writes
 * an 8-byte placeholder header and collects entries between BeginDirectory and WriteDirectory. On
 * the first WriteDirectory it patches the header with that directory's offset, always in
 * little-endian order.
 */
#include "imaging/formats/tiff_directory.h"

#include <unordered_set>

#include "imaging/errors.h"

namespace pictova::imaging {

namespace {

// Little-endian stores, the only byte order the encoder writes.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TTiffDecoder::TTiffDecoder(TMemoryStream& stream) : stream_(stream), start_(stream.Position()) {
  if (stream_.Size() - start_ < 8) throw EZuzezeriError("Invalid TIFF file");
  const std::uint8_t* p = stream_.Memory() + start_;
  // Anything other than "MM" is read as little-endian.
  big_endian_ = p[0] == 'M' && p[1] == 'M';
  first_offset_ = Read32(4);
}

std::uint16_t TTiffDecoder::Read16(std::int64_t at) {
  // at is relative to start_; a negative or out-of-range offset throws rather than read past the
  // data.
  if (at < 0 || start_ + at + 2 > stream_.Size()) throw EZuzezeriError("Invalid TIFF file");
  const std::uint8_t* p = stream_.Memory() + start_ + at;
  return static_cast<std::uint16_t>(big_endian_ ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
}

std::uint32_t TTiffDecoder::Read32(std::int64_t at) {
  if (at < 0 || start_ + at + 4 > stream_.Size()) throw EZuzezeriError("Invalid TIFF file");
  const std::uint8_t* p = stream_.Memory() + start_ + at;
  if (big_endian_) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
  }
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

void TTiffDecoder::ReadDirectory(int n) {
  entries_.clear();
  std::uint32_t offset = first_offset_;
  std::unordered_set<std::uint32_t> seen;
  for (int i = 0;; ++i) {
    // A chain that ends, loops or leaves the data has no directory n.
    if (offset == 0 || i > n || i >= kMaxTiffDirectories || !seen.insert(offset).second ||
        static_cast<std::int64_t>(offset) + 2 > stream_.Size() - start_) {
      throw EZuzezeriError("Invalid TIFF Page Number");
    }
    // count entries of 12 bytes follow the 2-byte count, then the 4-byte next link: at offset 8
    // with 3 entries the link sits at 8+2+36 = 46.
    const std::uint16_t count = Read16(offset);
    const std::int64_t next_at = static_cast<std::int64_t>(offset) + 2 + 12 * static_cast<std::int64_t>(count);
    if (i == n) {
      for (std::uint16_t e = 0; e < count; ++e) {
        const std::int64_t at = static_cast<std::int64_t>(offset) + 2 + 12 * e;
        TTiffDirEntry entry;
        entry.tag = Read16(at);
        entry.type = Read16(at + 2);
        entry.count = Read32(at + 4);
        // A lone SHORT sits in the first two bytes of the value field; everything else reads all
        // four.
        entry.value = entry.type == 3 && entry.count == 1 ? Read16(at + 8) : Read32(at + 8);
        entries_.push_back(entry);
      }
      return;
    }
    const std::uint32_t next = Read32(next_at);
    // Catches a directory that links to itself at once; longer loops are caught by seen on the
    // next pass.
    if (next == offset) throw EZuzezeriError("Invalid TIFF Page Number");
    offset = next;
  }
}

// Returns the first entry with the tag if it appears more than once.
int TTiffDecoder::FindTag(std::uint16_t tag) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].tag == tag) return static_cast<int>(i);
  }
  return -1;
}

std::uint32_t TTiffDecoder::GetTagValue(std::uint16_t tag) const {
  const int i = FindTag(tag);
  if (i < 0) throw EZuzezeriError(FormatMessage("TIFF Tag Not Found: %d", static_cast<long long>(tag)));
  return entries_[static_cast<std::size_t>(i)].value;
}

TTiffEncoder::TTiffEncoder(TMemoryStream& stream) : stream_(stream), start_(stream.Position()) {
  const std::uint8_t placeholder[8] = {};
  stream_.WriteBuffer(placeholder, sizeof placeholder);
}

void TTiffEncoder::BeginDirectory() { entries_.clear(); }

void TTiffEncoder::AddLongTag(std::uint16_t tag, std::uint32_t value) { entries_.push_back({tag, 4, 1, value}); }

void TTiffEncoder::AddShortTag(std::uint16_t tag, std::uint16_t value) { entries_.push_back({tag, 3, 1, value}); }

void TTiffEncoder::WriteDirectory() {
  // Pads by one zero byte so that every directory offset is even.
  if ((stream_.Position() - start_) & 1) {
    const std::uint8_t zero = 0;
    stream_.WriteBuffer(&zero, 1);
  }
  const auto offset = static_cast<std::uint32_t>(stream_.Position() - start_);
  // The trailing 4 bytes, the next-directory link, stay zero.
  std::vector<std::uint8_t> bytes(2 + 12 * entries_.size() + 4);
  Put16(bytes.data(), static_cast<std::uint32_t>(entries_.size()));
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::uint8_t* p = bytes.data() + 2 + 12 * i;
    Put16(p, entries_[i].tag);
    Put16(p + 2, entries_[i].type);
    Put32(p + 4, entries_[i].count);
    Put32(p + 8, entries_[i].value);
  }
  stream_.WriteBuffer(bytes.data(), bytes.size());
  // Only the first directory is linked from the header. The position is restored afterwards, so
  // later writes continue at the end.
  if (directories_++ == 0) {
    const std::int64_t end = stream_.Position();
    std::uint8_t header[8] = {'I', 'I', 42, 0};
    Put32(header + 4, offset);
    stream_.SetPosition(start_);
    stream_.WriteBuffer(header, sizeof header);
    stream_.SetPosition(end);
  }
}

}  // namespace pictova::imaging
