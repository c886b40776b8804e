// The pool of a buffered file: finding, reading, reusing and flushing the
// buffers of its blocks, and the recently-used chain.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "db/storage/base_file.h"
#include "db/storage/buffered_file.h"
#include "db/storage/data_session.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

// The pool's small steps are inline: a read window takes every one of them
// for each block it loads.
inline TBuffer*& TBufferedFile::ClaimSlot(std::int32_t number) {
  if (number < 1) RaiseBuffersCorrupt();
  const auto group = static_cast<std::size_t>(number >> kGroupShift);
  if (group >= groups_.size()) groups_.resize(group + 1);
  if (!groups_[group]) {
    groups_[group] = spareGroupCount_ > 0 ? std::move(spareGroups_[--spareGroupCount_]) : NewSlotGroup();
  }
  TBuffer*& slot = groups_[group]->Slots[static_cast<std::size_t>(number & (kGroupSlots - 1))];
  // A second buffer for one block: the pool stays as it was.
  if (slot != nullptr) RaiseBuffersCorrupt();
  ++groups_[group]->Count;
  return slot;
}

std::unique_ptr<TBufferedFile::TSlotGroup> TBufferedFile::NewSlotGroup() { return std::make_unique<TSlotGroup>(); }

inline void TBufferedFile::FreeSlot(std::int32_t number, bool keepSpareGroup) {
  const auto group = static_cast<std::size_t>(number >> kGroupShift);
  groups_[group]->Slots[static_cast<std::size_t>(number & (kGroupSlots - 1))] = nullptr;
  if (--groups_[group]->Count > 0) return;
  if (keepSpareGroup && spareGroupCount_ < kSpareGroups) {
    spareGroups_[spareGroupCount_++] = std::move(groups_[group]);
  } else {
    groups_[group].reset();
  }
}

TBuffer* TBufferedFile::Adopt(std::unique_ptr<TBuffer> buffer) {
  TBuffer* adopted = buffer.get();
  // A newcomer for a block that has a buffer goes (unlinked).
  ClaimSlot(adopted->BlockNumber()) = buffer.release();
  ++poolSize_;
  LinkAtHead(adopted);
  adopted->pooled_ = true;
  if (adopted->Reusable()) ++reusableCount_;
  return adopted;
}

inline void TBufferedFile::Rehome(TBuffer* buffer, std::int32_t number) {
  const std::int32_t old = buffer->BlockNumber();
  if (FindInPool(old) != buffer) RaiseBuffersCorrupt();
  ClaimSlot(number) = buffer;
  // An emptied group serves the next one a walk reaches.
  FreeSlot(old, true);
  buffer->SetBufferNumber(number);
  MoveToHead(buffer);
}

std::unique_ptr<TBuffer> TBufferedFile::Release(TBuffer* buffer) {
  const std::int32_t number = buffer->BlockNumber();
  if (FindInPool(number) != buffer) RaiseBuffersCorrupt();
  FreeSlot(number, false);
  --poolSize_;
  std::unique_ptr<TBuffer> released(buffer);
  Unlink(buffer);
  if (buffer->Reusable()) --reusableCount_;
  buffer->pooled_ = false;
  return released;
}

TBuffer* TBufferedFile::PeekBuffer(std::int32_t blockNumber) const { return FindInPool(blockNumber); }

std::vector<std::int32_t> TBufferedFile::RecentlyUsedOrder() const {
  std::vector<std::int32_t> order;
  for (const TBuffer* buffer = head_; buffer != nullptr; buffer = buffer->next_) order.push_back(buffer->BlockNumber());
  return order;
}

inline TBuffer* TBufferedFile::FindReusable() {
  // A pool whose buffers are all dirty or pinned (a transaction's) is the
  // common case when it must grow: known without a walk.
  if (reusableCount_ == 0) return nullptr;
  for (TBuffer* buffer = passedOverTop_ != nullptr ? passedOverTop_->previous_ : tail_; buffer != nullptr;
       buffer = buffer->previous_) {
    ++stats_.ReuseSearchSteps;
    if (buffer->Reusable()) return buffer;
    buffer->passedOver_ = true;
    passedOverTop_ = buffer;
  }
  return nullptr;
}

bool TBufferedFile::ReusesClean() {
  // A transaction's changes stay in the pool to its end and may fill it:
  // were the few clean buffers left reused at every read, the blocks it
  // reads again and again (an index's upper pages, a key's leaf) would be
  // read from the file at every step. Its clean blocks keep the pool's
  // limit for themselves instead, and the pool grows until they fill it.
  return !owner_.InTransaction() || reusableCount_ >= static_cast<std::size_t>(std::max(GetMaxBufferCount(), 1));
}

void TBufferedFile::EndPassedOverAt(TBuffer* buffer) {
  TBuffer* const top = passedOverTop_;
  passedOverTop_ = buffer->next_;
  for (TBuffer* above = buffer;; above = above->previous_) {
    above->passedOver_ = false;
    if (above == top) break;
  }
}

std::unique_ptr<TBuffer> TBufferedFile::TakeFreeBuffer(std::uint8_t indexNumber, std::int32_t blockNumber,
                                                       TReadyFor use) {
  const auto clear = [&](TBuffer& buffer) {
    if (use == TReadyFor::NewBlock) {
      buffer.ClearForNewBlock(indexNumber);
    } else {
      buffer.ClearForLoad(indexNumber);
    }
  };
  if (poolSize_ >= capacity_) {
    TBuffer* reusable = ReusesClean() ? FindReusable() : nullptr;
    // A savepoint keeps what its write changed in the pool: written out,
    // it could not be put back.
    if (reusable == nullptr && !owner_.InTransaction() && !savepoint_.Open) {
      FlushBuffers(true);
      reusable = FindReusable();
    }
    if (reusable != nullptr) {
      std::unique_ptr<TBuffer> taken = Release(reusable);
      clear(*taken);
      taken->SetBufferNumber(blockNumber);
      return taken;
    }
    // Every buffer is dirty or pinned (a transaction keeps its changes in
    // memory): the pool grows.
    capacity_ += static_cast<std::size_t>(std::max(GetPoolGrowth(), 1));
  }
  std::unique_ptr<TBuffer> created;
  if (spares_.empty()) {
    created = NewBuffer();
    if (use == TReadyFor::NewBlock) {
      created->ClearFreshForNewBlock(indexNumber);
      created->SetBufferNumber(blockNumber);
      return created;
    }
  } else {
    created = std::move(spares_.back());
    spares_.pop_back();
    // Shaped as a new buffer is; the clear below readies its area.
    created->SetDataSize(GetBlockDataSize());
  }
  clear(*created);
  created->SetBufferNumber(blockNumber);
  return created;
}

