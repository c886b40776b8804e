// Compressed and plain file copies read back from arbitrary bytes: the
// whole input as a copy file, and the input after its first four bytes as a
// backup section whose uncompressed length those bytes give. Every outcome
// must be a result or an engine error, never a crash or a runaway
// allocation.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "db/storage/data_engine.h"
#include "db/storage/engine_error.h"
#include "db/storage/engine_file.h"

namespace {

using namespace pictova::db;

// Each piece inflates to at most 65528 bytes: a few kilobytes of input
// keep the in-memory output within tens of megabytes.
constexpr std::size_t kMaxInput = 4096;

void MakeMemoryFile(TEngineFile& file, const char* name, const std::uint8_t* data, std::size_t size) {
  file.InMemory = true;
  file.SetFileName(name);
  file.CreateNew();
  if (size > 0) file.Write(data, static_cast<std::int64_t>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  TDataEngine engine;
  {
    TEngineFile copy(engine);
    MakeMemoryFile(copy, "Input.cpy", data, size);
    copy.Close();
    TEngineFile target(engine);
    MakeMemoryFile(target, "Target.dat", nullptr, 0);
    try {
      target.CopyFromFile("Input.cpy", 10, nullptr, nullptr);
    } catch (const EVellumEngineError&) {
    }
  }
  if (size >= 4) {
    std::uint32_t length = 0;
    std::memcpy(&length, data, 4);
    const std::int64_t section = static_cast<std::int64_t>(length % (1u << 22));
    TEngineFile backup(engine);
    MakeMemoryFile(backup, "Input.bak", data, size);
    TEngineFile target(engine);
    MakeMemoryFile(target, "Section.dat", nullptr, 0);
    for (const bool skip : {false, true}) {
      try {
        backup.Seek(0, 4);
        if (skip) {
          backup.SkipInOpenFile(backup, section);
        } else {
          target.CopyFromOpenFile(backup, section, 10, nullptr, nullptr);
        }
      } catch (const EVellumEngineError&) {
      }
    }
  }
  return 0;
}
