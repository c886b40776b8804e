/*
 * Turns the 127-byte header of an older table into the current 512-byte data header.
 * ReadShortString copies a length-prefixed field into a local buffer, descrambles it for an
 * encrypted table and rejects a length past the field's limit. ConvertOldDataHeader reads the
 * description, and for an encrypted table the password, this way before writing anything, then
 * zeroes the new header and fills in each item.
 */
#include "db/storage/old_table_header.h"

#include <cstring>

#include "db/core/locale_id.h"
#include "db/core/scramble.h"
#include "db/storage/data_file.h"
#include "db/storage/file_header.h"

namespace pictova::db {

namespace {

// A short string of at most `most` characters at `field`, descrambled first
// in an encrypted table; false when its length byte says more.
bool ReadShortString(const std::uint8_t* field, std::size_t size, std::size_t most, bool scrambled, std::string& text) {
  // Large enough for the widest field here, the 51-byte description; `size` must not exceed 64.
  std::uint8_t bytes[64];
  std::memcpy(bytes, field, size);
  if (scrambled) ScrambleBuffer(bytes, size, OldFormatScrambleFirstSeed, OldFormatScrambleSecondSeed);
  // Checked before the copy, so the text never runs past its field: a description of length 50
  // uses bytes 1 to 50 of its 51.
  if (bytes[0] > most) return false;
  text.assign(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
  return true;
}

}  // namespace

bool ConvertOldDataHeader(const std::uint8_t* old, const std::uint8_t* signature, std::uint8_t* header,
                          std::string& password) {
  namespace o = olddatahdr;
  const bool encrypted = old[o::Encrypted] != 0;
  std::string description;
  password.clear();
  // Both texts are checked before the header is touched, so a false result leaves `header` as it
  // was.
  if (!ReadShortString(old + o::Description, o::DescriptionSize, 50, encrypted, description)) return false;
  if (encrypted && !ReadShortString(old + o::Password, o::PasswordSize, 15, true, password)) return false;

  std::memset(header, 0, FileHeaderSize);
  SetHeaderInt32(header, HeaderChangeCountOffset, GetHeaderInt32(old, o::ChangeCount));
  header[HeaderVersionOffset] = old[HeaderVersionOffset];
  std::memcpy(header + HeaderDigestOffset, signature, 16);
  SetHeaderInt32(header, datahdr::BlobBlockSize, GetHeaderInt32(old, o::BlobBlockSize));
  SetHeaderInt32(header, datahdr::FirstFreeRecord, GetHeaderInt32(old, o::FirstFreeRecord));
  SetHeaderInt32(header, datahdr::NextRecordNumber, GetHeaderInt32(old, o::NextRecordNumber));
  const std::int32_t nextID = GetHeaderInt32(old, o::NextRecordID);
  // The old next record ID serves as both the last record ID and the last auto-increment value.
  SetHeaderInt32(header, datahdr::LastRecordID, nextID);
  SetHeaderInt32(header, datahdr::LastAutoIncValue, nextID);
  SetHeaderUInt16(header, datahdr::RecordLength, GetHeaderUInt16(old, o::RecordLength));
  SetHeaderUInt16(header, datahdr::FieldCount, GetHeaderUInt16(old, o::FieldCount));
  SetHeaderUInt16(header, datahdr::BlobFieldCount, GetHeaderUInt16(old, o::BlobFieldCount));
  SetHeaderInt32(header, datahdr::LastBlobID, GetHeaderInt32(old, o::AutoIncCounter));
  SetHeaderInt32(header, datahdr::IndexPageSize, 4096);
  std::memcpy(header + datahdr::LastUpdate, old + o::LastUpdate, 8);
  // The description goes in unscrambled, length byte first; the password is returned to the caller
  // rather than stored.
  header[datahdr::Description] = static_cast<std::uint8_t>(description.size());
  std::memcpy(header + datahdr::Description + 1, description.data(), description.size());
  header[datahdr::Encrypted] = encrypted ? 1 : 0;
  // Language and sort IDs are joined into a single locale ID by MakeLocaleID.
  SetHeaderInt32(
      header, datahdr::LocaleID,
      static_cast<std::int32_t>(MakeLocaleID(GetHeaderUInt16(old, o::LanguageID), GetHeaderUInt16(old, o::SortID))));
  SetHeaderUInt16(header, datahdr::UserMajorVersion, GetHeaderUInt16(old, o::UserMajorVersion));
  SetHeaderUInt16(header, datahdr::UserMinorVersion, GetHeaderUInt16(old, o::UserMinorVersion));
  return true;
}

}  // namespace pictova::db
