// A write that fails part way (a failing compression hook, a full table, a
// damaged index page, a failed read) inside a transaction leaves the table
// as it was before that write: the writes before and after it in the same
// transaction stand, the transaction commits or rolls back cleanly, the
// same write done again once the fault is gone goes through, verification
// finds what it found before, and a fresh session reads the same rows.

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include "cursor_test_access.h"
#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/core/os_errors.h"
#include "db/core/os_layer.h"
#include "db/storage/data_table.h"
#include "db/storage/error_codes.h"
#include "db/storage/index_file.h"

namespace pictova::db::cursor_test {
namespace {

bool compressFails = false;

// The engine's own compression, or a failure while `compressFails`.
void CompressOrFail(void*, const void* data, std::uint32_t size, int, std::vector<std::uint8_t>& out) {
  if (compressFails) throw std::runtime_error("no room");
  // Stored as it is: the decompression hook below gives it back.
  out.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
}

void Uncompress(void*, const void* data, std::uint32_t size, std::vector<std::uint8_t>& out) {
  out.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
}

// Fails every read of an index file (".idx") while armed.
class TIndexReadFaults : public TSuffixWatchingOSLayer {
 public:
  TIndexReadFaults() : TSuffixWatchingOSLayer(".idx") {}
  bool Armed = false;

  std::int64_t ReadFile(TFileHandle handle, void* buffer, std::int64_t count) override {
    if (Armed && Watched(handle)) {
      OSSetLastError(EIO);
      return -1;
    }
    return target().ReadFile(handle, buffer, count);
  }
};

struct TRow {
  std::string Name;
  std::string Memo;
  std::vector<std::uint8_t> Photo;
  bool operator==(const TRow&) const = default;
};
using TRows = std::map<std::int32_t, TRow>;

std::vector<std::uint8_t> Bytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed * 17) % 251);
  return bytes;
}

std::vector<std::uint8_t> AsBytes(const std::string& text) { return {text.begin(), text.end()}; }

enum TFault { fHook, fTableFull, fDamagedPage, fReadError };
enum TWrite { wAppend, wModify, wDelete };

struct TFailureCase {
  const char* Name;
  TFault Fault;
  TWrite Write;
  std::uint32_t Code;
  // Whether the same write goes through once the fault is gone.
  bool Redone;
};

const TFailureCase FailureCases[] = {
    {"a failing compression hook on an append", fHook, wAppend, errCompress, true},
    {"a failing compression hook on a change", fHook, wModify, errCompress, true},
    {"a full BLOB file on an append", fTableFull, wAppend, errTableFull, false},
    {"a full BLOB file on a change", fTableFull, wModify, errTableFull, false},
    {"a damaged index page on an append", fDamagedPage, wAppend, errPageBuffersCorrupt, false},
    {"a damaged index page on a change", fDamagedPage, wModify, errPageBuffersCorrupt, false},
    {"a damaged index page on a delete", fDamagedPage, wDelete, errPageBuffersCorrupt, false},
    {"a failed index read on an append", fReadError, wAppend, errReadError, true},
    {"a failed index read on a change", fReadError, wModify, errReadError, true},
    {"a failed index read on a delete", fReadError, wDelete, errReadError, true},
};

constexpr int kRows = 12;

class FailedWriteTest : public TCursorFixture {
 protected:
  void SetUp() override {
    TCursorFixture::SetUp();
    engine_->SetCompressEvent(nullptr, CompressOrFail);
    engine_->SetDecompressEvent(nullptr, Uncompress);
    compressFails = false;
  }

