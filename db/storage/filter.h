#pragma once
// TFilter: one filter of a table cursor: a compiled filter expression (a
// verified and folded TExpToken tree) or a record callback of the cursor's
// owner, with a bitmap over physical record numbers in which a set bit
// means the record passes. An expression is evaluated for the whole table
// at once: every condition an index serves is answered from key ranges of
// that index without reading a record, and only the rest is tested record
// by record, with the same result.
//
// What a filter needs of its cursor is TFilterCursor below; the cursor
// library's TDataCursor implements it. A filter belongs to one cursor and
// is used on that cursor's thread; the cursor outlives it. An owned tree
// (and the source tree it was folded from, when one is given) is freed with
// the filter. Errors of the evaluator and of the cursor's reads pass on
// unchanged; the cursor's active index is restored after every
// index-served condition, also on failure.

#include <cstdint>
#include <memory>
#include <string>

#include "db/core/expressions/exp_tree.h"
#include "db/core/locale_id.h"
#include "db/core/records_bitmap.h"

namespace pictova::db {

class TExpColumnReader;
struct TFieldDescriptor;

// A record callback: the owner handed to AddFilter, the record's bytes and
// its physical record number; true when the record passes.
using TFilterCallback = bool (*)(void* owner, std::int32_t recordSize, const std::uint8_t* record,
                                 std::int32_t recordNumber);

// Optimisation levels of an expression node.
inline constexpr std::uint8_t olUnoptimized = 0;
inline constexpr std::uint8_t olPartial = 1;
inline constexpr std::uint8_t olFull = 2;

// Evaluation modes: every record a candidate, or only the set bits.
inline constexpr std::uint8_t fmAllRecords = 0;
inline constexpr std::uint8_t fmCandidates = 10;

// Key buffers of range keys.
inline constexpr std::size_t FilterKeySize = 4106;

class TFilterCursor {
 public:
  virtual ~TFilterCursor() = default;

  // The optimiser: levels (and, asked, estimated counts and costs) of every
  // node; the cheapest conditions of AND chains moved first.
  virtual std::uint8_t GetFilterOptimizeLevel(TExpToken* tree, bool computeCosts) = 0;
  virtual bool OrderConditionsByCost(TExpToken* tree, bool useCosts) = 0;
  // Record slots of the table: every bitmap is sized to it.
  virtual std::int32_t GetPhysicalRecordCount() const = 0;

  // Record by record: tests the set bits (mode fmCandidates) or every
  // record (else) and clears the bits of those that fail or are deleted.
  virtual void FilterBitmapRecords(TRecordsBitmap& bitmap, TExpToken* tree, TFilterCallback callback, void* owner,
                                   std::uint8_t mode) = 0;
  // Clears the bits of record slots that hold no record.
  virtual void ClearDeletedRecords(TRecordsBitmap& bitmap) = 0;
  // True when the record passes; otherwise its bit is cleared.
  virtual bool TestFilterRecord(const std::uint8_t* record, std::int32_t recordNumber, TFilterCallback callback,
                                void* owner, TExpToken* tree, TRecordsBitmap& bitmap) = 0;
  // Reads columns of the table's records for the evaluator.
  virtual TExpColumnReader& FilterColumnReader() = 0;

