// Table streams: saving, loading and saving again gives the same bytes;
// fields are matched by name and converted; every truncated or damaged
// block is refused with its exact error before the table changes.

#include <algorithm>

#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/storage/error_codes.h"

namespace pictova::db::cursor_test {
namespace {

// Progress callback for SetProgressHandler: owner must point to a std::vector<int>, and each
// reported percentage is appended to it so tests can check the sequence ends at 100.
void Collect(void* owner, int percent) { static_cast<std::vector<int>*>(owner)->push_back(percent); }

class TableStreamTest : public TCursorFixture {
 protected:
  // Five fields, including two BLOBs (a memo and a plain one), with an unnamed index on field 1
  // and "ByName" on field 2, which SwitchIndex(1) later selects for ranges.
  void MakeTable(const std::string& name) {
    CreateTable(name,
                {Field("Id", fldInteger), Field("Name", fldString, 0, 30), Field("Price", fldFloat),
                 Field("Notes", fldBlob, fldstMemo), Field("Photo", fldBlob)},
                {Index("", {{1}}, true), Index("ByName", {{2}}, false)});
  }

  // Fills every optional field on a different cycle so nulls, present values and BLOB sizes mix.
  // For example, n = 2 gives Id 20, Name "name 2", Price 2.5, no Notes and a Photo of 14 bytes of
  // 0xA5, while n = 3 leaves Name null.
  TDataCursor& Filled(const std::string& name, int count) {
    MakeTable(name);
    TDataCursor& cursor = NewCursor(name);
    cursor.Open();
    for (int n = 1; n <= count; ++n) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, n * 10);
      if (n % 3 != 0) SetText(cursor, record, 2, "name " + std::to_string(n % 4));
      if (n % 2 == 0) {
        const double price = n * 1.25;
        cursor.SetFieldData(3, record.data(), &price);
      }
      if (n % 4 == 1) {
        const std::string notes = "notes of " + std::to_string(n);
        PutBlob(cursor, record, 4, std::vector<std::uint8_t>(notes.begin(), notes.end()));
      }
      if (n % 5 == 2) PutBlob(cursor, record, 5, std::vector<std::uint8_t>(static_cast<std::size_t>(n * 7), 0xA5));
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    return cursor;
  }

  // Mode 0 is the plain layout; mode 1 is the copy mode whose records keep their IDs and hashes,
  // as the first test checks.
  std::vector<std::uint8_t> Save(TDataCursor& cursor, std::uint8_t mode) {
    std::vector<std::uint8_t> block;
    cursor.SaveToStream(block, false, mode);
    return block;
  }

  std::vector<std::vector<std::uint8_t>> TableFiles(const std::string& name) {
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* extension : {".dat", ".idx", ".blb"}) files.push_back(FileBytes(Folder() + name + extension));
    return files;
  }

  // The text of the stream error a block raises when loaded into the cursor
  // ("" for none), and whether the table stayed as it was.
  std::string LoadError(TDataCursor& cursor, const std::vector<std::uint8_t>& block, std::uint8_t mode,
                        bool& unchanged) {
    // Snapshots both the records and the raw .dat/.idx/.blb bytes, so "unchanged" means a refused
    // load left neither the visible data nor the files altered.
    const auto before = ReadAll(cursor);
    const auto files = TableFiles(cursor.GetTableName());
    std::string text;
    try {
      cursor.LoadFromStream(block.data(), static_cast<std::int64_t>(block.size()), 0, false, mode);
    } catch (const EVellumEngineError& error) {
      // Stream errors give their message text; any other engine error is reported as its numeric
      // code in decimal, which is why some expectations are std::to_string(errInvalidField).
      text = error.ErrorCode() == errLoadStream ? error.Context().MessageText : std::to_string(error.ErrorCode());
    }
    unchanged = ReadAll(cursor) == before && TableFiles(cursor.GetTableName()) == files;
    return text;
  }
};

