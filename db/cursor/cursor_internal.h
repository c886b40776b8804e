#pragma once
// Helpers shared by the cursor's source files (not for other libraries):
// little-endian access to record bytes, pins on the table's buffers that
// are given back when they go out of scope, and the restart of an operation
// that met a table changed by another session.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "db/core/expressions/exp_math_errors.h"
#include "db/core/field_types.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/blob_buffer.h"
#include "db/storage/blob_file.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_file.h"
#include "db/storage/data_table.h"
#include "db/storage/error_codes.h"
#include "db/storage/index_page.h"

namespace pictova::db {

inline std::int32_t LoadInt32(const std::uint8_t* bytes) {
  std::int32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline void StoreInt32(std::uint8_t* bytes, std::int32_t value) { std::memcpy(bytes, &value, sizeof value); }

// Whether a page may stand at `level` of an index tree: a root type at 1,
// an inner or leaf type below, and at least one key.
inline bool IsTreePage(const TPage& page, int level) {
  const std::uint8_t type = page.GetPageType();
  const bool typeOk = level == 1 ? (type == ptRoot || type == ptRootLeaf) : (type == ptInner || type == ptLeaf);
  return typeOk && page.GetKeyCount() >= 1;
}

// Undoes part of a write that is already failing: a second failure here is
// dropped, so the write's own failure is the one reported.
template <class Undo>
void UndoAfterFailure(Undo&& undo) {
  try {
    undo();
  } catch (const std::exception&) {
  }
}

template <class Work>
void TDataCursor::WriteLocked(Work&& work) {
  WriteLockTable();
  try {
    work();
  } catch (...) {
    UndoAfterFailure([&] { WriteUnlockTable(); });
    throw;
  }
  StoreFileCounters();
  WriteUnlockTable();
}

// Runs whole-table work on a cursor and closes the cursor afterwards in
// every case; the work's own failure is the one reported.
template <class Work>
void ThenClose(TDataCursor& cursor, Work&& work) {
  std::exception_ptr failure;
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    cursor.Close();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

// The length of an index's key fields, each part with its null byte (the
// record ID that ends a non-unique key not counted), and their count, up to
// the first field number 0. `partLength(number)` gives the part length of
// an ordinary field and may raise.
template <class PartLength>
std::int32_t KeyFieldsLength(const TIndexDescriptor& index, int& count, PartLength&& partLength) {
  std::int32_t length = 0;
  count = 0;
  for (int i = 0; i < MaxIndexKeyFields; ++i) {
    const std::int16_t number = index.FieldNumber(i);
    if (number == 0) break;
    length += number == RecordIDFieldNumber ? 5 : number == RecordHashFieldNumber ? 17 : partLength(number);
    ++count;
  }
  return length;
}

// Blanks trimmed at both ends.
std::string TrimText(const std::string& text);
// Equal without regard to ASCII case.
bool SameText(const std::string& a, const std::string& b);

// Pins on the table's buffers that fetch through the cursor. The table's
// pins leave alone a buffer the table dropped since it was pinned.
class TDataCursor::TPinnedPage : public TPagePin {
 public:
  explicit TPinnedPage(TDataCursor& cursor) : cursor_(cursor) {}
  // Pins the page of the active index; throws TTableChanged when the read
  // found the table changed.
  TPage& Fetch(std::int32_t number) {
    Adopt(cursor_.FetchPage(number));
    return *get();
  }

 private:
  TDataCursor& cursor_;
};

class TDataCursor::TPinnedRecord : public TRecordPin {
 public:
  explicit TPinnedRecord(TDataCursor& cursor) : cursor_(cursor) {}
  // False when the read found the table changed (nothing pinned then).
  bool Fetch(std::int32_t number, int direction, bool readAhead) {
    return cursor_.table_->PinRecord(&cursor_, number, direction, readAhead, *this);
  }

 private:
  TDataCursor& cursor_;
};

class TDataCursor::TPinnedBlock : public TBlockPin {
 public:
  explicit TPinnedBlock(TDataCursor& cursor) : cursor_(cursor) {}
  // False when the read found the table changed.
  bool Fetch(std::int32_t number, std::int32_t blocksAhead) {
    cursor_.blobBlocksAhead_ = blocksAhead;
    return cursor_.table_->PinBlobBlock(&cursor_, number, blocksAhead > 1, *this);
  }

 private:
  TDataCursor& cursor_;
};

// A transaction of the cursor's table alone, started when no transaction
// is open; rolled back unless committed.
class TDataCursor::TImplicitTransaction {
 public:
  explicit TImplicitTransaction(TDataCursor& cursor) : cursor_(cursor) {
    TDataDirectory& directory = cursor_.directory_;
    if (cursor_.workTable_ || directory.InTransaction() || cursor_.table_->IsInTransaction() ||
        cursor_.table_->IsReadOnly()) {
      return;
    }
    directory.StartTableTransaction(*cursor_.table_);
    started_ = directory.InTransaction();
  }
  ~TImplicitTransaction() {
    if (!started_) return;
    try {
      cursor_.directory_.Rollback();
    } catch (const std::exception&) {
      // The failure that ended the write is the one reported.
    }
  }
  TImplicitTransaction(const TImplicitTransaction&) = delete;
  TImplicitTransaction& operator=(const TImplicitTransaction&) = delete;

  void Commit() {
    if (!started_) return;
    started_ = false;
    cursor_.directory_.Commit(false, true);
  }
  bool Started() const { return started_; }

 private:
  TDataCursor& cursor_;
  bool started_ = false;
};

// Keeps the active index and gives it back at the end of the scope.
class TDataCursor::TActiveIndexKeeper {
 public:
  // `swapBack`: no index definition changes within the scope, so the
  // layout first switched away from may be swapped back in unloaded.
  explicit TActiveIndexKeeper(TDataCursor& cursor, bool swapBack = false)
      : cursor_(cursor), saved_(cursor.active_.Number), loads_(swapBack ? cursor.layoutLoads_ : NoSwapBack) {}
  ~TActiveIndexKeeper() {
    try {
      cursor_.RestoreActiveIndex(saved_, loads_);
    } catch (...) {
      // The index definitions came from the table; reloading one cannot
      // fail short of memory, and the error in flight is the one to report.
    }
  }
  TActiveIndexKeeper(const TActiveIndexKeeper&) = delete;
  TActiveIndexKeeper& operator=(const TActiveIndexKeeper&) = delete;
  std::uint8_t Saved() const { return saved_; }

 private:
  static constexpr std::uint64_t NoSwapBack = ~std::uint64_t{0};
  TDataCursor& cursor_;
  std::uint8_t saved_;
  std::uint64_t loads_;
};

// Exchanges the active index with the kept look-up layout for the scope
// and back again: both stay as loaded, nothing is read from the table.
class TDataCursor::TKeptLayoutSwap {
 public:
  explicit TKeptLayoutSwap(TDataCursor& cursor) : cursor_(cursor) { Exchange(); }
  ~TKeptLayoutSwap() { Exchange(); }
  TKeptLayoutSwap(const TKeptLayoutSwap&) = delete;
  TKeptLayoutSwap& operator=(const TKeptLayoutSwap&) = delete;

 private:
  void Exchange() noexcept {
    cursor_.active_.Swap(cursor_.lookUpLayout_);
    cursor_.UpdateBitmapNavigation();
  }
  TDataCursor& cursor_;
};

// Points the cursor's read-ahead at a scan's bitmap for the scope.
class TDataCursor::TScanReadAhead {
 public:
  TScanReadAhead(TDataCursor& cursor, const TRecordsBitmap& bits)
      : cursor_(cursor), savedBits_(cursor.scanBits_), savedRecord_(cursor.scanRecord_) {
    cursor_.scanBits_ = &bits;
  }
  ~TScanReadAhead() {
    cursor_.scanBits_ = savedBits_;
    cursor_.scanRecord_ = savedRecord_;
  }
  TScanReadAhead(const TScanReadAhead&) = delete;
  TScanReadAhead& operator=(const TScanReadAhead&) = delete;
  void At(std::int32_t record) { cursor_.scanRecord_ = record; }

 private:
  TDataCursor& cursor_;
  const TRecordsBitmap* savedBits_;
  std::int32_t savedRecord_;
};

struct TDataCursor::TOpenBlob {
  std::int32_t Handle = 0;
  // The stamp of the chain as it was loaded: blocks of the old chain are
  // reused only when they still carry it.
  std::int32_t LoadedStamp = 0;
  std::unique_ptr<TBlobBuffer> Buffer;
};

// What a search or a scan that may fail puts back.
struct TDataCursor::TPositionSnapshot {
  std::unique_ptr<TPage> Page;
  std::uint8_t PageIndex = NaturalOrder;
  std::int32_t Entry = 0;
  std::int32_t Ordinal = 0;
  std::int32_t Physical = 0;
  bool AtBeginning = false;
  bool AtEnd = false;
  bool Unplaced = false;
  TKeyBuffer UnplacedKey{};
  std::vector<std::uint8_t> Current;
};

template <class Visit>
bool TDataCursor::ForEachBlobField(Visit&& visit) {
  if (table_->GetBlobFieldCount() == 0) return true;
  for (int n = 1; n <= table_->GetFieldCount(); ++n) {
    // GetTableFieldDescriptor's look-up without its calls: every write of a
    // table with BLOBs looks through its fields a few times.
    const TFieldDescriptor* found = UpgradeMode ? TableField(n) : table_->GetFieldDef(n);
    const TFieldDescriptor& field = found != nullptr ? *found : GetTableFieldDescriptor(n);
    if (field.DataType() == fldBlob && !visit(field)) return false;
  }
  return true;
}

template <class Work>
auto TDataCursor::Retrying(Work work) -> decltype(work()) {
  // After the first change the table's read lock is held to the end of the
  // operation, so a second change cannot be met; a fourth try means the
  // index is damaged.
  for (int attempt = 0;; ++attempt) {
    try {
      return work();
    } catch (const TTableChanged&) {
      if (attempt >= 3) Raise(errPageBuffersCorrupt);
    }
    RecoverFromChange();
  }
}

template <class Work>
auto TDataCursor::Operation(Work work) -> decltype(work()) {
  BeginOperation();
  return FinishOperation(work);
}

// An arithmetic error of a filter met inside the operation leaves the
// cursor as its engine error (RaiseEvaluationError).
template <class Work>
auto TDataCursor::FinishOperation(Work work) -> decltype(work()) {
  if constexpr (std::is_void_v<decltype(work())>) {
    try {
      Retrying(work);
    } catch (const EMathError& error) {
      EndOperationAfterFailure();
      RaiseEvaluationError(error.what());
    } catch (...) {
      EndOperationAfterFailure();
      throw;
    }
    EndOperation();
  } else {
    decltype(work()) result{};
    try {
      result = Retrying(work);
    } catch (const EMathError& error) {
      EndOperationAfterFailure();
      RaiseEvaluationError(error.what());
    } catch (...) {
      EndOperationAfterFailure();
      throw;
    }
    EndOperation();
    return result;
  }
}

template <class Work>
auto TDataCursor::Bracketed(Work work) -> decltype(work()) {
  // Inside an operation a table change travels out to its bracket, which
  // restarts the whole operation (filters evaluated from scratch).
  if (operationDepth_ > 0) return work();
  return Operation(work);
}

}  // namespace pictova::db