  // Id (primary), Name (a second index), Memo (compressed), Photo.
  void CreateNotes(const std::string& table) {
    TFieldDescriptor memo = Field("Memo", fldBlob, fldstMemo);
    memo.SetCompressionLevel(6);
    TTableOptions options;
    options.BlobBlockSize = 1024;
    CreateTable(table,
                {Field("Id", fldInteger), Field("Name", fldString, 0, 20), memo, Field("Photo", fldBlob, fldstGraphic)},
                {Index("", {{1}}, true), Index("ByName", {{2}}, false)}, options);
    TDataCursor& cursor = NewCursor(table);
    cursor.Open();
    database_->StartTransaction(nullptr);
    for (std::int32_t id = 1; id <= kRows; ++id) {
      TRow row{"name " + std::to_string(id), "memo of " + std::to_string(id), {}};
      if (id % 2 == 0) row.Photo = Bytes(1500 + 100 * static_cast<std::size_t>(id), static_cast<std::uint32_t>(id));
      Append(cursor, id, row);
    }
    database_->Commit(true, true);
    Drop(cursor);
  }

  static TRows BaseRows() {
    TRows rows;
    for (std::int32_t id = 1; id <= kRows; ++id) {
      TRow row{"name " + std::to_string(id), "memo of " + std::to_string(id), {}};
      if (id % 2 == 0) row.Photo = Bytes(1500 + 100 * static_cast<std::size_t>(id), static_cast<std::uint32_t>(id));
      rows[id] = row;
    }
    return rows;
  }

  static void Fill(TDataCursor& cursor, std::vector<std::uint8_t>& record, std::int32_t id, const TRow& row) {
    SetInt(cursor, record, 1, id);
    SetText(cursor, record, 2, row.Name);
    PutBlob(cursor, record, 3, AsBytes(row.Memo));
    if (row.Photo.empty()) {
      SetNull(cursor, record, 4);
    } else {
      PutBlob(cursor, record, 4, row.Photo);
    }
  }

  void Append(TDataCursor& cursor, std::int32_t id, const TRow& row) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    Fill(cursor, record, id, row);
    cursor.AppendRecord(record.data(), true, true, false, false, false);
    cursor.FreeRecordBlobs(record.data());
  }

  // Places the cursor on the record of `id` and begins an edit of it.
  std::vector<std::uint8_t> Edit(TDataCursor& cursor, std::int32_t id) {
    std::vector<std::uint8_t> probe = NewRecord(cursor);
    SetInt(cursor, probe, 1, id);
    std::vector<std::uint8_t> record(probe.size());
    EXPECT_TRUE(cursor.FindRecordByKey(probe.data(), record.data()));
    EXPECT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
    return record;
  }

  void Modify(TDataCursor& cursor, std::int32_t id, const TRow& row) {
    std::vector<std::uint8_t> record = Edit(cursor, id);
    Fill(cursor, record, id, row);
    cursor.ModifyRecord(record.data(), true, true, false);
    cursor.FreeRecordBlobs(record.data());
  }

  TRows Rows(TDataCursor& cursor) {
    TRows rows;
    cursor.SetActiveIndex(0);
    for (auto& record : ReadAll(cursor)) {
      TRow row;
      row.Name = GetText(cursor, record, 2);
      const std::vector<std::uint8_t> memo = TakeBlob(cursor, record, 3);
      row.Memo.assign(memo.begin(), memo.end());
      if (!IsNull(cursor, record, 4)) row.Photo = TakeBlob(cursor, record, 4);
      rows[GetInt(cursor, record, 1)] = row;
    }
    return rows;
  }

  std::vector<std::string> Findings(const std::string& table) {
    TDataSession* session = nullptr;
    TDataDirectory& database = OpenDatabase(session, Folder());
    TDataCursor& cursor = NewCursor(table, true, &database);
    std::vector<std::string> log;
    cursor.SetLogHandler(&log, [](void* owner, const std::string& text) {
      static_cast<std::vector<std::string>*>(owner)->push_back(text);
    });
    const bool sound = cursor.RepairTable(true, false, false);
    Drop(cursor);
    // Past the opening and closing lines, every line is a finding.
    std::vector<std::string> findings(log.size() > 2 ? log.begin() + 1 : log.end(),
                                      log.size() > 2 ? log.end() - 1 : log.end());
    if (!sound && findings.empty()) findings.push_back("not sound");
    return findings;
  }

  // The second index's root page, read in its file: its entry count made
  // impossible.
  void DamageSecondIndex(const std::string& table) {
    TDataCursor& cursor = NewCursor(table);
    cursor.Open();
    const std::int32_t root = cursor.Table()->GetIndexRootPage(1);
    const std::int64_t pageSize = cursor.Table()->GetIndexPageSize();
    Drop(cursor);
    ASSERT_GT(root, 0);
    std::fstream file(Folder() + table + ".idx", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(IndexHeaderAreaSize + (root - 1) * pageSize + 1);
    const char count[2] = {'\xFF', '\x7F'};
    file.write(count, 2);
  }

  // The BLOB file made as long as the engine lets a file be (the blocks
  // past the table's own read as zeros): no block can be added.
  void FillBlobFile(const std::string& table) {
    const std::string path = Folder() + table + ".blb";
    constexpr std::int64_t blockSize = 1024;
    const std::int64_t blocks = (engine_->Limits().MaxFileSize - 512) / blockSize + 1;
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(29);
    const std::int32_t next = static_cast<std::int32_t>(blocks + 1);
    file.write(reinterpret_cast<const char*>(&next), 4);
    file.close();
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(512 + blocks * blockSize));
  }
};

