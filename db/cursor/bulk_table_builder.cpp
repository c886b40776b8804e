// The bulk fill of a rewrite's work table: records and BLOB chains written
// in order, then each index tree built bottom-up from its sorted keys.

#include "db/cursor/bulk_table_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#include "db/core/index_keys.h"
#include "db/storage/bulk_block_reader.h"
#include "db/storage/bulk_block_writer.h"
#include "db/storage/byte_order.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

constexpr std::int64_t MaxKeyListBytes = std::int64_t{512} << 20;
constexpr std::size_t ResultChunkBytes = 64 * 1024;

// Whether plain key `a` sorts below `b`, both `length` bytes of entries
// `stride` bytes long. A key of up to eight bytes compares as one word,
// read whole within its entry (key and slot number take eight bytes at
// least); one of up to sixteen as two, the second ending with the key
// (bytes both words hold are equal once the first words are).
inline bool PlainBelow(const std::uint8_t* a, const std::uint8_t* b, std::size_t length, std::size_t stride) {
  if (length <= 8 && stride >= 8) {
    const int shift = static_cast<int>(64 - 8 * length);
    return LoadBigEndianWord(a) >> shift < LoadBigEndianWord(b) >> shift;
  }
  if (length > 8 && length <= 16) {
    const std::uint64_t left = LoadBigEndianWord(a);
    const std::uint64_t right = LoadBigEndianWord(b);
    if (left != right) return left < right;
    return LoadBigEndianWord(a + length - 8) < LoadBigEndianWord(b + length - 8);
  }
  return std::memcmp(a, b, length) < 0;
}

// One level of a tree under construction. Its pages are written in key
// order as consecutive pages, so each one's successor is the next number;
// the last page written is held back until the level's end, when it and
// the one after it share out their entries. Each page written leaves its
// entry (first key, page, keys below) for the level above.
class TLevelPages {
 public:
  // Pages are taken from `spare` (or the index file's spare buffers) and go
  // back to it once written, unless `kept` keeps them.
  TLevelPages(TDataTable& table, TBulkBlockWriter& writer, std::uint8_t index, bool leaf,
              std::vector<std::uint8_t>& parents, std::vector<std::unique_ptr<TPage>>& spare, TBulkKeptPages& kept)
      : table_(table),
        writer_(writer),
        index_(index),
        leaf_(leaf),
        parents_(parents),
        spare_(spare),
        kept_(kept),
        dataSize_(static_cast<std::int32_t>(table.IndexFile().GetBlockDataSize())),
        keySize_(static_cast<std::size_t>(TPage::KeySizeFor(table.IndexFile(), index))) {
    // At most two pages are out at once: their return cannot fail.
    spare_.reserve(spare_.size() + 2);
  }
  ~TLevelPages() {
    if (held_) spare_.push_back(std::move(held_));
    if (current_) spare_.push_back(std::move(current_));
  }
  TLevelPages(const TLevelPages&) = delete;
  TLevelPages& operator=(const TLevelPages&) = delete;

  void Add(const std::uint8_t* key, std::int32_t pointer, std::int32_t count) {
    if (!current_) current_ = NewLevelPage();
    current_->AppendEntry(key, pointer, count);
    if (!Overfull(*current_)) return;
    DropLast(*current_);
    if (current_->GetKeyCount() == 0) current_->Owner().RaiseBuffersCorrupt();
    if (held_) {
      Write(*held_, false);
      Done(std::move(held_));
    }
    held_ = std::move(current_);
    current_ = NewLevelPage();
    current_->AppendEntry(key, pointer, count);
    if (current_->IsOverfull()) current_->Owner().RaiseBuffersCorrupt();
  }

  // The `count` leaf entries `order` names (null: as they lie, in key
  // order), as Add would take them one by one: a page takes a run of them
  // at once, the one that overfills it goes through Add.
  void AddLeaves(const std::uint8_t* entries, std::size_t stride, const std::uint32_t* order, std::size_t count,
                 std::size_t pointerAt) {
    TLeafRun run{entries, stride, order, count};
    std::size_t at = 0;
    if (CanSaveLeavesDirectly(count)) at = SaveLeavesDirectly(run, pointerAt);
    while (at < count) {
      if (!current_) current_ = NewLevelPage();
      at += current_->AppendLeafEntries(run.EntriesFrom(at), stride, run.OrderFrom(at), count - at, pointerAt);
      if (at == count) break;
      const std::uint8_t* entry = run.EntryAt(at);
      Add(entry, LoadInt32(entry + pointerAt), 1);
      ++at;
    }
  }

