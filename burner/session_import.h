#pragma once
// Reads the Joliet directory tree of a session already on a disc into the
// file tree. Imported files keep their sectors (absolute extents): the new
// session's directories only point at them again.
//
// The disc is outside input: every record is checked against its record,
// its sector and its directory's extent; directory lengths are 32-bit;
// directories nest at most kMaxImportDepth deep, an extent read twice is a
// loop; a sector that cannot be read fails the import. The tree is parsed
// completely before anything is added, so a failed import adds nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "burner/disc_reader.h"
#include "burner/file_tree.h"

namespace pictova::burner {

constexpr int kMaxImportDepth = 255;

// Imports session `session` (0: the last complete one) below the tree folder
// `destination` (the root when it is not in the tree). Returns the session
// number used; when the track cannot be found or the session has no Joliet
// descriptor nothing is added. Returns -1 with `*error` set when the disc
// cannot be read or its directories are corrupt.
int ImportSessionTree(TFileTree& tree, TDiscReader& reader, int session,
                      std::u16string_view destination, std::string* error);

}  // namespace pictova::burner
