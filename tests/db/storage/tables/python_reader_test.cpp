// An independent reader written from the byte layouts (table_reader.py)
// reads what the engine wrote: the three table files with a BLOB chain and
// a compressed index page, the lock file and two backup files.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "db/core/field_types.h"
#include "db/core/md5.h"
#include "db/core/safe_object.h"
#include "db/storage/tables/table_test_support.h"

namespace pictova::db::tables_test {
namespace {

// Writes each byte as two lowercase hex digits, high nibble first, so the bytes 0x01 0xAB give
// "01ab"; an empty range gives "".
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// Hashes the whole buffer, including an empty one, and returns the digest in the same hex form
// that the reader prints for a "Photo.md5" line.
std::string Md5Hex(const std::vector<std::uint8_t>& bytes) {
  TMD5Digest digest{};
  MD5DigestBuffer(bytes.data(), bytes.size(), digest);
  return Hex(digest.data(), digest.size());
}

// Splits the reader's output at the first space on each line, so "data.description Test table"
// maps to "Test table". Lines without a space are dropped, a repeated key keeps its last value,
// and "slot.0.name " (ending in a space) maps to the empty string.
std::map<std::string, std::string> ParseLines(const std::string& output) {
  std::map<std::string, std::string> values;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    if (space != std::string::npos) values[line.substr(0, space)] = line.substr(space + 1);
  }
  return values;
}

// The reader beside this source: found through the source tree the build
// names (a compiler cache may shorten __FILE__ to a relative path).
std::filesystem::path ReaderScript() {
  // A non-empty PICTOVA_SOURCE_DIR takes precedence; otherwise the script is looked up next to
  // this source file.
  const std::string source = EnvironmentValue("PICTOVA_SOURCE_DIR");
  if (!source.empty()) return std::filesystem::path(source) / "tests/db/storage/tables/table_reader.py";
  return std::filesystem::path(__FILE__).parent_path() / "table_reader.py";
}

TEST(PythonReaderTest, AnIndependentReaderAgreesWithTheEngine) {
  // The check needs a python3 interpreter to run the reader.
  PICTOVA_REQUIRE_TOOL("python3");
  test::ScratchDir dir;
  const std::string folder = dir.path().string();
  auto engine = MakeEngine();
  TDatabaseFixture db(*engine, folder + "/");
  TDataTable& table = db.Create("Photos", PhotoFields(), 256);

  // Name indexes in every leaf compression, unique (flag and name) and
  // not (flag, name and the record ID that ends every key).
  struct TLayout {
    std::string Name;
    bool Unique;
    std::uint8_t Mode;
  };
  // Each layout gets one secondary slot, numbered from 1 in this order; the slot numbers are used
  // again when the leaves are built and checked.
  const std::vector<TLayout> layouts = {{"ByName", false, icFull},  {"Plain", false, icNone},
                                        {"Lead", false, icDuplicates}, {"Trail", false, icTrailing},
                                        {"TrailU", true, icTrailing}, {"FullU", true, icFull}};
  for (const TLayout& layout : layouts) {
    TIndexDescriptor index;
    index.SetName(layout.Name);
    // One flag byte and a 21-byte name, plus a 4-byte record ID for non-unique indexes, giving 22
    // or 26 bytes; the key size in the leaf loop must match.
    index.SetKeySize(layout.Unique ? 1 + 21 : 1 + 21 + 4);
    index.SetUnique(layout.Unique);
    index.SetCompression(layout.Mode);
    index.SetFieldCount(1);
    index.SetFieldNumber(0, NameField);
    table.AddSecondaryIndexDef(index);
  }

  // The blob sizes sit around a 238-byte block: 0 stores no blob, 1 and 238 fill one block, 239
  // spills into a second, and 700 needs three. The two "Beach" rows give duplicate names.
  const std::vector<std::pair<std::string, std::size_t>> wanted = {
      {"Beach", 700}, {"Beach", 0}, {"Bear", 1}, {"Cat", 238}, {"Cattle", 239}};
  std::vector<TRow> rows;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // IDs run from 1 to 5 in the order of `wanted`.
    const auto id = static_cast<std::int32_t>(i + 1);
    rows.push_back(AppendRow(table, &db.Cursor, id, wanted[i].first, BlobFor(id, wanted[i].second)));
  }