  // The root's number when the whole level is one page, else 0 (and the
  // level's entries are in `parents`).
  std::int32_t End() {
    if (!current_) return 0;
    if (!held_ && !written_) {
      current_->SetPageType(leaf_ ? ptRootLeaf : ptRoot);
      const std::int32_t root = writer_.NextBlock();
      Append(*current_);
      Done(std::move(current_));
      return root;
    }
    if (held_) {
      ShareOut(*held_, *current_);
      Write(*held_, false);
      Done(std::move(held_));
    }
    Write(*current_, true);
    Done(std::move(current_));
    return 0;
  }

 private:
  // Leaf entries named by `Order`, or as they lie when it is null; from
  // entry `at` on, as a page's calls take them.
  struct TLeafRun {
    const std::uint8_t* Entries;
    std::size_t Stride;
    const std::uint32_t* Order;
    std::size_t Count;
    const std::uint8_t* EntryAt(std::size_t at) const {
      return Entries + static_cast<std::size_t>(Order != nullptr ? Order[at] : at) * Stride;
    }
    const std::uint8_t* EntriesFrom(std::size_t at) const { return Order != nullptr ? Entries : EntryAt(at); }
    const std::uint32_t* OrderFrom(std::size_t at) const { return Order != nullptr ? Order + at : nullptr; }
  };

  // A level of many leaves, none of them kept for the pool, is saved
  // straight from its keys: no page is filled only to be packed again.
  bool CanSaveLeavesDirectly(std::size_t count) {
    if (!leaf_ || current_ || held_ || written_ || table_.IndexFile().IsHeaderEncrypted()) return false;
    current_ = NewLevelPage();
    const TPage& shape = *current_;
    if (shape.KeySize() == 0) return false;
    // More entries than that many pages can hold: three at least, and past
    // the pages a build keeps, so the level ends their keeping anyway.
    const auto most = static_cast<std::size_t>(std::max(shape.GetMaxLeafEntryCount(), 1));
    const std::size_t pages = std::max<std::size_t>(3, kept_.Keeping ? kept_.Limit + 2 : 0);
    if (count <= pages * most) return false;
    StopKeeping();
    return true;
  }

  // Saves the level's pages but the last two (which may share out their
  // entries at its end); gives where their entries start. A page is packed
  // into spare room and saved once the next one is known to follow it.
  std::size_t SaveLeavesDirectly(const TLeafRun& run, std::size_t pointerAt) {
    const TPage& shape = *current_;
    const auto pageSize = static_cast<std::size_t>(table_.IndexFile().GetBlockSize());
    if (pageImages_.size() < 2 * pageSize) pageImages_.resize(2 * pageSize);
    std::uint8_t* pending = pageImages_.data();
    std::uint8_t* next = pending + pageSize;
    bool waiting = false;
    std::size_t waitingAt = 0;
    std::size_t waitingCount = 0;
    std::uint32_t waitingEnd = 0;
    for (std::size_t at = 0;;) {
      const std::int32_t number = writer_.NextBlock() + (waiting ? 1 : 0);
      std::uint32_t end = 0;
      const std::size_t taken =
          shape.SaveLeafImage(run.EntriesFrom(at), run.Stride, run.OrderFrom(at), run.Count - at, pointerAt,
                              written_ || waiting ? number - 1 : 0, number + 1, next, end);
      if (taken == 0) current_->Owner().RaiseBuffersCorrupt();
      if (at + taken == run.Count) return waiting ? waitingAt : at;
      if (waiting) SaveImage(pending, waitingEnd, run.EntryAt(waitingAt), waitingCount);
      std::swap(pending, next);
      waiting = true;
      waitingAt = at;
      waitingCount = taken;
      waitingEnd = end;
      at += taken;
    }
  }

  // A page image made whole, written as Write writes a page.
  void SaveImage(const std::uint8_t* image, std::uint32_t end, const std::uint8_t* firstKey, std::size_t count) {
    const std::int32_t number = writer_.NextBlock();
    NoteParent(firstKey, number, static_cast<std::int32_t>(count));
    std::uint8_t* room = writer_.ImageRoom();
    const std::uint32_t pageSize = table_.IndexFile().GetBlockSize();
    std::memcpy(room, image, end);
    const std::uint32_t zero = std::min(writer_.ImageZeroFrom(), pageSize);
    if (zero > end) std::memset(room + end, 0, zero - end);
    writer_.CommitImage(end);
    previous_ = number;
    written_ = true;
  }

