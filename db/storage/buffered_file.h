#pragma once
// TBufferedFile: an engine file made of a 512-byte header, a header area
// and fixed-size blocks numbered from 1, cached in a pool of TBuffers. The
// data, index and BLOB files of a table (TDataFile, TIndexFile, TBlobFile)
// derive from it and supply the sizes, limits and header items of their
// type.
//
// Layout: block n lies at GetHeaderAreaSize() + (n - 1) x GetBlockSize();
// the expected file size is the header area plus GetBlockCount() blocks.
//
// Ownership and threads: the owner table (TBufferedFileOwner) owns the file
// and outlives it; the file owns its buffers. The pool has no lock of its
// own: the table's callers use it one operation at a time. Seek-and-read
// and seek-and-write pairs hold the underlying file's access lock.
//
// Reads take whole read-ahead windows in one read; flushes write each run
// of consecutive dirty blocks in one write (a table's flush also joins runs
// over short gaps). Inside a transaction nothing is written to make room:
// the pool grows instead, and holds up to its limit of clean blocks beside
// the transaction's changes.
//
// Failures raise engine errors with the table's name: the file type's
// "buffers corrupt" code (block 0 or a block past the end asked for, a
// buffer missing from the pool, a dirty pinned buffer in a full flush),
// 9217 / 9218 for failed or short transfers, 9479 when the file may not
// grow; a buffer's load or save passes on what its cipher raises. A failed
// save or write leaves every buffer of its run dirty; a failed load leaves
// no buffer of that block in the pool.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "db/storage/block_copy.h"
#include "db/storage/buffer.h"
#include "db/storage/buffered_file_owner.h"
#include "db/storage/cursor_services.h"
#include "db/storage/engine_file.h"
#include "db/storage/file_header.h"
#include "db/storage/kept_window.h"
#include "db/storage/pool_mark.h"

namespace pictova::db {

// A byte range of a file: [Offset, Offset + Length).
struct TFileRegion {
  std::int64_t Offset;
  std::int64_t Length;
};

struct TBufferStats {
  std::uint32_t Hits = 0;
  std::uint32_t ReadRequests = 0;
  std::uint32_t DiskReads = 0;
  std::uint64_t BytesRead = 0;
  std::uint32_t DiskWrites = 0;
  // Buffers the searches for a reusable buffer looked at.
  std::uint64_t ReuseSearchSteps = 0;
};

class TBufferedFile : public TEngineFile {
 public:
  TBufferedFile(TDataEngine& engine, TBufferedFileOwner& owner);
  ~TBufferedFile() override;

  // The table's name (the file's own name when the table gives none).
  std::string GetFileName() const override;
  // Opens only when not open yet.
  void Open() override;
  // Frees every buffer (dirty or not) first.
  void Close() override;

