// Verification and repair of tables damaged on purpose: verification logs
// exactly the findings, repair mends them, a second verification is clean,
// and every record that could be read before is still there.

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>

#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/core/locale_id.h"
#include "db/storage/blob_file.h"
#include "db/storage/data_file.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_header.h"
#include "db/storage/index_file.h"

namespace pictova::db::cursor_test {
namespace {

// Number of records SetUp appends to Photos. They get Ids 10, 20, … 100 and occupy physical slots
// 1 to 10, so the tests compare record counts, slot numbers and Ids against it.
constexpr int kRecords = 10;

// Sink for the two callbacks RepairTable reports through. Lines gets every log line, start and
// completion included. Steps gets the names of the phases the progress handler announces.
struct TLog {
  // Every log line in the order the cursor wrote it; Run drops the first and last before
  // answering.
  std::vector<std::string> Lines;
  // Phase names in order, each run of repeats collapsed to one entry.
  std::vector<std::string> Steps;
};

// The owner pointer is the one given to SetLogHandler, so it must point at a TLog that outlives
// the repair call.
void CollectLine(void* owner, const std::string& line) { static_cast<TLog*>(owner)->Lines.push_back(line); }
// The int argument is ignored. A step equal to the last one recorded is skipped, so a phase
// reported many times in a row appears once, and the sound-table test can compare the whole list.
void CollectStep(void* owner, const std::string& step, int) {
  auto& steps = static_cast<TLog*>(owner)->Steps;
  if (steps.empty() || steps.back() != step) steps.push_back(step);
}

// Reads four bytes at offset in the host's byte order. memcpy avoids an unaligned load from the
// byte buffer. The caller must keep offset + 4 within the vector; nothing here checks it.
std::int32_t Int32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::int32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// Writes value's four bytes at offset in the host's byte order, with no bounds check. The tests
// use it to plant damage straight into a file image.
void PutInt32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

// Two-byte counterpart of PutInt32, used for the header's field count and record length and for
// index key field numbers.
void PutInt16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int16_t value) {
  std::memcpy(bytes.data() + offset, &value, 2);
}

// Names, not paths, of the files in the folder, leaving out wiped journals as IsWipedJournal
// judges them. Sorting makes two listings comparable with ==, which is how the tests prove that a
// refused or aborted repair leaves no work copy or backup behind.
std::vector<std::string> FolderFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!pictova::test::IsWipedJournal(entry.path())) names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Fixture holding the Photos table built in SetUp. It also keeps the helpers that patch its files
// byte by byte, run a verification or repair while capturing the log, and read contents back for
// comparison with before_.
class RepairTest : public TCursorFixture {
 public:
  // Builds Photos with five fields and three indexes: a unique primary on Id, a non-unique ByName
  // on Name, and a text index over Name and Notes. It then appends kRecords records and keeps
  // their contents in before_, the baseline every test compares with.
  void SetUp() override {
    TCursorFixture::SetUp();
    // Text index over fields 2 and 4 (Name and Notes). NotesHolding searches it, and header damage
    // that breaks it shows up as an index mismatch.
    TIndexDescriptor text;
    text.SetFieldCount(2);
    text.SetFieldNumber(0, 2);
    text.SetFieldNumber(1, 4);
    TTableOptions options;
    // Small blocks, so every value spans several chained blocks. With 46 data bytes per 64-byte
    // block, as the chain tests rely on, record 7's 191-byte photo takes five blocks.
    options.BlobBlockSize = 64;
    // Small index pages, so a few hundred keys already give the primary index leaves below its
    // root.
    options.IndexPageSize = 1024;
    CreateTable("Photos",
                {Field("Id", fldInteger), Field("Name", fldString, 0, 30), Field("Price", fldFloat),
                 Field("Notes", fldBlob, fldstMemo), Field("Photo", fldBlob)},
                {Index("", {{1}}, true), Index("ByName", {{2}}, false)}, options, nullptr, &text);
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    // Record n gets Id n * 10 and the name "photo " + n % 4, so ByName holds duplicate keys. Its
    // notes contain "garden" for the text search, and its photo is 100 + 13n bytes, each equal to
    // n. Record 7: Id 70, "photo 3", photo of 191 bytes.
    for (int n = 1; n <= kRecords; ++n) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, n * 10);
      SetText(cursor, record, 2, "photo " + std::to_string(n % 4));
      const double price = n * 2.5;
      cursor.SetFieldData(3, record.data(), &price);
      // Notes are 42 characters plus the digits of n, so record 7's notes are 43 bytes long and
      // record 10's are 44.
      const std::string notes = "notes of photo number " + std::to_string(n) + " taken in the garden";
      PutBlob(cursor, record, 4, std::vector<std::uint8_t>(notes.begin(), notes.end()));
      PutBlob(cursor, record, 5, std::vector<std::uint8_t>(static_cast<std::size_t>(100 + n * 13), n));
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    // The baseline: Id mapped to name and BLOB sizes for all ten records. Record 7 reads as "photo
    // 3/43/191".
    before_ = Contents(cursor);
    Drop(cursor);
  }

  // Id -> name and BLOB sizes of every record a cursor reads.
  std::map<int, std::string> Contents(TDataCursor& cursor) {
    std::map<int, std::string> contents;
    for (auto record : ReadAll(cursor)) {
      contents[GetInt(cursor, record, 1)] = GetText(cursor, record, 2) + "/" +
                                            std::to_string(TakeBlob(cursor, record, 4).size()) + "/" +
                                            std::to_string(TakeBlob(cursor, record, 5).size());
    }
    return contents;
  }

  // Path of one of the Photos files, chosen by its extension (".dat", ".idx", ".blb", or a
  // backup's).
  std::string File(const char* extension) const { return Folder() + "Photos" + extension; }

  // Reads the whole file, lets change edit the bytes in memory, and writes the result back. The
  // damage lands on disk with no cursor involved, so the engine meets it only at its next open or
  // repair.
  void Patch(const char* extension, const std::function<void(std::vector<std::uint8_t>&)>& change) {
    std::vector<std::uint8_t> bytes = FileBytes(File(extension));
    change(bytes);
    pictova::test::WriteBytes(File(extension), bytes);
  }

  // The data, index and BLOB files as they are.
  std::vector<std::vector<std::uint8_t>> TableFiles() const {
    return {FileBytes(File(".dat")), FileBytes(File(".idx")), FileBytes(File(".blb"))};
  }

  // A repair that meets `line` (when given) and cannot fix it raises `code`
  // and leaves the files as they were, with no work copy or backup beside
  // them.
  void ExpectRepairRefused(const std::string& line, std::uint32_t code = errHeaderCorrupt) {
    const std::vector<std::vector<std::uint8_t>> damaged = TableFiles();
    const std::vector<std::string> files = FolderFiles(Folder());
    // The second argument asks for an exclusive cursor. RepairTable raises errExclusiveRequired on
    // a shared one, as the last test shows.
    TDataCursor& cursor = NewCursor("Photos", true);
    TLog log;
    cursor.SetLogHandler(&log, CollectLine);
    // RaisedCode answers the error code the call raised, or 0 when it returned normally. The first
    // argument false asks for a repair rather than a verification.
    EXPECT_EQ(RaisedCode([&] { cursor.RepairTable(false, false, false); }), code);
    if (!line.empty()) {
      EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(), line), log.Lines.end()) << line;
    }
    Drop(cursor);
    EXPECT_EQ(FolderFiles(Folder()), files) << "no work copy or backup is left";
    EXPECT_TRUE(TableFiles() == damaged) << "the files are as they were";
  }

  // Byte offset of a physical slot (1-based) in the data file. Records follow the file header and
  // one descriptor per field. The field count and record length are read as little-endian 16-bit
  // words, so damage to those two items moves every offset. Slot 3 is FileHeaderSize + fields *
  // TFieldDescriptor::Size + 2 * length.
  std::size_t RecordOffset(const std::vector<std::uint8_t>& data, int slot) {
    const std::size_t fields = data[datahdr::FieldCount] | (data[datahdr::FieldCount + 1] << 8);
    const std::size_t length = data[datahdr::RecordLength] | (data[datahdr::RecordLength + 1] << 8);
    return FileHeaderSize + fields * TFieldDescriptor::Size + static_cast<std::size_t>(slot - 1) * length;
  }

  // Offset of a field's null byte in a record of the Photos table.
  std::size_t FieldOffset(int field) {
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    const std::size_t offset = cursor.FieldByNumber(field).NullOffset();
    Drop(cursor);
    return offset;
  }

  // Runs a verification or repair and answers its findings: the log
  // without the lines of start and completion, which must be there.
  std::vector<std::string> Run(bool verifyOnly, bool& valid, bool force = false, const std::string& table = "Photos") {
    TDataCursor& cursor = NewCursor(table, true);
    TLog log;
    cursor.SetLogHandler(&log, CollectLine);
    cursor.SetRepairProgressHandler(&log, CollectStep);
    valid = cursor.RepairTable(verifyOnly, false, force);
    Drop(cursor);
    // Both framing lines start with the run's kind and table, for example "Repair of table Photos
    // started at …". Only the prefix is checked, since the rest varies from run to run.
    const std::string kind = (verifyOnly ? "Verification of table " : "Repair of table ") + table + " ";
    EXPECT_GE(log.Lines.size(), 2u);
    // Fewer than two lines means the framing is missing. The raw lines are returned, because
    // slicing off the first and last would run past the vector.
    if (log.Lines.size() < 2) return log.Lines;
    EXPECT_EQ(log.Lines.front().rfind(kind + "started at ", 0), 0u) << log.Lines.front();
    EXPECT_EQ(log.Lines.back().rfind(kind + "completed at ", 0), 0u) << log.Lines.back();
    steps_ = log.Steps;
    // The findings alone, between the start and completion lines, so callers compare them with
    // exact lists of expected lines.
    return std::vector<std::string>(log.Lines.begin() + 1, log.Lines.end() - 1);
  }

  // Where the chain of record 7's photo starts in the BLOB file.
  std::size_t FirstPhotoBlockOfRecord7(std::int32_t& blockSize) {
    const std::vector<std::uint8_t> data = FileBytes(File(".dat"));
    blockSize = Int32At(data, datahdr::BlobBlockSize);
    const std::int32_t first = Int32At(data, RecordOffset(data, 7) + FieldOffset(5) + 1);
    return FileHeaderSize + static_cast<std::size_t>(first - 1) * blockSize;
  }

  // Verification finds `found`, repair mends it, a second verification
  // finds nothing; then record 7's photo as it reads now.
  std::vector<std::uint8_t> RepairedPhotoOfRecord7(const std::vector<std::string>& found) {
    bool valid = true;
    EXPECT_EQ(Run(true, valid), found);
    EXPECT_EQ(Run(false, valid).size(), found.size());
    EXPECT_TRUE(Run(true, valid).empty());
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    auto records = ReadAll(cursor);
    // The index of 6 below is only meaningful when all ten records survived, so any other count
    // ends the helper early.
    if (records.size() != static_cast<std::size_t>(kRecords)) {
      ADD_FAILURE() << "records after the repair: " << records.size();
      return {};
    }
    return TakeBlob(cursor, records[6], 5);
  }

  // The ids of the records whose notes hold `word`, found through the text
  // index.
  std::set<int> NotesHolding(TDataCursor& cursor, const std::string& word) {
    std::map<std::int32_t, int> idOf;
    for (const auto& record : ReadAll(cursor))
      idOf[TDataCursor::GetRecordNumberWord(record.data())] = GetInt(cursor, record, 1);
    TRecordsBitmap bitmap;
    EXPECT_TRUE(cursor.MarkTextSearchRecords(4, word, bitmap));
    std::set<int> ids;
    for (std::int32_t number = 1; number <= bitmap.RecordCount(); ++number) {
      if (bitmap.GetBit(number)) ids.insert(idOf[number]);
    }
    return ids;
  }

  // The Ids of before_; after SetUp these are 10 through 100. Since every record's notes contain
  // "garden", this is the expected search result.
  std::set<int> AllIds() const {
    std::set<int> ids;
    for (const auto& [id, contents] : before_) ids.insert(id);
    return ids;
  }

  // Baseline of every record read after setup; the big free-chain test extends it after adding
  // records.
  std::map<int, std::string> before_;
  // Phases of the last Run that logged its framing lines.
  std::vector<std::string> steps_;
};

// An undamaged table must come out of a verification, a forced repair and another verification
// with no findings, valid true, and identical contents. The verification's phases must be exactly
// the three listed, in that order.
TEST_F(RepairTest, ASoundTableLogsOnlyItsStartAndEnd) {
  bool valid = false;
  EXPECT_TRUE(Run(true, valid).empty());
  EXPECT_TRUE(valid);
  EXPECT_EQ(steps_, (std::vector<std::string>{"Verifying headers", "Verifying record, index, and BLOB data",
                                              "Verifying index data"}));
  // The third argument forces the repair to rebuild even though nothing is found; it must still
  // log nothing and report the table valid.
  EXPECT_TRUE(Run(false, valid, true).empty()) << "a forced rebuild logs no finding";
  EXPECT_TRUE(valid);
  EXPECT_TRUE(Run(true, valid).empty());
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  EXPECT_EQ(Contents(cursor), before_);
}

// One damage scenario. Damage patches the fixture's files, Verify lists the exact findings of the
// verification, and Repair lists the exact lines the repair then logs, in order.
struct TDamageCase {
  const char* Name;
  std::function<void(RepairTest&)> Damage;
  std::vector<std::string> Verify;
  std::vector<std::string> Repair;
};