  // TPage::IsOverfull, with a compressed leaf's packed size held against
  // the page size taken once (a key is added at a time).
  bool Overfull(const TPage& page) const {
    if (page.IsLeaf() && page.Compression() != 0 && page.KeySize() != 0) return page.GetUsedSize() > dataSize_;
    return page.IsOverfull();
  }

  // A spare page is made empty as a new block's page is: each entry is
  // cleared as it is added, and the image is packed from the entries.
  std::unique_ptr<TPage> NewLevelPage() {
    std::unique_ptr<TPage> page;
    if (spare_.empty()) {
      // The pages the last build left in the pool were set aside when the
      // result was emptied.
      if (std::unique_ptr<TBuffer> taken = table_.IndexFile().TakeSpare(index_)) {
        page.reset(static_cast<TPage*>(taken.release()));
      } else {
        page = table_.NewPage(index_);
      }
    } else {
      page = std::move(spare_.back());
      spare_.pop_back();
      page->ClearForNewBlock(index_);
    }
    page->SetPageType(leaf_ ? ptLeaf : ptInner);
    return page;
  }

  static void Put(TPage& page, std::int32_t before, const std::uint8_t* key, std::int32_t pointer, std::int32_t count) {
    std::int32_t position = before;
    page.InsertEntry(key, position);
    page.SetEntryPointer(position, pointer);
    page.SetEntryKeyCount(position, count);
    page.CompressEntry(position, true);
  }

  static void DropLast(TPage& page) {
    std::int32_t last = page.GetKeyCount();
    page.CompressEntry(last, false);
    page.DeleteEntry(last);
  }

  // Moves entries from the end of `before` to the front of `last` until
  // the two hold about as many (the last page of a level is otherwise
  // left with what remained).
  void ShareOut(TPage& before, TPage& last) {
    std::vector<std::uint8_t> key(static_cast<std::size_t>(before.KeySize()));
    while (last.GetKeyCount() + 1 < before.GetKeyCount()) {
      const std::int32_t at = before.GetKeyCount();
      std::copy_n(before.GetEntryKey(at), key.size(), key.begin());
      const std::int32_t pointer = before.GetEntryPointer(at);
      const std::int32_t count = before.GetEntryKeyCount(at);
      Put(last, 0, key.data(), pointer, count);
      if (last.IsOverfull()) {
        std::int32_t first = 1;
        last.CompressEntry(first, false);
        last.DeleteEntry(first);
        return;
      }
      DropLast(before);
    }
  }

  // The page's image clears only what the writer's chunk does not hold as
  // zero already (a result's build reuses the chunk of the last one).
  void Append(TPage& page) {
    page.SetBufferNumber(writer_.NextBlock());
    std::uint8_t* image = writer_.ImageRoom();
    writer_.CommitImage(page.SaveToImage(image, writer_.ImageZeroFrom()));
  }

  // A written page is kept while all fit, else it serves the next pages.
  void Done(std::unique_ptr<TPage> page) {
    if (kept_.Keeping && kept_.Pages.size() < kept_.Limit) {
      kept_.Pages.push_back(std::move(page));
      return;
    }
    StopKeeping();
    spare_.push_back(std::move(page));
  }

  void StopKeeping() {
    if (!kept_.Keeping) return;
    kept_.Keeping = false;
    spare_.reserve(spare_.size() + kept_.Pages.size() + 3);
    for (std::unique_ptr<TPage>& old : kept_.Pages) spare_.push_back(std::move(old));
    kept_.Pages.clear();
  }

  void Write(TPage& page, bool last) {
    const std::int32_t number = writer_.NextBlock();
    page.SetPrevPage(previous_);
    page.SetNextPage(last ? 0 : number + 1);
    NoteParent(page.GetEntryKey(1), number, static_cast<std::int32_t>(page.GetSubtreeKeyCount()));
    Append(page);
    previous_ = number;
    written_ = true;
  }

