#pragma once
// TDataCursor::TBulkTableBuilder: fills the work table of a whole-table
// rewrite in one pass instead of appending record by record. Records go in
// the order they come into consecutive slots, their BLOBs into consecutive
// blocks, both in large sequential writes; the keys of every index are
// gathered on the way and each tree is built once at the end, bottom-up
// from its sorted keys, every page filled as far as it holds.
//
// The work table is the builder's alone until it is flushed and swapped in
// (its crash safety is the table rewrite's), so nothing is locked, no
// transaction is kept and nothing is undone: a failure leaves a work table
// that the rewrite abandons. The result is the table the append path
// would give: the same slots, BLOB chains and stamps, record IDs, hashes,
// counters and keys.
//
// The work cursor and the source cursor must outlive the builder; the work
// table must have the source's record layout and no text index (Serves),
// and must not be written otherwise while the builder lives.
//
// A statement's own result table (temporary, held exclusively, empty) is
// filled the same way from its own records, in memory its cursor keeps for
// the next fill (TDataCursor::StartBulkFill).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "db/cursor/cursor_internal.h"
#include "db/storage/bulk_block_writer.h"

namespace pictova::db {

class TBulkBlockReader;

// The keys of one index gathered by a build.
struct TBulkKeyList {
  TActiveIndex Index;
  std::int32_t KeySize = 0;
  // A unique index on the record ID alone: its key is built in place.
  bool RecordIDAlone = false;
  // A key of integer and record ID parts alone is built in place too, from
  // where each part lies in the key and in the record (-1: the record ID).
  struct TIntegerPart {
    std::int32_t KeyAt;
    std::int32_t RecordAt;
  };
  std::vector<TIntegerPart> IntegerParts;
  // Keys the index compares byte for byte: their length (else 0), and
  // whether they have risen strictly so far (up to the key before the
  // last, which the build compares), followed as they come so that keys
  // placed in order need no sort nor a pass of their own.
  std::int32_t PlainLength = 0;
  bool Rising = true;
  // Per record in slot order: the key, then the slot number, in the first
  // Used bytes. The bytes after them are zero: room is made ahead, many
  // entries at a time, so that a key built in place needs no clearing.
  std::vector<std::uint8_t> Entries;
  std::size_t Used = 0;
  std::uint8_t* Room(std::size_t bytes) {
    if (Used + bytes > Entries.size()) Entries.resize(std::max({Entries.size() * 2, Used + bytes, std::size_t{4096}}));
    std::uint8_t* at = Entries.data() + Used;
    Used += bytes;
    return at;
  }
  void Clear() {
    Entries.clear();
    Used = 0;
  }
};

// The pages a result's build wrote, in block order, kept as they stand to
// go into the index file's pool, where a read of their blocks would put
// them: a page saved is as a load of its image leaves it. Kept only while
// all of them are in the writer's last write (Limit pages); past that none
// are, as for the records.
struct TBulkKeptPages {
  std::vector<std::unique_ptr<TPage>> Pages;
  std::size_t Limit = 0;
  bool Keeping = false;
  // The pages of each index, in the order they were built.
  struct TIndexPages {
    std::int32_t First;
    std::int32_t Count;
  };
  std::vector<TIndexPages> Built;
};

class TDataCursor::TBulkTableBuilder {
 public:
  // `source` is the open cursor whose records are copied.
  TBulkTableBuilder(TDataCursor& source, TDataCursor& work);
  // A table filled with records of its own layout (no BLOB fields), whose
  // unique indexes are checked once their keys are sorted: two equal keys
  // fail the build as a duplicate key. The builder works in `memory`.
  TBulkTableBuilder(TDataCursor& work, TBulkMemory& memory);
  ~TBulkTableBuilder();
  TBulkTableBuilder(const TBulkTableBuilder&) = delete;
  TBulkTableBuilder& operator=(const TBulkTableBuilder&) = delete;

