// Navigation: first and last, moving by records, reading the current
// record, record numbers, bookmarks, re-settling after changes, read-ahead
// counts, and the visible-records bitmap of natural order.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <limits>

#include "db/cursor/index_tree.h"
#include "db/cursor/record_places_sort.h"
#include "db/storage/error_codes.h"
#include "db/storage/lock_scheme.h"

namespace pictova::db {

// The read path's small steps are inline within this file: a scan takes each
// of them for every record.
inline std::int32_t TDataCursor::CurrentRecordNumber() const {
  if (atBeginning_ && atEnd_) return 0;
  if (active_.Number == NaturalOrder || unplaced_) return physical_;
  if (page_ == nullptr || entry_ < 1 || entry_ > page_->GetKeyCount()) return 0;
  return page_->GetEntryPointer(entry_);
}

// Snapshots.

TDataCursor::TPositionSnapshot TDataCursor::SavePosition() {
  TPositionSnapshot saved;
  saved.Page = table_->NewPage(NaturalOrder);
  saved.Page->Assign(*page_);
  saved.PageIndex = positionIndex_;
  saved.Entry = entry_;
  saved.Ordinal = ordinal_;
  saved.Physical = physical_;
  saved.AtBeginning = atBeginning_;
  saved.AtEnd = atEnd_;
  saved.Unplaced = unplaced_;
  if (unplaced_) saved.UnplacedKey = unplacedKey_;
  saved.Current = current_;
  return saved;
}

void TDataCursor::RestorePosition(const TPositionSnapshot& saved) {
  knownRecord_.Number = 0;
  page_->Assign(*saved.Page);
  positionIndex_ = saved.PageIndex;
  entry_ = saved.Entry;
  ordinal_ = saved.Ordinal;
  physical_ = saved.Physical;
  atBeginning_ = saved.AtBeginning;
  atEnd_ = saved.AtEnd;
  unplaced_ = saved.Unplaced;
  if (unplaced_) unplacedKey_ = saved.UnplacedKey;
  current_ = saved.Current;
}

// Records.

inline void TDataCursor::CopyFetched(const std::uint8_t* data, std::int32_t number, std::uint8_t* destination) {
  std::memcpy(destination, data, tableRecordSize_);
  if (recordSize_ > tableRecordSize_) std::memset(destination + tableRecordSize_, 0, recordSize_ - tableRecordSize_);
  if (destination[0] != rsDeleted) SetRecordNumberWord(destination, number);
}

inline const std::uint8_t* TDataCursor::PooledOrKeptRecord(std::int32_t number) {
  if (const TRecord* pooled = table_->TouchPooledRecord(number)) return pooled->Data();
  const TDataFile& file = table_->DataFile();
  if (const std::uint8_t* kept = file.KeptBlock(keptWindow_, number)) return kept;
  return file.KeptRecord(keptRecords_, number);
}

bool TDataCursor::FetchRecord(std::int32_t number, int direction, std::uint8_t* destination) {
  if (number < 1 || number > table_->GetRecordSlotCount()) Raise(errRecordBuffersCorrupt);
  // A pooled record is copied where it lies: nothing runs between a pin
  // and its release that could let the buffer go.
  if (const std::uint8_t* found = PooledOrKeptRecord(number)) {
    CopyFetched(found, number, destination);
    return true;
  }
  TDataFile& file = table_->DataFile();
  if (direction != rdNone && file.LoadCopiesData()) {
    const TKeptRead read = KeepRecordsAhead(number, direction);
    if (read == TKeptRead::Changed) return false;
    if (read == TKeptRead::Kept) {
      if (const std::uint8_t* kept = file.KeptRecord(keptRecords_, number)) {
        CopyFetched(kept, number, destination);
        return true;
      }
    }
  }
  // A forward walk's next records come back here: its window is kept whole
  // by the cursor instead of filling the pool block by block.
  const std::uint8_t* kept = nullptr;
  if (direction == rdForward && file.LoadCopiesData()) {
    if (!file.ReadKeptWindow(*this, number, keptWindow_)) return false;
    kept = file.KeptBlock(keptWindow_, number);
  } else if (direction == rdNone && file.LoadCopiesData()) {
    const TKeptRead read = ReadLookUpWindow(number);
    if (read == TKeptRead::Changed) return false;
    if (read == TKeptRead::Kept) kept = file.KeptBlock(keptWindow_, number);
  }
  if (kept != nullptr) {
    CopyFetched(kept, number, destination);
  } else {
    TPinnedRecord record(*this);
    if (!record.Fetch(number, direction, direction != rdNone)) return false;
    CopyFetched(record->Data(), number, destination);
  }
  if (direction != rdNone && !Exclusive && !noLocking_ && !opening_) ReadScatteredAhead(direction);
  return true;
}

namespace {

// The most records one scattered read-ahead takes: each is a read of its
// own, so past a few dozen the lock they share costs little beside them.
constexpr std::int32_t kScatteredAhead = 128;
// The most leaves of the active index it walks on to for them.
constexpr std::int32_t kLeavesAhead = 4;

}  // namespace

void TDataCursor::ReadScatteredAhead(int direction) {
  // Within the pools' reserves: what is read here stays pooled until the
  // steps reach it.
  const std::int32_t most = std::min(kScatteredAhead, table_->DataFile().Reserve() - 1);
  if (most < 1 || (direction == rdForward && KeptWindowHoldsAhead(most))) return;
  std::array<std::int32_t, kScatteredAhead> ahead;
  const std::int32_t count = RecordsAhead(direction == rdForward, most, ahead.data());
  const std::int32_t slots = table_->GetRecordSlotCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t number = ahead[static_cast<std::size_t>(i)];
    if (number < 1 || number > slots || table_->DataFile().PeekBuffer(number) != nullptr ||
        table_->DataFile().KeptBlock(keptWindow_, number) != nullptr ||
        table_->DataFile().KeptRecord(keptRecords_, number) != nullptr) {
      continue;
    }
    TPinnedRecord record(*this);
    // The miss before took the lock, so no change can be found here; were
    // one found, the operation starts again as for any change.
    if (!record.Fetch(number, rdNone, false)) throw TTableChanged{};
  }
}

namespace {

// A walk's first batch of kept records, and the most any batch takes: a
// walk that stops after a few records reads few more, one that goes on
// takes the lock and checks the table a few times over thousands.
constexpr std::int32_t kFirstKeptRecords = 128;
constexpr std::int32_t kMostKeptRecords = 1024;
constexpr std::int64_t kKeptRecordsBytes = 256 * 1024;
// The records after the first a walk in file order reads one after another.
constexpr std::int32_t kKeptRecordsRun = 8;

}  // namespace

