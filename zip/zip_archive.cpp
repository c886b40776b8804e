#include "zip/zip_archive.h"

#include <algorithm>
#include <limits>

#include "zip/exceptions.h"
#include "zip/file_utils.h"
#include "zip/media.h"
#include "zip/messages.h"
#include "zip/spill_stream.h"
#include "zip/virtual_memory_stream.h"

namespace pictova::zip {

namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Put32(TStream& s, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  s.WriteBuffer(b, 4);
}

// Every entry whose flag bit 3 is set is followed by a data descriptor,
// stored ones too: readers that check for overlapping entries count on it.
bool HasDescriptor(const TZaZipItem& item) { return (item.GeneralPurposeBitFlag() & 8) != 0; }

[[noreturn]] void TooLarge(const std::string& what) {
  throw EZaException("The archive does not fit the zip format: " + what);
}

// Drops "." and ".." components (".." takes the component before it with
// it) and empty ones, so that no stored name leads outside its folder.
std::string CleanComponents(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= name.size()) {
    std::size_t j = name.find('/', i);
    if (j == std::string::npos) j = name.size();
    std::string part = name.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// `piece`: what is needed is the first piece of a spanned set.
std::string NoRoomText(const std::string& archive, std::uint64_t needed, std::int64_t free_space, bool piece = false) {
  return "There is not enough space on the disk for the archive \"" + archive +
         "\": " + (piece ? "its first piece needs " : "it needs ") + ZaThousands(needed) + " bytes and " +
         ZaThousands(static_cast<std::uint64_t>(std::max<std::int64_t>(0, free_space))) +
         " are free. The archive was left as it was.";
}

// The smallest piece that holds every record of these entries whole: no
// header is split between pieces and the end record stays with the last
// central header; a local header is 16 bytes shorter than its central
// header, so it fits wherever that does with room to spare for the byte
// that must follow it, on the first piece after the 4-byte spanning
// signature too. A split set's pieces (a spanning threshold) are besides
// at least the format's smallest.
std::uint64_t SmallestSpan(const std::vector<TZaZipItem*>& entries, const TZaZipDirectoryFileFooter& footer) {
  std::uint64_t smallest = 0;
  for (const TZaZipItem* item : entries)
    smallest = std::max<std::uint64_t>(smallest, item->DirectoryHeader().HeaderSize());
  const std::uint64_t last = entries.empty() ? 4 : entries.back()->DirectoryHeader().HeaderSize();
  return std::max<std::uint64_t>(smallest, last + footer.RecordSize());
}

}  // namespace

TZaZipArchive::TZaZipArchive(const std::string& file_name, std::uint16_t mode) : TZaArchive(file_name, mode) {
  footer_.Clear();
  store_options_.Include(soStripDrive);
}

void TZaZipArchive::SetZipComment(const std::string& value) {
  footer_.SetZipfileComment(value);
  changed_ = true;
}

std::unique_ptr<TZaArchiveItem> TZaZipArchive::CreateItem(const std::string& file_name) {
  auto item = std::make_unique<TZaZipItem>();
  item->DiskFileName = ZaExpandFileName(ZaForwardSlashes(file_name), base_directory_);
  item->SetStoredName(FixName(file_name));
  return item;
}

void TZaZipArchive::ExtractItem(TZaArchiveItem*, const std::string&) { throw EZaZipNoExtraction(); }
void TZaZipArchive::ExtractItemToStream(TZaArchiveItem*, TStream*) { throw EZaZipNoExtraction(); }
void TZaZipArchive::TestItem(TZaArchiveItem*) { throw EZaZipNoExtraction(); }

std::string TZaZipArchive::FixName(const std::string& name) {
  std::string n = ZaForwardSlashes(name);
  if (dos_mode_) {
    if (!base_directory_.empty() && !ZaIsFullPath(n)) n = ZaAddTrailingSlash(base_directory_) + n;
    n = ZaShortPathName(n);
  }
  store_options_.Include(soStripDrive);
  n = ZaStripDrive(n);
  while (!n.empty() && n[0] == '/') n.erase(0, 1);
  if (store_options_.Contains(soStripPath)) n = ZaExtractFileName(n);
  if (store_options_.Contains(soRemoveDots)) n = ZaStripLeadingDotDots(n);
  return CleanComponents(n);
}

bool TZaZipArchive::Prompt(TZaDiskRequest request, const std::string& text) {
  if (!DiskPrompt) return false;
  return DiskPrompt(request, ZaErrorText(request == drSpanImage ? 34 : 11), text);
}

void TZaZipArchive::RequestLastDisk(bool& abort) {
  if (OnRequestLastDisk) {
    abort = false;
    OnRequestLastDisk(this, abort);
    return;
  }
  abort = !Prompt(drLastDisk, ZaErrorText(12));
}

void TZaZipArchive::RequestNthDisk(int disk_number, bool& abort) {
  if (OnRequestNthDisk) {
    abort = false;
    OnRequestNthDisk(this, static_cast<std::uint8_t>(disk_number), abort);
    return;
  }
  abort = !Prompt(drNthDisk, ZaFormat(ZaErrorText(14), std::to_string(disk_number)));
}

void TZaZipArchive::RequestBlankDisk(bool& abort, const std::string& reason) {
  spanned_ = true;
  if (OnRequestBlankDisk) {
    abort = false;
    OnRequestBlankDisk(this, abort);
    return;
  }
  abort = !Prompt(drBlankDisk, reason.empty() ? ZaErrorText(17) : reason + "\r\n" + ZaErrorText(17));
}

void TZaZipArchive::MediaRequest(TStream* sender, int image_number, bool& abort, std::string& file_name) {
  auto* span = dynamic_cast<TZaSpanStream*>(sender);
  const bool writing = span != nullptr && span->IsWriting();
  const bool removable = span != nullptr ? span->MediaKind() == mkRemovable : drive_is_removable_;
  abort = false;
  // The disks of a set are numbered by the requests; their labels stay
  // the user's.
  if (writing && removable) {
    RequestBlankDisk(abort, span->Refusal());
  } else if (removable) {
    RequestNthDisk(image_number, abort);
  } else if (OnRequestImage) {
    OnRequestImage(this, image_number, file_name, abort);
  } else if (!writing && !ZaFileExists(file_name)) {
    abort = !Prompt(drSpanImage, ZaFormat(ZaErrorText(37), std::to_string(image_number)));
  }
}

void TZaZipArchive::AddLoadedItem(std::unique_ptr<TZaZipDirectoryFileHeader> header, int& read) {
  auto item = std::make_unique<TZaZipItem>();
  item->LoadFromHeader(*header);
  item->DiskFileName = item->StoredName();
  item->Action = aaNone;
  items_.Add(std::move(item));
  ++read;
  const int total = footer_.TotalEntries;
  bool abort = false;
  DoArchiveProgress(static_cast<std::uint8_t>(total > 0 ? std::min(100, read * 100 / total) : 100), abort);
  if (abort) {
    status_ = zsInvalid;
    throw EZaUserAbort();
  }
}

bool TZaZipArchive::EndsSpan(std::int64_t pos, int span_number) {
  TZaZipDirectoryFileFooter footer;
  stream_->SetPosition(pos);
  footer.LoadFromStream(*stream_);
  if (footer.NumberOfThisDisk != span_number || footer.DiskWithStartOfCentralDir > span_number) return false;
  if (pos + footer.RecordSize() != stream_->Size()) return false;
  const auto end = static_cast<std::uint64_t>(pos);
  return footer.DiskWithStartOfCentralDir < span_number
             ? footer.CentralDirSize >= end
             : std::uint64_t{footer.CentralDirOffset} + footer.CentralDirSize == end;
}

std::int64_t TZaZipArchive::FindLastSpan() {
  if (drive_is_removable_) {
    for (;;) {
      bool abort = false;
      RequestLastDisk(abort);
      if (abort) throw EZaUserAbort();
      stream_ = MakeStream(fmOpenRead | fmShareDenyNone);
      stream_->SetStayInFile(true);
      std::int64_t pos = ZaFindEndOfCentralDirectory(*stream_);
      stream_->SetStayInFile(false);
      if (pos >= 0) return pos;
    }
  }
  for (int k = 1;; ++k) {
    std::string name = TZaSpanStream::LocalSpanName(archive_name_, k);
    if (OnRequestImage) {
      bool abort = false;
      OnRequestImage(this, k, name, abort);
      if (abort) throw EZaUserAbort();
    }
    if (name.empty() || !ZaFileExists(name)) throw EZaFileNotFound();
    generated_names_.push_back(name);
    stream_->OpenSpanForReading(k, name);
    stream_->SetStayInFile(true);
    std::int64_t pos = ZaFindEndOfCentralDirectory(*stream_);
    if (pos >= 0 && !EndsSpan(pos, k)) pos = -1;
    stream_->SetStayInFile(false);
    if (pos >= 0) return pos;
  }
}

void TZaZipArchive::OpenSpan(int span_number) {
  if (span_number == stream_->SpanNumber()) return;
  if (drive_is_removable_) {
    bool abort = false;
    RequestNthDisk(span_number + 1, abort);
    if (abort) throw EZaUserAbort();
    stream_->OpenSpanForReading(span_number, archive_name_);
    return;
  }
  std::string name = span_number == 0 ? archive_name_
                     : static_cast<std::size_t>(span_number) <= generated_names_.size()
                         ? generated_names_[static_cast<std::size_t>(span_number - 1)]
                         : TZaSpanStream::LocalSpanName(archive_name_, span_number);
  stream_->OpenSpanForReading(span_number, name);
}

void TZaZipArchive::LoadArchive() {
  items_.Clear();
  footer_.Clear();
  spanned_ = false;
  is_executable_ = false;
  stub_size_ = 0;
  data_limit_ = 0;
  generated_names_.clear();
  TZaSpanStream* s = stream_.get();
  const std::int64_t size = s->Size();
  if (size == 0) {
    changed_ = false;
    return;
  }
  std::uint8_t head[4] = {0, 0, 0, 0};
  s->SetPosition(0);
  s->Read(head, std::min<std::int64_t>(4, size));
  is_executable_ = head[0] == 'M' && head[1] == 'Z';
  const std::uint32_t signature = Get32(head);
  const bool spanning_signature = signature == kZaSpanningSignature || signature == kZaAltSpanningSignature;
  // A set that fitted on its first span carries the spanning signature and
  // its end record: look in the file itself first.
  s->SetStayInFile(true);
  std::int64_t pos = ZaFindEndOfCentralDirectory(*s);
  // On the first span of a longer set, a zip archive stored as an entry
  // can look like the end of the set.
  if (pos >= 0 && spanning_signature && !EndsSpan(pos, 0)) pos = -1;
  s->SetStayInFile(false);
  if (pos < 0) {
    if (!(head[0] == 'P' && head[1] == 'K') && !spanning_signature) {
      status_ = zsInvalid;
      throw EZaZipInvalid();
    }
    spanned_ = true;
    pos = FindLastSpan();
    s = stream_.get();
  }
  s->SetPosition(pos);
  footer_.LoadFromStream(*s);
  current_disk_ = footer_.NumberOfThisDisk;
  if (current_disk_ != 0) spanned_ = true;
  int read = 0;
  if (!spanned_) {
    ZaReadCentralDirectory(*s, footer_, pos,
                           [&](std::unique_ptr<TZaZipDirectoryFileHeader> h) { AddLoadedItem(std::move(h), read); });
    data_limit_ = footer_.CentralDirOffset;
  } else {
    OpenSpan(footer_.DiskWithStartOfCentralDir);
    stream_->SetPosition(footer_.CentralDirOffset);
    for (int i = 0; i < footer_.TotalEntries; ++i) {
      auto header = std::make_unique<TZaZipDirectoryFileHeader>();
      header->LoadFromStream(*stream_);
      AddLoadedItem(std::move(header), read);
    }
  }
  bool abort = false;
  DoArchiveProgress(100, abort);
  if (is_executable_ && items_.Count() > 0) {
    stub_size_ = std::numeric_limits<std::uint32_t>::max();
    for (int i = 0; i < items_.Count(); ++i) {
      stub_size_ = std::min(stub_size_, static_cast<TZaZipItem*>(items_.Items(i))->RelativeOffset());
    }
  }
  changed_ = false;
}

std::int64_t TZaZipArchive::OldEntryData(const TZaZipItem& item, const std::vector<std::uint64_t>& starts) {
  const std::uint32_t size = item.CompressedSize();
  if (size == 0) return 0;
  const std::uint64_t offset = item.RelativeOffset();
  if (offset + kZaLocalHeaderSize > data_limit_) throw EZaZipInvalid();
  std::uint8_t local[kZaLocalHeaderSize];
  stream_->SetPosition(static_cast<std::int64_t>(offset));
  stream_->ReadBuffer(local, kZaLocalHeaderSize);
  if (Get32(local) != kZaLocalFileHeaderSignature) throw EZaZipInvalid();
  const std::uint64_t name_length = local[26] | (local[27] << 8);
  const std::uint64_t extra_length = local[28] | (local[29] << 8);
  // The data is found through the local lengths: a name length other than
  // the central one, or an extra field reaching into the next entry, would
  // copy the wrong bytes into a new archive that then looks well-formed.
  // (The local extra field may differ in length from the central one.)
  if (name_length != item.NameLengthOnDisk()) throw EZaZipInvalid();
  const auto next = std::upper_bound(starts.begin(), starts.end(), offset);
  const std::uint64_t limit = next != starts.end() ? std::min(*next, data_limit_) : data_limit_;
  const std::uint64_t data = offset + kZaLocalHeaderSize + name_length + extra_length;
  if (data + size > limit) throw EZaZipInvalid();
  return static_cast<std::int64_t>(data);
}

void TZaZipArchive::CopyOldEntryData(const TZaZipItem& item, std::int64_t data, TStream& dest) {
  if (item.CompressedSize() == 0) return;
  stream_->SetPosition(data);
  dest.CopyFrom(*stream_, item.CompressedSize());
}

void TZaZipArchive::CompressItem(TZaZipItem& item, TStream& dest) {
  if (item.Action == aaStreamAdd) {
    if (!OnInsertFromStreamHelper) throw EZaZipNoInsertion();
    OnInsertFromStreamHelper(this, &item, &dest, nullptr);
  } else {
    if (!OnInsertHelper) throw EZaZipNoInsertion();
    OnInsertHelper(this, &item, &dest);
  }
}

void TZaZipArchive::WriteEntryStart(TZaSpanStream& out, TZaZipItem& item, bool spanning) {
  const TZaZipLocalFileHeader local = item.MakeLocalHeader();
  // A local header never ends a span when the entry's data (or encryption
  // header) follows: Info-ZIP, which users join sets with, joins such an
  // entry with wrong data. The header goes on a span with room for it and
  // the data's first byte.
  const std::int64_t room = local.HeaderSize() + (item.CompressedSize() > 0 ? 1 : 0);
  if (spanning && out.BytesLeftOnSpan() < room) out.NextSpan();
  item.SetDiskNumberStart(static_cast<std::uint16_t>(out.SpanNumber()));
  item.SetRelativeOffset(static_cast<std::uint32_t>(out.Position()));
  local.SaveToStream(out);
}

void TZaZipArchive::WriteEntryEnd(TZaSpanStream& out, const TZaZipItem& item) {
  if (!HasDescriptor(item)) return;
  TZaZipDataDescriptor descriptor;
  descriptor.CRC32 = item.CRC32();
  descriptor.CompressedSize = item.CompressedSize();
  descriptor.UncompressedSize = item.UncompressedSize();
  descriptor.SaveToStream(out);
}

void TZaZipArchive::WriteDirectory(TZaSpanStream& out, const std::vector<TZaZipItem*>& entries, bool spanning,
                                   TZaZipDirectoryFileFooter& footer) {
  std::uint32_t on_disk = 0;
  std::uint64_t size = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TZaZipDirectoryFileHeader& header = entries[i]->DirectoryHeader();
    // The end record never starts a span alone: readers join a set only
    // when the last central header shares its span.
    const std::int64_t room = header.HeaderSize() + (i + 1 == entries.size() ? footer.RecordSize() : 0);
    if (spanning && out.BytesLeftOnSpan() < room) {
      out.NextSpan();
      on_disk = 0;
    }
    // The directory starts where its first header went, after any switch.
    if (i == 0) {
      footer.CentralDirOffset = static_cast<std::uint32_t>(out.Position());
      footer.DiskWithStartOfCentralDir = static_cast<std::uint16_t>(out.SpanNumber());
    }
    header.SaveToStream(out);
    size += header.HeaderSize();
    ++on_disk;
  }
  if (entries.empty()) {
    if (spanning && out.BytesLeftOnSpan() < footer.RecordSize()) out.NextSpan();
    footer.CentralDirOffset = static_cast<std::uint32_t>(out.Position());
    footer.DiskWithStartOfCentralDir = static_cast<std::uint16_t>(out.SpanNumber());
  }
  footer.EntriesOnThisDisk = static_cast<std::uint16_t>(on_disk);
  footer.TotalEntries = static_cast<std::uint16_t>(entries.size());
  footer.CentralDirSize = static_cast<std::uint32_t>(size);
  footer.NumberOfThisDisk = static_cast<std::uint16_t>(out.SpanNumber());
  footer.SaveToStream(out);
}