inline void TBufferedFile::DropLargeWindow() noexcept {
  if (readBuffer_.capacity() > kKeptWindowBytes) std::vector<std::uint8_t>().swap(readBuffer_);
}

bool TBufferedFile::GetBuffer(TCursorServices* cursor, std::uint8_t indexNumber, TBuffer*& buffer, int direction,
                              bool readAheadAllowed, std::int32_t blockNumber) {
  buffer = nullptr;
  const std::int32_t blockCount = GetBlockCount();
  // Only the next block may be asked for beyond the end: that appends it.
  // A number past it names no block and never makes one.
  if (blockNumber < 1 || blockNumber > blockCount + 1) RaiseBuffersCorrupt();

  if (blockNumber == blockCount + 1) {
    CheckCanGrow();
    TBuffer* result = Adopt(TakeFreeBuffer(indexNumber, blockNumber, TReadyFor::NewBlock));
    result->Pin();
    ++stats_.Hits;
    IncBlockCount();
    buffer = result;
    return true;
  }

  if (TBuffer* found = FindInPool(blockNumber)) {
    PinFound(found);
    buffer = found;
    return true;
  }

  if (cursor != nullptr) {
    const TDataSession* session = cursor->GetSession();
    if ((session == nullptr || !session->StrictChangeDetection()) && cursor->ReadLockAndCheckChanges()) return false;
  }
  std::int32_t count = 1;
  if (readAheadAllowed && direction != rdNone) {
    count = std::min(GetReadAheadCount(cursor, direction), GetBlockCount() + 1 - blockNumber);
    count = std::max(count, 1);
  }
  TBuffer* read = nullptr;
  // (The change check above may have touched the pool: a block found there
  // now takes the general path, which keeps a changed buffer.)
  if (count == 1 && FindInPool(blockNumber) == nullptr) {
    read = ReadOneBuffer(blockNumber, indexNumber);
  } else {
    ReadBuffers(count, direction, blockNumber, indexNumber, cursor);
    read = FindInPool(blockNumber);
    if (read == nullptr) RaiseBuffersCorrupt();
  }
  read->Pin();
  buffer = read;
  return true;
}

bool TBufferedFile::CopyBlocksData(TCursorServices* cursor, std::span<const TBlockCopy> blocks) {
  if (!LoadCopiesData()) RaiseBuffersCorrupt();
  const std::int32_t blockCount = GetBlockCount();
  for (const TBlockCopy& block : blocks) {
    if (block.Number < 1 || block.Number > blockCount) RaiseBuffersCorrupt();
  }
  if (blocks.empty()) return true;
  if (cursor != nullptr) {
    const TDataSession* session = cursor->GetSession();
    if ((session == nullptr || !session->StrictChangeDetection()) && cursor->ReadLockAndCheckChanges()) return false;
  }
  const std::uint32_t dataSize = GetBlockDataSize();
  const std::int64_t blockSize = GetBlockSize();
  const std::int64_t headerSize = GetHeaderAreaSize();
  TAccessGuard hold(*this);
  std::vector<TReadRange> reads;
  reads.reserve(blocks.size());
  for (const TBlockCopy& block : blocks) {
    std::uint8_t* destination = block.Destination;
    // What the pool holds is as new as the file or newer. A freed block's
    // area may be smaller: the rest reads as zeros, as it saves.
    if (const TBuffer* pooled = TouchPooled(block.Number, blockCount)) {
      const std::uint32_t size = std::min(dataSize, pooled->AllocatedSize());
      if (size > 0) std::memcpy(destination, pooled->Data(), size);
      std::fill(destination + size, destination + dataSize, std::uint8_t{0});
      continue;
    }
    reads.push_back({headerSize + static_cast<std::int64_t>(block.Number - 1) * blockSize, destination, dataSize});
  }
  if (reads.empty()) return true;
  // Each record still counts as a read of its own.
  if (ReadRanges(reads)) {
    for (std::size_t i = 0; i < reads.size(); ++i) {
      ++stats_.ReadRequests;
      CountDiskRead(true, dataSize);
    }
    return true;
  }
  for (const TReadRange& read : reads) {
    ++stats_.ReadRequests;
    auto* destination = static_cast<std::uint8_t*>(read.buffer);
    const std::int64_t done = SeekAndRead(read.offset, destination, dataSize, true);
    CountDiskRead(done >= static_cast<std::int64_t>(dataSize), done);
    // Bytes a short read leaves out read as zeros, as in a window.
    std::fill(destination + std::clamp<std::int64_t>(done, 0, dataSize), destination + dataSize, std::uint8_t{0});
  }
  return true;
}

