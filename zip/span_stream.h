#pragma once
// TZaSpanStream: the stream on the archive file itself, continued over
// further spans (removable disks, or image files "<name>.z01", ".z02" ... on
// local drives) when a span is full.
//
// Modes: reading (the archive as it is); fmCreate (creates a new, empty
// archive file at once; fails if the name exists; the file is removed again
// when the stream ends and it is still that empty file); writing (any other
// mode with a write bit): every span is written to a private temporary file
// in its folder and only Commit() renames it over its real name, so a
// failed or abandoned save leaves the old archive as it was. On removable
// media a span is committed before the next disk is asked for, because the
// disk leaves the drive; a request cancelled there removes the spans of
// this stream that are still in the drive, so no incomplete archive is
// left.
//
// Writes are gathered and reach the file 256 KB at a time (and at every
// span change and commit). Free space comes from ZaMedia() (media.h).
//
// A relative name raises EZaException "Full Path Required"; a medium that
// can be neither measured nor newly written raises "Invalid Media"; a
// cancelled media request raises EZaUserAbort; a name for a further local
// span that cannot be used raises "Invalid Media", and a span beyond the
// 65,536 the zip format can number raises EZaException. The callbacks are
// not owned.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zip/stream.h"

namespace pictova::zip {

inline constexpr int mkRemovable = 0;
inline constexpr int mkLocal = 1;

// Asks for the medium of span `image_number`; the handler may change
// `file_name` and sets `abort` to cancel.
using TZaMediaRequest = std::function<void(TStream* sender, int image_number, bool& abort, std::string& file_name)>;
using TZaSpanProgress = std::function<void(int percent, bool& abort)>;

class TZaSpanStream : public TStream {
 public:
  TZaSpanStream(const std::string& file_name, std::int32_t threshold, int media_kind, std::uint16_t mode);
  ~TZaSpanStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override;

  bool IsWriting() const { return writing_; }
  int MediaKind() const { return media_kind_; }
  std::int32_t Threshold() const { return threshold_; }
  int SpanNumber() const { return span_number_; }
  const std::string& ArchiveName() const { return archive_name_; }
  const std::string& CurrentFileName() const { return current_name_; }
  std::int64_t BytesLeftOnSpan();
  // Closes the current span and continues on the next one (writing).
  void NextSpan();
  // Makes every span written so far durable and puts it in place.
  void Commit();
  // Whether writes may go on in a further span when this one is full (set
  // at the start: spanning media and a threshold allow it, else not). A
  // stream that may not writes everything into its one file.
  void SetMaySpan(bool may) { may_span_ = may; }
  // Why the medium last offered for the next span of a removable set was
  // not taken (the request is then made again); empty when none was.
  const std::string& Refusal() const { return refusal_; }

  // Reading: opens span `span_number` of a spanned set under `file_name`.
  void OpenSpanForReading(int span_number, const std::string& file_name);
  // While set, reads never leave the current file.
  void SetStayInFile(bool stay) { stay_in_file_ = stay; }
  bool StayInFile() const { return stay_in_file_; }

  void SetOnMediaRequest(TZaMediaRequest handler) { media_request_ = std::move(handler); }
  void SetOnProgress(TZaSpanProgress handler) { progress_ = std::move(handler); }
  void SetTotalExpected(std::int64_t total) { total_expected_ = total; }
  std::int64_t TotalWritten() const { return total_written_; }

  // Name proposed for local span `number` (from 1): the archive's name with
  // the extension ".z01" ... ".z99", then ".z100" on, as Info-ZIP numbers
  // its pieces; empty below 1.
  static std::string LocalSpanName(const std::string& archive_name, int number);
  // Removable media: a disk with less free space than this is not taken for
  // a further span (the request is made again, saying why).
  void SetSmallestSpan(std::int64_t bytes) { smallest_span_ = bytes; }

  // Bytes a span on removable media holds at most when no threshold is set.
  static constexpr std::int64_t kLargestSpan = 2147483647;

 private:
  struct PendingSpan {
    std::string temp_name;
    std::string final_name;
  };
  // A file this stream put in place: removed again only while it is still
  // that file.
  struct PlacedFile {
    std::string name;
    dev_t device;
    ino_t inode;
  };

  bool MediumAcceptable(const std::string& name) const;
  // Empty when a blank disk holding the archive's folder is in the drive.
  std::string RemovableRefusal(const std::string& name) const;
  void OpenForWriting(const std::string& final_name);
  void CloseCurrent();
  void CommitSpan(PendingSpan& span);
  void RemovePlacedSpans();
  void FlushGathered();
  void WriteToFile(const void* buffer, std::int64_t count);

  std::string archive_name_;
  std::int32_t threshold_;
  int media_kind_;
  std::uint16_t mode_;
  bool writing_;
  bool create_only_;
  int span_number_ = 0;
  std::string current_name_;
  std::unique_ptr<TFileStream> file_;
  std::int64_t bytes_written_ = 0;
  // Removable media: what the span's disk could take when it was opened.
  std::int64_t span_room_ = 0;
  bool stay_in_file_ = false;
  TZaMediaRequest media_request_;
  TZaSpanProgress progress_;
  std::int64_t total_written_ = 0;
  std::int64_t total_expected_ = 0;
  std::vector<PendingSpan> pending_;
  std::vector<PlacedFile> placed_;
  std::vector<std::uint8_t> gathered_;  // written, not yet in the file
  std::string refusal_;
  bool committed_ = false;
  bool may_span_;
  std::int64_t smallest_span_ = 1;
  // fmCreate: the empty file made at the start.
  std::unique_ptr<PlacedFile> created_;
};

}  // namespace pictova::zip
