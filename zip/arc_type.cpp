/*
 * Types an archive by its upper-cased extension. When the file exists and is non-empty, the type
 * is confirmed against signature bytes in its first 512 bytes; otherwise the extension alone
 * decides. The second parameter is ignored.
 */
#include "zip/arc_type.h"

#include <cstring>

#include "zip/file_utils.h"
#include "zip/stream.h"
#include "zip/zip_format.h"

namespace pictova::zip {

namespace {

// 2 for a spanned set, 1 when an end record is found, else 0.
TZaArchiveType ZipCheck(TStream& stream, const std::uint8_t* head, std::int64_t read) {
  if (read >= 4 && head[0] == 'P' && head[1] == 'K' &&
      ((head[2] == 0x07 && head[3] == 0x08) || (head[2] == '0' && head[3] == '0'))) {
    return atSpannedZip;
  }
  // ZipCheck moves the stream to search for the end record, then restores this position before
  // returning.
  const std::int64_t here = stream.Position();
  const std::int64_t pos = ZaFindEndOfCentralDirectory(stream);
  TZaArchiveType type = atUnknown;
  if (pos >= 0) {
    std::uint8_t sig[4] = {};
    stream.SetPosition(pos);
    // The found position is re-read and must carry the end-record signature, or the type stays
    // atUnknown.
    if (stream.Read(sig, 4) == 4 && std::memcmp(sig, "PK\x05\x06", 4) == 0) type = atZip;
  }
  stream.SetPosition(here);
  return type;
}

}  // namespace

TZaArchiveType ZaDetermineArcType(const std::string& file_name, TZaArchiveType) {
  const std::string ext = ZaUpperCase(ZaExtractFileExt(file_name));
  if (ZaFileExists(file_name) && ZaFileSize(file_name) != 0) {
    TFileStream stream(file_name, fmOpenRead | fmShareDenyNone);
    std::uint8_t head[512] = {};
    // A short file reads fewer than 512 bytes, which is why every check below tests read first.
    const std::int64_t read = stream.Read(head, sizeof head);
    stream.SetPosition(0);
    if (ext == ".ZIP") return ZipCheck(stream, head, read);
    if (ext == ".EXE") {
      // An .EXE counts only with the MZ header plus a found end record; a spanned result is not
      // accepted.
      return (read >= 2 && head[0] == 'M' && head[1] == 'Z' && ZipCheck(stream, head, read) == atZip) ? atZipExe
                                                                                                      : atUnknown;
    }
    const bool gzip = read >= 2 && head[0] == 0x1F && head[1] == 0x8B;
    // The tar check needs "ustar" at offset 257, so at least 262 bytes must have been read.
    if (ext == ".TAR") return (read >= 262 && std::memcmp(head + 257, "ustar", 5) == 0) ? atTar : atUnknown;
    if (ext == ".GZ") return gzip ? atGzip : atUnknown;
    if (ext == ".TGZ") return gzip ? atGzippedTar : atUnknown;
    if (ext == ".CAB") return (read >= 4 && std::memcmp(head, "MSCF", 4) == 0) ? atCab : atUnknown;
    return atUnknown;
  }
  if (ext == ".ZIP") return atZip;
  if (ext == ".TAR") return atTar;
  if (ext == ".GZ") return atGzip;
  if (ext == ".TGZ") return atGzippedTar;
  if (ext == ".CAB") return atCab;
  return atUnknown;
}

}  // namespace pictova::zip
