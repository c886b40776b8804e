// Filter texts over a table with indexes of every kind: each input is a
// filter text that the cursor parses, checks, optimises into index key
// ranges where it can and evaluates record by record where it cannot, then
// counts and reads the visible records in index and natural order. Every
// outcome must be a result, an engine error or the evaluator's arithmetic
// error (a result outside its type), never a crash, a hang or an overrun of
// a key buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/core/expressions/exp_math_errors.h"
#include "db/core/field_types.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_error.h"

namespace {

using namespace pictova::db;

constexpr std::size_t kMaxInput = 2048;

TFieldDescriptor Field(const char* name, std::uint8_t type, std::uint8_t subtype, std::uint16_t size) {
  TFieldDescriptor field;
  field.SetName(name);
  field.SetDataType(type);
  field.SetSubtype(subtype);
  field.SetDeclaredSize(size);
  return field;
}

TIndexDescriptor Key(const char* name, std::int16_t field, bool unique, bool descending, bool caseInsensitive) {
  TIndexDescriptor index;
  index.SetName(name);
  index.SetFieldCount(1);
  index.SetFieldNumber(0, field);
  index.SetUnique(unique);
  index.SetFieldDescending(0, descending);
  index.SetCaseInsensitive(caseInsensitive);
  return index;
}

// One engine and an in-memory table for the whole run: Id (primary), Name
// (case-insensitive), Score (descending), Taken (date), Notes (memo).
TDataCursor& Table() {
  static TDataCursor* cursor = [] {
    auto* engine = new TDataEngine();
    engine->Activate("vellum.lck");
    TDataSession* session = engine->CreateSession();
    TDataDirectory* database = session->OpenDirectory("Memory", "", false);
    auto* made = new TDataCursor(*database);
    made->SetTableName("Photos");
    TIndexSlots slots{};
    slots[0] = Key("", 1, true, false, false);
    slots[1] = Key("ByName", 2, false, false, true);
    slots[2] = Key("ByScore", 3, false, true, false);
    slots[3] = Key("ByTaken", 4, false, false, false);
    made->CreateTable(TTableDefinition{{Field("Id", fldInteger, 0, 0), Field("Name", fldString, 0, 16),
                                        Field("Score", fldFloat, 0, 0), Field("Taken", fldDate, 0, 0),
                                        Field("Notes", fldBlob, fldstMemo, 0)},
                                       slots, 3, {}},
                      true);
    made->Exclusive = true;
    made->Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(made->RecordBufferSize()));
    for (std::int32_t n = 1; n <= 60; ++n) {
      made->InitRecordDefaults(record.data());
      made->SetFieldData(1, record.data(), &n);
      const std::string name = (n % 3 == 0 ? "Photo " : "photo ") + std::to_string(n % 11);
      if (n % 7 != 0) made->SetFieldData(2, record.data(), name.c_str());
      const double score = (n % 13) * 1.5 - 4;
      made->SetFieldData(3, record.data(), &score);
      const std::int32_t taken = 730000 + n * 3;
      if (n % 5 != 0) made->SetFieldData(4, record.data(), &taken);
      const std::string notes(static_cast<std::size_t>(n * 7), static_cast<char>('a' + n % 26));
      std::int32_t size = 0;
      made->OpenBlob(5, record.data(), false, bomWrite, false, size);
      made->WriteBlob(5, record.data(), false, static_cast<std::int32_t>(notes.size()), notes.data(), 0);
      made->AppendRecord(record.data(), false, true, false, false, false);
      made->FreeRecordBlobs(record.data());
    }
    return made;
  }();
  return *cursor;
}

void ReadAll(TDataCursor& cursor) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  cursor.SetToBegin();
  for (int guard = 0; guard < 200 && cursor.GetNextRecord(record.data()) == crOK; ++guard) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TDataCursor& cursor = Table();
  TFilter* filter = nullptr;
  try {
    cursor.AddFilter(nullptr, text.c_str(), filter, false, false, true, false, nullptr, false, nullptr);
    cursor.ActivateFilter(filter);
    for (const char* index : {"", "ByName", "ByScore", "ByTaken"}) {
      cursor.SetIndexName(index);
      (void)cursor.GetRecordCount();
      ReadAll(cursor);
    }
    cursor.SetActiveIndex(NaturalOrder);
    ReadAll(cursor);
  } catch (const EVellumEngineError&) {
  } catch (const EMathError&) {
  }
  if (filter != nullptr) cursor.DropFilter(filter);
  cursor.SetIndexName("");
  return 0;
}