// Each damage is applied alone to the pristine files and must go through the round of verify,
// repair and verify again, keeping all ten records. Then all six damages are applied together to
// check the order of findings and the number of repair lines.
TEST_F(RepairTest, DamagedTablesAreReportedRepairedAndLoseNoReadableRecord) {
  // Offsets are taken once, while the table is still intact, because FieldOffset opens the table
  // and later damage could make that open fail.
  const std::size_t price = FieldOffset(3);
  const std::size_t photo = FieldOffset(5);
  const std::vector<TDamageCase> cases{
      {"duplicate record ID",
       [](RepairTest& test) {
         test.Patch(".dat", [&](std::vector<std::uint8_t>& data) {
           // Slot 3's record ID becomes 2, which slot 2 already holds. The index then disagrees
           // with the records as well, hence the second finding.
           PutInt32(data, test.RecordOffset(data, 3) + RecordIDOffset, 2);
         });
       },
       {"Record ID 2 for physical record # 3 is invalid", "Indexes do not match record data and are invalid"},
       {"Record ID 2 for physical record # 3 is invalid, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      {"flipped data byte",
       [price](RepairTest& test) {
         // Flips one bit in the third byte of record 4's price value (the value starts one byte
         // past the NULL byte). Only the checksum catches this. The record is kept, and since
         // Contents ignores price the comparison still passes.
         test.Patch(".dat",
                    [&](std::vector<std::uint8_t>& data) { data[test.RecordOffset(data, 4) + price + 3] ^= 0x40; });
       },
       {"Checksum for physical record # 4 (logical record ID of 4) is invalid and the data is most likely corrupted"},
       {"Checksum for physical record # 4 (logical record ID of 4) is invalid and the data is most likely "
        "corrupted, error fixed"}},
      {"BLOB pointer past the end",
       [photo](RepairTest& test) {
         test.Patch(".dat", [&](std::vector<std::uint8_t>& data) {
           // Record 6's photo reference now names block 100000, far past the end of the BLOB file.
           // Repair clears the reference, so that record's photo size changes, and the check below
           // allows for it.
           PutInt32(data, test.RecordOffset(data, 6) + photo + 1, 100000);
         });
       },
       {"Invalid BLOB offset into BLOB file for physical record # 6 (logical record ID of 6)"},
       {"Invalid BLOB offset into BLOB file for physical record # 6 (logical record ID of 6), error fixed"}},
      {"wrong record count",
       [](RepairTest& test) {
         test.Patch(".dat", [](std::vector<std::uint8_t>& data) {
           // The header's count of live records goes from 10 to 13. Verification reports the wrong
           // value itself, "13".
           PutInt32(data, datahdr::RecordCount, Int32At(data, datahdr::RecordCount) + 3);
         });
       },
       {"Invalid total record count of 13"},
       {"Invalid total record count of 13, error fixed"}},
      {"broken index page",
       [](RepairTest& test) {
         // Index pages are 1-based and follow IndexHeaderAreaSize. RootPages + 4 is the second
         // root slot, the ByName index. Filling that whole page with 0xEE leaves the header sound
         // but the index unreadable, so only the mismatch with the record data is reported.
         const std::vector<std::uint8_t> data = FileBytes(test.File(".dat"));
         const std::int32_t pageSize = Int32At(data, datahdr::IndexPageSize);
         test.Patch(".idx", [&](std::vector<std::uint8_t>& index) {
           const std::int32_t root = Int32At(index, indexhdr::RootPages + 4);
           const std::size_t at = static_cast<std::size_t>(IndexHeaderAreaSize) +
                                  static_cast<std::size_t>(root - 1) * static_cast<std::size_t>(pageSize);
           std::fill(index.begin() + static_cast<std::ptrdiff_t>(at),
                     index.begin() + static_cast<std::ptrdiff_t>(at) + pageSize, 0xEE);
         });
       },
       {"Indexes do not match record data and are invalid"},
       {"Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      {"index page count past the file",
       [](RepairTest& test) {
         test.Patch(".idx", [](std::vector<std::uint8_t>& index) {
           // Claims 40 more index pages than the file holds. That is a header finding of its own,
           // and it also invalidates the indexes.
           PutInt32(index, indexhdr::NextPageNumber, Int32At(index, indexhdr::NextPageNumber) + 40);
         });
       },
       {"Physical index page count not correct", "Indexes do not match record data and are invalid"},
       {"Physical index page count not correct, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
  };
  // Baseline bytes of all three files. restore writes them back before every case, so the damages
  // never accumulate.
  const std::vector<std::uint8_t> pristine[3] = {FileBytes(File(".dat")), FileBytes(File(".idx")),
                                                 FileBytes(File(".blb"))};
  const auto restore = [&] {
    pictova::test::WriteBytes(File(".dat"), pristine[0]);
    pictova::test::WriteBytes(File(".idx"), pristine[1]);
    pictova::test::WriteBytes(File(".blb"), pristine[2]);
  };
  std::vector<std::string> allVerify;
  for (const TDamageCase& test : cases) {
    SCOPED_TRACE(test.Name);
    // Restore first, so each case starts from the files SetUp left and is independent of the cases
    // before it.
    restore();
    test.Damage(*this);
    bool valid = true;
    EXPECT_EQ(Run(true, valid), test.Verify);
    EXPECT_FALSE(valid);
    EXPECT_EQ(Run(false, valid), test.Repair);
    // A repair also answers false when it found damage, even though it mended it; only a run that
    // finds nothing answers true.
    EXPECT_FALSE(valid);
    EXPECT_TRUE(Run(true, valid).empty());
    EXPECT_TRUE(valid);
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    std::map<int, std::string> after = Contents(cursor);
    std::map<int, std::string> expected = before_;
    // The BLOB behind the broken pointer could not be read before either.
    if (std::string(test.Name) == "BLOB pointer past the end") expected[60] = after[60];
    EXPECT_EQ(after, expected);
    // Not only does every Id read back, the table also counts exactly ten records, so the repair
    // neither lost nor duplicated any.
    EXPECT_EQ(cursor.GetRecordCount(), kRecords);
    Drop(cursor);
  }

  // All of them at once.
  restore();
  // The six damages together. The index page count comes first (a header check), then the record
  // findings in slot order, one shared index mismatch, and the record count last. The repair logs
  // 7 lines: 5 findings mended, plus the start and end of the index rebuild.
  for (const TDamageCase& test : cases) test.Damage(*this);
  bool valid = true;
  EXPECT_EQ(Run(true, valid),
            (std::vector<std::string>{cases[5].Verify[0], cases[0].Verify[0], cases[1].Verify[0], cases[2].Verify[0],
                                      "Indexes do not match record data and are invalid", cases[3].Verify[0]}));
  EXPECT_EQ(Run(false, valid).size(), 7u);
  EXPECT_TRUE(Run(true, valid).empty());
  EXPECT_TRUE(valid);
}

// A BLOB reference damaged to a free block and no identifier is refused as
// corrupt when read, before and after a write takes that block: it never
// reads as an empty value that the write then takes away. Verification
// reports it and repair clears it.
TEST_F(RepairTest, AReferenceToAFreeBlobBlockReadsAsAnErrorNotAsAnEmptyValue) {
  const std::size_t photo = FieldOffset(5);
  // Record 7's first photo block, read before the delete below frees it. Record 3 is later pointed
  // at this block, so it refers to a block that is free.
  const std::int32_t freed = Int32At(FileBytes(File(".dat")), RecordOffset(FileBytes(File(".dat")), 7) + photo + 1);
  {
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    // Natural order makes the seventh record read the one in physical slot 7, whose photo block
    // number was just taken.
    cursor.SwitchIndex(NaturalOrder);
    std::vector<std::uint8_t> record = NewRecord(cursor);
    cursor.SetToBegin();
    for (int n = 1; n <= 7; ++n) ASSERT_EQ(cursor.GetNextRecord(record.data()), crOK);
    cursor.DeleteRecord(record.data(), false);
    Drop(cursor);
  }
  // Record 3's photo reference is aimed at the freed block, and the four bytes after the block
  // number, the BLOB's identifier, are set to 0.
  Patch(".dat", [&](std::vector<std::uint8_t>& data) {
    PutInt32(data, RecordOffset(data, 3) + photo + 1, freed);
    PutInt32(data, RecordOffset(data, 3) + photo + 5, 0);
  });
  // Reads physical slot 3 in natural order and answers the code raised by taking its photo, or 0
  // when the read succeeds.
  const auto readThird = [&] {
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    cursor.SwitchIndex(NaturalOrder);
    std::vector<std::uint8_t> record = NewRecord(cursor);
    cursor.SetToBegin();
    for (int n = 1; n <= 3; ++n) cursor.GetNextRecord(record.data());
    const std::uint32_t code = RaisedCode([&] { TakeBlob(cursor, record, 5); });
    Drop(cursor);
    return code;
  };
  // A reference to a free block must fail the read, not return an empty value.
  EXPECT_EQ(readThird(), errBlobBuffersCorrupt);
  {
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, 500);
    PutBlob(cursor, record, 5, std::vector<std::uint8_t>(300, 5));
    cursor.AppendRecord(record.data(), false, true, false, false, false);
    Drop(cursor);
  }
  EXPECT_EQ(readThird(), errBlobBuffersCorrupt);
  bool valid = true;
  const std::string line = "Invalid BLOB offset in BLOB file for physical record # 3 (logical record ID of 3)";
  const std::vector<std::string> found = Run(true, valid);
  EXPECT_NE(std::find(found.begin(), found.end(), line), found.end()) << ::testing::PrintToString(found);
  // The repair's lines are not checked here. What matters is that the following verification is
  // clean and record 3's photo then reads without an error.
  Run(false, valid);
  EXPECT_TRUE(Run(true, valid).empty());
  EXPECT_EQ(readThird(), 0u);
}

TEST_F(RepairTest, BrokenBlobChainsAreCutWhereTheyBreak) {
  std::int32_t blockSize = 0;
  const std::size_t firstAt = FirstPhotoBlockOfRecord7(blockSize);
  // Record 7's photo (191 bytes) takes five 46-byte blocks: the second
  // block's next pointer leads out of the file.
  Patch(".blb", [&](std::vector<std::uint8_t>& blob) {
    // The four bytes at +4 of a block hold the number of the next block in its chain, so this is
    // the second block of record 7's photo.
    const std::int32_t second = Int32At(blob, firstAt + 4);
    // The second block's next link now names block 77777, past the end of the file. The chain
    // breaks after two blocks, which hold 2 * 46 = 92 bytes of the value 7. That is what the
    // repaired photo must read.
    PutInt32(blob, FileHeaderSize + static_cast<std::size_t>(second - 1) * blockSize + 4, 77777);
  });
  EXPECT_EQ(RepairedPhotoOfRecord7(
                {"Invalid intra-block pointer in BLOB file for physical record # 7 (logical record ID of 7)",
                 "BLOB size mismatch in BLOB file for physical record # 7 (logical record ID of 7)"}),
            std::vector<std::uint8_t>(92, 7))
      << "the two blocks before the break stay";
}

TEST_F(RepairTest, ABlockClaimingMoreBytesThanItHoldsEndsTheMendedChainReadably) {
  std::int32_t blockSize = 0;
  const std::size_t firstAt = FirstPhotoBlockOfRecord7(blockSize);
  // Bytes 8 and 9 of the first block are set to 0xFFFF, far more than any 64-byte block can carry.
  // The repaired photo keeps what that one block really holds, blockSize - 18 = 46 bytes.
  Patch(".blb", [&](std::vector<std::uint8_t>& blob) {
    blob[firstAt + 8] = 0xFF;
    blob[firstAt + 9] = 0xFF;
  });
  EXPECT_EQ(
      RepairedPhotoOfRecord7({"Invalid block size in BLOB file for physical record # 7 (logical record ID of 7)",
                              "BLOB size mismatch in BLOB file for physical record # 7 (logical record ID of 7)"}),
      std::vector<std::uint8_t>(static_cast<std::size_t>(blockSize - 18), 7))
      << "the first block keeps what it holds";
}

// A BLOB header whose block count claims far more blocks than the file
// holds costs a verification no more memory than the blocks the file holds.
TEST_F(RepairTest, ABlockCountPastTheBlobFileCostsAVerificationOnlyWhatTheFileHolds) {
  // The header claims 0x7FFFFFFF blocks. A bitmap of that many bits would take about 256 MiB,
  // while this file holds a few dozen blocks; the verification must stay under 16 MiB (16 << 20
  // bytes).
  Patch(".blb", [](std::vector<std::uint8_t>& blob) { PutInt32(blob, blobhdr::NextBlockNumber, 0x7FFFFFFF); });
  bool valid = true;
  std::vector<std::string> found;
  const long long growth = pictova::test::PeakMemoryGrowth([&] { found = Run(true, valid); });
  EXPECT_EQ(found, (std::vector<std::string>{"Physical BLOB block count not correct"}));
  EXPECT_FALSE(valid);
  // The measurement is checked only when PeakMemoryGrowth answers a non-negative value; a negative
  // answer skips the bound.
  if (growth >= 0) {
    EXPECT_LT(growth, 16ll << 20) << "a bitmap of every block the header claims";
  }
  EXPECT_EQ(Run(false, valid), (std::vector<std::string>{"Physical BLOB block count not correct, error fixed"}));
  EXPECT_TRUE(Run(true, valid).empty());
  EXPECT_TRUE(valid);
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  EXPECT_EQ(Contents(cursor), before_);
  Drop(cursor);
}

// A BLOB compression level the stored values do not bear out fails every
// read of the field (a level outside 0 to 9, or one above 0 over values
// stored as they are), or reads compressed values as they are stored (0
// over compressed values): verification reads every value and reports the
// level, and repair sets the level the stored values bear out, so that
// they read as they were written and new ones can be written.
TEST_F(RepairTest, ABlobCompressionLevelTheValuesDoNotBearOutIsReportedAndMendedToTheirs) {
  // Packed stores 3000-byte runs of 'x' at compression level 6, so its values are stored
  // compressed.
  TFieldDescriptor packed = Field("Body", fldBlob, fldstMemo);
  packed.SetCompressionLevel(6);
  CreateTable("Packed", {Field("Id", fldInteger), packed}, {Index("", {{1}}, true)});
  const std::string body(3000, 'x');
  {
    TDataCursor& cursor = NewCursor("Packed");
    cursor.Open();
    for (int n = 1; n <= 3; ++n) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, n);
      PutBlob(cursor, record, 2, std::vector<std::uint8_t>(body.begin(), body.end()));
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    Drop(cursor);
  }
  // Photos as a camera writes them: bytes deflate cannot shrink.
  CreateTable("Pictures", {Field("Id", fldInteger), Field("Picture", fldBlob, fldstGraphic)}, {Index("", {{1}}, true)});
  {
    TDataCursor& cursor = NewCursor("Pictures");
    cursor.Open();
    // A fixed-seed linear congruential generator, so the bytes are the same on every run. Each
    // byte is the top eight bits of the next state. The four pictures are 911, 1122, 1333 and 1544
    // bytes long.
    std::uint32_t state = 12345;
    for (int n = 1; n <= 4; ++n) {
      std::vector<std::uint8_t> picture(static_cast<std::size_t>(700 + n * 211));
      for (std::uint8_t& byte : picture) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
      }
      picture[0] = 0xFF;
      picture[1] = 0xD8;
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, n);
      PutBlob(cursor, record, 2, picture);
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    Drop(cursor);
  }
  // One damaged compression level: the table and field whose descriptor is patched, the byte
  // written there, and the field's name as it appears in the log line.
  struct TCase {
    const char* Table;
    int Field;
    std::uint8_t Level;
    const char* Name;
    // What verification cannot check while the field does not read: the
    // words of a text-indexed memo.
    std::vector<std::string> Unchecked;
  };
  // Levels 200, 10 and 255 lie outside 0 to 9. Levels 1, 9 and 6 on Notes, Photo and Pictures sit
  // over values stored as they are, and level 0 on Packed sits over compressed values. Only Notes
  // is text-indexed, so only its cases expect the extra index mismatch.
  const std::vector<TCase> cases{{"Photos", 4, 200, "Notes", {"Indexes do not match record data and are invalid"}},
                                 {"Photos", 5, 10, "Photo", {}},
                                 {"Packed", 2, 10, "Body", {}},
                                 {"Packed", 2, 255, "Body", {}},
                                 {"Photos", 4, 1, "Notes", {"Indexes do not match record data and are invalid"}},
                                 {"Photos", 4, 9, "Notes", {"Indexes do not match record data and are invalid"}},
                                 {"Photos", 5, 6, "Photo", {}},
                                 {"Pictures", 2, 1, "Picture", {}},
                                 {"Pictures", 2, 6, "Picture", {}},
                                 {"Pictures", 2, 9, "Picture", {}},
                                 {"Packed", 2, 0, "Body", {}}};
  // Baseline bytes of all nine files, keyed by file name. Each case restores its own table's three
  // files from here.
  std::map<std::string, std::vector<std::uint8_t>> pristine;
  for (const char* table : {"Photos", "Packed", "Pictures"}) {
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      pristine[std::string(table) + extension] = FileBytes(Folder() + table + extension);
    }
  }
  // Every value of the table as it reads, or the error code of the read.
  const auto values = [&](const std::string& table) {
    std::vector<std::string> read;
    TDataCursor& cursor = NewCursor(table);
    cursor.Open();
    for (auto record : ReadAll(cursor)) {
      for (int field = 1; field <= cursor.GetFieldCount(); ++field) {
        if (cursor.FieldByNumber(field).DataType() != fldBlob) continue;
        std::vector<std::uint8_t> bytes;
        const std::uint32_t code = RaisedCode([&] { bytes = TakeBlob(cursor, record, field); });
        read.push_back(code != 0 ? std::to_string(code) : std::string(bytes.begin(), bytes.end()));
      }
    }
    Drop(cursor);
    return read;
  };
  const auto run = [&](const std::string& table, bool verifyOnly, bool& valid) {
    return Run(verifyOnly, valid, false, table);
  };
  for (const TCase& test : cases) {
    // The trace names table, field and level, for example "Packed Body 0".
    SCOPED_TRACE(std::string(test.Table) + " " + test.Name + " " + std::to_string(test.Level));
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      const std::string file = std::string(test.Table) + extension;
      pictova::test::WriteBytes(Folder() + file, pristine.at(file));
    }
    const std::string data = Folder() + test.Table + ".dat";
    const std::vector<std::string> before = values(test.Table);
    std::vector<std::uint8_t> bytes = FileBytes(data);
    // The field's descriptor lies at FileHeaderSize + (field - 1) * TFieldDescriptor::Size, and
    // its compression byte at CompressionOffset within it. For Photos' Notes (field 4), that is
    // FileHeaderSize + 3 * Size + CompressionOffset.
    bytes[FileHeaderSize + static_cast<std::size_t>(test.Field - 1) * TFieldDescriptor::Size +
          TFieldDescriptor::CompressionOffset] = test.Level;
    pictova::test::WriteBytes(data, bytes);
    const std::string line = std::string("Invalid BLOB compression level for field ") + test.Name + " in table header";
    bool valid = true;
    // Verification reports the level, plus, for Notes, the index mismatch it cannot resolve while
    // the memo does not read. The repair logs only the level line, so once the level is mended the
    // text index agrees with the records.
    std::vector<std::string> found{line};
    found.insert(found.end(), test.Unchecked.begin(), test.Unchecked.end());
    EXPECT_EQ(run(test.Table, true, valid), found);
    EXPECT_FALSE(valid);
    EXPECT_EQ(run(test.Table, false, valid), std::vector<std::string>{line + ", error fixed"});
    EXPECT_FALSE(valid);
    EXPECT_TRUE(run(test.Table, true, valid).empty());
    EXPECT_TRUE(valid);
    EXPECT_EQ(values(test.Table), before);
    // A new value of the field is written and reads back.
    TDataCursor& cursor = NewCursor(test.Table);
    cursor.Open();
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, 777);
    PutBlob(cursor, record, test.Field, std::vector<std::uint8_t>(body.begin(), body.end()));
    EXPECT_EQ(RaisedCode([&] { cursor.AppendRecord(record.data(), false, true, false, false, false); }), 0u);
    Drop(cursor);
    // Photos has two BLOB fields, so the new record adds two values to the read list (the unset
    // one reads as empty); the other tables have one.
    EXPECT_EQ(values(test.Table).size(), before.size() + (std::string(test.Table) == "Photos" ? 2 : 1));
  }
}