TEST_F(FailedWriteTest, AFailedWriteInsideATransactionLeavesTheTableAsBeforeIt) {
  int number = 0;
  for (const TFailureCase& failure : FailureCases) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(failure.Name) + (commit ? ", then commit" : ", then rollback"));
      const std::string table = "Notes" + std::to_string(++number);
      CreateNotes(table);
      if (failure.Fault == fDamagedPage) DamageSecondIndex(table);
      if (failure.Fault == fTableFull) FillBlobFile(table);
      const std::vector<std::string> before = Findings(table);
      if (failure.Fault != fDamagedPage) {
        EXPECT_EQ(before, std::vector<std::string>{});
      }

      TIndexReadFaults layer;
      TScopedOSLayer scoped(layer);
      TDataSession* session = nullptr;
      TDataDirectory& database = OpenDatabase(session, Folder());
      TDataCursor& cursor = NewCursor(table, false, &database);
      cursor.Open();
      TRows expected = BaseRows();
      database.StartTransaction(nullptr);
      // A write before the failure and one after it, neither touching the
      // second index nor adding a BLOB block.
      const TRow second{expected[2].Name, "changed", expected[2].Photo};
      Modify(cursor, 2, second);

      // The failing write.
      const std::int32_t id = failure.Write == wAppend ? 100 : failure.Write == wModify ? 5 : 7;
      const TRow wanted{"moved " + std::to_string(id), "new memo", Bytes(4000, 3)};
      std::vector<std::uint8_t> record = failure.Write == wAppend ? NewRecord(cursor) : Edit(cursor, id);
      if (failure.Write != wDelete) Fill(cursor, record, id, wanted);
      const auto write = [&] {
        if (failure.Write == wAppend) {
          cursor.AppendRecord(record.data(), true, true, false, false, false);
        } else if (failure.Write == wModify) {
          cursor.ModifyRecord(record.data(), true, true, false);
        } else {
          cursor.DeleteRecord(record.data(), true);
        }
      };
      compressFails = failure.Fault == fHook;
      layer.Armed = failure.Fault == fReadError;
      EXPECT_EQ(RaisedCode(write), failure.Code);
      compressFails = false;
      layer.Armed = false;
      if (failure.Redone && commit) {
        write();
        if (failure.Write == wDelete) {
          expected.erase(id);
        } else {
          expected[id] = wanted;
        }
      } else if (failure.Write != wAppend) {
        cursor.CancelRecord();
      }
      cursor.FreeAllBlobs(true);

      const TRow fourth{expected[4].Name, expected[4].Memo, Bytes(300, 9)};
      Modify(cursor, 4, fourth);
      if (commit) {
        database.Commit(true, true);
        expected[2] = second;
        expected[4] = fourth;
      } else {
        database.Rollback();
        expected = BaseRows();
      }
      EXPECT_EQ(Rows(cursor), expected);
      EXPECT_EQ(cursor.GetTableRecordCount(), static_cast<std::int32_t>(expected.size()));
      Drop(cursor);

      EXPECT_EQ(Findings(table), before);
      TDataCursor& fresh = NewCursor(table);
      fresh.Open();
      EXPECT_EQ(Rows(fresh), expected);
      if (failure.Fault != fDamagedPage) {
        fresh.SetIndexName("ByName");
        EXPECT_EQ(ReadAll(fresh).size(), expected.size());
      }
      Drop(fresh);
      if (HasFailure()) return;
    }
  }
}