  // One leaf per name index, keys in ascending order.
  struct TLeaf {
    std::int32_t Page = 0;
    std::int32_t Packed = 0;
    std::vector<std::vector<std::uint8_t>> Keys;
    std::vector<std::int32_t> Records;
  };
  std::vector<TLeaf> leaves;
  // The leaves are built by hand inside one write, and the index file is flushed before EndWrite
  // and Close.
  table.BeginWrite();
  for (std::size_t slot = 1; slot <= layouts.size(); ++slot) {
    const TLayout& layout = layouts[slot - 1];
    // Must agree with the key size set on the descriptor above, or the reader's entry hex would
    // not match.
    const std::size_t keySize = layout.Unique ? 22 : 26;
    std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> entries;
    for (const TRow& row : rows) {
      std::vector<std::uint8_t> key(keySize, 0);
      // The flag byte is 1 and the unused name bytes stay zero, so every key for the same name is
      // identical up to byte 21.
      key[0] = 1;
      std::memcpy(key.data() + 1, row.Name.data(), row.Name.size());
      if (!layout.Unique) {
        // The record ID is stored big-endian in bytes 22 to 25, so memcmp order on a non-negative
        // ID is numeric order. This breaks the tie between the two "Beach" keys in the non-unique
        // indexes.
        for (int b = 0; b < 4; ++b) key[22 + b] = static_cast<std::uint8_t>(row.RecordID >> (24 - 8 * b));
      }
      entries.emplace_back(key, row.RecordNumber);
    }
    // The entries are sorted bytewise so that appending each one at position i keeps the leaf in
    // ascending key order.
    std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
      return std::memcmp(a.first.data(), b.first.data(), keySize) < 0;
    });
    TLeaf leaf;
    leaf.Page = table.GetFreeIndexPage();
    TPage* page = nullptr;
    ASSERT_TRUE(table.GetIndexPage(&db.Cursor, static_cast<std::uint8_t>(slot), leaf.Page, page));
    page->SetPageType(ptRootLeaf);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::int32_t position = static_cast<std::int32_t>(i);
      page->InsertEntry(entries[i].first.data(), position);
      page->SetEntryPointer(position, entries[i].second);
      // Each entry is compressed as soon as it is placed, using the mode set on that slot's
      // descriptor.
      page->CompressEntry(position, true);
      leaf.Keys.push_back(entries[i].first);
      leaf.Records.push_back(entries[i].second);
    }
    // The used size after compression is what the reader must report as "packed"; for icNone the
    // reader is expected to report 0 instead.
    leaf.Packed = page->GetUsedSize();
    // Makes the hand-built page the slot's root so that the reader finds it from the slot header.
    table.SetIndexRootPage(static_cast<int>(slot), leaf.Page);
    table.ReleaseIndexPage(page);
    leaves.push_back(leaf);
  }
  table.FlushBuffers(false, false, true, false, false);
  table.EndWrite();
  db.Close(table);

  const std::string backup0 = folder + "/plain.vbk";
  const std::string backup6 = folder + "/packed.vbk";
  // Two backups of the same table: the check below expects "plain" to be uncompressed and "packed"
  // to be compressed.
  ASSERT_TRUE(db.Database->Backup(backup0, "plain", 0, {"Photos"}));
  ASSERT_TRUE(db.Database->Backup(backup6, "packed", 6, {"Photos"}));

  const std::string script = test::ReadFile(ReaderScript());
  // The reader receives the folder, the table name, the engine signature and both backup paths,
  // and prints "key value" lines.
  const test::RunResult result = test::Python(script, {folder, "Photos", DefaultEngineSignature, backup0, backup6});
  ASSERT_TRUE(result.ok()) << result.err;
  const auto values = ParseLines(result.out);
  // A missing key fails the test and yields "", so the comparison on that line fails too and is
  // reported next to the key.
  const auto value = [&](const std::string& key) {
    const auto found = values.find(key);
    EXPECT_NE(found, values.end()) << key;
    return found == values.end() ? std::string() : found->second;
  };

  // Data header and descriptors.
  TDataTable& check = db.Open("Photos");
  EXPECT_EQ(value("data.version"), "6");
  EXPECT_EQ(value("data.digest_ok"), "1");
  EXPECT_EQ(value("data.record_count"), "5");
  EXPECT_EQ(value("data.next_record"), "6");
  EXPECT_EQ(value("data.first_free"), "0");
  // These two values are compared with what the engine reports on reopening, not with constants.
  EXPECT_EQ(value("data.last_record_id"), std::to_string(check.GetNextRecordID()));
  EXPECT_EQ(value("data.record_length"), std::to_string(check.GetPhysicalRecordSize()));
  EXPECT_EQ(value("data.record_length"), "64");
  EXPECT_EQ(value("data.field_count"), "3");
  EXPECT_EQ(value("data.blob_fields"), "1");
  EXPECT_EQ(value("data.blob_block_size"), "256");
  EXPECT_EQ(value("data.index_page_size"), "1024");
  EXPECT_EQ(value("data.description"), "Test table");
  EXPECT_EQ(value("data.encrypted"), "0");
  EXPECT_EQ(value("data.reserved_zero"), "1");
  EXPECT_EQ(value("data.records_in_file"), "5");
  const std::vector<TFieldDescriptor> fields = PhotoFields();
  // The reader numbers fields from 1, while PhotoFields is indexed from 0.
  for (int f = 1; f <= 3; ++f) {
    const TFieldDescriptor& field = fields[static_cast<std::size_t>(f - 1)];
    const std::string key = "field." + std::to_string(f) + ".";
    EXPECT_EQ(value(key + "number"), std::to_string(f));
    EXPECT_EQ(value(key + "name"), field.Name());
    EXPECT_EQ(value(key + "type"), std::to_string(field.DataType()));
    EXPECT_EQ(value(key + "physical"), std::to_string(field.PhysicalSize()));
    EXPECT_EQ(value(key + "offset"), std::to_string(field.NullOffset()));
  }
  EXPECT_EQ(value("field.2.size"), "20");
  EXPECT_EQ(value("field.3.subtype"), "26");

  // Records and their BLOB chains.
  for (const TRow& row : rows) {
    const std::string key = "record." + std::to_string(row.RecordNumber) + ".";
    EXPECT_EQ(value(key + "status"), "0");
    // For a live record the reader is expected to report its own record number in this field.
    EXPECT_EQ(value(key + "next_free"), std::to_string(row.RecordNumber));
    EXPECT_EQ(value(key + "record_id"), std::to_string(row.RecordID));
    EXPECT_EQ(value(key + "hash_ok"), "1");
    EXPECT_EQ(value(key + "Id"), std::to_string(row.Id));
    EXPECT_EQ(value(key + "Name"), row.Name);
    // A zero-size blob is stored as no blob at all, so the reader prints "null" and no chain.
    if (row.Blob.empty()) {
      EXPECT_EQ(value(key + "Photo"), "null");
    } else {
      EXPECT_EQ(value(key + "Photo.md5"), Md5Hex(row.Blob));
      EXPECT_EQ(value(key + "Photo.chain_ok"), "1");
    }
  }
  EXPECT_EQ(value("blob.version"), "6");
  EXPECT_EQ(value("blob.digest_ok"), "1");
  EXPECT_EQ(value("blob.first_free"), "0");
  // 238 data bytes a block: 3 + 1 + 1 + 2 blocks.
  EXPECT_EQ(value("blob.next_block"), "8");
  // One less than next_block, so block numbers start at 1.
  EXPECT_EQ(value("blob.blocks_in_file"), "7");

  // Index header, slots and the compressed leaf.
  EXPECT_EQ(value("index.version"), "6");
  EXPECT_EQ(value("index.digest_ok"), "1");
  // One root-leaf page for each hand-built index, and no other index pages.
  EXPECT_EQ(value("index.pages"), std::to_string(layouts.size()));
  EXPECT_EQ(value("index.secondary"), std::to_string(layouts.size()));
  EXPECT_EQ(value("slot.0.name"), "");
  EXPECT_EQ(value("slot.0.key_size"), "5");
  EXPECT_EQ(value("slot.0.unique"), "1");
  EXPECT_EQ(value("slot.0.fields"), "-1");
  // Slot 31 is filled in by the engine itself; the test never defines it.
  EXPECT_EQ(value("slot.31.name"), "Sys Text");
  EXPECT_EQ(value("slot.31.key_size"), "68");
  EXPECT_EQ(value("slot.31.compression"), "3");
  EXPECT_EQ(value("slot.31.no_stats"), "1");
  for (std::size_t slot = 1; slot <= layouts.size(); ++slot) {
    const TLayout& layout = layouts[slot - 1];
    const TLeaf& leaf = leaves[slot - 1];
    SCOPED_TRACE(layout.Name);
    const std::string slot_ = "slot." + std::to_string(slot) + ".";
    EXPECT_EQ(value(slot_ + "name"), layout.Name);
    EXPECT_EQ(value(slot_ + "key_size"), layout.Unique ? "22" : "26");
    EXPECT_EQ(value(slot_ + "unique"), layout.Unique ? "1" : "0");
    EXPECT_EQ(value(slot_ + "compression"), std::to_string(layout.Mode));
    EXPECT_EQ(value(slot_ + "fields"), "2");
    EXPECT_EQ(value(slot_ + "root"), std::to_string(leaf.Page));
    const std::string page_ = "page." + std::to_string(leaf.Page) + ".";
    EXPECT_EQ(value(page_ + "type"), "3");
    EXPECT_EQ(value(page_ + "count"), "5");
    // `leaf.Packed` is the engine's used size, so this ties the reader's page parsing to the
    // engine's arithmetic for every compressed mode.
    EXPECT_EQ(value(page_ + "packed"), std::to_string(layout.Mode == icNone ? 0 : leaf.Packed));
    EXPECT_EQ(value(page_ + "packed_ok"), "1");
    EXPECT_EQ(value(page_ + "rest_zero"), "1");
    for (std::size_t i = 0; i < leaf.Keys.size(); ++i) {
      // Entries are numbered from 1 and formatted as key hex, a colon, then the record number,
      // matching the order they were inserted.
      EXPECT_EQ(value(page_ + "entry." + std::to_string(i + 1)),
                Hex(leaf.Keys[i].data(), leaf.Keys[i].size()) + ":" + std::to_string(leaf.Records[i]));
    }
  }

  // Lock file and backups.
  EXPECT_EQ(value("lock.size_ok"), "1");
  EXPECT_EQ(value("lock.names"), "Photos");
  // backup.0 and backup.1 follow the order in which the two paths were passed to the reader.
  for (const char* backup : {"backup.0", "backup.1"}) {
    const std::string key = backup;
    EXPECT_EQ(value(key + ".digest_ok"), "1");
    EXPECT_EQ(value(key + ".version"), "42300");
    EXPECT_EQ(value(key + ".tables"), "Photos");
    EXPECT_EQ(value(key + ".end_ok"), "1");
    for (const char* file : {"Photos.dat", "Photos.idx", "Photos.blb"}) {
      // Each table file restored from the backup must be byte-for-byte identical to the file on
      // disk.
      EXPECT_EQ(value(key + "." + file + ".same"), "1") << key << " " << file;
    }
  }
  EXPECT_EQ(value("backup.0.description"), "plain");
  EXPECT_EQ(value("backup.0.Photos.dat.compressed"), "0");
  EXPECT_EQ(value("backup.1.Photos.blb.compressed"), "1");
  // `check` stays open until here because several expectations above query it.
  db.Close(check);
}

}  // namespace
}  // namespace pictova::db::tables_test