  // A written page's entry for the level above: its first key, its number
  // and the keys below it.
  void NoteParent(const std::uint8_t* firstKey, std::int32_t number, std::int32_t keys) {
    parents_.insert(parents_.end(), firstKey, firstKey + keySize_);
    std::uint8_t words[8];
    StoreInt32(words, number);
    StoreInt32(words + 4, keys);
    parents_.insert(parents_.end(), words, words + 8);
  }

  TDataTable& table_;
  TBulkBlockWriter& writer_;
  std::uint8_t index_;
  bool leaf_;
  std::vector<std::uint8_t>& parents_;
  std::vector<std::unique_ptr<TPage>>& spare_;
  TBulkKeptPages& kept_;
  std::unique_ptr<TPage> held_;
  std::unique_ptr<TPage> current_;
  std::int32_t dataSize_;
  std::size_t keySize_;
  // Room for two page images saved straight from their keys.
  std::vector<std::uint8_t> pageImages_;
  std::int32_t previous_ = 0;
  bool written_ = false;
};

}  // namespace

bool TDataCursor::TBulkTableBuilder::Serves(TDataCursor& work, std::int64_t records) {
  if (work.HasTextIndex()) return false;
  // Each key with its slot number, and its place in the sort order.
  std::int64_t bytes = 0;
  for (int index = 0; index <= work.table_->GetIndexCount(); ++index) {
    bytes += records * (static_cast<std::int64_t>(work.table_->GetIndexDef(index).KeySize()) + 8);
  }
  return bytes <= MaxKeyListBytes;
}

TDataCursor::TBulkTableBuilder::TBulkTableBuilder(TDataCursor& source, TDataCursor& work)
    : TBulkTableBuilder(source, work, nullptr) {}

TDataCursor::TBulkTableBuilder::TBulkTableBuilder(TDataCursor& work, TBulkMemory& memory)
    : TBulkTableBuilder(work, work, &memory) {}

// With kept memory (a result's fill) the writes go in small pieces: most
// results are small, and the memory is reused by the next fill.
TDataCursor::TBulkTableBuilder::TBulkTableBuilder(TDataCursor& source, TDataCursor& work, TBulkMemory* memory)
    : source_(source),
      work_(work),
      keys_(memory != nullptr ? memory->Keys : ownKeys_),
      memory_(memory),
      checkUnique_(memory != nullptr) {
  if (source.table_->GetBlobFieldCount() > 0 && source.table_->BlobFile().IsOpen()) {
    sourceBlobs_ = std::make_unique<TBulkBlockReader>(source.table_->BlobFile());
    sourceBlock_ = std::make_unique<TBlock>(source.table_->BlobFile());
  }
  TDataTable& table = *work_.table_;
  if (memory_ != nullptr) {
    records_.emplace(table.DataFile(), ResultChunkBytes, &memory_->Records);
  } else {
    records_.emplace(table.DataFile());
  }
  const std::size_t blockData = table.DataFile().GetBlockDataSize();
  if (!table.IsEncrypted() && static_cast<std::size_t>(work_.tableRecordSize_) >= blockData) {
    plainImageBytes_ = blockData;
  }
  if (table.GetBlobFieldCount() > 0 && table.BlobFile().IsOpen()) {
    blobs_ = std::make_unique<TBulkBlockWriter>(table.BlobFile());
    block_ = std::make_unique<TBlock>(table.BlobFile());
  }
  // The key layout of each index, taken once; the active index stays. A
  // kept list takes it into the storage it has (its key parts, its keys).
  TActiveIndexKeeper keeper(work_);
  keys_.resize(static_cast<std::size_t>(table.GetIndexCount()) + 1);
  for (int index = 0; index <= table.GetIndexCount(); ++index) {
    work_.SetActiveIndex(static_cast<std::uint8_t>(index));
    TKeyList& list = keys_[static_cast<std::size_t>(index)];
    list.Index = work_.active_;
    list.KeySize = TPage::KeySizeFor(table.IndexFile(), static_cast<std::uint8_t>(index));
    const std::vector<TKeyPart>& parts = list.Index.Parts;
    list.RecordIDAlone = list.Index.Unique && list.Index.KeyLength == 5 && list.KeySize == 5 && parts.size() == 1 &&
                         parts[0].FieldNumber == RecordIDFieldNumber && parts[0].Offset == 0;
    list.IntegerParts.clear();
    const bool integers =
        !list.RecordIDAlone && !list.Index.Text && list.Index.KeyLength > 0 && list.KeySize == list.Index.KeyLength &&
        std::all_of(parts.begin(), parts.end(),
                    [](const TKeyPart& part) { return part.FieldNumber == RecordIDFieldNumber || part.IsInt32; });
    if (integers) {
      for (const TKeyPart& part : parts) {
        const bool id = part.FieldNumber == RecordIDFieldNumber;
        list.IntegerParts.push_back({part.Offset, id ? -1 : static_cast<std::int32_t>(part.Field->NullOffset())});
      }
    }
    list.PlainLength = list.Index.PlainCompare && list.Index.KeyLength > 0 &&
                               list.Index.KeyLength <= static_cast<std::int32_t>(KeyBufferSize)
                           ? list.Index.KeyLength
                           : 0;
    list.Rising = true;
    list.Clear();
  }
  if (memory_ != nullptr) {
    // Pages of another table's index file are of no use here.
    std::vector<std::unique_ptr<TPage>>& spare = memory_->SparePages;
    if (!spare.empty() && &spare.front()->Owner() != &table.IndexFile()) spare.clear();
    sparePages_ = &spare;
    // Pages a failed build kept.
    memory_->KeptPages.Pages.clear();
    keptPages_ = &memory_->KeptPages;
  }
}