// One value of a compressed field that does not decompress (its stored
// bytes damaged) cannot be read: verification reports it, repair clears it
// and keeps every other value, and the table then verifies sound.
TEST_F(RepairTest, ACompressedValueThatDoesNotDecompressIsReportedAndClearedByRepair) {
  TFieldDescriptor packed = Field("Body", fldBlob, fldstMemo);
  packed.SetCompressionLevel(6);
  CreateTable("Packed", {Field("Id", fldInteger), packed}, {Index("", {{1}}, true)});
  // Each body ends with its number, so record 2's value differs from the others and the read-back
  // map shows which one was cleared.
  const auto body = [](int n) { return std::string(3000, 'x') + " number " + std::to_string(n); };
  std::size_t slotOffset = 0;
  {
    TDataCursor& cursor = NewCursor("Packed");
    cursor.Open();
    for (int n = 1; n <= 3; ++n) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, n);
      const std::string text = body(n);
      PutBlob(cursor, record, 2, std::vector<std::uint8_t>(text.begin(), text.end()));
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    // Field 2's NULL byte offset. The block number follows it at +1, as for the photos.
    slotOffset = cursor.FieldByNumber(2).NullOffset();
    Drop(cursor);
  }
  const std::string data = Folder() + "Packed.dat";
  const std::string blob = Folder() + "Packed.blb";
  const std::vector<std::uint8_t> header = FileBytes(data);
  const std::int32_t blockSize = Int32At(header, datahdr::BlobBlockSize);
  // Record 2's first block number, read from its Body reference in the data file.
  const std::int32_t first = Int32At(header, RecordOffset(header, 2) + slotOffset + 1);
  std::vector<std::uint8_t> blocks = FileBytes(blob);
  // A byte of the deflate data, past the stream's two-byte header.
  blocks[FileHeaderSize + static_cast<std::size_t>(first - 1) * static_cast<std::size_t>(blockSize) + 18 + 6] ^= 0x5A;
  pictova::test::WriteBytes(blob, blocks);
  const std::string line = "Invalid compressed BLOB data in BLOB file for physical record # 2 (logical record ID of 2)";
  bool valid = true;
  EXPECT_EQ(Run(true, valid, false, "Packed"), std::vector<std::string>{line});
  EXPECT_FALSE(valid);
  EXPECT_EQ(Run(false, valid, false, "Packed"), std::vector<std::string>{line + ", error fixed"});
  EXPECT_FALSE(valid);
  EXPECT_TRUE(Run(true, valid, false, "Packed").empty());
  EXPECT_TRUE(valid);
  TDataCursor& cursor = NewCursor("Packed");
  cursor.Open();
  std::map<int, std::string> read;
  for (auto record : ReadAll(cursor)) {
    const std::vector<std::uint8_t> bytes = TakeBlob(cursor, record, 2);
    read[GetInt(cursor, record, 1)] = std::string(bytes.begin(), bytes.end());
  }
  // Only record 2 is cleared, to an empty value; records 1 and 3 still decompress to their full
  // text.
  EXPECT_EQ(read, (std::map<int, std::string>{{1, body(1)}, {2, ""}, {3, body(3)}}));
}

TEST_F(RepairTest, AFreshRecordIDIsOneNoSlotHolds) {
  // Slot 1 loses its ID and the header's next ID falls behind the IDs in
  // use: the ID handed out must not be one a later slot holds.
  Patch(".dat", [&](std::vector<std::uint8_t>& data) {
    // Slot 1's record ID becomes 0, and the header's last handed-out ID drops to 1. The next ID
    // would then be 2, which slot 2 holds. The repair must skip every ID in use and give slot 1
    // the value 11, leaving IDs 2 through 11.
    PutInt32(data, RecordOffset(data, 1) + RecordIDOffset, 0);
    PutInt32(data, datahdr::LastRecordID, 1);
  });
  bool valid = true;
  const std::vector<std::string> repair = Run(false, valid);
  ASSERT_FALSE(repair.empty());
  EXPECT_EQ(repair[0], "Record ID 0 for physical record # 1 is invalid, error fixed");
  // Exactly one line starting with "Record ID ", so slot 1 is the only record renumbered and slots
  // 2 to 10 keep their IDs.
  EXPECT_EQ(std::count_if(repair.begin(), repair.end(),
                          [](const std::string& line) { return line.rfind("Record ID ", 0) == 0; }),
            1)
      << "no later record is renumbered";
  EXPECT_TRUE(Run(true, valid).empty());
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  std::vector<std::int32_t> ids;
  for (const auto& record : ReadAll(cursor)) ids.push_back(TDataCursor::GetRecordID(record.data()));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(Contents(cursor), before_);
}

TEST_F(RepairTest, ADuplicateUniqueKeyFoundInTheRebuildDeletesTheLaterRecord) {
  const std::size_t id = FieldOffset(1);
  // Record 5's Id becomes 40, the Id of record 4, under the unique primary index. Its checksum no
  // longer matches, and the index rebuild meets the key twice. The later physical record, slot 5,
  // is deleted, and the header's count of 10 is then set to 9.
  Patch(".dat", [&](std::vector<std::uint8_t>& data) { PutInt32(data, RecordOffset(data, 5) + id + 1, 40); });
  bool valid = true;
  EXPECT_EQ(Run(false, valid),
            (std::vector<std::string>{
                "Checksum for physical record # 5 (logical record ID of 5) is invalid and the data is most likely "
                "corrupted, error fixed",
                "Indexes do not match record data and are invalid, starting to fix indexes",
                "Error rebuilding index keys for physical record # 5 (logical record ID of 5), error fixed but "
                "physical record deleted",
                "Invalid indexes fixed", "Invalid total record count of 10, error fixed"}));
  EXPECT_TRUE(Run(true, valid).empty());
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  EXPECT_EQ(cursor.GetRecordCount(), kRecords - 1);
}

