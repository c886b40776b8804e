// Damaged tables through the cursor: a sound table (records in a two-level
// primary index, a compressed non-unique index, BLOB chains of several
// blocks, text-index parameters) is made once; each input patches bytes of
// its data, index and BLOB files, and a cursor then opens the table, reads
// it in natural and in index order with its BLOBs, searches it, and appends,
// changes and deletes a record. Every outcome must be a result or an engine
// error, never a crash, a hang or a runaway allocation.
//
// Input: patches, each a file byte (0 data, 1 index, 2 BLOB), a 3-byte
// little-endian offset, a count byte and that many bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/core/field_types.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_error.h"
#include "db/storage/engine_file.h"
#include "fuzz/db/storage/memory_table_files.h"

namespace {

using namespace pictova::db;
using pictova::db::fuzz::ReadWhole;
using pictova::db::fuzz::WriteMemoryFile;

// Larger inputs are skipped, which bounds the number of patches per run.
constexpr std::size_t kMaxInput = 4096;
// The names are ordered by file byte: 0 data, 1 index, 2 BLOB.
const char* const kNames[3] = {"Photos.dat", "Photos.idx", "Photos.blb"};
// This is the record count of the sound table; the read loops allow four times as many steps.
constexpr int kRecords = 80;

TFieldDescriptor Field(const char* name, std::uint8_t type, std::uint16_t size) {
  TFieldDescriptor field;
  field.SetName(name);
  field.SetDataType(type);
  field.SetDeclaredSize(size);
  return field;
}

void PutInt(TDataCursor& cursor, std::vector<std::uint8_t>& record, int field, std::int32_t value) {
  cursor.SetFieldData(field, record.data(), &value);
}

// The sound table's three files, made once.
const std::vector<std::vector<std::uint8_t>>& BaseFiles() {
  // The files are built once per process by their own engine; each input patches a copy, never
  // these bytes.
  static const std::vector<std::vector<std::uint8_t>> files = [] {
    TDataEngine engine;
    engine.Activate("vellum.lck");
    TDataSession* session = engine.CreateSession();
    TDataDirectory* database = session->OpenDirectory("Memory", "", false);
    const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger, 0), Field("Name", fldString, 12),
                                               Field("Photo", fldBlob, 0)};
    // Slot 0 keys Id, slot 1 (ByName, fully compressed) keys Name, and the TextIndex slot is set
    // on Name as well.
    TIndexSlots slots{};
    slots[0].SetFieldCount(1);
    slots[0].SetFieldNumber(0, 1);
    slots[1].SetName("ByName");
    slots[1].SetCompression(icFull);
    slots[1].SetFieldCount(1);
    slots[1].SetFieldNumber(0, 2);
    slots[TextIndex].SetFieldCount(1);
    slots[TextIndex].SetFieldNumber(0, 2);
    TTableOptions options;
    // Small index pages and BLOB blocks let 80 records make a deeper index and multi-block chains;
    // the largest BLOB, 260 bytes for record 80, spans more than one 64-byte block.
    options.IndexPageSize = 1024;
    options.BlobBlockSize = 64;
    auto* cursor = new TDataCursor(*database);
    cursor->SetTableName("Photos");
    cursor->CreateTable(TTableDefinition{{fields.begin(), fields.end()}, slots, 1, options}, true);
    cursor->Exclusive = true;
    cursor->Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordBufferSize()));
    // Ids are 3, 6, … 240, and names cycle through "photo 0" to "photo 6", so ByName holds
    // duplicates. Every fourth record gets a BLOB of 20 + 3n bytes, all equal to n (record 4 gets
    // 32 bytes of value 4).
    for (int n = 1; n <= kRecords; ++n) {
      cursor->InitRecordDefaults(record.data());
      PutInt(*cursor, record, 1, n * 3);
      const std::string name = "photo " + std::to_string(n % 7);
      cursor->SetFieldData(2, record.data(), name.c_str());
      if (n % 4 == 0) {
        std::int32_t size = 0;
        cursor->OpenBlob(3, record.data(), false, bomWrite, false, size);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(20 + n * 3), static_cast<std::uint8_t>(n));
        cursor->WriteBlob(3, record.data(), false, static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
      }
      cursor->AppendRecord(record.data(), false, true, false, false, false);
      cursor->FreeAllBlobs(true);
    }
    delete cursor;
    std::vector<std::vector<std::uint8_t>> result;
    // The files are read in kNames order, so a patch's file byte indexes this vector.
    for (const char* name : kNames) result.push_back(ReadWhole(engine, name));
    engine.FreeSession(session);
    return result;
  }();
  return files;
}