TDataCursor::TBulkTableBuilder::~TBulkTableBuilder() = default;

void TDataCursor::TBulkTableBuilder::Add(const std::uint8_t* record, TTally* tally) {
  TDataCursor& source = source_;
  TDataCursor& work = work_;
  if (image_.empty()) image_.assign(work_.recordSize_, 0);
  std::uint8_t* image = image_.data();
  std::memcpy(image, record, source.tableRecordSize_);
  if (work.hasConstraints_) work.ValidateRecordConstraints(image);
  const int count = work.table_->GetFieldCount();
  for (int n = 1; n <= count && blobs_; ++n) {
    const TFieldDescriptor& field = source.GetTableFieldDescriptor(n);
    if (field.DataType() != fldBlob || field.Calculated()) continue;
    const bool isNull = source.FieldIsNull(field, record);
    // The slot names the source's blocks: the copy gets its own chain.
    work.SetTableFieldData(n, image, nullptr);
    if (isNull) continue;
    ReadBlob(field, record);
    if (!value_.empty()) AddBlob(work.GetTableFieldDescriptor(n), image);
  }
  Place(image, tally);
}

void TDataCursor::TBulkTableBuilder::AddInPlace(std::uint8_t* record, TTally* tally) {
  // BLOB values are copied through their own chains.
  if (blobs_) {
    Add(record, tally);
    return;
  }
  if (work_.hasConstraints_) work_.ValidateRecordConstraints(record);
  Place(record, tally);
}

void TDataCursor::TBulkTableBuilder::Place(std::uint8_t* image, TTally* tally) {
  TDataCursor& work = work_;
  const std::int32_t number = records_->NextBlock();
  image[0] = work.KeepFreeList ? rsKeptActive : rsActive;
  SetRecordNumberWord(image, number);
  if (tally != nullptr) {
    ++tally->Records;
  } else {
    work.IncTableRecordCount();
  }
  if (work.hasAutoInc_) work.AssignAutoIncValues(image, true);
  if (tally != nullptr) {
    work.AssignRecordIDFrom(tally->LastID, image, true);
  } else {
    work.AssignRecordID(image, true);
  }
  for (TKeyList& list : keys_) {
    AppendKey(list, image, number);
    if (list.PlainLength == 0 || !list.Rising) continue;
    const std::size_t stride = static_cast<std::size_t>(list.KeySize) + 4;
    // The pair before this record's key: the key just stored, read back
    // whole at once, would wait for its stores to land. The last pair is
    // compared at the build.
    const std::size_t size = list.Used;
    if (size < 3 * stride) continue;
    const std::uint8_t* key = list.Entries.data() + size - 2 * stride;
    list.Rising = PlainBelow(key - stride, key, static_cast<std::size_t>(list.PlainLength), stride);
  }
  // The slot's image is made straight in the writer's chunk: a record that
  // fills its block of an unciphered table is its image.
  if (plainImageBytes_ != 0) {
    std::memcpy(records_->ImageRoom(), image, plainImageBytes_);
  } else {
    TDataFile& file = work.table_->DataFile();
    file.MakeRecordImage(image, std::min<std::size_t>(work.tableRecordSize_, file.GetBlockDataSize()),
                         records_->ImageRoom());
  }
  records_->CommitImage();
}