TEST_F(RepairTest, RepairMendsACopyAndKeepsTheOriginalAsBackup) {
  // Slot 3's ID duplicates slot 2's. Its repair logs three lines: the ID line plus the start and
  // end of the index rebuild.
  Patch(".dat", [&](std::vector<std::uint8_t>& data) { PutInt32(data, RecordOffset(data, 3) + RecordIDOffset, 2); });
  const std::vector<std::uint8_t> damaged[3] = {FileBytes(File(".dat")), FileBytes(File(".idx")),
                                                FileBytes(File(".blb"))};
  const std::vector<std::string> files = FolderFiles(Folder());

  // A repair that fails half-way leaves the table as it was, and no copy.
  {
    TDataCursor& cursor = NewCursor("Photos", true);
    // The owner is null because the lambda ignores it. Throwing on the first line that reports a
    // mended item aborts the repair partway through, after it has started writing.
    cursor.SetLogHandler(nullptr, [](void*, const std::string& line) {
      if (line.find("error fixed") != std::string::npos) throw std::runtime_error("stopped");
    });
    // The handler's exception passes out of RepairTable, and the cursor is left closed.
    EXPECT_THROW(cursor.RepairTable(false, false, false), std::runtime_error);
    EXPECT_FALSE(cursor.IsOpen());
    Drop(cursor);
  }
  // After the abort the folder holds the same files, and each table file holds its damaged bytes:
  // the aborted repair left no partial work behind.
  EXPECT_EQ(FolderFiles(Folder()), files);
  EXPECT_EQ(FileBytes(File(".dat")), damaged[0]);
  EXPECT_EQ(FileBytes(File(".idx")), damaged[1]);
  EXPECT_EQ(FileBytes(File(".blb")), damaged[2]);

  bool valid = true;
  EXPECT_EQ(Run(false, valid).size(), 3u);
  EXPECT_TRUE(Run(true, valid).empty());
  // The backups (.dbk, .ibk, .bbk for data, index and BLOB) hold the damaged files byte for byte,
  // while the table files hold the repaired ones.
  EXPECT_EQ(FileBytes(File(".dbk")), damaged[0]) << "the damaged original stays as the backup";
  EXPECT_EQ(FileBytes(File(".ibk")), damaged[1]);
  EXPECT_EQ(FileBytes(File(".bbk")), damaged[2]);
  std::vector<std::string> expected = files;
  // The three backups are the only new files; the expected listing is sorted again so that it
  // compares with FolderFiles' sorted listing.
  for (const char* backup : {"Photos.bbk", "Photos.dbk", "Photos.ibk"}) expected.push_back(backup);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderFiles(Folder()), expected) << "no work copy is left";
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  EXPECT_EQ(Contents(cursor).size(), before_.size());
}

// Under a locale that cannot compare, no string key is ever found again: a
// rebuilt index would still not lead to its records.
TEST_F(RepairTest, ATableWhoseLocaleIsNotInstalledIsRefusedAndLeftAsItWas) {
  // An ID that must not be installed; the ASSERT stops the test if it ever is.
  constexpr TLocaleID kMissing = 0x7F050000;
  ASSERT_FALSE(IsInstalledLocale(kMissing));
  Patch(".dat", [&](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::LocaleID, kMissing); });
  const std::vector<std::uint8_t> damaged[3] = {FileBytes(File(".dat")), FileBytes(File(".idx")),
                                                FileBytes(File(".blb"))};
  const std::vector<std::string> files = FolderFiles(Folder());
  // Both verification and repair must refuse before logging anything, even their start line, and
  // leave the cursor closed.
  for (const bool verifyOnly : {true, false}) {
    TDataCursor& cursor = NewCursor("Photos", true);
    TLog log;
    cursor.SetLogHandler(&log, CollectLine);
    EXPECT_EQ(RaisedCode([&] { cursor.RepairTable(verifyOnly, false, false); }), errLocaleNotAvailable)
        << (verifyOnly ? "verification" : "repair");
    EXPECT_TRUE(log.Lines.empty()) << log.Lines.front();
    EXPECT_FALSE(cursor.IsOpen());
    Drop(cursor);
  }
  // The refusal happened before any work copy or backup was made, and all three files keep their
  // bytes.
  EXPECT_EQ(FolderFiles(Folder()), files) << "no work copy or backup is left";
  EXPECT_EQ(FileBytes(File(".dat")), damaged[0]);
  EXPECT_EQ(FileBytes(File(".idx")), damaged[1]);
  EXPECT_EQ(FileBytes(File(".blb")), damaged[2]);
  TDataCursor& cursor = NewCursor("Photos");
  // An ordinary open gives the same error, so verification and repair refuse the table exactly as
  // the open does.
  EXPECT_EQ(RaisedCode([&] { cursor.Open(); }), errLocaleNotAvailable) << "as an ordinary open refuses it";
}

// A damaged field count never costs the table its columns: repair takes the
// count the descriptors and the records bear out, or refuses and leaves the
// table as it was.
TEST_F(RepairTest, ADamagedFieldCountIsMendedFromTheDescriptorsOrRefused) {
  // Little-endian writer for the header's unsigned 16-bit items, matching the way RecordOffset
  // reads them.
  const auto putUInt16 = [](std::vector<std::uint8_t>& data, std::size_t offset, std::uint16_t value) {
    std::memcpy(data.data() + offset, &value, 2);
  };
  const struct {
    const char* Name;
    std::function<void(std::vector<std::uint8_t>&)> Damage;
    std::vector<std::string> Repair;
  } mended[] = {
      {"two fields of five",
       [&](std::vector<std::uint8_t>& data) { putUInt16(data, datahdr::FieldCount, 2); },
       {"Invalid field count in table header, error fixed"}},
      {"no fields and no record length",
       [&](std::vector<std::uint8_t>& data) {
         // With both the count and the record length zeroed, repair restores the count from the
         // descriptors and then the record length; hence two lines, in that order.
         putUInt16(data, datahdr::FieldCount, 0);
         putUInt16(data, datahdr::RecordLength, 0);
       },
       {"Invalid field count in table header, error fixed",
        "Invalid physical record length in table header, error fixed"}},
  };
  const std::vector<std::uint8_t> pristine = FileBytes(File(".dat"));
  for (const auto& item : mended) {
    SCOPED_TRACE(item.Name);
    pictova::test::WriteBytes(File(".dat"), pristine);
    Patch(".dat", item.Damage);
    const std::vector<std::uint8_t> damaged = FileBytes(File(".dat"));
    bool valid = true;
    const std::vector<std::string> found = Run(true, valid);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), "Invalid field count in table header");
    EXPECT_FALSE(valid);
    // Verification only reads: the damaged bytes must be exactly as they were after it ran.
    EXPECT_EQ(FileBytes(File(".dat")), damaged) << "verification changes nothing";
    EXPECT_EQ(Run(false, valid), item.Repair);
    EXPECT_TRUE(Run(true, valid).empty());
    EXPECT_TRUE(valid);
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    // Every case must end with the table's five columns back, not with the count the damaged
    // header gave.
    EXPECT_EQ(cursor.Table()->GetFieldCount(), 5);
    EXPECT_EQ(Contents(cursor), before_);
    Drop(cursor);
  }

  // Neither the record length nor the record count bears the descriptors
  // out: nothing is changed.
  pictova::test::WriteBytes(File(".dat"), pristine);
  // Count 2, record length 0 and next record number 3 together leave no layout that both the
  // records and the descriptors support, so the repair has to refuse and change nothing.
  Patch(".dat", [&](std::vector<std::uint8_t>& data) {
    putUInt16(data, datahdr::FieldCount, 2);
    putUInt16(data, datahdr::RecordLength, 0);
    PutInt32(data, datahdr::NextRecordNumber, 3);
  });
  bool valid = true;
  const std::vector<std::string> found = Run(true, valid);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), "Invalid field count in table header");
  EXPECT_FALSE(valid);
  ExpectRepairRefused("Invalid field count in table header, error cannot be fixed");
}

// Where the record length divides a descriptor's 768 bytes, a field count
// one or two too high still leaves whole records after the longer header
// area: the records there are no descriptors, so the count is not borne
// out. A count cut short together with the record length, so that the
// shorter layout's records fill the file exactly too, is denied by the
// descriptors that go on past it. The open refuses the table, and repair
// takes the count the descriptors bear out and leaves a table that opens
// with every record.
TEST_F(RepairTest, AFieldCountTooHighIsNotBorneOutByRecordsThatFillTheFileExactly) {
  // Table name, the number of integer fields before the string field S, total fields, the record
  // length the engine chose, the too-high counts to try, and the counts to cut to.
  const struct {
    const char* Table;
    int Integers;
    int Fields;
    std::size_t RecordLength;
    std::vector<int> Damaged;
    // Counts of integers only, with their own record length.
    std::vector<int> CutShort;
  } cases[] = {
      {"Short", 1, 2, 64, {3, 4}, {1}},
      {"Wide", 7, 8, 96, {9, 10}, {1, 4, 7}},
  };
  for (const auto& test : cases) {
    std::vector<TFieldDescriptor> fields;
    // Fields I1 to In are integers and the last is the string S; the primary index is on I1.
    for (int n = 1; n <= test.Integers; ++n) fields.push_back(Field("I" + std::to_string(n), fldInteger));
    fields.push_back(Field("S", fldString, 0, 30));
    CreateTable(test.Table, fields, {Index("", {{1}}, true)});
    // Every row as "I1,I2,…,S" text, in read order, checking the field count each time the table
    // opens.
    const auto contents = [&] {
      TDataCursor& cursor = NewCursor(test.Table);
      cursor.Open();
      std::vector<std::string> rows;
      for (const auto& record : ReadAll(cursor)) {
        std::string row;
        for (int n = 1; n <= test.Integers; ++n) row += std::to_string(GetInt(cursor, record, n)) + ",";
        rows.push_back(row + GetText(cursor, record, test.Fields));
      }
      EXPECT_EQ(cursor.Table()->GetFieldCount(), test.Fields);
      Drop(cursor);
      return rows;
    };
    {
      TDataCursor& cursor = NewCursor(test.Table);
      cursor.Open();
      for (int row = 1; row <= 40; ++row) {
        std::vector<std::uint8_t> record = NewRecord(cursor);
        // Row r holds r * n in integer n and "r" followed by r in S, so every column of every row
        // differs and a shifted layout would be seen.
        for (int n = 1; n <= test.Integers; ++n) SetInt(cursor, record, n, row * n);
        SetText(cursor, record, test.Fields, "r" + std::to_string(row));
        cursor.AppendRecord(record.data(), false, true, false, false, false);
      }
      Drop(cursor);
    }
    const std::vector<std::string> before = contents();
    ASSERT_EQ(before.size(), 40u);
    const std::string path = Folder() + test.Table + ".dat";
    const std::vector<std::uint8_t> pristine = FileBytes(path);
    // The engine must have chosen the record length the case assumes (64 or 96); otherwise the
    // divisibility these cases rely on does not hold.
    ASSERT_EQ(pristine[datahdr::RecordLength] | (pristine[datahdr::RecordLength + 1] << 8), test.RecordLength);
    // Refused, reported first, repaired and read back whole; `onlyCount`:
    // the field count is all the repair mends.
    const auto mendedWhole = [&](const std::vector<std::uint8_t>& damaged, bool onlyCount) {
      pictova::test::WriteBytes(path, damaged);
      TDataCursor& refused = NewCursor(test.Table);
      EXPECT_EQ(RaisedCode([&] { refused.Open(); }), errHeaderCorrupt);
      Drop(refused);
      bool valid = true;
      const std::vector<std::string> found = Run(true, valid, false, test.Table);
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(found.front(), "Invalid field count in table header");
      const std::vector<std::string> repaired = Run(false, valid, false, test.Table);
      if (onlyCount) {
        EXPECT_EQ(repaired, std::vector<std::string>{"Invalid field count in table header, error fixed"});
      }
      EXPECT_TRUE(Run(true, valid, false, test.Table).empty());
      EXPECT_EQ(contents(), before);
    };
    for (const int count : test.Damaged) {
      SCOPED_TRACE(std::string(test.Table) + ": field count " + std::to_string(count));
      std::vector<std::uint8_t> damaged = pristine;
      // Too high by one or two. The records that would then follow the longer header area are the
      // data of real records, and repair must not accept them as descriptors.
      PutInt16(damaged, datahdr::FieldCount, static_cast<std::int16_t>(count));
      mendedWhole(damaged, true);
    }
    for (const int count : test.CutShort) {
      for (const bool nextToo : {false, true}) {
        SCOPED_TRACE(std::string(test.Table) + ": field count cut to " + std::to_string(count) +
                     (nextToo ? ", the next record number gone too" : ""));
        // Integers: 4 bytes and a NULL byte each; records are whole
        // multiples of 8.
        const int length = (static_cast<int>(RecordFieldsOffset) + 5 * count + 7) / 8 * 8;
        // Checks the premise: with count descriptors and that record length, the remaining bytes
        // divide into whole records, so the length alone does not rule the shorter layout out.
        ASSERT_EQ((pristine.size() - FileHeaderSize - TFieldDescriptor::Size * count) % length, 0u);
        std::vector<std::uint8_t> damaged = pristine;
        PutInt16(damaged, datahdr::FieldCount, static_cast<std::int16_t>(count));
        PutInt16(damaged, datahdr::RecordLength, static_cast<std::int16_t>(length));
        // The header's next record number is overwritten as well, so in this variant it cannot
        // support either layout.
        if (nextToo) PutInt32(damaged, datahdr::NextRecordNumber, 0x1E006601);
        mendedWhole(damaged, false);
      }
    }
  }
}

