/*
 * Fills in one zip item's header fields and writes its data into `out`, stored or deflated and
 * encrypted when the archive has a password. ZaZipInsertFromFile opens a disk file and takes its
 * attributes, size and time, while ZaZipInsertFromStream takes a caller's stream. Both hand off to
 * InsertFrom. InsertFrom picks StoreItem or DeflateItem by the archive's method, retries as stored
 * when a best-method deflate grows the data, and then sets versions, flags and the compressed
 * size.
 */
#include "zip/item_compression.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/full_io.h"
#include "zip/crc32.h"
#include "zip/deflate.h"
#include "zip/dos_time.h"
#include "zip/encryption.h"
#include "zip/exceptions.h"
#include "zip/file_utils.h"
#include "zip/names.h"
#include "zip/zip_archive.h"

namespace pictova::zip {

namespace {

constexpr std::int64_t kMax32 = 0xFFFFFFFFll;

// Percentage rounded half up and capped at 100, with an empty or negative whole counting as done.
// Part 1 of 200 gives (200 + 200) / 400 = 1, and part 1 of 3 gives 203 / 6 = 33.
int RoundedPercent(std::int64_t part, std::int64_t whole) {
  if (whole <= 0) return 100;
  std::int64_t pct = (part * 200 + whole) / (whole * 2);
  return static_cast<int>(pct > 100 ? 100 : pct);
}

// `known_crc`: the CRC-32 of the input when a deflate pass already took it.
void StoreItem(TZaZipArchive& archive, TZaZipItem& item, TStream& work, TStream& in, std::int64_t size,
               const std::uint32_t* known_crc = nullptr) {
  item.SetCompressionMethod(0);
  // Starts at all ones and is complemented at the end. It goes unused when known_crc is given, so
  // a stored retry does not hash the data twice.
  std::uint32_t crc = 0xFFFFFFFFu;
  bool abort = false;
  std::unique_ptr<TZaDfEncryptStream> encrypt;
  TStream* dest = &work;
  if (!archive.Password().empty()) {
    encrypt = std::make_unique<TZaDfEncryptStream>(&work, archive.Password(),
                                                   static_cast<std::uint32_t>(item.LastModFileTime()) << 16);
    dest = encrypt.get();
  }
  // Moved in large pieces; progress is still counted per kilobyte.
  constexpr std::int64_t kStep = 1024;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::clamp<std::int64_t>(size, kStep, 64 * kStep)));
  std::int64_t done = 0;
  int last = -1;
  while (!abort) {
    const std::int64_t n = in.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
    if (n <= 0) break;
    std::int64_t passed = 0;
    // Walks the read piece one kilobyte at a time and calls the handler only when the rounded
    // percentage changes, so 3,000 bytes report 34, 68 and 100. A true answer stops the walk, and
    // only the bytes passed so far are hashed and written.
    while (passed < n && !abort) {
      passed = std::min(n, passed + kStep);
      const int pct = RoundedPercent(done + passed, size);
      if (pct != last) {
        abort = archive.ItemProgressRelay(pct);
        last = pct;
      }
    }
    if (known_crc == nullptr) crc = ZaCrc32Update(crc, buffer.data(), static_cast<std::size_t>(passed));
    dest->WriteBuffer(buffer.data(), passed);
    done += passed;
  }
  item.SetCRC32(known_crc != nullptr ? *known_crc : ~crc);
  // An empty item never reports inside the loop, so it gets its 100 here. The abort is raised only
  // after the CRC is set.
  if (last < 100 && !abort) archive.ItemProgressRelay(100);
  if (abort) throw EZaUserAbort();
}

// Method 8 with the CRC-32 the deflater returns. The option letter and flag bits follow the
// archive's deflation option, and doInvalid keeps '0' and the flags as they were.
void DeflateItem(TZaZipArchive& archive, TZaZipItem& item, TStream& work, TStream& in, std::int64_t size) {
  item.SetCompressionMethod(8);
  TZaDeflateHelper settings;
  if (!archive.Password().empty()) settings.SetPassphrase(archive.Password());
  settings.SetStreamSize(size);
  settings.SetOptionLetter('0');
  std::uint16_t flags = item.GeneralPurposeBitFlag();
  switch (archive.DeflationOption()) {
    case doNormal: settings.SetOptionLetter('n'); break;
    case doMaximum: settings.SetOptionLetter('x'); flags |= 2; break;
    case doFast: settings.SetOptionLetter('f'); flags |= 4; break;
    case doSuperFast: settings.SetOptionLetter('s'); flags |= 6; break;
    case doInvalid: break;
  }
  item.SetGeneralPurposeBitFlag(flags);
  settings.SetOnProgressStep([&archive](int percent) { archive.ProgressStepWithAbort(percent); });
  settings.SetCheckValue(static_cast<std::uint32_t>(item.LastModFileTime()) << 16);
  item.SetCRC32(Deflate(&in, &work, &settings));
}