void TDataCursor::TBulkTableBuilder::AppendKey(TKeyList& list, const std::uint8_t* image, std::int32_t number) {
  TDataCursor& work = work_;
  if (list.RecordIDAlone) {
    // The key BuildKeyFor makes (the part's flag, then the ID), the slot
    // after it.
    std::uint8_t* entry = list.Room(9);
    entry[0] = 1;
    EncodeIntegerKey(LoadInt32(image + RecordIDWordOffset), entry + 1);
    StoreInt32(entry + 5, number);
    return;
  }
  const auto keySize = static_cast<std::size_t>(list.KeySize);
  if (!list.IntegerParts.empty()) {
    // As BuildKeyFor makes it, into room that is still zero.
    std::uint8_t* key = list.Room(keySize + 4);
    const std::int32_t id = LoadInt32(image + RecordIDWordOffset);
    for (const TKeyList::TIntegerPart& part : list.IntegerParts) {
      std::uint8_t* at = key + part.KeyAt;
      if (part.RecordAt < 0) {
        at[0] = 1;
        EncodeIntegerKey(id, at + 1);
        continue;
      }
      const std::uint8_t* slot = image + part.RecordAt;
      if (slot[0] == 0) continue;
      at[0] = 1;
      EncodeIntegerKey(LoadInt32(slot + 1), at + 1);
    }
    if (!list.Index.Unique) EncodeIntegerKey(id, key + keySize - 4);
    StoreInt32(key + keySize, number);
    return;
  }
  work.BuildKeyFor(list.Index, image, key_.data());
  std::uint8_t* entry = list.Room(keySize + 4);
  std::memcpy(entry, key_.data(), keySize);
  StoreInt32(entry + keySize, number);
}

void TDataCursor::TBulkTableBuilder::ReadBlob(const TFieldDescriptor& field, const std::uint8_t* record) {
  TDataCursor& source = source_;
  const std::uint8_t* slot = source.FieldSlot(field, record);
  const std::int32_t first = LoadInt32(slot + 1);
  // A packed value goes through the value reader (unpacked, then packed
  // again as an append would); so does a value open in the record.
  if (field.CompressionLevel() > 0 || first < 0 || !sourceBlobs_) {
    source.ReadBlobValue(field, record, value_);
    return;
  }
  value_.clear();
  if (first == 0) return;
  // The chain as the value reader trusts it: every block within the file,
  // carrying the slot's stamp, linked forward, no longer than the file.
  const std::int32_t stamp = LoadInt32(slot + 5);
  const std::int32_t blockCount = source.table_->GetBlobBlockCount();
  const std::int32_t dataSize = static_cast<std::int32_t>(source.table_->GetBlobBlockSize()) - BlobBlockHeaderSize;
  if (first > blockCount || dataSize <= 0) source.Raise(errBlobBuffersCorrupt);
  TBlock& block = *sourceBlock_;
  sourceBlobs_->Read(first, block);
  const std::int32_t total = block.GetBlobSize();
  if (block.GetOwnerRecord() != stamp || total < 0 ||
      static_cast<std::int64_t>(total) > static_cast<std::int64_t>(blockCount) * dataSize) {
    source.Raise(errBlobBuffersCorrupt);
  }
  value_.resize(static_cast<std::size_t>(total));
  std::int32_t done = 0;
  for (std::int32_t visited = 1;; ++visited) {
    const std::int32_t wanted = std::min(dataSize, total - done);
    const std::int32_t copied = wanted > 0 ? block.ReadData(0, wanted, value_.data() + done) : 0;
    done += copied;
    const std::int32_t next = block.GetNextBlock();
    if (next < 0 || next > blockCount) source.Raise(errBlobBuffersCorrupt);
    if (done >= total) break;
    if (next == 0 || copied == 0) source.Raise(errEndOfBlob);
    if (visited >= blockCount) source.Raise(errBlobBuffersCorrupt);
    sourceBlobs_->Read(next, block);
    if (block.GetOwnerRecord() != stamp) source.Raise(errBlobBuffersCorrupt);
  }
}

