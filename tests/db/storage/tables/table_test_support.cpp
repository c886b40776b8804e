/*
 * Builds the pieces the table tests share, and writes and reads rows at the record and BLOB-block
 * level without going through a cursor. Field and index descriptors are built and laid out here,
 * and an engine is made with chosen lock retries. TDatabaseFixture opens one session and
 * directory, and its Create and Open return tables from it. AppendRow fills a free record slot,
 * chains the BLOB over consecutive block numbers, hashes the record and flushes it; ReadRows walks
 * every slot and each chain back and checks the links. ReadNumberLines and TOutsideHolder let a
 * test read from helper processes and hold POSIX locks from outside the engine.
 */
#include "db/storage/tables/table_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "db/core/field_types.h"
#include "db/core/md5.h"
#include "db/storage/field_sizes.h"

// Handed to posix_spawn so the python helper inherits this process's environment.
extern char** environ;

namespace pictova::db::tables_test {

namespace {

// Uses the header-integer helpers at offset 0, so field values are stored in the same byte order
// as header integers.
void PutInt32(std::uint8_t* bytes, std::int32_t value) { SetHeaderInt32(bytes, 0, value); }

std::int32_t GetInt32(const std::uint8_t* bytes) { return GetHeaderInt32(bytes, 0); }

}  // namespace

// Only name, type, subtype and declared size are set; number, physical size, scale and NULL offset
// are left for LayOut.
TFieldDescriptor Field(const std::string& name, std::uint8_t type, std::uint8_t subtype, std::uint16_t size) {
  TFieldDescriptor field;
  field.SetName(name);
  field.SetDataType(type);
  field.SetSubtype(subtype);
  field.SetDeclaredSize(size);
  return field;
}

void LayOut(std::vector<TFieldDescriptor>& fields) {
  std::uint16_t offset = RecordFieldsOffset;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Field numbers count from 1, which matches IdField, NameField and PhotoField.
    fields[i].SetFieldNumber(static_cast<std::int16_t>(i + 1));
    ComputeFieldPhysicalSize(fields[i]);
    InitFieldPhysicalScale(fields[i]);
    fields[i].SetNullOffset(offset);
    // Each field is a NULL-flag byte at its NullOffset followed by its physical data, so the next
    // field starts PhysicalSize + 1 bytes later. For example, if the first field's physical size
    // is 4, the second field starts 5 bytes after RecordFieldsOffset.
    offset = static_cast<std::uint16_t>(offset + fields[i].PhysicalSize() + 1);
  }
}

std::vector<TFieldDescriptor> PhotoFields() {
  // The declared size 20 for Name matches the 20 bytes AppendRow copies at most.
  std::vector<TFieldDescriptor> fields = {Field("Id", fldInteger, 0, 0), Field("Name", fldString, 0, 20),
                                          Field("Photo", fldBlob, fldstGraphic, 0)};
  LayOut(fields);
  return fields;
}

std::vector<TFieldDescriptor> PlainFields() {
  std::vector<TFieldDescriptor> fields = {Field("Id", fldInteger, 0, 0), Field("Name", fldString, 0, 20)};
  LayOut(fields);
  return fields;
}

TIndexDescriptor TextIndex() {
  TIndexDescriptor text;
  text.SetName(TextIndexName);
  text.SetKeySize(68);
  text.SetCompression(icFull);
  text.SetNoKeyStats(true);
  return text;
}

// All three lock kinds get the same retry count and wait, and these are set before Activate.
std::unique_ptr<TDataEngine> MakeEngine(std::uint16_t retries, std::uint16_t wait, bool largeFiles) {
  auto engine = std::make_unique<TDataEngine>();
  engine->LargeFileSupport = largeFiles;
  engine->TableReadLockRetryCount = retries;
  engine->TableWriteLockRetryCount = retries;
  engine->TableTransLockRetryCount = retries;
  engine->TableReadLockWaitTime = wait;
  engine->TableWriteLockWaitTime = wait;
  engine->TableTransLockWaitTime = wait;
  engine->Activate("vellum.lck");
  return engine;
}

std::vector<std::uint8_t> BlobFor(std::int32_t id, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // A linear congruential generator is seeded from the id and keeps bits 16 to 23 of each state,
  // so the same id and size always give the same bytes.
  std::uint32_t state = static_cast<std::uint32_t>(id) * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return bytes;
}