TDataCursor::TKeptRead TDataCursor::KeepRecordsAhead(std::int32_t number, int direction) {
  // Natural order and bitmap scans read contiguous windows; Open's read of
  // the first record reads nothing ahead.
  if (opening_ || scanBits_ != nullptr || (unplaced_ ? !UsingKeyList() : active_.Number == NaturalOrder)) {
    return TKeptRead::NotScattered;
  }
  TDataFile& file = table_->DataFile();
  const bool forward = direction == rdForward;
  // (A batch cut short by the leaves it may walk on to does not know where
  // the next one starts: any next batch of a walk still current goes on.)
  const bool goesOn = (number == keptRecordsNext_ || keptRecordsNext_ < 0) && file.KeptRecordsCurrent(keptRecords_);
  keptRecordsBatch_ = goesOn ? std::min(keptRecordsBatch_ * 8, kMostKeptRecords) : kFirstKeptRecords;
  const auto fit = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      kKeptRecordsBytes / std::max<std::uint32_t>(file.GetBlockDataSize(), 1), 1, kMostKeptRecords));
  const std::int32_t batch = std::min(keptRecordsBatch_, fit);
  // The record itself, those after it, and one more: where the next batch
  // would start.
  recordsAhead_.resize(static_cast<std::size_t>(batch) + 1);
  recordsAhead_[0] = number;
  const std::int32_t ahead = RecordsAhead(forward, batch, recordsAhead_.data() + 1);
  // Records in order on the disk are one run: the forward window reads
  // them. (Two neighbours now and then in a scattered walk are no run.)
  const std::int32_t run = std::min(ahead, kKeptRecordsRun);
  if (forward && run > 0 && recordsAhead_[static_cast<std::size_t>(run)] == number + run &&
      std::is_sorted(recordsAhead_.begin(), recordsAhead_.begin() + run + 1)) {
    return TKeptRead::NotScattered;
  }
  const std::int32_t taken = std::min(ahead + 1, batch);
  // A key list's walk ends with its list; an index walk's batch may have
  // stopped at the last leaf it walks on to.
  if (ahead + 1 > batch) {
    keptRecordsNext_ = recordsAhead_[static_cast<std::size_t>(batch)];
  } else {
    keptRecordsNext_ = unplaced_ ? 0 : -1;
  }
  // In file order, each once; the pool's own copies stay the pool's. Each
  // is sorted with its place in the walk, which then finds it where it
  // lies without a search.
  const std::int32_t blocks = file.GetBlockCount();
  walkPlaces_.clear();
  for (std::int32_t at = 0; at < taken; ++at) {
    const std::int32_t record = recordsAhead_[static_cast<std::size_t>(at)];
    if (record < 1 || record > blocks || file.PeekBuffer(record) != nullptr) continue;
    walkPlaces_.emplace_back(record, static_cast<std::uint32_t>(at));
  }
  if (walkPlaces_.empty()) return TKeptRead::NotScattered;
  SortRecordPlaces(walkPlaces_, walkPlacesSpare_);
  walk_.assign(recordsAhead_.begin(), recordsAhead_.begin() + taken);
  places_.assign(static_cast<std::size_t>(taken), TKeptRecords::kNoPlace);
  std::size_t count = 0;
  for (const auto& [record, at] : walkPlaces_) {
    if (count == 0 || recordsAhead_[count - 1] != record) recordsAhead_[count++] = record;
    places_[at] = static_cast<std::uint32_t>(count - 1);
  }
  const std::span<const std::int32_t> numbers(recordsAhead_.data(), count);
  if (!file.ReadKeptRecords(*this, numbers, keptRecords_)) return TKeptRead::Changed;
  keptRecords_.Walk.swap(walk_);
  keptRecords_.WalkPlaces.swap(places_);
  keptRecords_.WalkAt = 0;
  return TKeptRead::Kept;
}

namespace {

// The bytes of records a look-up walking the file reads at once: a few
// pages, far fewer than a forward scan's window, since a look-up that
// jumps elsewhere next has read them for nothing.
constexpr std::int64_t kLookUpWindowBytes = 16 * 1024;

}  // namespace

TDataCursor::TKeptRead TDataCursor::ReadLookUpWindow(std::int32_t number) {
  const std::int32_t last = std::exchange(lookUpMiss_, number);
  // Outside a transaction each write reaches the file and leaves the window
  // stale before the next look-up could use it.
  if (opening_ || !table_->IsInTransaction() || last <= 0 || last == number) return TKeptRead::NotScattered;
  TDataFile& file = table_->DataFile();
  const auto span = static_cast<std::int32_t>(
      std::max<std::int64_t>(kLookUpWindowBytes / std::max<std::uint32_t>(file.GetBlockSize(), 1), 1));
  if (span < 2 || std::abs(static_cast<std::int64_t>(number) - last) > 2 * static_cast<std::int64_t>(span)) {
    return TKeptRead::NotScattered;
  }
  const std::int32_t first = number > last ? number : std::max(1, number - span + 1);
  const std::int32_t count = number > last ? span : number - first + 1;
  return file.ReadKeptWindow(*this, first, keptWindow_, count) ? TKeptRead::Kept : TKeptRead::Changed;
}

void TDataCursor::PoolKeptRecord(std::int32_t number) {
  TDataFile& file = table_->DataFile();
  if (!file.LoadCopiesData() || file.PeekBuffer(number) != nullptr) return;
  const std::uint8_t* kept = file.KeptBlock(keptWindow_, number);
  if (kept == nullptr) kept = file.KeptRecord(keptRecords_, number);
  if (kept != nullptr) file.LoadKeptBlock(number, kept);
}

// A bitmap walk's next `most` records all in the kept read window need no
// read of their own: asked once, instead of each of them in turn.
bool TDataCursor::KeptWindowHoldsAhead(std::int32_t most) {
  const TRecordsBitmap* bits = scanBits_;
  std::int32_t from = scanRecord_;
  if (bits == nullptr) {
    if (unplaced_ || active_.Number != NaturalOrder) return false;
    bits = &visible_.Bits();
    from = physical_;
  }
  std::int32_t last = from;
  if (!bits->FindNext(last, most)) return false;
  const TDataFile& file = table_->DataFile();
  return file.KeptBlock(keptWindow_, std::max(from, 0) + 1) != nullptr && file.KeptBlock(keptWindow_, last) != nullptr;
}

