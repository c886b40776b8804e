#pragma once
// The data file of a table (".dat"): the 512-byte data header, one 768-byte
// field descriptor per field, then the physical records numbered from 1.
// TDataFile is its buffered file and TRecord the buffer of one record.
//
// Data header (little-endian):
//   0 change counter          4 reserved            8 version (6)
//   9 signature digest (16)  25 first free record  29 next record number
//  33 last record ID         37 last auto-increment 41 record count
//  45 record length (2)      47 field count (2)    49 BLOB field count (2)
//  51 BLOB block size        55 last BLOB id       59 index page size
//  63 last update (double, days since 30/12/1899 minus 693594)
//  71 description (length byte + 100)             172 encrypted flag
// 173 encrypted password digest (16)              189 locale id
// 193 user major version (2) 195 user minor (2)   197 pending-change flag
// The header is always plain; descriptors and records are enciphered for an
// encrypted table. Record: status (0 active, 1 deleted), next free record,
// record ID, 16-byte record hash, then per field a NULL byte and the value,
// padded to a multiple of 8.
//
// The owner table outlives the file. Descriptors live on the heap from Open
// or SetFieldDefs until Close; pointers handed out stay valid until then.
// Failures raise engine errors with the table's name (12035, 12036, 8961,
// 9477, 9498, 9479, 8962, 9217, 9218).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/storage/blob_file.h"
#include "db/storage/buffered_file.h"
#include "db/storage/definitions_epoch.h"
#include "db/storage/field_descriptor.h"

namespace pictova::db {

class TDataTable;

namespace datahdr {
inline constexpr std::size_t FirstFreeRecord = 25;
inline constexpr std::size_t NextRecordNumber = 29;
inline constexpr std::size_t LastRecordID = 33;
inline constexpr std::size_t LastAutoIncValue = 37;
inline constexpr std::size_t RecordCount = 41;
inline constexpr std::size_t RecordLength = 45;
inline constexpr std::size_t FieldCount = 47;
inline constexpr std::size_t BlobFieldCount = 49;
inline constexpr std::size_t BlobBlockSize = 51;
inline constexpr std::size_t LastBlobID = 55;
inline constexpr std::size_t IndexPageSize = 59;
inline constexpr std::size_t LastUpdate = 63;
inline constexpr std::size_t Description = 71;
inline constexpr std::size_t Encrypted = 172;
inline constexpr std::size_t PasswordDigest = 173;
inline constexpr std::size_t LocaleID = 189;
inline constexpr std::size_t UserMajorVersion = 193;
inline constexpr std::size_t UserMinorVersion = 195;
inline constexpr std::size_t PendingChange = 197;
}  // namespace datahdr

// Record layout.
inline constexpr std::size_t RecordStatusOffset = 0;
inline constexpr std::size_t RecordNextFreeOffset = 1;
inline constexpr std::size_t RecordIDOffset = 5;
inline constexpr std::size_t RecordHashOffset = 9;
inline constexpr std::size_t RecordFieldsOffset = 25;
inline constexpr std::uint8_t rsActive = 0;
inline constexpr std::uint8_t rsDeleted = 1;

inline constexpr int MaxFieldCount = 1024;
inline constexpr int MaxBlobFieldCount = 128;
inline constexpr std::int16_t RecordIDFieldNumber = -1;
inline constexpr std::int16_t RecordHashFieldNumber = -2;
// Days from 1 January of year 1 to 30 December 1899.
inline constexpr double LastUpdateBias = 693594.0;

class TRecord : public TBuffer {
 public:
  explicit TRecord(TBufferedFile& owner) : TBuffer(owner) {}
  TRecord(TBufferedFile& owner, std::uint8_t* area, std::uint32_t size) : TBuffer(owner, area, size) {}

  // Deciphers a copy of the disk image when the table is encrypted.
  void LoadFromBuffer(const std::uint8_t* image) override;
  // The load writes the whole record: only bytes past it are cleared.
  void ClearForLoad(std::uint8_t indexNumber) override;
  // A new record's area is zero from its making.
  void ClearFreshForNewBlock(std::uint8_t /*indexNumber*/) override { SetDirty(false); }
  // Enciphers the image after copying the record into it.
  void SaveToBuffer(std::uint8_t* image) override;

  std::uint8_t GetStatus() const { return Data()[RecordStatusOffset]; }
  void SetStatus(std::uint8_t status);
  // The free chain's next record when deleted, else 0.
  std::int32_t GetNextFreeRecord() const;
  void SetNextFreeRecord(std::int32_t record);
  // As SetNextFreeRecord without marking the record changed.
  void PutNextFreeRecord(std::int32_t record);
  std::int32_t GetRecordID() const;
  void SetRecordID(std::int32_t id);
  const std::uint8_t* GetRecordHash() const { return Data() + RecordHashOffset; }
  void SetRecordHash(const std::uint8_t* hash);
};

class TDataFile : public TBufferedFile {
 public:
  TDataFile(TDataEngine& engine, TDataTable& table);
  ~TDataFile() override;

  // Creates the file: header cleared, version 6, the signature digest,
  // next record number 1, pending change.
  void CreateNew() override;
  // Opens and checks version, digest and field count, finds the password of
  // an encrypted table and reads the descriptors.
  void Open() override;
  void Close() override;

