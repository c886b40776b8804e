#pragma once
// The hash side of an equi-join (TJoin): a table's records read once, kept
// packed, and chained by the value of the join key, so that each row of the
// other side finds its candidates by one look-up. Either side may be the
// hashed one: usually the join's target, whose records the source's rows
// pick; or, where the source is the smaller side, the source, whose records
// the target's rows pick as the target is walked once (sql_join_source.cpp).
// Not for use outside db/sql.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/core/expressions/exp_token.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "db/core/locale_text.h"
#include "db/sql/sql_join.h"
#include "db/sql/sql_join_keys.h"
#include "db/sql/sql_query_internal.h"
#include "db/storage/table_contents.h"

namespace pictova::db {

class TDataQuery;
class TSqlCursor;

// Values a hash key is made of: a NULL apart, strings by their upper-case
// bytes (what equals under either case rule lands in one bucket), other
// types by their bytes, zero without its sign.
inline bool HashableType(std::uint8_t type) {
  switch (type) {
    case fldString:
    case fldDate:
    case fldSmallInt:
    case fldInteger:
    case fldFloat:
    case fldTime:
    case fldTimestamp:
    case fldWord:
    case fldLargeInt: return true;
    default: return false;
  }
}

inline void HashKey(const TExpToken& value, std::string& key) {
  key.clear();
  if (value.IsNull) return;
  key.push_back('\1');
  if (value.DataType == fldString) {
    for (const char* c = value.Text(); *c != 0; ++c) key.push_back(AsciiUpper(*c));
    return;
  }
  const auto size = static_cast<std::size_t>(TypeValueSize(value.DataType));
  if (value.DataType == fldFloat || value.DataType == fldTimestamp) {
    double number = 0;
    std::memcpy(&number, value.Data, sizeof number);
    if (number == 0) number = 0;
    key.append(reinterpret_cast<const char*>(&number), sizeof number);
    return;
  }
  key.append(reinterpret_cast<const char*>(value.Data), size);
}

// An integral value's bytes as a number: a hash key of its own, and a
// candidate of the key's chain needs no second test.
inline std::uint64_t IntegralKey(const TExpToken& value) {
  return IntegralBytesKey(value.Data, static_cast<std::size_t>(TypeValueSize(value.DataType)));
}

// Whether the statement tree the query belongs to is a SELECT.
bool RunsUnderSelect(const TDataQuery& query);

// Records handed out apart from their cursor: BLOBs are read through the
// cursor's own record, so a table with BLOB fields is read by the cursor.
bool HasBlobFields(TSqlCursor& cursor);

// What an index look-up costs in records read in a row.
constexpr std::int64_t kLookupCost = 32;

// Above this many bytes of records a hash run gives way to the index or the
// filter.
constexpr std::size_t kHashBytesLimit = std::size_t{64} << 20;

// What a hash side's records depend on: the cursor, its order and key
// column, and the table's contents.
struct THashStamp {
  const void* cursor = nullptr;
  std::uint8_t index = 0;
  int field = 0;
  std::size_t recordSize = 0;
  TTableContents contents;
  bool operator==(const THashStamp&) const = default;
};

// The hashed table's state now, looked at as a read of a block not in
// memory would (another process's commit shows); false when the records
// read now could not serve a later run: the table is in a transaction (its
// changes wait in memory, their counters unmoved) or has computed fields.
bool TakeHashStamp(TSqlCursor& cursor, int field, THashStamp& stamp);

// A hash side's record store. A large one is laid on huge pages where the
// kernel has them: filling tens of megabytes of fresh memory otherwise
// takes a page fault every 4 KB.
struct TStoreFree {
  void operator()(std::uint8_t* memory) const noexcept { std::free(memory); }
};
using TRecordStore = std::unique_ptr<std::uint8_t[], TStoreFree>;

TRecordStore AllocateRecordStore(std::size_t bytes);

struct TJoin::THashSide {
  static constexpr std::int32_t kNone = -1;
  using TChain = std::pair<std::int32_t, std::int32_t>;
  std::size_t recordSize = 0;
  // The records without their trailing zero bytes (text fields are mostly
  // padding): fewer fresh pages to fill. A record lies at its `starts`
  // entry for its `lengths` entry; `used` bytes of `capacity`. They are
  // stored in the cursor's order, and a side kept for later runs is then
  // regrouped so that each key's records lie one after another.
  // A side of a join's source records (the smaller table, looked up once
  // per record of the larger in that one's order) keeps them whole, one
  // after another: a record is found from its position alone, with no
  // further read of a table of positions.
  bool whole = false;
  TRecordStore records;
  std::size_t used = 0;
  std::size_t capacity = 0;
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> lengths;
  // Room for a whole record after the stored ones: the cursor reads the
  // next record straight into it.
  std::uint8_t* Room() {
    if (used + recordSize > capacity) {
      const std::size_t grown = std::max(capacity * 2, used + recordSize * 64);
      TRecordStore bigger = AllocateRecordStore(grown);
      if (used > 0) std::memcpy(bigger.get(), records.get(), used);
      records = std::move(bigger);
      capacity = grown;
    }
    return records.get() + used;
  }
  // Keeps the record read into Room(), up to its last non-zero byte (a
  // whole record all of it).
  void Keep() {
    if (whole) {
      used += recordSize;
      return;
    }
    const std::uint8_t* record = records.get() + used;
    std::size_t length = recordSize;
    while (length > 0 && record[length - 1] == 0) --length;
    starts.push_back(static_cast<std::uint32_t>(used));
    lengths.push_back(static_cast<std::uint32_t>(length));
    used += length;
  }
  // The stored record at the position, at its whole size.
  void Load(std::size_t position, std::uint8_t* record) const {
    if (whole) {
      std::memcpy(record, records.get() + position * recordSize, recordSize);
      return;
    }
    const std::size_t length = lengths[position];
    std::memcpy(record, records.get() + starts[position], length);
    std::memset(record + length, 0, recordSize - length);
  }
  // Asks for the stored record at the position ahead of its load.
  void Prefetch(std::int32_t position) const {
    if (position == kNone) return;
    const auto index = static_cast<std::size_t>(position);
    if (whole) {
      // A whole record may straddle two cache lines.
      const std::uint8_t* at = records.get() + index * recordSize;
      __builtin_prefetch(at);
      __builtin_prefetch(at + recordSize - 1);
      return;
    }
    const std::uint8_t* at = records.get() + starts[index];
    __builtin_prefetch(at);
    if (recordSize > 64) __builtin_prefetch(at + 64);
  }
  // Lays each key's records one after another, in chain order (the chains
  // in the order of their first records): a source row's candidates are
  // then read from consecutive memory rather than from all over the store.
  // Integral keys that lie close together are mostly asked for in their
  // order (by a source read by its primary key): their chains are laid in
  // the keys' order. Positions, chains and the cursor's order stay as they
  // are. (Whole records are found by their positions: they stay where they
  // are.)
  void Regroup() {
    if (count < 2 || whole) return;
    TRecordStore grouped = AllocateRecordStore(std::max(used, recordSize));
    std::size_t at = 0;
    const auto walk = [&](std::int32_t head, auto step) {
      for (auto position = head; position != kNone; position = next[static_cast<std::size_t>(position)]) {
        step(static_cast<std::size_t>(position));
      }
    };
    const auto lay = [&](std::int32_t head) {
      walk(head, [&](std::size_t index) {
        std::memcpy(grouped.get() + at, records.get() + starts[index], lengths[index]);
        starts[index] = static_cast<std::uint32_t>(at);
        at += lengths[index];
      });
    };
    // The keys' order only where the chains hold every record.
    std::int32_t chained = 0;
    if (integral && numbers.Settled()) {
      numbers.ForEachChain([&](const TChain& chain) { walk(chain.first, [&](std::size_t) { ++chained; }); });
      walk(nulls.first, [&](std::size_t) { ++chained; });
    }
    if (chained == count) {
      numbers.ForEachChain([&](const TChain& chain) { lay(chain.first); });
      lay(nulls.first);
    } else {
      const auto total = static_cast<std::size_t>(count);
      std::vector<bool> follows(total, false);
      for (const std::int32_t successor : next) {
        if (successor != kNone) follows[static_cast<std::size_t>(successor)] = true;
      }
      for (std::size_t head = 0; head < total; ++head) {
        if (!follows[head]) lay(static_cast<std::int32_t>(head));
      }
    }
    records = std::move(grouped);
    capacity = std::max(used, recordSize);
  }
  std::int32_t count = 0;
  // Records by key, chained in the cursor's order: the first and last
  // position of each key, and each position's successor.
  std::unordered_map<std::string, TChain> buckets;
  // Keys of an integral column by their bytes, NULLs apart.
  bool integral = false;
  TKeyChains numbers;
  TChain nulls{kNone, kNone};
  std::vector<std::int32_t> next;
  // The records are the join's source's (a source hash run); those whose
  // key's value picks no chain are candidates for every target record.
  bool source = false;
  std::vector<std::int32_t> loose;

