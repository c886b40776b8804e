/*
 * Reads archives back through Python's zipfile by running short scripts with the test support's
 * Python helper and parsing what they print. ListZip runs the list script, which prints either an
 * error line or a hex comment line followed by one tab-separated line of key=value pairs per
 * entry, and turns that output into a ZipListing that Find can search by name. ReadEntryHex runs
 * the read script to get one entry's contents as hex, and Hex encodes bytes in the same form so
 * tests can compare the two directly.
 */
#include "zip_inspect.h"

#include <sstream>

#include "support/test_support.h"

namespace pictova::zip::test {

namespace {

// For each entry the script unpacks the 30-byte local header at its offset with struct, then
// slices the raw entry data and the 12 bytes after it from the file, printing them as hex.
const char* kListScript = R"PY(
import sys, zipfile, struct
path = sys.argv[1]
try:
    z = zipfile.ZipFile(path)
except Exception as e:
    print("error\t" + repr(e)); sys.exit(0)
raw = open(path, "rb").read()
print("comment\t" + z.comment.hex())
for i in z.infolist():
    o = i.header_offset
    sig, ver, lflags, meth, t, d, lcrc, lcs, lus, n, m = struct.unpack("<IHHHHHIIIHH", raw[o:o+30])
    start = o + 30 + n + m
    data = raw[start:start + i.compress_size]
    after = raw[start + i.compress_size:start + i.compress_size + 12]
    f = dict(name=i.filename, flags=i.flag_bits, method=i.compress_type, crc=i.CRC, csize=i.compress_size,
             usize=i.file_size, offset=o, date=(i._raw_time if False else 0), vneeded=i.extract_version,
             vmade=i.create_version + (i.create_system << 8), extattr=i.external_attr, lflags=lflags,
             lcrc=lcrc, lcsize=lcs, lusize=lus, lname=raw[o+30:o+30+n].hex(), ltime=t, ldate=d,
             lsig=sig, data_hex=data.hex(), after_hex=after.hex(), rawname=raw[o+30:o+30+n].hex())
    print("entry\t" + "\t".join("%s=%s" % (k, v) for k, v in f.items()))
)PY";

// An empty password argument becomes None, so an unencrypted entry is read by passing "".
const char* kReadScript = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
pwd = sys.argv[3].encode() if len(sys.argv) > 3 and sys.argv[3] else None
sys.stdout.write(z.read(sys.argv[2], pwd=pwd).hex())
)PY";

}  // namespace

// Linear search returning the first entry with that name, or nullptr when none has it.
const Fields* ZipListing::Find(const std::string& name) const {
  for (const Fields& f : entries) {
    if (f.at("name") == name) return &f;
  }
  return nullptr;
}

ZipListing ListZip(const std::string& path) {
  ZipListing listing;
  auto r = pictova::test::Python(kListScript, {path});
  // If the script itself fails to run, its error output becomes the listing's error and ok stays
  // false.
  if (!r.ok()) {
    listing.error = r.err;
    return listing;
  }
  std::istringstream lines(r.out);
  std::string line;
  listing.ok = true;
  while (std::getline(lines, line)) {
    std::istringstream cells(line);
    std::string kind;
    std::getline(cells, kind, '\t');
    // A zipfile open failure is printed by the script as an error line and turns ok back to false.
    if (kind == "error") {
      listing.ok = false;
      std::getline(cells, listing.error);
    } else if (kind == "comment") {
      std::getline(cells, listing.comment_hex);
    } else if (kind == "entry") {
      Fields f;
      std::string cell;
      while (std::getline(cells, cell, '\t')) {
        auto eq = cell.find('=');
        // A cell without '=' makes find return npos, so key and value both become the whole cell.
        f[cell.substr(0, eq)] = cell.substr(eq + 1);
      }
      listing.entries.push_back(f);
    }
  }
  return listing;
}

std::string ReadEntryHex(const std::string& path, const std::string& name, const std::string& password, bool* ok) {
  auto r = pictova::test::Python(kReadScript, {path, name, password});
  // ok reports whether the script succeeded, so a failed read returns "" with ok false.
  if (ok != nullptr) *ok = r.ok();
  return r.ok() ? r.out : std::string();
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // Two lower-case hex digits per byte, high nibble first, the same form as the scripts' hex
    // output.
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace pictova::zip::test
