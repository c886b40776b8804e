// Damaged table files: a small sound table (records, a BLOB chain, a
// compressed index page) is made once; each input patches bytes of its
// data, index and BLOB files, and the table is then opened, read record by
// record, page by page and block by block, verified and repaired. Every
// outcome must be a result or an engine error, never a crash, a hang or a
// runaway allocation.
//
// Input: patches, each a file byte (0 data, 1 index, 2 BLOB), a 3-byte
// little-endian offset, a count byte and that many bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/core/field_types.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_error.h"
#include "db/storage/field_sizes.h"
#include "fuzz/db/storage/memory_table_files.h"

namespace {

using namespace pictova::db;
using pictova::db::fuzz::ReadWhole;
using pictova::db::fuzz::WriteMemoryFile;

// Inputs above 4 KiB are skipped; the whole input is patch records, so this bounds how much of the
// table a single run can change.
constexpr std::size_t kMaxInput = 4096;
// The order matches the patch file byte (0 data, 1 index, 2 BLOB) and the order in which BaseFiles
// reads the files back, so files[i] and kNames[i] always name the same file.
const char* const kNames[3] = {"Photos.dat", "Photos.idx", "Photos.blb"};

// Cursor services that only supply what the table calls need: ReadLockAndCheckChanges answers
// false, read-ahead counts return the full ceiling, log lines are dropped and keys compare
// bytewise with memcmp.
class TQuietCursor : public TCursorServices {
 public:
  explicit TQuietCursor(TDataSession* session) : session_(session) {}
  bool ReadLockAndCheckChanges() override { return false; }
  std::int32_t GetReadAheadCount(std::int32_t ceiling, int) override { return ceiling; }
  std::int32_t GetBlobReadAheadCount(std::int32_t ceiling) override { return ceiling; }
  TDataSession* GetSession() override { return session_; }
  void DoLog(const std::string&) override {}
  int CompareKeys(const void* left, const void* right, std::int32_t length) override {
    return std::memcmp(left, right, static_cast<std::size_t>(length));
  }
  std::int32_t GetCurrentKeyLength() override { return 0; }