  // Empty again for another run of `expected` records (within the limit)
  // of `size` bytes, about `keys` keys: room for them made at once, no
  // copying while the table grows, and pages left unused are never touched.
  void Start(std::size_t size, std::int32_t expected, std::size_t keys, bool integralKeys, bool sourceRecords) {
    const std::size_t fitting = size > 0 ? kHashBytesLimit / size : 0;
    const std::size_t reserved = std::min(static_cast<std::size_t>(std::max<std::int32_t>(0, expected)), fitting);
    Restart(size);
    source = sourceRecords;
    whole = sourceRecords;
    integral = integralKeys;
    if (reserved * size > capacity) {
      records = AllocateRecordStore(reserved * size);
      capacity = reserved * size;
    }
    starts.reserve(reserved);
    lengths.reserve(reserved);
    next.reserve(reserved);
    if (integral) numbers.Reserve(std::min(reserved, keys));
  }
  // Empty again for another run; the memory of earlier runs stays.
  void Restart(std::size_t size) {
    reusable = false;
    recordSize = size;
    used = 0;
    starts.clear();
    lengths.clear();
    next.clear();
    count = 0;
    buckets.clear();
    nulls = {kNone, kNone};
    numbers.Clear();
    loose.clear();
    ClearCandidates();
  }
  // No source row's candidates yet.
  void ClearCandidates() {
    all = false;
    first = kNone;
    last = kNone;
    at = kNone;
  }
  // The chain of a key's value, made when new.
  TChain& ChainOf(const TExpToken& value) {
    if (integral) return value.IsNull ? nulls : numbers.ChainOf(IntegralKey(value));
    HashKey(value, key);
    return buckets.try_emplace(key, kNone, kNone).first->second;
  }
  // The same for an integral value as a record's field holds it: its null
  // byte, then `size` bytes.
  TChain& ChainOf(const std::uint8_t* slot, std::size_t size) {
    return slot[0] == 0 ? nulls : numbers.ChainOf(IntegralBytesKey(slot + 1, size));
  }
  // The chain of a key's value; {kNone, kNone} for none.
  TChain ChainFound(const TExpToken& value) {
    if (integral) return value.IsNull ? nulls : numbers.Find(IntegralKey(value));
    HashKey(value, key);
    const auto found = buckets.find(key);
    return found != buckets.end() ? found->second : TChain{kNone, kNone};
  }
  // The chain of an integral value as a record's field holds it.
  TChain ChainFound(const std::uint8_t* slot, std::size_t size) const {
    return slot[0] == 0 ? nulls : numbers.Find(IntegralBytesKey(slot + 1, size));
  }
  // Adds the position at the end of the key's chain.
  void Chain(TChain& bucket, std::int32_t position) {
    if (bucket.first == kNone) {
      bucket = {position, position};
      return;
    }
    next[static_cast<std::size_t>(bucket.second)] = position;
    bucket.second = position;
  }
  // The candidates of the current source row: every record, or a chain
  // (`last` its last position, where the walk ends without reading `next`).
  bool all = false;
  std::int32_t first = kNone;
  std::int32_t last = kNone;
  std::int32_t at = kNone;
  std::string key;
  // The table state the records were read in, when they can serve a later
  // run that finds the same state.
  THashStamp stamp;
  bool reusable = false;
};

}  // namespace pictova::db