// The item's data from `in` (from its position to its end) into `out`.
// `from_file`: the caller took time, date and attributes from a disk file.
void InsertFrom(TZaZipArchive& archive, TZaZipItem& item, TStream& out, TStream& in, bool from_file) {
  // Only the bytes from the current position to the end count, and they must fit the 32-bit size
  // field.
  const std::int64_t size = in.Size() - in.Position();
  if (size > kMax32) throw EZaException("Data is larger than the zip format allows");
  item.SetUncompressedSize(static_cast<std::uint32_t>(size));
  item.SetGeneralPurposeBitFlag(0);
  item.SetCompressedSize(0);
  if (!from_file) {
    const std::uint32_t now = ZaCurrentDosDateTime();
    item.SetLastModFileTime(static_cast<std::uint16_t>(now & 0xFFFF));
    item.SetLastModFileDate(static_cast<std::uint16_t>(now >> 16));
    item.SetExternalFileAttributes(0);
  }
  item.SetVersionMadeBy(20);

  if (size > 0) {
    switch (archive.CompressionMethodToUse()) {
      case smStored: StoreItem(archive, item, out, in, size); break;
      case smDeflated: DeflateItem(archive, item, out, in, size); break;
      default: {  // smBestMethod, and any value outside the list
        const std::int64_t start = in.Position();
        DeflateItem(archive, item, out, in, size);
        // Deflate is kept unless its output exceeds the input. For example, 100 bytes that deflate
        // to 105 are rewound, the output is emptied, and they are stored with the CRC the deflate
        // pass took; equal sizes stay deflated.
        if (out.Size() > size) {
          // The input is read again from where it started: from memory
          // when the caller read it whole.
          const std::uint32_t crc = item.CRC32();
          in.SetPosition(start);
          out.SetSize(0);
          out.SetPosition(0);
          StoreItem(archive, item, out, in, size, &crc);
        }
        break;
      }
    }
  } else {
    item.SetCompressionMethod(0);
    StoreItem(archive, item, out, in, 0);
    item.SetCRC32(0);
  }
  item.SetVersionNeededToExtract(item.CompressionMethod() == 8 ? 20 : 10);
  std::uint16_t flags = item.GeneralPurposeBitFlag() | ZaNameFlags(item.RawFileName());
  if (!archive.Password().empty()) flags |= 9;
  item.SetGeneralPurposeBitFlag(flags);

  // The whole output stream's size is used, so it must have been empty before this entry was
  // written.
  const std::int64_t compressed = out.Size();
  if (compressed > kMax32) throw EZaException("Compressed data is larger than the zip format allows");
  item.SetCompressedSize(static_cast<std::uint32_t>(compressed));
  item.SetInternalFileAttributes(0);
}

}  // namespace

void ZaZipInsertFromFile(TZaZipArchive& archive, TZaZipItem& item, TStream& out) {
  std::string path = item.DiskFileName;
  if (!ZaIsFullPath(path) && !archive.BaseDirectory().empty())
    path = ZaAddTrailingSlash(archive.BaseDirectory()) + path;
  // A link is never followed: what it leads to may lie anywhere.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // With O_NOFOLLOW, opening a symbolic link fails with ELOOP, which is reported as a link rather
  // than with the system's text.
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) throw EFOpenError(ZaOsErrorText("Cannot open file", path, 0) + ": it is a symbolic link");
    throw EFOpenError(ZaOsErrorText("Cannot open file", path, err));
  }
  TFileStream file(fd, path);
  struct stat st {};
  // Type, size and time come from the open descriptor, so they describe the very file that is
  // read, and anything but a regular file is refused.
  if (::fstat(fd, &st) != 0) throw EInOutError(ZaOsErrorText("Cannot read", path, errno), errno);
  if (!S_ISREG(st.st_mode)) throw EFOpenError(ZaOsErrorText("Cannot open file", path, 0) + ": not a regular file");
  item.SetExternalFileAttributes(ZaAttributesOf(st, ZaExtractFileName(path)));
  if (st.st_size > kMax32) throw EZaException("File is larger than the zip format allows: " + path);
  item.SetUncompressedSize(static_cast<std::uint32_t>(st.st_size));
  const std::uint32_t dos = ZaDosDateTime(st.st_mtime);
  item.SetLastModFileTime(static_cast<std::uint16_t>(dos & 0xFFFF));
  item.SetLastModFileDate(static_cast<std::uint16_t>(dos >> 16));
  if (st.st_size > archive.WholeFileLimit()) {
    InsertFrom(archive, item, out, file, true);
    return;
  }
  // Read whole in one call: a stored retry after a deflate that did not pay
  // takes the bytes from memory, so each byte of the file is read once.
  std::uint8_t* bytes = archive.InputRoom(static_cast<std::size_t>(st.st_size));
  // Reads from offset 0 into the archive's input room. The stream spans only the bytes actually
  // read, so InsertFrom's sizes follow them if the file shrank after fstat.
  const platform::TTransfer t = platform::ReadFullAt(fd, bytes, static_cast<std::size_t>(st.st_size), 0);
  if (t.error != 0) throw EInOutError(ZaOsErrorText("Cannot read", path, t.error), t.error);
  TBytesStream whole(bytes, static_cast<std::int64_t>(t.done));
  InsertFrom(archive, item, out, whole, true);
}

void ZaZipInsertFromStream(TZaZipArchive& archive, TZaZipItem& item, TStream& out, TStream* in) {
  if (in == nullptr) throw EZaZipNoInsertion();
  // A TFileStream counts as a disk file, so the caller's time, date and attributes on the item are
  // kept. Any other stream gets the current time.
  InsertFrom(archive, item, out, *in, dynamic_cast<TFileStream*>(in) != nullptr);
}

}  // namespace pictova::zip