bool TBufferedFile::ReadKeptWindow(TCursorServices& cursor, std::int32_t blockNumber, TKeptWindow& window,
                                   std::int32_t blocks) {
  const std::int32_t blockCount = GetBlockCount();
  if (blockNumber < 1 || blockNumber > blockCount) RaiseBuffersCorrupt();
  const TDataSession* session = cursor.GetSession();
  if ((session == nullptr || !session->StrictChangeDetection()) && cursor.ReadLockAndCheckChanges()) return false;
  std::int32_t count =
      std::clamp(blocks > 0 ? blocks : GetReadAheadCount(&cursor, rdForward), 1, blockCount + 1 - blockNumber);
  ++stats_.ReadRequests;
  const std::int64_t blockSize = GetBlockSize();
  const std::int64_t offset = GetHeaderAreaSize() + static_cast<std::int64_t>(blockNumber - 1) * blockSize;
  // Taken before the read: a write in between leaves the window stale.
  const std::uint64_t writes = GetWriteGeneration();
  window.Last = 0;
  window.Held = nullptr;
  std::int64_t done = 0;
  // Only this table can write a file in memory it opened alone (one
  // handle, one thread), and every write or cut of it moves the write
  // generation before KeptBlock hands a byte out: the window may lie on
  // the file's bytes where they are in one piece. A block that straddles
  // two pieces is copied alone, so the next window lies on the next piece.
  if (TBaseFile* file = UnderlyingFile(); file != nullptr && file->Exclusive) {
    const std::span<const std::uint8_t> bytes = file->HeldBytes(offset, static_cast<std::int64_t>(count) * blockSize);
    done = static_cast<std::int64_t>(bytes.size()) / blockSize * blockSize;
    if (done > 0) {
      CountDiskRead(true, done);
      window.Held = bytes.data();
    } else if (!bytes.empty()) {
      count = 1;
    }
  }
  if (window.Held == nullptr) {
    try {
      done = ReadIntoWindow(offset, static_cast<std::int64_t>(count) * blockSize);
      CountDiskRead(done >= blockSize, done);
    } catch (...) {
      DropLargeWindow();
      throw;
    }
    window.Bytes.swap(readBuffer_);
  }
  window.First = blockNumber;
  window.Last = blockNumber + static_cast<std::int32_t>(std::min<std::int64_t>(done / blockSize, count)) - 1;
  window.BlockSize = static_cast<std::size_t>(blockSize);
  window.PoolGeneration = bufferGeneration_;
  window.WriteGeneration = writes;
  DropLargeWindow();
  return true;
}

bool TBufferedFile::ReadKeptRecords(TCursorServices& cursor, std::span<const std::int32_t> numbers,
                                    TKeptRecords& kept) {
  // Unusable until the read is whole: a failure or a change leaves nothing.
  kept.Numbers.clear();
  kept.Walk.clear();
  kept.WalkPlaces.clear();
  kept.WalkAt = 0;
  const std::size_t dataSize = GetBlockDataSize();
  kept.Bytes.resize(numbers.size() * dataSize);
  std::vector<TBlockCopy> copies(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) copies[i] = {numbers[i], kept.Bytes.data() + i * dataSize};
  // Taken before the read: a write in between leaves the records stale.
  const std::uint64_t writes = GetWriteGeneration();
  if (!CopyBlocksData(&cursor, copies)) return false;
  kept.Numbers.assign(numbers.begin(), numbers.end());
  kept.BlockSize = dataSize;
  // After the check, which drops the pool when it finds a change.
  kept.PoolGeneration = bufferGeneration_;
  kept.WriteGeneration = writes;
  return true;
}

bool TBufferedFile::LoadKeptBlock(std::int32_t number, const std::uint8_t* image) {
  if (!LoadCopiesData() || number < 1 || number > GetBlockCount()) RaiseBuffersCorrupt();
  if (FindInPool(number) != nullptr) return false;
  LoadBlock(number, 0, image);
  return true;
}

std::int64_t TBufferedFile::ReadIntoWindow(std::int64_t offset, std::int64_t length) {
  // Growing by doubling would pass the kept size with windows that stay
  // within it, and their memory would go after each one.
  const auto bytes = static_cast<std::size_t>(length);
  if (bytes > readBuffer_.capacity() && bytes <= kKeptWindowBytes) {
    readBuffer_.reserve(std::min(kKeptWindowBytes, std::max(bytes, 2 * readBuffer_.capacity())));
  }
  readBuffer_.resize(bytes);
  const std::int64_t done = SeekAndRead(offset, readBuffer_.data(), length, true);
  // Bytes a short read leaves out read as zeros, as a new block starts.
  std::fill(readBuffer_.begin() + static_cast<std::ptrdiff_t>(std::clamp<std::int64_t>(done, 0, length)),
            readBuffer_.end(), std::uint8_t{0});
  return done;
}

TBuffer* TBufferedFile::ReadOneBuffer(std::int32_t blockNumber, std::uint8_t indexNumber) {
  // A window of the one block, which the pool does not hold: no other
  // block is chosen or loaded, and no dirty buffer lies inside it for a
  // flush to pass over, so no window is noted.
  ++stats_.ReadRequests;
  const std::int64_t blockSize = GetBlockSize();
  TBuffer* loaded = nullptr;
  try {
    const std::int64_t done =
        ReadIntoWindow(GetHeaderAreaSize() + static_cast<std::int64_t>(blockNumber - 1) * blockSize, blockSize);
    CountDiskRead(done >= blockSize, done);
    loaded = LoadBlock(blockNumber, indexNumber, readBuffer_.data());
  } catch (...) {
    DropLargeWindow();
    throw;
  }
  DropLargeWindow();
  return loaded;
}

TBuffer* TBufferedFile::LoadBlock(std::int32_t number, std::uint8_t indexNumber, const std::uint8_t* image) {
  // A full pool's least recently used reusable buffer takes the block in
  // its place, as taking it out and adopting it again would leave it.
  if (poolSize_ >= capacity_ && ReusesClean()) {
    if (TBuffer* reused = FindReusable()) {
      Rehome(reused, number);
      try {
        reused->ClearForLoad(indexNumber);
        reused->LoadFromBuffer(image);
      } catch (...) {
        Release(reused);
        throw;
      }
      return reused;
    }
  }
  // A buffer whose load fails is freed before it joins the pool.
  std::unique_ptr<TBuffer> loaded = TakeFreeBuffer(indexNumber, number, TReadyFor::Load);
  loaded->LoadFromBuffer(image);
  return Adopt(std::move(loaded));
}