TRow AppendRow(TDataTable& table, TCursorServices* cursor, std::int32_t id, const std::string& name,
               const std::vector<std::uint8_t>& blob) {
  table.BeginWrite();
  // The guard's destructor calls EndWrite on every way out of this function, including an
  // exception thrown after BeginWrite.
  struct TEndWrite {
    TDataTable& Table;
    ~TEndWrite() { Table.EndWrite(); }
  } endWrite{table};

  TRow row;
  row.Id = id;
  row.Name = name;
  row.Blob = blob;
  row.RecordNumber = table.GetFreeRecord();
  TRecord* record = nullptr;
  EXPECT_TRUE(table.GetRecordBuffer(cursor, row.RecordNumber, rdNone, false, record));
  std::uint8_t* data = record->Data();
  record->SetStatus(rsActive);
  record->PutNextFreeRecord(row.RecordNumber);
  row.RecordID = table.TakeNextRecordID();
  record->SetRecordID(row.RecordID);
  const TFieldDescriptor& idField = *table.GetFieldDef(IdField);
  // Each value goes after its field's flag byte, which is set to 1, the value ReadRows checks for.
  // The name is copied without a terminator and cut at 20 bytes, so a 25-character name keeps its
  // first 20.
  data[idField.NullOffset()] = 1;
  PutInt32(data + idField.NullOffset() + 1, id);
  const TFieldDescriptor& nameField = *table.GetFieldDef(NameField);
  data[nameField.NullOffset()] = 1;
  std::memcpy(data + nameField.NullOffset() + 1, name.data(), std::min<std::size_t>(name.size(), 20));

  // The BLOB part runs only for tables with a third field, so PlainFields tables get no blocks. An
  // empty blob leaves the Photo flag byte untouched and FirstBlock at 0.
  if (table.GetFieldCount() >= PhotoField) {
    const TFieldDescriptor& photoField = *table.GetFieldDef(PhotoField);
    if (!blob.empty()) {
      row.BlobID = table.TakeNextBlobID();
      row.FirstBlock = table.GetFreeBlobBlock();
      const std::size_t dataSize = table.GetBlobBlockSize() - BlockHeaderSize;
      // The block count is the ceiling of the blob size over the data area per block. For example,
      // with a 480-byte data area a 1000-byte blob takes 3 blocks, holding 480, 480 and 40 bytes.
      const std::size_t blocks = (blob.size() + dataSize - 1) / dataSize;
      for (std::size_t k = 0; k < blocks; ++k) {
        // The chain occupies consecutive block numbers from FirstBlock. Each block links back and
        // forward to its neighbours, with 0 at both ends, and only the first block carries the
        // total size, which ReadRows compares with the bytes it collects.
        const auto number = static_cast<std::int32_t>(row.FirstBlock + static_cast<std::int32_t>(k));
        TBlock* block = nullptr;
        EXPECT_TRUE(table.GetBlobBlock(cursor, number, false, block));
        block->SetPrevBlock(k == 0 ? 0 : number - 1);
        block->SetNextBlock(k + 1 < blocks ? number + 1 : 0);
        block->SetBlobID(row.BlobID);
        if (k == 0) block->SetBlobSize(static_cast<std::int32_t>(blob.size()));
        const std::size_t count = std::min(dataSize, blob.size() - k * dataSize);
        block->WriteData(0, static_cast<std::int32_t>(count), blob.data() + k * dataSize);
        table.ReleaseBlobBlock(block);
      }
      data[photoField.NullOffset()] = 1;
      // The Photo field holds two int32 values: the first block at +1 and the BLOB id at +5.
      PutInt32(data + photoField.NullOffset() + 1, row.FirstBlock);
      PutInt32(data + photoField.NullOffset() + 5, row.BlobID);
    }
  }
  // The hash covers every field byte from RecordFieldsOffset to the end of the physical record. It
  // must therefore be taken after all fields are written and before the buffer is released.
  TMD5Digest hash{};
  MD5DigestBuffer(data + RecordFieldsOffset, static_cast<std::size_t>(table.GetPhysicalRecordSize()) - RecordFieldsOffset,
                  hash);
  record->SetRecordHash(hash.data());
  table.IncRecordCount();
  table.ReleaseRecordBuffer(record);
  table.FlushBuffers(false, false, false, false, false);
  return row;
}