// Keys moved by writes that then fail, in a table whose name index is
// three levels deep, between writes that move keys and stand: to a place
// beside the old one, across the index, to and from the first place of a
// leaf and of the index. Each failed write leaves the index as the write
// before it left it, and the transaction commits the ones that stood.
TEST_F(FailedWriteTest, KeysMovedByAFailedWriteGoBackToWhereTheyWere) {
  TFieldDescriptor memo = Field("Memo", fldBlob, fldstMemo);
  memo.SetCompressionLevel(6);
  TTableOptions options;
  options.IndexPageSize = 1024;
  CreateTable("Moves",
              {Field("Id", fldInteger), Field("Name", fldString, 0, 20), memo, Field("Photo", fldBlob, fldstGraphic)},
              {Index("", {{1}}, true), Index("ByName", {{2}}, false)}, options);
  constexpr std::int32_t kMany = 1500;
  const auto nameOf = [](std::int32_t value) {
    std::string digits = std::to_string(value);
    return "n" + std::string(6 - digits.size(), '0') + digits;
  };
  std::map<std::int32_t, std::string> names;
  TDataCursor& cursor = NewCursor("Moves");
  cursor.Open();
  database_->StartTransaction(nullptr);
  for (std::int32_t id = 1; id <= kMany; ++id) {
    names[id] = nameOf((id * 7919) % 100003);
    Append(cursor, id, TRow{names[id], "memo", {}});
  }
  database_->Commit(true, true);
  // The ids in name order, as the index must list them.
  const auto expectOrder = [&] {
    std::vector<std::pair<std::string, std::int32_t>> order;
    for (const auto& [id, name] : names) order.push_back({name, id});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    cursor.SetIndexName("ByName");
    const std::int32_t root = cursor.Table()->GetIndexRootPage(1);
    EXPECT_TRUE(TCursorTestAccess::VerifyIndexSubtree(cursor, root, nullptr, static_cast<std::int64_t>(kMany)));
    std::vector<std::string> shown;
    for (auto& record : ReadAll(cursor)) shown.push_back(GetText(cursor, record, 2));
    std::vector<std::string> wanted;
    for (const auto& entry : order) wanted.push_back(entry.first);
    EXPECT_EQ(shown, wanted);
    cursor.SetIndexName("");
  };
  std::vector<std::string> sorted;
  for (const auto& [id, name] : names) sorted.push_back(name);
  std::sort(sorted.begin(), sorted.end());
  const std::string& lowest = sorted.front();
  // Ids and the names they move to: beside their own name, far off, before
  // every name, after every name, and onto a name that starts a leaf.
  const std::vector<std::pair<std::int32_t, std::string>> moves{
      {10, names[10] + "a"},
      {11, nameOf(1)},
      {12, "zz"},
      {13, "a"},
      {14, sorted[kMany / 2]},
      {15, lowest + "0"},
      {16, sorted[kMany / 3] + "b"},
      {17, names[17]},
  };
  database_->StartTransaction(nullptr);
  for (std::size_t at = 0; at < moves.size(); ++at) {
    SCOPED_TRACE("move " + std::to_string(at));
    // A move that stands, then one that fails once its key has moved.
    const auto& [kept, keptName] = moves[at];
    Modify(cursor, kept, TRow{keptName, "memo", {}});
    names[kept] = keptName;
    const std::int32_t failing = moves[(at + 3) % moves.size()].first + 100;
    const std::string target = at % 2 == 0 ? moves[(at + 1) % moves.size()].second : lowest;
    std::vector<std::uint8_t> record = Edit(cursor, failing);
    Fill(cursor, record, failing, TRow{target, "memo changed", {}});
    compressFails = true;
    EXPECT_EQ(RaisedCode([&] { cursor.ModifyRecord(record.data(), true, true, false); }), errCompress);
    compressFails = false;
    cursor.CancelRecord();
    cursor.FreeAllBlobs(true);
    expectOrder();
    if (HasFailure()) return;
  }
  database_->Commit(true, true);
  expectOrder();
  Drop(cursor);
  EXPECT_EQ(Findings("Moves"), std::vector<std::string>{});
}

