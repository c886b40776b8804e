// Checks of the data header and field descriptors: the check on opening
// (raises at the first fault) and the check of a table verification or
// repair (logs every fault through the cursor and, when repairing, fixes
// what can be fixed).

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/core/char_classes.h"
#include "db/core/field_types.h"
#include "db/storage/blob_file.h"
#include "db/storage/data_file.h"
#include "db/storage/data_table.h"
#include "db/storage/error_codes.h"
#include "db/storage/field_sizes.h"
#include "db/storage/header_names.h"
#include "db/storage/index_file.h"

namespace pictova::db {

namespace {

constexpr std::size_t MaxFieldNameLength = 60;

std::uint8_t RawNameLength(const TFieldDescriptor& field) { return field.Bytes[TFieldDescriptor::NameOffset]; }

bool IsSizedType(std::uint8_t type) { return type == fldString || type == fldBytes || type == fldVarBytes; }

std::uint16_t SizeLimit(const TFieldDescriptor& field) { return field.Subtype() == fldstWide ? 256 : 512; }

std::int32_t RoundUp8(std::int32_t value) { return (value + 7) / 8 * 8; }

}  // namespace

int TDataFile::BorneOutFieldCount() {
  const int stored = GetUInt16Item(datahdr::FieldCount);
  const std::int64_t size = GetSize();
  const int onDisk = static_cast<int>(std::clamp<std::int64_t>(
      (size - static_cast<std::int64_t>(FileHeaderSize)) / TFieldDescriptor::Size, 0, MaxFieldCount));
  std::vector<std::uint8_t> image(static_cast<std::size_t>(onDisk) * TFieldDescriptor::Size);
  if (!image.empty()) {
    TAccessGuard guard(*this);
    Seek(0, FileHeaderSize);
    Read(image.data(), static_cast<std::int64_t>(image.size()));
  }
  // One cipher stream over all descriptors: a longer image deciphers the
  // same at its start.
  if (IsTableEncrypted() && !image.empty()) {
    table_.DecryptBuffer(image.data(), static_cast<std::uint32_t>(image.size()));
  }
  // Each slot's descriptor as it stands, and the running record offset
  // after it.
  std::vector<TFieldDescriptor> slots(static_cast<std::size_t>(onDisk));
  std::vector<std::int32_t> ends{RecordFieldsOffset};
  for (int i = 0; i < onDisk; ++i) {
    TFieldDescriptor& field = slots[static_cast<std::size_t>(i)];
    std::memcpy(field.Bytes, image.data() + static_cast<std::size_t>(i) * TFieldDescriptor::Size,
                TFieldDescriptor::Size);
    ComputeFieldPhysicalSize(field);
    ends.push_back(ends.back() + field.PhysicalSize() + 1);
  }
  // A slot that holds field `position`'s descriptor rather than record
  // bytes.
  const auto looksLike = [&](int position) {
    if (position < 1 || position > onDisk) return false;
    const TFieldDescriptor& field = slots[static_cast<std::size_t>(position - 1)];
    return field.FieldNumber() == position && field.DataType() != 0;
  };
  // A count is borne out when whole records of the length its descriptors
  // give fill the file after its header area, and the stored record length
  // or the next record number agrees.
  const auto borneOut = [&](int count) {
    if (count < 1 || count > onDisk) return false;
    const std::int64_t length = RoundUp8(ends[static_cast<std::size_t>(count)]);
    const std::int64_t area = static_cast<std::int64_t>(FileHeaderSize) + std::int64_t{TFieldDescriptor::Size} * count;
    if (size < area || (size - area) % length != 0) return false;
    return GetUInt16Item(datahdr::RecordLength) == length ||
           GetInt32Item(datahdr::NextRecordNumber) == (size - area) / length + 1;
  };
  // Where the record length divides a descriptor's length, one more
  // descriptor's worth of records fills the file exactly as well: the
  // stored count's last slot must hold a field too, by its number or by the
  // offset its record layout gives it (either may be what was damaged).
  const auto lastLooksLikeField = [&](int count) {
    if (count < 1 || count > onDisk) return false;
    const TFieldDescriptor& field = slots[static_cast<std::size_t>(count - 1)];
    return field.FieldNumber() == count || field.NullOffset() == ends[static_cast<std::size_t>(count - 1)];
  };
  // Descriptors going on past a count cut them off: only the whole run of
  // them can be the table.
  const auto wholeRun = [&](int from) {
    int last = from;
    while (looksLike(last + 1)) ++last;
    return looksLike(last) && borneOut(last) ? last : -1;
  };
  // The run of descriptors past `from` that each hold their field's number
  // and the place the layout gives it, when whole records of their length
  // fill the file: what record bytes hardly ever look like.
  const auto laidOutRun = [&](int from) {
    int last = from - 1;
    while (looksLike(last + 1) &&
           slots[static_cast<std::size_t>(last)].NullOffset() == ends[static_cast<std::size_t>(last)]) {
      ++last;
    }
    if (last < from) return -1;
    const std::int64_t length = RoundUp8(ends[static_cast<std::size_t>(last)]);
    const std::int64_t area = static_cast<std::int64_t>(FileHeaderSize) + std::int64_t{TFieldDescriptor::Size} * last;
    return size >= area && (size - area) % length == 0 ? last : -1;
  };
  int count = -1;
  if (borneOut(stored) && lastLooksLikeField(stored)) {
    // A count cut short with its record length fills the file too; the
    // descriptors after it deny it when their whole run is borne out, or
    // laid out as fields one after another (the same damage may have
    // taken the next record number too).
    int longer = looksLike(stored + 1) ? wholeRun(stored + 1) : -1;
    if (longer < 0 && looksLike(stored + 1)) longer = laidOutRun(stored + 1);
    count = longer > 0 ? longer : stored;
  } else if (stored == 0 || looksLike(stored + 1)) {
    count = wholeRun(stored + 1);
  } else {
    // A count past the descriptors: the last one the records bear out.
    for (int last = std::min(stored - 1, onDisk); last >= 1 && count < 0; --last) {
      if (looksLike(last) && !looksLike(last + 1) && borneOut(last)) count = last;
    }
    // Nothing denies the count: the descriptor checks mend what they can.
    if (count < 0) count = stored;
  }
  return count;
}

std::vector<TBlobReference> TDataFile::SampleBlobReferences() {
  constexpr std::size_t MostReferences = 64;
  constexpr std::int64_t MostRecords = 4096;
  std::vector<TBlobReference> references;
  const std::int64_t length = GetUInt16Item(datahdr::RecordLength);
  std::int64_t offset = RecordFieldsOffset;
  std::vector<std::size_t> fields;
  for (const auto& field : descriptors_) {
    if (field->DataType() == fldBlob) fields.push_back(field->NullOffset());
    offset += field->PhysicalSize() + 1;
  }
  const std::int64_t area = GetSize() - GetHeaderAreaSize();
  if (fields.empty() || length == 0 || RoundUp8(static_cast<std::int32_t>(offset)) != length || area < 0 ||
      area % length != 0) {
    return references;
  }
  std::vector<std::uint8_t> record(static_cast<std::size_t>(length));
  const std::int64_t records = std::min(area / length, MostRecords);
  for (std::int64_t slot = 0; slot < records && references.size() < MostReferences; ++slot) {
    SeekAndRead(GetHeaderAreaSize() + slot * length, record.data(), length);
    if (IsTableEncrypted()) table_.DecryptBuffer(record.data(), static_cast<std::uint32_t>(length));
    if (record[RecordStatusOffset] != rsActive) continue;
    for (const std::size_t field : fields) {
      // The NULL byte, the first block and the identifier.
      if (field + 9 > record.size() || record[field] == 0) continue;
      const std::int32_t first = GetHeaderInt32(record.data(), field + 1);
      if (first != 0) references.push_back({first, GetHeaderInt32(record.data(), field + 5)});
    }
  }
  return references;
}

bool TDataFile::StoredLayoutHolds() {
  std::int64_t offset = RecordFieldsOffset;
  for (const auto& field : descriptors_) {
    if (field->NullOffset() != offset) return false;
    offset += field->PhysicalSize() + 1;
  }
  const std::int64_t length = GetUInt16Item(datahdr::RecordLength);
  const std::int64_t area = GetSize() - GetHeaderAreaSize();
  return !descriptors_.empty() && length > 0 && RoundUp8(static_cast<std::int32_t>(offset)) == length && area >= 0 &&
         area % length == 0;
}

std::optional<std::uint16_t> TDataFile::DeclaredSizeFor(const TFieldDescriptor& field, std::uint16_t physical) {
  if (!IsSizedType(field.DataType())) return std::nullopt;
  std::uint32_t declared = physical;
  if (field.DataType() == fldString) {
    if (physical == 0) return std::nullopt;
    declared = physical - 1;
    if (field.Subtype() == fldstWide) {
      if (declared % 2 != 0) return std::nullopt;
      declared /= 2;
    }
  }
  if (declared == 0 || declared > SizeLimit(field)) return std::nullopt;
  return static_cast<std::uint16_t>(declared);
}

void TDataFile::VerifyHeader() {
  const TDefinitionsChange change;
  const TLocaleID locale = static_cast<TLocaleID>(GetInt32Item(datahdr::LocaleID));
  if (locale != 0 && !engine_.IsValidLocaleID(locale)) RaiseFileError(errLocaleNotAvailable);

  std::set<std::string> names;
  std::set<std::int16_t> numbers;
  std::int32_t offset = RecordFieldsOffset;
  int blobFields = 0;
  for (std::size_t i = 0; i < descriptors_.size(); ++i) {
    TFieldDescriptor& field = *descriptors_[i];
    if (field.DataType() == fldBlob) ++blobFields;
    ComputeFieldPhysicalSize(field);
    InitFieldPhysicalScale(field);
    const std::string name = field.Name();
    if (RawNameLength(field) == 0 || !IsIdentStartChar(name[0]) || RawNameLength(field) > MaxFieldNameLength) {
      RaiseFileError(errHeaderCorrupt);
    }
    if (!names.insert(HeaderNameKey(name)).second || !numbers.insert(field.FieldNumber()).second) {
      RaiseFileError(errHeaderCorrupt);
    }
    if (field.DataType() == 0) RaiseFileError(errHeaderCorrupt);
    if (IsSizedType(field.DataType())) {
      if (field.DeclaredSize() > SizeLimit(field)) RaiseFileError(errHeaderCorrupt);
    } else if (field.DeclaredSize() != 0) {
      RaiseFileError(errHeaderCorrupt);
    }
    if (!IsValidDefaultValueText(field.DefaultValue(), field.DataType()) ||
        !IsValidDefaultValueText(field.MinValue(), field.DataType()) ||
        !IsValidDefaultValueText(field.MaxValue(), field.DataType())) {
      RaiseFileError(errHeaderCorrupt);
    }
    if (field.Scale() != 0 && field.DataType() != fldBcd) RaiseFileError(errHeaderCorrupt);
    if (field.NullOffset() != offset) RaiseFileError(errHeaderCorrupt);
    if (field.FieldNumber() != static_cast<std::int32_t>(i + 1)) RaiseFileError(errHeaderCorrupt);
    offset += field.PhysicalSize() + 1;
  }
  const std::int32_t recordLength = GetUInt16Item(datahdr::RecordLength);
  if (RoundUp8(offset) != recordLength || recordLength == 0) RaiseFileError(errHeaderCorrupt);
  // The count decides whether the BLOB file is opened and written at all.
  if (GetUInt16Item(datahdr::BlobFieldCount) != blobFields) RaiseFileError(errHeaderCorrupt);
  // The sizes the index and BLOB files are read by.
  if (!TIndexFile::IsValidIndexPageSize(table_.GetIndexPageSize())) RaiseFileError(errHeaderCorrupt);
  if (GetUInt16Item(datahdr::BlobFieldCount) > 0 && !TBlobFile::IsValidBlobBlockSize(table_.GetBlobBlockSize())) {
    RaiseFileError(errHeaderCorrupt);
  }

  const std::int64_t size = GetSize();
  const std::int64_t headerArea = GetHeaderAreaSize();
  std::int64_t records = 0;
  if (size > headerArea) {
    if ((size - headerArea) % recordLength != 0) RaiseFileError(errHeaderCorrupt);
    records = (size - headerArea) / recordLength;
    if (GetInt32Item(datahdr::NextRecordNumber) != records + 1) RaiseFileError(errHeaderCorrupt);
    const std::int32_t firstFree = GetInt32Item(datahdr::FirstFreeRecord);
    if (firstFree < 0 || firstFree > records) RaiseFileError(errHeaderCorrupt);
  } else {
    CheckBlockCountMatchesFile();
  }
  // Each record counted lives in a slot of its own.
  const std::int32_t count = GetInt32Item(datahdr::RecordCount);
  if (count < 0 || count > records) RaiseFileError(errHeaderCorrupt);
}

bool TDataFile::RepairHeader(TCursorServices* cursor, bool verifyOnly) {
  const TDefinitionsChange change;
  bool sound = true;
  const auto log = [&](const std::string& text) {
    sound = false;
    if (cursor != nullptr) cursor->DoLog(text);
  };
  // Verification logs the text as it is; a repair adds what it did.
  const auto fixed = [&](const std::string& text) { log(verifyOnly ? text : text + ", error fixed"); };

  // Every later check trusts the field count: a damaged one would cut the
  // descriptors it leaves out, and the records with them. It is mended only
  // to a count the descriptors and the records bear out; otherwise the
  // repair stops before it changes anything.
  const int count = BorneOutFieldCount();
  if (count < 0) {
    log(verifyOnly ? "Invalid field count in table header"
                   : "Invalid field count in table header, error cannot be fixed");
    if (!verifyOnly) RaiseFileError(errHeaderCorrupt);
  } else if (count != GetUInt16Item(datahdr::FieldCount)) {
    fixed("Invalid field count in table header");
    if (!verifyOnly) {
      SetHeaderUInt16(Header(), datahdr::FieldCount, static_cast<std::uint16_t>(count));
      ReadFieldDefs();
    }
  }

  // The records were written by the layout the descriptors store: each
  // field's physical size and offset, and the record length. When these
  // agree with each other and with the file, a type or size that would give
  // another layout is what was damaged: the size is mended to fit the
  // layout, a type cannot be, and the records are never laid out anew (nor
  // the file cut) on its word.
  const bool layoutHolds = StoredLayoutHolds();
  bool unfixable = false;
  const auto logUnknownType = [&](const std::string& name) {
    log("Invalid field data type (Unknown) for field " + name +
        (verifyOnly ? " in table header" : " in table header, error cannot be fixed"));
  };
  std::set<std::string> names;
  std::int32_t offset = RecordFieldsOffset;
  int blobFields = 0;
  for (std::size_t i = 0; i < descriptors_.size(); ++i) {
    TFieldDescriptor& field = *descriptors_[i];
    const std::string number = std::to_string(field.FieldNumber());
    const std::uint16_t storedPhysical = field.PhysicalSize();
    ComputeFieldPhysicalSize(field);
    InitFieldPhysicalScale(field);
    if (RawNameLength(field) == 0) {
      fixed("Invalid field name (blank) for field # " + number + " in table header");
      if (!verifyOnly) field.SetName("Repaired_Fld" + number);
    }
    if (RawNameLength(field) != 0 && !IsIdentStartChar(field.Name()[0])) {
      fixed("Invalid field name (first character) for field " + field.Name() + " in table header");
      if (!verifyOnly) field.SetName(PrefixedHeaderName("_", field.Name(), MaxFieldNameLength));
    }
    if (RawNameLength(field) > MaxFieldNameLength) {
      fixed("Invalid field name (too long) for field " + field.Name() + " in table header");
      if (!verifyOnly) field.SetName(field.Name());
    }
    if (!names.insert(HeaderNameKey(field.Name())).second) {
      fixed("Invalid field name (duplicate) for field " + field.Name() + " in table header");
      if (!verifyOnly) {
        // The number alone in front would start the name with a digit.
        field.SetName(UniqueHeaderName("_" + number, field.Name(), MaxFieldNameLength, names));
        names.insert(HeaderNameKey(field.Name()));
      }
    }
    const std::string name = field.Name();
    bool keptLayout = false;
    if (layoutHolds && field.PhysicalSize() != storedPhysical && field.DataType() != 0) {
      keptLayout = true;
      const std::optional<std::uint16_t> fitting = DeclaredSizeFor(field, storedPhysical);
      if (fitting) {
        log("Invalid field length for field " + name + " in table header (" + std::to_string(field.DeclaredSize()) +
            (verifyOnly ? ")" : "), error fixed"));
        field.SetDeclaredSize(*fitting);
        ComputeFieldPhysicalSize(field);
      } else {
        logUnknownType(name);
        unfixable = true;
      }
    }
    if (field.DataType() == 0) logUnknownType(name);
    if (IsSizedType(field.DataType())) {
      const std::string size = std::to_string(field.DeclaredSize());
      if (field.DeclaredSize() > SizeLimit(field)) {
        log("Invalid field length for field " + name + " in table header (" + size +
            (verifyOnly ? ")" : "), error fixed"));
        if (!verifyOnly) {
          field.SetDeclaredSize(SizeLimit(field));
          ComputeFieldPhysicalSize(field);
        }
      } else if (field.DeclaredSize() == 0) {
        log("Invalid field length for field " + name + " in table header (0" +
            (verifyOnly ? ")" : "), error cannot be fixed"));
      }
    } else if (field.DeclaredSize() != 0) {
      fixed("Invalid field length for field " + name + " in table header");
      if (!verifyOnly) {
        field.SetDeclaredSize(0);
        ComputeFieldPhysicalSize(field);
      }
    }
    if (!IsValidDefaultValueText(field.DefaultValue(), field.DataType())) {
      fixed("Invalid default value for field " + name + " in table header");
      if (!verifyOnly) field.SetDefaultValue("");
    }
    if (!IsValidDefaultValueText(field.MinValue(), field.DataType())) {
      fixed("Invalid minimum value for field " + name + " in table header");
      if (!verifyOnly) field.SetMinValue("");
    }
    if (!IsValidDefaultValueText(field.MaxValue(), field.DataType())) {
      fixed("Invalid maximum value for field " + name + " in table header");
      if (!verifyOnly) field.SetMaxValue("");
    }
    if (field.Scale() != 0 && field.DataType() != fldBcd) {
      fixed("Invalid field decimals for field " + name + " in table header");
      if (!verifyOnly) {
        field.SetScale(0);
        InitFieldPhysicalScale(field);
      }
    }
    if (field.NullOffset() != offset) {
      fixed("Invalid field offset for field " + name + " in table header");
      if (!verifyOnly) field.SetNullOffset(static_cast<std::uint16_t>(offset));
    }
    if (field.FieldNumber() != static_cast<std::int32_t>(i + 1)) {
      fixed("Invalid field number for field " + name + " in table header");
      if (!verifyOnly) field.SetFieldNumber(static_cast<std::int16_t>(i + 1));
    }
    if (field.DataType() == fldBlob) ++blobFields;
    offset += (keptLayout ? storedPhysical : field.PhysicalSize()) + 1;
  }
  // Nothing is changed: the records cannot be read by any layout the
  // descriptors give.
  if (unfixable && !verifyOnly) RaiseFileError(errHeaderCorrupt);

  std::int32_t recordLength = GetUInt16Item(datahdr::RecordLength);
  if (RoundUp8(offset) != recordLength) {
    fixed("Invalid physical record length in table header");
    if (!verifyOnly) {
      recordLength = RoundUp8(offset);
      SetHeaderUInt16(Header(), datahdr::RecordLength, static_cast<std::uint16_t>(recordLength));
    }
  }
  std::int64_t size = GetSize();
  const std::int64_t headerArea = GetHeaderAreaSize();
  std::int64_t records = 0;
  if (recordLength > 0 && size > headerArea) {
    const std::int64_t remainder = (size - headerArea) % recordLength;
    if (remainder != 0) {
      fixed("Physical records not aligned on even record size boundaries");
      if (!verifyOnly) {
        CutFileAt(size - remainder);
        size -= remainder;
      }
    }
    records = (size - headerArea) / recordLength;
  }
  if (GetInt32Item(datahdr::NextRecordNumber) != records + 1) {
    fixed("Physical record count not correct");
    if (!verifyOnly) SetHeaderInt32(Header(), datahdr::NextRecordNumber, static_cast<std::int32_t>(records + 1));
  }
  const std::int32_t firstFree = GetInt32Item(datahdr::FirstFreeRecord);
  if (firstFree < 0 || firstFree > records) {
    fixed("Invalid next free record pointer");
    if (!verifyOnly) SetHeaderInt32(Header(), datahdr::FirstFreeRecord, 0);
  }
  if (GetUInt16Item(datahdr::BlobFieldCount) != blobFields) {
    fixed("Invalid BLOB field count in table header");
    if (!verifyOnly) SetHeaderUInt16(Header(), datahdr::BlobFieldCount, static_cast<std::uint16_t>(blobFields));
  }
  if (!verifyOnly) {
    Header()[HeaderVersionOffset] = CurrentTableVersion;
    SetHeaderInt32(Header(), datahdr::FirstFreeRecord, 0);
    SetPendingChange();
    descriptorsChanged_ = true;
  }
  return sound;
}

}  // namespace pictova::db