std::map<std::int32_t, TRow> ReadRows(TDataTable& table, TCursorServices* cursor) {
  std::map<std::int32_t, TRow> rows;
  const std::int32_t slots = table.GetRecordSlotCount();
  // Slots are read in order from 1 to the slot count. A failed fetch is taken as a concurrent
  // change: it fails the test and returns the rows read so far.
  for (std::int32_t n = 1; n <= slots; ++n) {
    TRecord* record = nullptr;
    if (!table.GetRecordBuffer(cursor, n, rdForward, true, record)) {
      ADD_FAILURE() << "table changed while reading";
      return rows;
    }
    const std::uint8_t* data = record->Data();
    // Inactive slots are skipped, after their buffer is released.
    if (record->GetStatus() != rsActive) {
      table.ReleaseRecordBuffer(record);
      continue;
    }
    TRow row;
    row.RecordNumber = n;
    row.RecordID = record->GetRecordID();
    const TFieldDescriptor& idField = *table.GetFieldDef(IdField);
    row.Id = GetInt32(data + idField.NullOffset() + 1);
    const TFieldDescriptor& nameField = *table.GetFieldDef(NameField);
    // The name is read up to its first zero byte.
    row.Name = std::string(reinterpret_cast<const char*>(data + nameField.NullOffset() + 1));
    if (table.GetFieldCount() >= PhotoField) {
      const TFieldDescriptor& photoField = *table.GetFieldDef(PhotoField);
      // Only a flag of 1 fills FirstBlock and BlobID; otherwise FirstBlock stays 0 and the chain
      // loop below reads nothing.
      if (data[photoField.NullOffset()] == 1) {
        row.FirstBlock = GetInt32(data + photoField.NullOffset() + 1);
        row.BlobID = GetInt32(data + photoField.NullOffset() + 5);
      }
    }
    // The record buffer is released before the chain walk, so a record and a block are never held
    // at once.
    table.ReleaseRecordBuffer(record);
    std::int32_t number = row.FirstBlock;
    std::int32_t previous = 0;
    // total stays -1 until the first block supplies the BLOB size.
    std::int32_t total = -1;
    while (number != 0) {
      TBlock* block = nullptr;
      if (!table.GetBlobBlock(cursor, number, true, block)) {
        ADD_FAILURE() << "table changed while reading";
        return rows;
      }
      EXPECT_EQ(block->GetBlobID(), row.BlobID) << "row " << row.Id << " block " << number;
      // Each block must carry the row's BLOB id and point back at the block read before it, with 0
      // for the first block.
      EXPECT_EQ(block->GetPrevBlock(), previous) << "row " << row.Id << " block " << number;
      if (total < 0) total = block->GetBlobSize();
      std::vector<std::uint8_t> part(static_cast<std::size_t>(block->GetUsedSize()));
      block->ReadData(0, block->GetUsedSize(), part.data());
      row.Blob.insert(row.Blob.end(), part.begin(), part.end());
      previous = number;
      number = block->GetNextBlock();
      table.ReleaseBlobBlock(block);
      // The 64 MiB cap stops a chain whose next links loop back on themselves from being read
      // forever.
      if (row.Blob.size() > 64 * 1024 * 1024) {
        ADD_FAILURE() << "BLOB chain of row " << row.Id << " does not end";
        break;
      }
    }
    if (row.FirstBlock != 0) {
      EXPECT_EQ(static_cast<std::int32_t>(row.Blob.size()), total) << "row " << row.Id;
    }
    // Rows are keyed by Id. A second active row with the same Id is reported, and the first one is
    // kept.
    if (!rows.emplace(row.Id, row).second) ADD_FAILURE() << "row " << row.Id << " stored twice";
  }
  return rows;
}

TDatabaseFixture::TDatabaseFixture(TDataEngine& engine, const std::string& folder, const std::string& name)
    : Engine(engine), Session(engine.CreateSession()), Database(Session->OpenDirectory(name, folder, false)) {
  Cursor.Session = Session;
}

// Only the session is freed; the engine belongs to the caller.
TDatabaseFixture::~TDatabaseFixture() { Engine.FreeSession(Session); }

