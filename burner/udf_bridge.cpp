/*
 * Builds the UDF bridge in two stages. TUdfBridge is driven through InitUdfLayout,
 * PlaceUdfFileStructures and FinishUdfLayout, in that order, and then WriteUdfVolumeStructures
 * fills the fixed descriptor sectors of an in-memory image. TUdfFileGenerator then walks the
 * bridge's placement list and streams each folder's file entry and identifier area, and each
 * file's entry, sector by sector. Both share the placement pointers into the tree and use Block to
 * turn image sectors into logical blocks relative to the partition start, so FinishUdfLayout must
 * have run before either writes anything.
 */
#include "burner/udf_bridge.h"

#include <algorithm>
#include <cstring>

#include "burner/byte_order.h"
#include "burner/sectors.h"
#include "burner/udf_descriptors.h"

namespace pictova::burner {

namespace {

// Descriptor tag identifiers.
constexpr std::uint16_t kTagPrimaryVolume = 1;
constexpr std::uint16_t kTagAnchor = 2;
constexpr std::uint16_t kTagImplementationUse = 4;
constexpr std::uint16_t kTagPartition = 5;
constexpr std::uint16_t kTagLogicalVolume = 6;
constexpr std::uint16_t kTagUnallocatedSpace = 7;
constexpr std::uint16_t kTagTerminating = 8;
constexpr std::uint16_t kTagIntegrity = 9;
constexpr std::uint16_t kTagFileSet = 256;
constexpr std::uint16_t kTagFileIdentifier = 257;
constexpr std::uint16_t kTagFileEntry = 261;

constexpr std::size_t kMaxLabelUnits = 15;  // 31 bytes at compression 16

void PutDomainId(std::uint8_t* p, std::uint8_t flags) {
  PutRegid(p, "*OSTA UDF Compliant", {0x50, 0x01, flags});
}

// Encoded label (compression 16), cut to 15 units without splitting a pair.
std::size_t EncodeLabel(const std::u16string& label, std::uint8_t* out) {
  // If the cut would leave a high surrogate at unit 14 with its low half at unit 15, the label
  // drops to 14 units. For example, a 16-unit label ending in a pair at 14-15 is encoded as 14
  // units.
  std::size_t units = std::min(label.size(), kMaxLabelUnits);
  if (units < label.size() && units > 0 && label[units] >= 0xDC00 && label[units] <= 0xDFFF &&
      label[units - 1] >= 0xD800 && label[units - 1] <= 0xDBFF) {
    --units;
  }
  // An empty label gives length 0, and every dstring then records no characters.
  if (units == 0) return 0;
  return static_cast<std::size_t>(
      EncodeOstaCompressed(std::u16string_view(label).substr(0, units), 16, out));
}

}  // namespace

std::uint32_t UdfIdentifierSize(std::size_t name_units) {
  // The fixed part is 38 bytes, plus a compression byte and two bytes per unit, rounded up to a
  // multiple of 4. For example, 5 units gives 38 + 11 = 49, rounded up to 52.
  const std::uint32_t l_fi = name_units == 0 ? 0 : static_cast<std::uint32_t>(1 + 2 * name_units);
  return (38 + l_fi + 3) & ~3u;
}

void TUdfBridge::InitUdfLayout(std::uint32_t recognition_start, std::int64_t now) {
  timestamp_ = UtcFromUnix(now);
  recognition_start_ = recognition_start;
  // The root is counted here because placement increments the count only for subfolders.
  directories_ = 1;
  files_ = 0;
  file_structure_start_ = 0;
  file_structure_sectors_ = 0;
  partition_start_ = kUdfPartitionStart;
  placement_.clear();
}

std::uint32_t TUdfBridge::PlaceUdfFileStructures(const TFileTree& tree, std::uint32_t start) {
  file_structure_start_ = start;
  std::uint32_t sector = start;
  placement_.clear();
  // The link count is 1 plus one per subfolder. The identifier size starts with the nameless
  // parent entry and adds one descriptor per child. The entry takes one sector, and the identifier
  // area follows it directly.
  auto place_dir = [&](TDirNode* dir) {
    std::uint32_t links = 1;
    std::uint64_t size = UdfIdentifierSize(0);
    for (const TFileNode* c = dir->first_child; c != nullptr; c = c->next) {
      size += UdfIdentifierSize(c->udf_name.size());
      if (c->IsDirectory()) ++links;
    }
    dir->udf_link_count = links;
    dir->udf_identifier_size = size;
    dir->udf_entry_sector = sector++;
    dir->udf_identifier_sector = sector;
    sector += static_cast<std::uint32_t>(SectorsFor(size));
    placement_.push_back({dir, nullptr});
  };
  // Explicit stack: folder chains may be as deep as the folder table is long.
  std::vector<TFileNode*> stack;
  place_dir(tree.root());
  stack.push_back(tree.root()->first_child);
  // Each stack slot holds the next sibling still to visit at its depth. Advancing the slot before
  // pushing a subfolder's children yields pre-order with children in list order, which is the
  // order GenerateUdfFileSectors replays.
  while (!stack.empty()) {
    TFileNode* child = stack.back();
    if (child == nullptr) {
      stack.pop_back();
      continue;
    }
    stack.back() = child->next;
    if (child->IsDirectory()) {
      ++directories_;
      place_dir(child->directory);
      stack.push_back(child->directory->first_child);
    } else {
      ++files_;
      child->udf_entry_sector = sector++;
      placement_.push_back({nullptr, child});
    }
  }
  file_structure_sectors_ = sector - start;
  return file_structure_sectors_;
}

void TUdfBridge::FinishUdfLayout(std::uint32_t file_data_start, std::uint32_t last_sector,
                                 std::uint32_t partition_start) {
  // WriteUdfVolumeStructures reads last_sector_ and partition_start_ through PartitionLength and
  // Block, so this must come first.
  file_data_start_ = file_data_start;
  last_sector_ = last_sector;
  partition_start_ = partition_start;
}

void TUdfBridge::WriteUdfVolumeStructures(std::uint8_t* image, const std::u16string& label,
                                          std::uint32_t base) const {
  auto sector_at = [&](std::uint32_t s) { return image + static_cast<std::size_t>(s) * kSectorSize; };
  std::uint8_t encoded[1 + 2 * kMaxLabelUnits];
  const std::size_t label_length = EncodeLabel(label, encoded);

  static constexpr const char* kRecognition[] = {"BEA01", "NSR02", "TEA01"};
  // Three recognition descriptors are written in consecutive sectors from recognition_start_, each
  // with structure type 0 and version 1.
  for (int i = 0; i < 3; ++i) {
    std::uint8_t* d = sector_at(recognition_start_ + static_cast<std::uint32_t>(i));
    d[0] = 0;
    std::memcpy(d + 1, kRecognition[i], 5);
    d[6] = 1;
  }

  // Both sequences get the same content. Only the tag locations differ, because each tag records
  // base plus its own image sector.
  for (std::uint32_t first : {kUdfMainSequence, kUdfReserveSequence}) {
    // Primary volume descriptor.
    std::uint8_t* d = sector_at(first);
    PutLE32(d + 16, 1);
    PutLE32(d + 20, 0);
    PutDstring(d + 24, 32, encoded, label_length);
    PutLE16(d + 56, 1);
    PutLE16(d + 58, 1);
    PutLE16(d + 60, 2);
    PutLE16(d + 62, 3);
    PutLE32(d + 64, 1);
    PutLE32(d + 68, 1);
    static constexpr std::uint8_t kVolumeSet[] = {8, '0', 'C', 'F', 'E', '9', '0', 'C', 'B'};
    PutDstring(d + 72, 128, kVolumeSet, sizeof(kVolumeSet));
    PutCharspec(d + 200);
    PutCharspec(d + 264);
    PutUdfTimestamp(d + 376, timestamp_);
    PutImplementationId(d + 388);
    FinishTag(d, kTagPrimaryVolume, base + first, 496);

    // Logical volume descriptor.
    d = sector_at(first + 1);
    PutLE32(d + 16, 2);
    PutCharspec(d + 20);
    PutDstring(d + 84, 128, encoded, label_length);
    PutLE32(d + 212, kSectorSize);
    PutDomainId(d + 216, 0x03);
    // The logical volume descriptor points, by logical block, at the file set descriptor and its
    // terminator (two sectors).
    PutLongAd(d + 248, 2 * kSectorSize, Block(kUdfFileSetDescriptor, base));
    PutLE32(d + 264, 6);
    PutLE32(d + 268, 1);
    PutImplementationId(d + 272);
    PutLE32(d + 432, 4 * kSectorSize);
    PutLE32(d + 436, base + kUdfIntegritySequence);
    // This is a single type 1 partition map of length 6, for volume sequence 1 and partition
    // number 0.
    d[440] = 1;
    d[441] = 6;
    PutLE16(d + 442, 1);
    PutLE16(d + 444, 0);
    FinishTag(d, kTagLogicalVolume, base + first + 1, 430);

    // Partition descriptor.
    d = sector_at(first + 2);
    PutLE32(d + 16, 3);
    PutLE16(d + 20, 1);
    PutLE16(d + 22, 0);
    PutRegid(d + 24, "+NSR02", {0x50, 0x01, 0x06});
    PutLE32(d + 184, 1);
    PutLE32(d + 188, partition_start_);
    // The length ends before the last image sector, so the closing anchor lies outside the
    // partition. For example, with base 0, last_sector_ 1000 and start 257, the length is 743
    // blocks.
    PutLE32(d + 192, PartitionLength(base));
    PutImplementationId(d + 196);
    FinishTag(d, kTagPartition, base + first + 2, 496);

    // Unallocated space descriptor: nothing is free on a finished disc.
    d = sector_at(first + 3);
    PutLE32(d + 16, 4);
    PutLE32(d + 20, 0);
    FinishTag(d, kTagUnallocatedSpace, base + first + 3, 8);

    // Implementation use volume descriptor (logical volume information).
    d = sector_at(first + 4);
    PutLE32(d + 16, 5);
    PutRegid(d + 20, "*UDF LV Info", {0x50, 0x01, 0x06});
    PutCharspec(d + 52);
    PutDstring(d + 116, 128, encoded, label_length);
    PutImplementationId(d + 352);
    FinishTag(d, kTagImplementationUse, base + first + 4, 496);

    d = sector_at(first + 5);
    FinishTag(d, kTagTerminating, base + first + 5, 496);
  }

  // Logical volume integrity descriptor: closed.
  std::uint8_t* d = sector_at(kUdfIntegritySequence);
  PutUdfTimestamp(d + 16, timestamp_);
  PutLE32(d + 28, 1);
  // The next unique ID exceeds every ID the generator hands out, since those start at 16 and only
  // non-root entries take one.
  PutLE64(d + 40, static_cast<std::uint64_t>(directories_) + files_ + 16);
  PutLE32(d + 72, 1);
  // This records one partition: 48 bytes of implementation use, no free space, and the same size
  // as the partition descriptor.
  PutLE32(d + 76, 48);
  PutLE32(d + 80, 0);
  PutLE32(d + 84, PartitionLength(base));
  PutImplementationId(d + 88);
  PutLE32(d + 120, files_);
  PutLE32(d + 124, directories_);
  // These are the minimum read, minimum write and maximum write revisions, all set to UDF 1.50.
  PutLE16(d + 128, 0x0150);
  PutLE16(d + 130, 0x0150);
  PutLE16(d + 132, 0x0150);
  FinishTag(d, kTagIntegrity, base + kUdfIntegritySequence, 120);
  FinishTag(sector_at(kUdfIntegritySequence + 1), kTagTerminating,
            base + kUdfIntegritySequence + 1, 496);

  BuildAnchor(sector_at(kUdfFirstAnchor), kUdfFirstAnchor, base);

  // File set descriptor and its terminator.
  d = sector_at(kUdfFileSetDescriptor);
  PutUdfTimestamp(d + 16, timestamp_);
  PutLE16(d + 28, 3);
  PutLE16(d + 30, 3);
  PutLE32(d + 32, 1);
  PutLE32(d + 36, 1);
  PutLE32(d + 40, 0);
  PutLE32(d + 44, 0);
  PutCharspec(d + 48);
  PutDstring(d + 112, 128, encoded, label_length);
  PutCharspec(d + 240);
  PutDstring(d + 304, 32, encoded, label_length);
  // The root is placement's first entry because PlaceUdfFileStructures places it before anything
  // else. With no placement the root address is block 0.
  const TDirNode* root = placement_.empty() ? nullptr : placement_.front().dir;
  PutLongAd(d + 400, kSectorSize, root == nullptr ? 0 : Block(root->udf_entry_sector, base));
  PutRegid(d + 416, "*OSTA UDF Compliant", {0x50, 0x01});
  const std::uint32_t fsd_block = Block(kUdfFileSetDescriptor, base);
  // Unlike the volume descriptors, which take base plus sector, this tag takes a logical block
  // because the descriptor sits inside the partition.
  FinishTag(d, kTagFileSet, fsd_block, 496);
  FinishTag(sector_at(kUdfFileSetDescriptor + 1), kTagTerminating, fsd_block + 1, 496);
}

void TUdfBridge::BuildAnchor(std::uint8_t* out, std::uint32_t sector, std::uint32_t base) const {
  std::memset(out, 0, kSectorSize);
  // Both extents span 16 sectors, and a reader stops at each sequence's terminator.
  PutLE32(out + 16, 16 * kSectorSize);
  PutLE32(out + 20, base + kUdfMainSequence);
  PutLE32(out + 24, 16 * kSectorSize);
  PutLE32(out + 28, base + kUdfReserveSequence);
  FinishTag(out, kTagAnchor, base + sector, 496);
}

TUdfFileGenerator::TUdfFileGenerator(const TUdfBridge& bridge, std::uint32_t base)
    : bridge_(bridge), base_(base) {}

void TUdfFileGenerator::WriteFileEntry(std::uint8_t* d, std::uint32_t sector, bool is_dir, std::uint16_t link_count,
                                       std::uint64_t length, std::uint32_t data_block, bool root,
                                       const TDiscTime* modified) {
  std::memset(d, 0, kSectorSize);
  // ICB tag: strategy 4, one entry, file type 4 (directory) or 5 (file),
  // short allocation descriptors.
  PutLE32(d + 16, 0);
  // The ICB tag sets strategy 4 with one entry, and UID and GID are all ones.
  PutLE16(d + 20, 4);
  PutLE16(d + 22, 0);
  PutLE16(d + 24, 1);
  d[27] = is_dir ? 4 : 5;
  PutLE32(d + 36, 0xFFFFFFFF);
  PutLE32(d + 40, 0xFFFFFFFF);
  PutLE32(d + 44, 0x14A5);
  PutLE16(d + 48, link_count);
  PutLE64(d + 56, length);
  PutLE64(d + 64, SectorsFor(length));
  // Access, modification and attribute times: one stamp, written once.
  if (modified != nullptr && modified->year != 0) {
    PutUdfTimestamp(d + 72, *modified);
  } else {
    PutUdfTimestamp(d + 72, bridge_.timestamp());
  }
  std::memcpy(d + 84, d + 72, 12);
  std::memcpy(d + 96, d + 72, 12);
  PutLE32(d + 108, 1);
  PutImplementationId(d + 128);
  // The root's entry gets unique ID 0. Every other entry takes the next ID from 16 upward.
  PutLE64(d + 160, root ? 0 : next_unique_id_++);
  PutLE32(d + 168, 0);
  // There are no extended attributes, so the rest of the sector after the 176-byte header is
  // available for allocation descriptors.
  PutLE32(d + 172, kSectorSize - 176);
  // A file larger than one descriptor can describe continues in the next
  // ones; every descriptor but the last covers whole blocks.
  std::uint8_t* ad = d + 176;
  std::uint64_t rest = length;
  std::uint32_t block = length == 0 ? 0 : data_block;
  // A do-while always writes at least one descriptor, so a zero-length file gets a single
  // descriptor of length 0 at block 0. For example, a length of 0x3FFFF800 + 100 gives a full
  // extent at data_block and 100 bytes at data_block + 524287.
  do {
    const std::uint32_t piece = rest > kUdfMaxExtent ? kUdfMaxExtent : static_cast<std::uint32_t>(rest);
    PutShortAd(ad, piece, block);
    ad += 8;
    rest -= piece;
    block += kUdfMaxExtent / kSectorSize;
  } while (rest > 0);
  // The CRC covers the whole sector after the 16-byte tag.
  FinishTag(d, kTagFileEntry, bridge_.Block(sector, base_), kSectorSize - 16);
}

void TUdfFileGenerator::WriteFolderIdentifiers(const TDirNode* dir) {
  const std::uint32_t sectors = static_cast<std::uint32_t>(SectorsFor(dir->udf_identifier_size));
  // The whole area is built in area_ first, then handed out one sector at a time. Descriptors are
  // packed back to back and may straddle sector boundaries.
  area_.assign(static_cast<std::size_t>(sectors) * kSectorSize, 0);
  std::size_t pos = 0;
  auto put = [&](const std::u16string* name, std::uint8_t characteristics, std::uint32_t target) {
    std::uint8_t* f = area_.data() + pos;
    const std::size_t units = name == nullptr ? 0 : name->size();
    const std::uint32_t size = UdfIdentifierSize(units);
    PutLE16(f + 16, 1);
    f[18] = characteristics;
    PutLongAd(f + 20, kSectorSize, bridge_.Block(target, base_));
    PutLE16(f + 36, 0);
    if (units > 0) {
      f[19] = static_cast<std::uint8_t>(EncodeOstaCompressed(*name, 16, f + 38));
    }
    // Each descriptor's tag location is the sector its start falls in.
    const std::uint32_t at = dir->udf_identifier_sector + static_cast<std::uint32_t>(pos / kSectorSize);
    FinishTag(f, kTagFileIdentifier, bridge_.Block(at, base_), static_cast<std::uint16_t>(size - 16));
    pos += size;
  };
  // The root's parent is itself, so the root's parent entry points back at its own file entry.
  put(nullptr, 0x0A, dir->parent->udf_entry_sector);
  for (const TFileNode* c = dir->first_child; c != nullptr; c = c->next) {
    if (c->IsDirectory()) {
      put(&c->udf_name, 0x02, c->directory->udf_entry_sector);
    } else {
      put(&c->udf_name, 0x00, c->udf_entry_sector);
    }
  }
}

void TUdfFileGenerator::GenerateUdfFileSectors(std::uint8_t* out, std::uint32_t count) {
  const auto& placement = bridge_.placement();
  // item_ and area_sector_ persist between calls, so a caller may ask for any number of sectors
  // and resume later. Sectors past the last placed item come out zeroed.
  for (std::uint32_t i = 0; i < count; ++i, out += kSectorSize) {
    if (item_ >= placement.size()) {
      std::memset(out, 0, kSectorSize);
      continue;
    }
    const TUdfBridge::TPlaced& p = placement[item_];
    if (p.file != nullptr) {
      const TFileNode* f = p.file;
      // Files from a previous session carry an absolute extent and need only the partition start
      // subtracted. Other extents count from file_data_start in image sectors.
      const std::uint32_t block = f->absolute_extent
                                      ? f->extent - bridge_.partition_start()
                                      : bridge_.Block(bridge_.file_data_start() + f->extent, base_);
      WriteFileEntry(out, f->udf_entry_sector, false, 1, f->size, block, false, &f->modified);
      ++item_;
      continue;
    }
    const TDirNode* dir = p.dir;
    // A folder is handled in two phases: one sector for its entry, during which the identifier
    // area is built. Then the area's sectors are copied out, and item_ advances after the last
    // one.
    if (area_sector_ == 0) {
      WriteFileEntry(out, dir->udf_entry_sector, true, static_cast<std::uint16_t>(dir->udf_link_count),
                     dir->udf_identifier_size, bridge_.Block(dir->udf_identifier_sector, base_), dir->parent == dir,
                     dir->entry == nullptr ? nullptr : &dir->entry->modified);
      WriteFolderIdentifiers(dir);
      area_sector_ = 1;
      continue;
    }
    std::memcpy(out, area_.data() + static_cast<std::size_t>(area_sector_ - 1) * kSectorSize, kSectorSize);
    if (++area_sector_ > area_.size() / kSectorSize) {
      area_sector_ = 0;
      ++item_;
    }
  }
}

}  // namespace pictova::burner
