// Backup files from arbitrary bytes: the description is read, every table
// it lists is restored into the in-memory database, and what was restored
// is opened. Every outcome must be a result (restore and description report
// failure by answering false), never a crash, a file outside the database
// or a runaway allocation.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_error.h"

namespace {

using namespace pictova::db;

// Compressed pieces inflate to at most 65528 bytes each.
constexpr std::size_t kMaxInput = 4096;

// A private folder for the input, removed when the process ends.
struct TScratchFolder {
  TScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/backup-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    Path = made != nullptr ? std::string(made) + "/" : std::string("./");
  }
  ~TScratchFolder() {
    if (Path != "./") rmdir(Path.c_str());
  }
  std::string Path;
};

const std::string& ScratchFolder() {
  static const TScratchFolder folder;
  return folder.Path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::string path = ScratchFolder() + "input.vbk";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TDataEngine engine;
  engine.Activate("vellum.lck");
  TDataSession* session = engine.CreateSession();
  TDataDirectory* database = session->OpenDirectory("Memory", "", false);
  std::string description;
  double time = 0;
  std::vector<std::string> tables;
  database->GetBackupInfo(path, description, time, tables);
  if (tables.empty()) tables.push_back("Albums");
  if (database->Restore(path, tables)) {
    for (const std::string& name : tables) {
      try {
        TDataTable* table = database->OpenTable(name, "", true, false, false, false, false, false);
        database->CloseTable(table, true, false, false, false);
      } catch (const EVellumEngineError&) {
      }
    }
  }
  engine.FreeSession(session);
  unlink(path.c_str());
  return 0;
}
