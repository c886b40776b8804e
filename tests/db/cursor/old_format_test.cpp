// Tables of the older formats (versions 1 to 5) keep a short header of
// their own, which is read into the current form: such a table is
// described (texts, versions, sizes, counters), renamed and deleted like
// any other, with its password when it is encrypted; only opening and
// upgrading it are refused (their record, index and BLOB layouts are not
// read). A version 0 file gets the same answer from every path.

#include <filesystem>

#include "cursor_test_support.h"
#include "db/core/locale_id.h"
#include "db/core/scramble.h"
#include "db/storage/data_file.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_header.h"
#include "db/storage/old_table_header.h"

namespace pictova::db::cursor_test {
namespace {

namespace fs = std::filesystem;

// Builds older-format tables by hand and checks how the cursor treats them. WriteOldTable lays out
// the data file's header at the old offsets and fills the rest, and the index and BLOB files, with
// filler bytes. The first test runs each version from 1 to 5, plain and encrypted, through
// describing, refused opening and upgrading, renaming and deleting. Files and AnyFile snapshot or
// probe the three files, so a refused call can be shown to leave every byte as it was. Two more
// tests cover a header whose text length does not fit, and version 0, which every path refuses
// with the same code.
struct TOldTable {
  std::uint8_t Version = 3;
  std::string Description = "Old photos";
  bool Encrypted = false;
  std::string Password;
};

class OldFormatTest : public TCursorFixture {
 protected:
  std::string File(const std::string& table, const char* extension) const { return Folder() + table + extension; }

  // An older table's three files: the data file's header as the older
  // formats wrote it, then bytes this engine does not read.
  void WriteOldTable(const std::string& table, const TOldTable& old) {
    // The buffer holds the old header followed by two runs of 265 filler bytes; only the header is
    // zeroed below, so every header field not set here reads as zero.
    std::vector<std::uint8_t> data(OldDataHeaderSize + 2 * 265, 0xA7);
    std::uint8_t* header = data.data();
    std::fill(header, header + OldDataHeaderSize, std::uint8_t{0});
    namespace o = olddatahdr;
    SetHeaderInt32(header, o::ChangeCount, 7);
    SetHeaderInt32(header, o::BlobBlockSize, 1000);
    header[HeaderVersionOffset] = old.Version;
    SetHeaderInt32(header, o::FirstFreeRecord, 0);
    SetHeaderInt32(header, o::NextRecordNumber, 4);
    // NextRecordID (42) and AutoIncCounter (77) differ on purpose: the test reads 42 back as the
    // last auto-increment value and 77 as the current header's LastBlobID, which shows which old
    // field feeds which.
    SetHeaderInt32(header, o::NextRecordID, 42);
    SetHeaderUInt16(header, o::RecordLength, 100);
    SetHeaderUInt16(header, o::FieldCount, 2);
    SetHeaderUInt16(header, o::BlobFieldCount, 1);
    const double updated = 40000.25;
    std::memcpy(header + o::LastUpdate, &updated, 8);
    // Texts are length-prefixed: the first byte holds the count and the characters follow it.
    header[o::Description] = static_cast<std::uint8_t>(old.Description.size());
    std::memcpy(header + o::Description + 1, old.Description.data(), old.Description.size());
    header[o::Encrypted] = old.Encrypted ? 1 : 0;
    if (old.Encrypted) {
      header[o::Password] = static_cast<std::uint8_t>(old.Password.size());
      std::memcpy(header + o::Password + 1, old.Password.data(), old.Password.size());
      // Scrambling runs only after both texts are in place and covers each field's whole size,
      // length byte included, so a reader has to unscramble a field before it can trust its
      // length.
      ScrambleBuffer(header + o::Description, o::DescriptionSize, OldFormatScrambleFirstSeed,
                     OldFormatScrambleSecondSeed);
      ScrambleBuffer(header + o::Password, o::PasswordSize, OldFormatScrambleFirstSeed, OldFormatScrambleSecondSeed);
    }
    SetHeaderUInt16(header, o::LanguageID, 0x0407);
    SetHeaderUInt16(header, o::SortID, 1);
    SetHeaderUInt16(header, o::UserMajorVersion, 3);
    SetHeaderUInt16(header, o::UserMinorVersion, 2);
    SetHeaderInt32(header, o::AutoIncCounter, 77);
    pictova::test::WriteBytes(File(table, ".dat"), data);
    pictova::test::WriteBytes(File(table, ".idx"), std::vector<std::uint8_t>(700, 0x3C));
    pictova::test::WriteBytes(File(table, ".blb"), std::vector<std::uint8_t>(2000, 0x5D));
  }

