#pragma once
// Adds folders of the local file system to a file tree.
//
// Subfolders of a folder come before its files; both are taken in name order
// (ignoring case, as the disc's readers list them), subfolders whatever the
// mask. Only regular files and folders are taken (symbolic links are
// followed; a link back into its own folder chain is not). An entry that
// cannot be examined is skipped; a folder that cannot be listed adds nothing.

#include <string>
#include <string_view>

#include "burner/file_tree.h"

namespace pictova::burner {

// Adds the files of `source` (and with `recursive` of its subfolders) below
// `destination`. With `keep_source_path`, the source's own path (without its
// leading "/") is first created below the destination and used instead.
// Returns the folder the files went into, or nullptr.
TDirNode* AddDirectoryTree(TFileTree& tree, TDirNode* destination, std::string source,
                           bool keep_source_path, bool recursive, std::u16string_view mask);

// Wildcard match ignoring case: "*" any run, "?" one character. A name
// without "." also matches as if it ended in ".", so "*.*" takes every file.
bool MatchesMask(std::u16string_view name, std::u16string_view mask);

}  // namespace pictova::burner