// A record count outside 0 to the number of record slots cannot be right:
// an ordinary open refuses it, shared or exclusive, and repair counts the
// records anew. One within that range that is wrong all the same opens;
// a delete never takes it below 0, an exclusive append still finds the
// keys the table holds, and verification reports it.
TEST_F(RepairTest, ARecordCountOutsideTheSlotsIsRefusedAndOneWithinThemNeverGoesBelowZero) {
  const std::vector<std::uint8_t> pristine = FileBytes(File(".dat"));
  // -1, the smallest int32, one past the ten slots, and the largest int32: none lies within 0 to
  // 10, so every one must be refused.
  for (const std::int32_t count :
       {-1, std::numeric_limits<std::int32_t>::min(), kRecords + 1, std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE("record count " + std::to_string(count));
    pictova::test::WriteBytes(File(".dat"), pristine);
    Patch(".dat", [&](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::RecordCount, count); });
    const std::vector<std::uint8_t> damaged = FileBytes(File(".dat"));
    // Both shared and exclusive opens must refuse, and neither may write anything.
    for (const bool exclusive : {false, true}) {
      TDataCursor& cursor = NewCursor("Photos", exclusive);
      EXPECT_EQ(RaisedCode([&] { cursor.Open(); }), errHeaderCorrupt) << (exclusive ? "exclusive" : "shared");
      Drop(cursor);
    }
    EXPECT_EQ(FileBytes(File(".dat")), damaged) << "the refused open changes nothing";
    bool valid = true;
    // Verification quotes the stored count itself, for example "Invalid total record count of
    // -2147483648".
    const std::string line = "Invalid total record count of " + std::to_string(count);
    EXPECT_EQ(Run(true, valid), std::vector<std::string>{line});
    EXPECT_EQ(Run(false, valid), std::vector<std::string>{line + ", error fixed"});
    EXPECT_TRUE(Run(true, valid).empty());
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    EXPECT_EQ(cursor.GetTableRecordCount(), kRecords);
    EXPECT_EQ(Contents(cursor), before_);
    Drop(cursor);
  }

  // Zero while ten records live.
  pictova::test::WriteBytes(File(".dat"), pristine);
  // A count of 0 is within range, so the table opens, but ten records live in it.
  Patch(".dat", [&](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::RecordCount, 0); });
  {
    TDataCursor& cursor = NewCursor("Photos", true);
    cursor.Open();
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, 30);
    // The append of Id 30 must still find the existing key in the index and fail with
    // errDuplicateKey, although the header counts no records.
    EXPECT_EQ(RaisedCode([&] { cursor.AppendRecord(record.data(), false, true, false, false, false); }),
              errDuplicateKey)
        << "the key of Id 30 is in the index";
    cursor.SwitchIndex(NaturalOrder);
    cursor.SetToBegin();
    std::vector<std::uint8_t> first = NewRecord(cursor);
    ASSERT_EQ(cursor.GetNextRecord(first.data()), crOK);
    // Deleting a record while the count says 0 must leave it at 0, not -1.
    cursor.DeleteRecord(first.data(), false);
    EXPECT_EQ(cursor.GetTableRecordCount(), 0);
    Drop(cursor);
  }
  bool valid = true;
  EXPECT_EQ(Run(true, valid), std::vector<std::string>{"Invalid total record count of 0"});
  // After the delete nine records live; repair counts them and the open sees 9.
  EXPECT_EQ(Run(false, valid), std::vector<std::string>{"Invalid total record count of 0, error fixed"});
  {
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    EXPECT_EQ(cursor.GetTableRecordCount(), kRecords - 1);
    Drop(cursor);
  }

  // One too many while a slot is free: the append that takes that slot
  // leaves a count no higher than the slots, and the table still opens.
  Patch(".dat", [&](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::RecordCount, kRecords); });
  for (const bool exclusive : {false, true}) {
    TDataCursor& cursor = NewCursor("Photos", exclusive);
    cursor.Open();
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, exclusive ? 1001 : 1000);
    cursor.AppendRecord(record.data(), false, true, false, false, false);
    EXPECT_LE(cursor.GetTableRecordCount(), cursor.Table()->GetRecordSlotCount());
    Drop(cursor);
  }
  TDataCursor& cursor = NewCursor("Photos");
  EXPECT_NO_THROW(cursor.Open());
  Drop(cursor);
  // valid is reused from the earlier runs; only the empty finding list is checked here.
  EXPECT_TRUE(Run(true, valid).empty()) << "the slots hold as many records as are counted";
}

