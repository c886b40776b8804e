#pragma once
// Sector plan of one image, computed by TImageBuilder::ComputeImageLayout.
// All values are image sectors (relative to the session start) unless noted.

#include <cstdint>

#include "burner/disc_time.h"

namespace pictova::burner {

struct TImageLayout {
  bool joliet = false;
  bool udf = false;
  std::uint32_t terminator_sector = 0;
  std::uint32_t iso_path_table_size = 0;     // bytes
  std::uint32_t joliet_path_table_size = 0;  // bytes
  std::uint32_t iso_l_path_table = 0;
  std::uint32_t iso_m_path_table = 0;
  std::uint32_t joliet_l_path_table = 0;
  std::uint32_t joliet_m_path_table = 0;
  std::uint32_t iso_directory_start = 0;
  std::uint32_t iso_directory_sectors = 0;
  std::uint32_t joliet_directory_start = 0;
  std::uint32_t joliet_directory_sectors = 0;
  // 150 minus the sectors used before the 150-sector minimum was applied;
  // that many zero sectors are written when positive.
  std::int64_t padding_count = 0;
  // Sectors of the metadata block: everything before the UDF file structures.
  std::uint32_t metadata_sectors = 0;
  std::uint32_t file_data_start = 0;
  std::uint32_t file_data_sectors = 0;
  // End of the file data, plus the closing anchor's sector with UDF.
  std::uint32_t data_end = 0;
  // The image's sector count, rounded up to 32 (whole 64 KB buffers).
  std::uint32_t image_sectors = 0;
  // With UDF, the data ended on a 64 KB boundary: the closing anchor takes a
  // buffer of its own.
  bool anchor_needs_own_buffer = false;
  // When the layout was made: the date of the root folder, which has no
  // entry of its own to carry one.
  TDiscTime session_time;
};

}  // namespace pictova::burner
