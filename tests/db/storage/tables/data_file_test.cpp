// The data file: record layout, header checks on opening, verification and
// repair messages, emptying, counters and encrypted tables.

#include <cstring>
#include <fstream>

#include "db/core/calendar.h"
#include "db/core/field_types.h"
#include "db/storage/error_codes.h"
#include "db/storage/tables/table_test_support.h"

namespace pictova::db::tables_test {
namespace {

class DataFileTest : public test::ScratchTest {
 protected:
  // Each test builds its own engine here, so no engine or table state carries over from one test
  // to the next.
  void SetUp() override { engine_ = MakeEngine(4, 1); }
  // The trailing slash lets callers join a file name straight on, as Folder() + "Albums.dat" does
  // below.
  std::string Folder() const { return dir_.path().string() + "/"; }
  std::string DataPath(const std::string& table) const { return Path(table + ".dat").string(); }

  // Opening with both in and out keeps the existing bytes and overwrites only the given range. Out
  // alone would truncate the file, and this mode does not create a missing file.
  void Patch(const std::string& path, std::size_t offset, const std::vector<std::uint8_t>& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Append mode writes the zeros at the end, so the file grows by exactly count bytes. The tests
  // use this to add whole or partial record slots that the header does not count.
  void Append(const std::string& path, std::size_t count) {
    std::ofstream file(path, std::ios::app | std::ios::binary);
    file << std::string(count, '\0');
  }

  std::unique_ptr<TDataEngine> engine_;
};

TEST_F(DataFileTest, RecordLengthIsRoundedToEightBytes) {
  TDatabaseFixture db(*engine_, Folder());
  std::vector<TFieldDescriptor> fields = {Field("Name", fldString, 0, 10)};
  LayOut(fields);
  TDataTable& table = db.Create("Short", fields);
  // 25 + 11 + 1 = 37, stored as 40.
  EXPECT_EQ(table.GetPhysicalRecordSize(), 40);
  EXPECT_EQ(table.GetFieldCount(), 1);
  EXPECT_EQ(table.GetBlobFieldCount(), 0);
  // The new file holds the 512-byte header and one 768-byte descriptor per field, and no record
  // slots yet.
  EXPECT_EQ(table.GetDataFileSize(), 512 + 768);
  db.Close(table);
  // The table has no blob field, so closing it leaves no .blb file.
  EXPECT_FALSE(std::filesystem::exists(Path("Short.blb")));
}

TEST_F(DataFileTest, OversizedRecordsAndTooManyBlobFieldsAreRefused) {
  TDatabaseFixture db(*engine_, Folder());
  TTableInfo info;
  struct TCase {
    const char* Name;
    std::vector<TFieldDescriptor> Fields;
    std::uint32_t Code;
  };
  // 130 strings of 510 characters must be refused with errMaxRecordSize. 129 memo blobs must be
  // refused with errBlobFieldsOrBlockSize.
  std::vector<TFieldDescriptor> wide(130, Field("S", fldString, 0, 510));
  std::vector<TFieldDescriptor> blobs(129, Field("B", fldBlob, fldstMemo, 0));
  // Each field gets a distinct name, so the refusal comes from size or blob count and not from the
  // duplicate-name check that the verification test exercises.
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i].SetName("S" + std::to_string(i));
  for (std::size_t i = 0; i < blobs.size(); ++i) blobs[i].SetName("B" + std::to_string(i));
  LayOut(wide);
  LayOut(blobs);
  // Each case checks the raised code, then checks that no .dat, no .idx and no registered open
  // table is left behind.
  for (const TCase& c : {TCase{"Wide", wide, errMaxRecordSize}, TCase{"Blobs", blobs, errBlobFieldsOrBlockSize}}) {
    EXPECT_EQ(RaisedCode([&] {
                db.Database->CreateTable(c.Name, "", false, info, static_cast<int>(c.Fields.size()),
                                         c.Fields.data(), 0, nullptr, nullptr);
              }),
              c.Code)
        << c.Name;
    // A failed create leaves nothing behind.
    EXPECT_FALSE(std::filesystem::exists(Path(std::string(c.Name) + ".dat")));
    EXPECT_FALSE(std::filesystem::exists(Path(std::string(c.Name) + ".idx")));
    EXPECT_EQ(db.Database->FindOpenTable(c.Name), nullptr);
  }
}

TEST_F(DataFileTest, VersionAndSignatureDecideWhetherATableOpens) {
  {
    TDatabaseFixture db(*engine_, Folder());
    db.Close(db.Create("Albums", PlainFields()));
  }
  const std::vector<std::uint8_t> original = FileBytes(DataPath("Albums"));
  struct TCase {
    std::size_t Offset;
    std::uint8_t Byte;
    std::uint32_t Code;
  };
  // Byte 8 set to 5 is reported as a wrong version, but 9 there makes the file invalid altogether.
  // A changed byte 9 also makes it invalid.
  for (const TCase& c : {TCase{8, 5, errWrongTableVersion}, TCase{8, 9, errInvalidTableFile},
                         TCase{9, 0x55, errInvalidTableFile}}) {
    // Each case starts again from the unpatched bytes, so exactly one altered byte is in play.
    test::WriteBytes(DataPath("Albums"), original);
    Patch(DataPath("Albums"), c.Offset, {c.Byte});
    TDatabaseFixture db(*engine_, Folder());
    EXPECT_EQ(RaisedCode([&] { db.Open("Albums"); }), c.Code) << "byte " << c.Offset << " = " << int(c.Byte);
    EXPECT_EQ(db.Database->FindOpenTable("Albums"), nullptr);
  }
  // The pristine file is restored because the signature checks below open Albums again.
  test::WriteBytes(DataPath("Albums"), original);

  // Written under the default signature, the table still opens with
  // another one; a table written under another signature does not.
  auto other = std::make_unique<TDataEngine>();
  // The second engine differs only in its signature. It is activated with a lock file name before
  // any table is opened through it.
  other->SetEngineSignature("Elsewhere!");
  other->Activate("vellum.lck");
  {
    TDatabaseFixture db(*other, Folder());
    // This open succeeds: a default-signature table is accepted by an engine with another
    // signature.
    db.Close(db.Open("Albums"));
    db.Close(db.Create("Foreign", PlainFields()));
  }
  TDatabaseFixture db(*engine_, Folder());
  EXPECT_EQ(RaisedCode([&] { db.Open("Foreign"); }), errInvalidTableFile);
}

// Records past the header's count are never cut on its word: the header may
// be what is damaged. The open refuses the table and leaves the file as it
// is; a repair counts the whole records the file holds and cuts only a
// partial one at its end.
TEST_F(DataFileTest, RecordsPastTheHeaderAreRefusedAndLeftForTheRepair) {
  // The record length is read back from the table rather than computed, so the appended bytes
  // always match whole slots.
  std::size_t recordLength = 0;
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Create("Albums", PlainFields());
    recordLength = static_cast<std::size_t>(table.GetPhysicalRecordSize());
    AppendRow(table, &db.Cursor, 1, "one", {});
    db.Close(table);
  }
  // The header counts one record, and two zero-filled record slots now follow it.
  Append(DataPath("Albums"), 2 * recordLength);
  const std::vector<std::uint8_t> grown = FileBytes(DataPath("Albums"));
  {
    TDatabaseFixture db(*engine_, Folder());
    EXPECT_EQ(RaisedCode([&] { db.Open("Albums"); }), errHeaderCorrupt);
  }
  // The refused open must leave the grown file byte for byte as it was.
  EXPECT_EQ(FileBytes(DataPath("Albums")), grown);