std::int32_t TDataCursor::RecordsAhead(bool forward, std::int32_t most, std::int32_t* ahead) {
  std::int32_t count = 0;
  const auto fromBitmap = [&](const TRecordsBitmap& bits, std::int32_t from) {
    for (std::int32_t at = from; count < most;) {
      if (!(forward ? bits.FindNext(at, 1) : bits.FindPrior(at, 1)) || at > bits.RecordCount()) break;
      ahead[count++] = at;
    }
    return count;
  };
  if (scanBits_ != nullptr) return fromBitmap(*scanBits_, scanRecord_);
  if (unplaced_) {
    const TFilterKeyList& list = visible_.KeyList;
    if (!UsingKeyList() || list.Position < 0 || list.Position >= list.Size()) return 0;
    for (std::int32_t at = list.Position + (forward ? 1 : -1); count < most && at >= 0 && at < list.Size();
         at += forward ? 1 : -1) {
      ahead[count++] = list.Records[static_cast<std::size_t>(at)];
    }
    return count;
  }
  if (active_.Number == NaturalOrder) return fromBitmap(visible_.Bits(), physical_);
  // The entries that follow on the leaf the position stands on, then on the
  // leaves after it (read into the pool too), within the range.
  if (page_ == nullptr || positionIndex_ != active_.Number || entry_ < 1 || entry_ > page_->GetKeyCount()) return 0;
  const bool filtered = visible_.BitmapNavigation;
  const bool ranged = rangeActive_ && rangeFirst_ > 0 && rangeLast_ > 0;
  std::int32_t ordinal = ordinal_;
  const auto fromLeaf = [&](const TPage& leaf, std::int32_t entry) {
    for (std::int32_t at = entry; count < most && at >= 1 && at <= leaf.GetKeyCount(); at += forward ? 1 : -1) {
      ordinal += forward ? 1 : -1;
      if (ranged && (ordinal < rangeFirst_ || ordinal > rangeLast_)) return false;
      const std::int32_t pointer = leaf.GetEntryPointer(at);
      if (filtered && !visible_.Contains(pointer)) continue;
      ahead[count++] = pointer;
    }
    return count < most;
  };
  if (!fromLeaf(*page_, entry_ + (forward ? 1 : -1))) return count;
  const auto& pages = table_->IndexFile();
  const std::int32_t leaves = std::min<std::int32_t>(kLeavesAhead, static_cast<std::int32_t>(pages.Capacity() / 4));
  std::int32_t next = forward ? page_->GetNextPage() : page_->GetPrevPage();
  for (std::int32_t leaf = 0; leaf < leaves && next != 0; ++leaf) {
    TPinnedPage pinned(*this);
    const TPage& page = pinned.Fetch(next);
    if (!page.IsLeaf()) break;
    if (!fromLeaf(page, forward ? 1 : page.GetKeyCount())) break;
    next = forward ? page.GetNextPage() : page.GetPrevPage();
  }
  return count;
}

bool TDataCursor::GetRecordBuffer(std::int32_t recordNumber, bool readAhead, bool putNumber, TRecord*& buffer,
                                  int direction) {
  if (!table_->GetRecordBuffer(this, recordNumber, direction, readAhead, buffer)) return false;
  if (putNumber && !KeepFreeList && buffer->GetStatus() != rsDeleted) buffer->PutNextFreeRecord(recordNumber);
  return true;
}

void TDataCursor::ReleaseRecordBuffer(TRecord* buffer) { table_->ReleaseRecordBuffer(buffer); }

void TDataCursor::ReadCurrentRecord(int direction) {
  const std::int32_t number = CurrentRecordNumber();
  if (number == 0) {
    knownRecord_.Number = 0;
    std::fill(current_.begin(), current_.end(), std::uint8_t{0});
  } else if (unplaced_ && UsingKeyList()) {
    knownRecord_.Number = 0;
    ReadListedRecord(number, direction);
  } else {
    // Every change of a record's block, and every load of one, draws a new
    // stamp from its file: an unchanged stamp leaves the record as read.
    // (A failed fetch leaves the current record as it was.)
    if (number == knownRecord_.Number && table_->DataFile().Mark() == knownRecord_.Mark &&
        number <= table_->GetRecordSlotCount()) {
      return;
    }
    if (!FetchRecord(number, direction, current_.data()) && !FetchRecord(number, direction, current_.data())) {
      throw TTableChanged{};
    }
    if (Exclusive && !hasComputed_) knownRecord_ = {number, table_->DataFile().Mark()};
  }
  ComputeFields(current_.data());
}

// ReadCurrentRecord's common cases inline, for a step's read of record
// `number` (CurrentRecordNumber()): the known record, or a record the pool
// holds, in a table without computed fields. False (nothing read) leaves
// the read to it.
inline bool TDataCursor::ReadPooledCurrent(std::int32_t number) {
  if (number < 1 || unplaced_ || hasComputed_ || number > table_->GetRecordSlotCount()) return false;
  if (number == knownRecord_.Number && table_->DataFile().Mark() == knownRecord_.Mark) return true;
  const std::uint8_t* found = PooledOrKeptRecord(number);
  if (found == nullptr) return false;
  CopyFetched(found, number, current_.data());
  if (Exclusive) knownRecord_ = {number, table_->DataFile().Mark()};
  return true;
}

// ReadCurrentRecord, its common cases without the call.
inline void TDataCursor::ReadCurrentInline(int direction) {
  if (!ReadPooledCurrent(CurrentRecordNumber())) ReadCurrentRecord(direction);
}

void TDataCursor::ReadRecordByNumber(std::int32_t number) {
  knownRecord_.Number = 0;
  Operation([&] {
    if (!FetchRecord(number, rdNone, current_.data())) throw TTableChanged{};
    ComputeFields(current_.data());
  });
}

void TDataCursor::CopyCurrentRecordOut(std::uint8_t* out) {
  if (out != nullptr) std::memcpy(out, current_.data(), recordSize_);
}

std::int32_t TDataCursor::GetCurrentRecordNumber() const { return CurrentRecordNumber(); }

// The visible records of natural order grow with appended slots.

void TDataCursor::SyncNaturalBitmap() { visible_.Grow(table_->GetRecordSlotCount()); }

// Range and filters from scratch: the range's positions, every active
// filter evaluated again, the visible records and the key list.
void TDataCursor::ApplyRangeAndFilters() {
  CalcRangePositions();
  if (!visible_.BitmapNavigation) {
    // No filter's bitmap: nothing to evaluate or combine, and no key list.
    visible_.KeyList.Clear();
    return;
  }
  EvaluateAllFilters();
  CombineFilterBitmaps();
  BuildFilterKeyList();
}

// Counts and record numbers.

std::int32_t TDataCursor::GetRecordCount() {
  if (!open_) return 0;
  // A rollback since the last operation took away records the kept range
  // and count still hold: the cursor takes it in before answering.
  if (table_ != nullptr && undoCounter_ != table_->GetUndoCount()) Operation([] {});
  if (visible_.BitmapNavigation) return visible_.Count;
  if (rangeFirst_ == 0 || rangeLast_ == 0) return 0;
  return rangeLast_ - rangeFirst_ + 1;
}

