/*
 * Reads and writes the fixed-layout zip records in little-endian byte order, and finds and walks
 * the central directory of an existing file. Each SaveToStream builds its whole record in a Writer
 * buffer and hands it to the stream in one WriteBuffer call. The length fields written come from
 * the string sizes, which the setters limit to 65,535 bytes. Loading reads fields at fixed offsets
 * through Get16 and Get32. ZaFindEndOfCentralDirectory gives the end record's position, the caller
 * loads the footer there, and ZaReadCentralDirectory uses that footer's offset and size to parse
 * each central header from one buffer.
 */
#include "zip/zip_format.h"

#include <algorithm>
#include <cstring>

#include "zip/exceptions.h"
#include "zip/stream.h"

namespace pictova::zip {

namespace {

// Assembles little-endian values: bytes 0x34, 0x12 give 0x1234. Get32 does the same over four
// bytes, lowest first.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Collects one record in memory so that each SaveToStream reaches the stream as a single write of
// the finished bytes.
class Writer {
 public:
  // Low byte first, matching the zip format's little-endian fields.
  void U16(std::uint16_t v) {
    b_.push_back(static_cast<std::uint8_t>(v));
    b_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  // Low half first, so 0x12345678 becomes the bytes 0x78, 0x56, 0x34, 0x12.
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  // Copies the raw bytes with no length prefix; the matching length field has to be written
  // earlier.
  void Bytes(const std::string& s) { b_.insert(b_.end(), s.begin(), s.end()); }
  void To(TStream& stream) const { stream.WriteBuffer(b_.data(), static_cast<std::int64_t>(b_.size())); }

 private:
  std::vector<std::uint8_t> b_;
};

// The fields that the local and the central header share, in their order,
// from the version needed to extract up to the extra field's length.
void WriteSharedFields(Writer& w, const TZaZipFileHeader& h) {
  w.U16(h.VersionNeededToExtract);
  w.U16(h.GeneralPurposeBitFlag);
  w.U16(h.CompressionMethod());
  w.U16(h.LastModFileTime);
  w.U16(h.LastModFileDate);
  w.U32(h.CRC32);
  w.U32(h.CompressedSize);
  w.U32(h.UncompressedSize);
  // The lengths are taken from the current string sizes, so they always agree with the name and
  // extra bytes written after the fixed part.
  w.U16(h.FileNameLength());
  w.U16(h.ExtraFieldLength());
}

// The zip length fields are 16 bits wide. Rejecting longer strings here keeps the static_cast in
// the length getters from truncating.
void CheckFieldLength(const std::string& value, const char* what) {
  if (value.size() > 0xFFFF) {
    throw EZaException(std::string("Zip ") + what + " longer than 65,535 bytes");
  }
}

}  // namespace

void TZaZipFileHeader::SetFileName(const std::string& value) {
  CheckFieldLength(value, "entry name");
  file_name_ = value;
}

void TZaZipFileHeader::SetExtraField(const std::string& value) {
  CheckFieldLength(value, "extra field");
  extra_field_ = value;
}

// Writes the fixed 30-byte part (signature plus shared fields), then the name and the extra field.
void TZaZipLocalFileHeader::SaveToStream(TStream& stream) const {
  Writer w;
  w.U32(kZaLocalFileHeaderSignature);
  WriteSharedFields(w, *this);
  w.Bytes(file_name_);
  w.Bytes(extra_field_);
  w.To(stream);
}

void TZaZipDirectoryFileHeader::SetFileComment(const std::string& value) {
  CheckFieldLength(value, "entry comment");
  file_comment_ = value;
}

std::uint32_t TZaZipDirectoryFileHeader::LoadFromBuffer(const std::uint8_t* p, std::size_t available) {
  // The fixed part must be present before any offset into it is read.
  if (available < kZaCentralHeaderSize) throw EZaZipInvalid();
  Signature = Get32(p);
  // IsValid compares the value with the central-header signature that the constructor set as
  // expected.
  if (!IsValid()) throw EZaZipInvalid();
  VersionMadeBy = Get16(p + 4);
  VersionNeededToExtract = Get16(p + 6);
  GeneralPurposeBitFlag = Get16(p + 8);
  // Stored exactly as read, without the 7-bit mask that SetCompressionMethod applies.
  compression_method_ = Get16(p + 10);
  LastModFileTime = Get16(p + 12);
  LastModFileDate = Get16(p + 14);
  CRC32 = Get32(p + 16);
  CompressedSize = Get32(p + 20);
  UncompressedSize = Get32(p + 24);
  // n, m and k are the name, extra-field and comment lengths; each is at most 65,535.
  const std::size_t n = Get16(p + 28);
  const std::size_t m = Get16(p + 30);
  const std::size_t k = Get16(p + 32);
  DiskNumberStart = Get16(p + 34);
  InternalFileAttributes = Get16(p + 36);
  ExternalFileAttributes = Get32(p + 38);
  RelativeOffsetOfLocalHeader = Get32(p + 42);
  // Example: n = 10, m = 0 and k = 4 give 60 bytes. With only 55 bytes available the header
  // overruns and is rejected, so the assigns below never read past the buffer.
  const std::size_t total = kZaCentralHeaderSize + n + m + k;
  if (total > available) throw EZaZipInvalid();
  const char* text = reinterpret_cast<const char*>(p + kZaCentralHeaderSize);
  file_name_.assign(text, n);
  extra_field_.assign(text + n, m);
  file_comment_.assign(text + n + m, k);
  // The returned size lets the caller step to the next header. It is at most 46 + 3 × 65,535, so
  // it fits in 32 bits.
  return static_cast<std::uint32_t>(total);
}

void TZaZipDirectoryFileHeader::LoadFromStream(TStream& stream) {
  std::vector<std::uint8_t> buf(kZaCentralHeaderSize);
  // The fixed part is read first because the three variable lengths sit inside it, at offsets 28,
  // 30 and 32.
  if (stream.Read(buf.data(), kZaCentralHeaderSize) != kZaCentralHeaderSize) throw EZaZipInvalid();
  // Checked here as well, so that no variable part is read for bytes that are not a central
  // header.
  if (Get32(buf.data()) != kZaCentralFileHeaderSignature) throw EZaZipInvalid();
  const std::size_t rest = std::size_t{Get16(buf.data() + 28)} + Get16(buf.data() + 30) + Get16(buf.data() + 32);
  buf.resize(kZaCentralHeaderSize + rest);
  if (stream.Read(buf.data() + kZaCentralHeaderSize, static_cast<std::int64_t>(rest)) != static_cast<std::int64_t>(rest)) {
    throw EZaZipInvalid();
  }
  // The buffer now holds exactly one whole header, so the size checks there pass and only the
  // parse remains.
  LoadFromBuffer(buf.data(), buf.size());
}

void TZaZipDirectoryFileHeader::SaveToStream(TStream& stream) const {
  Writer w;
  w.U32(kZaCentralFileHeaderSignature);
  // VersionMadeBy comes before the shared fields. The comment length and the remaining
  // central-only fields follow them.
  w.U16(VersionMadeBy);
  WriteSharedFields(w, *this);
  w.U16(FileCommentLength());
  w.U16(DiskNumberStart);
  w.U16(InternalFileAttributes);
  w.U32(ExternalFileAttributes);
  w.U32(RelativeOffsetOfLocalHeader);
  w.Bytes(file_name_);
  w.Bytes(extra_field_);
  w.Bytes(file_comment_);
  w.To(stream);
}

void TZaZipDirectoryFileFooter::SetZipfileComment(const std::string& value) {
  CheckFieldLength(value, "archive comment");
  comment_ = value;
}

void TZaZipDirectoryFileFooter::Clear() {
  // Resets the footer to an empty record that still carries the end signature.
  Signature = kZaEndOfCentralDirSignature;
  NumberOfThisDisk = DiskWithStartOfCentralDir = EntriesOnThisDisk = TotalEntries = 0;
  CentralDirSize = CentralDirOffset = 0;
  comment_.clear();
}

void TZaZipDirectoryFileFooter::LoadFromStream(TStream& stream) {
  std::uint8_t b[kZaEndRecordSize];
  // A short read means the fixed 22-byte record does not fit in the stream.
  if (stream.Read(b, kZaEndRecordSize) != kZaEndRecordSize) throw EZaZipInvalid();
  Signature = Get32(b);
  if (Signature != kZaEndOfCentralDirSignature) throw EZaZipInvalid();
  NumberOfThisDisk = Get16(b + 4);
  DiskWithStartOfCentralDir = Get16(b + 6);
  EntriesOnThisDisk = Get16(b + 8);
  TotalEntries = Get16(b + 10);
  CentralDirSize = Get32(b + 12);
  CentralDirOffset = Get32(b + 16);
  const std::uint16_t k = Get16(b + 20);
  std::string comment(k, '\0');
  // A comment shorter than its stated length throws before comment_ is changed.
  if (stream.Read(comment.data(), k) != k) throw EZaZipInvalid();
  comment_ = comment;
}

void TZaZipDirectoryFileFooter::SaveToStream(TStream& stream) const {
  Writer w;
  w.U32(kZaEndOfCentralDirSignature);
  w.U16(NumberOfThisDisk);
  w.U16(DiskWithStartOfCentralDir);
  w.U16(EntriesOnThisDisk);
  w.U16(TotalEntries);
  w.U32(CentralDirSize);
  w.U32(CentralDirOffset);
  // Cannot truncate, because SetZipfileComment limits the comment to 65,535 bytes.
  w.U16(static_cast<std::uint16_t>(comment_.size()));
  w.Bytes(comment_);
  w.To(stream);
}

void TZaZipDataDescriptor::SaveToStream(TStream& stream) const {
  Writer w;
  // These are the 12 bytes of kZaDataDescriptorSize, written with no leading signature.
  w.U32(CRC32);
  w.U32(CompressedSize);
  w.U32(UncompressedSize);
  w.To(stream);
}

std::int64_t ZaFindEndOfCentralDirectory(TStream& stream) {
  const std::int64_t here = stream.Position();
  const std::int64_t size = stream.Size();
  // The stream is too small to hold even an empty end record.
  if (size < kZaEndRecordSize) return -1;
  std::uint8_t tail[kZaEndRecordSize];
  stream.SetPosition(size - kZaEndRecordSize);
  // Fast path for an archive with no comment: the record then fills the last 22 bytes and its
  // comment length is 0.
  if (stream.Read(tail, kZaEndRecordSize) == kZaEndRecordSize && Get32(tail) == kZaEndOfCentralDirSignature &&
      Get16(tail + 20) == 0) {
    return size - kZaEndRecordSize;
  }
  // Backwards, in passes that double up to 64 KB; consecutive passes overlap
  // by a whole record so that none is cut in two.
  const std::int64_t largest = std::min<std::int64_t>(size, 65536);
  std::int64_t length = std::min<std::int64_t>(512, largest);
  std::int64_t pass_end = size;
  std::vector<std::uint8_t> buf;
  for (;;) {
    // Each pass reads up to `length` bytes ending at pass_end, clamped at the start of the file.
    const std::int64_t start = std::max<std::int64_t>(0, pass_end - length);
    const std::int64_t n = pass_end - start;
    buf.resize(static_cast<std::size_t>(n));
    stream.SetPosition(start);
    // A short read also ends the search as not found.
    if (stream.Read(buf.data(), n) != n) break;
    // Scans from the end towards the start, so the candidate nearest the end of the file wins. A
    // buffer shorter than 22 bytes skips the scan.
    for (std::int64_t i = n - kZaEndRecordSize; i >= 0; --i) {
      const std::uint8_t* p = buf.data() + i;
      if (Get32(p) != kZaEndOfCentralDirSignature) continue;
      // These are the bytes after the fixed record. A candidate is accepted only if its stated
      // comment length fits in them. Example: in a 100-byte file, a signature at 60 leaves 18
      // bytes, so a comment length above 18 rejects it.
      const std::int64_t after = size - (start + i + kZaEndRecordSize);
      if (after >= Get16(p + 20)) return start + i;
    }
    // The whole file has been searched.
    if (start == 0) break;
    // The next pass ends 22 bytes into the region just scanned, so a record that straddles the
    // boundary between passes is read whole.
    pass_end = start + kZaEndRecordSize;
    // Passes grow as 512, 1024, 2048 … bytes, never longer than 65,536 or the file.
    length = std::min(length * 2, largest);
  }
  stream.SetPosition(here);
  return -1;
}

void ZaReadCentralDirectory(TStream& stream, const TZaZipDirectoryFileFooter& footer, std::int64_t end_position,
                            const std::function<void(std::unique_ptr<TZaZipDirectoryFileHeader>)>& on_header) {
  const std::uint64_t offset = footer.CentralDirOffset;
  const std::uint64_t size = footer.CentralDirSize;
  // The directory must end at or before the end record. The uint64 sum keeps offset + size from
  // wrapping. A negative end_position means no end record was found.
  if (end_position < 0 || offset + size > static_cast<std::uint64_t>(end_position)) throw EZaZipInvalid();
  // Every header takes at least 46 bytes: a count the size cannot hold is corrupt.
  if (std::uint64_t{footer.TotalEntries} * kZaCentralHeaderSize > size) throw EZaZipInvalid();
  // Read whole, so that each header is parsed from memory under LoadFromBuffer's bounds checks.
  std::vector<std::uint8_t> dir(static_cast<std::size_t>(size));
  stream.SetPosition(static_cast<std::int64_t>(offset));
  if (stream.Read(dir.data(), static_cast<std::int64_t>(size)) != static_cast<std::int64_t>(size)) throw EZaZipInvalid();
  std::size_t pos = 0;
  std::uint32_t count = 0;
  while (pos < dir.size()) {
    auto header = std::make_unique<TZaZipDirectoryFileHeader>();
    // LoadFromBuffer throws on an overrun, so pos never passes dir.size(). Each step advances pos
    // by at least 46 bytes.
    pos += header->LoadFromBuffer(dir.data() + pos, dir.size() - pos);
    // A local header lies before the directory; its fixed part and data too.
    if (header->DiskNumberStart != 0 ||
        std::uint64_t{header->RelativeOffsetOfLocalHeader} + kZaLocalHeaderSize + header->CompressedSize > offset) {
      throw EZaZipInvalid();
    }
    ++count;
    on_header(std::move(header));
  }
  // The number of parsed headers must equal the footer's count. A mismatch throws only after
  // on_header has already received every parsed header.
  if (count != footer.TotalEntries) throw EZaZipInvalid();
}

}  // namespace pictova::zip
