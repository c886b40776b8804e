// Filters of the cursor: adding, dropping, activating and re-applying them,
// testing records one by one, and the visible records they make together
// with the range: the bitmap, its count and the filter key list, kept right
// record by record as the cursor writes.

#include <algorithm>
#include <chrono>

#include "db/core/engine_error_hook.h"
#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_folding.h"
#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/cursor/index_tree.h"
#include "db/storage/byte_order.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"
#include "db/storage/lock_scheme.h"

namespace pictova::db {

namespace {

// Reading one leaf of an index against reading one record, in time.
constexpr std::int64_t LeafReadCost = 2;

// Binds the column names of a filter text to the cursor's fields.
class TFilterColumns : public TExpColumnBinder {
 public:
  TFilterColumns(TDataCursor& cursor, std::vector<const TFieldDescriptor*> fields)
      : cursor_(cursor), fields_(std::move(fields)) {}
  bool BindColumn(TExpToken& column) override {
    for (const TFieldDescriptor* field : fields_) {
      if (!SameText(field->Name(), column.ColumnName)) continue;
      column.DataType = field->DataType();
      column.SubType = field->Subtype();
      column.DataSize = field->PhysicalSize();
      column.Scale = field->StoredScale();
      column.FieldNumber = field->FieldNumber();
      column.Source = &cursor_;
      return true;
    }
    return false;
  }