  // The file type's part.
  virtual std::unique_ptr<TBuffer> NewBuffer() = 0;
  [[noreturn]] virtual void RaiseBuffersCorrupt() = 0;
  // Raises 9479 when one more block is not allowed.
  virtual void CheckCanGrow() = 0;
  // Raises the header's next block number by one (pending change).
  virtual void IncBlockCount() = 0;
  virtual std::int32_t GetMaxBufferCount() = 0;
  virtual std::int32_t GetBufferReserve() = 0;
  virtual std::uint32_t GetBlockSize() = 0;
  virtual std::uint32_t GetBlockDataSize() = 0;
  virtual std::int64_t GetHeaderAreaSize() = 0;
  virtual std::int32_t GetBlockCount() = 0;
  // The block count a header's next block number gives; a damaged number of
  // 0 or less gives -1, which the open checks refuse.
  static std::int32_t CountBeforeNext(std::int32_t next) { return next > 0 ? next - 1 : -1; }
  virtual std::int32_t GetChangeCount() { return GetHeaderInt32(header_, HeaderChangeCountOffset); }
  virtual int GetRecentSearchDepth() = 0;
  virtual int GetPoolGrowth() = 0;
  // Blocks to read at once for a cursor in a direction (base: 1).
  virtual std::int32_t GetReadAheadCount(TCursorServices* cursor, int direction);
  // The first block from `blockNumber` through `last` that a read-ahead for
  // the cursor loads into the pool, into `blockNumber`; false when none
  // (base: every one).
  virtual bool NextReadAheadWanted(TCursorServices* /*cursor*/, std::int32_t& blockNumber, std::int32_t last) {
    return blockNumber <= last;
  }
  // Zeroes the statistics; capacity := GetMaxBufferCount(), reserve :=
  // GetBufferReserve(). Each file runs it after opening.
  virtual void ResetBufferStats();
  // Reads the 512-byte header (decrypting it when IsHeaderEncrypted) and
  // clears the pending-change flag.
  virtual void ReadHeader();
  // Writes the header when forced or changed, raising the change counter;
  // true when written. Unforced and unchanged, it writes a held image.
  bool WriteHeader(bool force);
  // As WriteHeader, but the image stays in memory instead of reaching the
  // file: for a file that nobody reads but its owner, which reads it back
  // from there. The next header write, unforced too, or the close writes
  // it. True when stamped.
  bool HoldHeader(bool force);
  // Writes the held image, if any.
  void WriteHeldHeader();
  // Whether some block in the pool waits to be written.
  bool HasDirtyBlocks() const;
  // Raises the change counter and sets the pending-change flag.
  virtual void SetHeaderChanged();
  // Cuts the file after the header area (flushed when the session forces
  // flushes); subclasses then reset their header items.
  virtual void EmptyFile();
  // Set before an open for verification or repair, for the file types whose
  // header holds nothing the table cannot rebuild (index and BLOB files): a
  // wrong version or signature is kept (HeaderFault) for RepairHeader to
  // report and mend, instead of being raised by the open.
  bool KeepHeaderFaults = false;
  // The code the open would have raised for the version or signature it
  // kept (12035 or 12036); 0 when both are right.
  std::uint16_t HeaderFault() const;
  [[noreturn]] void RaiseHeaderFault() const { RaiseFileError(HeaderFault()); }
  // Checks the header on open; raises on the first fault.
  virtual void VerifyHeader() = 0;
  // Checks, logs each fault through the cursor and, unless verifying only,
  // fixes it; true when nothing was wrong.
  virtual bool RepairHeader(TCursorServices* cursor, bool verifyOnly) = 0;
  // Re-reads the header; true when its change counter moved.
  virtual bool RefreshHeader();

  // Offset of the file type's pending-change flag in the header.
  virtual std::size_t GetPendingChangeOffset() const = 0;
  // Whether the header is stored enciphered (index and BLOB files of an
  // encrypted table).
  virtual bool IsHeaderEncrypted() const { return false; }

