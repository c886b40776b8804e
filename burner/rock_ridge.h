#pragma once
// The Rock Ridge fields (RRIP) of an ISO 9660 directory record that taking a
// previous session over needs, so that it keeps the tree a POSIX system
// showed: the name (NM), the file type (PX), and the relocation of folders nested deeper than
// ISO 9660 allows (CL on the placeholder in the real parent, RE on the
// folder itself in the relocation folder). They sit in the record's System
// Use area (SUSP), possibly continued in areas elsewhere on the disc (CE);
// other entries are skipped.
//
// The disc is outside input: every entry is checked against its area, the
// two copies of each both-endian number against each other, every
// continuation area against its sector and the volume, and a chain of
// continuations is bounded. Nothing here throws except std::bad_alloc.

#include <cstdint>
#include <string>

#include "burner/disc_reader.h"

namespace pictova::burner {

struct TRockRidgeFields {
  bool has_name = false;
  std::string name;          // NM, the bytes as recorded (UTF-8 on Linux)
  bool relocated = false;    // RE: shown where a CL placeholder points at it
  bool has_child_link = false;
  std::uint32_t child_link = 0;  // CL: the folder this placeholder stands for
  bool has_mode = false;
  std::uint32_t mode = 0;  // PX: the POSIX file mode, type bits included
};

// True for a symbolic link or special file: neither a regular file nor a
// folder.
bool IsSpecialFile(const TRockRidgeFields& fields);

// SUSP is in use on a volume when the System Use area of its root's "."
// record begins with an SP entry; `*skip` is how many bytes each record's
// area then begins with that hold no entries.
bool FindSuspIndicator(const std::uint8_t* dot_record, std::uint32_t* skip);

// Reads the fields of `record`, whose length and name length the caller has
// checked. False, with `*error`, when an entry or a continuation area is
// corrupt or cannot be read.
bool ReadRockRidgeFields(const std::uint8_t* record, std::uint32_t skip, TDiscReader& reader,
                         std::uint32_t volume_sectors, TRockRidgeFields* out, std::string* error);

}  // namespace pictova::burner