  // Three extra bytes form a partial record that is shorter than recordLength.
  Append(DataPath("Albums"), 3);
  const std::vector<std::uint8_t> damaged = FileBytes(DataPath("Albums"));
  TDatabaseFixture db(*engine_, Folder());
  EXPECT_EQ(RaisedCode([&] { db.Open("Albums"); }), errHeaderCorrupt);
  // With these flags the open does not refuse the damaged header. That yields a table on which
  // CheckFileHeaders can run.
  TDataTable* unchecked = db.Database->OpenTable("Albums", "", false, false, false, false, false, false);
  bool blob = false, index = false, data = false;
  // A true second argument only verifies, with no "error fixed" in the log and no change to the
  // file. The three flags report which file headers were found sound; here the data header is bad
  // and the index and blob headers pass.
  unchecked->CheckFileHeaders(&db.Cursor, true, blob, index, data);
  EXPECT_FALSE(data);
  EXPECT_TRUE(index);
  EXPECT_TRUE(blob);
  EXPECT_EQ(db.Cursor.Log, (std::vector<std::string>{"Physical records not aligned on even record size boundaries",
                                                     "Physical record count not correct"}));
  EXPECT_EQ(FileBytes(DataPath("Albums")), damaged) << "a verification changes nothing";
  db.Cursor.Log.clear();
  unchecked->CheckFileHeaders(&db.Cursor, false, blob, index, data);
  EXPECT_EQ(db.Cursor.Log,
            (std::vector<std::string>{"Physical records not aligned on even record size boundaries, error fixed",
                                      "Physical record count not correct, error fixed"}));
  // The repair counts the slots the file holds: the 1 record written plus the 2 appended gives 3.
  EXPECT_EQ(unchecked->GetRecordSlotCount(), 3);
  db.Close(*unchecked);
  const std::vector<std::uint8_t> repaired = FileBytes(DataPath("Albums"));
  // The repaired file has the grown file's size, so the only bytes removed are the 3 partial ones.
  ASSERT_EQ(repaired.size(), grown.size()) << "only the partial record is cut";
  EXPECT_TRUE(std::equal(repaired.begin() + FileHeaderSize, repaired.end(), grown.begin() + FileHeaderSize))
      << "the repair writes the header alone";
}

TEST_F(DataFileTest, VerificationAndRepairReportEveryDescriptorFault) {
  {
    TDatabaseFixture db(*engine_, Folder());
    std::vector<TFieldDescriptor> fields = {Field("Good", fldInteger, 0, 0), Field("Blank", fldInteger, 0, 0),
                                            Field("First", fldInteger, 0, 0), Field("Twin", fldInteger, 0, 0),
                                            Field("Twin2", fldInteger, 0, 0), Field("Text", fldString, 0, 20),
                                            Field("Money", fldFloat, 0, 0)};
    LayOut(fields);
    db.Close(db.Create("Faulty", fields));
  }
  // Descriptors follow the 512-byte header at 768 bytes each. For example, descriptor(6, 166) =
  // 512 + 768 * 5 + 166 = 4518.
  const auto descriptor = [](int position, std::size_t offset) { return 512 + 768 * (position - 1) + offset; };
  const std::string path = DataPath("Faulty");
  // Within a descriptor, these patches use bytes 0 to 1 for the number, 2 for the name length, 3
  // on for the name, 166 for the size, 168 for the decimals, 172 for the offset, and 378 for a
  // length-prefixed default.
  Patch(path, descriptor(2, 2), {0});                        // blank name
  Patch(path, descriptor(3, 3), {'9'});                      // "9irst"
  Patch(path, descriptor(5, 2), {4});                        // "Twin2" -> "Twin"
  // The two bytes are little-endian: 0x10 + 0x02 * 256 = 528.
  Patch(path, descriptor(6, 166), {0x10, 0x02});             // string size 528
  Patch(path, descriptor(7, 166), {8, 0});                   // float with a size
  Patch(path, descriptor(7, 168), {2});                      // and decimals
  Patch(path, descriptor(1, 378), {3, 'a', 'b', 'c'});       // default "abc" on an integer
  Patch(path, descriptor(4, 172), {99, 0});                  // offset
  Patch(path, descriptor(4, 0), {9, 0});                     // number

  TDatabaseFixture db(*engine_, Folder());
  // The checked open refuses the table, and the unchecked OpenTable then gives access to it for
  // verification and repair.
  EXPECT_EQ(RaisedCode([&] { db.Open("Faulty"); }), errHeaderCorrupt);
  TDataTable* table = db.Database->OpenTable("Faulty", "", false, false, false, false, false, false);
  bool blob = false, index = false, data = false;
  table->CheckFileHeaders(&db.Cursor, true, blob, index, data);
  EXPECT_FALSE(data);
  // The messages come field by field in position order, with the record-length fault last, after
  // every descriptor.
  const std::vector<std::string> verified = {
      "Invalid default value for field Good in table header",
      "Invalid field name (blank) for field # 2 in table header",
      "Invalid field name (first character) for field 9irst in table header",
      "Invalid field offset for field Twin in table header",
      "Invalid field number for field Twin in table header",
      "Invalid field name (duplicate) for field Twin in table header",
      "Invalid field length for field Text in table header (528)",
      "Invalid field length for field Money in table header",
      "Invalid field decimals for field Money in table header",
      "Invalid field offset for field Money in table header",
      "Invalid physical record length in table header",
  };
  EXPECT_EQ(db.Cursor.Log, verified);

  db.Cursor.Log.clear();
  table->CheckFileHeaders(&db.Cursor, false, blob, index, data);
  // Repair mode writes one message per verified fault, with ", error fixed" appended.
  ASSERT_EQ(db.Cursor.Log.size(), verified.size());
  EXPECT_EQ(db.Cursor.Log[0], "Invalid default value for field Good in table header, error fixed");
  EXPECT_EQ(db.Cursor.Log[6], "Invalid field length for field Text in table header (528), error fixed");
  // A blank name is replaced by a name built from the field position.
  EXPECT_EQ(table->GetFieldDef(2)->Name(), "Repaired_Fld2");
  // A name with a bad first character is kept with a "_" prefix, so "9irst" becomes "_9irst".
  EXPECT_EQ(table->GetFieldDef(3)->Name(), "_9irst");
  // The patched number 9 is reset to the field's position, 4.
  EXPECT_EQ(table->GetFieldDef(4)->FieldNumber(), 4);
  // A name the repair makes is one its verification accepts: it starts
  // with a letter or "_" and no other field has it.
  EXPECT_EQ(table->GetFieldDef(5)->Name(), "_5Twin");
  // The 528-character string is cut back to 512.
  EXPECT_EQ(table->GetFieldDef(6)->DeclaredSize(), 512);
  // The float loses its size, and its default value and decimals are cleared as well.
  EXPECT_EQ(table->GetFieldDef(7)->DeclaredSize(), 0);
  EXPECT_EQ(table->GetFieldDef(1)->DefaultValue(), "");
  EXPECT_EQ(table->GetFieldDef(7)->NullOffset(), 50 + 514);
  // The record size is recomputed from the repaired descriptors.
  EXPECT_EQ(table->GetPhysicalRecordSize(), 576);
  db.Cursor.Log.clear();
  // A second verification finds no fault and reports the data header sound.
  table->CheckFileHeaders(&db.Cursor, true, blob, index, data);
  EXPECT_TRUE(data);
  EXPECT_EQ(db.Cursor.Log, std::vector<std::string>{});
  db.Close(*table);
}

// A duplicate's rename clashes with no name the header already holds, also
// at the longest name: the next verification finds the header sound.
TEST_F(DataFileTest, ARepairedDuplicateFieldNameClashesWithNoOtherName) {
  // Sixty characters is the name length at which the second case's rename must be shortened.
  const std::string longest(60, 'L');
  const struct {
    const char* What;
    std::vector<std::string> Names;
    std::string Repaired;
  } cases[] = {
      {"the rename taken", {"_3Twin", "Twin", "Twin3"}, "__3Twin"},
      {"the rename taken once cut", {"_3" + longest.substr(2), longest, longest.substr(1)}, "__3" + longest.substr(3)},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.What);
    // The files from the previous case are removed so that Create starts afresh.
    for (const char* extension : {".dat", ".idx"}) std::remove((Folder() + "Twins" + extension).c_str());
    {
      TDatabaseFixture db(*engine_, Folder());
      std::vector<TFieldDescriptor> fields;
      for (const std::string& name : item.Names) fields.push_back(Field(name.c_str(), fldInteger, 0, 0));
      LayOut(fields);
      db.Close(db.Create("Twins", fields));
    }
    // The third name made the second's.
    const std::size_t third = 512 + 768 * 2;
    std::vector<std::uint8_t> bytes = FileBytes(DataPath("Twins"));
    const std::string& twin = item.Names[1];
    // Only the length byte and the first twin.size() characters are overwritten. Any stale
    // characters beyond the new length fall outside the name.
    bytes[third + 2] = static_cast<std::uint8_t>(twin.size());
    std::memcpy(bytes.data() + third + 3, twin.data(), twin.size());
    pictova::test::WriteBytes(DataPath("Twins"), bytes);

    TDatabaseFixture db(*engine_, Folder());
    TDataTable* table = db.Database->OpenTable("Twins", "", false, false, false, false, false, false);
    bool blob = false, index = false, data = false;
    table->CheckFileHeaders(&db.Cursor, false, blob, index, data);
    EXPECT_EQ(db.Cursor.Log, std::vector<std::string>{"Invalid field name (duplicate) for field " + twin +
                                                      " in table header, error fixed"});
    EXPECT_EQ(table->GetFieldDef(3)->Name(), item.Repaired);
    db.Cursor.Log.clear();
    table->CheckFileHeaders(&db.Cursor, true, blob, index, data);
    EXPECT_TRUE(data);
    EXPECT_EQ(db.Cursor.Log, std::vector<std::string>{});
    db.Close(*table);
  }
}

