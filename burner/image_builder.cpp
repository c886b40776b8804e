/*
 * Turns the file tree in tree_ into a sector plan and a metadata block for one disc image.
 * ComputeImageLayout places, in order, the volume descriptors, the optional UDF volume area, the
 * path tables, the ISO and Joliet directory areas, padding up to 150 sectors, the UDF file
 * structures and then the file data. It stores the result in layout_ together with the tree's
 * change count. WriteImageMetadata then fills metadata_ from that plan, adding session_start_ to
 * every address. Setters and resets clear layout_valid_ and/or metadata_ready_, so stale layouts
 * or metadata are reported as not ready.
 */
#include "burner/image_builder.h"

#include <ctime>

#include "burner/directory_source.h"
#include "burner/iso_records.h"
#include "burner/scsi_disc_reader.h"
#include "burner/session_import.h"
#include "burner/wide_text.h"

namespace pictova::burner {

namespace {

// Smallest metadata block: when descriptors, path tables and directories end earlier, zero sectors
// fill the gap, so UDF file structures and file data never start before sector 150.
constexpr std::uint32_t kMinimumMetadataSectors = 150;
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFull;  // one ISO 9660 extent


// The label's first `max` bytes, not cutting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text;
  // The early return above makes cut < size here, so text[cut] is in range. Backing up past
  // continuation bytes (10xxxxxx) ends the prefix before a lead byte; e.g. max 32 with a two-byte
  // character at bytes 31 and 32 keeps 31 bytes.
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace

TImageBuilder::TImageBuilder() { SetVolumeID("DadadeRiroz"); }

// Stores the message for LastError and returns false, so bool methods can return it directly;
// pointer- and int-returning callers ignore the result.
bool TImageBuilder::Fail(std::string text) {
  error_ = std::move(text);
  return false;
}

// Metadata addresses come from the layout, so dropping the layout drops the metadata too.
void TImageBuilder::Invalidate() {
  layout_valid_ = false;
  metadata_ready_ = false;
}

void TImageBuilder::SetJolietFileSystem(bool on) {
  // Only a real change invalidates, so setting the current value keeps a computed layout.
  if (on != joliet_) Invalidate();
  joliet_ = on;
}

void TImageBuilder::SetUDFBridge(bool on) {
  if (on != udf_on_) Invalidate();
  udf_on_ = on;
}

void TImageBuilder::SetVolumeID(std::string_view label) {
  label_ = std::string(label);
  wide_label_ = Utf8ToUtf16(label);
  // At most 31 UTF-16 units are kept; when IsInsidePair reports that the cut at 31 falls inside a
  // surrogate pair, one unit fewer is kept.
  if (wide_label_.size() > 31) {
    std::size_t units = 31;
    if (IsInsidePair(wide_label_, units)) --units;
    wide_label_.resize(units);
  }
  // The label affects only the descriptors, not the sector plan, so the layout stays valid.
  metadata_ready_ = false;
}

// shrink_to_fit also releases the metadata block's memory; nothing is valid again until
// ComputeImageLayout and WriteImageMetadata run.
void TImageBuilder::ResetFileTree() {
  tree_.Reset();
  Invalidate();
  path_table_order_.clear();
  metadata_.clear();
  metadata_.shrink_to_fit();
}

TDirNode* TImageBuilder::AddDirectory(std::string_view destination, std::string_view source,
                                      bool keep_source_path, bool recursive,
                                      std::string_view mask) {
  // A destination missing from the tree fails before any source folder is read.
  TDirNode* dest = tree_.FindDirByPath(Utf8ToUtf16(destination));
  if (dest == nullptr) {
    Fail("The folder \"" + std::string(destination) + "\" is not in the disc's file tree.");
    return nullptr;
  }
  TDirNode* into = burner::AddDirectoryTree(tree_, dest, std::string(source), keep_source_path,
                                            recursive, Utf8ToUtf16(mask));
  if (into == nullptr) Fail("The path of \"" + std::string(source) + "\" cannot be kept on the disc.");
  return into;
}

TDirNode* TImageBuilder::FindDirByPath(std::string_view path) const {
  return tree_.FindDirByPath(Utf8ToUtf16(path));
}

TDirNode* TImageBuilder::CreateDirPath(TDirNode* start, std::string_view relative) {
  return tree_.CreateDirPath(start, Utf8ToUtf16(relative));
}

// The unnamed bool is the wide-open flag and is ignored. An absolute_extent of 0 becomes an empty
// optional (the file's data goes into this image); any other value keeps the file at that sector
// of an earlier session.
TFileNode* TImageBuilder::AddFileEntry(TDirNode* dir, const TFindData& find, bool,
                                       std::uint32_t absolute_extent,
                                       const std::string& source_path) {
  std::optional<std::uint32_t> extent;
  if (absolute_extent != 0) extent = absolute_extent;
  return tree_.AddFileEntry(dir, find, extent, source_path);
}

TDirNode* TImageBuilder::AddDirEntry(TDirNode* parent, const TFindData& find) {
  return tree_.AddDirEntry(parent, find);
}

TDirNode* TImageBuilder::AddDirectoryTree(TDirNode* destination, std::string_view source, bool,
                                          bool keep_source_path, bool recursive,
                                          std::string_view mask) {
  if (destination == nullptr) return nullptr;
  return burner::AddDirectoryTree(tree_, destination, std::string(source), keep_source_path,
                                  recursive, Utf8ToUtf16(mask));
}

// A negative result carries the import's message into LastError; otherwise it is the session
// number used.
int TImageBuilder::ImportSessionTree(TDiscReader& reader, int session, std::string_view destination) {
  std::string error;
  const int used = burner::ImportSessionTree(tree_, reader, session, Utf8ToUtf16(destination), &error);
  if (used < 0) Fail(error);
  return used;
}

int TImageBuilder::ImportSessionTree(TScsiDevice& device, int session,
                                     std::string_view destination) {
  // The reader lives only for this call.
  TScsiDiscReader reader(device);
  return ImportSessionTree(reader, session, destination);
}

std::uint32_t TImageBuilder::ComputeImageLayout() {
  return ComputeImageLayout(static_cast<std::int64_t>(std::time(nullptr)));
}

std::uint32_t TImageBuilder::ComputeImageLayout(std::int64_t now) {
  // Invalidating first means any failure below leaves no earlier layout marked valid.
  Invalidate();
  if (tree_.overflowed()) {
    Fail("The disc image cannot hold more than 200,000 files and folders, or 65,000 folders.");
    return 0;
  }
  // Lowest sector the UDF partition must cover; it only moves down, from kUdfPartitionStart.
  std::uint32_t partition_start = kUdfPartitionStart;
  for (const auto& f : tree_.files()) {
    if (f->IsDirectory()) continue;
    if (f->size > kMaxFileSize) {
      Fail("The file \"" + (f->source_path.empty() ? Utf16ToUtf8(f->long_name) : f->source_path) +
           "\" is 4 GB or larger and cannot be put on the disc.");
      return 0;
    }
    // Files of a previous session below the UDF partition's usual start pull
    // the start down, so that the bridge can still address them.
    if (f->absolute_extent && f->size > 0 && f->extent < partition_start) partition_start = f->extent;
  }

  TImageLayout L;
  L.joliet = joliet_;
  L.udf = udf_on_;
  L.session_time = DiscTimeFromUnix(now);
  // Kept for WriteImageMetadata, which writes the path tables in this same order.
  path_table_order_ = PathTableOrder(tree_);

  // Sectors 0 to 15 stay zero; the primary descriptor is 16, Joliet's 17, then the terminator: 18
  // with Joliet, 17 without.
  std::uint64_t counter = 16;
  ++counter;              // primary descriptor
  if (L.joliet) ++counter;  // Joliet descriptor
  L.terminator_sector = static_cast<std::uint32_t>(counter++);
  if (L.udf) {
    // The UDF volume structures start right after the terminator; the next free sector is then
    // kUdfVolumeEnd + 1, however many they use.
    udf_.InitUdfLayout(static_cast<std::uint32_t>(counter), now);
    counter = kUdfVolumeEnd + 1;
  }

  // The L and M copies of a path table have the same size and sit back to back, ISO's first and
  // then Joliet's.
  L.iso_path_table_size = PathTableSize(path_table_order_, false);
  const std::uint64_t iso_table_sectors = SectorsFor(L.iso_path_table_size);
  L.iso_l_path_table = static_cast<std::uint32_t>(counter);
  counter += iso_table_sectors;
  L.iso_m_path_table = static_cast<std::uint32_t>(counter);
  counter += iso_table_sectors;
  if (L.joliet) {
    L.joliet_path_table_size = PathTableSize(path_table_order_, true);
    const std::uint64_t joliet_table_sectors = SectorsFor(L.joliet_path_table_size);
    L.joliet_l_path_table = static_cast<std::uint32_t>(counter);
    counter += joliet_table_sectors;
    L.joliet_m_path_table = static_cast<std::uint32_t>(counter);
    counter += joliet_table_sectors;
  }

  L.iso_directory_start = static_cast<std::uint32_t>(counter);
  // Directory extents are relative to the start of their area; WriteImageMetadata adds the area
  // start and session_start_. Sizes are whole sectors.
  std::uint64_t relative = 0;
  for (const auto& d : tree_.dirs()) {
    const std::uint32_t sectors = DirectorySectors(*d, false);
    d->iso_extent = static_cast<std::uint32_t>(relative);
    d->iso_size = sectors * kSectorSize;
    relative += sectors;
  }
  L.iso_directory_sectors = static_cast<std::uint32_t>(relative);
  counter += relative;
  if (L.joliet) {
    L.joliet_directory_start = static_cast<std::uint32_t>(counter);
    relative = 0;
    for (const auto& d : tree_.dirs()) {
      const std::uint32_t sectors = DirectorySectors(*d, true);
      d->joliet_extent = static_cast<std::uint32_t>(relative);
      d->joliet_size = sectors * kSectorSize;
      relative += sectors;
    }
    L.joliet_directory_sectors = static_cast<std::uint32_t>(relative);
    counter += relative;
  }

  // Negative when the block already passes 150 sectors: 40 used gives 110 padding sectors and a
  // 150-sector block; 200 used gives -90 and a 200-sector block.
  L.padding_count = static_cast<std::int64_t>(kMinimumMetadataSectors) - static_cast<std::int64_t>(counter);
  if (counter < kMinimumMetadataSectors) counter = kMinimumMetadataSectors;
  L.metadata_sectors = static_cast<std::uint32_t>(counter);

  // Data extents are relative to file_data_start. Imported files keep their absolute extent and
  // empty files get 0 and no sector; e.g. sizes 1, 0 and 5000 bytes with 2048-byte sectors get
  // extents 0, 0 and 1, using 4 sectors.
  std::uint64_t data = 0;
  for (const auto& f : tree_.files()) {
    if (f->IsDirectory() || f->absolute_extent) continue;
    if (f->size == 0) {
      f->extent = 0;
      continue;
    }
    f->extent = static_cast<std::uint32_t>(data);
    data += SectorsFor(f->size);
  }
  // The UDF file structures follow the metadata block and push file_data_start back by the sectors
  // they take.
  if (L.udf) counter += udf_.PlaceUdfFileStructures(tree_, static_cast<std::uint32_t>(counter));

  std::uint64_t image = counter + data;
  // With UDF one extra sector after the data holds the closing anchor; a data end of 64 puts it at
  // 64, the first sector of a new 32-sector buffer.
  if (L.udf) {
    L.anchor_needs_own_buffer = image % 32 == 0;
    ++image;
  }
  // Whole 32-sector buffers: 65 becomes 96. Rejecting sizes within 32 of the 32-bit limit keeps
  // the casts below from truncating.
  const std::uint64_t rounded = (image + 31) / 32 * 32;
  if (rounded > 0xFFFFFFFFull - 32) {
    Fail("The disc image would be larger than a disc can address.");
    return 0;
  }
  L.file_data_start = static_cast<std::uint32_t>(counter);
  L.file_data_sectors = static_cast<std::uint32_t>(data);
  L.data_end = static_cast<std::uint32_t>(image);
  L.image_sectors = static_cast<std::uint32_t>(rounded);
  // Gives UDF the file data start, the image's last sector and the possibly lowered partition
  // start.
  if (L.udf) udf_.FinishUdfLayout(L.file_data_start, L.image_sectors - 1, partition_start);

  layout_ = L;
  layout_valid_ = true;
  // The change count lets LayoutValid notice tree edits made through file_tree(), which pass no
  // setter.
  layout_changes_ = tree_.change_count();
  return L.data_end;
}

bool TImageBuilder::LayoutValid() const {
  return layout_valid_ && layout_changes_ == tree_.change_count();
}

// The layout is relative to the session start, so only the metadata needs rebuilding.
void TImageBuilder::SetSessionStart(std::uint32_t sector) {
  if (sector != session_start_) metadata_ready_ = false;
  session_start_ = sector;
}

void TImageBuilder::SetUdfBase(std::uint32_t sector) {
  if (sector != udf_base_) metadata_ready_ = false;
  udf_base_ = sector;
}

bool TImageBuilder::MetadataReady() const { return metadata_ready_ && LayoutValid(); }

bool TImageBuilder::WriteImageMetadata() {
  // Cleared first so that any failure below leaves MetadataReady false.
  metadata_ready_ = false;
  if (!LayoutValid()) return Fail("The disc image has no valid layout.");
  const TImageLayout& L = layout_;
  // Absolute addresses are session_start_ plus image sectors and must fit 32 bits: a start of
  // 0xFFFFFF00 with 512 sectors fails.
  if (static_cast<std::uint64_t>(session_start_) + L.image_sectors > 0xFFFFFFFFull) {
    return Fail("The disc image would be larger than a disc can address.");
  }
  // Zero-filled, so sectors 0 to 15 and the padding stay zero.
  metadata_.assign(static_cast<std::size_t>(L.metadata_sectors) * kSectorSize, 0);
  // Pointer to an image-relative sector inside the block.
  auto at = [&](std::uint32_t sector) {
    return metadata_.data() + static_cast<std::size_t>(sector) * kSectorSize;
  };
  const std::uint32_t s = session_start_;
  const TDirNode& root = *tree_.root();

  TVolumeFields iso;
  iso.volume_space = s + L.image_sectors;
  iso.path_table_size = L.iso_path_table_size;
  iso.l_path_table = s + L.iso_l_path_table;
  iso.m_path_table = s + L.iso_m_path_table;
  iso.root_extent = s + L.iso_directory_start + root.iso_extent;
  iso.root_size = root.iso_size;
  iso.root_date = L.session_time;
  // ISO gets at most 32 bytes of the UTF-8 label, cut on a character boundary.
  WritePrimaryDescriptor(at(16), CutUtf8(label_, 32), iso);
  if (L.joliet) {
    // Copies the ISO fields, so the volume size and root date are shared.
    TVolumeFields j = iso;
    j.path_table_size = L.joliet_path_table_size;
    j.l_path_table = s + L.joliet_l_path_table;
    j.m_path_table = s + L.joliet_m_path_table;
    j.root_extent = s + L.joliet_directory_start + root.joliet_extent;
    j.root_size = root.joliet_size;
    WriteJolietDescriptor(at(17), wide_label_, j);
  }
  WriteTerminator(at(L.terminator_sector));
  if (L.udf) udf_.WriteUdfVolumeStructures(metadata_.data(), wide_label_, udf_base_);

  // Places for records: absolute directory area start, absolute file data start, the Joliet flag
  // and the session time.
  const TRecordPlaces iso_places{s + L.iso_directory_start, s + L.file_data_start, false, L.session_time};
  WritePathTable(at(L.iso_l_path_table), path_table_order_, false, iso_places);
  WritePathTable(at(L.iso_m_path_table), path_table_order_, true, iso_places);
  for (const auto& d : tree_.dirs()) WriteDirectory(at(L.iso_directory_start + d->iso_extent), *d, iso_places);
  if (L.joliet) {
    const TRecordPlaces joliet_places{s + L.joliet_directory_start, s + L.file_data_start, true, L.session_time};
    WritePathTable(at(L.joliet_l_path_table), path_table_order_, false, joliet_places);
    WritePathTable(at(L.joliet_m_path_table), path_table_order_, true, joliet_places);
    for (const auto& d : tree_.dirs()) {
      WriteDirectory(at(L.joliet_directory_start + d->joliet_extent), *d, joliet_places);
    }
  }
  metadata_ready_ = true;
  return true;
}

}  // namespace pictova::burner