void TDataCursor::TBulkTableBuilder::AddBlob(const TFieldDescriptor& field, std::uint8_t* record) {
  TDataCursor& work = work_;
  const std::uint8_t* payload = value_.data();
  std::int32_t total = static_cast<std::int32_t>(value_.size());
  if (field.CompressionLevel() > 0) {
    work.Engine().Compress(value_.data(), static_cast<std::uint32_t>(value_.size()), field.CompressionLevel(), packed_);
    if (packed_.size() > 0x7FFFFFFFu) work.Raise(errCompress);
    payload = packed_.data();
    total = static_cast<std::int32_t>(packed_.size());
  }
  const std::int32_t dataSize = static_cast<std::int32_t>(work.table_->GetBlobBlockSize()) - BlobBlockHeaderSize;
  if (dataSize <= 0) work.Raise(errBlobBuffersCorrupt);
  const std::int32_t stamp = work.table_->TakeNextAutoIncValue();
  const std::int32_t first = blobs_->NextBlock();
  std::int32_t number = first;
  std::int32_t done = 0;
  for (;;) {
    const std::int32_t piece = std::min(dataSize, total - done);
    block_->Clear();
    block_->SetOwnerRecord(stamp);
    block_->SetBlobSize(number == first ? total : 0);
    block_->SetPrevBlock(number == first ? 0 : number - 1);
    block_->WriteData(0, piece, payload + done);
    done += piece;
    block_->SetNextBlock(done >= total ? 0 : number + 1);
    blobs_->Append(*block_);
    if (done >= total) break;
    ++number;
  }
  std::uint8_t* slot = work.FieldSlot(field, record);
  StoreInt32(slot + 1, first);
  StoreInt32(slot + 5, stamp);
  slot[0] = 1;
}

void TDataCursor::TBulkTableBuilder::Finish() {
  records_->Finish();
  if (blobs_) blobs_->Finish();
  TDataTable& table = *work_.table_;
  // A result is read right after its fill: the blocks the files just got
  // go into the pools as they were made instead of being read back.
  const bool serve = memory_ != nullptr && table.BuffersServeCommits();
  TBulkKeptPages& kept = *keptPages_;
  kept.Pages.clear();
  std::vector<TBulkKeptPages::TIndexPages>& built = kept.Built;
  built.clear();
  kept.Keeping = serve;
  // As many as the writer's chunk holds (see TBulkBlockWriter).
  kept.Limit = std::max<std::size_t>(
      1, ResultChunkBytes / std::max<std::size_t>(static_cast<std::size_t>(table.IndexFile().GetBlockSize()), 1));
  {
    TBulkBlockWriter pages(table.IndexFile(), memory_ != nullptr ? ResultChunkBytes : 0,
                           memory_ != nullptr ? &memory_->Pages : nullptr, true);
    TActiveIndexKeeper keeper(work_);
    for (TKeyList& list : keys_) {
      const std::int32_t from = pages.NextBlock();
      BuildIndex(list, pages);
      if (pages.NextBlock() > from) built.push_back({from, pages.NextBlock() - from});
    }
    pages.Finish();
  }
  work_.FlushTable(true, true, true, blobs_ != nullptr);
  if (!serve || !table.BuffersServeCommits()) {
    ReturnKeptPages();
    return;
  }
  std::int32_t first = 0;
  std::int32_t count = 0;
  const std::uint8_t* images = records_->LastWritten(first, count);
  // Only a result whose blocks were all in that write: a larger one's
  // last blocks would mostly be read after its pool made room anew.
  if (first == 1) table.DataFile().Preload(first, count, images, 0);
  // Each index's first pages, as many as the pool holds, the first of them
  // the most recently used.
  TIndexFile& file = table.IndexFile();
  if (kept.Keeping && !built.empty()) {
    const std::int32_t base = built.front().First;
    for (const TBulkKeptPages::TIndexPages& index : built) {
      const auto take =
          static_cast<std::int32_t>(std::min<std::size_t>(file.Room(), static_cast<std::size_t>(index.Count)));
      for (std::int32_t number = index.First + take - 1; number >= index.First; --number) {
        const auto at = static_cast<std::size_t>(number - base);
        if (at >= kept.Pages.size() || !kept.Pages[at] || kept.Pages[at]->BlockNumber() != number) continue;
        std::unique_ptr<TBuffer> page(kept.Pages[at].release());
        if (!file.AdoptClean(page, number)) kept.Pages[at].reset(static_cast<TPage*>(page.release()));
      }
    }
  }
  ReturnKeptPages();
}