std::int32_t TDataCursor::GetRecNo() {
  if (active_.Number == NaturalOrder || (atBeginning_ && atEnd_) || GetRecordCount() == 0) return 0;
  if (unplaced_) {
    // The ordinal of a listed key is looked up when asked for.
    return Operation([&] {
      if (!unplaced_) return ordinal_ - rangeFirst_ + 1;
      std::int32_t entry = 0;
      std::int32_t ordinal = 0;
      tree_->LowerBound(unplacedKey_.data(), Scratch(), entry, ordinal);
      return ordinal - rangeFirst_ + 1;
    });
  }
  return ordinal_ - rangeFirst_ + 1;
}

void TDataCursor::SetTableRecordCount(std::int32_t count) { table_->SetRecordCount(count); }
void TDataCursor::IncTableRecordCount() { table_->IncRecordCount(); }
void TDataCursor::DecTableRecordCount() { table_->DecRecordCount(); }

// First and last.

inline bool TDataCursor::StandsOnKnownFirst() const {
  if (!knownFirst_.Known || !Exclusive || rangeActive_ || visible_.BitmapNavigation || unplaced_) return false;
  return knownFirst_.Index == active_.Number && knownFirst_.Entry == entry_ && ordinal_ == 1 &&
         knownFirst_.Copy == page_->ChangeStamp() && knownFirst_.Mark == table_->IndexFile().Mark();
}

// On the known first entry the descent would end where the position is:
// only the flags storing it again would set change, without GoToEnd's call.
inline void TDataCursor::GoFirst() {
  if (!StandsOnKnownFirst() || UsingKeyList()) {
    GoToEnd(false);
    return;
  }
  aheadAfterResettle_ = false;
  reloadedFrom_ = 0;
  NoteReloaded();
  physical_ = page_->GetEntryPointer(entry_);
  atBeginning_ = false;
  atEnd_ = false;
}

void TDataCursor::GoLast() { GoToEnd(true); }

// The first visible entry, or the last: in natural order through the
// visible records, in an index from the start (the end) of its range.
void TDataCursor::GoToEnd(bool last) {
  if (active_.Number == NaturalOrder) {
    // A position in natural order is a record slot, never a listed key.
    unplaced_ = false;
    SyncNaturalBitmap();
    std::int32_t record = last ? visible_.RecordCount() + 1 : 0;
    if (!(last ? visible_.FindPrior(record, 1) : visible_.FindNext(record, 1))) {
      SetEmptyPosition();
      return;
    }
    physical_ = record;
    atBeginning_ = false;
    atEnd_ = false;
    return;
  }
  if (UsingKeyList()) {
    if (!PositionOnListedKey(last ? visible_.KeyList.Size() - 1 : 0)) {
      visible_.KeyList.Clear();
      throw TTableChanged{};
    }
    return;
  }
  // The descent's leaf copy is the cursor's scratch page, as a key search's.
  TPage* leaf = &Scratch();
  std::int32_t entry = 0;
  std::int32_t ordinal = 0;
  bool found = false;
  if (rangeActive_) {
    found = last ? tree_->UpperBound(rangeEnd_.data(), *leaf, entry, ordinal)
                 : tree_->LowerBound(rangeStart_.data(), *leaf, entry, ordinal);
  } else {
    ordinal = last ? static_cast<std::int32_t>(tree_->KeyCount()) : 1;
    found = last ? ordinal >= 1 && tree_->ToLast(*leaf, entry) : tree_->ToOrdinal(ordinal, *leaf, entry);
  }
  found = found && entry >= 1 && entry <= leaf->GetKeyCount();
  // Stepping inwards, the far end of the range is where to give up.
  const std::uint8_t* farEnd = last ? rangeStart_.data() : rangeEnd_.data();
  while (found && !EntryVisible(*leaf, entry)) {
    const int beyond = rangeActive_ ? CompareKeys(leaf->GetEntryKey(entry), farEnd, active_.KeyLength) : 0;
    if (last ? beyond < 0 : beyond > 0) {
      found = false;
      break;
    }
    found = tree_->Step(*leaf, entry, ordinal, !last);
  }
  if (!found) {
    SetEmptyPosition();
    return;
  }
  // The scratch copy becomes the position's page: the two trade places
  // rather than one page's bytes being copied into the other.
  std::swap(page_, scratch_);
  StorePosition(*page_, entry, ordinal);
  if (!last && Exclusive && !rangeActive_ && !visible_.BitmapNavigation) {
    knownFirst_ = {true, active_.Number, entry_, page_->ChangeStamp(), table_->IndexFile().Mark()};
  }
}

// The step off the end mostly stays on the record just read: it is not
// read again (a record number of 0 is no record, read as zeros).
void TDataCursor::SetToBegin() {
  Operation([&] {
    GoFirst();
    ReadCurrentInline(rdForward);
    if (SkipInvisible(1) && !atEnd_ && !UsingKeyList() && !visible_.AnyFilterActive() && GetRecordCount() > 0) {
      // The first record shows as the first step found it: nothing visible
      // lies before it, so the step back would fail and stay on it, and
      // without filters it would show again as read.
      atBeginning_ = true;
      return;
    }
    const std::int32_t read = CurrentRecordNumber();
    MoveBy(-1);
    if (read == 0 || CurrentRecordNumber() != read) ReadCurrentRecord(rdBackward);
    SkipInvisible(2);
  });
}

void TDataCursor::SetToEnd() {
  Operation([&] {
    GoLast();
    ReadCurrentRecord(rdBackward);
    SkipInvisible(2);
    const std::int32_t read = CurrentRecordNumber();
    MoveBy(1);
    if (read == 0 || CurrentRecordNumber() != read) ReadCurrentRecord(rdForward);
    SkipInvisible(1);
  });
}

// Moving.

void TDataCursor::NoteReloaded() {
  reloadedCopy_ = page_->ChangeStamp();
  reloadedMark_ = table_->IndexFile().Mark();
  const TDataTableLocks* locks = Exclusive ? nullptr : table_->LockEntry();
  reloadedHold_ = locks != nullptr ? locks->WritersKeptOutBy() : 0;
}

bool TDataCursor::CopyTrusted() const {
  if (positionIndex_ != active_.Number) return false;
  if (page_->ChangeStamp() != reloadedCopy_ || table_->IndexFile().Mark() != reloadedMark_) return false;
  if (Exclusive) return true;
  const TDataTableLocks* locks = table_->LockEntry();
  return reloadedHold_ != 0 && locks != nullptr && locks->WritersKeptOutBy() == reloadedHold_;
}

