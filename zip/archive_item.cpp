/*
 * Keeps a zip entry's values in its central directory header, and also updates the base-class
 * copies of name and size. The local header written for the entry is derived from that central
 * header.
 */
#include "zip/archive_item.h"

#include "zip/names.h"

namespace pictova::zip {

// Method 8 is the default for a new item.
TZaZipItem::TZaZipItem() { header_.SetCompressionMethod(8); }

std::string TZaZipItem::StoredName() const {
  return ZaDecodeStoredName(header_.FileName(), header_.GeneralPurposeBitFlag);
}

void TZaZipItem::SetStoredName(const std::string& value) {
  header_.SetFileName(value);
  stored_name_ = value;
  // Readers take the bytes as UTF-8 only under bit 11; a renamed item keeps
  // the flag in step with its new name.
  header_.GeneralPurposeBitFlag = static_cast<std::uint16_t>((header_.GeneralPurposeBitFlag & ~kZaUtf8NameFlag) |
                                                              ZaNameFlags(value));
}

// Bit 0 of the flags is the zip encryption flag.
void TZaZipItem::SetIsEncrypted(bool value) {
  if (value) {
    header_.GeneralPurposeBitFlag |= 1;
  } else {
    header_.GeneralPurposeBitFlag &= static_cast<std::uint16_t>(~1u);
  }
}

void TZaZipItem::SetUncompressedSize(std::uint32_t value) {
  header_.UncompressedSize = value;
  uncompressed_size_ = value;
}

void TZaZipItem::LoadFromHeader(const TZaZipDirectoryFileHeader& h) {
  header_ = h;
  // Records the loaded name length so a later move is known to differ until the next save.
  name_length_on_disk_ = h.FileName().size();
  stored_name_ = h.FileName();
  uncompressed_size_ = h.UncompressedSize;
  dos_time_ = h.LastModFileTime;
  dos_date_ = h.LastModFileDate;
}

TZaZipLocalFileHeader TZaZipItem::MakeLocalHeader() const {
  TZaZipLocalFileHeader local;
  local.VersionNeededToExtract = header_.VersionNeededToExtract;
  local.GeneralPurposeBitFlag = header_.GeneralPurposeBitFlag;
  // Version made by, attributes, offset and disk number stay central only.
  local.SetRawCompressionMethod(header_.CompressionMethod());
  local.LastModFileTime = header_.LastModFileTime;
  local.LastModFileDate = header_.LastModFileDate;
  local.CRC32 = header_.CRC32;
  local.CompressedSize = header_.CompressedSize;
  local.UncompressedSize = header_.UncompressedSize;
  local.SetFileName(header_.FileName());
  local.SetExtraField(header_.ExtraField());
  return local;
}

}  // namespace pictova::zip
