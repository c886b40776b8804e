#pragma once
// Names and paths: the rules that turn table names into file names and
// database names into folders. Names are at most MaxShortStringLength bytes
// where the engine stores them; these routines never cut a name.
//
// The path delimiter is "/"; "\" is accepted wherever a name may come from
// outside (SQL text, older settings) and counts as a delimiter too. A
// leading "/" marks an absolute path and is never trimmed away. Names are
// compared without case through CompareShortText (ASCII letters folded).

#include <string>
#include <string_view>

namespace pictova::db {

inline constexpr char PathDelimiter[] = "/";
inline constexpr char AltPathDelimiter[] = "\\";
inline constexpr char DriveDelimiter[] = ":";
inline constexpr char ExtensionDelimiter[] = ".";
inline constexpr std::size_t MaxShortStringLength = 255;

// -1, 0 or 1, comparing bytes with ASCII letters folded to upper case.
int CompareShortText(std::string_view a, std::string_view b);

// Every "\" becomes "/".
std::string NormalizePathDelimiters(std::string_view path);
// Trims blanks and appends a delimiter unless the path is empty or ends in
// one: "\" to a path written with backslashes and no "/", else "/".
std::string AppendPathBackslash(std::string_view path);
// Trim blanks, then remove one delimiter at that end (a lone "/" stays).
std::string RemoveTrailingBackslash(std::string_view path);
// Trim blanks, then remove one "\" at the start.
std::string RemoveLeadingBackslash(std::string_view path);
std::string RemoveTrailingBackslashes(std::string_view path);
std::string RemoveLeadingBackslashes(std::string_view path);
std::string TrimBackslashes(std::string_view path);

// Cuts the name before its last "." when that dot lies after the last
// delimiter and the extension is empty or equals the text from the dot on.
std::string StripFileExtension(std::string_view name, std::string_view extension);
// The part after the last delimiter or drive colon, then StripFileExtension.
std::string ExtractFileBaseName(std::string_view path, std::string_view extension);
// Trims the name; replaces its extension when it equals `expected`,
// otherwise appends `newExtension` ("orders" and "orders.dat" both give
// "orders.idx" for ".dat" -> ".idx"; "sales.2007" gives "sales.2007.dat").
std::string ApplyFileExtension(std::string_view name, std::string_view expected, std::string_view newExtension);

// True when the name holds a delimiter or a drive colon: it is a folder,
// not a named database.
bool ContainsPathDelimiter(std::string_view name);
// True for "Memory" in any case, with delimiters and blanks around it.
bool IsMemoryDatabaseName(std::string_view name);

}  // namespace pictova::db
