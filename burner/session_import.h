#pragma once
// Reads the directory tree of a session already on a disc into the file
// tree: its Joliet tree, or else its ISO 9660 tree, by the Rock Ridge names
// and with the Rock Ridge relocations undone when the volume has them, so
// the tree is the one a POSIX system showed. Imported files keep their
// sectors (absolute extents): the new session's directories only point at
// them again.
//
// The disc is outside input: the volume must end within the data recorded
// in the session's track; every folder must begin with its "." (pointing at
// the folder itself) and ".." records; every record is checked against its
// record, its sector and its directory's extent, and each both-endian
// number it is read for against its other copy; the ISO 9660 tree beside a
// Joliet one is read whole and must hold the same files in the same
// folders (compared by extent and size, not by name); directory lengths
// are 32-bit; directories nest at most kMaxImportDepth deep, an extent
// read twice is a loop; a sector that cannot be read fails the import.
// The tree is parsed completely before anything is added, so a failed
// import adds nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "burner/disc_reader.h"
#include "burner/file_tree.h"

namespace pictova::burner {

constexpr int kMaxImportDepth = 255;

// Imports session `session` (0: the last complete one) below the tree folder
// `destination` (the root when it is not in the tree). Returns the session
// number used, or 0 for a blank disc (nothing to import). Returns -1 with
// `*error` set, adding nothing, when the session cannot be found, holds no
// readable ISO 9660 volume, or its disc cannot be read or is cut short, or
// its directories are corrupt, or its Joliet and ISO 9660 trees disagree:
// a new session without its files would hide them.
int ImportSessionTree(TFileTree& tree, TDiscReader& reader, int session,
                      std::u16string_view destination, std::string* error);

}  // namespace pictova::burner