inline bool TDataCursor::ReloadCurrentPage() {
  // An unplaced position has no page yet: the caller re-settles on the key.
  if (unplaced_ || entry_ < 1 || entry_ > page_->GetKeyCount() || positionIndex_ != active_.Number) return false;
  // Only this process changes an exclusive table's index file (a shared
  // one's, while a lock keeps the others out), and each change of a page
  // (or load of one) draws a new stamp from the file; a file that drew none
  // and kept its pool since the last check still holds the page as this
  // copy took it (a page of the file then, whose count of pages has not
  // changed either): no look-up in the pool.
  if (CopyTrusted()) return true;
  const std::int32_t number = page_->BlockNumber();
  if (number < 1 || number > table_->GetIndexPageCount()) return false;
  TPinnedPage pinned(*this);
  TPage& page = pinned.Fetch(number);
  // The copy still holds the state this check last took from the page (a
  // walk step by step): nothing to compare or copy again.
  if (page.ChangeStamp() != reloadedFrom_ || page_->ChangeStamp() != reloadedCopy_) {
    if (!page.IsLeaf() || page.GetKeyCount() < entry_) return false;
    if (std::memcmp(page.GetEntryKey(entry_), page_->GetEntryKey(entry_),
                    static_cast<std::size_t>(active_.KeyLength)) != 0) {
      return false;
    }
    page_->Assign(page);
    reloadedFrom_ = page.ChangeStamp();
  }
  NoteReloaded();
  return true;
}

inline bool TDataCursor::MoveInIndex(std::int32_t count) {
  if (UsingKeyList()) {
    aheadAfterResettle_ = false;
    return KeyListMove(count);
  }
  if (!ReloadCurrentPage()) {
    Resettle();
    if (atBeginning_ && atEnd_) return false;
    if (!ReloadCurrentPage()) return false;
  }
  if (aheadAfterResettle_) {
    aheadAfterResettle_ = false;
    if (count > 0 && --count == 0) return true;
  }
  const bool forward = count > 0;
  std::int32_t steps = std::abs(count);
  std::int32_t goodPage = page_->BlockNumber();
  std::int32_t goodEntry = entry_;
  std::int32_t goodOrdinal = ordinal_;
  std::int32_t entry = entry_;
  std::int32_t ordinal = ordinal_;
  // Whether the good entry is one a step found visible (else it is the
  // starting one, which may be gone).
  bool goodVisible = false;
  bool failed = false;
  // Without a range or a filter's bitmap every entry of the page shows: a
  // scan's step asks nothing more.
  const bool allShow = !rangeActive_ && !visible_.BitmapNavigation;
  while (steps > 0 && !failed) {
    for (;;) {
      // A step forward within the leaf, as the tree's step takes it.
      if (forward && entry < page_->GetKeyCount()) {
        ++entry;
        ++ordinal;
      } else if (!tree_->Step(*page_, entry, ordinal, forward)) {
        failed = true;
        break;
      }
      if (rangeActive_) {
        const int side =
            CompareKeys(page_->GetEntryKey(entry), (forward ? rangeEnd_ : rangeStart_).data(), active_.KeyLength);
        if (forward ? side > 0 : side < 0) {
          failed = true;
          break;
        }
      }
      if (allShow ? entry >= 1 && entry <= page_->GetKeyCount() : EntryVisible(*page_, entry)) break;
    }
    if (failed) break;
    --steps;
    goodPage = page_->BlockNumber();
    goodEntry = entry;
    goodOrdinal = ordinal;
    goodVisible = true;
  }
  if (page_->BlockNumber() != goodPage) {
    TPinnedPage pinned(*this);
    page_->Assign(pinned.Fetch(goodPage));
  }
  entry_ = goodEntry;
  ordinal_ = goodOrdinal;
  physical_ = page_->GetEntryPointer(entry_);
  if (!goodVisible && !EntryVisible(*page_, entry_)) {
    // The starting entry itself is gone: one step the other way.
    std::int32_t back = entry_;
    std::int32_t backOrdinal = ordinal_;
    bool ok = tree_->Step(*page_, back, backOrdinal, !forward);
    while (ok && !EntryVisible(*page_, back)) ok = tree_->Step(*page_, back, backOrdinal, !forward);
    if (!ok) {
      SetEmptyPosition();
      return false;
    }
    entry_ = back;
    ordinal_ = backOrdinal;
    physical_ = page_->GetEntryPointer(entry_);
  }
  atBeginning_ = false;
  atEnd_ = false;
  if (failed) {
    if (forward) {
      atEnd_ = true;
    } else {
      atBeginning_ = true;
    }
  }
  return !failed;
}

inline void TDataCursor::MoveBy(std::int32_t count) {
  if (count == 0) return;
  if (GetRecordCount() == 0) {
    SetEmptyPosition();
    return;
  }
  if (active_.Number == NaturalOrder) {
    unplaced_ = false;
    SyncNaturalBitmap();
    std::int32_t record = physical_;
    // The next record selected (a walk's usual step) is read off its bit.
    const bool next = count == 1 && visible_.Bits().RunAfter(record) > 0;
    if (next) ++record;
    const bool found = next || (count > 0 ? visible_.FindNext(record, count) : visible_.FindPrior(record, -count));
    if (found) {
      physical_ = record;
      atBeginning_ = false;
      atEnd_ = false;
    } else {
      atEnd_ = count > 0;
      atBeginning_ = count < 0;
      if (physical_ == 0 || !visible_.Contains(physical_)) {
        // Nothing to stay on in that direction: settle on the nearest
        // visible record of the other side.
        std::int32_t other = physical_;
        const bool back = count > 0 ? visible_.FindPrior(other, 1) : visible_.FindNext(other, 1);
        if (!back) {
          SetEmptyPosition();
          return;
        }
        physical_ = other;
      }
    }
    return;
  }
  MoveInIndex(count);
}

// True when the record it started on shows: no step was taken.
inline bool TDataCursor::SkipInvisible(int mode) {
  // A live record read from its slot shows when neither a range nor a
  // filter's bitmap limits the walk: the full test then says the same.
  // (Each read step asks this: the walk stays out of line.)
  if (!rangeActive_ && !visible_.BitmapNavigation && current_[0] != rsDeleted && CurrentRecordNumber() != 0) {
    if (!(mode == 2 ? atBeginning_ : atEnd_)) return true;
    // At the end the record stays current, as the second walk would find.
    if (!(mode == 2 ? atEnd_ : atBeginning_)) return false;
  }
  // The walk's first test, without its set-up: a record a step found under
  // a filter mostly shows.
  if (!(mode == 2 ? atBeginning_ : atEnd_)) {
    if (IsRecordVisible(CurrentRecordNumber(), current_.data())) return true;
    return SkipInvisibleWalk(mode, true);
  }
  return SkipInvisibleWalk(mode, false);
}