bool TBufferedFile::ShortReadAllowed() const {
  return (Exclusive || owner_.IsExclusive() || owner_.InTransaction()) && owner_.HasWritten();
}

void TBufferedFile::CountDiskRead(bool whole, std::int64_t done) {
  if (!whole && !ShortReadAllowed()) RaiseFileError(errReadError);
  ++stats_.DiskReads;
  stats_.BytesRead += static_cast<std::uint64_t>(done);
}

void TBufferedFile::ReadBuffers(std::int32_t count, int direction, std::int32_t blockNumber, std::uint8_t indexNumber,
                                TCursorServices* chooser) {
  ++stats_.ReadRequests;
  const std::int64_t blockSize = GetBlockSize();
  const std::int32_t blockCount = GetBlockCount();
  // The window never reaches below block 1 nor past the last block.
  std::int32_t first = blockNumber;
  std::int32_t last = blockNumber;
  if (direction == rdBackward) {
    first = std::max(1, blockNumber - count + 1);
  } else {
    last = std::max(blockNumber, std::min(blockNumber + count - 1, blockCount));
  }
  const std::int64_t length = static_cast<std::int64_t>(last - first + 1) * blockSize;
  windowStart_ = GetHeaderAreaSize() + static_cast<std::int64_t>(first - 1) * blockSize;
  windowLength_ = length;
  const auto endWindow = [&] {
    DropLargeWindow();
    windowStart_ = 0;
    windowLength_ = 0;
  };
  try {
    const std::int64_t done = ReadIntoWindow(windowStart_, length);
    // The file on disk may end inside the window: blocks appended since the
    // last flush (all of a transaction's) live only in the pool, dirty,
    // and a read-ahead past the end is no fault. Only the asked block must
    // be on disk, unless this table wrote past its end itself.
    const auto wholeOnDisk = [&](std::int32_t number) {
      return static_cast<std::int64_t>(number - first + 1) * blockSize <= done;
    };
    CountDiskRead(wholeOnDisk(blockNumber), done);

    const auto load = [&](std::int32_t number) {
      const std::uint8_t* image = readBuffer_.data() + static_cast<std::int64_t>(number - first) * blockSize;
      if (TBuffer* existing = FindInPool(number)) {
        // A changed or busy buffer is newer than the disk.
        if (!existing->Reusable()) return;
        try {
          existing->LoadFromBuffer(image);
        } catch (...) {
          // Half loaded (a cipher hook failed) it is neither the disk's
          // block nor its old contents; it held no change, so it goes.
          Release(existing);
          throw;
        }
        // Wanted as much as the blocks loaded anew: left at the tail, the
        // window's next loads would reuse it and the cursor read it again.
        MoveToHead(existing);
        return;
      }
      LoadBlock(number, indexNumber, image);
    };
    // The other blocks the window loads: those the cursor wants (a block it
    // passes over is read past, not loaded) and the disk holds (what the
    // pool has of a block beyond the disk's end stays, and nothing is made
    // up for it).
    windowBlocks_.clear();
    const std::int32_t to = direction == rdBackward ? blockNumber - 1 : last;
    for (std::int32_t number = direction == rdBackward ? first : blockNumber + 1;; ++number) {
      if (chooser != nullptr ? !NextReadAheadWanted(chooser, number, to) : number > to) break;
      if (!wholeOnDisk(number)) break;
      windowBlocks_.push_back(number);
    }
    // The asked block is loaded last, so it ends at the head of the chain.
    if (direction == rdBackward) {
      for (const std::int32_t number : windowBlocks_) load(number);
    } else {
      for (auto number = windowBlocks_.rbegin(); number != windowBlocks_.rend(); ++number) load(*number);
    }
    load(blockNumber);
  } catch (...) {
    endWindow();
    throw;
  }
  endWindow();
}

void TBufferedFile::Preload(std::int32_t first, std::int32_t count, const std::uint8_t* images,
                            std::uint8_t indexNumber) {
  if (first < 1 || count <= 0) return;
  const std::int64_t blockSize = GetBlockSize();
  const std::int32_t last = std::min(first + count - 1, GetBlockCount());
  const auto room = static_cast<std::int32_t>(std::min(Room(), static_cast<std::size_t>(last - first + 1)));
  const std::uint32_t dataSize = GetBlockDataSize();
  const bool copies = LoadCopiesData();
  // The first blocks are those a read from the start wants.
  for (std::int32_t number = first + room - 1; number >= first; --number) {
    if (FindInPool(number) != nullptr) continue;
    const std::uint8_t* image = images + static_cast<std::int64_t>(number - first) * blockSize;
    if (copies && !spares_.empty() && spares_.back()->allocatedSize_ >= dataSize) {
      // A spare (clean, unpinned, out of the pool) left as taking it for a
      // load and loading the image would leave it, in one step.
      std::unique_ptr<TBuffer> loaded = std::move(spares_.back());
      spares_.pop_back();
      TBuffer& buffer = *loaded;
      std::memcpy(buffer.data_, image, dataSize);
      if (buffer.allocatedSize_ > dataSize) std::memset(buffer.data_ + dataSize, 0, buffer.allocatedSize_ - dataSize);
      buffer.usedSize_ = dataSize;
      buffer.dirty_ = false;
      buffer.changeStamp_ = ++lastStamp_;
      buffer.blockNumber_ = number;
      Adopt(std::move(loaded));
      continue;
    }
    std::unique_ptr<TBuffer> loaded = TakeFreeBuffer(indexNumber, number, TReadyFor::Load);
    loaded->LoadFromBuffer(image);
    Adopt(std::move(loaded));
  }
}