// Look-ups one after another in a transaction read the records after them
// at once, and a change takes its record into the pool from that read. A
// change that fails leaves its record as the file holds it, or as an
// earlier change of the transaction left it; a rollback leaves every
// record as the file holds it.
TEST_F(FailedWriteTest, AFailedChangeOfARecordALookUpWalkReadLeavesItAsItWas) {
  CreateNotes("Notes");
  TDataCursor& cursor = NewCursor("Notes");
  cursor.Open();
  TRows expected = BaseRows();
  const auto changed = [](std::int32_t id) { return TRow{"changed " + std::to_string(id), "memo", {}}; };
  const auto failChange = [&](std::int32_t id) {
    std::vector<std::uint8_t> record = Edit(cursor, id);
    Fill(cursor, record, id, TRow{"failed", "failed memo", {}});
    compressFails = true;
    EXPECT_EQ(RaisedCode([&] { cursor.ModifyRecord(record.data(), true, true, false); }), errCompress);
    compressFails = false;
    cursor.CancelRecord();
    cursor.FreeAllBlobs(true);
  };
  TCursorTestAccess::DiscardBuffers(cursor);
  database_->StartTransaction(nullptr);
  for (const std::int32_t id : {2, 4}) {
    Modify(cursor, id, changed(id));
    expected[id] = changed(id);
  }
  // One read before, one changed before in this transaction.
  failChange(6);
  failChange(4);
  Modify(cursor, 8, changed(8));
  expected[8] = changed(8);
  EXPECT_EQ(Rows(cursor), expected);
  database_->Commit(true, true);
  EXPECT_EQ(Rows(cursor), expected);

  TCursorTestAccess::DiscardBuffers(cursor);
  database_->StartTransaction(nullptr);
  for (const std::int32_t id : {3, 5, 7}) Modify(cursor, id, changed(id));
  database_->Rollback();
  EXPECT_EQ(Rows(cursor), expected);
  Drop(cursor);
  EXPECT_EQ(Findings("Notes"), std::vector<std::string>{});
}

// A transaction over other tables leaves this one to write on its own: a
// failed write there must not reach its files with the next write's flush.
TEST_F(FailedWriteTest, AFailedWriteBesideATransactionOverOtherTablesLeavesNothingBehind) {
  CreateNotes("Notes");
  CreateNotes("Other");
  const auto files = [&] {
    return std::vector<std::vector<std::uint8_t>>{FileBytes(Folder() + "Notes.dat"), FileBytes(Folder() + "Notes.idx"),
                                                  FileBytes(Folder() + "Notes.blb")};
  };
  TDataCursor& cursor = NewCursor("Notes");
  cursor.Open();
  const std::vector<std::string> others{"Other"};
  database_->StartTransaction(&others);
  const auto before = files();
  TRows expected = BaseRows();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  Fill(cursor, record, 100, {"appended", "its memo", Bytes(2000, 5)});
  compressFails = true;
  EXPECT_EQ(RaisedCode([&] { cursor.AppendRecord(record.data(), true, true, false, false, false); }), errCompress);
  compressFails = false;
  cursor.FreeAllBlobs(true);
  EXPECT_EQ(files(), before);
  const TRow fourth{expected[4].Name, expected[4].Memo, Bytes(300, 9)};
  Modify(cursor, 4, fourth);
  expected[4] = fourth;
  database_->Commit(true, true);
  EXPECT_EQ(Rows(cursor), expected);
  Drop(cursor);
  EXPECT_EQ(Findings("Notes"), std::vector<std::string>{});
}

}  // namespace
}  // namespace pictova::db::cursor_test
