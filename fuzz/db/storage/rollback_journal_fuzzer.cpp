// Rollback journals left beside a table: each input is a journal file,
// read and applied to three small files as the recovery of a table would.
// Every outcome must be a result or an engine error, never a crash, a hang,
// a runaway allocation, or a file made longer than the journal says it was.
//
// The first byte chooses whether the checksums are made right first (so
// the records' own fields are explored, not only the checks); the rest is
// the journal.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "db/storage/data_engine.h"
#include "db/storage/engine_error.h"
#include "db/storage/rollback_journal.h"

namespace {

using namespace pictova::db;

constexpr std::size_t kMaxInput = 1 << 16;
constexpr std::size_t kHeaderFixed = 8 + 8 + 8 * 3;

std::uint32_t Crc(const std::uint8_t* bytes, std::size_t length, std::uint32_t crc = 0) {
  return static_cast<std::uint32_t>(crc32(crc, bytes, static_cast<uInt>(length)));
}

void PutCrc(std::uint8_t* at, std::uint32_t crc) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

// Recomputes the header's and each record's checksum where the layout
// leaves room for them.
void MendChecksums(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kHeaderFixed + 1 + 4) return;
  const std::size_t header = kHeaderFixed + 1 + bytes[kHeaderFixed];
  if (bytes.size() < header + 4) return;
  PutCrc(bytes.data() + header, Crc(bytes.data(), header));
  const std::uint32_t salt = Crc(bytes.data() + 8, 8);
  std::size_t at = header + 4;
  while (bytes.size() - at >= 13 + 4) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(bytes[at + 9 + static_cast<std::size_t>(i)]) << (8 * i);
    if (length > bytes.size() - at - 13 - 4) break;
    PutCrc(bytes.data() + at + 13 + length, Crc(bytes.data() + at, 13 + length, salt));
    at += 13 + length + 4;
  }
}

void MakeMemoryFile(TEngineFile& file, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  file.InMemory = true;
  file.SetFileName(name);
  file.CreateNew();
  if (!bytes.empty()) file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  std::vector<std::uint8_t> journalBytes;
  if (size > 1) journalBytes.assign(data + 1, data + size);
  if (size > 0 && (data[0] & 1) != 0) MendChecksums(journalBytes);

  TDataEngine engine;
  engine.Activate("vellum.lck");
  TEngineFile journal(engine);
  TEngineFile data0(engine);
  TEngineFile index(engine);
  TEngineFile blob(engine);
  MakeMemoryFile(journal, "Photos.jnl", journalBytes);
  std::vector<std::uint8_t> content(4096);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  MakeMemoryFile(data0, "Photos.dat", content);
  MakeMemoryFile(index, "Photos.idx", content);
  MakeMemoryFile(blob, "Photos.blb", std::vector<std::uint8_t>(content.begin(), content.begin() + 700));
  const TJournalFiles files = {&data0, &index, &blob};
  try {
    TJournalHeader header;
    // Lengths the files of an in-memory run can hold (on disk a long old
    // length makes a sparse file, here it would take memory).
    bool small = true;
    if (ReadJournalHeader(journal, header)) {
      for (const std::int64_t length : header.OldLengths) small = small && length <= (1 << 16);
    }
    if (small && ReadJournalHeader(journal, header)) {
      ApplyJournal(journal, header, files);
      for (int file = 0; file < JournalFileCount; ++file) {
        const std::int64_t before = file == jfBlob ? 700 : 4096;
        const std::int64_t allowed = std::max(before, header.OldLengths[static_cast<std::size_t>(file)]);
        if (files[static_cast<std::size_t>(file)]->GetSize() > allowed) std::abort();
      }
    }
  } catch (const EVellumEngineError&) {
  }
  for (TEngineFile* file : {&journal, &data0, &index, &blob}) file->Close();
  return 0;
}