void TDataCursor::TBulkTableBuilder::ReturnKeptPages() {
  TBulkKeptPages& kept = *keptPages_;
  kept.Keeping = false;
  for (std::unique_ptr<TPage>& page : kept.Pages) {
    if (page) sparePages_->push_back(std::move(page));
  }
  kept.Pages.clear();
}

void TDataCursor::TBulkTableBuilder::BuildIndex(TKeyList& list, TBulkBlockWriter& writer) {
  TDataCursor& work = work_;
  const std::uint8_t number = list.Index.Number;
  const std::size_t stride = static_cast<std::size_t>(list.KeySize) + 4;
  const std::size_t count = list.Used / stride;
  if (count == 0) return;
  // The keys compare as the tree compares them: through the index's own
  // settings (descending parts, case, locale).
  work.SetActiveIndex(number);
  const std::int32_t length = work.active_.KeyLength;
  const std::uint8_t* entries = list.Entries.data();
  // Keys the index compares byte for byte are compared so here, without a
  // call per pair.
  const bool plain = list.PlainLength > 0;
  const auto below = [&](std::uint32_t a, std::uint32_t b) {
    if (plain) return PlainBelow(entries + a * stride, entries + b * stride, static_cast<std::size_t>(length), stride);
    return work.CompareKeys(entries + a * stride, entries + b * stride, length) < 0;
  };
  // Keys that arrived strictly ascending (a result's record IDs, a result
  // in its own order) are sorted and free of duplicates both: they go to
  // the leaves as they lie.
  std::vector<std::uint32_t> ownOrder;
  std::vector<std::uint32_t>& order = memory_ != nullptr ? memory_->Order : ownOrder;
  const bool rising =
      plain && list.Rising &&
      (count < 2 || below(static_cast<std::uint32_t>(count - 2), static_cast<std::uint32_t>(count - 1)));
  if (!rising) {
    order.resize(count);
    std::iota(order.begin(), order.end(), 0u);
    // Plain keys are known not to rise all the way; others are compared.
    std::size_t ascent = 1;
    while (!plain && ascent < count && below(order[ascent - 1], order[ascent])) ++ascent;
    const bool ascending = ascent >= count;
    // Equal keys keep the order of their records, as appends would leave them.
    if (!ascending && !std::is_sorted(order.begin() + static_cast<std::ptrdiff_t>(ascent - 1), order.end(), below)) {
      std::stable_sort(order.begin(), order.end(), below);
    }
    if (!ascending && checkUnique_ && (number == PrimaryIndex || work.table_->GetIndexDef(number).Unique())) {
      for (std::size_t at = 1; at < count; ++at) {
        const std::uint8_t* before = entries + order[at - 1] * stride;
        const std::uint8_t* key = entries + order[at] * stride;
        if (plain ? std::memcmp(before, key, static_cast<std::size_t>(length)) == 0
                  : work.CompareKeys(before, key, length) == 0) {
          work.RaiseDuplicateKey();
        }
      }
    }
  }

  TDataTable& table = *work.table_;
  std::vector<std::uint8_t> parents;
  std::int32_t root = 0;
  {
    TLevelPages leaves(table, writer, number, true, parents, *sparePages_, *keptPages_);
    leaves.AddLeaves(entries, stride, rising ? nullptr : order.data(), count, static_cast<std::size_t>(list.KeySize));
    root = leaves.End();
  }
  if (memory_ != nullptr) {
    list.Clear();
  } else {
    std::vector<std::uint8_t>().swap(list.Entries);
    list.Used = 0;
  }
  const std::size_t nodeStride = static_cast<std::size_t>(list.KeySize) + 8;
  for (int level = 1; root == 0; ++level) {
    if (level >= MaxIndexLevels) work.Raise(errTableFull);
    std::vector<std::uint8_t> children;
    children.swap(parents);
    TLevelPages nodes(table, writer, number, false, parents, *sparePages_, *keptPages_);
    for (std::size_t at = 0; at + nodeStride <= children.size(); at += nodeStride) {
      const std::uint8_t* entry = children.data() + at;
      nodes.Add(entry, LoadInt32(entry + list.KeySize), LoadInt32(entry + list.KeySize + 4));
    }
    root = nodes.End();
  }
  table.SetIndexRootPage(number, root);
}

}  // namespace pictova::db
