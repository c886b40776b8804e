// BLOB access: opening a BLOB value of a record buffer into memory, reading,
// writing and truncating it, giving it back, and writing changed values
// back as block chains when a record is written.
//
// A BLOB slot holds the first block of the value's chain and the owner
// stamp written into every block of it; while the value is open in a
// buffer, the slot holds the open BLOB's handle as a negative number. A
// chain is trusted only block by block: each must carry the slot's stamp,
// lie within the file and be linked forward, and no chain is followed
// further than the file has blocks.

#include <algorithm>
#include <limits>

#include "db/core/expressions/exp_token.h"
#include "db/cursor/cursor_internal.h"
#include "db/storage/blob_buffer.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

// Bytes 1 to 4 of a slot hold the chain's first block, or the negated handle while the value is
// open; ReleaseBlob sets byte 0 to whether a chain exists.
std::int32_t SlotValue(const std::uint8_t* slot) { return LoadInt32(slot + 1); }
// Bytes 5 to 8 of a slot hold the owner stamp that every block of the chain must carry.
std::int32_t SlotStamp(const std::uint8_t* slot) { return LoadInt32(slot + 5); }

}  // namespace

// Raises errInvalidBlobField for a field that is not a BLOB. It returns the table's own descriptor
// whenever TableField finds one, because OpenBlob and ReadBlobValue keep a pointer to the result
// in the buffer.
const TFieldDescriptor& TDataCursor::BlobField(int field, bool tableField) {
  const TFieldDescriptor& descriptor = tableField ? GetTableFieldDescriptor(field) : GetFieldDescriptor(field);
  if (descriptor.DataType() != fldBlob) Raise(errInvalidBlobField, descriptor.Name());
  // The table's own descriptor outlives any list the cursor is given.
  const TFieldDescriptor* own = TableField(descriptor.FieldNumber());
  return own != nullptr ? *own : descriptor;
}

// Linear search of the open BLOBs by handle; null when none matches.
TDataCursor::TOpenBlob* TDataCursor::FindBlob(std::int32_t handle) {
  for (auto& blob : blobs_) {
    if (blob->Handle == handle) return blob.get();
  }
  return nullptr;
}

// Only a negative slot value names an open BLOB: slot -7 gives handle 7. The minimum int32 is
// refused because its negation overflows, and a value of zero or more is a block number, so null
// is returned.
TDataCursor::TOpenBlob* TDataCursor::FindBlobOfSlot(std::int32_t slotValue) {
  if (slotValue >= 0 || slotValue == std::numeric_limits<std::int32_t>::min()) return nullptr;
  return FindBlob(-slotValue);
}

// Like FindBlobOfSlot, but raises errInvalidBlobHandle instead of returning null, so callers can
// work on the result directly.
TDataCursor::TOpenBlob& TDataCursor::OpenBlobOf(std::int32_t slotValue) {
  TOpenBlob* blob = FindBlobOfSlot(slotValue);
  if (blob == nullptr) Raise(errInvalidBlobHandle);
  return *blob;
}

TBlobBuffer& TDataCursor::CheckBlobHandle(std::int32_t slotValue) { return *OpenBlobOf(slotValue).Buffer; }