// A header item that another file, or the file's own length, contradicts is
// never taken at its word, nor is a wrong version or signature of the
// index or BLOB file: an ordinary open refuses the table, opening and
// verifying leave every byte as it was, and repair takes the value the files
// bear out, keeping every record, BLOB, index and word (its backups hold
// the files as they were).
TEST_F(RepairTest, AHeaderThatContradictsTheFilesIsRefusedLeftAsItIsAndMendedFromThem) {
  // One contradicted header item: which file to patch, how, and the exact verification lines. An
  // empty Repair means the repair logs each Verify line with ", error fixed" appended. OpenError
  // is the code an ordinary open raises, errHeaderCorrupt unless a case says otherwise.
  const struct {
    const char* Name;
    const char* Extension;
    std::function<void(std::vector<std::uint8_t>&)> Damage;
    std::vector<std::string> Verify;
    // Empty: each finding of the verification, fixed.
    std::vector<std::string> Repair = {};
    std::uint32_t OpenError = errHeaderCorrupt;
  } cases[] = {
      {"next record number 1",
       ".dat",
       [](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::NextRecordNumber, 1); },
       {"Physical record count not correct"}},
      {"next record number past the end",
       ".dat",
       [](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::NextRecordNumber, kRecords + 6); },
       {"Physical record count not correct"}},
      {"BLOB block count short of the file",
       ".blb",
       [](std::vector<std::uint8_t>& blob) {
         PutInt32(blob, blobhdr::NextBlockNumber, Int32At(blob, blobhdr::NextBlockNumber) - 4);
       },
       {"Physical BLOB block count not correct"}},
      {"BLOB block count past the file",
       ".blb",
       [](std::vector<std::uint8_t>& blob) {
         PutInt32(blob, blobhdr::NextBlockNumber, Int32At(blob, blobhdr::NextBlockNumber) + 40);
       },
       {"Physical BLOB block count not correct"}},
      {"BLOB block size larger than the file",
       ".dat",
       [](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::BlobBlockSize, 12800); },
       {"Invalid BLOB block size in table header"}},
      {"BLOB block size twice the real one",
       ".dat",
       [](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::BlobBlockSize, 128); },
       {"Invalid BLOB block size in table header"}},
      {"BLOB block size half the real one",
       ".dat",
       [](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::BlobBlockSize, 32); },
       {"Invalid BLOB block size in table header"}},
      {"BLOB block size out of range",
       ".dat",
       [](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::BlobBlockSize, 5); },
       {"Invalid BLOB block size in table header"}},
      {"BLOB block size and block count",
       ".blb",
       [&](std::vector<std::uint8_t>& blob) {
         // Both files change. The inner Patch rewrites the data file at once, and the outer one
         // then writes this BLOB image, so neither write overwrites the other.
         PutInt32(blob, blobhdr::NextBlockNumber, 7);
         Patch(".dat", [](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::BlobBlockSize, 128); });
       },
       {"Invalid BLOB block size in table header", "Physical BLOB block count not correct"}},
      // Two blocks fill the file at half its length: the links deny it.
      {"BLOB block size out of range and a block count of two",
       ".blb",
       [&](std::vector<std::uint8_t>& blob) {
         PutInt32(blob, blobhdr::NextBlockNumber, 3);
         Patch(".dat", [](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::BlobBlockSize, 59); });
       },
       {"Invalid BLOB block size in table header", "Physical BLOB block count not correct"}},
      {"index page count short of the file",
       ".idx",
       [](std::vector<std::uint8_t>& index) {
         // One page short means the page holding the text index's root lies past the count. The
         // root pointer is then reported too, and the indexes are rebuilt.
         PutInt32(index, indexhdr::NextPageNumber, Int32At(index, indexhdr::NextPageNumber) - 1);
       },
       // The last page, now past the count, is the text index's root.
       {"Physical index page count not correct", "Invalid root page pointer for index Sys Text",
        "Indexes do not match record data and are invalid"},
       {"Physical index page count not correct, error fixed",
        "Invalid root page pointer for index Sys Text, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      {"index page size twice the real one",
       ".dat",
       [](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::IndexPageSize, 2048); },
       {"Invalid index page size in table header"}},
      {"index page size out of range",
       ".dat",
       [](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::IndexPageSize, 0); },
       {"Invalid index page size in table header"}},
      {"BLOB block size a little below the real one",
       ".dat",
       [](std::vector<std::uint8_t>& data) { PutInt32(data, datahdr::BlobBlockSize, 63); },
       {"Invalid BLOB block size in table header"}},
      // The count decides whether the BLOB file is read and written at all.
      {"BLOB field count 0",
       ".dat",
       [](std::vector<std::uint8_t>& data) { data[datahdr::BlobFieldCount] = 0; },
       {"Invalid BLOB field count in table header"}},
      {"BLOB field count short of the descriptors",
       ".dat",
       [](std::vector<std::uint8_t>& data) { data[datahdr::BlobFieldCount] = 1; },
       {"Invalid BLOB field count in table header"}},
      {"BLOB field count past the descriptors",
       ".dat",
       [](std::vector<std::uint8_t>& data) { data[datahdr::BlobFieldCount] = 3; },
       {"Invalid BLOB field count in table header"}},
      // Every record has a key in every index: a root that cannot hold
      // them lets a write bypass a unique key.
      {"primary index root 0",
       ".idx",
       [](std::vector<std::uint8_t>& index) { PutInt32(index, indexhdr::RootPages, 0); },
       {"Indexes do not match record data and are invalid"},
       {"Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      {"secondary index root 0",
       ".idx",
       [](std::vector<std::uint8_t>& index) { PutInt32(index, indexhdr::RootPages + 4, 0); },
       {"Indexes do not match record data and are invalid"},
       {"Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      // The records hold words: new ones would start a tree of their own,
      // and a search would miss the old ones.
      {"text index root 0",
       ".idx",
       [](std::vector<std::uint8_t>& index) { PutInt32(index, indexhdr::RootPages + 4 * TextIndex, 0); },
       {"Indexes do not match record data and are invalid"},
       {"Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      {"two indexes on one root",
       ".idx",
       [](std::vector<std::uint8_t>& index) {
         // The ByName root is set to the primary index's root. Both root pointers are reported;
         // the primary index's name is empty, hence "for index " with nothing after it.
         PutInt32(index, indexhdr::RootPages + 4, Int32At(index, indexhdr::RootPages));
       },
       {"Invalid root page pointer for index ", "Invalid root page pointer for index ByName",
        "Indexes do not match record data and are invalid"},
       {"Invalid root page pointer for index , error fixed", "Invalid root page pointer for index ByName, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      {"free page head on the primary root",
       ".idx",
       [](std::vector<std::uint8_t>& index) {
         // The free page chain now starts at the primary index's root, so the free head and that
         // root are both reported.
         PutInt32(index, indexhdr::FirstFreePage, Int32At(index, indexhdr::RootPages));
       },
       {"Invalid free index page pointer", "Invalid root page pointer for index ",
        "Indexes do not match record data and are invalid"},
       {"Invalid free index page pointer, error fixed", "Invalid root page pointer for index , error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      // The open refuses a key on a BLOB: the repair must mend it so.
      {"index key field on a memo",
       ".idx",
       [](std::vector<std::uint8_t>& index) {
         // The second index descriptor (ByName) gets field 4, the Notes memo, as its first key
         // field. Repair drops that field, then removes the index, which has no key left, so the
         // index count at the end is 0.
         PutInt16(index, FileHeaderSize + TIndexDescriptor::Size + TIndexDescriptor::FieldNumbersOffset, 4);
       },
       {"Invalid field number 4 in index ByName", "Invalid key size of 0 for index ByName",
        "Invalid key field count of 1 for index ByName", "Indexes do not match record data and are invalid"},
       {"Invalid field number 4 in index ByName, error fixed and field removed from index",
        "Invalid key size of 0 for index ByName, error fixed and index removed",
        "Invalid key field count of 1 for index ByName, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      {"index key field on a graphic",
       ".idx",
       [](std::vector<std::uint8_t>& index) {
         // The same as the memo case with field 5, the Photo BLOB.
         PutInt16(index, FileHeaderSize + TIndexDescriptor::Size + TIndexDescriptor::FieldNumbersOffset, 5);
       },
       {"Invalid field number 5 in index ByName", "Invalid key size of 0 for index ByName",
        "Invalid key field count of 1 for index ByName", "Indexes do not match record data and are invalid"},
       {"Invalid field number 5 in index ByName, error fixed and field removed from index",
        "Invalid key size of 0 for index ByName, error fixed and index removed",
        "Invalid key field count of 1 for index ByName, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      // The index file holds nothing the records and the index definitions
      // cannot rebuild, and BLOB blocks carry their own links: a damaged
      // version, signature or secondary index count, where the definitions
      // still read, is mended and the indexes rebuilt.
      {"secondary index count 31",
       ".idx",
       [](std::vector<std::uint8_t>& index) { index[indexhdr::SecondaryCount] = 31; },
       {"Invalid secondary index count of 31 in index header", "Indexes do not match record data and are invalid"},
       {"Invalid secondary index count of 31 in index header, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      {"secondary index count 32",
       ".idx",
       [](std::vector<std::uint8_t>& index) { index[indexhdr::SecondaryCount] = 32; },
       {"Invalid secondary index count of 32 in index header", "Indexes do not match record data and are invalid"},
       {"Invalid secondary index count of 32 in index header, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      {"secondary index count 255",
       ".idx",
       [](std::vector<std::uint8_t>& index) { index[indexhdr::SecondaryCount] = 255; },
       {"Invalid secondary index count of 255 in index header", "Indexes do not match record data and are invalid"},
       {"Invalid secondary index count of 255 in index header, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      {"secondary index count past the last descriptor",
       ".idx",
       [](std::vector<std::uint8_t>& index) { index[indexhdr::SecondaryCount] = 5; },
       {"Invalid secondary index count of 5 in index header", "Indexes do not match record data and are invalid"},
       {"Invalid secondary index count of 5 in index header, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"}},
      {"index version of an earlier format",
       ".idx",
       [](std::vector<std::uint8_t>& index) { index[HeaderVersionOffset] = 5; },
       {"Invalid index header version", "Indexes do not match record data and are invalid"},
       {"Invalid index header version, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
       errWrongTableVersion},
      {"index version unknown",
       ".idx",
       [](std::vector<std::uint8_t>& index) { index[HeaderVersionOffset] = 9; },
       {"Invalid index header version", "Indexes do not match record data and are invalid"},
       {"Invalid index header version, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
       errInvalidTableFile},
      {"index signature byte",
       ".idx",
       [](std::vector<std::uint8_t>& index) { index[HeaderDigestOffset + 7] ^= 0x10; },
       {"Invalid index header signature", "Indexes do not match record data and are invalid"},
       {"Invalid index header signature, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
       errInvalidTableFile},
      {"index version and count",
       ".idx",
       [](std::vector<std::uint8_t>& index) {
         index[HeaderVersionOffset] = 0;
         index[indexhdr::SecondaryCount] = 40;
       },
       {"Invalid index header version", "Invalid secondary index count of 40 in index header",
        "Indexes do not match record data and are invalid"},
       {"Invalid index header version, error fixed", "Invalid secondary index count of 40 in index header, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
       errWrongTableVersion},
      {"BLOB version of an earlier format",
       ".blb",
       [](std::vector<std::uint8_t>& blob) { blob[HeaderVersionOffset] = 4; },
       {"Invalid BLOB header version"},
       {},
       errWrongTableVersion},
      {"BLOB version unknown",
       ".blb",
       [](std::vector<std::uint8_t>& blob) { blob[HeaderVersionOffset] = 200; },
       {"Invalid BLOB header version"},
       {},
       errInvalidTableFile},
      {"BLOB signature byte",
       ".blb",
       [](std::vector<std::uint8_t>& blob) { blob[HeaderDigestOffset] ^= 0x01; },
       {"Invalid BLOB header signature"},
       {},
       errInvalidTableFile},
  };
  const std::vector<std::uint8_t> pristine[3] = {FileBytes(File(".dat")), FileBytes(File(".idx")),
                                                 FileBytes(File(".blb"))};
  const char* const extensions[3] = {".dat", ".idx", ".blb"};
  // Each case starts from pristine files and with no backups left from the case before, so the
  // backup check below sees only this repair's copies.
  for (const auto& item : cases) {
    SCOPED_TRACE(item.Name);
    for (int i = 0; i < 3; ++i) pictova::test::WriteBytes(File(extensions[i]), pristine[i]);
    // std::filesystem::remove returns false when the file is absent, so the first case needs no
    // special handling.
    for (const char* backup : {".dbk", ".ibk", ".bbk"}) std::filesystem::remove(File(backup));
    Patch(item.Extension, item.Damage);
    std::vector<std::uint8_t> damaged[3];
    for (int i = 0; i < 3; ++i) damaged[i] = FileBytes(File(extensions[i]));
    // Compares all three files with the damaged snapshot, naming the extension and the step in any
    // failure message.
    const auto unchanged = [&](const char* when) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(FileBytes(File(extensions[i])), damaged[i]) << extensions[i] << " " << when;
    };
    {
      TDataCursor& cursor = NewCursor("Photos");
      // An open must refuse the table with the case's code and leave every byte as it was.
      EXPECT_EQ(RaisedCode([&] { cursor.Open(); }), item.OpenError);
      Drop(cursor);
    }
    unchanged("after an open");
    bool valid = true;
    EXPECT_EQ(Run(true, valid), item.Verify);
    EXPECT_FALSE(valid);
    unchanged("after a verification");
    std::vector<std::string> repaired = item.Repair;
    if (repaired.empty()) {
      for (const std::string& line : item.Verify) repaired.push_back(line + ", error fixed");
    }
    EXPECT_EQ(Run(false, valid), repaired);
    EXPECT_FALSE(valid);
    EXPECT_EQ(FileBytes(File(".dbk")), damaged[0]) << "the backups hold the files as they were";
    EXPECT_EQ(FileBytes(File(".ibk")), damaged[1]);
    EXPECT_EQ(FileBytes(File(".bbk")), damaged[2]);
    EXPECT_TRUE(Run(true, valid).empty());
    EXPECT_TRUE(valid);
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    EXPECT_EQ(Contents(cursor), before_);
    EXPECT_EQ(cursor.GetRecordCount(), kRecords);
    // "garden" occurs in every record's notes, so a text index rebuilt from the records must find
    // every Id.
    EXPECT_EQ(NotesHolding(cursor, "garden"), AllIds()) << "the text index finds every record's words";
    // Only a repair line saying "index removed" may cost the table an index; otherwise the index
    // count must be as before.
    const bool removed = std::any_of(repaired.begin(), repaired.end(), [](const std::string& line) {
      return line.find("index removed") != std::string::npos;
    });
    // An intact Photos cursor reports 1 here; a case whose repair removed an index must report 0.
    EXPECT_EQ(cursor.GetIndexCount(), removed ? 0 : 1) << "an index goes only as the repair says";
    Drop(cursor);
  }
}

// A text index holds keys only for words: records of stop words, empty
// texts and NULLs leave it without a root, and such a table opens and
// verifies sound, also once its last word is deleted.
TEST_F(RepairTest, ATextIndexWithoutWordsHasNoRootAndItsTableOpens) {
  TIndexDescriptor text;
  text.SetFieldCount(2);
  text.SetFieldNumber(0, 2);
  // The text index covers Name and Notes, so any words live in these two fields.
  text.SetFieldNumber(1, 3);
  CreateTable("Quiet", {Field("Id", fldInteger), Field("Name", fldString, 0, 30), Field("Notes", fldBlob, fldstMemo)},
              {Index("", {{1}}, true)}, {}, nullptr, &text);
  // Record 0 has NULL in both fields, record 1 only stop words, record 2 a NULL name and a memo of
  // stop words and punctuation, and record 3 the only real words.
  const std::vector<std::pair<std::string, std::string>> texts{
      {"", ""}, {"the and of", "a an"}, {"", "to be, or ..."}, {"words", "here"}};
  {
    TDataCursor& cursor = NewCursor("Quiet");
    cursor.Open();
    for (std::size_t n = 0; n < texts.size(); ++n) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, static_cast<int>(n));
      // Empty strings are not written at all, so those fields stay NULL rather than holding empty
      // texts.
      if (!texts[n].first.empty()) SetText(cursor, record, 2, texts[n].first);
      if (!texts[n].second.empty()) {
        PutBlob(cursor, record, 3, std::vector<std::uint8_t>(texts[n].second.begin(), texts[n].second.end()));
      }
      cursor.AppendRecord(record.data(), false, true, false, false, false);
      // Called after every append, as the other loops that write BLOBs do.
      cursor.FreeAllBlobs(true);
    }
    // The last record held the only words.
    cursor.SwitchIndex(NaturalOrder);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
    // In natural order, record number 4 is the "words"/"here" record, the only one the text index
    // holds keys for.
    ASSERT_TRUE(cursor.SetToRecNo(4));
    ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
    cursor.DeleteRecord(record.data(), true);
    // With its last word gone the text index must give up its root, which the open and the
    // verification then have to accept.
    EXPECT_EQ(cursor.Table()->GetIndexRootPage(TextIndex), 0);
    Drop(cursor);
  }
  TDataCursor& cursor = NewCursor("Quiet");
  EXPECT_EQ(RaisedCode([&] { cursor.Open(); }), 0u);
  EXPECT_EQ(cursor.GetRecordCount(), 3);
  Drop(cursor);
  bool valid = false;
  EXPECT_TRUE(Run(true, valid, false, "Quiet").empty());
  EXPECT_TRUE(valid);
}

// A field's type or size that would lay the records out anew, where the
// descriptors' stored offsets and sizes, the record length and the file
// agree on the layout they were written by, is what was damaged: repair
// mends a size to fit the layout and refuses a type it cannot know, and
// never re-lays or cuts the records on its word.
TEST_F(RepairTest, ADamagedFieldSizeIsMendedToTheRecordsLayoutAndADamagedTypeIsRefused) {
  // Byte offset of an item within field's descriptor: descriptors are 1-based and follow the file
  // header.
  const auto descriptor = [](int field, std::size_t item) {
    return FileHeaderSize + static_cast<std::size_t>(field - 1) * TFieldDescriptor::Size + item;
  };
  const std::vector<std::uint8_t> pristine = FileBytes(File(".dat"));
  const struct {
    const char* Name;
    std::function<void(std::vector<std::uint8_t>&)> Damage;
    std::vector<std::string> Verify;
  } mended[] = {
      {"a string's size larger",
       [&](std::vector<std::uint8_t>& data) { data[descriptor(2, TFieldDescriptor::DeclaredSizeOffset)] = 60; },
       {"Invalid field length for field Name in table header (60)"}},
      {"a string's size one larger, within the same record length",
       [&](std::vector<std::uint8_t>& data) { data[descriptor(2, TFieldDescriptor::DeclaredSizeOffset)] = 31; },
       {"Invalid field length for field Name in table header (31)"}},
      {"a string's size zero",
       [&](std::vector<std::uint8_t>& data) { data[descriptor(2, TFieldDescriptor::DeclaredSizeOffset)] = 0; },
       {"Invalid field length for field Name in table header (0)"}},
  };
  for (const auto& item : mended) {
    SCOPED_TRACE(item.Name);
    pictova::test::WriteBytes(File(".dat"), pristine);
    Patch(".dat", item.Damage);
    bool valid = true;
    EXPECT_EQ(Run(true, valid), item.Verify);
    EXPECT_FALSE(valid);
    std::vector<std::string> repaired;
    // The finding ends with ")", which is replaced by "), error fixed". "(60)" thus becomes "(60),
    // error fixed".
    for (const std::string& line : item.Verify) repaired.push_back(line.substr(0, line.size() - 1) + "), error fixed");
    EXPECT_EQ(Run(false, valid), repaired);
    EXPECT_TRUE(Run(true, valid).empty());
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    EXPECT_EQ(Contents(cursor), before_);
    Drop(cursor);
  }

  // The price made an integer: no size gives its eight bytes.
  pictova::test::WriteBytes(File(".dat"), pristine);
  Patch(".dat",
        [&](std::vector<std::uint8_t>& data) { data[descriptor(3, TFieldDescriptor::DataTypeOffset)] = fldInteger; });
  bool valid = true;
  EXPECT_EQ(Run(true, valid),
            std::vector<std::string>{"Invalid field data type (Unknown) for field Price in table header"});
  ExpectRepairRefused("Invalid field data type (Unknown) for field Price in table header, error cannot be fixed");
}

// A free-block chain that reaches a block of a value would hand that block
// to the next value written: repair links the free blocks anew from those
// no value holds.
TEST_F(RepairTest, AFreeBlockChainReachingABlockInUseIsLinkedAnew) {
  std::int32_t blockSize = 0;
  const std::size_t firstAt = FirstPhotoBlockOfRecord7(blockSize);
  // Inverts the block offset formula: (firstAt - FileHeaderSize) / blockSize + 1 is the number of
  // record 7's first photo block.
  const auto inUse = static_cast<std::int32_t>((firstAt - FileHeaderSize) / static_cast<std::size_t>(blockSize) + 1);
  // The free list now starts at a block in use, so the next value written would take record 7's
  // photo block.
  Patch(".blb", [&](std::vector<std::uint8_t>& blob) { PutInt32(blob, blobhdr::FirstFreeBlock, inUse); });
  bool valid = true;
  EXPECT_EQ(Run(true, valid), std::vector<std::string>{"Invalid free BLOB block pointer in header"});
  EXPECT_FALSE(valid);
  EXPECT_EQ(Run(false, valid), std::vector<std::string>{"Invalid free BLOB block pointer in header, error fixed"});
  EXPECT_TRUE(Run(true, valid).empty());
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 999);
  SetText(cursor, record, 2, "new");
  // After the repair, a 300-byte photo must come from blocks no value holds; the check that
  // follows shows record 7's photo still reads whole.
  PutBlob(cursor, record, 5, std::vector<std::uint8_t>(300, 0xEE));
  cursor.AppendRecord(record.data(), false, true, false, false, false);
  std::map<int, std::string> expected = before_;
  // The new record has no notes, so its notes size reads 0.
  expected[999] = "new/0/300";
  EXPECT_EQ(Contents(cursor), expected);
  auto records = ReadAll(cursor);
  EXPECT_EQ(TakeBlob(cursor, records[6], 5), std::vector<std::uint8_t>(191, 7)) << "record 7's photo is whole";
  Drop(cursor);
}

// A free-chain head that an open accepts but that points at a live block or
// page: a write that would take it is refused before it changes anything
// (its record is not written), every record and BLOB reads as before,
// verification reports the head and repair mends it.
TEST_F(RepairTest, AFreeChainHeadOnALiveBlockOrPageIsRefusedByWritesAndMendedByRepair) {
  // Enough records for the primary index to have leaves below its root.
  {
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    // Records 11 to 320 are added with Ids 110 to 3200 and no BLOBs, so the primary index grows
    // beyond a single page.
    for (int n = kRecords + 1; n <= 320; ++n) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, n * 10);
      SetText(cursor, record, 2, "photo " + std::to_string(n % 4));
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    // The baseline now includes the added records; the damage cases compare with this.
    before_ = Contents(cursor);
    Drop(cursor);
  }
  std::int32_t blockSize = 0;
  const std::size_t firstAt = FirstPhotoBlockOfRecord7(blockSize);
  // Number of record 7's first photo block, from its offset.
  const auto firstBlock =
      static_cast<std::int32_t>((firstAt - FileHeaderSize) / static_cast<std::size_t>(blockSize) + 1);
  const std::int32_t pageSize = Int32At(FileBytes(File(".dat")), datahdr::IndexPageSize);
  const struct {
    const char* Name;
    std::function<void()> Damage;
    std::string Verify;
  } cases[] = {
      {"BLOB free head on a value's first block",
       [&] {
         // The free head names the first block of a live value, which an open still accepts.
         Patch(".blb", [&](std::vector<std::uint8_t>& blob) { PutInt32(blob, blobhdr::FirstFreeBlock, firstBlock); });
       },
       "Invalid free BLOB block pointer in header"},
      {"BLOB free head on a value's second block",
       [&] {
         Patch(".blb", [&](std::vector<std::uint8_t>& blob) {
           // The free head is the second block of record 7's photo, read from the first block's
           // next link.
           PutInt32(blob, blobhdr::FirstFreeBlock, Int32At(blob, firstAt + 4));
         });
       },
       "Invalid free BLOB block pointer in header"},
      // Free blocks of an earlier build's file carry no mark, but always a
      // previous link of 0, which a value's later block never has.
      {"BLOB free head on a value's second block in an earlier build's file",
       [&] {
         Patch(".blb", [&](std::vector<std::uint8_t>& blob) {
           PutInt32(blob, blobhdr::FirstFreeBlock, Int32At(blob, firstAt + 4));
           // The BLOB header also claims its free blocks are unmarked. The write must then decide
           // by the previous link alone, which is nonzero for a second block.
           blob[blobhdr::FreeBlocksMarked] = 0;
         });
       },
       "Invalid free BLOB block pointer in header"},
      {"index free head on a leaf of the primary index",
       [&] {
         Patch(".idx", [&](std::vector<std::uint8_t>& index) {
           const std::int32_t root = Int32At(index, indexhdr::RootPages);
           const std::size_t at = static_cast<std::size_t>(IndexHeaderAreaSize) +
                                  static_cast<std::size_t>(root - 1) * static_cast<std::size_t>(pageSize);
           // A first byte of 0 marks the root as an internal node, so it has child pages; a leaf
           // would have none to point at.
           ASSERT_EQ(index[at], 0) << "the root is a node";
           // The first entry's child: after the 13 header bytes and the key.
           PutInt32(index, indexhdr::FirstFreePage, Int32At(index, at + 13 + 5));
         });
       },
       "Invalid free index page pointer"},
  };
  const std::vector<std::vector<std::uint8_t>> pristine = TableFiles();
  ASSERT_EQ(pristine[2][blobhdr::FreeBlocksMarked], 1) << "a new BLOB file says its free blocks are marked";
  const char* const extensions[3] = {".dat", ".idx", ".blb"};
  for (const auto& item : cases) {
    for (const bool exclusive : {false, true}) {
      SCOPED_TRACE(std::string(item.Name) + (exclusive ? ", exclusive" : ", shared"));
      for (int i = 0; i < 3; ++i) pictova::test::WriteBytes(File(extensions[i]), pristine[static_cast<std::size_t>(i)]);
      item.Damage();
      std::map<int, std::string> expected = before_;
      {
        TDataCursor& cursor = NewCursor("Photos", exclusive);
        cursor.Open();
        std::uint32_t refused = 0;
        // Appends until the first refusal, at most 80 times; the expected map grows only by
        // records that were written.
        for (int n = 1; n <= 80 && refused == 0; ++n) {
          std::vector<std::uint8_t> record = NewRecord(cursor);
          SetInt(cursor, record, 1, 100000 + n);
          SetText(cursor, record, 2, "added " + std::to_string(n));
          const std::string notes = "added notes " + std::to_string(n);
          PutBlob(cursor, record, 4, std::vector<std::uint8_t>(notes.begin(), notes.end()));
          PutBlob(cursor, record, 5, std::vector<std::uint8_t>(150, 0xA0));
          // Each record carries both BLOBs, so the writes draw blocks from the damaged free chain
          // as well as index pages.
          refused = RaisedCode([&] { cursor.AppendRecord(record.data(), false, true, false, false, false); });
          cursor.FreeAllBlobs(true);
          if (refused == 0)
            expected[100000 + n] = "added " + std::to_string(n) + "/" + std::to_string(notes.size()) + "/150";
        }
        // Within 80 appends, one write must reach the bad head and be refused.
        EXPECT_NE(refused, 0u) << "a write meets the head";
        // The refused record must be absent and every earlier record, old or new, must read as
        // before.
        EXPECT_EQ(Contents(cursor), expected) << "the refused record is not there; every other one reads as before";
        Drop(cursor);
      }
      bool valid = true;
      const std::vector<std::string> found = Run(true, valid);
      // The head is among the findings; other findings, such as those from blocks used by the
      // refused write, are allowed.
      EXPECT_NE(std::find(found.begin(), found.end(), item.Verify), found.end());
      EXPECT_FALSE(valid);
      // The repair lines are not checked; the clean verification and the append after it show the
      // head was mended.
      Run(false, valid);
      EXPECT_TRUE(Run(true, valid).empty());
      TDataCursor& cursor = NewCursor("Photos");
      cursor.Open();
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, 999999);
      SetText(cursor, record, 2, "after");
      PutBlob(cursor, record, 5, std::vector<std::uint8_t>(300, 0xEE));
      cursor.AppendRecord(record.data(), false, true, false, false, false);
      expected[999999] = "after/0/300";
      EXPECT_EQ(Contents(cursor), expected);
      Drop(cursor);
    }
  }
}

// Earlier builds freed a BLOB block by its links alone: its used size,
// total and identifier stayed, and the header's free-blocks-marked flag is
// clear. Such a table takes its free blocks for new values, reads every
// value back and verifies sound, written through as it is or after a repair
// (which marks the chain).
TEST_F(RepairTest, UnmarkedFreeBlocksOfAnEarlierBuildAreReusedAndVerifySound) {
  // The BLOB file before the deletes, whose bytes are copied back into the freed blocks to mimic
  // an earlier build.
  const std::vector<std::uint8_t> whole = FileBytes(File(".blb"));
  {
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    cursor.SwitchIndex(NaturalOrder);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
    // Deletes slots 7, 5 and 3 (Ids 70, 50, 30), freeing their notes and photo chains. At 46 bytes
    // a block, the photos alone take 5 + 4 + 4 = 13 blocks.
    for (const int slot : {7, 5, 3}) {
      ASSERT_TRUE(cursor.SetToRecNo(slot));
      ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
      ASSERT_EQ(GetInt(cursor, record, 1), slot * 10);
      cursor.DeleteRecord(record.data(), true);
    }
    Drop(cursor);
  }
  const std::int32_t blockSize = Int32At(FileBytes(File(".dat")), datahdr::BlobBlockSize);
  // Byte offset of a 1-based block number in the BLOB file.
  const auto blockAt = [&](std::int32_t block) {
    return FileHeaderSize + static_cast<std::size_t>(block - 1) * static_cast<std::size_t>(blockSize);
  };
  // The freed blocks as an earlier build left them: the value's sizes,
  // identifier and data still there.
  int unmarked = 0;
  Patch(".blb", [&](std::vector<std::uint8_t>& blob) {
    // Follows the free chain through each block's next link at +4. Each free block must have a
    // previous link of 0 at +0. Bytes 8 to the block's end are restored from before the delete, so
    // the block looks freed only by its links.
    for (std::int32_t at = Int32At(blob, blobhdr::FirstFreeBlock); at != 0; at = Int32At(blob, blockAt(at) + 4)) {
      ASSERT_EQ(Int32At(blob, blockAt(at)), 0);
      std::copy(whole.begin() + static_cast<std::ptrdiff_t>(blockAt(at) + 8),
                whole.begin() + static_cast<std::ptrdiff_t>(blockAt(at) + static_cast<std::size_t>(blockSize)),
                blob.begin() + static_cast<std::ptrdiff_t>(blockAt(at) + 8));
      ++unmarked;
    }
    // Clearing the flag tells the engine that its free blocks are not marked.
    blob[blobhdr::FreeBlocksMarked] = 0;
  });
  // At least twelve freed blocks; the three photos and three notes provide more.
  ASSERT_GE(unmarked, 12);
  const std::vector<std::vector<std::uint8_t>> legacy = TableFiles();
  const char* const extensions[3] = {".dat", ".idx", ".blb"};
  for (const bool repairFirst : {false, true}) {
    SCOPED_TRACE(repairFirst ? "repaired first" : "written through");
    for (int i = 0; i < 3; ++i) pictova::test::WriteBytes(File(extensions[i]), legacy[static_cast<std::size_t>(i)]);
    bool valid = false;
    if (repairFirst) {
      // A repair of this table finds nothing to report, yet it sets the flag and marks each free
      // block, shown by a zero at +10.
      EXPECT_TRUE(Run(false, valid).empty());
      const std::vector<std::uint8_t> blob = FileBytes(File(".blb"));
      EXPECT_EQ(blob[blobhdr::FreeBlocksMarked], 1);
      for (std::int32_t at = Int32At(blob, blobhdr::FirstFreeBlock); at != 0; at = Int32At(blob, blockAt(at) + 4)) {
        EXPECT_EQ(Int32At(blob, blockAt(at) + 10), 0) << "block " << at << " is marked free";
      }
    }
    EXPECT_TRUE(Run(true, valid).empty());
    EXPECT_TRUE(valid);
    // Every value as it was written: id -> notes, photo.
    std::map<int, std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> expected;
    for (int n = 1; n <= kRecords; ++n) {
      // Records 3, 5 and 7 were deleted, so their values are not expected.
      if (n == 3 || n == 5 || n == 7) continue;
      const std::string notes = "notes of photo number " + std::to_string(n) + " taken in the garden";
      expected[n * 10] = {
          std::vector<std::uint8_t>(notes.begin(), notes.end()),
          std::vector<std::uint8_t>(static_cast<std::size_t>(100 + n * 13), static_cast<std::uint8_t>(n))};
    }
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    // More blocks than are free: the chain is used up and new blocks follow.
    for (int n = 1; n <= 8; ++n) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, 1000 + n);
      SetText(cursor, record, 2, "added");
      // Notes of 11 + 9n bytes and photos of 60 + 17n bytes, each filled with a byte unique to n,
      // so a block reused twice or read stale would show up in the comparison.
      const std::string notes = "added notes " + std::string(static_cast<std::size_t>(n * 9), 'a' + n);
      const std::vector<std::uint8_t> photo(static_cast<std::size_t>(60 + n * 17), static_cast<std::uint8_t>(0xB0 + n));
      PutBlob(cursor, record, 4, std::vector<std::uint8_t>(notes.begin(), notes.end()));
      PutBlob(cursor, record, 5, photo);
      cursor.AppendRecord(record.data(), false, true, false, false, false);
      cursor.FreeAllBlobs(true);
      expected[1000 + n] = {std::vector<std::uint8_t>(notes.begin(), notes.end()), photo};
    }
    std::map<int, std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> read;
    for (auto& record : ReadAll(cursor)) {
      read[GetInt(cursor, record, 1)] = {TakeBlob(cursor, record, 4), TakeBlob(cursor, record, 5)};
    }
    // Every old and new value must read back whole, whether the free blocks were reused unmarked
    // or after a repair.
    EXPECT_TRUE(read == expected) << "every value reads back as written";
    Drop(cursor);
    // With the chain used up, the flag reads 1 again.
    EXPECT_EQ(FileBytes(File(".blb"))[blobhdr::FreeBlocksMarked], 1) << "with no block free, none is unmarked";
    EXPECT_TRUE(Run(true, valid).empty());
    EXPECT_TRUE(valid);
  }
}

// Without its BLOB file a table cannot be opened: verification says so, and
// repair makes an empty one and clears the references to it.
TEST_F(RepairTest, AMissingBlobFileIsReportedAndMadeAnewByRepair) {
  // The data and index files remain; only the BLOB file is gone.
  std::filesystem::remove(File(".blb"));
  {
    TDataCursor& cursor = NewCursor("Photos");
    EXPECT_EQ(RaisedCode([&] { cursor.Open(); }), errFileNotFound);
    Drop(cursor);
  }
  bool valid = true;
  // The text index holds the memos' words.
  EXPECT_EQ(Run(true, valid),
            (std::vector<std::string>{"Missing BLOB file", "Indexes do not match record data and are invalid"}));
  EXPECT_FALSE(valid);
  std::vector<std::string> repaired{"Missing BLOB file, error fixed"};
  // Each of the ten records has two BLOB references (Notes and Photo), and each is cleared in slot
  // order, giving twenty reference lines.
  for (int n = 1; n <= kRecords; ++n) {
    for (int field = 0; field < 2; ++field) {
      repaired.push_back("Invalid BLOB offset into BLOB file for physical record # " + std::to_string(n) +
                         " (logical record ID of " + std::to_string(n) + "), error fixed");
    }
  }
  repaired.push_back("Indexes do not match record data and are invalid, starting to fix indexes");
  repaired.push_back("Invalid indexes fixed");
  EXPECT_EQ(Run(false, valid), repaired);
  EXPECT_TRUE(Run(true, valid).empty());
  EXPECT_TRUE(valid);
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  std::map<int, std::string> expected;
  // After the repair each record keeps its name while both BLOB sizes read 0: "photo 3/43/191"
  // becomes "photo 3/0/0".
  for (const auto& [id, contents] : before_) expected[id] = contents.substr(0, contents.find('/')) + "/0/0";
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 999);
  SetText(cursor, record, 2, "new");
  PutBlob(cursor, record, 5, std::vector<std::uint8_t>(300, 0xEE));
  cursor.AppendRecord(record.data(), false, true, false, false, false);
  expected[999] = "new/0/300";
  EXPECT_EQ(Contents(cursor), expected);
  Drop(cursor);
}

// A BLOB block size a little below the real one fits the file's length and
// block count too: only the blocks' own links and the records' references
// bear a size out, and repair never cuts the BLOB file on the length alone.
TEST_F(RepairTest, ABlockSizeALittleBelowTheRealOneIsNotTakenOnTheFilesLengthAlone) {
  TTableOptions options;
  options.BlobBlockSize = 4096;
  // Blocks of 4096 bytes, so each 3000-byte memo fits in one block.
  CreateTable("T", {Field("Id", fldInteger), Field("M", fldBlob, fldstMemo)}, {Index("", {{1}}, true)}, options);
  const auto contents = [&] {
    TDataCursor& cursor = NewCursor("T");
    cursor.Open();
    std::map<int, std::vector<std::uint8_t>> memos;
    for (auto record : ReadAll(cursor)) memos[GetInt(cursor, record, 1)] = TakeBlob(cursor, record, 2);
    Drop(cursor);
    return memos;
  };
  {
    TDataCursor& cursor = NewCursor("T");
    cursor.Open();
    for (int n = 1; n <= 4; ++n) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, n);
      PutBlob(cursor, record, 2, std::vector<std::uint8_t>(3000, static_cast<std::uint8_t>('a' + n)));
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    Drop(cursor);
  }
  const std::map<int, std::vector<std::uint8_t>> memos = contents();
  const std::string blob = Folder() + "T.blb";
  const std::uintmax_t length = std::filesystem::file_size(blob);
  // Sizes a little below 4096. The comment above the test says they fit the file's length and
  // block count too, so only the blocks' links and the records' references can rule them out.
  for (const std::int32_t damaged : {4000, 4088, 3960}) {
    SCOPED_TRACE(damaged);
    const std::string data = Folder() + "T.dat";
    std::vector<std::uint8_t> bytes = FileBytes(data);
    PutInt32(bytes, datahdr::BlobBlockSize, damaged);
    pictova::test::WriteBytes(data, bytes);
    {
      TDataCursor& cursor = NewCursor("T");
      EXPECT_EQ(RaisedCode([&] { cursor.Open(); }), errHeaderCorrupt);
      Drop(cursor);
    }
    TDataCursor& cursor = NewCursor("T", true);
    // false because damage was found. The repair must restore 4096, leave the BLOB file's length
    // alone, and keep every memo.
    EXPECT_FALSE(cursor.RepairTable(false, false, false));
    Drop(cursor);
    EXPECT_EQ(std::filesystem::file_size(blob), length) << "the BLOB file is not cut";
    EXPECT_EQ(Int32At(FileBytes(data), datahdr::BlobBlockSize), 4096);
    EXPECT_EQ(contents(), memos);
  }
}

// The largest record ID leaves no next ID that verification accepts: repair
// gives its record a fresh one and finishes.
TEST_F(RepairTest, ARecordHoldingTheLargestIDIsRenumberedAndTheRepairFinishes) {
  const std::vector<std::uint8_t> pristine = FileBytes(File(".dat"));
  for (const bool headerToo : {false, true}) {
    SCOPED_TRACE(headerToo ? "the header's last ID at the largest too" : "only the record");
    pictova::test::WriteBytes(File(".dat"), pristine);
    Patch(".dat", [&](std::vector<std::uint8_t>& data) {
      // Slot 1 holds the largest ID. Without headerToo the last ID stays at 10, so the fresh ID is
      // 11 and the IDs are 2 to 11. With headerToo the last ID is the largest too; the next one
      // wraps to 1, giving 1 to 10.
      PutInt32(data, RecordOffset(data, 1) + RecordIDOffset, 0x7FFFFFFF);
      if (headerToo) PutInt32(data, datahdr::LastRecordID, 0x7FFFFFFF);
    });
    bool valid = true;
    const std::vector<std::string> found = Run(true, valid);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), "Record ID 2147483647 for physical record # 1 is invalid");
    EXPECT_FALSE(valid);
    const std::vector<std::string> repaired = Run(false, valid);
    ASSERT_FALSE(repaired.empty());
    EXPECT_EQ(repaired.front(), "Record ID 2147483647 for physical record # 1 is invalid, error fixed");
    EXPECT_TRUE(Run(true, valid).empty());
    EXPECT_TRUE(valid);
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    std::vector<std::int32_t> ids;
    for (const auto& record : ReadAll(cursor)) ids.push_back(TDataCursor::GetRecordID(record.data()));
    std::sort(ids.begin(), ids.end());
    // The next ID after the last one handed out, which wraps past the
    // largest to 1.
    std::vector<std::int32_t> expected(kRecords);
    std::iota(expected.begin(), expected.end(), headerToo ? 1 : 2);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(Contents(cursor), before_);
    Drop(cursor);
  }
}

// Auto-increment values at the largest: the engine's own counting up to it
// verifies sound; a value there that the table's counter never handed out
// takes the value after every other one while there is one. Either way a
// repair finishes: the verification after it is sound, and a second repair
// finds nothing.
struct TAutoIncCase {
  // Scenario name, the counter the table is created with, and the number of records appended.
  const char* Name;
  std::int32_t LastAutoInc;
  int Records;
  // Slots whose serial is set to the largest afterwards.
  std::vector<int> Damaged;
  // True when the engine's own values should verify sound, in which case the test also checks that
  // one more append fails with errTableFull.
  bool SoundAsWritten;
  // Expected serial of the records named "serial 1" … "serial N", in that order, after the repair.
  std::vector<std::int32_t> Repaired;
  // Expected table counter after the repair.
  std::int32_t RepairedLast;
};

TEST_F(RepairTest, AutoIncrementValuesAtTheLargestVerifyAsTheEngineWroteThemAndRepairsFinish) {
  constexpr std::int32_t Largest = 0x7FFFFFFF;
  // Case 1 counts up to Largest - 1 and Largest on its own. Case 2: slot 2 gets the largest, and
  // the repair gives it 6, one past 1, 3, 4 and 5. Case 3: slot 1 gets the largest above Largest -
  // 2 and Largest - 1, and the value after those is Largest itself.
  const std::vector<TAutoIncCase> cases{
      {"counted up to the largest by the engine", Largest - 2, 2, {}, true, {Largest - 1, Largest}, Largest},
      {"one value damaged to the largest", -1, 5, {2}, false, {1, 6, 3, 4, 5}, 6},
      {"a value damaged below a counter one short of the largest",
       Largest - 4,
       3,
       {1},
       false,
       {Largest, Largest - 2, Largest - 1},
       Largest},
  };
  for (const TAutoIncCase& test : cases) {
    SCOPED_TRACE(test.Name);
    // Serials0, Serials1 and so on, numbered by the case's index, so every case gets a fresh
    // table.
    const std::string table = std::string("Serials") + std::to_string(&test - cases.data());
    TTableOptions options;
    options.LastAutoIncValue = test.LastAutoInc;
    CreateTable(table, {Field("Serial", fldInteger, fldstAutoInc), Field("Name", fldString, 0, 20)},
                {Index("", {{1}}, true)}, options);
    {
      TDataCursor& cursor = NewCursor(table);
      cursor.Open();
      for (int n = 1; n <= test.Records; ++n) {
        std::vector<std::uint8_t> record = NewRecord(cursor);
        SetText(cursor, record, 2, "serial " + std::to_string(n));
        cursor.AppendRecord(record.data(), false, true, false, false, false);
      }
      if (test.SoundAsWritten) {
        std::vector<std::uint8_t> record = NewRecord(cursor);
        SetText(cursor, record, 2, "one too many");
        EXPECT_EQ(RaisedCode([&] { cursor.AppendRecord(record.data(), false, true, false, false, false); }),
                  errTableFull);
      }
      Drop(cursor);
    }
    const std::string data = Folder() + table + ".dat";
    std::vector<std::uint8_t> bytes = FileBytes(data);
    // The first record starts after the header and the two descriptors of this table's two fields.
    const std::size_t first = FileHeaderSize + 2 * TFieldDescriptor::Size;
    const std::size_t length = bytes[datahdr::RecordLength] | (bytes[datahdr::RecordLength + 1] << 8);
    // The serial of each damaged slot; its checksum then finds it too.
    for (const int slot : test.Damaged) {
      // The serial is field 1. Its value starts one byte past its NULL byte, at the start of the
      // record's fields.
      PutInt32(bytes, first + static_cast<std::size_t>(slot - 1) * length + RecordFieldsOffset + 1, Largest);
    }
    pictova::test::WriteBytes(data, bytes);
    const auto run = [&](bool verifyOnly, bool& valid) { return Run(verifyOnly, valid, false, table); };
    bool valid = false;
    const std::vector<std::string> found = run(true, valid);
    // The engine's own values must verify sound; a planted largest value must be reported.
    EXPECT_EQ(found.empty(), test.SoundAsWritten);
    EXPECT_EQ(valid, test.SoundAsWritten);
    for (const int slot : test.Damaged) {
      const std::string line = "Invalid auto-increment value of 2147483647 for physical record # " +
                               std::to_string(slot) + " (logical record ID of " + std::to_string(slot) + ")";
      EXPECT_NE(std::find(found.begin(), found.end(), line), found.end()) << line;
    }
    EXPECT_EQ(run(false, valid).empty(), test.SoundAsWritten);
    EXPECT_TRUE(run(true, valid).empty());
    EXPECT_TRUE(valid);
    // A second repair must log nothing, which shows the first one left no state that looks damaged
    // again.
    EXPECT_TRUE(run(false, valid).empty()) << "a second repair finds nothing";
    EXPECT_TRUE(valid);
    TDataCursor& cursor = NewCursor(table);
    cursor.Open();
    std::vector<std::int32_t> serials(static_cast<std::size_t>(test.Records));
    for (auto record : ReadAll(cursor)) {
      const std::string name = GetText(cursor, record, 2);
      // "serial " is seven characters, so the rest is the record's number. at() throws for a
      // number outside 1 to Records.
      serials.at(static_cast<std::size_t>(std::stoi(name.substr(7)) - 1)) = GetInt(cursor, record, 1);
    }
    EXPECT_EQ(serials, test.Repaired);
    EXPECT_EQ(cursor.GetLastAutoIncValue(), test.RepairedLast);
    Drop(cursor);
  }
}

// A version or signature that is wrong in a file whose index definitions do
// not read, or whose blocks do not bear out their links, is no damaged
// header of this table's file: verification and repair refuse the table as
// an ordinary open does, and leave its files as they were.
TEST_F(RepairTest, AHeaderOfNoFileOfThisTableIsRefused) {
  // Each case damages the version or signature and also overwrites what could vouch for the file.
  // Error is the code an ordinary open raises.
  const struct {
    const char* Name;
    const char* Extension;
    std::function<void(std::vector<std::uint8_t>&)> Damage;
    std::uint32_t Error;
  } cases[] = {
      {"index version, definitions overwritten", ".idx",
       [](std::vector<std::uint8_t>& index) {
         index[HeaderVersionOffset] = 5;
         // Version 5 plus the first two index descriptors overwritten with 0xEE, so no definition
         // reads.
         std::fill(index.begin() + FileHeaderSize, index.begin() + FileHeaderSize + 2 * TIndexDescriptor::Size, 0xEE);
       },
       errWrongTableVersion},
      {"index signature, definitions overwritten", ".idx",
       [](std::vector<std::uint8_t>& index) {
         index[HeaderDigestOffset] ^= 0xFF;
         std::fill(index.begin() + FileHeaderSize, index.begin() + FileHeaderSize + TIndexDescriptor::Size, 0x41);
       },
       errInvalidTableFile},
      {"BLOB signature, blocks overwritten", ".blb",
       [](std::vector<std::uint8_t>& blob) {
         blob[HeaderDigestOffset + 3] ^= 0xFF;
         // The BLOB signature plus every byte after the header overwritten, so no block's links
         // hold.
         std::fill(blob.begin() + FileHeaderSize, blob.end(), 0x5C);
       },
       errInvalidTableFile},
  };
  const std::vector<std::vector<std::uint8_t>> pristine = TableFiles();
  const char* const extensions[3] = {".dat", ".idx", ".blb"};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.Name);
    for (int i = 0; i < 3; ++i) pictova::test::WriteBytes(File(extensions[i]), pristine[static_cast<std::size_t>(i)]);
    Patch(item.Extension, item.Damage);
    const std::vector<std::vector<std::uint8_t>> damaged = TableFiles();
    TDataCursor& cursor = NewCursor("Photos", true);
    // Verification must refuse with the open's code and write nothing.
    EXPECT_EQ(RaisedCode([&] { cursor.RepairTable(true, false, false); }), item.Error);
    Drop(cursor);
    EXPECT_TRUE(TableFiles() == damaged);
    // Repair must refuse with the same code; no log line is required, and no file may change or
    // appear.
    ExpectRepairRefused("", item.Error);
  }
}

TEST_F(RepairTest, VerificationAndRepairNeedAClosedExclusiveCursor) {
  TDataCursor& shared = NewCursor("Photos");
  // A shared cursor is refused before anything is read.
  EXPECT_EQ(RaisedCode([&] { shared.RepairTable(true, false, false); }), errExclusiveRequired);
  TDataCursor& open = NewCursor("Photos", true);
  open.Open();
  // An exclusive cursor that is already open is also refused; both runs need it closed.
  EXPECT_EQ(RaisedCode([&] { open.RepairTable(true, false, false); }), errTableInUse);
  Drop(open);
  TDataCursor& readOnly = NewCursor("Photos", true);
  // A read-only exclusive cursor may verify but not repair. It stays closed and does not switch to
  // OpenOnly afterwards.
  readOnly.ReadOnly = true;
  EXPECT_EQ(RaisedCode([&] { readOnly.RepairTable(false, false, false); }), errAccessDenied);
  EXPECT_TRUE(readOnly.RepairTable(true, false, false));
  EXPECT_FALSE(readOnly.IsOpen());
  EXPECT_FALSE(readOnly.OpenOnly);
}

}  // namespace
}  // namespace pictova::db::cursor_test