TDataTable& TDatabaseFixture::Create(const std::string& table, const std::vector<TFieldDescriptor>& fields,
                                     std::uint32_t blobBlockSize) {
  TTableInfo info;
  info.BlobBlockSize = blobBlockSize;
  info.IndexPageSize = 1024;
  info.Description = "Test table";
  const TIndexDescriptor primary = DefaultPrimaryIndexDescriptor();
  const TIndexDescriptor text = TextIndex();
  // The table is created with the default primary index and the text index, closed, and then
  // reopened through Open. The caller therefore gets it as a later Open would give it.
  TDataTable* created = Database->CreateTable(table, "", false, info, static_cast<int>(fields.size()), fields.data(),
                                              0, &primary, &text);
  Database->CloseTable(created, true, false, false, false);
  return Open(table);
}

TDataTable& TDatabaseFixture::Open(const std::string& table) {
  return *Database->OpenTable(table, "", true, false, false, false, false, false);
}

void TDatabaseFixture::Close(TDataTable& table) { Database->CloseTable(&table, true, false, false, false); }

bool ReadNumberLines(int fd, std::string& pending, const std::function<void(std::int32_t)>& take) {
  char buffer[256];
  // Each call does one read of at most 256 bytes. For example, with pending "1" and input "2\n3",
  // take receives 12 and pending becomes "3". A read error also returns false.
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0) return false;
  pending.append(buffer, static_cast<std::size_t>(got));
  std::size_t end = 0;
  while ((end = pending.find('\n')) != std::string::npos) {
    take(std::stoi(pending.substr(0, end)));
    pending.erase(0, end + 1);
  }
  return true;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives an empty string.
  return value != nullptr ? value : "";
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool JournalHoldsNoCommit(const std::string& path) {
  return !std::filesystem::exists(path) || pictova::test::JournalHeaderWiped(path);
}

TOutsideHolder::TOutsideHolder(const std::string& file, std::int64_t start, std::int64_t length, bool shared) {
  int input[2];
  int output[2];
  // input carries the parent's writes to the child's stdin, and output carries the child's stdout
  // back.
  EXPECT_EQ(pipe(input), 0);
  EXPECT_EQ(pipe(output), 0);
  // The helper opens the file read-only for a shared lock and read-write for an exclusive one,
  // then takes the lock without waiting. It reports the lock and blocks reading stdin until the
  // parent closes its end. If lockf refuses, it raises and the helper exits without writing the
  // line, so the check below fails.
  const std::string script =
      "import fcntl, os, sys\n"
      "shared = sys.argv[4] == '1'\n"
      "fd = os.open(sys.argv[1], os.O_RDONLY if shared else os.O_RDWR)\n"
      "mode = fcntl.LOCK_SH if shared else fcntl.LOCK_EX\n"
      "fcntl.lockf(fd, mode | fcntl.LOCK_NB, int(sys.argv[3]), int(sys.argv[2]), 0)\n"
      "sys.stdout.write('locked\\n'); sys.stdout.flush()\n"
      "sys.stdin.read()\n";
  std::vector<std::string> arguments = {"/usr/bin/python3",       "-c", script, file, std::to_string(start),
                                        std::to_string(length), shared ? "1" : "0"};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the pipe ends become stdin and stdout, and the parent's ends are closed. Without
  // that, the child's own copy of input[1] would keep its stdin from ever reaching end of file.
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends. If output[1] stayed open here, the read below would never
  // see end of pipe if the helper died.
  close(input[0]);
  close(output[1]);
  toChild_ = input[1];
  char buffer[16] = {};
  // Blocks until the helper writes its line, so the lock is held by the time the constructor
  // returns.
  const ssize_t got = read(output[0], buffer, sizeof buffer - 1);
  close(output[0]);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "locked\n");
}

void TOutsideHolder::Release() {
  // Closing the write end ends the helper's stdin read, so it exits and its lock goes with it; its
  // exit status must then be 0. Resetting both values to -1 makes a second call, such as from the
  // destructor, do nothing.
  if (toChild_ >= 0) close(toChild_);
  toChild_ = -1;
  if (pid_ > 0) {
    EXPECT_EQ(WaitFor(pid_), 0);
  }
  pid_ = -1;
}

TOutsideHolder::~TOutsideHolder() { Release(); }

}  // namespace pictova::db::tables_test
