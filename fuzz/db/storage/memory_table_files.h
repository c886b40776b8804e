// The fuzz targets over damaged tables keep a sound table's files as bytes
// and put each input's patched copy back into the in-memory file system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/storage/data_engine.h"
#include "db/storage/engine_file.h"

namespace pictova::db::fuzz {

inline std::vector<std::uint8_t> ReadWhole(TDataEngine& engine, const std::string& name) {
  TEngineFile file(engine);
  file.InMemory = true;
  file.SetFileName(name);
  file.Open();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetSize()));
  file.Seek(0, 0);
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  file.Close();
  return bytes;
}

inline void WriteMemoryFile(TDataEngine& engine, const char* name, const std::vector<std::uint8_t>& bytes) {
  TEngineFile file(engine);
  file.InMemory = true;
  file.SetFileName(name);
  file.CreateNew();
  if (!bytes.empty()) file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  file.Close();
}

}  // namespace pictova::db::fuzz
