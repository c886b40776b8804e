#pragma once
// The UDF 1.50 bridge: a second file system over the same file data as the
// ISO 9660 and Joliet trees.
//
// Image sectors: volume recognition right after the ISO terminator, main
// descriptor sequence 32-37, reserve 48-53, integrity 64-65, first anchor
// 256, file set descriptor 257 and its terminator 258; one file entry per
// folder and file and each folder's identifiers after the ISO and Joliet
// directories (placed by PlaceUdfFileStructures); the closing anchor in the
// image's last sector.
//
// Addresses: an absolute sector is the UDF base plus the image sector; the
// partition starts at absolute sector 257 (lower only when a file of a
// previous session lies below it, so that every file stays addressable), and
// a logical block is absolute sector minus partition start.
//
// The bridge keeps pointers into the file tree given to PlaceUdfFileStructures;
// the tree must not change while the layout is in use.

#include <cstdint>
#include <string>
#include <vector>

#include "burner/disc_time.h"
#include "burner/file_tree.h"

namespace pictova::burner {

constexpr std::uint32_t kUdfMainSequence = 32;
constexpr std::uint32_t kUdfReserveSequence = 48;
constexpr std::uint32_t kUdfIntegritySequence = 64;
constexpr std::uint32_t kUdfFirstAnchor = 256;
constexpr std::uint32_t kUdfPartitionStart = 257;
constexpr std::uint32_t kUdfFileSetDescriptor = 257;
constexpr std::uint32_t kUdfVolumeEnd = 258;  // last sector of the volume structures

// Largest extent one short allocation descriptor can describe: 30 bits of
// length, whole blocks except in the last descriptor of a file.
constexpr std::uint32_t kUdfMaxExtent = 0x3FFFF800;

class TUdfBridge {
 public:
  // Takes the timestamp (UTC, from `now`) and resets the counts.
  void InitUdfLayout(std::uint32_t recognition_start, std::int64_t now);
  // Gives every folder's file entry and identifier area, and every file's
  // entry, its sector from `start` on (pre-order, children in list order).
  // Returns the number of sectors used.
  std::uint32_t PlaceUdfFileStructures(const TFileTree& tree, std::uint32_t start);
  // `partition_start` is absolute (kUdfPartitionStart unless files of a
  // previous session lie lower).
  void FinishUdfLayout(std::uint32_t file_data_start, std::uint32_t last_sector,
                       std::uint32_t partition_start);

  // Writes image sectors recognition_start to 258 into `image` (which holds
  // the image from sector 0 on).
  void WriteUdfVolumeStructures(std::uint8_t* image, const std::u16string& label,
                                std::uint32_t base) const;
  // One anchor volume descriptor pointer for image sector `sector` (2048 bytes).
  void BuildAnchor(std::uint8_t* out, std::uint32_t sector, std::uint32_t base) const;

  std::uint32_t file_structure_start() const { return file_structure_start_; }
  std::uint32_t file_structure_sectors() const { return file_structure_sectors_; }
  std::uint32_t file_data_start() const { return file_data_start_; }
  std::uint32_t last_sector() const { return last_sector_; }
  std::uint32_t partition_start() const { return partition_start_; }
  std::uint32_t directories() const { return directories_; }
  std::uint32_t files() const { return files_; }
  const TCivilTime& timestamp() const { return timestamp_; }

  // Logical block of an image sector.
  std::uint32_t Block(std::uint32_t image_sector, std::uint32_t base) const {
    return base + image_sector - partition_start_;
  }
  // Partition length as recorded: through the sector before the last.
  std::uint32_t PartitionLength(std::uint32_t base) const {
    return base + last_sector_ - partition_start_;
  }

  struct TPlaced {
    TDirNode* dir = nullptr;    // a folder: its entry, then its identifier area
    TFileNode* file = nullptr;  // a file: its entry
  };
  const std::vector<TPlaced>& placement() const { return placement_; }

 private:
  TCivilTime timestamp_;
  std::uint32_t recognition_start_ = 0;
  std::uint32_t file_structure_start_ = 0;
  std::uint32_t file_structure_sectors_ = 0;
  std::uint32_t file_data_start_ = 0;
  std::uint32_t last_sector_ = 0;
  std::uint32_t partition_start_ = kUdfPartitionStart;
  std::uint32_t directories_ = 1;
  std::uint32_t files_ = 0;
  std::vector<TPlaced> placement_;
};

// Size in bytes of the file identifier descriptor of `name` (the parent
// entry has an empty name: 40 bytes).
std::uint32_t UdfIdentifierSize(std::size_t name_units);

// Produces the UDF file structures sector by sector in placed order: each
// folder's file entry, its identifiers packed back to back, then the entries
// of its files and subfolders. The bridge and the tree must outlive it.
class TUdfFileGenerator {
 public:
  TUdfFileGenerator(const TUdfBridge& bridge, std::uint32_t base);
  // Writes the next `count` sectors into out[0 .. count * 2048).
  void GenerateUdfFileSectors(std::uint8_t* out, std::uint32_t count);

 private:
  void WriteFolderIdentifiers(const TDirNode* dir);
  // `modified` is the node's own time; none (or no date) takes the layout's.
  void WriteFileEntry(std::uint8_t* out, std::uint32_t sector, bool is_dir, std::uint16_t link_count,
                      std::uint64_t length, std::uint32_t data_block, bool root, const TDiscTime* modified);

  const TUdfBridge& bridge_;
  std::uint32_t base_;
  std::size_t item_ = 0;           // index into the placement
  std::uint32_t area_sector_ = 0;  // next sector of the current identifier area, 0 = entry next
  std::vector<std::uint8_t> area_;
  std::uint64_t next_unique_id_ = 16;
};

}  // namespace pictova::burner