// Runs one step and swallows its engine error, so a failing read still lets the later steps run.
void Quietly(void (*work)(TDataCursor&), TDataCursor& cursor) {
  try {
    work(cursor);
  } catch (const EVellumEngineError&) {
  }
}

void ReadAll(TDataCursor& cursor) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  cursor.SetToBegin();
  // The step limit (320) ends the walk even if damaged links loop. Each record with a non-null
  // Photo field has its BLOB opened, read whole and freed.
  for (int steps = 0; steps < 4 * kRecords && cursor.GetNextRecord(record.data()) == crOK; ++steps) {
    bool isNull = true;
    cursor.GetFieldData(3, record.data(), isNull, nullptr);
    if (isNull) continue;
    std::int32_t size = 0;
    cursor.OpenBlob(3, record.data(), false, bomRead, true, size);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0) cursor.ReadBlob(3, record.data(), false, size, bytes.data(), 0);
    cursor.FreeBlob(3, record.data(), false);
  }
  for (int steps = 0; steps < 4 * kRecords && cursor.GetPriorRecord(record.data()) == crOK; ++steps) {
  }
}

void Search(TDataCursor& cursor) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  // Ids 3 and 60 are stored, 61 lies between two stored Ids, and 240 is the last.
  for (std::int32_t key : {3, 60, 61, 240}) {
    cursor.InitRecordDefaults(record.data());
    PutInt(cursor, record, 1, key);
    cursor.FindRecordByKey(record.data(), record.data());
  }
  cursor.SetToRecNo(kRecords / 2);
  cursor.GetRecNo();
  cursor.GetStopWords();
}

// Id 1000 is not in the sound table; once the new record is current it is changed, and then the
// first record in order is deleted.
void Write(TDataCursor& cursor) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  cursor.InitRecordDefaults(record.data());
  PutInt(cursor, record, 1, 1000);
  cursor.SetFieldData(2, record.data(), "new photo");
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  if (cursor.GetCurRecord(record.data(), true) == crOK) {
    cursor.SetFieldData(2, record.data(), "changed");
    cursor.ModifyRecord(record.data(), true, true, false);
  }
  cursor.SetToBegin();
  if (cursor.GetNextRecord(record.data()) == crOK) cursor.DeleteRecord(record.data(), true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  // Each input gets a fresh copy, so patches never carry over to the next run.
  std::vector<std::vector<std::uint8_t>> files = BaseFiles();
  // Each patch is five header bytes followed by its data: 4, 0x10, 0x02, 0x00, 2, 0xAA, 0xBB
  // writes 0xAA 0xBB to the index file (4 % 3 = 1) at offset 528. Bytes past a file's end are
  // consumed but dropped, and a tail shorter than five bytes is ignored.
  for (std::size_t at = 0; at + 5 <= size;) {
    const std::size_t file = data[at] % 3;
    const std::size_t offset = data[at + 1] | (data[at + 2] << 8) | (data[at + 3] << 16);
    const std::size_t count = data[at + 4];
    at += 5;
    for (std::size_t i = 0; i < count && at < size; ++i, ++at) {
      if (offset + i < files[file].size()) files[file][offset + i] = data[at];
    }
  }
  // Each input gets its own engine, and the patched files go into memory before the cursor opens
  // them.
  TDataEngine engine;
  engine.Activate("vellum.lck");
  TDataSession* session = engine.CreateSession();
  TDataDirectory* database = session->OpenDirectory("Memory", "", false);
  for (int i = 0; i < 3; ++i) WriteMemoryFile(engine, kNames[i], files[static_cast<std::size_t>(i)]);
  auto* cursor = new TDataCursor(*database);
  // Open may fail on damaged files; this outer catch lets the cursor and session still be
  // released.
  try {
    cursor->SetTableName("Photos");
    cursor->Open();
    Quietly(ReadAll, *cursor);
    Quietly(
        [](TDataCursor& c) {
          c.SwitchIndex(NaturalOrder);
          ReadAll(c);
        },
        *cursor);
    Quietly(
        [](TDataCursor& c) {
          c.SetIndexName("ByName");
          ReadAll(c);
        },
        *cursor);
    Quietly(
        [](TDataCursor& c) {
          c.SetIndexName("");
          Search(c);
        },
        *cursor);
    // The writes come after the reads, and the last read walks the table they changed.
    Quietly(Write, *cursor);
    Quietly(ReadAll, *cursor);
  } catch (const EVellumEngineError&) {
  }
  delete cursor;
  engine.FreeSession(session);
  return 0;
}