TEST_F(DataFileTest, EmptyingKeepsTheChangeCounterRisingAndTheBlobIdentifier) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Photos", PhotoFields());
  for (int id = 1; id <= 3; ++id) AppendRow(table, &db.Cursor, id, "p", BlobFor(id, 700));
  // Taking an identifier here advances the blob counter before emptying. After Empty, the next
  // identifier continues from it instead of starting again.
  const std::int32_t blobID = table.TakeNextBlobID();
  table.FlushBuffers(false, true, false, false, false);
  const std::int32_t before = table.GetDataChangeCount();
  const std::int32_t indexBefore = table.GetIndexChangeCount();
  const std::int32_t blobBefore = table.GetBlobChangeCount();
  table.BeginWrite();
  table.Empty();
  table.FlushBuffers(false, true, true, true, true);
  table.EndWrite();
  // Emptying must raise all three change counters, not reset them.
  EXPECT_GT(table.GetDataChangeCount(), before);
  EXPECT_GT(table.GetIndexChangeCount(), indexBefore);
  EXPECT_GT(table.GetBlobChangeCount(), blobBefore);
  EXPECT_EQ(table.GetRecordCount(), 0);
  EXPECT_EQ(table.GetRecordSlotCount(), 0);
  // After emptying, the free record is 1, the next record identifier is 0, and no blob blocks
  // remain.
  EXPECT_EQ(table.GetFreeRecord(), 1);
  EXPECT_EQ(table.GetNextRecordID(), 0);
  EXPECT_EQ(table.GetBlobBlockCount(), 0);
  EXPECT_EQ(table.TakeNextBlobID(), blobID + 1);
  EXPECT_EQ(FileBytes(DataPath("Photos")).size(), 512u + 3 * 768);
  db.Close(table);
}