  // Whether the work table can be filled this way with `records` records:
  // not with a text index, nor when the keys gathered would take more
  // memory than a rewrite may hold.
  static bool Serves(TDataCursor& work, std::int64_t records);
  // The table's record count and last record ID kept in hand while a
  // batch of records is placed, for the caller to write to the header
  // once for all of them, however the batch ends.
  struct TTally {
    std::int32_t Records;
    std::int32_t LastID;
  };
  // Appends a copy of `record`, a record of the source (BLOBs whole, record
  // ID and hash kept), checked against the work table's constraints;
  // counted in `tally` when given, else in the header.
  void Add(const std::uint8_t* record, TTally* tally = nullptr);
  // The same for a record of the work table's own layout that the builder
  // may change where it lies (a result's record, no copy made).
  void AddInPlace(std::uint8_t* record, TTally* tally = nullptr);
  // Writes what waits, builds the indexes and flushes the work table.
  void Finish();

 private:
  TBulkTableBuilder(TDataCursor& source, TDataCursor& work, TBulkMemory* memory);

  using TKeyList = TBulkKeyList;
  // The value of a BLOB field of a source record into value_.
  void ReadBlob(const TFieldDescriptor& field, const std::uint8_t* record);
  void AddBlob(const TFieldDescriptor& field, std::uint8_t* record);
  void BuildIndex(TKeyList& list, TBulkBlockWriter& writer);
  // The kept pages not taken into the pool serve the next build.
  void ReturnKeptPages();
  // Slot, counters, record ID, keys and block image of a record made ready.
  void Place(std::uint8_t* image, TTally* tally = nullptr);
  // The key and slot of the record in slot `number` appended to `list`.
  void AppendKey(TKeyList& list, const std::uint8_t* image, std::int32_t number);

  TDataCursor& source_;
  TDataCursor& work_;
  std::unique_ptr<TBulkBlockReader> sourceBlobs_;
  std::unique_ptr<TBlock> sourceBlock_;
  std::optional<TBulkBlockWriter> records_;
  std::unique_ptr<TBulkBlockWriter> blobs_;
  std::unique_ptr<TBlock> block_;
  std::vector<std::uint8_t> image_;
  std::vector<std::uint8_t> value_;
  std::vector<std::uint8_t> packed_;
  // Each index's keys (the kept memory's when given).
  std::vector<TKeyList> ownKeys_;
  std::vector<TKeyList>& keys_;
  // Pages written, ready for the next ones (the kept memory's when given).
  std::vector<std::unique_ptr<TPage>> ownSparePages_;
  std::vector<std::unique_ptr<TPage>>* sparePages_ = &ownSparePages_;
  TBulkKeptPages ownKeptPages_;
  TBulkKeptPages* keptPages_ = &ownKeptPages_;
  // Each key is made whole before it is read: no clearing of the buffer.
  TKeyBuffer key_;
  TBulkMemory* memory_ = nullptr;
  // A result's fill checks its unique keys itself (a rewrite's are known).
  bool checkUnique_ = false;
  // The bytes of a record's image when they are its first bytes as they
  // stand (no cipher, nothing to clear), else 0.
  std::size_t plainImageBytes_ = 0;
};

// Memory a cursor keeps from one fill of its result for the next: the
// blocks waiting to be written and the gathered keys keep their sizes.
struct TDataCursor::TBulkMemory {
  TBulkBlockMemory Records;
  TBulkBlockMemory Pages;
  std::vector<TBulkKeyList> Keys;
  std::vector<std::uint32_t> Order;
  // Index pages of the last build, made the next build's pages (a page
  // made anew costs an allocation and the clearing of its whole area).
  // They belong to the index file of the table the cursor had open then.
  std::vector<std::unique_ptr<TPage>> SparePages;
  TBulkKeptPages KeptPages;
  // The fill's records are hashed several at once: Batch holds the Waiting
  // ones, Hashed the bytes their hashes cover for those whose bytes left
  // out (Unhashed, see UnhashedRanges) are not all zero, which CopyHashed
  // marks; for the others Batch is hashed.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Unhashed;
  std::vector<std::uint8_t> Batch;
  std::vector<std::uint8_t> Hashed;
  std::vector<std::uint8_t> CopyHashed;
  std::size_t Waiting = 0;
  // The fill's builder, made in place for each fill (last: it works in the
  // members above, and goes before them).
  std::optional<TBulkTableBuilder> Builder;
};

}  // namespace pictova::db
