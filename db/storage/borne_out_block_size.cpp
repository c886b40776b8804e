// The block size a table file's own bytes bear out, for a data header whose
// BLOB block size or index page size its files contradict: the file's
// header counts its blocks, its length holds them, and its blocks link to
// each other. A size is taken on the word of no single one of these.

#include <algorithm>
#include <vector>

#include "db/storage/buffered_file.h"

namespace pictova::db {

namespace {

// Sizes the engine makes are multiples of 8 (the cipher's unit).
constexpr std::uint32_t SizeStep = 8;

// How much a tally says for its size: the links that hold less those that
// fail. The real size meets the most block headers, and nothing else.
std::int64_t Weight(const TBufferedFile::TLinkTally& tally) { return std::int64_t{tally.Held} - tally.Failed; }

}  // namespace

void TBufferedFile::ReadBlockHead(std::uint32_t blockSize, std::int32_t block, std::uint8_t* bytes, std::size_t count) {
  std::fill(bytes, bytes + count, std::uint8_t{0});
  const std::int64_t offset = GetHeaderAreaSize() + static_cast<std::int64_t>(block - 1) * blockSize;
  SeekAndRead(offset, bytes, static_cast<std::int64_t>(count), true);
  // Enciphered blocks decipher from their start, 8 bytes at a time.
  if (IsHeaderEncrypted()) owner_.DecryptBuffer(bytes, static_cast<std::uint32_t>(count / SizeStep * SizeStep));
}

std::uint32_t TBufferedFile::BorneOutBlockSize(std::uint32_t stored, std::uint32_t minimum, std::uint32_t maximum,
                                               std::uint32_t fallback, bool judgeAll) {
  const std::int64_t area = std::max<std::int64_t>(GetSize() - GetHeaderAreaSize(), 0);
  const std::int64_t count = GetBlockCount();
  const auto valid = [&](std::int64_t size) { return size >= minimum && size <= maximum; };
  const bool storedValid = valid(stored);
  // The count and the length agree with the stored size.
  if (storedValid && count >= 0 && count * stored == area) return stored;
  // Whole blocks of the stored size as counted, and less than a block after
  // them (which the file's check cuts off): a size a little below the real
  // one fits so too, so only the blocks' links bear it out (below).
  const bool storedNear = storedValid && count >= 0 && count * stored < area && area < (count + 1) * stored;
  const bool storedFits = storedValid && area % stored == 0;
  std::uint32_t counted = 0;
  if (count > 0 && area % count == 0 && valid(area / count) && (area / count) % SizeStep == 0) {
    counted = static_cast<std::uint32_t>(area / count);
  }
  // The count and the length agree on another size, which the stored one
  // cannot fill the file with. A small count divides many lengths, so the
  // links still judge it first among every size that fills the file.
  const bool countedAgreed = !storedFits && !storedNear && counted != 0;
  // A single witness is left at most: the blocks' own links decide among
  // the size the count bears out, the stored size and, when the stored one
  // cannot fill the file or `judgeAll` is set, every size that fills it.
  // At an equal weight the first of these goes first (the stored size when
  // the count bears it out), then the smaller (a size twice the real one
  // lands on every other real block, whose links may hold as well).
  std::vector<std::uint32_t> candidates;
  if (storedNear) candidates.push_back(stored);
  if (counted != 0 && counted != stored) candidates.push_back(counted);
  if (storedValid && !storedNear && stored != counted) candidates.push_back(stored);
  if (judgeAll || !storedFits) {
    for (std::uint32_t size = (minimum + SizeStep - 1) / SizeStep * SizeStep; size <= maximum && area > 0;
         size += SizeStep) {
      if (area % size == 0 && size != stored && size != counted) candidates.push_back(size);
    }
  }
  std::uint32_t chosen = 0;
  TLinkTally best;
  for (const std::uint32_t size : candidates) {
    const auto blocks = static_cast<std::int32_t>(std::min<std::int64_t>(area / size, 0x7FFFFFFF));
    const TLinkTally tally = TallyBlockLinks(size, blocks);
    if (tally.Held > 0 && (chosen == 0 || Weight(tally) > Weight(best))) {
      chosen = size;
      best = tally;
    }
  }
  if (chosen != 0) return chosen;
  if (countedAgreed) return counted;
  // No link holds under any size: the blocks say nothing (all cleared, or
  // none), so no value is lost whichever is taken. A size that fills the
  // file cuts nothing; one the count bears out cuts only what follows its
  // blocks.
  if (storedFits || storedNear || (storedValid && area == 0)) return stored;
  return area == 0 ? fallback : 0;
}

}  // namespace pictova::db