std::unique_ptr<TBuffer> TBufferedFile::TakeSpare(std::uint8_t indexNumber) {
  if (spares_.empty()) return nullptr;
  std::unique_ptr<TBuffer> taken = std::move(spares_.back());
  spares_.pop_back();
  // Shaped as a new buffer is, as TakeFreeBuffer shapes a spare.
  taken->SetDataSize(GetBlockDataSize());
  taken->ClearForNewBlock(indexNumber);
  taken->SetBufferNumber(0);
  return taken;
}

bool TBufferedFile::AdoptClean(std::unique_ptr<TBuffer>& buffer, std::int32_t number) {
  if (!buffer || &buffer->Owner() != this || buffer->Dirty() || buffer->Pinned()) return false;
  if (number < 1 || number > GetBlockCount() || poolSize_ >= capacity_ || FindInPool(number) != nullptr) return false;
  buffer->SetBufferNumber(number);
  Adopt(std::move(buffer));
  return true;
}

std::int32_t TBufferedFile::GapFillLimit() {
  const std::int64_t blockSize = GetBlockSize();
  return blockSize > 0 ? static_cast<std::int32_t>(kFilledGapBytes / blockSize) : 0;
}

bool TBufferedFile::InReadWindow(std::int32_t blockNumber) {
  if (windowLength_ <= 0) return false;
  const std::int64_t start = GetHeaderAreaSize() + static_cast<std::int64_t>(blockNumber - 1) * GetBlockSize();
  return start >= windowStart_ && start < windowStart_ + windowLength_;
}

bool TBufferedFile::FlushBuffers(bool partial, bool fillGaps) {
  // Every pooled buffer clean and unpinned: nothing to write, no walk.
  if (reusableCount_ == poolSize_) return false;
  // A full flush refuses a dirty pinned buffer before it writes anything.
  if (!partial) {
    ForEachPooled([&](const TBuffer* buffer) {
      if (buffer->Dirty() && buffer->Pinned()) RaiseBuffersCorrupt();
      return true;
    });
  }
  const std::int64_t blockSize = GetBlockSize();
  const std::int64_t headerArea = GetHeaderAreaSize();
  // Runs go out in pieces of up to 64 KB, gathered while the pool walks in
  // block order and staged in one area: no list of every dirty buffer. The
  // area and the run list come from the heap, not from block memory: a
  // transaction's buffers take the block memory freed since the last
  // flush, and an area fresh from the kernel costs more than the copies
  // into it.
  // Asked to, a full flush also writes short gaps between runs as the file
  // holds them, joining the runs (GapFillLimit).
  const std::int32_t gapLimit = partial || !fillGaps ? 0 : GapFillLimit();
  // No run is longer than the count of buffers that are dirty or pinned,
  // unless gaps fill it.
  const std::size_t longestRun = std::min(
      static_cast<std::size_t>(std::max<std::int64_t>(1, (64 << 10) / blockSize)),
      gapLimit > 0 ? std::numeric_limits<std::size_t>::max() : std::max<std::size_t>(poolSize_ - reusableCount_, 1));
  const std::size_t stagingSize = longestRun * static_cast<std::size_t>(blockSize);
  std::unique_ptr<std::uint8_t[]> staging;
  // The run's buffers in block order; null for a block of a filled gap.
  std::vector<TBuffer*> run;
  std::int32_t runFirst = 0;
  std::int32_t runLast = 0;
  bool wrote = false;
  // A full flush (a commit's) is followed by the file's flush to the
  // device. When it writes much, the device starts on each stretch as soon
  // as it is written, and works while the rest is copied and the pool
  // trimmed instead of all of it waiting for that flush. A small flush asks
  // nothing: one more system call would cost it more than it saves. The
  // starts cover whole pages only, the last one excepted, so that no page
  // goes to the device before its last bytes are written; the page the
  // first run begins in is left to the flush, since it may hold header
  // bytes that are written after the blocks.
  constexpr std::int64_t kStartFlushBytes = std::int64_t{1} << 20;
  constexpr std::int64_t kPageBytes = 4096;
  std::int64_t unstartedFrom = -1;
  std::int64_t unstartedTo = 0;
  bool started = false;
  const auto writeRun = [&] {
    if (run.empty()) return;
    if (staging == nullptr) staging = std::make_unique_for_overwrite<std::uint8_t[]>(stagingSize);
    std::uint8_t* const stagingBytes = staging.get();
    const std::int64_t length = static_cast<std::int64_t>(run.size()) * blockSize;
    const std::int64_t offset = headerArea + static_cast<std::int64_t>(runFirst - 1) * blockSize;
    try {
      // A gap's blocks go back as the file holds them; what lies past its
      // end (blocks this table appended and never wrote) as zeros. All of
      // a run's gaps come in one read, from the first one's start to the
      // last one's end: a run of scattered changes has a gap between each
      // two, and the changed blocks between are saved over what it reads.
      const auto isGap = [](const TBuffer* buffer) { return buffer == nullptr; };
      const auto firstGap = std::find_if(run.begin(), run.end(), isGap);
      if (firstGap != run.end()) {
        const auto lastGap = std::find_if(run.rbegin(), run.rend(), isGap);
        const std::int64_t at = static_cast<std::int64_t>(firstGap - run.begin()) * blockSize;
        const std::int64_t gapBytes = static_cast<std::int64_t>(run.rend() - lastGap) * blockSize - at;
        const std::int64_t done = SeekAndRead(offset + at, stagingBytes + at, gapBytes, true);
        const std::int64_t kept = std::clamp<std::int64_t>(done, 0, gapBytes);
        std::memset(stagingBytes + at + kept, 0, static_cast<std::size_t>(gapBytes - kept));
      }
      // Saving clears a buffer's dirty flag before its run is written.
      // Bytes of a block its save leaves alone are written as zeros.
      const bool clear = !SaveFillsBlock();
      for (std::size_t i = 0; i < run.size(); ++i) {
        if (run[i] == nullptr) continue;
        std::uint8_t* image = stagingBytes + static_cast<std::int64_t>(i) * blockSize;
        if (clear) std::memset(image, 0, static_cast<std::size_t>(blockSize));
        run[i]->SaveToBuffer(image);
      }
      WriteAt(offset, stagingBytes, length);
      // Runs go out in block order.
      if (!partial) {
        if (unstartedFrom < 0) unstartedFrom = (offset + kPageBytes - 1) & ~(kPageBytes - 1);
        unstartedTo = offset + length;
        const std::int64_t wholePages = unstartedTo & ~(kPageBytes - 1);
        if (wholePages - unstartedFrom >= kStartFlushBytes) {
          StartFlush(unstartedFrom, wholePages - unstartedFrom);
          unstartedFrom = wholePages;
          started = true;
        }
      }
    } catch (...) {
      // Not on disk: the run keeps its changes for a later flush.
      for (TBuffer* buffer : run) {
        if (buffer != nullptr) buffer->SetDirty(true);
      }
      throw;
    }
    owner_.SetWritten();
    ++stats_.DiskWrites;
    wrote = true;
    run.clear();
  };
  ForEachPooled([&](TBuffer* buffer) {
    const std::int32_t number = buffer->BlockNumber();
    if (!buffer->Dirty() || buffer->Pinned() || InReadWindow(number)) return true;
    const std::int32_t gap = number - runLast - 1;
    if (!run.empty() && (gap > gapLimit || run.size() + static_cast<std::size_t>(gap) >= longestRun)) {
      writeRun();
    }
    if (run.empty()) {
      runFirst = number;
    } else {
      run.insert(run.end(), static_cast<std::size_t>(number - runLast - 1), nullptr);
    }
    run.push_back(buffer);
    runLast = number;
    return true;
  });
  writeRun();
  if (started && unstartedTo > unstartedFrom) StartFlush(unstartedFrom, unstartedTo - unstartedFrom);
  return wrote;
}

