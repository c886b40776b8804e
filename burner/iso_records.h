#pragma once
// ISO 9660 and Joliet structures of the image: directory sizes, path tables,
// directory records and volume descriptors. All sectors are 2048 bytes;
// numbers are both-endian unless a path table says otherwise. Writers fill
// zeroed buffers owned by the caller, which must hold the sizes computed here.

#include <cstdint>
#include <string>
#include <vector>

#include "burner/file_tree.h"
#include "burner/sectors.h"

namespace pictova::burner {

// Record length of an entry in an ISO or a Joliet directory.
std::uint32_t IsoRecordLength(const TFileNode& entry);
std::uint32_t JolietRecordLength(const TFileNode& entry);

// Sectors a directory needs: "." and ".." then one record per entry, a record
// never crossing a sector boundary.
std::uint32_t DirectorySectors(const TDirNode& dir, bool joliet);

// Folders in path-table order: the root, then breadth first, the subfolders
// of each folder by name. Sets each folder's path-table number.
std::vector<TDirNode*> PathTableOrder(const TFileTree& tree);

std::uint32_t PathTableSize(const std::vector<TDirNode*>& order, bool joliet);

// Where things go, in absolute sectors (session start already added).
struct TRecordPlaces {
  std::uint32_t directory_area = 0;   // start of this tree's directory area
  std::uint32_t file_data = 0;        // start of the file data area
  bool joliet = false;
  TDiscTime root_date;                // the root folder's date
};

void WritePathTable(std::uint8_t* out, const std::vector<TDirNode*>& order, bool big_endian,
                    const TRecordPlaces& places);

// Writes one directory: ".", "..", then its entries in list order. "." and
// ".." carry the dates of the folders they stand for.
void WriteDirectory(std::uint8_t* out, const TDirNode& dir, const TRecordPlaces& places);

struct TVolumeFields {
  std::uint32_t volume_space = 0;       // sectors, session start included
  std::uint32_t path_table_size = 0;
  std::uint32_t l_path_table = 0;       // absolute sectors
  std::uint32_t m_path_table = 0;
  std::uint32_t root_extent = 0;        // absolute
  std::uint32_t root_size = 0;
  TDiscTime root_date;
};

// Primary volume descriptor; `label` is the 8-bit label (upper-cased ASCII,
// at most 32 bytes).
void WritePrimaryDescriptor(std::uint8_t* out, const std::string& label, const TVolumeFields& f);
// Joliet supplementary descriptor; the first 16 units of `label`.
void WriteJolietDescriptor(std::uint8_t* out, const std::u16string& label, const TVolumeFields& f);
void WriteTerminator(std::uint8_t* out);

}  // namespace pictova::burner