// Where the entries written so far stood before the save: a save that
// fails puts them back, so the items still describe the file as it is.
class TZaZipArchive::TOldPlaces {
 public:
  void Keep(TZaZipItem& item) { places_.push_back({&item, item.DiskNumberStart(), item.RelativeOffset()}); }
  void Restore() {
    for (const Place& p : places_) {
      p.item->SetDiskNumberStart(p.disk);
      p.item->SetRelativeOffset(p.offset);
    }
  }

 private:
  struct Place {
    TZaZipItem* item;
    std::uint16_t disk;
    std::uint32_t offset;
  };
  std::vector<Place> places_;
};

namespace {

bool IsEntry(const TZaArchiveItem& item) {
  switch (item.Action) {
    case aaNone:
    case aaMove:
    case aaAdd:
    case aaFreshen:
    case aaReplace:
    case aaStreamAdd: return true;
    default: return false;
  }
}

bool IsOldEntry(const TZaArchiveItem& item) { return item.Action == aaNone || item.Action == aaMove; }

}  // namespace

std::uint8_t* TZaZipArchive::InputRoom(std::size_t size) {
  if (!input_room_) input_room_ = std::make_unique<TZaRoom>(TZaRoomKind::rkInput);
  return input_room_->Reserve(size);
}

void TZaZipArchive::SaveArchive() {
  struct TGiveBackRoom {
    TZaZipArchive& archive;
    ~TGiveBackRoom() { archive.input_room_.reset(); }
  } give_back{*this};
  if (spanned_) {
    for (int i = 0; i < items_.Count(); ++i) {
      if (items_.Items(i)->Action != 0) items_.Items(i)->Action = aaNone;
    }
    changed_ = false;
    throw EZaZipSpanOverwrite();
  }
  const std::string swap = ZaDirectoryExists(temp_directory_) ? temp_directory_ : ZaSystemTempFolder();
  // Where the entries of the file as it is now begin, in file order: each
  // old entry's data must end before the next one's header.
  std::vector<std::uint64_t> starts;
  std::vector<TZaZipItem*> entries;
  for (int i = 0; i < items_.Count(); ++i) {
    auto* item = dynamic_cast<TZaZipItem*>(items_.Items(i));
    ZaAssert(item != nullptr, "TZaZipArchive.SaveArchive: a zip archive holds zip items only");
    if (item->Action != aaAdd && item->Action != aaStreamAdd) starts.push_back(item->RelativeOffset());
    if (IsEntry(*item)) entries.push_back(item);
  }
  std::sort(starts.begin(), starts.end());
  if (entries.size() > 0xFFFF) TooLarge("more than 65,535 entries");
  TZaZipDirectoryFileFooter footer;
  footer.SetZipfileComment(footer_.ZipfileComment());
  const std::uint64_t smallest = SmallestSpan(entries, footer);
  const std::uint64_t smallest_split = std::max<std::uint64_t>(smallest, kZaSmallestSpan);
  if (spanning_threshold_ > 0 && static_cast<std::uint64_t>(spanning_threshold_) < smallest_split) {
    throw EZaException("The spanning threshold of " + ZaThousands(static_cast<std::uint64_t>(spanning_threshold_)) +
                       " bytes is too small: each piece of a spanned archive must hold at least " +
                       ZaThousands(smallest_split) + " bytes. The archive was left as it was.");
  }

  // Only an archive that may spread over spans needs every entry's size
  // before the first byte goes out; any other goes straight into its new
  // file, each entry once.
  const bool may_span = spanning_threshold_ > 0 || drive_is_removable_;
  TOldPlaces old_places;
  std::unique_ptr<TZaSpanStream> out;
  try {
    out = may_span ? WriteThroughWorkStream(entries, starts, swap, smallest, footer, old_places)
                   : WriteStraight(entries, starts, swap, footer, old_places);
  } catch (...) {
    current_item_ = nullptr;
    old_places.Restore();
    throw;
  }
  current_item_ = nullptr;
  const bool several_spans = out->SpanNumber() > 0;
  out.reset();
  footer_ = footer;
  for (TZaZipItem* item : entries) item->WrittenToDisk();
  current_disk_ = footer_.NumberOfThisDisk;
  ReopenForReading();
  data_limit_ = several_spans ? 0 : footer_.CentralDirOffset;
  // Entries spread over several files cannot be copied from one: a later
  // save of this archive is refused rather than written wrong.
  if (several_spans) spanned_ = true;
  for (int i = items_.Count(); i-- > 0;) {
    TZaArchiveItem* item = items_.Items(i);
    if (item->Action == aaDelete) {
      items_.Delete(i);
    } else if (item->Action != 0) {
      item->Action = aaNone;
    }
  }
}