// Savepoints.

namespace {

// Every record write begins a savepoint in each file of its table: the
// header's copy is the library's, which a size known here would turn into
// an inline string move whose start costs more than the copy itself.
[[gnu::noipa]] void CopyHeaderImage(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  std::memcpy(to, from, size);
}

}  // namespace

void TBufferedFile::BeginSavepoint() {
  TSavepoint& point = savepoint_;
  if (point.Open) EndSavepoint();
  point.Stamp = lastStamp_;
  point.Generation = bufferGeneration_;
  point.BlockCount = GetBlockCount();
  CopyHeaderImage(point.Header, header_, sizeof point.Header);
  point.Kept = 0;
  if (!point.KeptBlocks.empty()) point.KeptBlocks.clear();
  point.Open = true;
}

namespace {

// Kept copies looked through one by one, up to this many.
constexpr std::size_t kKeptScan = 32;

}  // namespace

bool TBufferedFile::KeptInSavepoint(std::int32_t blockNumber) const {
  const TSavepoint& point = savepoint_;
  if (point.Kept > kKeptScan) return point.KeptBlocks.count(blockNumber) != 0;
  for (std::size_t at = 0; at < point.Kept; ++at) {
    if (point.Copies[at].Block == blockNumber) return true;
  }
  return false;
}

void TBufferedFile::KeepForSavepoint(TBuffer* buffer) {
  TSavepoint& point = savepoint_;
  // A clean buffer is as its block on disk; one changed since began after.
  if (!buffer->Dirty() || buffer->ChangeStamp() > point.Stamp || buffer->BlockNumber() > point.BlockCount) return;
  if (KeptInSavepoint(buffer->BlockNumber())) return;
  if (point.Kept == point.Copies.size()) point.Copies.emplace_back();
  TSavepoint::TKept& kept = point.Copies[point.Kept];
  // Most writes change a few entries of a page they pin: the old bytes of
  // those alone are kept, as they change, rather than the whole page now.
  const bool logged = buffer->LogsChanges();
  // A copy serves again when its area holds the buffer's; sized as the
  // buffer first, it takes every byte the buffer holds (an emptied area
  // reads as zeros). A logged buffer's copy holds its shape alone, which
  // any copy takes.
  if (!kept.Copy || (!logged && kept.Copy->AllocatedSize() < buffer->AllocatedSize())) kept.Copy = NewBuffer();
  if (logged) {
    kept.Copy->AssignShape(*buffer);
  } else {
    kept.Copy->SetDataSize(buffer->UsedSize());
    kept.Copy->Assign(*buffer);
  }
  kept.Logged = nullptr;
  kept.Block = buffer->BlockNumber();
  if (point.Kept + 1 > kKeptScan) {
    if (point.KeptBlocks.empty()) {
      for (std::size_t at = 0; at < point.Kept; ++at) point.KeptBlocks.insert(point.Copies[at].Block);
    }
    point.KeptBlocks.insert(buffer->BlockNumber());
  }
  ++point.Kept;
  if (logged) {
    // Dirty, it is not reusable: the flag changes no count.
    buffer->undoLogged_ = true;
    kept.Logged = buffer;
    // The write searches the page next: its lines are asked for at once,
    // as the whole copy's reads would have brought them, rather than one
    // by one as a search meets them.
    if (buffer->WarmWhenLogged()) {
      const std::uint8_t* bytes = buffer->Data();
      const std::uint32_t used = buffer->UsedSize();
      // Four lines a step: the loop's count and test would cost more than
      // the asks. An ask past the used size never faults.
      for (std::uint32_t at = 0; at < used; at += 256) {
        __builtin_prefetch(bytes + at);
        __builtin_prefetch(bytes + at + 64);
        __builtin_prefetch(bytes + at + 128);
        __builtin_prefetch(bytes + at + 192);
      }
    }
  }
}

void TBufferedFile::LogUndo(TBuffer& buffer, std::uint32_t from, std::uint32_t to) {
  // Bytes past the area are past the used size the savepoint began with
  // (an area only grows): they need no putting back.
  to = std::min(to, buffer.AllocatedSize());
  if (from >= to) return;
  TSavepoint& point = savepoint_;
  const std::size_t at = point.UndoBytes.Size;
  point.UndoBytes.Append(buffer.Data() + from, to - from);
  point.UndoRanges.push_back({&buffer, from, to - from, at});
}