bool TDataCursor::SkipInvisibleWalk(int mode, bool firstHidden) {
  const int firstDirection = mode == 2 ? rdBackward : rdForward;
  const int secondDirection = mode == 2 ? rdForward : rdBackward;
  bool& firstEnd = mode == 2 ? atBeginning_ : atEnd_;
  bool& secondEnd = mode == 2 ? atEnd_ : atBeginning_;
  const std::int32_t firstStep = mode == 2 ? -1 : 1;
  bool stayed = true;
  while (!firstEnd) {
    if (!firstHidden && IsRecordVisible(CurrentRecordNumber(), current_.data())) return stayed;
    firstHidden = false;
    stayed = false;
    ClearRecordFromFilters(CurrentRecordNumber());
    MoveBy(firstStep);
    ReadCurrentRecord(mode == 0 ? rdNone : firstDirection);
  }
  while (!secondEnd) {
    if (IsRecordVisible(CurrentRecordNumber(), current_.data())) {
      firstEnd = true;
      return false;
    }
    ClearRecordFromFilters(CurrentRecordNumber());
    MoveBy(-firstStep);
    ReadCurrentRecord(secondDirection);
  }
  atBeginning_ = true;
  atEnd_ = true;
  return false;
}

void TDataCursor::Resettle() {
  if (GetRecordCount() == 0) {
    SetEmptyPosition();
    return;
  }
  if (active_.Number == NaturalOrder) {
    unplaced_ = false;
    SyncNaturalBitmap();
    std::int32_t record = std::max(physical_, 1) - 1;
    if (visible_.FindNext(record, 1)) {
      physical_ = record;
    } else {
      record = std::max(physical_, 1);
      if (!visible_.FindPrior(record, 1)) {
        SetEmptyPosition();
        return;
      }
      physical_ = record;
    }
    if (atBeginning_ && atEnd_) {
      atBeginning_ = false;
      atEnd_ = false;
    }
    return;
  }
  TKeyBuffer key{};
  BuildKey(current_.data(), key.data());
  const bool exact = PositionOnKey(key.data(), true, true);
  // The record is gone (or moved): the position already stands on the
  // record after it, which the next step forward must not pass over.
  aheadAfterResettle_ = !exact && !atBeginning_ && !atEnd_;
}

// Reading.

int TDataCursor::GetNextRecord(std::uint8_t* out) {
  return Operation([&] {
    if (atBeginning_) {
      GoFirst();
    } else if (StepWithinLeaf()) {
      if (!atEnd_ && ReadSteppedRecord(out)) return crOK;
    } else {
      MoveBy(1);
    }
    return ReadStep(out, true);
  });
}

// ReadStep after such a step: a live record read in place shows, as every
// entry of the walk does, and is copied out. False leaves the rest to
// ReadStep (a deleted record stays read for it to walk on from).
inline bool TDataCursor::ReadSteppedRecord(std::uint8_t* out) {
  // The step stands on the entry whose record physical_ names.
  if (!ReadPooledCurrent(physical_) || current_[0] == rsDeleted) return false;
  CopyCurrentRecordOut(out);
  return true;
}

// A walk's step forward (a statement's own result read back, or a source
// walked under the statement's hold of the read lock): the leaf copy the
// position holds is unchanged, as its stamps show (CopyTrusted), and every
// entry shows, so the next entry is the copy's next one, or none after the
// last leaf's last. The step MoveInIndex would take, without its general
// walk; false leaves the step to it.
inline bool TDataCursor::StepWithinLeaf() {
  if (active_.Number == NaturalOrder || rangeActive_ || visible_.BitmapNavigation || unplaced_ || aheadAfterResettle_ ||
      entry_ < 1 || entry_ > page_->GetKeyCount() || !CopyTrusted() || UsingKeyList() || GetRecordCount() == 0) {
    return false;
  }
  if (entry_ < page_->GetKeyCount()) {
    ++entry_;
    ++ordinal_;
    atEnd_ = false;
  } else if (page_->GetNextPage() == 0) {
    // The last leaf's last entry: the step fails and stays on it.
    atEnd_ = true;
  } else {
    return false;
  }
  physical_ = page_->GetEntryPointer(entry_);
  atBeginning_ = false;
  return true;
}

int TDataCursor::GetPriorRecord(std::uint8_t* out) {
  return Operation([&] {
    if (atEnd_) {
      GoLast();
    } else {
      MoveBy(-1);
    }
    return ReadStep(out, false);
  });
}

int TDataCursor::GetFirstRecord(std::uint8_t* out) {
  return Operation([&] {
    GoFirst();
    return ReadStep(out, true);
  });
}

int TDataCursor::GetLastRecord(std::uint8_t* out) {
  return Operation([&] {
    GoLast();
    return ReadStep(out, false);
  });
}

inline int TDataCursor::ReadStep(std::uint8_t* out, bool forward) {
  ReadCurrentInline(forward ? rdForward : rdBackward);
  SkipInvisible(forward ? 1 : 2);
  if (forward ? atEnd_ : atBeginning_) {
    if (out != nullptr) std::memset(out, 0, recordSize_);
    return forward ? crEndOfTable : crBeginningOfTable;
  }
  CopyCurrentRecordOut(out);
  return crOK;
}

int TDataCursor::GetCurRecord(std::uint8_t* out, bool lock) {
  return Operation([&] {
    aheadAfterResettle_ = false;
    if (lock) {
      BeginEdit(out);
    } else {
      ReadCurrentRecord(rdNone);
      SkipInvisible(0);
    }
    int code = crOK;
    if (atBeginning_ && atEnd_) {
      code = crNoCurrentRecord;
    } else if (atBeginning_) {
      code = crBeginningOfTable;
    } else if (atEnd_) {
      code = crEndOfTable;
    }
    if (code != crOK) {
      if (out != nullptr) std::memset(out, 0, recordSize_);
      return code;
    }
    CopyCurrentRecordOut(out);
    return crOK;
  });
}