  // A pinned buffer of the block: true, or false with no buffer when a
  // buffer miss found the table changed by another process (the caller then
  // starts its operation again). Asking for GetBlockCount() + 1 appends a
  // zeroed block; a block number below 1 or beyond that raises the buffers-
  // corrupt error. `cursor` may be null (no change check, no read-ahead).
  bool GetBuffer(TCursorServices* cursor, std::uint8_t indexNumber, TBuffer*& buffer, int direction,
                 bool readAheadAllowed, std::int32_t blockNumber);
  // Each block's data (GetBlockDataSize() bytes) copied to its destination
  // without taking a buffer: from the pool when it holds the block, else
  // straight from the file, under one change check and one hold of the
  // file; the pool is left as it was. For files whose load copies the
  // image unchanged (LoadCopiesData) and blocks wanted once: a look-up of
  // more blocks than the pool holds would otherwise push out everything it
  // holds and pay a buffer's load for each. False as GetBuffer: the
  // cursor's check found the table changed (the caller starts again).
  bool CopyBlocksData(TCursorServices* cursor, std::span<const TBlockCopy> blocks);
  // Writes the dirty unpinned buffers; a full flush (partial false) raises
  // the buffers-corrupt error on a dirty pinned one. True when it wrote.
  // With `fillGaps` a full flush writes two runs whose gap is short
  // (GapFillLimit) in one write, the gap's blocks as the file holds them:
  // the caller holds the table's write lock, so nobody else changes them
  // meanwhile, and keeps a journal of them as AddPendingRegions gives them.
  bool FlushBuffers(bool partial, bool fillGaps = false);
  bool FreeOneBuffer();
  void TrimBuffers();
  // Frees every buffer. With keepSpares unpinned ones, up to a small
  // result's worth, stay aside, out of the pool, to serve the next blocks
  // asked for: a file emptied and filled again (a statement's result)
  // reuses their objects and areas instead of freeing and taking them anew.
  // With trim the pool's limit is restored, as TrimBuffers would.
  void FreeAllBuffers(bool keepSpares = false, bool trim = false);
  // Takes `count` blocks from `first` on into the pool as a read of them
  // would, from `images`, the file's own bytes of those blocks (a bulk
  // writer's last write): as many as the pool holds without letting any
  // buffer go, loaded last to first so that `first` is the most recently
  // used. Blocks past the file's end or already pooled are left out.
  void Preload(std::int32_t first, std::int32_t count, const std::uint8_t* images, std::uint8_t indexNumber);
  // A buffer FreeAllBuffers(true) set aside, readied as for a new block of
  // index `indexNumber` (unnumbered, out of the pool), or null when none is.
  std::unique_ptr<TBuffer> TakeSpare(std::uint8_t indexNumber);
  // Takes `buffer`, clean, unpinned and holding block `number` as a read of
  // the file's bytes would leave it, into the pool as the most recently used
  // block, when the pool has room without letting a buffer go and holds
  // nothing of the block. Otherwise false, and the buffer stays the caller's.
  bool AdoptClean(std::unique_ptr<TBuffer>& buffer, std::int32_t number);
  // How many more buffers the pool takes without letting one go.
  std::size_t Room() const { return capacity_ > poolSize_ ? capacity_ - poolSize_ : 0; }
  // Rises whenever FreeAllBuffers drops the pool: a pin taken under an older
  // generation names a buffer that no longer exists.
  std::uint64_t BufferGeneration() const { return bufferGeneration_; }
  // The last change stamp a buffer of this file drew: it moves with every
  // change, load or save of any of its buffers (and of free-standing
  // copies made for it), and stamps are unique across files.
  std::uint64_t LastStamp() const { return lastStamp_; }
  // Both of the above (TPoolMark).
  TPoolMark Mark() const { return {lastStamp_, bufferGeneration_}; }
  std::int64_t GetExpectedFileSize() { return FileSizeFor(GetHeaderAreaSize(), GetBlockCount(), GetBlockSize()); }
  // The size of a file of `blocks` blocks after its header area; a type
  // whose getters are final works it out without a call through its type.
  static std::int64_t FileSizeFor(std::int64_t headerArea, std::int32_t blocks, std::uint32_t blockSize) {
    return headerArea + static_cast<std::int64_t>(blocks) * blockSize;
  }
  // Raises "header corrupt" unless the file holds exactly the blocks its
  // header counts: a count short of the file would let new blocks overwrite
  // ones it holds, a count past it would put them far past its end.
  void CheckBlockCountMatchesFile();
  // For the index and BLOB files, whose block size the data header holds:
  // the size this file's bytes bear out, `stored` being the data header's.
  // `stored` when the file's block count and length agree with it; else the
  // size they agree on, when `stored` cannot fill the file; else, among
  // `stored`, the size the count gives and (when `stored` cannot fill the
  // file, or with `judgeAll`) every size that fills it, the one under which
  // the blocks' own links hold best. With no blocks, `stored` when within
  // [minimum, maximum], else `fallback`; 0 when nothing bears a size out.
  // Sizes other than `stored` are multiples of 8 within the range.
  std::uint32_t BorneOutBlockSize(std::uint32_t stored, std::uint32_t minimum, std::uint32_t maximum,
                                  std::uint32_t fallback, bool judgeAll);
  // Of the first blocks of the file, taken as `blocks` blocks of
  // `blockSize` bytes: how many link as blocks of the file type do (a link
  // to a block that links back), and how many do not; blocks that say
  // nothing (cleared ones) count in neither.
  struct TLinkTally {
    int Held = 0;
    int Failed = 0;
  };
  virtual TLinkTally TallyBlockLinks(std::uint32_t /*blockSize*/, std::int32_t /*blocks*/) { return {}; }

  // Every change of the file on disk goes through these two, which tell the
  // owner first (TBufferedFileOwner::BeforeFileChange): writing `count`
  // bytes at `offset`, and cutting the file at `size`.
  void WriteAt(std::int64_t offset, const void* data, std::int64_t count);
  void TruncateAt(std::int64_t size);
  // The regions a full flush (one that fills gaps) would write now: the
  // runs of dirty buffers, joined over short gaps, the header when it waits
  // to be written, and what the file type adds (its descriptors when
  // changed).
  virtual void AddPendingRegions(std::vector<TFileRegion>& regions);
  // Whether a buffer's SaveToBuffer writes every byte of its block's image,
  // so that a flush need not clear the image first.
  virtual bool SaveFillsBlock() const { return false; }
  // Whether a buffer's LoadFromBuffer is a copy of the image's data bytes
  // and nothing more (no block header, no cipher, no unpacking).
  virtual bool LoadCopiesData() const { return false; }
  // Whether a full flush would write anything.
  virtual bool HasPendingWrites();

