#pragma once
// TBuffer: one cached block of a buffered file (a record, an index page or
// a BLOB block); TRecord, TPage and TBlock derive from it.
//
// The buffered file owns its buffers. A buffer handed out by
// TBufferedFile::GetBuffer is pinned: it is never reused, freed or written
// by a partial flush until its user unpins it. Whoever changes the data
// marks the buffer dirty (SetData does). The disk image of a block is
// GetBlockSize bytes; the data area is GetBlockDataSize bytes: subclasses
// with a block header override LoadFromBuffer and SaveToBuffer, and all of
// them encrypt in SaveToBuffer and decrypt in LoadFromBuffer when their
// table is encrypted.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "db/storage/block_memory.h"

namespace pictova::db {

class TBufferedFile;

class TBuffer {
 public:
  explicit TBuffer(TBufferedFile& owner);
  // The area sized as the owner's blocks but not zeroed: its old bytes
  // stay, as ClearForLoad may leave them.
  struct TUnzeroedArea {};
  TBuffer(TBufferedFile& owner, TUnzeroedArea);
  virtual ~TBuffer();
  // Buffers and their data live in block memory (block_memory.h).
  static void* operator new(std::size_t size) { return AllocateBlockMemory(size); }
  static void operator delete(void* memory, std::size_t size) { FreeBlockMemory(memory, size); }
  // A buffer of type T (constructed from the owner and an inline area)
  // whose first data area of `size` bytes shares the object's piece of
  // block memory: one allocation instead of two for each of the records a
  // transaction adds. Deleting or disposing of it frees the one piece.
  template <class T>
  static std::unique_ptr<TBuffer> NewWithData(TBufferedFile& owner, std::uint32_t size);
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;
  // Destroys the buffer as delete would, but puts its object's and its data
  // area's memory at `pieces` (room for two) for one FreeBlockMemoryPieces
  // call instead of freeing them one by one; gives how many it put there.
  static std::size_t Dispose(TBuffer* buffer, void** pieces);

  // Dirty flag, block number and the smaller of the two used sizes of data.
  virtual void Assign(const TBuffer& other);
  // Copies used-size bytes in and marks the buffer dirty.
  virtual void SetData(const void* bytes);
  virtual void GetData(void* bytes) const;
  // Zero-fills the data and clears the dirty flag; pages shape themselves
  // for the index number.
  virtual void Clear(std::uint8_t indexNumber = 0);
  // Readies a pooled buffer for LoadFromBuffer of a block of index
  // `indexNumber`: as Clear would, but a kind whose load writes every byte
  // it keeps may skip zeroing the area first.
  virtual void ClearForLoad(std::uint8_t indexNumber) { Clear(indexNumber); }
  // Readies a pooled buffer for a new block past the file's end: as Clear
  // would, but a kind that never reads its area past what it has filled
  // may skip zeroing it.
  virtual void ClearForNewBlock(std::uint8_t indexNumber) { Clear(indexNumber); }
  // The same for a buffer just made by its file's NewBuffer, whose area
  // reads as zeros already: a kind that needs no more than that skips the
  // second zeroing.
  virtual void ClearFreshForNewBlock(std::uint8_t indexNumber) { ClearForNewBlock(indexNumber); }
  // Whether a savepoint may log this buffer's changes range by range
  // instead of copying it whole (its kind tells the pool before every
  // change of its data, through BeforeChange).
  virtual bool LogsChanges() const { return false; }
  // Whether a savepoint that starts logging the buffer asks for all of its
  // lines at once: the write next moves bytes across much of it.
  virtual bool WarmWhenLogged() const { return true; }
  // The buffer's settings besides its data bytes (used size, dirty flag,
  // block number and what its kind keeps), as Assign would leave them.
  virtual void AssignShape(const TBuffer& other);
  // Block data size bytes from / to a disk image; both clear the dirty flag.
  virtual void LoadFromBuffer(const std::uint8_t* image);
  virtual void SaveToBuffer(std::uint8_t* image);
  virtual bool SameAs(const TBuffer& other) const;
  virtual bool SameData(const void* bytes) const;

  TBufferedFile& Owner() const { return owner_; }
  std::int32_t BlockNumber() const { return blockNumber_; }
  void SetBufferNumber(std::int32_t number) { blockNumber_ = number; }
  bool Dirty() const { return dirty_; }
  // Inline (buffered_file.h): loads and page appends take it for every
  // record or key.
  inline void SetDirty(bool dirty);
  // Drawn anew from the owner file's sequence at every SetDirty, which
  // every change of the data (and every load or save) ends with: no two
  // buffer states of the process share a stamp, so what is derived from a
  // buffer's data stays good while its stamp stands.
  std::uint64_t ChangeStamp() const { return changeStamp_; }
  std::uint16_t PinCount() const { return pinCount_; }
  void Pin() {
    const bool was = Reusable();
    ++pinCount_;
    NoteReusable(was);
  }
  void Unpin() {
    if (pinCount_ == 0) return;
    const bool was = Reusable();
    --pinCount_;
    NoteReusable(was);
  }
  bool Pinned() const { return pinCount_ > 0; }
  // Neither dirty nor pinned: the pool may reuse or free it. A buffer a
  // savepoint logs stays until the savepoint ends, whatever it holds: its
  // log names it.
  bool Reusable() const { return !dirty_ && pinCount_ == 0 && !undoLogged_; }