TEST_F(DataFileTest, RecordIdentifiersWrapToOne) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Albums", PlainFields());
  table.SetNextRecordID(2147483646);
  // 2147483647 is the largest 32-bit signed value. The identifier after it is 1, not a negative
  // number and not 0.
  EXPECT_EQ(table.TakeNextRecordID(), 2147483647);
  EXPECT_EQ(table.TakeNextRecordID(), 1);
  db.Close(table);
}

TEST_F(DataFileTest, TheLastUpdateIsStoredLessTheDayNumberOfItsEpoch) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Albums", PlainFields());
  const double now = CurrentDateTime();
  // The creation time must lie within one hour of the clock.
  EXPECT_NEAR(table.GetLastUpdated(), now, 1.0 / 24);
  const std::vector<std::uint8_t> bytes = FileBytes(Folder() + "Albums.dat");
  double stored = 0;
  // The double sits at byte 63, which is not aligned, so it is copied out rather than read through
  // a cast pointer.
  std::memcpy(&stored, bytes.data() + 63, sizeof stored);
  // The header stores the value less 693594, and the table adds it back when reporting.
  EXPECT_DOUBLE_EQ(stored + 693594, table.GetLastUpdated());
  db.Close(table);
}

TEST_F(DataFileTest, EncryptedTablesKeepThePlainHeaderAndNeedTheirPassword) {
  const std::vector<TFieldDescriptor> fields = PhotoFields();
  {
    TDatabaseFixture db(*engine_, Folder());
    TTableInfo info;
    info.Encrypted = true;
    info.Password = "secret";
    info.IndexPageSize = 1024;
    TDataTable* table = db.Database->CreateTable("Locked", "", false, info, 3, fields.data(), 0, nullptr, nullptr);
    // The table is closed right after creation and then reopened, so the password is read back
    // from the file, not kept from the create call.
    db.Database->CloseTable(table, true, false, false, false);
    TDataTable& opened = db.Open("Locked");
    EXPECT_TRUE(opened.IsEncrypted());
    EXPECT_EQ(opened.GetPasswordText(), "secret");
    AppendRow(opened, &db.Cursor, 7, "Seven", BlobFor(7, 1000));
    db.Close(opened);
  }
  const std::vector<std::uint8_t> bytes = FileBytes(DataPath("Locked"));
  // Bytes 8 and 172 are still readable as plain header bytes, and 172 is set for an encrypted
  // table.
  EXPECT_EQ(bytes[172], 1);
  EXPECT_EQ(bytes[8], 6);
  // The descriptors are not readable as they stand.
  EXPECT_NE(std::string(reinterpret_cast<const char*>(bytes.data()) + 512 + 3, 2), "Id");
  const std::string all(bytes.begin(), bytes.end());
  // The row's text is not found anywhere in the raw bytes.
  EXPECT_EQ(all.find("Seven"), std::string::npos);

  TDatabaseFixture without(*engine_, Folder());
  // A fresh session with no password is refused. After AddPassword, the same open succeeds.
  EXPECT_EQ(RaisedCode([&] { without.Open("Locked"); }), errPasswordRequired);
  without.Session->AddPassword("secret");
  TDataTable& table = without.Open("Locked");
  const auto rows = ReadRows(table, &without.Cursor);
  ASSERT_EQ(rows.size(), 1u);
  // Rows are keyed by identifier, and both the name and the 1000-byte blob survive the round trip.
  EXPECT_EQ(rows.at(7).Name, "Seven");
  EXPECT_EQ(rows.at(7).Blob, BlobFor(7, 1000));
  without.Close(table);
}

}  // namespace
}  // namespace pictova::db::tables_test