std::unique_ptr<TZaSpanStream> TZaZipArchive::WriteStraight(const std::vector<TZaZipItem*>& entries,
                                                            const std::vector<std::uint64_t>& starts,
                                                            const std::string& swap, TZaZipDirectoryFileFooter& footer,
                                                            TOldPlaces& old_places) {
  // A new file beside the old one, renamed over it only when complete: a
  // failure on the way leaves the old archive as it was.
  auto out = MakeStream(fmOpenWrite | fmShareDenyWrite);
  out->SetMaySpan(false);
  TZaSpillStream entry(swap, entry_memory_limit_);
  std::uint64_t directory_size = 0;
  for (TZaZipItem* item : entries) {
    current_item_ = item;
    const bool old = IsOldEntry(*item);
    std::int64_t old_data = 0;
    if (old) {
      old_data = OldEntryData(*item, starts);
    } else {
      entry.Clear();
      CompressItem(*item, entry);
    }
    if (static_cast<std::uint64_t>(out->Position()) > kMax32) TooLarge("an entry starts beyond 4 GB");
    old_places.Keep(*item);
    WriteEntryStart(*out, *item, false);
    if (old) {
      CopyOldEntryData(*item, old_data, *out);
    } else {
      entry.CopyTo(*out);
    }
    WriteEntryEnd(*out, *item);
    directory_size += item->DirectoryHeader().HeaderSize();
  }
  current_item_ = nullptr;
  if (static_cast<std::uint64_t>(out->Position()) > kMax32 || directory_size > kMax32) {
    TooLarge("the central directory lies beyond 4 GB");
  }
  WriteDirectory(*out, entries, false, footer);
  out->Commit();
  return out;
}