  std::uint8_t* Data() { return data_; }
  const std::uint8_t* Data() const { return data_; }
  std::uint32_t UsedSize() const { return usedSize_; }
  void SetUsedSize(std::uint32_t size) { usedSize_ = size; }
  std::uint32_t AllocatedSize() const { return allocatedSize_; }
  // Grows the area (zero-filled) or, for 0, zeroes it and keeps its storage
  // for the next fill; used size follows.
  void SetDataSize(std::uint32_t size);
  // Room for `size` bytes of data, so that growing up to it moves nothing.
  void ReserveData(std::uint32_t size) { GrowData(size); }

 private:
  friend class TBufferedFile;

  // Keeps the pool's count of reusable buffers current, so that a pool
  // with none (a transaction's) is known at once, without a walk.
  void NoteReusable(bool was) {
    if (pooled_ && was != Reusable()) CountReusable(!was);
  }
  void CountReusable(bool reusable);
  void LogOldBytes(std::uint32_t from, std::uint32_t to);
  void LogShift(std::uint32_t from, std::uint32_t length, std::uint32_t tail, bool inserted);
  // Grows the data area to `size` bytes (zero-filled), used size unchanged.
  void GrowData(std::uint32_t size);
  // The owned data area, if any, goes back to block memory.
  void FreeData();

 protected:
  // Called before bytes [from, to) of the data change: while the owner's
  // savepoint logs this buffer, their old bytes go to its log.
  void BeforeChange(std::uint32_t from, std::uint32_t to) {
    if (undoLogged_) LogOldBytes(from, to);
  }
  void BeforeWholeChange() { BeforeChange(0, allocatedSize_); }
  // Called before `length` bytes are put in at `from` (`inserted`) or taken
  // out there, the `tail` bytes after them moving up or down to make or
  // close the gap: the log keeps the move, and the bytes taken out or
  // moved over, rather than every byte that moves.
  void BeforeShift(std::uint32_t from, std::uint32_t length, std::uint32_t tail, bool inserted) {
    if (undoLogged_) LogShift(from, length, tail, inserted);
  }
  // LoadFromBuffer for a data size the caller knows.
  void LoadBytes(const std::uint8_t* image, std::uint32_t size);
  // The data area starts as `area` (`size` bytes, zeroed here), which the
  // object's own piece holds: it is never freed on its own.
  TBuffer(TBufferedFile& owner, std::uint8_t* area, std::uint32_t size);

 private:
  // A pool's buffer count comes from its memory budget over the data size
  // plus this object's size: the data area is a bare pointer and its size,
  // not a vector, so that a budget holds as many buffers as it can.
  TBufferedFile& owner_;
  bool dirty_ = false;
  bool pooled_ : 1 = false;  // in the owner's pool and chain
  // In the run at the tail of the chain that the last search for a
  // reusable buffer found neither clean nor free (TBufferedFile).
  bool passedOver_ : 1 = false;
  // The owner's open savepoint logs the old bytes of every change instead
  // of holding a whole copy.
  bool undoLogged_ : 1 = false;
  std::uint16_t pinCount_ = 0;
  std::int32_t blockNumber_ = 0;
  std::uint8_t* data_ = nullptr;  // block memory of allocatedSize_ bytes
  std::uint32_t allocatedSize_ : 31 = 0;
  std::uint32_t inlineData_ : 1 = 0;  // data_ lies in the object's piece
  std::uint32_t usedSize_ = 0;
  std::uint64_t changeStamp_ = 0;
  TBuffer* previous_ = nullptr;  // towards the most recently used
  TBuffer* next_ = nullptr;      // towards the least recently used
};

template <class T>
std::unique_ptr<TBuffer> TBuffer::NewWithData(TBufferedFile& owner, std::uint32_t size) {
  constexpr std::size_t objectBytes = (sizeof(T) + 15) / 16 * 16;
  // The piece is freed by the object's operator delete, which knows only
  // the object's size: it must be a piece that size alone frees.
  if (size == 0 || objectBytes + size > kLargestBlockPiece) return std::unique_ptr<TBuffer>(new T(owner));
  void* piece = AllocateBlockMemory(objectBytes + size);
  try {
    return std::unique_ptr<TBuffer>(::new (piece) T(owner, static_cast<std::uint8_t*>(piece) + objectBytes, size));
  } catch (...) {
    FreeBlockMemory(piece, objectBytes + size);
    throw;
  }
}

}  // namespace pictova::db