TEST_F(TableStreamTest, SavingLoadingAndSavingAgainGivesTheSameBytes) {
  TDataCursor& source = Filled("Source", 23);
  for (const std::uint8_t mode : {0, 1}) {
    const std::string name = "Copy" + std::to_string(mode);
    MakeTable(name);
    TDataCursor& copy = NewCursor(name);
    copy.Open();
    const std::vector<std::uint8_t> first = Save(source, mode);
    // The copy table has the same layout as the source, so fields match one to one and a second
    // save must reproduce the first block byte for byte.
    copy.LoadFromStream(first.data(), static_cast<std::int64_t>(first.size()), 0, false, mode);
    EXPECT_EQ(copy.GetRecordCount(), 23);
    const std::vector<std::uint8_t> second = Save(copy, mode);
    EXPECT_TRUE(first == second) << "mode " << int{mode} << ": " << first.size() << " and " << second.size()
                                 << " bytes";
    // The values themselves arrived, BLOBs included.
    auto records = ReadAll(copy);
    ASSERT_EQ(records.size(), 23u);
    // With the Id index, records[1] is n = 2, whose Photo holds 2 * 7 = 14 bytes; records[4] is n
    // = 5, named "name " + 5 % 4.
    EXPECT_EQ(TakeBlob(copy, records[1], 5).size(), 14u);
    EXPECT_EQ(GetText(copy, records[4], 2), "name 1");
    if (mode == 1) {
      const auto originals = ReadAll(source);
      for (std::size_t i = 0; i < records.size(); ++i) {
        // Only copy mode carries record IDs, so the plain mode cannot be held to this.
        EXPECT_EQ(TDataCursor::GetRecordID(records[i].data()), TDataCursor::GetRecordID(originals[i].data()));
        // The 16 bytes starting at offset 9 of the record buffer are compared as the record hash.
        EXPECT_TRUE(std::equal(records[i].begin() + 9, records[i].begin() + 25, originals[i].begin() + 9))
            << "copy mode keeps the record hash";
      }
    }
  }
}

TEST_F(TableStreamTest, EmptyTablesAndBlocksRangesAndOtherFieldLayouts) {
  MakeTable("Empty");
  TDataCursor& empty = NewCursor("Empty");
  empty.Open();
  std::vector<int> percents;
  empty.SetProgressHandler(&percents, Collect);
  const std::vector<std::uint8_t> block = Save(empty, 0);
  // Signature 16 bytes, version 8, field count 2, then each definition is 5 bytes plus its name.
  // For example, Price takes 5 + 5. With no records, nothing follows the definitions.
  EXPECT_EQ(block.size(), 16u + 8 + 2 + (5 + 2) + (5 + 4) + (5 + 5) + (5 + 5) + (5 + 5));
  empty.LoadFromStream(block.data(), static_cast<std::int64_t>(block.size()), 0, false, 0);
  // A zero-length block is accepted as a load of nothing and still reports completion.
  empty.LoadFromStream(block.data(), 0, 0, false, 0);
  // One 100 each from the save, the full load and the empty load.
  EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 3) << "saving, loading and the empty block end at 100";
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(empty.GetRecordCount(), 0);

  // A range: only the visible records, in the index's order.
  TDataCursor& source = Filled("Source", 12);
  source.SwitchIndex(1);
  std::vector<std::uint8_t> low = NewRecord(source);
  SetText(source, low, 2, "name 1");
  std::vector<std::uint8_t> high = NewRecord(source);
  SetText(source, high, 2, "name 2");
  // Both ends are inclusive and null names fall outside. Of n = 1..12, only n = 1 and 5 ("name 1")
  // and n = 2 and 10 ("name 2") qualify, giving Ids 10, 50, 20 and 100 in ByName order.
  source.SetRange(false, low.data(), 1, high.data(), 1);
  const std::vector<std::uint8_t> ranged = Save(source, 0);

  // Into a table whose fields differ: order, a longer string, one field
  // missing (its default stays), one the stream lacks.
  CreateTable("Other", {Field("Name", fldString, 0, 60), Field("Extra", fldInteger), Field("Id", fldLargeInt),
                        Field("Price", fldFloat), Field("Notes", fldBlob, fldstMemo), Field("Photo", fldBlob)});
  TDataCursor& other = NewCursor("Other");
  other.Open();
  other.LoadFromStream(ranged.data(), static_cast<std::int64_t>(ranged.size()), 0, false, 0);
  const auto records = ReadAll(other);
  std::vector<std::string> names;
  std::vector<std::int64_t> ids;
  for (const auto& record : records) {
    // Name is field 1 in Other, so the stream's field 2 is placed by name rather than position.
    names.push_back(GetText(other, record, 2 - 1));
    std::int64_t id = 0;
    bool isNull = true;
    // Id is fldLargeInt here, so the stream's 4-byte integer must arrive converted into an int64.
    other.GetFieldData(3, record.data(), isNull, &id);
    ids.push_back(id);
    // Extra is absent from the stream, so it keeps its null default.
    EXPECT_TRUE(IsNull(other, record, 2));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"name 1", "name 1", "name 2", "name 2"}));
  EXPECT_EQ(ids, (std::vector<std::int64_t>{10, 50, 20, 100}));

  // A field the table does not have.
  CreateTable("Narrow", {Field("Id", fldInteger)});
  TDataCursor& narrow = NewCursor("Narrow");
  narrow.Open();
  bool unchanged = false;
  // Narrow lacks Name and the other fields, so matching by name fails with errInvalidField before
  // any record is written.
  EXPECT_EQ(LoadError(narrow, ranged, 0, unchanged), std::to_string(errInvalidField));
  EXPECT_TRUE(unchanged);
}

