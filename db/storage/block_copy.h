// A block's data wanted at a place of the caller's (TBufferedFile::
// CopyBlocksData): the destination holds the block's data size at least.
#pragma once

#include <cstdint>

namespace pictova::db {

struct TBlockCopy {
  std::int32_t Number = 0;
  std::uint8_t* Destination = nullptr;
};

}  // namespace pictova::db