void TBufferedFile::TSavepoint::TUndoBytes::Grow(std::size_t count) {
  constexpr std::size_t kLeastArea = 4096;
  const std::size_t capacity = std::max({Capacity * 2, Size + count, kLeastArea});
  auto area = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  if (Size > 0) std::memcpy(area.get(), Area.get(), Size);
  Area = std::move(area);
  Capacity = capacity;
}

void TBufferedFile::LogUndoShift(TBuffer& buffer, std::uint32_t from, std::uint32_t length, std::uint32_t tail,
                                 bool inserted) {
  TSavepoint& point = savepoint_;
  if (inserted) {
    // The move writes over the bytes past the tail: those are kept as
    // bytes, before the move.
    LogUndo(buffer, from + tail, from + tail + length);
    if (tail > 0) point.UndoRanges.push_back({&buffer, from, length, point.UndoBytes.Size, tail, true});
    return;
  }
  const std::size_t at = point.UndoBytes.Size;
  point.UndoBytes.Append(buffer.Data() + from, length);
  point.UndoRanges.push_back({&buffer, from, length, at, tail, false});
}

void TBufferedFile::EndUndoLog(bool putBack) {
  TSavepoint& point = savepoint_;
  // A dropped pool took the logged buffers with it.
  const bool live = bufferGeneration_ == point.Generation;
  if (live && putBack) {
    for (auto range = point.UndoRanges.rbegin(); range != point.UndoRanges.rend(); ++range) {
      std::uint8_t* at = range->Buffer->Data() + range->Offset;
      if (range->Tail == 0) {
        std::memcpy(at, point.UndoBytes.Data() + range->At, range->Length);
      } else if (range->Inserted) {
        std::memmove(at, at + range->Length, range->Tail);
      } else {
        std::memmove(at + range->Length, at, range->Tail);
        std::memcpy(at, point.UndoBytes.Data() + range->At, range->Length);
      }
    }
  }
  for (std::size_t at = 0; at < point.Kept; ++at) {
    TSavepoint::TKept& kept = point.Copies[at];
    TBuffer* const buffer = std::exchange(kept.Logged, nullptr);
    if (buffer == nullptr || !live) continue;
    // Put back while still logged (not reusable), so that only the flag's
    // end can change the pool's count of reusable buffers.
    if (putBack) {
      buffer->AssignShape(*kept.Copy);
      // Stamped anew: nothing known of the changed buffer holds for it.
      buffer->SetDirty(true);
    }
    const bool was = buffer->Reusable();
    buffer->undoLogged_ = false;
    buffer->NoteReusable(was);
  }
  point.UndoRanges.clear();
  // A write that logged much gives the memory back.
  constexpr std::size_t kKeptUndoBytes = std::size_t{1} << 20;
  if (point.UndoBytes.Capacity > kKeptUndoBytes) point.UndoBytes = {};
  point.UndoBytes.Size = 0;
}

void TBufferedFile::EndSavepoint() {
  TSavepoint& point = savepoint_;
  if (point.Open) EndUndoLog(false);
  point.Open = false;
  point.Kept = 0;
  // Cleared only when used: clearing walks every bucket it ever had.
  if (!point.KeptBlocks.empty()) point.KeptBlocks.clear();
  // A few copies wait for the next write; a write that kept many gives
  // their memory back.
  constexpr std::size_t kSpareCopies = 32;
  if (point.Copies.size() > kSpareCopies) point.Copies.resize(kSpareCopies);
}

bool TBufferedFile::RollbackToSavepoint() {
  TSavepoint& point = savepoint_;
  if (!point.Open) return false;
  point.Open = false;
  if (bufferGeneration_ != point.Generation) {
    EndUndoLog(false);
    point.Kept = 0;
    if (!point.KeptBlocks.empty()) point.KeptBlocks.clear();
    return false;
  }
  std::memcpy(header_, point.Header, sizeof header_);
  // What changed since the savepoint began goes: blocks made since, and
  // buffers changed since (a copy of each one kept comes back below; a
  // logged one is put back in place).
  // Pins ended with the failed write: no buffer let go here is held.
  ForEachPooled([&](TBuffer* buffer) {
    if (buffer->undoLogged_) return true;
    if (buffer->BlockNumber() > point.BlockCount || (buffer->Dirty() && buffer->ChangeStamp() > point.Stamp)) {
      Release(buffer);
    }
    return true;
  });
  EndUndoLog(true);
  const std::size_t kept = std::exchange(point.Kept, 0);
  if (!point.KeptBlocks.empty()) point.KeptBlocks.clear();
  for (std::size_t at = 0; at < kept; ++at) {
    TSavepoint::TKept& copy = point.Copies[at];
    // Logged buffers were put back in place; their copies stay for reuse.
    if (FindInPool(copy.Copy->BlockNumber()) != nullptr) continue;
    TBuffer* adopted = Adopt(std::move(copy.Copy));
    // Stamped anew: nothing known of the changed buffer holds for it.
    adopted->SetDirty(true);
  }
  // The copies taken into the pool leave empty places.
  point.Copies.erase(std::remove_if(point.Copies.begin(), point.Copies.end(),
                                    [](const TSavepoint::TKept& kept) { return kept.Copy == nullptr; }),
                     point.Copies.end());
  return true;
}

void TBufferedFile::MakeRoomBeforeSavepoint() {
  if (poolSize_ < capacity_ || reusableCount_ > 0) return;
  FlushBuffers(true);
  TrimBuffers();
}

bool TBufferedFile::FreeOneBuffer() {
  TBuffer* victim = FindReusable();
  if (victim == nullptr) {
    FlushBuffers(true);
    victim = FindReusable();
    if (victim == nullptr) return false;
  }
  Release(victim);
  return true;
}