int TDataCursor::CloneCurRecord(std::uint8_t* out) {
  return Operation([&] {
    aheadAfterResettle_ = false;
    ReadCurrentRecord(rdNone);
    SkipInvisible(0);
    if (atBeginning_ && atEnd_) return crNoCurrentRecord;
    if (out == nullptr) return crOK;
    ClearRecord(out);
    for (int position = 1; position <= static_cast<int>(fields_.size()); ++position) {
      const TFieldDescriptor& field = FieldByNumber(position);
      bool isNull = true;
      GetFieldData(position, current_.data(), isNull, nullptr);
      if (isNull) continue;
      if (field.DataType() == fldBlob) {
        std::int32_t size = 0;
        OpenBlob(position, current_.data(), false, bomRead, true, size);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (size > 0) ReadBlob(position, current_.data(), false, size, bytes.data(), 0);
        FreeBlob(position, current_.data(), false);
        std::int32_t target = 0;
        OpenBlob(position, out, false, bomWrite, false, target);
        WriteBlob(position, out, false, size, bytes.data(), 0);
        continue;
      }
      if (field.DataType() == fldInteger && field.Subtype() == fldstAutoInc) continue;
      SetFieldData(position, out, FieldSlot(field, current_.data()) + 1, true);
    }
    return crOK;
  });
}

bool TDataCursor::SetToRecNo(std::int32_t number) {
  return Operation([&] {
    if (active_.Number == NaturalOrder) {
      unplaced_ = false;
      SyncNaturalBitmap();
      std::int32_t record = 0;
      if (number < 1 || !visible_.FindNext(record, number)) {
        if (number < 1) {
          GoFirst();
          if (!(atBeginning_ && atEnd_)) atBeginning_ = true;
        } else {
          GoLast();
          if (!(atBeginning_ && atEnd_)) atEnd_ = true;
        }
        ReadCurrentRecord(rdNone);
        return false;
      }
      physical_ = record;
      atBeginning_ = false;
      atEnd_ = false;
      ReadCurrentRecord(rdForward);
      SkipInvisible(1);
      // Natural order has no ordinals: it succeeded when it stands on the
      // record asked for.
      return !atBeginning_ && !atEnd_ && physical_ == record;
    }
    const std::int32_t count = GetRecordCount();
    if (number >= 1 && UsingKeyList()) {
      // The listed key whose ordinal is the number asked for, else the
      // nearest above it (the ordinals rise with the list).
      TFilterKeyList& list = visible_.KeyList;
      const std::int32_t wanted = number + rangeFirst_ - 1;
      std::int32_t low = 0;
      std::int32_t high = list.Size() - 1;
      std::int32_t found = high;
      while (low <= high) {
        const std::int32_t middle = low + (high - low) / 2;
        if (!PositionOnListedKey(middle)) {
          list.Clear();
          throw TTableChanged{};
        }
        if (ordinal_ >= wanted) {
          found = middle;
          high = middle - 1;
        } else {
          low = middle + 1;
        }
      }
      if (!PositionOnListedKey(found)) {
        list.Clear();
        throw TTableChanged{};
      }
      ReadCurrentRecord(rdForward);
      SkipInvisible(1);
      return GetRecNo() == number && !atBeginning_ && !atEnd_;
    }
    if (number < 1) {
      GoFirst();
      if (!(atBeginning_ && atEnd_)) atBeginning_ = true;
    } else if (number > count) {
      GoLast();
      if (!(atBeginning_ && atEnd_)) atEnd_ = true;
    } else {
      std::unique_ptr<TPage> leaf = table_->NewPage(NaturalOrder);
      std::int32_t entry = 0;
      const std::int32_t ordinal = number + rangeFirst_ - 1;
      if (!tree_->ToOrdinal(ordinal, *leaf, entry)) {
        SetEmptyPosition();
      } else {
        std::int32_t at = entry;
        std::int32_t atOrdinal = ordinal;
        bool ok = true;
        while (ok && !EntryVisible(*leaf, at)) ok = tree_->Step(*leaf, at, atOrdinal, true);
        if (!ok) {
          tree_->ToOrdinal(ordinal, *leaf, entry);
          at = entry;
          atOrdinal = ordinal;
          ok = true;
          while (ok && !EntryVisible(*leaf, at)) ok = tree_->Step(*leaf, at, atOrdinal, false);
        }
        if (ok) {
          StorePosition(*leaf, at, atOrdinal);
        } else {
          SetEmptyPosition();
        }
      }
    }
    ReadCurrentRecord(rdForward);
    SkipInvisible(1);
    return GetRecNo() == number && !atBeginning_ && !atEnd_;
  });
}

// Bookmarks.

void TDataCursor::GetBookmark(std::uint8_t* destination) {
  if (active_.Number == NaturalOrder) {
    StoreInt32(destination, physical_);
    return;
  }
  const std::uint8_t* key = GetCurrentKey();
  if (key == nullptr || (atBeginning_ && atEnd_)) {
    std::memset(destination, 0, static_cast<std::size_t>(active_.KeyLength));
  } else {
    std::memcpy(destination, key, static_cast<std::size_t>(active_.KeyLength));
  }
}

