#pragma once
// Anonymous memory mapped straight from the system, for large blocks that
// are filled soon after (pixel slabs, a catalogue's photo objects, a
// zip save's buffers). A block of 2 MiB or more is asked for as huge
// pages: one fault then brings in 2 MiB where 4 KB pages take one each,
// which on some systems (virtual machines above all) costs far more than
// filling the pages; one whose size is a multiple of 2 MiB also starts on a
// 2 MiB boundary, so that all of it can be huge pages. Only hints: without
// huge pages the block works the same. The pages read as zeros until
// written.

#include <cstddef>

namespace pictova::platform {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// `bytes` of fresh memory, or nullptr when the system has none to map.
// `hugePages` false asks for none: 4 KB pages (see TPixelPool).
void* MapMemory(std::size_t bytes, bool hugePages = true);
// Gives back a block of MapMemory (the same size).
void UnmapMemory(void* block, std::size_t bytes) noexcept;
// Faults the block in by one call instead of a fault per page (a block that
// is about to be written whole); kernels before 5.14 refuse, and it is
// faulted in as usual then.
void PopulateMemory(void* block, std::size_t bytes) noexcept;

}  // namespace pictova::platform