 private:
  TDataSession* session_;
};

// Lays out Id, Name (12 declared) and Photo one after another from RecordFieldsOffset, each taking
// its physical size plus one byte for its null flag; the fixed offsets BaseFiles writes into
// records (flags at 25, 30 and 44) rely on this layout.
std::vector<TFieldDescriptor> Fields() {
  std::vector<TFieldDescriptor> fields(3);
  const std::uint8_t types[3] = {fldInteger, fldString, fldBlob};
  const char* names[3] = {"Id", "Name", "Photo"};
  std::uint16_t offset = RecordFieldsOffset;
  for (int i = 0; i < 3; ++i) {
    fields[i].SetFieldNumber(static_cast<std::int16_t>(i + 1));
    fields[i].SetName(names[i]);
    fields[i].SetDataType(types[i]);
    fields[i].SetDeclaredSize(i == 1 ? 12 : 0);
    ComputeFieldPhysicalSize(fields[i]);
    fields[i].SetNullOffset(offset);
    offset = static_cast<std::uint16_t>(offset + fields[i].PhysicalSize() + 1);
  }
  return fields;
}

// The sound table's three files, made once.
const std::vector<std::vector<std::uint8_t>>& BaseFiles() {
  // Built in its own engine inside a static initializer, so every input patches the same bytes and
  // the table is created only once per process.
  static const std::vector<std::vector<std::uint8_t>> files = [] {
    TDataEngine engine;
    engine.Activate("vellum.lck");
    TDataSession* session = engine.CreateSession();
    TDataDirectory* database = session->OpenDirectory("Memory", "", false);
    TQuietCursor cursor(session);
    const std::vector<TFieldDescriptor> fields = Fields();
    TTableInfo info;
    info.BlobBlockSize = 64;
    info.IndexPageSize = 1024;
    TIndexDescriptor index;
    index.SetName("ByName");
    index.SetKeySize(14 + 4);
    index.SetCompression(icFull);
    index.SetFieldCount(1);
    index.SetFieldNumber(0, 2);
    TIndexDescriptor indexes[2] = {DefaultPrimaryIndexDescriptor(), index};
    TDataTable* table = database->CreateTable("Photos", "", false, info, 3, fields.data(), 1, indexes, nullptr);
    TPage* page = nullptr;
    // Index slot 1 (ByName) gets page 1 as a root leaf, which the loop fills by hand with one key
    // per record.
    table->GetIndexPage(&cursor, 1, 1, page);
    page->SetPageType(ptRootLeaf);
    for (std::int32_t n = 1; n <= 3; ++n) {
      TRecord* record = nullptr;
      table->GetRecordBuffer(&cursor, n, rdNone, false, record);
      std::uint8_t* data = record->Data();
      record->SetStatus(rsActive);
      record->PutNextFreeRecord(n);
      record->SetRecordID(table->TakeNextRecordID());
      // Each field is its null-flag byte followed by its value: Id at 26, Name at 31.
      data[25] = 1;
      std::memcpy(data + 26, &n, 4);
      data[30] = 1;
      std::memcpy(data + 31, n == 2 ? "Beach" : "Bear", 5);
      // Only record 2 owns a BLOB: a two-block chain whose first block holds 46 bytes and second
      // 14, adding up to the 60 given to SetBlobSize.
      if (n == 2) {
        const std::int32_t id = table->TakeNextBlobID();
        for (std::int32_t b = 1; b <= 2; ++b) {
          TBlock* block = nullptr;
          table->GetBlobBlock(&cursor, b, false, block);
          block->SetPrevBlock(b - 1);
          block->SetNextBlock(b == 1 ? 2 : 0);
          block->SetBlobID(id);
          if (b == 1) block->SetBlobSize(60);
          const std::uint8_t bytes[46] = {'p', 'h', 'o', 't', 'o'};
          block->WriteData(0, b == 1 ? 46 : 14, bytes);
          table->ReleaseBlobBlock(block);
        }
        // Photo field: flag at 44, the first block number (1) at 45 and the BLOB id at 49.
        data[44] = 1;
        const std::int32_t first = 1;
        std::memcpy(data + 45, &first, 4);
        std::memcpy(data + 49, &id, 4);
      }
      table->IncRecordCount();
      // 18 bytes to match the key size 14 + 4: a leading 1, the first 13 name bytes, and the
      // record number in the last byte; taking GetKeyCount as the position puts each key after the
      // earlier ones.
      std::uint8_t key[18] = {1};
      std::memcpy(key + 1, data + 31, 13);
      key[17] = static_cast<std::uint8_t>(n);
      std::int32_t position = page->GetKeyCount();
      page->InsertEntry(key, position);
      page->SetEntryPointer(position, n);
      page->CompressEntry(position, true);
      table->ReleaseRecordBuffer(record);
    }
    table->SetIndexRootPage(1, 1);
    table->ReleaseIndexPage(page);
    table->FlushBuffers(false, false, false, false, false);
    database->CloseTable(table, true, false, false, false);
    // Read only after CloseTable, so the bytes kept are what the table wrote to its files.
    std::vector<std::vector<std::uint8_t>> result;
    for (const char* name : kNames) result.push_back(ReadWhole(engine, name));
    engine.FreeSession(session);
    return result;
  }();
  return files;
}

// Touches every record slot (at most 4096), follows the Photo BLOB chain of each, then reads every
// entry of each index's root page; counts and offsets come from the patched files, so each is
// bounded before use.
void ReadEverything(TDataTable& table, TCursorServices& cursor) {
  const std::int32_t records = table.GetRecordSlotCount();
  const std::int32_t blocks = table.GetBlobBlockCount();
  for (std::int32_t n = 1; n <= records && n <= 4096; ++n) {
    TRecord* record = nullptr;
    table.GetRecordBuffer(&cursor, n, rdForward, true, record);
    const TFieldDescriptor* photo = table.GetFieldDef(3);
    std::int32_t block = 0;
    // The BLOB pointer is read only while field 3 still claims to be a BLOB and its flag plus 8
    // bytes lie inside the record, since a damaged header can move or resize the field.
    if (photo != nullptr && photo->DataType() == fldBlob && table.GetBlobFieldCount() > 0 &&
        photo->NullOffset() + 9u <= static_cast<std::uint32_t>(table.GetPhysicalRecordSize())) {
      std::memcpy(&block, record->Data() + photo->NullOffset() + 1, 4);
    }
    table.ReleaseRecordBuffer(record);
    // A chain never has more links than the file has blocks.
    for (std::int32_t steps = 0; block > 0 && block <= blocks && steps <= blocks; ++steps) {
      TBlock* buffer = nullptr;
      table.GetBlobBlock(&cursor, block, true, buffer);
      std::uint8_t data[65536];
      buffer->ReadData(0, buffer->GetUsedSize(), data);
      block = buffer->GetNextBlock();
      table.ReleaseBlobBlock(buffer);
    }
  }
  const std::int32_t pages = table.GetIndexPageCount();
  // Slots 0 through GetIndexCount, capped below 31; a root outside 1..pages is skipped instead of
  // read.
  for (int slot = 0; slot <= table.GetIndexCount() && slot < 31; ++slot) {
    const std::int32_t root = table.GetIndexRootPage(slot);
    if (root < 1 || root > pages) continue;
    TPage* page = nullptr;
    table.GetIndexPage(&cursor, static_cast<std::uint8_t>(slot), root, page);
    for (std::int32_t i = 1; i <= page->GetKeyCount(); ++i) {
      page->GetEntryKey(i);
      page->GetEntryPointer(i);
    }
    page->GetSubtreeKeyCount();
    table.ReleaseIndexPage(page);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  std::vector<std::vector<std::uint8_t>> files = BaseFiles();
  // Each patch needs its 5 header bytes; a trailing remainder shorter than that is ignored.
  for (std::size_t at = 0; at + 5 <= size;) {
    auto& file = files[data[at] % 3];
    // A 24-bit little-endian offset taken modulo size + 16, so a patch may start up to 15 bytes
    // past the end: for a 4096-byte file, bytes 00 10 00 give 4096, and the file grows with zeros.
    const std::size_t offset = (data[at + 1] | (data[at + 2] << 8) | (data[at + 3] << 16)) % (file.size() + 16);
    // The count is clipped to the input left, so the last patch may be shorter than its count byte
    // says.
    const std::size_t count = std::min<std::size_t>(data[at + 4], size - at - 5);
    at += 5;
    if (offset + count > file.size()) file.resize(offset + count, 0);
    std::memcpy(file.data() + offset, data + at, count);
    at += count;
  }

  TDataEngine engine;
  engine.TableReadLockRetryCount = 0;
  engine.TableWriteLockRetryCount = 0;
  engine.TableTransLockRetryCount = 0;
  engine.Activate("vellum.lck");
  // The patched files must be in the in-memory file system before OpenDirectory and OpenTable look
  // for them.
  for (int i = 0; i < 3; ++i) WriteMemoryFile(engine, kNames[i], files[static_cast<std::size_t>(i)]);
  TDataSession* session = engine.CreateSession();
  TDataDirectory* database = session->OpenDirectory("Memory", "", false);
  TQuietCursor cursor(session);
  // The first pass opens with verification, reads everything and checks headers; the second opens
  // without it, checks headers with true then false and flushes the result.
  for (const bool verify : {true, false}) {
    TDataTable* table = nullptr;
    try {
      table = database->OpenTable("Photos", "", verify, false, false, false, false, false);
      if (verify) ReadEverything(*table, cursor);
      bool blob = false, index = false, dataResult = false;
      table->CheckFileHeaders(&cursor, true, blob, index, dataResult);
      if (!verify) {
        table->CheckFileHeaders(&cursor, false, blob, index, dataResult);
        table->FlushBuffers(false, false, false, false, false);
      }
    } catch (const EVellumEngineError&) {
    }
    // Closing is tried even after an error, and a failure while closing is swallowed so the second
    // pass still runs.
    if (table != nullptr) {
      try {
        database->CloseTable(table, true, false, false, false);
      } catch (const EVellumEngineError&) {
      }
    }
  }
  engine.FreeSession(session);
  return 0;
}
