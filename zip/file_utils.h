#pragma once
// File and path services of the archive writer on POSIX systems.
//
// Paths use "/"; a full path starts with "/". Names are matched without
// regard to ASCII case, as archive names are compared. DOS attribute bits
// are derived from POSIX metadata: read-only (no owner write bit), hidden
// (name starts with "."), directory, archive (regular files). Nothing here
// throws unless stated.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pictova::zip {

inline constexpr std::uint32_t faReadOnly = 0x01;
inline constexpr std::uint32_t faHidden = 0x02;
inline constexpr std::uint32_t faSysFile = 0x04;
inline constexpr std::uint32_t faVolumeID = 0x08;
inline constexpr std::uint32_t faDirectory = 0x10;
inline constexpr std::uint32_t faArchive = 0x20;
inline constexpr std::uint32_t faAnyFile = 0x3F;

// $TMPDIR when it is a folder, else "/tmp".
std::string ZaSystemTempFolder();
// Creates a new private file (mode 0600) named "VMS" + a unique suffix in
// `folder` when that is an existing folder, else in the system's temporary
// folder. Returns the open descriptor and sets `name`; -1 on failure.
int ZaCreateTempFile(const std::string& folder, std::string& name);
// ZaCreateTempFile for a swap file: raises EZaVMSErrorOpenSwap (naming
// `folder`) when none can be made.
int ZaCreateSwapFile(const std::string& folder, std::string& name);

bool ZaIsFullPath(const std::string& path);
// The folder holding a path's data is on a removable block device.
bool ZaDriveIsRemovable(const std::string& path);
// Free bytes available to the caller on the path's file system (of the
// nearest existing folder at or above it); -1 for a path that is not full
// or whose file system cannot be asked. The archive writer asks through
// ZaMedia() (media.h), which tests may replace.
std::int64_t ZaFreeSpace(const std::string& path);

bool ZaDirectoryExists(const std::string& name);
bool ZaFileExists(const std::string& name);
// DOS attribute bits of a file; 0 when it does not exist.
std::uint32_t ZaFileAttributes(const std::string& name);
// The same from a file's status and name.
std::uint32_t ZaAttributesOf(const struct stat& st, const std::string& name);
// Size of a file; -1 when not found.
std::int64_t ZaFileSize(const std::string& name);

// "*" matches any run (also empty), "?" any one character; other characters
// compare without regard to ASCII case. "*" and "*.*" match every name.
bool ZaMatchPattern(const std::string& name, const std::string& pattern);

// Files matching `mask` (several masks may be separated by ";"), listed as
// the mask's path followed by the name, sorted within each folder. Only
// regular files whose hidden and system bits are allowed by `attributes`;
// with `recurse` subfolders are searched too. Symbolic links, to files or
// to folders, are neither listed nor followed.
void ZaFindFiles(const std::string& mask, std::uint32_t attributes, std::vector<std::string>& list, bool recurse);

// The path with every folder and the file checked to exist (POSIX file
// systems report no separate short names). Raises EZaException "Path not
// found" for a missing folder and EZaFileNotFound for a missing file.
std::string ZaShortPathName(const std::string& path);

// Removes a leading drive ("X:" and one "/") or share prefix ("//host/share/").
std::string ZaStripDrive(const std::string& path);
std::string ZaStripLeadingDotDots(const std::string& path);
std::string ZaForwardSlashes(const std::string& path);
std::string ZaAddTrailingSlash(const std::string& path);
// 2 for a full path, 1 for a relative path with folders, 0 for a bare name.
int ZaPathKind(const std::string& text);
// Percentage of part in whole, 0 when whole <= 0, at most 100.
int ZaPercentage(std::int64_t part, std::int64_t whole);
// "1,234,567": the system's numbers never depend on the process locale.
std::string ZaThousands(std::uint64_t n);

std::string ZaExtractFilePath(const std::string& path);  // up to and including the last "/"
std::string ZaExtractFileName(const std::string& path);
std::string ZaExtractFileExt(const std::string& path);  // with the dot; "" when none
std::string ZaChangeFileExt(const std::string& path, const std::string& ext);
// `name` made absolute against `base` (the current folder when empty),
// with "." components and repeated "/" removed.
std::string ZaExpandFileName(const std::string& name, const std::string& base = {});
std::string ZaUpperCase(const std::string& text);  // ASCII letters only

}  // namespace pictova::zip
