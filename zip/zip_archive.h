#pragma once
// TZaZipArchive: the zip particulars of an archive object: zip items and
// their stored names, reading an existing archive's central directory,
// the save that rewrites the file, and the disk and image requests of a
// spanned set.
//
// A save writes the new archive beside the old one and renames it into
// place once complete; any failure before leaves the old file as it was.
// Entries go straight into the new file, each byte written once: old ones
// copied byte for byte, new ones compressed through the insert callbacks
// into memory (a temporary file beyond a limit) until their header is known.
// An archive that may spread over spans (a spanning threshold, or a
// removable drive) first fills a work stream, since where spans break
// depends on every entry's size. Sizes, offsets and counts beyond the
// format raise EZaException. Every piece of a spanned set holds its
// records whole, the end record beside the last central header, and a
// spanning threshold gives pieces of at least the format's smallest
// (64 KB): a threshold or a first disk with less room is refused before
// anything is written, a further disk with less is asked for again. An
// archive
// read from, or written as, several spans cannot be saved again
// (EZaZipSpanOverwrite). An archive already on a removable disk is never
// spread over further disks (the first would lose it before the others
// are written): when it no longer fits, the save raises EZaException saying
// so and leaves it as it was.

#include <memory>
#include <string>
#include <vector>

#include "zip/archive.h"
#include "zip/room.h"
#include "zip/zip_format.h"

namespace pictova::zip {

class TZaZipArchive : public TZaArchive {
 public:
  TZaZipArchive(const std::string& file_name, std::uint16_t mode);

  std::unique_ptr<TZaArchiveItem> CreateItem(const std::string& file_name) override;
  void ExtractItem(TZaArchiveItem* item, const std::string& target) override;
  void ExtractItemToStream(TZaArchiveItem* item, TStream* target) override;
  void TestItem(TZaArchiveItem* item) override;
  std::string FixName(const std::string& name) override;
  void MediaRequest(TStream* sender, int image_number, bool& abort, std::string& file_name) override;

  // Without a handler these show their default prompt through DiskPrompt,
  // and are cancelled when there is none. `reason` goes before the text of
  // the blank-disk prompt.
  void RequestLastDisk(bool& abort);
  void RequestNthDisk(int disk_number, bool& abort);
  void RequestBlankDisk(bool& abort, const std::string& reason = {});

  TZaZipSupportedMethod CompressionMethodToUse() const { return method_; }
  void SetCompressionMethodToUse(TZaZipSupportedMethod value) { method_ = value; }
  TZaZipDeflationOption DeflationOption() const { return deflation_; }
  void SetDeflationOption(TZaZipDeflationOption value) { deflation_ = value; }
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& value) { password_ = value; }
  int PasswordRetries() const { return password_retries_; }
  TZaZipDirectoryFileFooter& Footer() { return footer_; }
  const std::string& ZipComment() const { return footer_.ZipfileComment(); }
  void SetZipComment(const std::string& value);
  int CurrentDisk() const { return current_disk_; }
  bool IsExecutable() const { return is_executable_; }
  std::uint32_t StubSize() const { return stub_size_; }

  TZaInsertEvent OnInsertHelper;
  TZaInsertFromStreamEvent OnInsertFromStreamHelper;
  TZaRequestDiskEvent OnRequestLastDisk;
  TZaRequestNthDiskEvent OnRequestNthDisk;
  TZaRequestDiskEvent OnRequestBlankDisk;
  TZaDiskPrompt DiskPrompt;

  void LoadArchive() override;
  void SaveArchive() override;

  // Files up to `whole_file` bytes are read whole before they are
  // compressed (64 MB unless set); an entry's data waits in memory up to
  // `entry` bytes (80 MB unless set), beyond that in a temporary file.
  void SetMemoryLimits(std::int64_t whole_file, std::int64_t entry) {
    whole_file_limit_ = whole_file;
    entry_memory_limit_ = entry;
  }
  std::int64_t WholeFileLimit() const { return whole_file_limit_; }
  // Room for `size` bytes of a file read whole while a save compresses it:
  // kept from entry to entry (and by the thread between saves, room.h), so
  // large files do not each map fresh pages.
  std::uint8_t* InputRoom(std::size_t size);

 private:
  bool Prompt(TZaDiskRequest request, const std::string& text);
  void AddLoadedItem(std::unique_ptr<TZaZipDirectoryFileHeader> header, int& read);
  std::int64_t FindLastSpan();
  // Whether the end record at `pos` of the span file now open closes the
  // set on span `span_number`: it names that span, only its comment
  // follows it, and the directory (or its part on this span) ends where it
  // begins. A zip archive stored as an entry fails this.
  bool EndsSpan(std::int64_t pos, int span_number);
  void OpenSpan(int span_number);
  class TOldPlaces;
  // Where an old entry's data begins in the file as it is now, checked
  // against its local header and the next entry; `starts` are the old
  // entries' header offsets, sorted.
  std::int64_t OldEntryData(const TZaZipItem& item, const std::vector<std::uint64_t>& starts);
  void CopyOldEntryData(const TZaZipItem& item, std::int64_t data, TStream& dest);
  // A new entry's data through the insert callbacks.
  void CompressItem(TZaZipItem& item, TStream& dest);
  void WriteEntryStart(TZaSpanStream& out, TZaZipItem& item, bool spanning);
  static void WriteEntryEnd(TZaSpanStream& out, const TZaZipItem& item);
  static void WriteDirectory(TZaSpanStream& out, const std::vector<TZaZipItem*>& entries, bool spanning,
                             TZaZipDirectoryFileFooter& footer);
  // The two ways of writing the new file; each answers its committed stream.
  std::unique_ptr<TZaSpanStream> WriteStraight(const std::vector<TZaZipItem*>& entries,
                                               const std::vector<std::uint64_t>& starts, const std::string& swap,
                                               TZaZipDirectoryFileFooter& footer, TOldPlaces& old_places);
  std::unique_ptr<TZaSpanStream> WriteThroughWorkStream(const std::vector<TZaZipItem*>& entries,
                                                        const std::vector<std::uint64_t>& starts,
                                                        const std::string& swap, std::uint64_t smallest,
                                                        TZaZipDirectoryFileFooter& footer, TOldPlaces& old_places);

  TZaZipSupportedMethod method_ = smBestMethod;
  TZaZipDeflationOption deflation_ = doNormal;
  std::string password_;
  int password_retries_ = 3;
  TZaZipDirectoryFileFooter footer_;
  int current_disk_ = -1;
  bool is_executable_ = false;
  std::uint32_t stub_size_ = 0;
  // Where the central directory of the file as it is now begins: old
  // entries' data must lie before it.
  std::uint64_t data_limit_ = 0;
  std::vector<std::string> generated_names_;
  std::int64_t whole_file_limit_ = std::int64_t{64} << 20;
  std::int64_t entry_memory_limit_ = std::int64_t{80} << 20;
  std::unique_ptr<TZaRoom> input_room_;  // while a save runs
  std::size_t next_generated_ = 0;
};

}  // namespace pictova::zip