int TDataCursor::CompareBookmarks(const std::uint8_t* left, const std::uint8_t* right) {
  if (active_.Number == NaturalOrder) {
    const std::int32_t a = LoadInt32(left);
    const std::int32_t b = LoadInt32(right);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  return CompareKeys(left, right, active_.KeyLength);
}

bool TDataCursor::SetToBookmark(const std::uint8_t* bookmark, bool keepEnds, bool insideBracket) {
  const auto work = [&] {
    if (active_.Number == NaturalOrder) {
      unplaced_ = false;
      SyncNaturalBitmap();
      const std::int32_t slots = table_->GetRecordSlotCount();
      std::int32_t record = std::clamp(LoadInt32(bookmark), 1, std::max(slots, 1));
      std::int32_t probe = record - 1;
      if (visible_.FindNext(probe, 1)) {
        physical_ = probe;
        atBeginning_ = false;
        atEnd_ = false;
      } else {
        probe = record;
        if (visible_.FindPrior(probe, 1)) {
          physical_ = probe;
          atBeginning_ = false;
          atEnd_ = false;
        } else {
          SetEmptyPosition();
        }
      }
    } else {
      PositionOnKey(bookmark, true, keepEnds);
    }
    ReadCurrentRecord(rdForward);
    SkipInvisible(1);
    if (keepEnds) return true;
    // Left unfilled: GetBookmark writes every byte CompareBookmarks reads
    // (four in natural order), and clearing the whole buffer cost more than
    // the rest of the step.
    TKeyBuffer now;
    GetBookmark(now.data());
    return !(atBeginning_ && atEnd_) && CompareBookmarks(now.data(), bookmark) == 0;
  };
  if (insideBracket) return Retrying(work);
  return Operation(work);
}

bool TDataCursor::PlaceOnRecord(const std::uint8_t* image) {
  const std::int32_t number = GetRecordNumberWord(image);
  if (number < 1 || active_.Number != NaturalOrder) return false;
  const auto byBookmark = [&](bool insideBracket) {
    std::uint8_t bookmark[4];
    std::memcpy(bookmark, &number, sizeof bookmark);
    return SetToBookmark(bookmark, false, insideBracket) && GetCurrentRecordNumber() == number;
  };
  // Under a range or a filter the full walk decides what shows.
  if (rangeActive_ || visible_.AnyFilterActive() || image[0] == rsDeleted) return byBookmark(false);
  return Operation([&] {
    SyncNaturalBitmap();
    // While nothing in the data file's pool changed or was loaded since the
    // look-up copied the record out, the image is what its slot holds: a
    // live record that shows where its slot is set, as SetToBookmark would
    // find, and the image stands in for reading it again.
    if (lookedUp_.Number != number || !(table_->DataFile().Mark() == lookedUp_.Mark) ||
        number > table_->GetRecordSlotCount() || !visible_.Contains(number)) {
      return byBookmark(true);
    }
    unplaced_ = false;
    physical_ = number;
    atBeginning_ = false;
    atEnd_ = false;
    knownRecord_.Number = 0;
    std::memcpy(current_.data(), image, recordSize_);
    return true;
  });
}

// Read-ahead.

namespace {

struct TBitmapWindow {
  // Set bits met, and the blocks from `from` through the last of them.
  std::int32_t Count = 1;
  std::int32_t Span = 1;
};

// Records of a bitmap worth reading at once from `from` on: the set bits
// met, crossing runs of at most ceiling div 4 + 2 clear ones, within `span`
// blocks.
TBitmapWindow BitmapReadAhead(const TRecordsBitmap& bits, std::int32_t from, std::int32_t ceiling, bool forward,
                              std::int32_t span) {
  TBitmapWindow window;
  const std::int32_t longest = ceiling / 4 + 2;
  // From set bit to set bit a word at a time.
  for (std::int32_t at = from; window.Count < ceiling;) {
    if (forward) {
      // A run of set bits right after `at` (a walk over live records) is
      // taken at once, as many steps of one record each would take it.
      const std::int32_t run = bits.RunAfter(at);
      if (run > 0) {
        // (The span may be the largest count there is: no sum overflows.)
        const auto reachable = static_cast<std::int64_t>(span) + from - 1 - at;
        const auto take = static_cast<std::int32_t>(std::min<std::int64_t>({run, ceiling - window.Count, reachable}));
        if (take <= 0) break;
        window.Count += take;
        at += take;
        window.Span = at - from + 1;
        continue;
      }
    }
    std::int32_t next = at;
    if (!(forward ? bits.FindNext(next, 1) : bits.FindPrior(next, 1))) break;
    if ((forward ? next - at : at - next) - 1 > longest) break;
    const std::int32_t reach = (forward ? next - from : from - next) + 1;
    if (reach > span) break;
    ++window.Count;
    window.Span = reach;
    at = next;
  }
  return window;
}

}  // namespace

std::int32_t TDataCursor::GetReadAheadCount(std::int32_t ceiling, int direction) {
  if (ceiling < 1) return 1;
  const std::int32_t count = ReadAheadWindow(ceiling, ceiling, direction, true).Count;
  readAheadBits_ = nullptr;
  return count;
}

std::int32_t TDataCursor::GetReadAheadSpan(std::int32_t ceiling, std::int32_t span, int direction) {
  readAheadBits_ = nullptr;
  if (ceiling < 1 || span < 1) return 1;
  return ReadAheadWindow(ceiling, span, direction, false).Span;
}

bool TDataCursor::NextReadAheadWanted(std::int32_t& record, std::int32_t last) {
  if (record > last) return false;
  if (readAheadBits_ == nullptr) return true;
  // The bitmap's next set bit, a word at a time.
  std::int32_t found = std::max(record, 1) - 1;
  if (!readAheadBits_->FindNext(found, 1) || found > last || found > readAheadBits_->RecordCount()) return false;
  record = found;
  return true;
}

// Whole counts of records (`counting`) or windows over the bitmap a scan or
// filter follows, whose records in between the read passes over.
TDataCursor::TReadAheadWindow TDataCursor::ReadAheadWindow(std::int32_t ceiling, std::int32_t span, int direction,
                                                           bool counting) {
  const bool forward = direction == rdForward;
  const auto bitmapWindow = [&](const TRecordsBitmap& bits, std::int32_t from) {
    // Counting alone, the window is the records it names, however far apart.
    const TBitmapWindow window =
        BitmapReadAhead(bits, from, ceiling, forward, counting ? std::numeric_limits<std::int32_t>::max() : span);
    if (!counting) readAheadBits_ = &bits;
    return TReadAheadWindow{window.Count, counting ? window.Count : window.Span};
  };
  if (scanBits_ != nullptr) return bitmapWindow(*scanBits_, scanRecord_);
  if (unplaced_) {
    // The records of the listed keys that follow, while their numbers run on.
    const TFilterKeyList& list = visible_.KeyList;
    if (!UsingKeyList() || list.Position >= list.Size() || list.Records[list.Position] != physical_) return {};
    std::int32_t count = 1;
    for (std::int32_t at = list.Position + (forward ? 1 : -1); count < ceiling && at >= 0 && at < list.Size();
         at += forward ? 1 : -1) {
      if (list.Records[static_cast<std::size_t>(at)] != physical_ + (forward ? count : -count)) break;
      ++count;
    }
    return {count, count};
  }
  if (active_.Number != NaturalOrder) {
    if (page_ == nullptr || positionIndex_ != active_.Number || entry_ < 1 || entry_ > page_->GetKeyCount()) return {};
    // The entries' record numbers are read in place, a stride apart: the
    // window's length is asked for every window a scan reads.
    const std::uint8_t* at = page_->GetEntryKey(entry_);
    if (at == nullptr) return {std::min(1, span), std::min(1, span)};
    const std::ptrdiff_t stride = forward ? page_->EntrySize() : -page_->EntrySize();
    at += page_->KeySize();
    const std::int32_t first = GetLittleEndianInt32(at);
    std::int32_t count = 1;
    // Under a filter only the records it shows are read next.
    const bool filtered = visible_.BitmapNavigation;
    const std::int32_t steps = forward ? page_->GetKeyCount() - entry_ : entry_ - 1;
    const std::int32_t most = std::min(ceiling, steps + 1);
    while (count < most) {
      at += stride;
      const std::int32_t pointer = GetLittleEndianInt32(at);
      if (pointer != first + (forward ? count : -count)) break;
      if (filtered && !visible_.Contains(pointer)) break;
      ++count;
    }
    return {std::min(count, span), std::min(count, span)};
  }
  return bitmapWindow(visible_.Bits(), physical_);
}

std::int32_t TDataCursor::GetBlobReadAheadCount(std::int32_t ceiling) {
  return std::max(1, std::min(ceiling, blobBlocksAhead_));
}

}  // namespace pictova::db