void TBufferedFile::TrimBuffers() {
  const auto limit = static_cast<std::size_t>(std::max(GetMaxBufferCount(), 1));
  // Most trims find the pool within its limit (every emptied result): no
  // batch to set up and give back.
  if (poolSize_ <= limit) {
    capacity_ = limit;
    return;
  }
  TrimBuffersTo(limit);
}

void TBufferedFile::TrimBuffersTo(std::size_t limit) {
  // After a commit a transaction's buffers go by the thousand: their memory
  // is given back in batches, one lock each, not two locks per buffer.
  // The batch lives on the stack: a trim after a commit takes no memory.
  struct TGathered {
    std::array<void*, 1024> Pieces;
    std::size_t Count = 0;
    void Free() noexcept {
      FreeBlockMemoryPieces(Pieces.data(), Count);
      Count = 0;
    }
    ~TGathered() { Free(); }
  } gathered;
  while (poolSize_ > limit) {
    TBuffer* victim = FindReusable();
    if (victim == nullptr) {
      gathered.Free();
      if (!FreeOneBuffer()) break;
      continue;
    }
    // Room for the victim's two pieces first.
    if (gathered.Count + 2 > gathered.Pieces.size()) gathered.Free();
    gathered.Count += TBuffer::Dispose(Release(victim).release(), gathered.Pieces.data() + gathered.Count);
  }
  gathered.Free();
  capacity_ = std::max(poolSize_, limit);
}

void TBufferedFile::FreeAllBuffers(bool keepSpares, bool trim) {
  // An emptied result is mostly filled again at once with about as many
  // blocks: as many buffers as that takes stay aside, within what its pool
  // may hold and a small amount of block memory.
  constexpr std::size_t kLeastSpares = 4;
  constexpr std::size_t kMostSpares = 64;
  constexpr std::size_t kSpareBytes = 256 * 1024;
  // Asked only when wanted: a closing file's type may be gone already.
  const std::size_t limit = keepSpares || trim ? static_cast<std::size_t>(std::max(GetMaxBufferCount(), 1)) : 0;
  const std::size_t spareCount =
      keepSpares ? std::min({kMostSpares, limit,
                             std::max(kLeastSpares, kSpareBytes / std::max<std::size_t>(GetBlockDataSize(), 1))})
                 : 0;
  if (keepSpares) {
    // Room first: setting a buffer aside below cannot fail.
    spares_.reserve(spareCount);
  } else {
    spares_.clear();
  }
  ++bufferGeneration_;
  // An emptied pool is within any limit: a trim only restores the limit.
  if (trim) capacity_ = limit;
  const std::size_t room = spareCount > spares_.size() ? spareCount - spares_.size() : 0;
  // Its block is gone: what a buffer set aside held is dropped, as a freed
  // buffer's.
  const auto setAside = [](TBuffer* buffer) {
    buffer->pooled_ = false;
    buffer->undoLogged_ = false;
    buffer->passedOver_ = false;
    buffer->dirty_ = false;
    buffer->previous_ = nullptr;
    buffer->next_ = nullptr;
  };
  if (keepSpares && poolSize_ <= kLeastSpares) {
    // A few buffers (an emptied result's blocks) are found through the
    // chain, not a walk of their groups; they go aside in block order, as
    // the walk below takes them. Their groups stay in the list, emptied,
    // for the blocks claimed next.
    std::array<TBuffer*, kLeastSpares> few;
    std::size_t count = 0;
    for (TBuffer* buffer = head_; buffer != nullptr && count < few.size(); buffer = buffer->next_) {
      std::size_t at = count++;
      for (; at > 0 && few[at - 1]->BlockNumber() > buffer->BlockNumber(); --at) few[at] = few[at - 1];
      few[at] = buffer;
    }
    head_ = nullptr;
    tail_ = nullptr;
    passedOverTop_ = nullptr;
    poolSize_ = 0;
    reusableCount_ = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      TBuffer* buffer = few[i];
      const std::int32_t number = buffer->BlockNumber();
      TSlotGroup& group = *groups_[static_cast<std::size_t>(number >> kGroupShift)];
      group.Slots[static_cast<std::size_t>(number & (kGroupSlots - 1))] = nullptr;
      --group.Count;
      if (kept >= room || buffer->Pinned()) {
        delete buffer;
        continue;
      }
      setAside(buffer);
      // Room was made above: this cannot fail.
      spares_.emplace_back(buffer);
      ++kept;
    }
    return;
  }
  head_ = nullptr;
  tail_ = nullptr;
  passedOverTop_ = nullptr;
  std::vector<std::unique_ptr<TSlotGroup>> groups;
  groups.swap(groups_);
  poolSize_ = 0;
  reusableCount_ = 0;
  // The buffers set aside are gathered here and join the spares at the
  // end: the walk itself then only reads slots and writes locals.
  std::array<TBuffer*, kMostSpares> kept;
  std::size_t keptCount = 0;
  for (auto& group : groups) {
    if (!group) continue;
    std::int32_t left = group->Count;
    for (std::size_t slot = 0; left > 0 && slot < group->Slots.size(); ++slot) {
      TBuffer* buffer = group->Slots[slot];
      if (buffer == nullptr) continue;
      --left;
      group->Slots[slot] = nullptr;
      if (keptCount >= room || buffer->Pinned()) {
        delete buffer;
        continue;
      }
      setAside(buffer);
      kept[keptCount++] = buffer;
    }
    group->Count = 0;
    if (keepSpares && spareGroupCount_ == 0) spareGroups_[spareGroupCount_++] = std::move(group);
  }
  // Room was made above: these cannot fail.
  for (std::size_t i = 0; i < keptCount; ++i) spares_.emplace_back(kept[i]);
  // The list serves the blocks read or appended next (an emptied result
  // fills again at once): it keeps its length, with no group in it, so that
  // the next claim finds its entry without growing the list.
  for (auto& group : groups) group.reset();
  if (groups_.empty()) groups_.swap(groups);
}

}  // namespace pictova::db
