/*
 * Writes and reads notes as one file holding the signature, the payload and a little-endian CRC-32
 * of both, through a TEngineFile. WriteNoteFile builds the whole image in memory, writes it from
 * offset 0 under an access guard, flushes, and deletes the file again if any step throws.
 * ReadNoteFile reads the file only when its size fits the allowed range, then checks signature and
 * checksum before handing back the payload.
 */
#include "db/storage/note_file.h"

#include <zlib.h>

#include <cstring>

#include "db/storage/data_engine.h"
#include "db/storage/engine_file.h"

namespace pictova::db {

namespace {

constexpr std::size_t ChecksumSize = 4;

std::uint32_t Checksum(const std::uint8_t* bytes, std::size_t length) {
  // zlib's crc32 started from 0, over the whole range in one call.
  return static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(length)));
}

}  // namespace

void WriteNoteFile(TDataEngine& engine, const std::string& path, const TNoteSignature& signature,
                   const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> bytes(signature.begin(), signature.end());
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  const std::uint32_t crc = Checksum(bytes.data(), bytes.size());
  // Lowest byte first: a CRC of 0x12345678 is stored as 78 56 34 12.
  for (std::size_t i = 0; i < ChecksumSize; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  TEngineFile file(engine);
  file.SetFileName(path);
  file.CreateNew();
  try {
    {
      TAccessGuard guard(file);
      file.Seek(0, 0);
      file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    file.Flush();
  } catch (...) {
    file.Close();
    // Removes the partly written file so no note is left behind.
    engine.DeleteFile(path, false);
    throw;
  }
  file.Close();
}

bool ReadNoteFile(TDataEngine& engine, const std::string& path, const TNoteSignature& signature, std::size_t maxPayload,
                  std::vector<std::uint8_t>& payload) {
  payload.clear();
  TEngineFile file(engine);
  file.SetFileName(path);
  file.ReadOnly = true;
  file.Open();
  std::vector<std::uint8_t> bytes;
  try {
    const std::int64_t size = file.GetSize();
    const auto least = static_cast<std::int64_t>(signature.size() + ChecksumSize);
    // With the 8-byte signature the least is 12 bytes, an empty payload; a maxPayload of 100
    // accepts up to 112. Any other size leaves `bytes` empty, which reads as no note.
    if (size >= least && size <= least + static_cast<std::int64_t>(maxPayload)) {
      bytes.resize(static_cast<std::size_t>(size));
      TAccessGuard guard(file);
      file.Seek(0, 0);
      file.Read(bytes.data(), size);
    }
  } catch (...) {
    file.Close();
    throw;
  }
  file.Close();
  // Checked only after the file is closed, so a failed check leaves nothing open.
  if (bytes.empty() || std::memcmp(bytes.data(), signature.data(), signature.size()) != 0) return false;
  const std::size_t end = bytes.size() - ChecksumSize;
  std::uint32_t stored = 0;
  for (std::size_t i = 0; i < ChecksumSize; ++i) stored |= static_cast<std::uint32_t>(bytes[end + i]) << (8 * i);
  if (Checksum(bytes.data(), end) != stored) return false;
  payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(signature.size()),
                 bytes.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

}  // namespace pictova::db