  // Fills the header with zeros, the current version and the engine's
  // signature digest.
  void InitHeader();
  std::uint8_t* Header() { return header_; }
  const std::uint8_t* Header() const { return header_; }

  TBufferedFileOwner& Owner() const { return owner_; }
  const TBufferStats& Stats() const { return stats_; }
  std::size_t BufferCount() const { return poolSize_; }
  std::size_t Capacity() const { return capacity_; }
  std::int32_t Reserve() const { return reserve_; }
  // The pooled buffer of a block, or null; no statistics, no pin.
  TBuffer* PeekBuffer(std::int32_t blockNumber) const;
  // GetBuffer's answer for a pooled block from 1 to `blockCount` (the
  // file's GetBlockCount()), pinned and counted as GetBuffer counts it;
  // null for any other block, which GetBuffer then takes. Inline: a table
  // whose file type is known asks it first, without a call.
  TBuffer* PinPooled(std::int32_t blockNumber, std::int32_t blockCount) {
    if (blockNumber > blockCount) return nullptr;
    TBuffer* found = FindInPool(blockNumber);
    if (found != nullptr) PinFound(found);
    return found;
  }
  // PinPooled's hit for a caller that copies the block's data at once and
  // keeps nothing of it: the block becomes the most recently used and
  // counts as a hit, as there, and the pin such a copy would take and give
  // back straight after (its counts ending as they began) is left out.
  const TBuffer* TouchPooled(std::int32_t blockNumber, std::int32_t blockCount) {
    if (blockNumber > blockCount) return nullptr;
    TBuffer* found = FindInPool(blockNumber);
    if (found != nullptr) {
      MoveToHead(found);
      ++stats_.Hits;
    }
    return found;
  }
  // GetBuffer's read of a block the pool does not hold, for a forward walk
  // of `cursor`, into the cursor's `window` instead of the pool: the same
  // lock, change check and read-ahead window, no buffer loaded. False, with
  // nothing read, when the change check found the table changed (the caller
  // starts its operation again). A block the disk does not hold whole is
  // left out of the window (the caller takes GetBuffer then). With
  // `blocks` above 0 the window spans that many blocks (within the file)
  // instead of the file type's read-ahead.
  bool ReadKeptWindow(TCursorServices& cursor, std::int32_t blockNumber, TKeptWindow& window, std::int32_t blocks = 0);
  // Takes block `number` (from 1 to the block count) into the pool from
  // `image`, the file's bytes of it in a cursor's kept window or kept
  // records that are still current (KeptBlock, KeptRecord), as a read of
  // it would leave it: no read and no change check, which the kept copy
  // had. For files whose load copies the image unchanged (LoadCopiesData).
  // False, with nothing done, when the pool holds the block already.
  bool LoadKeptBlock(std::int32_t number, const std::uint8_t* image);
  // Block `number`'s data in a cursor's kept read window (TKeptWindow), or
  // null when the window does not hold the block or may be stale.
  const std::uint8_t* KeptBlock(const TKeptWindow& window, std::int32_t number) const {
    if (number < window.First || number > window.Last || window.PoolGeneration != bufferGeneration_ ||
        window.WriteGeneration != GetWriteGeneration()) {
      return nullptr;
    }
    const std::uint8_t* bytes = window.Held != nullptr ? window.Held : window.Bytes.data();
    return bytes + static_cast<std::size_t>(number - window.First) * window.BlockSize;
  }
  // The blocks `numbers` (ascending, none pooled, each from 1 to the block
  // count) copied from the file into `kept` under one change check and one
  // hold of the file, for a cursor that walks them next. False, with
  // nothing kept, when the check found the table changed (the caller starts
  // its operation again). For files whose load copies the image unchanged
  // (LoadCopiesData).
  bool ReadKeptRecords(TCursorServices& cursor, std::span<const std::int32_t> numbers, TKeptRecords& kept);
  // Whether a cursor's kept records hold any block and may still be used.
  bool KeptRecordsCurrent(const TKeptRecords& kept) const {
    return !kept.Numbers.empty() && kept.PoolGeneration == bufferGeneration_ &&
           kept.WriteGeneration == GetWriteGeneration();
  }
  // Block `number`'s data among a cursor's kept records, or null when they
  // do not hold it or may be stale.
  const std::uint8_t* KeptRecord(const TKeptRecords& kept, std::int32_t number) const {
    if (!KeptRecordsCurrent(kept)) return nullptr;
    if (kept.WalkAt < kept.Walk.size() && kept.Walk[kept.WalkAt] == number) {
      const std::uint32_t place = kept.WalkPlaces[kept.WalkAt++];
      if (place != TKeptRecords::kNoPlace) return kept.Bytes.data() + static_cast<std::size_t>(place) * kept.BlockSize;
      return nullptr;
    }
    const auto found = std::lower_bound(kept.Numbers.begin(), kept.Numbers.end(), number);
    if (found == kept.Numbers.end() || *found != number) return nullptr;
    return kept.Bytes.data() + static_cast<std::size_t>(found - kept.Numbers.begin()) * kept.BlockSize;
  }
  // Block numbers from the most to the least recently used.
  std::vector<std::int32_t> RecentlyUsedOrder() const;

