#pragma once
// One entry of an archive: TZaArchiveItem holds what every archive kind
// knows of an entry; TZaZipItem keeps it in its central directory header,
// which the save writes back (a loaded entry keeps every value it was read
// with; only its disk number start and offset are set anew).

#include <cstdint>
#include <string>

#include "zip/object.h"
#include "zip/zip_format.h"

namespace pictova::zip {

// What the next save does with an item. 0 is never assigned.
enum TZaArchiveAction : std::uint8_t {
  aaNone = 1,        // copied unchanged from the old file
  aaAdd = 2,         // compressed from its disk file
  aaDelete = 3,      // left out, then removed from the list
  aaFreshen = 4,     // compressed again from its disk file
  aaMove = 5,        // copied like aaNone
  aaReplace = 6,     // compressed again from its disk file
  aaStreamAdd = 7    // compressed from a stream the application supplies
};

class TZaArchiveItem : public TObject {
 public:
  virtual std::uint32_t CompressedSize() const { return compressed_size_; }
  virtual std::uint32_t CRC32() const { return crc32_; }
  virtual std::uint32_t ExternalFileAttributes() const { return external_attributes_; }
  // The entry's name as text ("/" separators).
  virtual std::string StoredName() const { return stored_name_; }
  virtual bool IsEncrypted() const { return encrypted_; }
  virtual std::uint16_t LastModFileDate() const { return dos_date_; }
  virtual std::uint16_t LastModFileTime() const { return dos_time_; }
  virtual std::uint32_t UncompressedSize() const { return uncompressed_size_; }

  virtual void SetCompressedSize(std::uint32_t value) { compressed_size_ = value; }
  virtual void SetCRC32(std::uint32_t value) { crc32_ = value; }
  virtual void SetExternalFileAttributes(std::uint32_t value) { external_attributes_ = value; }
  virtual void SetStoredName(const std::string& value) { stored_name_ = value; }
  virtual void SetIsEncrypted(bool value) { encrypted_ = value; }
  virtual void SetLastModFileDate(std::uint16_t value) { dos_date_ = value; }
  virtual void SetLastModFileTime(std::uint16_t value) { dos_time_ = value; }
  virtual void SetUncompressedSize(std::uint32_t value) { uncompressed_size_ = value; }

  // The file on disk the entry is made from.
  std::string DiskFileName;
  TZaArchiveAction Action = aaNone;
  bool Tagged = false;

 protected:
  std::uint32_t compressed_size_ = 0;
  std::uint32_t crc32_ = 0;
  std::uint32_t external_attributes_ = 0;
  std::string stored_name_;
  bool encrypted_ = false;
  std::uint16_t dos_date_ = 0;
  std::uint16_t dos_time_ = 0;
  std::uint32_t uncompressed_size_ = 0;
};

class TZaZipItem : public TZaArchiveItem {
 public:
  // Method 8, flags 0, sizes and CRC 0, no extra field, offset 0.
  TZaZipItem();

  std::uint32_t CompressedSize() const override { return header_.CompressedSize; }
  std::uint32_t CRC32() const override { return header_.CRC32; }
  std::uint32_t ExternalFileAttributes() const override { return header_.ExternalFileAttributes; }
  std::string StoredName() const override;
  bool IsEncrypted() const override { return header_.IsEncrypted(); }
  std::uint16_t LastModFileDate() const override { return header_.LastModFileDate; }
  std::uint16_t LastModFileTime() const override { return header_.LastModFileTime; }
  std::uint32_t UncompressedSize() const override { return header_.UncompressedSize; }

  void SetCompressedSize(std::uint32_t value) override { header_.CompressedSize = value; }
  void SetCRC32(std::uint32_t value) override { header_.CRC32 = value; }
  void SetExternalFileAttributes(std::uint32_t value) override { header_.ExternalFileAttributes = value; }
  // Stores the name's bytes in the header, with general-purpose bit 11 set
  // when they are UTF-8 beyond ASCII; raises EZaException past 65,535.
  void SetStoredName(const std::string& value) override;
  void SetIsEncrypted(bool value) override;
  void SetLastModFileDate(std::uint16_t value) override { header_.LastModFileDate = value; }
  void SetLastModFileTime(std::uint16_t value) override { header_.LastModFileTime = value; }
  void SetUncompressedSize(std::uint32_t value) override;

  std::uint16_t CompressionMethod() const { return header_.CompressionMethod(); }
  void SetCompressionMethod(std::uint16_t value) { header_.SetCompressionMethod(value); }
  std::uint16_t GeneralPurposeBitFlag() const { return header_.GeneralPurposeBitFlag; }
  void SetGeneralPurposeBitFlag(std::uint16_t value) { header_.GeneralPurposeBitFlag = value; }
  std::uint16_t VersionNeededToExtract() const { return header_.VersionNeededToExtract; }
  void SetVersionNeededToExtract(std::uint16_t value) { header_.VersionNeededToExtract = value; }
  std::uint16_t VersionMadeBy() const { return header_.VersionMadeBy; }
  void SetVersionMadeBy(std::uint16_t value) { header_.VersionMadeBy = value; }
  std::uint32_t RelativeOffset() const { return header_.RelativeOffsetOfLocalHeader; }
  void SetRelativeOffset(std::uint32_t value) { header_.RelativeOffsetOfLocalHeader = value; }
  std::uint16_t DiskNumberStart() const { return header_.DiskNumberStart; }
  void SetDiskNumberStart(std::uint16_t value) { header_.DiskNumberStart = value; }
  std::uint16_t InternalFileAttributes() const { return header_.InternalFileAttributes; }
  void SetInternalFileAttributes(std::uint16_t value) { header_.InternalFileAttributes = value; }
  const std::string& ExtraField() const { return header_.ExtraField(); }
  void SetExtraField(const std::string& value) { header_.SetExtraField(value); }
  // The name exactly as stored in the headers.
  const std::string& RawFileName() const { return header_.FileName(); }

  const TZaZipDirectoryFileHeader& DirectoryHeader() const { return header_; }
  // Takes over a header read from a central directory.
  void LoadFromHeader(const TZaZipDirectoryFileHeader& header);
  TZaZipLocalFileHeader MakeLocalHeader() const;

  // The name length the entry's local header in the archive file carries:
  // the central one as loaded or last written (a move renames the entry
  // only in memory until the next save). 0 for an entry not in the file.
  std::size_t NameLengthOnDisk() const { return name_length_on_disk_; }
  // After a save: the local header now carries the current name.
  void WrittenToDisk() { name_length_on_disk_ = header_.FileName().size(); }

 private:
  TZaZipDirectoryFileHeader header_;
  std::size_t name_length_on_disk_ = 0;
};

}  // namespace pictova::zip