  // Index-served conditions. SelectIndexForField makes the first index
  // whose first key field is the field (and, unless any case will do,
  // whose case option is the flag) the active one. The active index is
  // given back with RestoreActiveIndex.
  virtual bool SelectIndexForField(std::int16_t fieldNumber, bool caseInsensitive, bool anyCase) = 0;
  virtual std::uint8_t ActiveIndexNumber() const = 0;
  virtual void RestoreActiveIndex(std::uint8_t number) = 0;
  virtual bool ActiveIndexCaseInsensitive() const = 0;
  // Start and end key of a condition on the active index's first field
  // (argument order and meaning as the cursor documents them).
  virtual void BuildRangeKeys(std::uint8_t code, std::uint8_t dataType, bool exclusiveParts, bool valueIsNull,
                              std::uint8_t* endKey, std::uint8_t* startKey, std::int32_t partialLength,
                              std::int32_t fieldKeySize) = 0;
  virtual void PadKeyLow(std::uint8_t* key, std::int32_t length) = 0;
  virtual void PadKeyHigh(std::uint8_t* key, std::int32_t length) = 0;
  // Keys of the active index from start to end, both included: the bitmap
  // is cleared and the record numbers of those keys set.
  virtual void MarkKeyRangeRecords(const std::uint8_t* startKey, const std::uint8_t* endKey,
                                   TRecordsBitmap& bitmap) = 0;
  // -1, 0, 1 under the active index's key order.
  virtual int CompareKeys(const void* left, const void* right, std::int32_t length) = 0;
  virtual std::int32_t GetCurrentKeyLength() = 0;

  // Table facts.
  virtual const TFieldDescriptor& GetTableFieldDescriptor(int fieldNumber) = 0;
  virtual TLocaleID GetTableLocale() = 0;
  // TEXTSEARCH of the search text in a text-indexed field, answered from
  // the text index into the bitmap (cleared first); false, nothing
  // changed, when the index cannot give exactly what testing the records
  // would.
  virtual bool MarkTextSearchRecords(std::int16_t fieldNumber, const std::string& searchText,
                                     TRecordsBitmap& bitmap) = 0;
};

class TFilter {
 public:
  // With a callback: a callback filter (level 0, no tree). Otherwise the
  // tree is the filter; its level comes from the cursor's optimiser, which
  // may reorder it (then the level is asked again). `source` is the tree the
  // filter's tree was folded from (its constants' origins); it is freed
  // with the filter when given. The filter starts inactive.
  TFilter(TFilterCursor& cursor, TFilterCallback callback, void* callbackOwner, bool estimateCosts, bool chained,
          bool ownsTree, TExpToken* tree, TTokenTree source = nullptr);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  void Activate() { active_ = true; }
  void Deactivate() { active_ = false; }
  bool Active() const { return active_; }
  bool IsCallback() const { return callback_ != nullptr; }
  bool Chained() const { return chained_; }
  bool Reordered() const { return reordered_; }
  std::uint8_t OptimizeLevel() const { return level_; }
  // The estimates of the whole expression (0 for a callback filter).
  std::int32_t EstimatedRecords() const;
  std::int64_t EstimatedCost() const;
  TExpToken* Tree() const { return tree_; }
  TFilterCallback Callback() const { return callback_; }
  void* CallbackOwner() const { return callbackOwner_; }
  TRecordsBitmap& Bitmap() { return bitmap_; }
  const TRecordsBitmap& Bitmap() const { return bitmap_; }

  // The cursor sized and filled the bitmap with the candidates: every slot
  // (fmAllRecords) or a narrowed set (fmCandidates). Afterwards it holds
  // the candidates that pass.
  void Evaluate(std::uint8_t mode);
  // One record after it was read, inserted or changed: sizes the bitmap to
  // the table, sets the record's bit and tests it; true when it passes.
  bool CheckRecord(std::int32_t recordNumber, const std::uint8_t* record);
  bool UpdateRecord(std::int32_t recordNumber, const std::uint8_t* record) { return CheckRecord(recordNumber, record); }
  void ClearRecord(std::int32_t recordNumber) { bitmap_.ClearBit(recordNumber); }
  // Evaluates again every constant folded from a value of another table
  // (its Origin) with that table's reader, and stores the new value.
  void WalkExpression(TExpColumnReader* reader);

 private:
  class TEvaluation;

  TFilterCursor& cursor_;
  bool ownsTree_;
  TExpToken* tree_;
  TTokenTree source_;
  void* callbackOwner_;
  TFilterCallback callback_;
  TRecordsBitmap bitmap_;
  bool active_ = false;
  std::uint8_t level_ = olUnoptimized;
  bool chained_;
  bool reordered_ = false;
};

}  // namespace pictova::db