  // The savepoint of one record write (TDataTable::BeginSavepoint). While
  // it is open, the first pin of a buffer that was already changed when it
  // began keeps a copy of that buffer; buffers loaded, made or first
  // changed since are told by their change stamps and block numbers; and
  // nothing is written to make room: the pool grows. Rolling back drops
  // what changed since, puts the copies back into the pool and the header
  // as it was. Ending it keeps everything.
  void BeginSavepoint();
  void EndSavepoint();
  // False when the pool was dropped meanwhile (a failed flush, a change
  // check): nothing is put back then.
  bool RollbackToSavepoint();
  bool InSavepoint() const { return savepoint_.Open; }
  // Outside a transaction, before a savepoint: a full pool with nothing
  // reusable is written out and trimmed, as the next block taken would
  // have made it.
  void MakeRoomBeforeSavepoint();

 protected:
  // The table files' opening: clears and reads the header, then raises
  // 12035 for another known format version, 12036 for an unknown one or a
  // signature digest that is neither the engine's nor the default one
  // (with `keepFaults`, keeps them instead: HeaderFault).
  void ReadAndCheckHeader(bool keepFaults = false);
  // RepairHeader's part for a version and signature the open kept: each is
  // logged through `fixed` as "Invalid <what> header version" or "...
  // signature"; unless verifying only, the header takes the current
  // version and, for a wrong signature, the engine's.
  void MendVersionAndSignature(const std::string& what, bool verifyOnly,
                               const std::function<void(const std::string&)>& fixed);
  // The pool size within a file type's limits: at most `sizeLimit` bytes
  // (each buffer's `dataSize` bytes of data plus its object of
  // `bufferObjectSize` bytes) and at most `countLimit` buffers, but at least
  // one. Asked by every trim: a type passes its own data size, without a
  // call through its type.
  static std::int32_t BufferCountWithin(std::uint32_t countLimit, std::uint32_t sizeLimit, std::size_t bufferObjectSize,
                                        std::uint32_t dataSize) {
    if (dataSize == 0) return static_cast<std::int32_t>(std::max<std::uint32_t>(countLimit, 1));
    const std::uint32_t bySize = sizeLimit / (dataSize + bufferObjectSize);
    return static_cast<std::int32_t>(std::max<std::uint32_t>(std::min(bySize, countLimit), 1));
  }
  // Flushes the file when the owner's session forces buffer flushes.
  void FlushIfForced();
  // Cuts the file at `size`, marks the owner written, then FlushIfForced.
  void CutFileAt(std::int64_t size);
  // The first `count` bytes of block `block` as the file holds them when its
  // blocks are `blockSize` bytes, deciphered; zeros past the file's end.
  void ReadBlockHead(std::uint32_t blockSize, std::int32_t block, std::uint8_t* bytes, std::size_t count);
  // What a header write changes in the header besides the pending flag:
  // the change counter (the data file also stamps the time).
  virtual void StampHeader();
  // Writes a header image (encrypted when the file's header is) at offset 0.
  void WriteHeaderImage(const std::uint8_t* source);

 private:
  friend class TBuffer;  // keeps reusableCount_ and lastStamp_

  // The version and signature faults the open kept.
  bool versionFault_ = false;
  bool signatureFault_ = false;

