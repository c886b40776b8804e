#pragma once
// The records of a zip file (PKWARE .ZIP application note, no ZIP64): local
// and central headers, data descriptor and end of central directory, all
// little-endian; the search for the end record and the bounds-checked
// reader of a central directory.
//
// Loading raises EZaZipInvalid for a wrong signature or for lengths,
// offsets or counts that do not fit inside the file; read errors of the
// stream propagate. Writing checks that names and fields fit their 16-bit
// lengths (EZaException) before anything is written.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>


namespace pictova::zip {

class TStream;

inline constexpr std::uint32_t kZaLocalFileHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t kZaCentralFileHeaderSignature = 0x02014B50;
inline constexpr std::uint32_t kZaEndOfCentralDirSignature = 0x06054B50;
inline constexpr std::uint32_t kZaSpanningSignature = 0x08074B50;
inline constexpr std::uint32_t kZaAltSpanningSignature = 0x30304B50;  // "PK00"

inline constexpr std::uint32_t kZaLocalHeaderSize = 30;
inline constexpr std::uint32_t kZaCentralHeaderSize = 46;
inline constexpr std::uint32_t kZaEndRecordSize = 22;
inline constexpr std::uint32_t kZaDataDescriptorSize = 12;
// The zip format's smallest piece of a split archive.
inline constexpr std::uint32_t kZaSmallestSpan = 65536;

class TZaZipFileHeader {
 public:
  explicit TZaZipFileHeader(std::uint32_t expected_signature)
      : ExpectedSignature(expected_signature), Signature(expected_signature) {}
  virtual ~TZaZipFileHeader() = default;

  std::uint32_t ExpectedSignature;
  std::uint32_t Signature;
  std::uint16_t VersionNeededToExtract = 0;
  std::uint16_t GeneralPurposeBitFlag = 0;
  std::uint16_t LastModFileTime = 0;
  std::uint16_t LastModFileDate = 0;
  std::uint32_t CRC32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;

  std::uint16_t CompressionMethod() const { return compression_method_; }
  // Keeps the low 7 bits of the value.
  void SetCompressionMethod(std::uint16_t value) { compression_method_ = value & 0x7F; }
  // Copies a method read from a file unchanged.
  void SetRawCompressionMethod(std::uint16_t value) { compression_method_ = value; }
  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& value);
  const std::string& ExtraField() const { return extra_field_; }
  void SetExtraField(const std::string& value);
  std::uint16_t FileNameLength() const { return static_cast<std::uint16_t>(file_name_.size()); }
  std::uint16_t ExtraFieldLength() const { return static_cast<std::uint16_t>(extra_field_.size()); }

  bool IsEncrypted() const { return (GeneralPurposeBitFlag & 1) != 0; }
  bool IsValid() const { return Signature == ExpectedSignature; }

 protected:
  std::uint16_t compression_method_ = 0;
  std::string file_name_;
  std::string extra_field_;
};

class TZaZipLocalFileHeader : public TZaZipFileHeader {
 public:
  TZaZipLocalFileHeader() : TZaZipFileHeader(kZaLocalFileHeaderSignature) {}
  std::uint32_t HeaderSize() const { return kZaLocalHeaderSize + FileNameLength() + ExtraFieldLength(); }
  void SaveToStream(TStream& stream) const;
};

class TZaZipDirectoryFileHeader : public TZaZipFileHeader {
 public:
  TZaZipDirectoryFileHeader() : TZaZipFileHeader(kZaCentralFileHeaderSignature) {}

  std::uint16_t VersionMadeBy = 20;
  std::uint16_t DiskNumberStart = 0;
  std::uint16_t InternalFileAttributes = 0;
  std::uint32_t ExternalFileAttributes = 0;
  std::uint32_t RelativeOffsetOfLocalHeader = 0;

  const std::string& FileComment() const { return file_comment_; }
  void SetFileComment(const std::string& value);
  std::uint16_t FileCommentLength() const { return static_cast<std::uint16_t>(file_comment_.size()); }
  std::uint32_t HeaderSize() const {
    return kZaCentralHeaderSize + FileNameLength() + ExtraFieldLength() + FileCommentLength();
  }

  // Parses one header from `data` (at most `available` bytes); returns its
  // size. EZaZipInvalid for a wrong signature or a header that overruns.
  std::uint32_t LoadFromBuffer(const std::uint8_t* data, std::size_t available);
  // Reads one header at the stream's position (EZaZipInvalid as above).
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

 private:
  std::string file_comment_;
};

class TZaZipDirectoryFileFooter {
 public:
  std::uint32_t Signature = kZaEndOfCentralDirSignature;
  std::uint16_t NumberOfThisDisk = 0;
  std::uint16_t DiskWithStartOfCentralDir = 0;
  std::uint16_t EntriesOnThisDisk = 0;
  std::uint16_t TotalEntries = 0;
  std::uint32_t CentralDirSize = 0;
  std::uint32_t CentralDirOffset = 0;

  const std::string& ZipfileComment() const { return comment_; }
  void SetZipfileComment(const std::string& value);
  std::uint32_t RecordSize() const { return kZaEndRecordSize + static_cast<std::uint32_t>(comment_.size()); }
  void Clear();
  // Reads the record at the stream's position; EZaZipInvalid when its
  // signature is wrong or its comment runs past the stream's end.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

 private:
  std::string comment_;
};

class TZaZipDataDescriptor {
 public:
  std::uint32_t CRC32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
  void SaveToStream(TStream& stream) const;
};

// Position of the end record in the stream, or -1 (the stream's position is
// then restored).
std::int64_t ZaFindEndOfCentralDirectory(TStream& stream);

// Reads the central directory of a single-file archive whose end record is
// `footer` (found at `end_position`), checking every offset and length
// against the file before use. Each header goes to `on_header` in order.
void ZaReadCentralDirectory(TStream& stream, const TZaZipDirectoryFileFooter& footer, std::int64_t end_position,
                            const std::function<void(std::unique_ptr<TZaZipDirectoryFileHeader>)>& on_header);

}  // namespace pictova::zip