// Gives the index in blobs_ of the BLOB with this handle. When nothing matches, `position` is left
// untouched and false is returned.
bool TDataCursor::FindBlobBuffer(std::int32_t handle, int& position) {
  for (std::size_t i = 0; i < blobs_.size(); ++i) {
    if (blobs_[i]->Handle == handle) {
      position = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

TDataCursor::TOpenBlob& TDataCursor::OpenedBlob(int field, std::uint8_t* record, bool tableField) {
  const TFieldDescriptor& descriptor = BlobField(field, tableField);
  return OpenBlobOf(SlotValue(FieldSlot(descriptor, record)));
}

// Puts the negated handle into the slot. The last argument is true exactly when the buffer holds
// no bytes, so it follows every write or truncation.
void TDataCursor::StoreBlobHandle(const TFieldDescriptor& field, std::uint8_t* record, const TOpenBlob& blob) {
  const std::int32_t value = -blob.Handle;
  WriteFieldValue(field, record, &value, blob.Buffer->Size() == 0);
}

// Only restores the slot. The caller still has to take the BLOB out of blobs_ with EraseBlob.
void TDataCursor::ReleaseBlob(TOpenBlob& blob, std::uint8_t* slot) {
  // The slot gets the chain back, with the stamp its blocks carry.
  StoreInt32(slot + 1, blob.Buffer->FirstBlock);
  StoreInt32(slot + 5, blob.Buffer->BlobID);
  slot[0] = blob.Buffer->FirstBlock > 0 ? 1 : 0;
}

// Destroys the TOpenBlob and its buffer, so references to it must not be used afterwards.
void TDataCursor::EraseBlob(std::int32_t handle) {
  blobs_.erase(std::remove_if(blobs_.begin(), blobs_.end(),
                              [&](const std::unique_ptr<TOpenBlob>& blob) { return blob->Handle == handle; }),
               blobs_.end());
}

// Ceiling division by the data bytes per block. With 1000 data bytes per block, 2500 bytes need 3
// blocks. A non-positive count, or a header that fills the whole block, gives 0.
std::int32_t TDataCursor::BlobBlocksForSize(std::int64_t count) {
  const std::int64_t dataSize = static_cast<std::int64_t>(table_->GetBlobBlockSize()) - BlobBlockHeaderSize;
  if (count <= 0 || dataSize <= 0) return 0;
  return static_cast<std::int32_t>((count + dataSize - 1) / dataSize);
}

// Loading.

bool TDataCursor::LoadBlob(TOpenBlob& blob) {
  // Returns false when a fetch fails or a block lacks the buffer's stamp, which callers take to
  // mean the record's BLOB was rewritten. Structural damage raises instead.
  TBlobBuffer& buffer = *blob.Buffer;
  const std::int32_t first = buffer.FirstBlock;
  // A first block of 0 is the empty value: nothing is read.
  if (first == 0) {
    buffer.SetSize(0);
    buffer.Modified = false;
    return true;
  }
  const std::int32_t blockCount = table_->GetBlobBlockCount();
  const std::int32_t dataSize = static_cast<std::int32_t>(table_->GetBlobBlockSize()) - BlobBlockHeaderSize;
  if (first < 0 || first > blockCount || dataSize <= 0) Raise(errBlobBuffersCorrupt);
  TPinnedBlock block(*this);
  // Fetch announces how many blocks will follow for read-ahead; only one is known before the size
  // is read.
  if (!block.Fetch(first, 1)) return false;
  if (block->GetOwnerRecord() != buffer.BlobID) return false;
  const std::int32_t total = block->GetBlobSize();
  // An empty value has no first block: a first block holding nothing is a
  // free one a damaged reference leads to, and the next write may take it.
  if (total <= 0 || static_cast<std::int64_t>(total) > static_cast<std::int64_t>(blockCount) * dataSize) {
    Raise(errBlobBuffersCorrupt);
  }
  buffer.SetSize(total);
  std::int32_t done = 0;
  std::int32_t visited = 1;
  for (;;) {
    // A block pinned more than once here is taken as a sign of a damaged chain.
    if (block->PinCount() > 1) Raise(errBlobBuffersCorrupt);
    // Each block gives at most dataSize bytes. With a total of 2500 and 1000 per block, the reads
    // are 1000, 1000 and 500.
    const std::int32_t wanted = std::min(dataSize, total - done);
    const std::int32_t copied = wanted > 0 ? block->ReadData(0, wanted, buffer.Data() + done) : 0;
    done += copied;
    const std::int32_t next = block->GetNextBlock();
    // The next link is range-checked even on the last block, before the loop can stop.
    if (next < 0 || next > blockCount) Raise(errBlobBuffersCorrupt);
    if (done >= total) break;
    // The chain ended, or a block yielded nothing, while bytes are still missing.
    if (next == 0 || copied == 0) Raise(errEndOfBlob);
    // The walk never visits more blocks than the file has, so a cyclic chain cannot loop forever.
    if (++visited > blockCount) Raise(errBlobBuffersCorrupt);
    // Announces the blocks still needed, so the fetch can read ahead.
    if (!block.Fetch(next, BlobBlocksForSize(total - done))) return false;
    if (block->GetOwnerRecord() != buffer.BlobID) return false;
  }
  block.Release();
  blobBlocksAhead_ = 0;
  buffer.Modified = false;
  // The value is kept compressed on disk. Modified is cleared again after decompressing, so the
  // loaded value counts as unchanged.
  if (buffer.Field->CompressionLevel() > 0) {
    buffer.Decompress(Engine());
    buffer.Modified = false;
  }
  return true;
}

void TDataCursor::OpenBlob(int field, std::uint8_t* record, bool tableField, std::uint8_t mode, bool temporary,
                           std::int32_t& size) {
  // size is reset first, so it stays 0 if a raise leaves the function early.
  size = 0;
  const TFieldDescriptor& descriptor = BlobField(field, tableField);
  std::uint8_t* slot = FieldSlot(descriptor, record);
  const std::int32_t value = SlotValue(slot);
  // Already open in this record buffer: the open value is shared rather than loaded again.
  if (value < 0) {
    TOpenBlob* open = FindBlobOfSlot(value);
    if (open == nullptr) Raise(errInvalidBlobOffset);
    // A non-temporary open for writing takes over a temporary buffer by clearing its flag, without
    // adding a reference. Every other reopen adds one.
    if (mode == bomWrite && open->Buffer->Temporary && !temporary) {
      open->Buffer->Temporary = false;
    } else {
      open->Buffer->AddRef();
    }
    size = open->Buffer->Size();
    return;
  }
  // The number of BLOBs open at once is capped at MaxOpenBlobs.
  if (static_cast<int>(blobs_.size()) >= MaxOpenBlobs) Raise(errTooManyBlobs);
  auto blob = std::make_unique<TOpenBlob>();
  blob->Buffer = std::make_unique<TBlobBuffer>(this);
  TBlobBuffer& buffer = *blob->Buffer;
  buffer.Field = &descriptor;
  buffer.FirstBlock = value;
  buffer.RecordNumber = GetRecordNumberWord(record);
  buffer.OpenMode = mode;
  buffer.Temporary = temporary;
  buffer.BlobID = SlotStamp(slot);
  // Allows one reload. If the stamp still does not match after re-reading the record, the buffers
  // count as corrupt.
  Operation([&] {
    for (int attempt = 0;; ++attempt) {
      if (LoadBlob(*blob)) break;
      if (attempt > 0) Raise(errBlobBuffersCorrupt);
      // Another session rewrote the record's BLOB: take the record's slot
      // as it is now.
      ReadLockAndCheckChanges();
      // The record is re-read by number. It must still exist, not be deleted and carry the same
      // record ID, or errRecordChanged is raised.
      std::vector<std::uint8_t> now(recordSize_, 0);
      if (buffer.RecordNumber < 1 || buffer.RecordNumber > table_->GetRecordSlotCount() ||
          !FetchRecord(buffer.RecordNumber, rdNone, now.data()) || now[0] == rsDeleted ||
          GetRecordID(now.data()) != GetRecordID(record)) {
        Raise(errRecordChanged);
      }
      const std::uint8_t* fresh = FieldSlot(descriptor, now.data());
      // Copies the fresh first block and stamp (8 bytes) into the caller's slot, so the record
      // buffer follows the rewritten chain.
      std::memcpy(slot + 1, fresh + 1, 8);
      buffer.FirstBlock = SlotValue(slot);
      buffer.BlobID = SlotStamp(slot);
    }
  });
  // LoadedStamp keeps the stamp the on-disk chain carries. WriteBlobChain uses it to tell the old
  // chain's blocks from others after AssignBlobOwners gives the buffer a new stamp.
  blob->LoadedStamp = buffer.BlobID;
  // Handles start at 1 and wrap back to 1 after reaching the int32 maximum, so they stay positive
  // and their negation always fits a slot.
  blob->Handle = ++nextBlobHandle_;
  if (nextBlobHandle_ >= 0x7FFFFFFF) nextBlobHandle_ = 0;
  buffer.AddRef();
  size = buffer.Size();
  // Text-indexed fields keep a copy of the loaded value.
  if (IsTextIndexedField(descriptor.FieldNumber())) buffer.SaveOriginal();
  blobs_.push_back(std::move(blob));
  // The slot is switched to the negated handle only after the BLOB is in blobs_, so a raise during
  // loading leaves it holding the chain.
  StoreBlobHandle(descriptor, record, *blobs_.back());
}

// Reading and changing an open value.

std::int32_t TDataCursor::ReadBlob(int field, std::uint8_t* record, bool tableField, std::int32_t count,
                                   void* destination, std::int32_t offset) {
  TBlobBuffer& buffer = *OpenedBlob(field, record, tableField).Buffer;
  // Reading past the end is not an error, it returns 0. With size 10, offset 8 and count 5, two
  // bytes are copied.
  if (offset < 0 || count < 0) Raise(errInvalidBlobOffset);
  if (offset >= buffer.Size()) return 0;
  const std::int32_t copied = std::min(count, buffer.Size() - offset);
  std::memcpy(destination, buffer.Data() + offset, static_cast<std::size_t>(copied));
  return copied;
}

void TDataCursor::WriteBlob(int field, std::uint8_t* record, bool tableField, std::int32_t count, const void* source,
                            std::int32_t offset) {
  const TFieldDescriptor& descriptor = BlobField(field, tableField);
  TOpenBlob& blob = OpenBlobOf(SlotValue(FieldSlot(descriptor, record)));
  TBlobBuffer& buffer = *blob.Buffer;
  // A BLOB not opened for writing is left unchanged without any error.
  if (buffer.OpenMode != bomWrite) return;
  // offset + count is summed in 64 bits, so a value cannot grow past the int32 maximum.
  if (offset < 0 || count < 0 || static_cast<std::int64_t>(offset) + count > 0x7FFFFFFF) {
    Raise(errInvalidBlobOffset);
  }
  buffer.Modified = true;
  buffer.Write(offset, count, source);
  // The handle is stored again so the slot's empty flag follows the new size.
  StoreBlobHandle(descriptor, record, blob);
}

void TDataCursor::TruncateBlob(int field, std::uint8_t* record, bool tableField, std::int32_t size) {
  const TFieldDescriptor& descriptor = BlobField(field, tableField);
  TOpenBlob& blob = OpenBlobOf(SlotValue(FieldSlot(descriptor, record)));
  // As with WriteBlob, a value not opened for writing is silently left as it is.
  if (blob.Buffer->OpenMode != bomWrite) return;
  if (size < 0) Raise(errInvalidBlobOffset);
  blob.Buffer->Modified = true;
  blob.Buffer->SetSize(size);
  StoreBlobHandle(descriptor, record, blob);
}

std::int32_t TDataCursor::GetBlobSize(int field, std::uint8_t* record, bool tableField) {
  return OpenedBlob(field, record, tableField).Buffer->Size();
}

void TDataCursor::FreeBlob(int field, std::uint8_t* record, bool tableField) {
  const TFieldDescriptor& descriptor = BlobField(field, tableField);
  std::uint8_t* slot = FieldSlot(descriptor, record);
  TOpenBlob& blob = OpenBlobOf(SlotValue(slot));
  // Drops one reference. The slot gets its chain back only when the last one goes, and changes not
  // yet written by WriteBlobChain are then lost with the buffer.
  blob.Buffer->Release();
  if (blob.Buffer->OpenCount() > 0) return;
  ReleaseBlob(blob, slot);
  EraseBlob(blob.Handle);
}

// Ignores reference counts: each BLOB open in the record's slots is closed, unless it holds
// changes and is not temporary. Those stay open.
void TDataCursor::FreeRecordBlobs(std::uint8_t* record) {
  for (int position = 1; position <= static_cast<int>(fields_.size()); ++position) {
    const TFieldDescriptor& field = *fields_[static_cast<std::size_t>(position - 1)];
    if (field.DataType() != fldBlob || field.Calculated()) continue;
    std::uint8_t* slot = FieldSlot(field, record);
    const std::int32_t value = SlotValue(slot);
    TOpenBlob* blob = FindBlobOfSlot(value);
    if (blob == nullptr || (blob->Buffer->Modified && !blob->Buffer->Temporary)) continue;
    ReleaseBlob(*blob, slot);
    EraseBlob(blob->Handle);
  }
}

// Drops the buffers without touching any record slot: all of them, or only the temporary ones.
void TDataCursor::FreeAllBlobs(bool all) {
  if (blobs_.empty()) return;
  blobs_.erase(std::remove_if(blobs_.begin(), blobs_.end(),
                              [&](const std::unique_ptr<TOpenBlob>& blob) { return all || blob->Buffer->Temporary; }),
               blobs_.end());
}

// Opens every stored BLOB field of the record with mode bomRecord. ForEachOpenBlobOf leaves such
// BLOBs out when writing back.
void TDataCursor::OpenRecordBlobs(std::uint8_t* record, bool tableField) {
  const int count = tableField ? table_->GetFieldCount() : static_cast<int>(fields_.size());
  for (int field = 1; field <= count; ++field) {
    const TFieldDescriptor& descriptor = tableField ? GetTableFieldDescriptor(field) : FieldByNumber(field);
    if (descriptor.DataType() != fldBlob || descriptor.Calculated()) continue;
    std::int32_t size = 0;
    OpenBlob(field, record, tableField, bomRecord, false, size);
  }
}

// Frees one reference of each BLOB field whose slot holds a handle.
void TDataCursor::ReleaseRecordBlobs(std::uint8_t* record, bool tableField) {
  const int count = tableField ? table_->GetFieldCount() : static_cast<int>(fields_.size());
  for (int field = 1; field <= count; ++field) {
    const TFieldDescriptor& descriptor = tableField ? GetTableFieldDescriptor(field) : FieldByNumber(field);
    if (descriptor.DataType() != fldBlob || descriptor.Calculated()) continue;
    if (SlotValue(FieldSlot(descriptor, record)) < 0) FreeBlob(field, record, tableField);
  }
}

std::int32_t TDataCursor::GetBlobOwner(int field, const std::uint8_t* record, bool tableField) {
  const TFieldDescriptor& descriptor = BlobField(field, tableField);
  return SlotStamp(FieldSlot(descriptor, record));
}

// Writes only the slot's stamp. An open buffer of this field keeps its own BlobID.
void TDataCursor::SetBlobOwner(int field, std::uint8_t* record, bool tableField, std::int32_t stamp) {
  const TFieldDescriptor& descriptor = BlobField(field, tableField);
  StoreInt32(FieldSlot(descriptor, record) + 5, stamp);
}

// Writing back. Only the BLOBs whose handles the record holds are its own.

// Calls `visit(blob, slot)` for each BLOB the record's slots hold open,
// except those opened for the record buffer alone; with `modifiedOnly`
// just the changed ones.
template <class Visit>
void TDataCursor::ForEachOpenBlobOf(std::uint8_t* record, bool modifiedOnly, Visit&& visit) {
  // The callback's true result lets the walk go on through every BLOB field.
  ForEachBlobField([&](const TFieldDescriptor& field) {
    std::uint8_t* slot = FieldSlot(field, record);
    TOpenBlob* blob = FindBlobOfSlot(SlotValue(slot));
    if (blob != nullptr && blob->Buffer->OpenMode != bomRecord && (!modifiedOnly || blob->Buffer->Modified)) {
      visit(*blob, slot);
    }
    return true;
  });
}

// Gives each open BLOB's chain back to its slot, but the buffers stay in blobs_.
void TDataCursor::StoreBlobHandles(std::uint8_t* record, bool /*tableField*/) {
  ForEachOpenBlobOf(record, false, [&](TOpenBlob& blob, std::uint8_t* slot) { ReleaseBlob(blob, slot); });
}

// Each changed BLOB gets a fresh stamp from the table's auto-increment counter, in both buffer and
// slot. LoadedStamp keeps the old stamp, so a later WriteBlobChain still recognises the old
// blocks.
void TDataCursor::AssignBlobOwners(std::uint8_t* record, bool /*tableField*/) {
  ForEachOpenBlobOf(record, true, [&](TOpenBlob& blob, std::uint8_t* slot) {
    const std::int32_t stamp = table_->TakeNextAutoIncValue();
    blob.Buffer->BlobID = stamp;
    StoreInt32(slot + 5, stamp);
  });
}

// Writes each changed BLOB's chain and reports whether there was any.
bool TDataCursor::WriteModifiedBlobs(std::uint8_t* record) {
  bool written = false;
  ForEachOpenBlobOf(record, true, [&](TOpenBlob& blob, std::uint8_t*) {
    WriteBlobChain(blob);
    written = true;
  });
  return written;
}

// Stores the announced count before the table fetch, which can read it for read-ahead.
bool TDataCursor::GetBlobBlock(std::int32_t number, bool readAhead, std::int32_t announced, TBlock*& block) {
  blobBlocksAhead_ = announced;
  return table_->GetBlobBlock(this, number, readAhead, block);
}

void TDataCursor::ReleaseBlobBlock(TBlock* block) { table_->ReleaseBlobBlock(block); }

// Takes the head of the free-block list. A head one past the last block means the list is empty
// and the file grows by one block.
std::int32_t TDataCursor::NewBlobBlock(TBlock*& block) {
  const std::int32_t head = table_->GetFreeBlobBlock();
  const std::int32_t count = table_->GetBlobBlockCount();
  // For example, with 10 blocks, a head of 11 is a new block and 12 raises.
  if (head < 1 || head > count + 1) Raise(errBlobBuffersCorrupt);
  TBlock* taken = nullptr;
  if (!table_->GetBlobBlock(this, head, false, taken)) Raise(errBlobBuffersCorrupt);
  if (head <= count) {
    // Only a free block may be taken: a value's block would be overwritten.
    const std::int32_t next = taken->GetNextBlock();
    // A next link pointing back to the head would leave it on the list after being handed out.
    if (next < 0 || next > count || next == head || !IsTakableBlobBlock(*taken)) {
      table_->ReleaseBlobBlock(taken);
      Raise(errBlobBuffersCorrupt);
    }
    table_->SetFreeBlobBlock(next);
  } else {
    table_->SetFreeBlobBlock(0);
  }
  // Cleared and marked dirty, so no earlier content reaches the file under the new owner.
  taken->Clear();
  taken->SetDirty(true);
  block = taken;
  return head;
}

// Pushes the block onto the front of the free list. When the list is empty (head one past the last
// block), the block's next is set to 0 so the list ends there.
void TDataCursor::FreeBlobBlock(TBlock& block) {
  const std::int32_t head = table_->GetFreeBlobBlock();
  const bool empty = head == table_->GetBlobBlockCount() + 1;
  block.SetNextBlock(empty ? 0 : head);
  MarkBlobBlockFree(block);
  table_->SetFreeBlobBlock(block.BlockNumber());
}

// A value's every block holds data, so a block that holds none, links back
// to none and carries no identifier is free, and no value's block looks so.
void TDataCursor::MarkBlobBlockFree(TBlock& block) {
  block.SetPrevBlock(0);
  block.SetUsedSize(0);
  block.SetBlobSize(0);
  block.SetBlobID(0);
  block.SetDirty(true);
}

// All four fields must be zero; MarkBlobBlockFree sets exactly these.
bool TDataCursor::IsFreeBlobBlock(const TBlock& block) {
  return block.GetPrevBlock() == 0 && block.GetUsedSize() == 0 && block.GetBlobSize() == 0 && block.GetBlobID() == 0;
}

// Earlier builds freed a block by its links alone (prev 0), leaving its sizes
// and identifier: their files' free blocks are judged by that much.
bool TDataCursor::IsTakableBlobBlock(const TBlock& block) {
  return table_->BlobFile().FreeBlocksMarked() ? IsFreeBlobBlock(block) : block.GetPrevBlock() == 0;
}

// Walks from `first` and frees blocks for as long as they carry `stamp`.
void TDataCursor::FreeBlobChain(std::int32_t first, std::int32_t stamp) {
  const std::int32_t count = table_->GetBlobBlockCount();
  std::int32_t number = first;
  std::int32_t visited = 0;
  while (number != 0) {
    // No more blocks than the file has are visited, so a cycle raises rather than looping.
    if (number < 0 || number > count || ++visited > count) Raise(errBlobBuffersCorrupt);
    TPinnedBlock block(*this);
    if (!block.Fetch(number, 1)) Raise(errBlobBuffersCorrupt);
    // A block that no longer carries the chain's stamp belongs to someone
    // else: the chain ends before it.
    if (block->GetOwnerRecord() != stamp) break;
    // The next link is read before freeing, since FreeBlobBlock overwrites it with the free list's
    // head.
    const std::int32_t next = block->GetNextBlock();
    FreeBlobBlock(*block);
    number = next;
  }
}

// Writes the buffer into blocks under buffer.BlobID, reusing the old chain's blocks while they
// carry LoadedStamp and taking free blocks after that. The slot itself is updated later by
// ReleaseBlob.
void TDataCursor::WriteBlobChain(TOpenBlob& blob) {
  TBlobBuffer& buffer = *blob.Buffer;
  const std::int32_t stamp = buffer.BlobID;
  const std::int32_t oldStamp = blob.LoadedStamp;
  const std::int32_t dataSize = static_cast<std::int32_t>(table_->GetBlobBlockSize()) - BlobBlockHeaderSize;
  if (buffer.Size() == 0) {
    if (buffer.FirstBlock > 0) {
      // The first block goes first: freed, it carries no stamp, so that a
      // reader of the old slot sees the value as rewritten. The blocks
      // after it still carry the old stamp.
      TPinnedBlock first(*this);
      if (first.Fetch(buffer.FirstBlock, 1) && first->GetOwnerRecord() == oldStamp) {
        const std::int32_t next = first->GetNextBlock();
        FreeBlobBlock(*first);
        first.Release();
        if (next != 0) FreeBlobChain(next, oldStamp);
      }
    }
    // An empty value has no chain, whether or not the old one could be freed.
    buffer.FirstBlock = 0;
    buffer.Modified = false;
    blob.LoadedStamp = stamp;
    return;
  }
  std::vector<std::uint8_t> packed;
  const std::uint8_t* payload = buffer.Data();
  std::int32_t total = buffer.Size();
  // With compression on, the packed bytes are what the chain stores, and the first block records
  // their length.
  if (buffer.Field->CompressionLevel() > 0) {
    Engine().Compress(buffer.Data(), static_cast<std::uint32_t>(buffer.Size()), buffer.Field->CompressionLevel(),
                      packed);
    // The packed size must fit the int32 size kept in the first block.
    if (packed.size() > 0x7FFFFFFFu) Raise(errCompress);
    payload = packed.data();
    total = static_cast<std::int32_t>(packed.size());
  }
  const std::int32_t count = table_->GetBlobBlockCount();
  // The old chain's next block, when it is still the chain's own.
  const auto oldNext = [&](const TBlock& block) -> std::int32_t {
    const std::int32_t next = block.GetNextBlock();
    if (next < 1 || next > table_->GetBlobBlockCount()) return 0;
    TPinnedBlock probe(*this);
    if (!probe.Fetch(next, 1) || probe->GetOwnerRecord() != oldStamp) return 0;
    return next;
  };
  TPinnedBlock block(*this);
  std::int32_t number = 0;
  std::int32_t reuse = 0;
  // The old first block is reused only if it still carries the old stamp; otherwise the chain
  // starts in a newly taken block.
  if (buffer.FirstBlock > 0 && buffer.FirstBlock <= count) {
    TPinnedBlock first(*this);
    if (first.Fetch(buffer.FirstBlock, 1) && first->GetOwnerRecord() == oldStamp) number = buffer.FirstBlock;
  }
  if (number != 0) {
    if (!block.Fetch(number, BlobBlocksForSize(total))) Raise(errBlobBuffersCorrupt);
    reuse = oldNext(*block);
  } else {
    TBlock* fresh = nullptr;
    number = NewBlobBlock(fresh);
    block.Adopt(fresh);
  }
  const std::int32_t firstNumber = number;
  block->SetPrevBlock(0);
  // Only the first block carries the total size; later blocks get 0.
  block->SetBlobSize(total);
  std::int32_t done = 0;
  std::int32_t previous = 0;
  for (;;) {
    // The last piece is the remainder: 2500 bytes with 1000 per block give 1000, 1000, 500.
    const std::int32_t piece = std::min(dataSize, total - done);
    block->SetOwnerRecord(stamp);
    if (number != firstNumber) block->SetBlobSize(0);
    block->SetPrevBlock(previous);
    block->WriteData(0, piece, payload + done);
    block->SetDirty(true);
    done += piece;
    if (done >= total) break;
    std::int32_t next = reuse;
    TPinnedBlock following(*this);
    if (next != 0) {
      // Each fetch announces the blocks still needed for read-ahead.
      if (!following.Fetch(next, BlobBlocksForSize(total - done))) Raise(errBlobBuffersCorrupt);
      reuse = oldNext(*following);
    } else {
      TBlock* fresh = nullptr;
      next = NewBlobBlock(fresh);
      following.Adopt(fresh);
    }
    block->SetNextBlock(next);
    previous = number;
    number = next;
    // The pin moves from `following` to `block`, which becomes the block being filled.
    block.Adopt(following.Detach());
  }
  // The rest of a longer old chain is given back.
  block->SetNextBlock(0);
  block.Release();
  // Old blocks beyond what the new value needed are freed, but only while they carry the old
  // stamp.
  if (reuse != 0) FreeBlobChain(reuse, oldStamp);
  blobBlocksAhead_ = 0;
  // LoadedStamp now matches the written chain, so a further write reuses it.
  buffer.FirstBlock = firstNumber;
  buffer.Modified = false;
  blob.LoadedStamp = stamp;
}

// Whole values for expressions and the text index.

void TDataCursor::ReadColumn(const TFieldDescriptor& field, const std::uint8_t* record, TExpToken& column) {
  const bool isNull = FieldIsNull(field, record);
  const std::uint8_t* slot = FieldSlot(field, record);
  if (field.DataType() == fldBlob) {
    std::vector<std::uint8_t> bytes;
    if (!isNull) ReadBlobValue(field, record, bytes);
    const bool memo = field.Subtype() == fldstMemo;
    column.SetDataSize(static_cast<std::int64_t>(bytes.size()) + (memo ? 1 : 0));
    if (!bytes.empty()) std::memcpy(column.Data, bytes.data(), bytes.size());
    if (memo) column.Data[bytes.size()] = 0;
    column.IsNull = isNull;
    return;
  }
  if (field.DataType() == fldString) {
    const char* text = reinterpret_cast<const char*>(slot + 1);
    // String length stops at the first zero byte or at the field's physical size. A null string
    // gives empty text.
    const std::size_t length = isNull ? 0 : strnlen(text, field.PhysicalSize());
    column.SetText(text, length);
    column.IsNull = isNull;
    return;
  }
  // Record ID and record hash come from fixed words of the record, 4 and 16 bytes. Any other field
  // takes its physical size from after the slot's flag byte.
  const std::size_t size = field.FieldNumber() == RecordIDFieldNumber     ? 4
                           : field.FieldNumber() == RecordHashFieldNumber ? 16
                                                                          : field.PhysicalSize();
  column.SetDataSize(static_cast<std::int64_t>(size));
  if (field.FieldNumber() == RecordIDFieldNumber) {
    std::memcpy(column.Data, record + RecordIDWordOffset, size);
  } else if (field.FieldNumber() == RecordHashFieldNumber) {
    std::memcpy(column.Data, record + RecordHashWordOffset, size);
  } else {
    std::memcpy(column.Data, slot + 1, size);
  }
  column.IsNull = isNull;
}

// An open value is copied from its buffer and slot 0 gives no bytes. Any other value is loaded
// into a buffer that is never added to blobs_ and is dropped on return.
void TDataCursor::ReadBlobValue(const TFieldDescriptor& field, const std::uint8_t* record,
                                std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const std::uint8_t* slot = FieldSlot(field, record);
  const std::int32_t value = SlotValue(slot);
  if (value < 0) {
    TOpenBlob& open = OpenBlobOf(value);
    bytes.assign(open.Buffer->Data(), open.Buffer->Data() + open.Buffer->Size());
    return;
  }
  if (value == 0) return;
  // A value read whole without being opened in the record.
  std::vector<std::uint8_t> copy(record, record + recordSize_);
  const TFieldDescriptor& own = BlobField(field.FieldNumber(), true);
  TOpenBlob blob;
  blob.Buffer = std::make_unique<TBlobBuffer>(this);
  blob.Buffer->Field = &own;
  blob.Buffer->FirstBlock = value;
  blob.Buffer->RecordNumber = GetRecordNumberWord(record);
  blob.Buffer->BlobID = SlotStamp(slot);
  // Same single retry as OpenBlob, but the fresh chain only goes into the private buffer; the
  // record is const and keeps its slot.
  Operation([&] {
    for (int attempt = 0;; ++attempt) {
      if (LoadBlob(blob)) return;
      if (attempt > 0) Raise(errBlobBuffersCorrupt);
      ReadLockAndCheckChanges();
      std::vector<std::uint8_t> now(recordSize_, 0);
      const std::int32_t number = blob.Buffer->RecordNumber;
      if (number < 1 || number > table_->GetRecordSlotCount() || !FetchRecord(number, rdNone, now.data()) ||
          now[0] == rsDeleted || GetRecordID(now.data()) != GetRecordID(record)) {
        Raise(errRecordChanged);
      }
      const std::uint8_t* fresh = FieldSlot(own, now.data());
      blob.Buffer->FirstBlock = SlotValue(fresh);
      blob.Buffer->BlobID = SlotStamp(fresh);
    }
  });
  bytes.assign(blob.Buffer->Data(), blob.Buffer->Data() + blob.Buffer->Size());
}

}  // namespace pictova::db
