#pragma once
// Notes: the small files through which a change of several files (a table
// rewrite, a restore, a backup) tells whoever comes after a crash what to
// put right. A note is an 8-byte signature, its payload and the CRC-32 of
// the bytes before it, written and made durable (folder entry included)
// before anything it names is touched. A note cut short, or none of the
// kind asked for, reads as no note: it stood for nothing yet.
//
// Notes live on disk only (the in-memory database keeps nothing across a
// crash). Writing raises the engine's file errors with the note's path and
// leaves no note behind; reading raises only when the file cannot be read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pictova::db {

class TDataEngine;

using TNoteSignature = std::array<std::uint8_t, 8>;

void WriteNoteFile(TDataEngine& engine, const std::string& path, const TNoteSignature& signature,
                   const std::vector<std::uint8_t>& payload);
// False for a note that is not whole, not of this kind, or whose payload is
// longer than `maxPayload`.
bool ReadNoteFile(TDataEngine& engine, const std::string& path, const TNoteSignature& signature, std::size_t maxPayload,
                  std::vector<std::uint8_t>& payload);

}  // namespace pictova::db