  TBuffer* FindInPool(std::int32_t blockNumber) const {
    if (blockNumber < 1) return nullptr;
    const auto group = static_cast<std::size_t>(blockNumber >> kGroupShift);
    if (group >= groups_.size() || !groups_[group]) return nullptr;
    return groups_[group]->Slots[static_cast<std::size_t>(blockNumber & (kGroupSlots - 1))];
  }
  // A hit's bookkeeping: the most recently used, counted, and pinned (Pin's
  // bookkeeping without its call: a pooled buffer, once pinned, is
  // reusable no longer).
  void PinFound(TBuffer* found) {
    // A page the open savepoint logs is kept already: one check, no search
    // of what it kept.
    if (savepoint_.Open && !found->undoLogged_) KeepForSavepoint(found);
    MoveToHead(found);
    ++stats_.Hits;
    if (found->Reusable()) --reusableCount_;
    ++found->pinCount_;
  }
  // Puts a buffer into the pool and at the head of the chain, the two
  // always together: a buffer is in both or in neither.
  TBuffer* Adopt(std::unique_ptr<TBuffer> buffer);
  // Takes a buffer out of the pool and the chain.
  std::unique_ptr<TBuffer> Release(TBuffer* buffer);
  // Moves a pooled buffer to block `number`'s slot (which must be free) and
  // the head of the chain, renumbered.
  void Rehome(TBuffer* buffer, std::int32_t number);
  // Block `number`'s slot in the pool, counted in its group: raises
  // "buffers corrupt" for block 0 or a slot already held.
  TBuffer*& ClaimSlot(std::int32_t number);
  // Empties block `number`'s slot; an emptied group is dropped, or kept
  // aside for the next claim when asked and none is.
  void FreeSlot(std::int32_t number, bool keepSpareGroup);
  // A buffer numbered for the block, in neither the pool nor the chain:
  // reused from the pool or new, readied for a load of the block from the
  // disk or as a new block past the file's end.
  enum class TReadyFor : std::uint8_t { Load, NewBlock };
  std::unique_ptr<TBuffer> TakeFreeBuffer(std::uint8_t indexNumber, std::int32_t blockNumber, TReadyFor use);
  // The first buffer from the tail of the chain that is neither dirty nor
  // pinned, or null.
  TBuffer* FindReusable();
  // Whether a full pool reuses a clean buffer rather than grow: always
  // outside a transaction, inside one once its clean buffers alone fill
  // the pool's limit.
  bool ReusesClean();
  // `chooser` (may be null) picks the blocks of the window besides the
  // asked one that are loaded.
  void ReadBuffers(std::int32_t count, int direction, std::int32_t blockNumber, std::uint8_t indexNumber,
                   TCursorServices* chooser = nullptr);
  // ReadBuffers of one block that the pool does not hold (a read without
  // read-ahead): the block's buffer, loaded and in the pool, not pinned.
  TBuffer* ReadOneBuffer(std::int32_t blockNumber, std::uint8_t indexNumber);
  // `length` bytes from `offset` into readBuffer_, zeros past a short read;
  // how many bytes the disk gave.
  std::int64_t ReadIntoWindow(std::int64_t offset, std::int64_t length);
  // A scan reads window after window: a small window's memory is kept for
  // the next one instead of being taken from the heap (and zeroed) anew.
  static constexpr std::size_t kKeptWindowBytes = 256 * 1024;
  void DropLargeWindow() noexcept;
  // Block `number`, not pooled, loaded from `image` into a buffer that
  // joins the pool: a full pool's least recently used reusable one, else a
  // free one.
  TBuffer* LoadBlock(std::int32_t number, std::uint8_t indexNumber, const std::uint8_t* image);
  bool InReadWindow(std::int32_t blockNumber);
  // A flush that fills gaps joins two runs of dirty blocks over a gap of up
  // to this many bytes: one write instead of two saves more than the copies
  // of the gap cost while it is short (a transaction's scattered small
  // records), and the gap mostly shares its pages with the runs anyway.
  static constexpr std::int64_t kFilledGapBytes = 2048;
  // How many blocks such a gap may hold.
  std::int32_t GapFillLimit();
  // TrimBuffers for a pool over its limit; its batch of pieces is a large
  // frame that the common trim, within the limit, does not set up.
  [[gnu::noinline]] void TrimBuffersTo(std::size_t limit);
  bool ShortReadAllowed() const;
  // A read of `done` bytes from the disk: counted, and refused when the
  // asked block was not `whole` on disk and nothing allows a short read.
  void CountDiskRead(bool whole, std::int64_t done);
  void LinkAtHead(TBuffer* buffer) {
    buffer->previous_ = nullptr;
    buffer->next_ = head_;
    if (head_ != nullptr) head_->previous_ = buffer;
    head_ = buffer;
    if (tail_ == nullptr) tail_ = buffer;
  }
  void Unlink(TBuffer* buffer) {
    if (buffer->passedOver_) {
      if (buffer == passedOverTop_) passedOverTop_ = buffer->next_;
      buffer->passedOver_ = false;
    }
    if (buffer->previous_ != nullptr) {
      buffer->previous_->next_ = buffer->next_;
    } else {
      head_ = buffer->next_;
    }
    if (buffer->next_ != nullptr) {
      buffer->next_->previous_ = buffer->previous_;
    } else {
      tail_ = buffer->previous_;
    }
    buffer->previous_ = nullptr;
    buffer->next_ = nullptr;
  }
  void MoveToHead(TBuffer* buffer) {
    if (buffer == head_) return;
    Unlink(buffer);
    LinkAtHead(buffer);
  }