  // Clears the descriptor table and takes `count` copies; 9498 for a 129th
  // BLOB field, 9477 when the record would reach 65535 bytes.
  void SetFieldDefs(int count, const TFieldDescriptor* descriptors);
  // Writes the descriptors when they changed; true when written.
  bool WriteFieldDefs();
  void ReadFieldDefs();
  // Descriptor by position 1..field count, -1 / -2 for the system fields;
  // null otherwise. Inline: every field look-up by name or number walks
  // the descriptors through it.
  const TFieldDescriptor* FieldDef(int position) const { return const_cast<TDataFile*>(this)->Stored(position); }
  // For a writer: the descriptors count as changed.
  TFieldDescriptor* FieldDef(int position) {
    NoteDefinitionsChanged();
    return Stored(position);
  }
  // For a look-up that notes where it found the field (its position, which
  // no key layout reads): the descriptors do not count as changed.
  TFieldDescriptor* FieldDefToNote(int position) { return Stored(position); }
  void MarkFieldDefsChanged() { descriptorsChanged_ = true; }
  bool FieldDefsChanged() const { return descriptorsChanged_; }

  // Header items.
  std::int32_t GetInt32Item(std::size_t offset) const { return GetHeaderInt32(Header(), offset); }
  // Stores and sets the pending-change flag when the value changes.
  void SetInt32Item(std::size_t offset, std::int32_t value);
  std::uint16_t GetUInt16Item(std::size_t offset) const { return GetHeaderUInt16(Header(), offset); }
  void SetUInt16Item(std::size_t offset, std::uint16_t value);
  void SetPendingChange() { Header()[datahdr::PendingChange] = 1; }
  bool IsTableEncrypted() const { return Header()[datahdr::Encrypted] != 0; }
  // A record block's disk image from `length` bytes of record data (at most
  // the block's data size): the bytes, zeros to the block's end, enciphered
  // when the table is encrypted.
  void MakeRecordImage(const std::uint8_t* data, std::size_t length, std::uint8_t* image);

  // TBufferedFile.
  std::unique_ptr<TBuffer> NewBuffer() override;
  [[noreturn]] void RaiseBuffersCorrupt() override;
  void CheckCanGrow() override;
  void IncBlockCount() override;
  std::int32_t GetMaxBufferCount() override;
  std::int32_t GetBufferReserve() override;
  // A record's block is its data; inline and final, as the block count.
  std::uint32_t GetBlockSize() final { return GetUInt16Item(datahdr::RecordLength); }
  std::uint32_t GetBlockDataSize() final { return GetUInt16Item(datahdr::RecordLength); }
  std::int64_t GetHeaderAreaSize() final;
  // Inline and final: asked for every record a cursor reads.
  std::int32_t GetBlockCount() final { return CountBeforeNext(GetInt32Item(datahdr::NextRecordNumber)); }
  int GetRecentSearchDepth() override { return 4; }
  int GetPoolGrowth() override { return 64; }
  std::int32_t GetReadAheadCount(TCursorServices* cursor, int direction) override;
  bool NextReadAheadWanted(TCursorServices* cursor, std::int32_t& blockNumber, std::int32_t last) override;
  // A record's block holds nothing but its data.
  bool SaveFillsBlock() const override { return true; }
  bool LoadCopiesData() const override;
  void AddPendingRegions(std::vector<TFileRegion>& regions) override;
  bool HasPendingWrites() override {
    return (descriptorsChanged_ && !descriptors_.empty()) || TBufferedFile::HasPendingWrites();
  }
  void EmptyFile() override;
  // Stamps the time of the write too.
  void StampHeader() override;
  // The field count the descriptors on disk and the records behind them
  // bear out: the stored count when they do not deny it, another count when
  // they bear it out instead, or -1 when neither holds.
  int BorneOutFieldCount();
  // The BLOB references of the values in the first records (a few dozen
  // values, a few thousand records at most), or none when the header's
  // record layout does not hold: its record length is not the one its
  // descriptors give, or the file is not whole records.
  std::vector<TBlobReference> SampleBlobReferences();
  void VerifyHeader() override;
  bool RepairHeader(TCursorServices* cursor, bool verifyOnly) override;
  // Whether the descriptors' stored offsets and physical sizes, the record
  // length and the file's whole records agree: the layout the records were
  // written by.
  bool StoredLayoutHolds();
  // The declared size that gives a sized field (string, bytes) `physical`
  // bytes in the record, if any within its limit.
  static std::optional<std::uint16_t> DeclaredSizeFor(const TFieldDescriptor& field, std::uint16_t physical);
  std::size_t GetPendingChangeOffset() const override { return datahdr::PendingChange; }

  TDataTable& Table() const { return table_; }

 private:
  void ResetDescriptors();
  TFieldDescriptor* Stored(int position) {
    if (position == RecordIDFieldNumber) return &recordIDField_;
    if (position == RecordHashFieldNumber) return &recordHashField_;
    if (position < 1 || position > static_cast<int>(descriptors_.size())) return nullptr;
    return descriptors_[static_cast<std::size_t>(position - 1)].get();
  }

  TDataTable& table_;
  bool descriptorsChanged_ = false;
  std::vector<std::unique_ptr<TFieldDescriptor>> descriptors_;  // index 0 is position 1
  TFieldDescriptor recordIDField_;
  TFieldDescriptor recordHashField_;
};

}  // namespace pictova::db