 private:
  TDataCursor& cursor_;
  std::vector<const TFieldDescriptor*> fields_;
};

// Turns every comparison reached from the top through NOT, AND and OR whose
// column stands right (5 < Age) column-first (Age > 5).
void PutColumnsFirst(TExpToken* node) {
  if (node == nullptr) return;
  if (node->Kind == tkUnary && node->Code == ecNot) {
    PutColumnsFirst(node->Left);
    return;
  }
  if (node->Kind == tkBinary && (node->Code == ecAnd || node->Code == ecOr)) {
    PutColumnsFirst(node->Left);
    PutColumnsFirst(node->Right);
    return;
  }
  if (node->Kind == tkBinary && IsComparisonCode(node->Code) && node->Left != nullptr && node->Right != nullptr &&
      !ReferencesColumn(node->Left) && ReferencesColumn(node->Right)) {
    MirrorComparison(*node);
  }
}

}  // namespace

// Adding and dropping.

TTokenTree TDataCursor::CompileFilterText(const char* text) {
  TExpressionParser parser(nullptr);
  parser.ErrorCode = errFilterError;
  parser.DatabaseName = directory_.GetDisplayName();
  parser.TableName = GetDisplayTableName();
  parser.ContextName = FilterContextName;
  TTokenTree tree = parser.ParseFilterExpression(text);
  std::vector<const TFieldDescriptor*> fields;
  for (const auto& field : fields_) fields.push_back(field.get());
  TFilterColumns columns(*this, std::move(fields));
  TExpressionVerifier verifier(this);
  verifier.ErrorCode = errFilterError;
  verifier.ErrorDatabaseName = directory_.GetDisplayName();
  verifier.ErrorTableName = GetDisplayTableName();
  verifier.ErrorContext = FilterContextName;
  verifier.SetColumnCallback(&columns);
  verifier.VerifyExpression(*tree, true, true);
  if (tree->DataType != fldBoolean) {
    TEngineErrorReport report;
    report.Code = errFilterError;
    report.Database = directory_.GetDisplayName();
    report.Table = GetDisplayTableName();
    report.Message = "filter expression must be a boolean expression";
    report.Line = tree->Line;
    report.Column = tree->Column;
    RaiseEngineError(report);
  }
  PutColumnsFirst(tree.get());
  return tree;
}

void TDataCursor::AddFilter(void* owner, const char* expression, TFilter*& filter, bool noPartialCompare,
                            bool caseInsensitive, bool computeCosts, bool chained, TFilterCallback callback,
                            bool ownsTree, TExpToken* tree) {
  filter = nullptr;
  // The list is capped at MaxCursorFilters. A tree the cursor was to own is freed before raising,
  // since no filter will take it. The tree is only used when no expression text is given.
  if (visible_.Filters.size() >= MaxCursorFilters) {
    if (ownsTree && expression == nullptr) FreeTokenTree(tree);
    Raise(errTooManyFilters);
  }
  std::unique_ptr<TFilter> made;
  if (expression != nullptr) {
    // A text filter keeps both trees: the folded one and the parsed one moved in. The ownership
    // flag is true because both were built here.
    TTokenTree parsed = CompileFilterText(expression);
    TTokenTree folded = FoldConstantSubtrees(parsed.get(), this, noPartialCompare, caseInsensitive, locale_);
    made = std::make_unique<TFilter>(*this, nullptr, owner, computeCosts, chained, true, folded.release(),
                                     std::move(parsed));
  } else if (tree != nullptr) {
    made = std::make_unique<TFilter>(*this, nullptr, owner, computeCosts, chained, ownsTree, tree);
  } else {
    // Neither text, tree nor callback: nothing could decide a record, so this is an error.
    if (callback == nullptr) {
      TEngineErrorReport report;
      report.Code = errFilterError;
      report.Database = directory_.GetDisplayName();
      report.Table = GetDisplayTableName();
      report.Message = "invalid filter specified";
      RaiseEngineError(report);
    }
    made = std::make_unique<TFilter>(*this, callback, owner, computeCosts, chained, false, nullptr);
  }
  // Chained filters go at the end. An unchained one goes before the first chained filter, so every
  // unchained filter precedes every chained one. For example, adding U2 to [U1, C1, C2] gives [U1,
  // U2, C1, C2]. This matters because EvaluateFilter narrows a chained filter by the filters
  // before it.
  auto at = visible_.Filters.end();
  if (!chained) {
    at = std::find_if(visible_.Filters.begin(), visible_.Filters.end(),
                      [](const std::unique_ptr<TFilter>& held) { return held->Chained(); });
  }
  // The handle points at the object owned by the vector entry and stays valid until that filter is
  // dropped.
  filter = visible_.Filters.insert(at, std::move(made))->get();
  // Only the navigation mode is refreshed here; the visible records are not recomputed until a
  // filter is activated.
  UpdateBitmapNavigation();
}

std::size_t TDataCursor::FindFilter(const TFilter* filter) const {
  for (std::size_t i = 0; i < visible_.Filters.size(); ++i) {
    if (visible_.Filters[i].get() == filter) return i;
  }
  // The list size is the not-found mark every caller compares against.
  return visible_.Filters.size();
}

void TDataCursor::DropFilter(TFilter* filter) {
  // A null handle drops every filter. An unknown handle refreshes the navigation mode before
  // raising, as Activate and Deactivate do too.
  if (filter == nullptr) {
    visible_.Filters.clear();
  } else {
    const std::size_t at = FindFilter(filter);
    if (at == visible_.Filters.size()) {
      UpdateBitmapNavigation();
      Raise(errInvalidFilterHandle);
    }
    visible_.Filters.erase(visible_.Filters.begin() + static_cast<std::ptrdiff_t>(at));
  }
  UpdateBitmapNavigation();
  if (open_) RecomputeVisible(false, nullptr);
}

// A null handle activates all filters, and RecomputeVisible then evaluates all of them; otherwise
// only the named filter is evaluated again. The time the recompute took is stored in
// LastActivationSeconds.
void TDataCursor::ActivateFilter(TFilter* filter) {
  if (filter == nullptr) {
    for (auto& held : visible_.Filters) held->Activate();
  } else {
    if (FindFilter(filter) == visible_.Filters.size()) {
      UpdateBitmapNavigation();
      Raise(errInvalidFilterHandle);
    }
    filter->Activate();
  }
  UpdateBitmapNavigation();
  const auto start = std::chrono::steady_clock::now();
  RecomputeVisible(true, filter);
  visible_.LastActivationSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
  if (filter == nullptr) {
    for (auto& held : visible_.Filters) held->Deactivate();
  } else {
    if (FindFilter(filter) == visible_.Filters.size()) {
      UpdateBitmapNavigation();
      Raise(errInvalidFilterHandle);
    }
    filter->Deactivate();
  }
  UpdateBitmapNavigation();
  // No evaluation is needed: the stored bitmaps of the filters still active are just combined
  // again.
  RecomputeVisible(false, nullptr);
}

void TDataCursor::ReapplyFilter(TFilter* filter, TExpColumnReader* reader) {
  // Only a filter held by this cursor can be reapplied. After the walk with the reader, only that
  // filter's bitmap is evaluated again.
  if (filter == nullptr || FindFilter(filter) == visible_.Filters.size()) Raise(errInvalidFilterHandle);
  filter->WalkExpression(reader);
  RecomputeVisible(true, filter);
}

void TDataCursor::DropFiltersExcept(const std::vector<TFilter*>& kept) {
  const auto before = visible_.Filters.size();
  std::erase_if(visible_.Filters, [&](const std::unique_ptr<TFilter>& held) {
    return std::find(kept.begin(), kept.end(), held.get()) == kept.end();
  });
  // When nothing was removed, the visible records stay as they are and nothing is recomputed.
  if (visible_.Filters.size() == before) return;
  UpdateBitmapNavigation();
  if (open_) RecomputeVisible(false, nullptr);
}

bool TDataCursor::ContentsForKeeping(TTableContents& contents) {
  // Returns false, leaving contents untouched, when there is no table, or it is in a transaction,
  // or it has a lock entry while holding neither a table lock nor a read or write lock, or another
  // session has written it.
  if (table_ == nullptr) return false;
  TDataTableLocks* locks = table_->LockEntry();
  if (table_->IsInTransaction() || (locks != nullptr && !table_->IsTableLocked() && !locks->Holds(tlRead | tlWrite)) ||
      table_->WrittenByAnotherSession()) {
    return false;
  }
  contents = table_->Contents();
  return true;
}

bool TDataCursor::HasActiveCallbackFilter() const {
  return std::any_of(visible_.Filters.begin(), visible_.Filters.end(),
                     [](const std::unique_ptr<TFilter>& filter) { return filter->Active() && filter->IsCallback(); });
}

// The steps run in order. First the range positions. Then the bits: with evaluate and a filter,
// the range bits are rebuilt and that one filter is evaluated; with evaluate and no filter, all
// filters are evaluated; without evaluate, only the range bits are rebuilt. Then the bitmaps are
// combined into the visible set and Count. The key list comes next, because it reads that set and
// Count. Resettle runs last. Without bitmap navigation, no bits are built and the key list is
// simply cleared.
void TDataCursor::RecomputeVisible(bool evaluate, TFilter* filter) {
  if (!open_) return;
  Operation([&] {
    CalcRangePositions();
    if (evaluate && visible_.BitmapNavigation) {
      if (filter != nullptr) {
        ComputeRangeBits();
        EvaluateFilter(*filter);
      } else {
        EvaluateAllFilters();
      }
    } else if (visible_.BitmapNavigation) {
      ComputeRangeBits();
    }
    CombineFilterBitmaps();
    BuildFilterKeyList();
    Resettle();
  });
}

void TDataCursor::RaiseEvaluationError(const std::string& message) const {
  TEngineErrorContext context;
  context.DatabaseName = directory_.GetDisplayName();
  context.MessageText = message;
  // Only the filter error code gets the table name and the filter context; any other code reports
  // the database and message alone.
  if (evaluationErrorCode_ == errFilterError) {
    // No one token is to blame: the error has no position in the text.
    context.TableName = GetDisplayTableName();
    context.MessageText += std::string(" in ") + FilterContextName;
  }
  Engine().RaiseError(evaluationErrorCode_, std::move(context));
}

// Testing records.

void TDataCursor::ReadFilterColumn(const std::uint8_t* record, TExpToken& column) { GetColumnValue(record, column); }

// A callback wins over a tree, and with neither the record passes. A null result counts as
// failing. The bit is only ever cleared, never set, so the caller's bitmap must already hold the
// candidates.
bool TDataCursor::TestFilterRecord(const std::uint8_t* record, std::int32_t recordNumber, TFilterCallback callback,
                                   void* owner, TExpToken* tree, TRecordsBitmap& bitmap) {
  bool passes = true;
  if (callback != nullptr) {
    passes = callback(owner, recordSize_, record, recordNumber);
  } else if (tree != nullptr) {
    EvaluateExpression(*tree, record, locale_, this);
    passes = !tree->IsNull && IsTrueValue(*tree);
  }
  if (!passes) bitmap.ClearBit(recordNumber);
  return passes;
}

void TDataCursor::FilterBitmapRecords(TRecordsBitmap& bitmap, TExpToken* tree, TFilterCallback callback, void* owner,
                                      std::uint8_t mode) {
  const std::int32_t slots = table_->GetRecordSlotCount();
  // In candidate mode, the bits the caller set are the records to test. Any other mode starts from
  // every slot.
  if (bitmap.RecordCount() != slots) bitmap.SetSize(slots);
  if (mode != fmCandidates) bitmap.SetAll();
  std::vector<std::uint8_t> record(recordSize_, 0);
  // Computed fields are worked out only for a test that may read them: a
  // value of a record the filter rejects is never shown, and its
  // evaluation must not fail the scan (an overflow belongs to the records
  // delivered, which compute their fields when they are read).
  const bool compute = callback != nullptr || ReadsComputedField(tree);
  // Read-ahead follows the scan, not the position.
  TScanReadAhead readAhead(*this, bitmap);
  Bracketed([&] {
    std::int32_t number = 0;
    while (bitmap.FindNext(number, 1)) {
      readAhead.At(number);
      // A failed fetch is tried once more; a second failure means the table changed under the
      // scan.
      if (!FetchRecord(number, rdForward, record.data()) && !FetchRecord(number, rdForward, record.data())) {
        throw TTableChanged{};
      }
      // Deleted slots are dropped without testing, so no filter ever sees them.
      if (record[0] == rsDeleted) {
        bitmap.ClearBit(number);
        continue;
      }
      if (compute) ComputeFields(record.data());
      try {
        TestFilterRecord(record.data(), number, callback, owner, tree, bitmap);
      } catch (const EVellumEngineError& error) {
        // A record another session changed under the test fails it.
        if (error.ErrorCode() != errRecordChanged) throw;
        bitmap.ClearBit(number);
      }
    }
  });
}

bool TDataCursor::ReadsComputedField(const TExpToken* tree) const {
  // False for a null tree or a cursor with no computed fields. A column token matches a calculated
  // field by field number; any other token searches its left, right and argument subtrees.
  if (tree == nullptr || !hasComputed_) return false;
  if (tree->Kind == tkColumn) {
    return std::any_of(fields_.begin(), fields_.end(), [&](const auto& field) {
      return field->Calculated() && field->FieldNumber() == tree->FieldNumber;
    });
  }
  return ReadsComputedField(tree->Left) || ReadsComputedField(tree->Right) ||
         std::any_of(tree->Arguments.begin(), tree->Arguments.end(),
                     [&](const TExpToken* argument) { return ReadsComputedField(argument); });
}

void TDataCursor::LiveRecords(TRecordsBitmap& bitmap) {
  // Every record has exactly one key in the primary index.
  TActiveIndexKeeper keeper(*this);
  // The lowest and highest padded keys span the whole primary index, so every live record gets its
  // bit set.
  SetActiveIndex(PrimaryIndex);
  TKeyBuffer low{};
  TKeyBuffer high{};
  PadKeyLow(low.data(), 0);
  PadKeyHigh(high.data(), 0);
  MarkKeyRangeRecords(low.data(), high.data(), bitmap);
}

void TDataCursor::ClearDeletedRecords(TRecordsBitmap& bitmap) {
  TRecordsBitmap live;
  // The live set is sized like the target, so the AND clears exactly the slots that have no key.
  live.SetSize(bitmap.RecordCount());
  Bracketed([&] { LiveRecords(live); });
  bitmap.AndWith(live);
}

// The visible records.

void TDataCursor::UpdateBitmapNavigation() {
  // Bitmap navigation is on in natural order or whenever any filter is active; otherwise the index
  // alone orders and bounds the records.
  visible_.BitmapNavigation = active_.Number == NaturalOrder || visible_.AnyFilterActive();
}

bool TDataCursor::RangeBitsInUse() const {
  // Range bits apply only to an active range on an index other than natural order and the opening
  // index.
  return rangeActive_ && active_.Number != NaturalOrder && active_.Number != OpeningIndex;
}

void TDataCursor::ComputeRangeBits() {
  if (!RangeBitsInUse()) {
    // A size of 0 marks the range bits as unused. CombineFilterBitmaps rebuilds them when their
    // size differs from the slot count.
    visible_.RangeBits.SetSize(0);
    return;
  }
  visible_.RangeBits.SetSize(table_->GetRecordSlotCount());
  MarkKeyRangeRecords(rangeStart_.data(), rangeEnd_.data(), visible_.RangeBits);
}

void TDataCursor::EvaluateFilter(TFilter& filter) {
  const std::int32_t slots = table_->GetRecordSlotCount();
  // An inactive filter or an empty table leaves the filter's bitmap as it was.
  if (!filter.Active() || slots == 0) return;
  visible_.Bits().SetSize(slots);
  TRecordsBitmap& bits = filter.Bitmap();
  std::uint8_t mode = fmAllRecords;
  // The start is the range bits as candidates, or every slot set.
  if (RangeBitsInUse()) {
    bits.Assign(visible_.RangeBits);
    mode = fmCandidates;
  } else {
    bits.SetSize(slots);
    bits.SetAll();
  }
  // A chained filter that is not fully optimized starts from the AND of the earlier active
  // bitmaps. Without a range, the first earlier bitmap is assigned, which equals every slot ANDed
  // with it. Either way the mode becomes candidates.
  if (filter.Chained() && filter.OptimizeLevel() != olFull) {
    // Only the records the filters before it let through are tested.
    for (const auto& earlier : visible_.Filters) {
      if (earlier.get() == &filter) break;
      if (!earlier->Active()) continue;
      if (mode == fmCandidates) {
        bits.AndWith(earlier->Bitmap());
      } else {
        bits.Assign(earlier->Bitmap());
        bits.SetSize(slots);
      }
      mode = fmCandidates;
    }
  }
  filter.Evaluate(mode);
}

void TDataCursor::EvaluateAllFilters() {
  const std::int32_t slots = table_->GetRecordSlotCount();
  if (!visible_.BitmapNavigation || slots == 0) return;
  visible_.Bits().SetSize(slots);
  ComputeRangeBits();
  // List order matters: a chained filter reads the bitmaps that earlier filters got in this same
  // pass.
  for (const auto& filter : visible_.Filters) {
    if (filter->Active()) EvaluateFilter(*filter);
  }
}

void TDataCursor::CombineFilterBitmaps() {
  if (!visible_.BitmapNavigation) return;
  const std::int32_t slots = table_->GetRecordSlotCount();
  if (slots == 0) {
    // An empty table shows nothing.
    visible_.ShowAll(0, 0);
    return;
  }
  TRecordsBitmap& bits = visible_.Bits();
  const bool ranged = RangeBitsInUse();
  if (ranged) {
    // Range bits left at size 0, or sized for an older slot count, are rebuilt before use.
    if (visible_.RangeBits.RecordCount() != slots) ComputeRangeBits();
    bits.Assign(visible_.RangeBits);
  }
  // Without a range the first active filter's bitmap is the start: the
  // same bits as every slot set and then narrowed by it, in one pass.
  bool filtered = false;
  for (const auto& filter : visible_.Filters) {
    if (!filter->Active()) continue;
    if (!ranged && !filtered) {
      bits.Assign(filter->Bitmap());
      bits.SetSize(slots);
    } else {
      bits.AndWith(filter->Bitmap());
    }
    filtered = true;
  }
  if (!ranged && !filtered) {
    bits.SetSize(slots);
    bits.SetAll();
  }
  if (ranged || filtered) {
    const std::int32_t marked = bits.CountSetBits();
    // Count never exceeds the table's record count, even if stale set bits remain.
    visible_.Count = std::min(marked, table_->GetRecordCount());
    // Fewer records than words: each step of a walk would pass long clear
    // stretches, which word marks let it pass 64 words at a time.
    if (marked < bits.WordCount()) bits.MarkWords();
  } else {
    // With no range and no filter, every slot is set and Count comes straight from the table.
    visible_.Count = table_->GetRecordCount();
  }
}

// A sorted list of (key, record) pairs for the visible records is built only when all of these
// hold: bitmap navigation is on, a filter is active, an index other than natural order or the
// opening index is active, there is no range, and Count is not zero.
void TDataCursor::BuildFilterKeyList() {
  TFilterKeyList& list = visible_.KeyList;
  list.Clear();
  if (!visible_.BitmapNavigation || !visible_.AnyFilterActive()) return;
  const std::int32_t slots = table_->GetRecordSlotCount();
  if (slots == 0 || active_.Number == NaturalOrder || active_.Number == OpeningIndex || rangeActive_ ||
      visible_.Count == 0) {
    return;
  }
  // The list is built only when the visible share of slots is at most the engine threshold. For
  // example, 50 of 1000 slots is 5, which passes a threshold of 10; 200 of 1000 is 20, which does
  // not.
  const std::int64_t share = static_cast<std::int64_t>(visible_.Count) * 100 / slots;
  if (share > Engine().TableFilterIndexThreshhold) return;
  const std::int32_t marked = visible_.Bits().CountSetBits();
  list.KeyLength = active_.KeyLength;
  list.Keys.reserve(static_cast<std::size_t>(marked) * static_cast<std::size_t>(list.KeyLength));
  list.Records.reserve(static_cast<std::size_t>(marked));
  // The cost estimate picks between walking the index leaves and reading each visible record and
  // then sorting.
  if (KeyListFromLeaves(marked)) {
    // The index holds the keys of the live records in order: its leaves
    // give the list sorted, without reading a record, and the walk ends
    // at the last visible one.
    TKeyBuffer lowest{};
    PadKeyLow(lowest.data(), 0);
    const TRecordsBitmap& bits = visible_.Bits();
    const auto limit = static_cast<std::uint32_t>(bits.RecordCount());
    // One loop for each form: the test of every entry stays a word read.
    const auto walk = [&](auto selected) {
      tree_->WalkLeaves(lowest.data(), [&](const TPage& leaf, std::int32_t entry) {
        const std::int32_t count = leaf.GetKeyCount();
        // An entry number past the leaf's key count means the leaf has nothing from that point;
        // the walk moves on to the next leaf.
        if (entry > count) return true;
        // Every entry of the leaf is looked at: straight through its bytes.
        const std::int32_t stride = leaf.EntrySize();
        const std::int32_t keySize = leaf.KeySize();
        const std::uint8_t* key = leaf.GetEntryKey(entry);
        if (key == nullptr) return true;
        for (; entry <= count; ++entry, key += stride) {
          // Each entry stores its 1-based record number as a little-endian int32 right after the
          // key bytes, so 1 is subtracted to get the 0-based bit. A stored 0 wraps to the largest
          // value and fails the limit test.
          const auto at = static_cast<std::uint32_t>(GetLittleEndianInt32(key + keySize)) - 1;
          if (at >= limit || !selected(at)) continue;
          list.Append(key, static_cast<std::int32_t>(at + 1));
          // Once the list holds as many entries as there are set bits, every visible record is
          // listed, and returning false stops the walk.
          if (list.Size() >= marked) return false;
        }
        return true;
      });
    };
    if (bits.Compact()) {
      // A list or a run is asked record by record, not made into words.
      walk([&bits](std::uint32_t at) { return bits.GetBit(static_cast<std::int32_t>(at + 1)); });
    } else {
      const std::uint32_t* words = bits.Bits();
      // Bit at lives in word at / 32, at position at % 32.
      walk([words](std::uint32_t at) { return (words[at / 32] >> (at % 32) & 1u) != 0; });
    }
  } else {
    std::vector<std::uint8_t> record(recordSize_, 0);
    TKeyBuffer key{};
    TScanReadAhead readAhead(*this, visible_.Bits());
    std::int32_t number = 0;
    while (visible_.Bits().FindNext(number, 1)) {
      readAhead.At(number);
      if (!FetchRecord(number, rdForward, record.data()) && !FetchRecord(number, rdForward, record.data())) {
        throw TTableChanged{};
      }
      // A slot deleted since the bits were set is left out of the list.
      if (record[0] == rsDeleted) continue;
      BuildKey(record.data(), key.data());
      list.Append(key.data(), number);
    }
    // Records arrive in slot order, so the list is sorted by key afterwards.
    SortFilterKeyList();
  }
  // The list is stamped with the index it was built for. UsingKeyList and the update methods
  // ignore it once another index is active.
  list.Index = active_.Number;
  list.Position = 0;
}

namespace {

// The first listed key not below `key`.
template <class Compare>
std::int32_t ListLowerBound(const TFilterKeyList& list, const std::uint8_t* key, Compare&& compare) {
  // A standard binary search. For keys [10, 20, 20, 30]: key 20 gives 1, key 25 gives 3, and key
  // 40 gives 4, which is the list size.
  std::int32_t low = 0;
  std::int32_t high = list.Size();
  while (low < high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (compare(list.Key(middle), key) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

bool TDataCursor::KeyListFromLeaves(std::int32_t marked) {
  // Every live record has one key in the index. A leaf read costs about
  // as much as LeafReadCost record reads; leaves are taken as full.
  const std::int64_t pageArea = static_cast<std::int64_t>(table_->IndexFile().GetBlockSize()) - 16;
  const std::int64_t perLeaf = std::max<std::int64_t>(1, pageArea / (active_.KeyLength + 10));
  const std::int64_t leaves = table_->GetRecordCount() / perLeaf + 1;
  return leaves * LeafReadCost < marked;
}

void TDataCursor::SortFilterKeyList() {
  TFilterKeyList& list = visible_.KeyList;
  std::vector<std::int32_t> order(static_cast<std::size_t>(list.Size()));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
  // The indices are sorted rather than the entries, which are split across Keys and Records.
  // std::sort is not stable, so equal keys end up in no set order.
  std::sort(order.begin(), order.end(),
            [&](std::int32_t a, std::int32_t b) { return CompareKeys(list.Key(a), list.Key(b), list.KeyLength) < 0; });
  TFilterKeyList sorted;
  sorted.KeyLength = list.KeyLength;
  sorted.Keys.reserve(list.Keys.size());
  sorted.Records.reserve(list.Records.size());
  for (const std::int32_t at : order) sorted.Append(list.Key(at), list.Records[static_cast<std::size_t>(at)]);
  // Only Keys and Records are swapped; the caller sets Index and Position.
  list.Keys.swap(sorted.Keys);
  list.Records.swap(sorted.Records);
}

bool TDataCursor::IsRecordVisible(std::int32_t recordNumber, const std::uint8_t* record) {
  if (table_->GetRecordSlotCount() == 0) return false;
  // A deleted record is taken out of every filter and the visible set.
  if (record[0] == rsDeleted) {
    ClearRecordFromFilters(recordNumber);
    return false;
  }
  if (active_.Number == NaturalOrder) return true;
  if (!visible_.BitmapNavigation) {
    // Without bitmap navigation, only the range bounds visibility, so the record's key is checked
    // against it directly.
    if (!rangeActive_) return true;
    TKeyBuffer key{};
    BuildKey(record, key.data());
    return InsideRange(key.data());
  }
  // Filters test the record again as it was read.
  bool visible = true;
  if (rangeActive_) {
    TKeyBuffer key{};
    BuildKey(record, key.data());
    visible = InsideRange(key.data());
    // The range bits grow with the table, so that setting a bit for a new slot stays in bounds.
    visible_.RangeBits.SetSize(std::max(visible_.RangeBits.RecordCount(), table_->GetRecordSlotCount()));
    if (visible) {
      visible_.RangeBits.SetBit(recordNumber);
    } else {
      visible_.RangeBits.ClearBit(recordNumber);
    }
  }
  for (const auto& filter : visible_.Filters) {
    // There is no early exit: every active filter checks the record, even after one has already
    // rejected it.
    if (filter->Active() && !filter->CheckRecord(recordNumber, record)) visible = false;
  }
  // A record can only be hidden here, never added. Count is kept from going below zero.
  if (!visible && visible_.Contains(recordNumber)) {
    visible_.Show(recordNumber, false);
    if (visible_.Count > 0) --visible_.Count;
  }
  return visible;
}

// A written record is placed again in both directions. It may become visible as well as hidden,
// and each active filter's bitmap is updated even after another filter has rejected the record.
void TDataCursor::RecheckRecordFilters(std::int32_t recordNumber, const std::uint8_t* record) {
  if (!visible_.BitmapNavigation) return;
  const std::int32_t slots = table_->GetRecordSlotCount();
  if (slots == 0) return;
  SyncNaturalBitmap();
  const bool filtered = visible_.AnyFilterActive();
  const bool ranged = RangeBitsInUse();
  bool visible = record[0] != rsDeleted;
  if (ranged) {
    TKeyBuffer key{};
    BuildKey(record, key.data());
    const bool inside = visible && InsideRange(key.data());
    visible_.RangeBits.SetSize(std::max(visible_.RangeBits.RecordCount(), slots));
    if (inside) {
      visible_.RangeBits.SetBit(recordNumber);
    } else {
      visible_.RangeBits.ClearBit(recordNumber);
    }
    visible = inside;
  }
  for (const auto& filter : visible_.Filters) {
    if (!filter->Active()) continue;
    // A deleted record is cleared from every filter and cannot be visible.
    if (record[0] == rsDeleted) {
      filter->ClearRecord(recordNumber);
      continue;
    }
    if (!filter->UpdateRecord(recordNumber, record)) visible = false;
  }
  const bool was = visible_.Contains(recordNumber);
  visible_.Show(recordNumber, visible);
  // Without a range or filter, Count follows the table. Otherwise it moves by one when visibility
  // changed: a visible record that a filter now rejects lowers Count by one.
  if (!filtered && !ranged) {
    visible_.Count = table_->GetRecordCount();
  } else if (visible != was) {
    visible_.Count += visible ? 1 : -1;
  }
}

void TDataCursor::ClearRecordFromFilters(std::int32_t recordNumber) {
  if (!visible_.BitmapNavigation || table_->GetRecordSlotCount() == 0) return;
  visible_.RangeBits.ClearBit(recordNumber);
  for (const auto& filter : visible_.Filters) {
    if (filter->Active()) filter->ClearRecord(recordNumber);
  }
  const bool was = visible_.Contains(recordNumber);
  visible_.Show(recordNumber, false);
  // Count follows the table when neither a filter nor range bits are in use; otherwise it drops by
  // one only if the record was shown.
  if (!visible_.AnyFilterActive() && !RangeBitsInUse()) {
    visible_.Count = table_->GetRecordCount();
  } else if (was && visible_.Count > 0) {
    --visible_.Count;
  }
}

void TDataCursor::UpdateFilterKeyList(std::int32_t recordNumber, const std::uint8_t* newRecord,
                                      const std::uint8_t* oldRecord) {
  TFilterKeyList& list = visible_.KeyList;
  // The list is changed only while it belongs to the active index. The old key is removed first,
  // then the new key is inserted at its sorted place, and only if the record is visible.
  if (list.Empty() || list.Index != active_.Number) return;
  if (oldRecord != nullptr) RemoveFromFilterKeyList(oldRecord);
  // A list emptied by the removal has been cleared and is not rebuilt from a single entry.
  if (list.Empty() || !visible_.Contains(recordNumber)) return;
  TKeyBuffer key{};
  BuildKey(newRecord, key.data());
  const std::int32_t at = ListLowerBound(list, key.data(), [&](const std::uint8_t* a, const std::uint8_t* b) {
    return CompareKeys(a, b, list.KeyLength);
  });
  list.Insert(at, key.data(), recordNumber);
}

void TDataCursor::RemoveFromFilterKeyList(const std::uint8_t* record) {
  TFilterKeyList& list = visible_.KeyList;
  if (list.Empty() || list.Index != active_.Number) return;
  TKeyBuffer key{};
  BuildKey(record, key.data());
  const std::int32_t at = ListLowerBound(list, key.data(), [&](const std::uint8_t* a, const std::uint8_t* b) {
    return CompareKeys(a, b, list.KeyLength);
  });
  // The first entry whose key bytes equal the record's key is erased; the record numbers are not
  // compared.
  if (at < list.Size() && CompareKeys(list.Key(at), key.data(), list.KeyLength) == 0) list.Erase(at);
  if (list.Empty()) {
    list.Clear();
  } else {
    // Position is kept on an existing entry after the list shrinks.
    list.Position = std::min(list.Position, list.Size() - 1);
  }
}

// Navigation over the filter key list.

bool TDataCursor::UsingKeyList() const {
  // The list is used only when it is non-empty, was built for the active index, that index is not
  // natural order, and its key length still matches.
  return !visible_.KeyList.Empty() && visible_.KeyList.Index == active_.Number && active_.Number != NaturalOrder &&
         visible_.KeyList.KeyLength == active_.KeyLength;
}

bool TDataCursor::PositionOnListedKey(std::int32_t position) {
  TFilterKeyList& list = visible_.KeyList;
  if (position < 0 || position >= list.Size()) return false;
  // The index is searched for the listed key, and StorePosition records where it was found.
  // Position changes only on success.
  const bool found = tree_->FindExact(
      list.Key(position), active_.KeyLength,
      [&](const TPage& leaf, std::int32_t entry, std::int32_t ordinal) { StorePosition(leaf, entry, ordinal); });
  if (found) list.Position = position;
  return found;
}

bool TDataCursor::KeyListMove(std::int32_t count) {
  TFilterKeyList& list = visible_.KeyList;
  // Summing as int64 keeps Position plus count from overflowing. For example, Position 3 and count
  // -5 give -2, which clamps to 0, sets atBeginning_ and returns false. With 10 entries, Position
  // 8 and count 5 clamp to 9 and set atEnd_.
  std::int64_t target = static_cast<std::int64_t>(list.Position) + count;
  bool clamped = false;
  bool low = false;
  if (target < 0) {
    target = 0;
    clamped = true;
    low = true;
  } else if (target >= list.Size()) {
    target = list.Size() - 1;
    clamped = true;
  }
  StandOnListedKey(static_cast<std::int32_t>(target));
  // The flags are set after StandOnListedKey, which clears them.
  if (clamped) {
    atBeginning_ = low;
    atEnd_ = !low;
  }
  return !clamped;
}

// The cursor is placed without touching the index. The record number and key are kept, and
// unplaced_ marks that the index position is still to be found.
void TDataCursor::StandOnListedKey(std::int32_t position) {
  TFilterKeyList& list = visible_.KeyList;
  aheadAfterResettle_ = false;
  list.Position = position;
  physical_ = list.Records[static_cast<std::size_t>(position)];
  std::memcpy(unplacedKey_.data(), list.Key(position), static_cast<std::size_t>(list.KeyLength));
  unplaced_ = true;
  atBeginning_ = false;
  atEnd_ = false;
}

void TDataCursor::ReadListedRecord(std::int32_t number, int direction) {
  listed_.resize(current_.size());
  // The fetch is tried once more before the table counts as changed.
  if (!FetchRecord(number, direction, listed_.data()) && !FetchRecord(number, direction, listed_.data())) {
    throw TTableChanged{};
  }
  // The index no longer holds the key when the record is gone or holds
  // another: the list is stale; walk the index.
  bool holds = listed_[0] != rsDeleted;
  if (holds) {
    TKeyBuffer key;
    BuildKey(listed_.data(), key.data());
    holds = CompareKeys(key.data(), unplacedKey_.data(), active_.KeyLength) == 0;
  }
  // A deleted record, or one whose key now differs from the listed key, makes the list stale. The
  // list is cleared before throwing, and current_ is left untouched.
  if (!holds) {
    visible_.KeyList.Clear();
    throw TTableChanged{};
  }
  std::memcpy(current_.data(), listed_.data(), current_.size());
}

bool TDataCursor::KeyListPositionOnKey(const std::uint8_t* key, bool nearest, bool& past) {
  TFilterKeyList& list = visible_.KeyList;
  past = false;
  std::int32_t position = ListLowerBound(
      list, key, [&](const std::uint8_t* a, const std::uint8_t* b) { return CompareKeys(a, b, list.KeyLength); });
  const bool exact = position < list.Size() && CompareKeys(list.Key(position), key, list.KeyLength) == 0;
  // With no exact match and no nearest wanted, the cursor does not move.
  if (!exact && !nearest) return false;
  // A key past every entry lands on the last one and sets past. For keys [10, 20, 30], key 25 with
  // nearest lands on 30 and returns false; key 40 lands on 30 with past set. An empty list gets
  // position -1, fails the lookup, and throws.
  if (position >= list.Size()) {
    position = list.Size() - 1;
    past = true;
  }
  // When the index no longer holds the listed key, the list is cleared and the table counts as
  // changed.
  if (!PositionOnListedKey(position)) {
    list.Clear();
    throw TTableChanged{};
  }
  return exact;
}

}  // namespace pictova::db