  // Snapshot of all three files in a fixed order (.dat, .idx, .blb), compared before and after
  // calls that must not write.
  std::vector<std::vector<std::uint8_t>> Files(const std::string& table) {
    return {FileBytes(File(table, ".dat")), FileBytes(File(table, ".idx")), FileBytes(File(table, ".blb"))};
  }
  bool AnyFile(const std::string& table) {
    return fs::exists(File(table, ".dat")) || fs::exists(File(table, ".idx")) || fs::exists(File(table, ".blb"));
  }
};

TEST_F(OldFormatTest, AnOlderTableIsDescribedRenamedAndDeletedButNeitherOpenedNorUpgraded) {
  for (std::uint8_t version = 1; version <= 5; ++version) {
    for (const bool encrypted : {false, true}) {
      SCOPED_TRACE("version " + std::to_string(version) + (encrypted ? ", encrypted" : ""));
      TOldTable old;
      old.Version = version;
      old.Encrypted = encrypted;
      old.Password = "old secret";
      const std::string table = "Old" + std::to_string(version) + (encrypted ? "e" : "");
      WriteOldTable(table, old);
      const auto files = Files(table);
      TDataSession* session = nullptr;
      TDataDirectory& database = OpenDatabase(session, Folder());
      TDataCursor& cursor = NewCursor(table, true, &database);
      if (encrypted) {
        // Neither describing nor deleting gets past the header without a password, and a wrong
        // password added to the session is still refused.
        EXPECT_EQ(RaisedCode([&] { cursor.GetTableDescription(); }), errPasswordRequired);
        EXPECT_EQ(RaisedCode([&] { cursor.DeleteTable(); }), errPasswordRequired);
        session->AddPassword("another one");
        EXPECT_EQ(RaisedCode([&] { cursor.GetTableDescription(); }), errPasswordRequired);
        session->AddPassword("old secret");
        EXPECT_EQ(cursor.GetTablePassword(), "old secret");
      }
      EXPECT_EQ(cursor.GetTableDescription(), "Old photos");
      EXPECT_EQ(cursor.IsEncrypted(), encrypted);
      EXPECT_EQ(cursor.GetUserMajorVersion(), 3);
      EXPECT_EQ(cursor.GetUserMinorVersion(), 2);
      EXPECT_EQ(cursor.GetTableLocale(), MakeLocaleID(0x0407, 1));
      EXPECT_EQ(cursor.GetLastAutoIncValue(), 42);
      EXPECT_EQ(cursor.GetBlobBlockSize(), 1000u);
      // The old header sets no index page size, yet 4096 is reported.
      EXPECT_EQ(cursor.GetIndexPageSize(), 4096u);
      EXPECT_DOUBLE_EQ(cursor.GetLastUpdated(), 40000.25 + LastUpdateBias);
      std::uint8_t header[FileHeaderSize];
      std::string password;
      cursor.GetDataHeader(header, password);
      EXPECT_EQ(header[HeaderVersionOffset], version);
      // The old header holds no record count, so the current form shows 0 even though
      // NextRecordNumber carries 4.
      EXPECT_EQ(GetHeaderInt32(header, datahdr::RecordCount), 0);
      EXPECT_EQ(GetHeaderInt32(header, datahdr::NextRecordNumber), 4);
      EXPECT_EQ(GetHeaderUInt16(header, datahdr::FieldCount), 2);
      EXPECT_EQ(GetHeaderInt32(header, datahdr::LastBlobID), 77);
      EXPECT_EQ(GetHeaderInt32(header, HeaderChangeCountOffset), 7);

      // Open and upgrade are refused only after the header has been read, and the snapshot check
      // below shows they write nothing.
      EXPECT_EQ(RaisedCode([&] { cursor.Open(); }), errWrongTableVersion);
      EXPECT_EQ(RaisedCode([&] { cursor.UpgradeTable(); }), errWrongTableVersion);
      EXPECT_EQ(Files(table), files) << "refused without a change";

      // Renaming moves all three files unchanged, and the cursor then reads the description under
      // the new name.
      cursor.RenameTable(table + "r");
      EXPECT_FALSE(AnyFile(table));
      EXPECT_EQ(Files(table + "r"), files);
      EXPECT_EQ(cursor.GetTableDescription(), "Old photos");
      cursor.DeleteTable();
      EXPECT_FALSE(AnyFile(table + "r"));
      // Drop releases the cursor before the next combination opens a new database on the same
      // folder.
      Drop(cursor);
      // Stops at the first failing combination, so one fault does not repeat across all ten.
      if (HasFailure()) return;
    }
  }
}

TEST_F(OldFormatTest, AnOlderHeaderWhoseTextsDoNotFitIsDamaged) {
  TOldTable old;
  WriteOldTable("Damaged", old);
  std::vector<std::uint8_t> data = FileBytes(File("Damaged", ".dat"));
  // A length byte of 51 claims more text than the description field holds, which the header reader
  // reports as corrupt rather than reading past the field.
  data[olddatahdr::Description] = 51;
  pictova::test::WriteBytes(File("Damaged", ".dat"), data);
  TDataCursor& cursor = NewCursor("Damaged", true);
  EXPECT_EQ(RaisedCode([&] { cursor.GetTableDescription(); }), errHeaderCorrupt);
  EXPECT_EQ(RaisedCode([&] { cursor.DeleteTable(); }), errHeaderCorrupt);
  // The refused delete leaves the files in place.
  EXPECT_TRUE(AnyFile("Damaged"));
}

// Version 0 names a format whose header is not given: it is a known version
// no path reads, and every one of them says so alike.
TEST_F(OldFormatTest, VersionZeroGetsTheSameAnswerFromEveryPath) {
  TOldTable old;
  old.Version = 0;
  WriteOldTable("Zero", old);
  const auto files = Files("Zero");
  TDataCursor& cursor = NewCursor("Zero", true);
  // Each path is named so that a failing expectation says which one answered differently.
  const std::pair<const char*, std::function<void()>> paths[] = {
      {"open", [&] { cursor.Open(); }},
      {"describe", [&] { cursor.GetTableDescription(); }},
      {"versions", [&] { cursor.GetUserMajorVersion(); }},
      {"upgrade", [&] { cursor.UpgradeTable(); }},
      {"verify", [&] { cursor.RepairTable(true, false, false); }},
      {"repair", [&] { cursor.RepairTable(false, false, false); }},
      {"optimize", [&] { cursor.OptimizeTable("", true); }},
      {"rename", [&] { cursor.RenameTable("Other"); }},
      {"delete", [&] { cursor.DeleteTable(); }},
  };
  for (const auto& [name, path] : paths) EXPECT_EQ(RaisedCode(path), errWrongTableVersion) << name;
  // Even rename and delete left the bytes untouched, since each was refused before it touched a
  // file.
  EXPECT_EQ(Files("Zero"), files);
}

}  // namespace
}  // namespace pictova::db::cursor_test
