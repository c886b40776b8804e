// Table streams loaded into a table with fields of every common kind (a
// unique key, text, numbers, a date, a BCD value, a boolean and two BLOBs)
// and a secondary index: each input is a stream the cursor checks whole and
// then appends, in plain mode or in copy mode (record numbers, IDs and
// hashes kept). Every outcome must be a result or an engine error, never a
// crash, a hang or a runaway allocation; what a load appended reads back.
//
// Input: one byte of switches (bit 0 copy mode, bit 1 the stream as given;
// otherwise the engine's signature is put in front of it), then the stream.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/core/field_types.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_error.h"

namespace {

using namespace pictova::db;

constexpr std::size_t kMaxInput = 8192;

TFieldDescriptor Field(const char* name, std::uint8_t type, std::uint8_t subtype, std::uint16_t size,
                       std::uint8_t scale = 0) {
  TFieldDescriptor field;
  field.SetName(name);
  field.SetDataType(type);
  field.SetSubtype(subtype);
  field.SetDeclaredSize(size);
  field.SetScale(scale);
  return field;
}

TDataDirectory& Database() {
  static TDataDirectory* database = [] {
    auto* engine = new TDataEngine();
    engine->Activate("vellum.lck");
    return engine->CreateSession()->OpenDirectory("Memory", "", false);
  }();
  return *database;
}

// A fresh, empty table for each input.
void CreatePhotos(TDataCursor& cursor) {
  TIndexSlots slots{};
  slots[0].SetFieldCount(1);
  slots[0].SetFieldNumber(0, 1);
  slots[0].SetUnique(true);
  slots[1].SetName("ByName");
  slots[1].SetFieldCount(1);
  slots[1].SetFieldNumber(0, 2);
  cursor.SetTableName("Photos");
  cursor.CreateTable(
      TTableDefinition{
          {Field("Id", fldInteger, 0, 0), Field("Name", fldString, 0, 16), Field("Score", fldFloat, 0, 0),
           Field("Taken", fldDate, 0, 0), Field("Price", fldBcd, 0, 0, 2), Field("Big", fldLargeInt, 0, 0),
           Field("Flag", fldBoolean, 0, 0), Field("Notes", fldBlob, fldstMemo, 0), Field("Photo", fldBlob, 0, 0)},
          slots,
          1,
          {}},
      true);
}

void ReadBack(TDataCursor& cursor) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  for (const char* index : {"", "ByName"}) {
    cursor.SetIndexName(index);
    cursor.SetToBegin();
    for (int guard = 0; guard < 10000 && cursor.GetNextRecord(record.data()) == crOK; ++guard) {
      for (int field : {8, 9}) {
        bool isNull = true;
        cursor.GetFieldData(field, record.data(), isNull, nullptr);
        if (isNull) continue;
        std::int32_t size = 0;
        cursor.OpenBlob(field, record.data(), false, bomRead, true, size);
        cursor.FreeBlob(field, record.data(), false);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  const bool copyMode = (data[0] & 1) != 0;
  const bool asGiven = (data[0] & 2) != 0;
  TDataDirectory& database = Database();
  std::vector<std::uint8_t> stream;
  if (!asGiven) {
    const TMD5Digest& signature = database.Engine().SignatureDigest();
    stream.assign(signature.begin(), signature.end());
  }
  stream.insert(stream.end(), data + 1, data + size);
  auto* cursor = new TDataCursor(database);
  try {
    CreatePhotos(*cursor);
    cursor->Exclusive = true;
    cursor->Open();
    try {
      cursor->LoadFromStream(stream.data(), static_cast<std::int64_t>(stream.size()), 0, false, copyMode ? 1 : 0);
    } catch (const EVellumEngineError&) {
    }
    ReadBack(*cursor);
  } catch (const EVellumEngineError&) {
  }
  delete cursor;
  return 0;
}