std::unique_ptr<TZaSpanStream> TZaZipArchive::WriteThroughWorkStream(const std::vector<TZaZipItem*>& entries,
                                                                     const std::vector<std::uint64_t>& starts,
                                                                     const std::string& swap, std::uint64_t smallest,
                                                                     TZaZipDirectoryFileFooter& footer,
                                                                     TOldPlaces& old_places) {
  TZaVirtualMemoryStream work(swap);
  std::uint64_t estimate = 0;
  for (TZaZipItem* item : entries) {
    current_item_ = item;
    if (IsOldEntry(*item)) {
      CopyOldEntryData(*item, OldEntryData(*item, starts), work);
    } else {
      // The entry is compressed straight into the work stream.
      const std::int64_t start = work.Position();
      TStreamWindow window(work, start);
      CompressItem(*item, window);
      work.SetPosition(start + item->CompressedSize());
    }
    // An entry read from another writer's archive may carry a comment.
    estimate += 2ull * item->RawFileName().size() + 2ull * item->ExtraField().size() + item->CompressedSize() + 76 +
                (HasDescriptor(*item) ? 16 : 0) + item->DirectoryHeader().FileCommentLength();
  }
  current_item_ = nullptr;
  work.SetPosition(0);
  // The end record counts too, or a set just over the threshold would end
  // on a second span that no spanning signature announced.
  estimate += footer.RecordSize();

  // Everything must fit the format before a byte of the new file is written.
  const std::int64_t free_space = drive_is_removable_ ? ZaMedia().FreeSpace(archive_name_) : 0;
  const bool spanning =
      (spanning_threshold_ > 0 && static_cast<std::uint64_t>(spanning_threshold_) < estimate) ||
      (drive_is_removable_ && static_cast<std::uint64_t>(std::max<std::int64_t>(0, free_space)) < estimate);
  // The first disk of a set is written before the user is asked for the
  // next: an archive already on it would be gone before the set is whole.
  if (spanning && drive_is_removable_ && ZaFileSize(archive_name_) > 0) {
    throw EZaException(NoRoomText(archive_name_, estimate, free_space));
  }
  // Every disk of a set holds its records whole, the first as well.
  if (spanning && drive_is_removable_ && static_cast<std::uint64_t>(std::max<std::int64_t>(0, free_space)) < smallest) {
    throw EZaException(NoRoomText(archive_name_, smallest, free_space, true));
  }
  std::uint64_t layout = spanning ? 4 : 0;
  std::uint64_t directory_size = 0;
  for (TZaZipItem* item : entries) {
    if (!spanning && layout > kMax32) TooLarge("an entry starts beyond 4 GB");
    layout += item->MakeLocalHeader().HeaderSize() + std::uint64_t{item->CompressedSize()} +
              (HasDescriptor(*item) ? kZaDataDescriptorSize : 0);
    directory_size += item->DirectoryHeader().HeaderSize();
  }
  if (!spanning && (layout > kMax32 || directory_size > kMax32)) TooLarge("the central directory lies beyond 4 GB");

  auto out = MakeStream(fmOpenWrite | fmShareDenyWrite);
  out->SetTotalExpected(static_cast<std::int64_t>(layout + directory_size + footer.RecordSize()));
  out->SetMaySpan(spanning);
  out->SetSmallestSpan(static_cast<std::int64_t>(smallest));
  if (spanning) Put32(*out, kZaSpanningSignature);
  for (TZaZipItem* item : entries) {
    old_places.Keep(*item);
    WriteEntryStart(*out, *item, spanning);
    if (item->CompressedSize() > 0) out->CopyFrom(work, item->CompressedSize());
    WriteEntryEnd(*out, *item);
  }
  WriteDirectory(*out, entries, spanning, footer);
  out->Commit();
  return out;
}

}  // namespace pictova::zip