  TBufferedFileOwner& owner_;
  std::vector<std::uint8_t> readBuffer_;
  // The blocks of a read-ahead window besides the asked one that it loads.
  std::vector<std::int32_t> windowBlocks_;
  std::int64_t windowStart_ = 0;
  std::int64_t windowLength_ = 0;
  TBuffer* head_ = nullptr;
  TBuffer* tail_ = nullptr;
  // The most recently used of the buffers at the tail of the chain that a
  // search for a reusable buffer passed over, all dirty or pinned, or null.
  // The next search starts above them: a transaction's changes, which fill
  // the tail, are looked at once instead of at every reuse. A buffer leaves
  // the run when it moves or leaves the chain, and when it becomes reusable
  // the run ends below it.
  TBuffer* passedOverTop_ = nullptr;
  // `buffer`, passed over, became reusable: it and the buffers above it
  // leave the run.
  void EndPassedOverAt(TBuffer* buffer);
  // Every buffer of the file by block number, in groups of slots made as
  // blocks are cached: a look-up is two indexings, and a walk meets the
  // buffers in block order, as flushes write them. A slot owns its buffer.
  static constexpr int kGroupShift = 9;
  static constexpr std::int32_t kGroupSlots = std::int32_t{1} << kGroupShift;
  struct TSlotGroup {
    // Beside the buffers, in block memory.
    static void* operator new(std::size_t size) { return AllocateBlockMemory(size); }
    static void operator delete(void* memory, std::size_t size) { FreeBlockMemory(memory, size); }
    std::array<TBuffer*, kGroupSlots> Slots{};
    std::int32_t Count = 0;
  };
  // Calls `visit(buffer)` for each pooled buffer in block order while it
  // answers true; false when a visit answered false. A visit may change
  // the pool: the walk reads each slot afresh. A group's walk ends at its
  // last buffer (a small table's few buffers cost no walk over the empty
  // slots behind them) unless a visit changed that group's buffers.
  template <class Visit>
  bool ForEachPooled(Visit&& visit) const {
    for (std::size_t group = 0; group < groups_.size(); ++group) {
      std::int32_t seen = 0;
      bool counted = true;
      for (std::size_t slot = 0; slot < static_cast<std::size_t>(kGroupSlots); ++slot) {
        const TSlotGroup* slots = groups_[group].get();
        if (slots == nullptr || (counted && seen == slots->Count)) break;
        TBuffer* buffer = slots->Slots[slot];
        if (buffer == nullptr) continue;
        ++seen;
        const std::int32_t before = slots->Count;
        if (!visit(buffer)) return false;
        if (groups_[group].get() != slots || slots->Count != before) counted = false;
      }
    }
    return true;
  }
  std::vector<std::unique_ptr<TSlotGroup>> groups_;
  struct TSavepoint {
    bool Open = false;
    // What a buffer's stamp, the pool's generation and the block count
    // were when it began.
    std::uint64_t Stamp = 0;
    std::uint64_t Generation = 0;
    std::int32_t BlockCount = 0;
    std::uint8_t Header[FileHeaderSize] = {};
    // Copies of changed buffers as they were; the first Kept are in use,
    // the rest wait for the next savepoint. A buffer that logs its changes
    // (Logged) has a copy of its shape alone: its old bytes are in the log.
    struct TKept {
      std::unique_ptr<TBuffer> Copy;
      TBuffer* Logged = nullptr;
      // The copy's block number, held here so that looking for a block
      // among the copies reads no copy.
      std::int32_t Block = 0;
    };
    std::vector<TKept> Copies;
    std::size_t Kept = 0;
    // The old bytes of logged buffers, range by range in the order they
    // changed: put back last to first, they leave each buffer as it was. A
    // range with a tail is a move: the `Tail` bytes after `Length` bytes
    // put in at `Offset` go back down over them (`Inserted`), or those
    // after bytes taken out there go back up and the bytes kept at `At`
    // return to the gap.
    struct TUndoRange {
      TBuffer* Buffer;
      std::uint32_t Offset;
      std::uint32_t Length;
      std::size_t At;  // in UndoBytes
      std::uint32_t Tail = 0;
      bool Inserted = false;
    };
    std::vector<TUndoRange> UndoRanges;
    // The old bytes, appended as they are logged: an area of its own, as a
    // vector's range insert costs more than the few bytes most changes
    // keep (a key count, an entry).
    struct TUndoBytes {
      std::unique_ptr<std::uint8_t[]> Area;
      std::size_t Size = 0;
      std::size_t Capacity = 0;
      const std::uint8_t* Data() const { return Area.get(); }
      void Append(const std::uint8_t* bytes, std::size_t count) {
        if (count == 0) return;
        if (Capacity - Size < count) Grow(count);
        std::memcpy(Area.get() + Size, bytes, count);
        Size += count;
      }
      // Room for `count` more bytes, the ones held kept.
      void Grow(std::size_t count);
    };
    TUndoBytes UndoBytes;
    // The blocks kept, once there are too many to look through.
    std::unordered_set<std::int32_t> KeptBlocks;
  };
  // Keeps a copy of a buffer changed before the savepoint began, at its
  // first pin since (before the pin: a failure pins nothing).
  void KeepForSavepoint(TBuffer* buffer);
  bool KeptInSavepoint(std::int32_t blockNumber) const;
  // Keeps bytes [from, to) of a logged buffer, about to change.
  void LogUndo(TBuffer& buffer, std::uint32_t from, std::uint32_t to);
  // Keeps a move of `tail` bytes of a logged buffer by `length` bytes, up
  // for bytes put in at `from`, down for bytes taken out there.
  void LogUndoShift(TBuffer& buffer, std::uint32_t from, std::uint32_t length, std::uint32_t tail, bool inserted);
  // Puts the logged buffers' old bytes back (true) or, unput, lets the
  // buffers go on without logging (false).
  void EndUndoLog(bool putBack);
  TSavepoint savepoint_;
  // Buffers set aside by FreeAllBuffers(true), not pooled, and emptied
  // slot groups for the next claims that need a group. A pool over a file
  // of many groups, read at random, empties a group and needs a new one
  // about as often: a few kept groups spare it most of their allocations
  // and zeroings (each group is a page of memory).
  std::vector<std::unique_ptr<TBuffer>> spares_;
  static constexpr std::size_t kSpareGroups = 8;
  std::array<std::unique_ptr<TSlotGroup>, kSpareGroups> spareGroups_;
  std::size_t spareGroupCount_ = 0;
  // A new, empty group, for a claim when no spare is left.
  [[gnu::noinline]] static std::unique_ptr<TSlotGroup> NewSlotGroup();
  std::size_t poolSize_ = 0;
  // Pooled buffers that are neither dirty nor pinned (kept by TBuffer).
  std::size_t reusableCount_ = 0;
  // The last change stamp handed to a buffer (TBuffer::ChangeStamp); the
  // high bits number the file.
  std::uint64_t lastStamp_ = 0;
  std::size_t capacity_ = 0;
  std::uint64_t bufferGeneration_ = 0;
  TBufferStats stats_;
  std::int32_t reserve_ = 1;
  std::uint8_t header_[FileHeaderSize] = {};
  // The image the last header write kept back from the file (HoldHeader).
  std::uint8_t heldHeader_[FileHeaderSize] = {};
  bool headerHeld_ = false;
};

inline void TBuffer::SetDirty(bool dirty) {
  const bool was = Reusable();
  dirty_ = dirty;
  changeStamp_ = ++owner_.lastStamp_;
  NoteReusable(was);
}

}  // namespace pictova::db