TEST_F(TableStreamTest, TruncatedAndDamagedBlocksAreRefusedWithTheirErrorAndChangeNothing) {
  CreateTable("Small", {Field("Id", fldInteger), Field("Photo", fldBlob)});
  TDataCursor& source = NewCursor("Small");
  source.Open();
  for (int n = 1; n <= 2; ++n) {
    std::vector<std::uint8_t> record = NewRecord(source);
    SetInt(source, record, 1, n);
    PutBlob(source, record, 2, std::vector<std::uint8_t>(10, static_cast<std::uint8_t>(n)));
    source.AppendRecord(record.data(), false, true, false, false, false);
  }
  const std::vector<std::uint8_t> block = Save(source, 0);
  // Header 26 bytes plus Id (5 + 2) and Photo (5 + 5) definitions, 43 bytes in all; each record
  // then adds 20, so the block is 83 bytes.
  const std::size_t defs = 16 + 8 + 2 + (5 + 2) + (5 + 5);
  // A record: null byte and 4 bytes of Id, null byte, BLOB length and its
  // 10 bytes.
  const std::size_t record = 1 + 4 + 1 + 4 + 10;
  ASSERT_EQ(block.size(), defs + 2 * record);
  CreateTable("Target", {Field("Id", fldInteger), Field("Photo", fldBlob)});
  TDataCursor& target = NewCursor("Target");
  target.Open();
  std::vector<std::uint8_t> one = NewRecord(target);
  // One existing record lets "unchanged" prove that a refused load neither removed nor added
  // anything.
  SetInt(target, one, 1, 99);
  target.AppendRecord(one.data(), false, true, false, false, false);

  // Maps a cut length to the error it must raise. Inside a record, offset 1-4 is the Id value, 5
  // the Photo null byte, 6-9 the BLOB length and 10-19 its bytes. For example, cut 70 is 43 + 20 +
  // 7, offset 7, a short BLOB size.
  const auto expected = [&](std::size_t cut) -> std::string {
    if (cut < 16) return "Invalid signature in stream data";
    if (cut < 24) return "Invalid engine version number in stream data";
    if (cut < 26) return "Invalid field count in stream data";
    if (cut < defs) return "Invalid field definitions in stream data";
    const std::size_t at = (cut - defs) % record;
    if (at == 0) return "";
    if (at < 5) return "Invalid data value in stream data";
    if (at == 5) return "Invalid NULL byte in stream data";
    if (at < 10) return "Invalid BLOB field size in stream data";
    return "Invalid BLOB data value in stream data";
  };
  for (std::size_t cut = 1; cut < block.size(); ++cut) {
    const std::vector<std::uint8_t> truncated(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::string want = expected(cut);
    // Cuts at 43 and 63 end on a record boundary and form valid shorter blocks, so they would load
    // and are not tested here.
    if (want.empty()) continue;
    bool unchanged = false;
    EXPECT_EQ(LoadError(target, truncated, 0, unchanged), want) << "cut at " << cut;
    EXPECT_TRUE(unchanged) << "cut at " << cut;
  }

  struct TDamage {
    std::size_t Offset;
    std::vector<std::uint8_t> Bytes;
    std::string Error;
  };
  // Each entry overwrites bytes at an offset. defs + record + 6 is the second record's BLOB
  // length; claiming 11 bytes when 10 remain overruns the block. Offset 26 is the Id definition's
  // type byte and 26 + 5 its name's first character, making an unknown field.
  const std::vector<TDamage> damages{
      {3, {static_cast<std::uint8_t>(block[3] ^ 0xFF)}, "Invalid signature in stream data"},
      {24, {0x01, 0x04}, "Invalid field count in stream data"},
      {defs + record + 6, {0xFF, 0xFF, 0xFF, 0xFF}, "Invalid BLOB field size in stream data"},
      {defs + record + 6, {0x0B, 0x00, 0x00, 0x00}, "Invalid BLOB data value in stream data"},
      {26 + 5, {'X'}, std::to_string(errInvalidField)},
      // The Id definition says BLOB: an integer field cannot take it.
      {26, {fldBlob}, "Invalid data value in stream data"},
  };
  for (const TDamage& damage : damages) {
    std::vector<std::uint8_t> damaged = block;
    // Each damage starts from an intact copy of the block, so damages never accumulate.
    std::copy(damage.Bytes.begin(), damage.Bytes.end(), damaged.begin() + static_cast<std::ptrdiff_t>(damage.Offset));
    bool unchanged = false;
    EXPECT_EQ(LoadError(target, damaged, 0, unchanged), damage.Error) << "at " << damage.Offset;
    EXPECT_TRUE(unchanged) << "at " << damage.Offset;
  }

  // A copy-mode block that ends inside a record header.
  const std::vector<std::uint8_t> copy = Save(source, 1);
  bool unchanged = false;
  // Removing one record's 20 data bytes and 20 more leaves the block ending inside the last
  // record's header, which copy mode must reject.
  EXPECT_EQ(LoadError(target, std::vector<std::uint8_t>(copy.begin(), copy.end() - (record + 20)), 1, unchanged),
            "Invalid record header in stream data");
  EXPECT_TRUE(unchanged);
  // The pre-existing record 99 is still the only one.
  EXPECT_EQ(target.GetRecordCount(), 1);
}

TEST_F(TableStreamTest, OlderStreamsHaveNarrowSizesAndNoHashes) {
  CreateTable("Old", {Field("Id", fldInteger), Field("Name", fldString, 0, 10)});
  TDataCursor& cursor = NewCursor("Old");
  cursor.Open();
  // Version 40100: one-byte sizes; copy mode without hashes.
  std::vector<std::uint8_t> block(engine_->SignatureDigest().begin(), engine_->SignatureDigest().end());
  const std::int64_t version = 40100;
  block.insert(block.end(), reinterpret_cast<const std::uint8_t*>(&version),
               reinterpret_cast<const std::uint8_t*>(&version) + 8);
  // Field count 2 as two bytes.
  block.insert(block.end(), {2, 0});
  // Type, a one-byte size, a zero byte, a one-byte name length, then the name.
  block.insert(block.end(), {fldInteger, 4, 0, 2, 'I', 'd'});
  block.insert(block.end(), {fldString, 5, 0, 4, 'N', 'a', 'm', 'e'});
  block.insert(block.end(), {7, 0, 0, 0, 42, 0, 0, 0, 0});  // number word, ID 42, flag
  // Each field is a null byte followed by its value: Id 5 as four bytes, then Name filling its
  // declared 5 bytes with "abcd" and a zero.
  block.insert(block.end(), {1, 5, 0, 0, 0, 1, 'a', 'b', 'c', 'd', 0});
  // Copy mode, so the header's ID 42 must be kept.
  cursor.LoadFromStream(block.data(), static_cast<std::int64_t>(block.size()), 0, false, 1);
  cursor.Reinitialize();
  const auto records = ReadAll(cursor);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(GetInt(cursor, records[0], 1), 5);
  EXPECT_EQ(GetText(cursor, records[0], 2), "abcd");
  EXPECT_EQ(TDataCursor::GetRecordID(records[0].data()), 42);
  TMD5Digest stored;
  TDataCursor::GetRecordHash(records[0].data(), stored);
  // The block carried no hash, so the hash checked here must have been produced by the load.
  EXPECT_NE(stored, TMD5Digest{}) << "the hash is computed on load";
}

TEST_F(TableStreamTest, TheLinkedCursorGetsACopyOfTheVisibleRecordsInPlaceOfItsOwn) {
  TDataCursor& source = Filled("Source", 23);
  // With no linked cursor set, the call is expected to do nothing and raise nothing.
  source.CopyToLinkedCursor();  // no linked cursor: nothing
  TDataCursor& copy = Filled("Copy", 5);
  copy.Close();
  // The target is reopened exclusively before it receives copies.
  copy.Exclusive = true;
  copy.Open();
  std::vector<int> percents;
  source.SetProgressHandler(&percents, Collect);
  source.SwitchIndex(1);
  std::vector<std::uint8_t> low = NewRecord(source);
  SetText(source, low, 2, "name 1");
  // A range from "name 1" to "name 1" keeps n = 1, 5, 13 and 17 of 1..23. n = 9 and 21 also give
  // "name 1", but their names are null because they divide by 3. That leaves four records.
  source.SetRange(false, low.data(), 1, low.data(), 1);
  source.SetLinkedCursor(&copy);
  source.CopyToLinkedCursor();
  EXPECT_EQ(percents.back(), 100);

  const auto originals = ReadAll(source);
  ASSERT_EQ(originals.size(), 4u);
  auto copies = ReadAll(copy);
  ASSERT_EQ(copies.size(), originals.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(GetInt(copy, copies[i], 1), GetInt(source, const_cast<std::vector<std::uint8_t>&>(originals[i]), 1));
    EXPECT_EQ(TDataCursor::GetRecordID(copies[i].data()), TDataCursor::GetRecordID(originals[i].data()));
    // IDs and hashes travel with the copy, as in copy-mode streams.
    EXPECT_TRUE(std::equal(copies[i].begin() + 9, copies[i].begin() + 25, originals[i].begin() + 9));
    auto original = originals[i];
    EXPECT_EQ(TakeBlob(copy, copies[i], 5), TakeBlob(source, original, 5));
  }
  // The copy is refreshed again after the source changed.
  std::vector<std::uint8_t> record = NewRecord(source);
  SetInt(source, record, 1, 999);
  SetText(source, record, 2, "name 1");
  source.AppendRecord(record.data(), false, true, false, false, false);
  source.CopyToLinkedCursor();
  // The target's earlier contents are replaced, not added to: the 4 copied earlier plus the new Id
  // 999 in range make 5.
  EXPECT_EQ(copy.GetRecordCount(), 5);

  // A closed cursor, or one on the source's own table (which would lose
  // what is being copied), is refused.
  TDataCursor& same = NewCursor("Source");
  source.SetLinkedCursor(&same);
  // Both the closed and the opened cursor on "Source" give errTableInUse.
  EXPECT_EQ(RaisedCode([&] { source.CopyToLinkedCursor(); }), errTableInUse);
  same.Open();
  EXPECT_EQ(RaisedCode([&] { source.CopyToLinkedCursor(); }), errTableInUse);
  // The refused copies left the source's 5 visible records intact.
  EXPECT_EQ(source.GetRecordCount(), 5);
  source.SetLinkedCursor(&copy);
  // Re-linking to the copy first shows that Close, not an earlier refusal, clears the link.
  source.Close();
  EXPECT_EQ(source.LinkedCursor(), nullptr) << "closing forgets the linked cursor";
}

}  // namespace
}  // namespace pictova::db::cursor_test
