// A join run with its source hashed (see TJoin::StartSourceHash): where a
// SELECT joins every record of a large table to a smaller one, hashing the
// large side copies every one of its records into memory, while hashing
// the small side and walking the large one reads each large-side record
// once and copies only the small side. The candidates are the usual run's:
// a source record whose key's value (converted to the target column's type,
// as the usual run converts it) picks no chain is tried against every
// target record, and each candidate is tested with the whole condition
// unless the key equality alone decides it.

#include <cstring>
#include <utility>

#include "db/sql/sql_cursor.h"
#include "db/sql/sql_join.h"
#include "db/sql/sql_join_hash.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_source_table.h"

namespace pictova::db {

namespace {

// Target records read ahead: enough for a source record asked for to
// arrive from memory before its turn.
constexpr std::size_t kReadAhead = 16;

}  // namespace

bool TJoin::StartSourceHash() {
  if (Type != jtInner || Condition == nullptr || run_ != rmNone || !Target->Joins.empty()) return false;
  TSqlCursor& cursor = *Target->Cursor();
  TSqlCursor& from = *Source->Cursor();
  if (cursor.HasFilters()) return false;
  // Counts through the source's filters: the rows each side gives.
  const std::int64_t sourceRows = from.RecordCount();
  const std::int64_t targetRows = cursor.RecordCount();
  if (sourceRows >= targetRows || HasBlobFields(from)) return false;
  // A target whose records the usual run keeps for the next serves that
  // run without a read.
  if (static_cast<std::uint64_t>(targetRows) * static_cast<std::uint64_t>(cursor.RecordSize()) <= KeptHashLimit()) {
    return false;
  }
  TTokenTree tree;
  bool reused = false;
  bool keyAssigned = false;
  TExpToken* equality = TakeKeyProbe(tree, reused, keyAssigned);
  if (equality == nullptr) {
    ReturnKeyProbe(std::move(tree), equality, reused, keyAssigned);
    return false;
  }
  const TFieldDescriptor& descriptor = cursor.TableField(equality->Left->FieldNumber);
  // Where the usual run would look each source row up in an index, that
  // serves better than reading the whole target.
  const bool looksUp = ChooseKeyIndex(*equality) >= 0 && sourceRows * kLookupCost < targetRows;
  if (looksUp || !HashableKey(descriptor)) {
    ReturnKeyProbe(std::move(tree), equality, reused, keyAssigned);
    return false;
  }
  AdoptKeyProbe(std::move(tree), *equality, reused);
  run_ = rmSourceHash;
  targetDirect_ = KeyReadDirect(descriptor);
  targetSlot_ = Target->RecordBuffer() + descriptor.NullOffset();
  targetKeySize_ = descriptor.PhysicalSize();
  if (!targetDirect_) {
    if (targetKey_ == nullptr) targetKey_ = NewTokenTree();
    ShapeKeyReader(*targetKey_);
  }
  readAhead_ = targetDirect_ && !HasBlobFields(cursor);
  if (readAhead_) {
    aheadRecords_.assign(kReadAhead * static_cast<std::size_t>(cursor.RecordSize()), 0);
    aheadChains_.assign(kReadAhead, TAheadChain{});
  }
  if (!BuildSourceHash()) {
    hash_.reset();
    run_ = rmNone;
    keyDecides_ = false;
    DropKeyProbe();
    return false;
  }
  WriteProbePlan();
  WriteTargetConditionPlan();
  return true;
}

bool TJoin::BuildSourceHash() {
  TSqlCursor& from = *Source->Cursor();
  // The records serve the next run again while the source is as they were
  // read from it: every record (no filter or row condition chose them) and
  // keys that only copy a column's value.
  const TExpToken* origin = keyValue_->Origin;
  const int field = origin != nullptr && origin->Kind == tkColumn ? origin->FieldNumber : 0;
  const bool keepable = probeKeepable_ && field > 0 && !from.HasFilters() && Source->RowCondition == nullptr;
  THashStamp before;
  const bool stamped = keepable && TakeHashStamp(from, field, before);
  std::unique_ptr<THashSide> hash;
  if (ReuseKeptHash(true, stamped, before, hash)) return true;
  const auto recordSize = static_cast<std::size_t>(from.RecordSize());
  const std::int32_t expected = std::max<std::int32_t>(0, from.RecordCount());
  // A smaller side's keys are mostly its own.
  hash->Start(recordSize, expected, static_cast<std::size_t>(expected), IsIntegralType(keyColumn_->DataType), true);
  TSqlScanSteps steps(from, expected);
  steps.Next();
  for (Source->FirstMatching(); !Source->EndOfData; Source->NextMatching()) {
    if (hash->used + recordSize > kHashBytesLimit) {
      steps.End();
      return false;
    }
    EvaluateLinked();
    const std::int32_t position = hash->count++;
    hash->next.push_back(THashSide::kNone);
    if (KeyUsable()) {
      hash->Chain(hash->ChainOf(*keyValue_), position);
    } else {
      hash->loose.push_back(position);
    }
    std::memcpy(hash->Room(), Source->RecordBuffer(), recordSize);
    hash->Keep();
    steps.Next();
  }
  steps.End();
  FinishHash(std::move(hash), from, field, stamped, before);
  return true;
}

void TJoin::PickSourceCandidates() {
  THashSide& hash = *hash_;
  looseAt_ = 0;
  THashSide::TChain chain;
  if (targetDirect_) {
    targetKeyNull_ = targetSlot_[0] == 0;
    chain = hash.ChainFound(targetSlot_, targetKeySize_);
  } else {
    Target->Cursor()->ReadColumn(Target->RecordBuffer(), *targetKey_, keyColumn_->FieldNumber);
    targetKeyNull_ = targetKey_->IsNull;
    chain = hash.ChainFound(*targetKey_);
  }
  sourceAt_ = chain.first;
  sourceLast_ = chain.second;
}

bool TJoin::NextSourcePair() {
  THashSide& hash = *hash_;
  for (;;) {
    std::int32_t position = THashSide::kNone;
    bool chained = false;
    if (sourceAt_ != THashSide::kNone) {
      position = sourceAt_;
      // A key's one record (most keys of the smaller side) ends its chain
      // without a read of its successor.
      if (position == sourceLast_) {
        sourceAt_ = THashSide::kNone;
      } else {
        sourceAt_ = hash.next[static_cast<std::size_t>(position)];
        hash.Prefetch(sourceAt_);
      }
      chained = true;
    } else if (looseAt_ < hash.loose.size()) {
      position = hash.loose[looseAt_++];
    } else {
      return false;
    }
    hash.Load(static_cast<std::size_t>(position), Source->RecordBuffer());
    // A chain of an integral value holds that value: the equality holds.
    // The target's own row condition may read the source's row too.
    if (chained && keyDecides_ && !targetKeyNull_) {
      if (Target->RowConditionTrue()) return true;
      continue;
    }
    EvaluateLinked();
    if (ProbeTrue() && Target->RowConditionTrue()) return true;
  }
}

bool TJoin::ReadAhead() {
  TSqlCursor& cursor = *Target->Cursor();
  const THashSide& hash = *hash_;
  const std::size_t size = aheadRecords_.size() / kReadAhead;
  const std::size_t keyOffset = static_cast<std::size_t>(targetSlot_ - Target->RecordBuffer());
  while (aheadCount_ < kReadAhead && !aheadEnded_) {
    const std::size_t slot = (aheadAt_ + aheadCount_) % kReadAhead;
    std::uint8_t* record = aheadRecords_.data() + slot * size;
    if (!cursor.Next(record)) {
      aheadEnded_ = true;
      break;
    }
    if (TSqlCursor::RecordFlag(record) != 0) continue;
    const std::uint8_t* key = record + keyOffset;
    const THashSide::TChain chain = hash.ChainFound(key, targetKeySize_);
    aheadChains_[slot] = {chain.first, chain.second, key[0] == 0};
    hash.Prefetch(chain.first);
    ++aheadCount_;
  }
  return aheadCount_ > 0;
}

bool TJoin::NextReadAhead() {
  if (!ReadAhead()) return false;
  const std::size_t size = aheadRecords_.size() / kReadAhead;
  std::memcpy(Target->RecordBuffer(), aheadRecords_.data() + aheadAt_ * size, size);
  const TAheadChain& chain = aheadChains_[aheadAt_];
  sourceAt_ = chain.first;
  sourceLast_ = chain.last;
  targetKeyNull_ = chain.keyNull;
  looseAt_ = 0;
  aheadAt_ = (aheadAt_ + 1) % kReadAhead;
  --aheadCount_;
  return true;
}

bool TJoin::FirstBySourceHash() {
  Target->EndOfData = false;
  Target->NullRow = false;
  sourceAt_ = THashSide::kNone;
  looseAt_ = hash_->loose.size();
  aheadAt_ = 0;
  aheadCount_ = 0;
  aheadEnded_ = false;
  Target->Cursor()->SetToBegin();
  return NextBySourceHash();
}

bool TJoin::NextBySourceHash() {
  if (NextSourcePair()) return true;
  TSqlCursor& cursor = *Target->Cursor();
  std::uint8_t* record = Target->RecordBuffer();
  for (;;) {
    if (readAhead_) {
      if (!NextReadAhead()) {
        Target->EndOfData = true;
        return false;
      }
    } else {
      if (!cursor.Next(record)) {
        Target->EndOfData = true;
        return false;
      }
      if (TSqlCursor::RecordFlag(record) != 0) continue;
      PickSourceCandidates();
    }
    if (NextSourcePair()) return true;
  }
}

}  // namespace pictova::db
