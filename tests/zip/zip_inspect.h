#pragma once
// Reading archives back through Python's zipfile, an independent reader:
// entry fields, raw local headers and data, and extracted contents.

#include <map>
#include <string>
#include <vector>

namespace pictova::zip::test {

using Fields = std::map<std::string, std::string>;

struct ZipListing {
  bool ok = false;
  std::string error;
  std::string comment_hex;
  std::vector<Fields> entries;  // in central directory order
  const Fields* Find(const std::string& name) const;
};

// Fields per entry: name, flags, method, crc, csize, usize, offset, date,
// time, vneeded, vmade, extattr, disk; from the local header: lflags,
// lcrc, lcsize, lusize, lname (hex); data_hex (raw entry data) and
// after_hex (the 12 bytes after it).
ZipListing ListZip(const std::string& path);

// Contents of one entry as hex ("" with ok=false on error).
std::string ReadEntryHex(const std::string& path, const std::string& name, const std::string& password,
                         bool* ok = nullptr);

std::string Hex(const std::string& bytes);

}  // namespace pictova::zip::test
