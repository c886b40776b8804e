#include "db/core/expressions/exp_token.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "db/core/field_types.h"
#include "db/core/memory_blocks.h"
#include "db/core/path_names.h"
#include "db/core/recycled_objects.h"

namespace pictova::db {

namespace {

// Buffers of the minimum size are kept for reuse per thread: every token of
// every parsed or folded tree starts with one.
constexpr std::size_t kMinimumBlock = MinTokenDataCapacity + 1;
thread_local TKeptBlocks<256> t_pool;

std::uint8_t* TakeMinimumBlock() {
  void* block = t_pool.Take(kMinimumBlock);
  // Cleared by the C library's memset, which stores whole vector registers:
  // for a constant size the compiler inlines a string store instead, which
  // some processors run several times slower for a block of this size.
  std::size_t size = kMinimumBlock;
  asm("" : "+r"(size));
  std::memset(block, 0, size);
  return static_cast<std::uint8_t*>(block);
}

void ReleaseBlock(void* block, std::int32_t capacity) {
  if (capacity == MinTokenDataCapacity) {
    t_pool.Give(block);
  } else {
    std::free(block);
  }
}

}  // namespace

TExpToken::TExpToken() { AllocData(InitialTokenDataSize); }

TExpToken::~TExpToken() { AllocData(0); }

void TExpToken::AllocData(std::int64_t size) {
  if (size <= 0) {
    ReleaseBlock(Data, DataCapacity);
    Data = nullptr;
    DataCapacity = 0;
    return;
  }
  if (size > MaxExpressionValueSize) throw std::length_error("expression value too large");
  std::int64_t capacity = DataCapacity;
  if (size <= MinTokenDataCapacity) {
    capacity = MinTokenDataCapacity;
  } else if (size > capacity) {
    capacity = size;
  }
  if (Data != nullptr && capacity == DataCapacity) return;
  if (Data == nullptr && capacity == MinTokenDataCapacity) {
    Data = TakeMinimumBlock();
    DataCapacity = MinTokenDataCapacity;
    return;
  }
  // One hidden byte past the capacity stays zero, so a text that fills the
  // whole buffer is still terminated.
  auto* block = static_cast<std::uint8_t*>(std::realloc(Data, static_cast<std::size_t>(capacity) + 1));
  if (block == nullptr) throw std::bad_alloc();
  const std::int64_t kept = Data == nullptr ? 0 : std::min<std::int64_t>(DataCapacity, capacity);
  std::memset(block + kept, 0, static_cast<std::size_t>(capacity + 1 - kept));
  Data = block;
  DataCapacity = static_cast<std::int32_t>(capacity);
}

void TExpToken::SetDataSize(std::int64_t size) {
  if (size < 0) size = 0;
  // The verifier sets DataSize without sizing the buffer, so an unchanged
  // size may still need room.
  if (size == DataSize && Data != nullptr && size <= DataCapacity) return;
  AllocData(std::max<std::int64_t>(size, 1));
  DataSize = static_cast<std::int32_t>(size);
}

bool TExpToken::IsBlobLike() const {
  return DataType == fldBlob || (DataType == fldString && DataSize > MaxStringDataSize);
}

std::uint8_t TExpToken::EffectiveDataType() const { return IsBlobLike() ? fldBlob : DataType; }

std::uint8_t TExpToken::EffectiveSubType() const { return IsBlobLike() ? fldstMemo : SubType; }

std::int32_t TExpToken::EffectiveDataSize() const {
  return IsBlobLike() ? static_cast<std::int32_t>(sizeof(TExpBlobReference)) : DataSize;
}

void TExpToken::GetValueData(std::uint8_t* destination) const {
  if (!IsBlobLike()) {
    std::memcpy(destination, Data, static_cast<std::size_t>(std::clamp(DataSize, 0, DataCapacity)));
    return;
  }
  // Texts and memos count their terminating zero in DataSize; other BLOBs
  // hold exactly their bytes.
  const bool textual = DataType == fldString || SubType == fldstMemo;
  std::int32_t length = std::clamp(DataSize, 0, DataCapacity);
  if (textual && length > 0) --length;
  TExpBlobReference reference{static_cast<std::uint32_t>(length), reinterpret_cast<const char*>(Data)};
  std::memcpy(destination, &reference, sizeof reference);
}

// The bytes a value occupies (at least those of the widest fixed value);
// what lies beyond them in a buffer means nothing.
void TExpToken::CopyValueBytes(const TExpToken& other) {
  AllocData(std::max(other.DataCapacity, 1));
  if (other.Data == nullptr) return;
  const std::int32_t count = std::min(other.DataCapacity, std::max(other.DataSize, 64));
  std::memcpy(Data, other.Data, static_cast<std::size_t>(count));
}

void TExpToken::Assign(const TExpToken& other) {
  if (&other == this) return;
  Name = other.Name;
  Kind = other.Kind;
  Code = other.Code;
  OptimizeLevel = other.OptimizeLevel;
  EstimatedRecords = other.EstimatedRecords;
  EstimatedCost = other.EstimatedCost;
  AndDepth = other.AndDepth;
  ColumnName = other.ColumnName;
  FieldNumber = other.FieldNumber;
  TableName = other.TableName;
  Source = other.Source;
  Query = other.Query;
  CopyValueBytes(other);
  IsNull = other.IsNull;
  Clipped = other.Clipped;
  CompareLength = other.CompareLength;
  CaseInsensitive = other.CaseInsensitive;
  Reserved = other.Reserved;
  DataType = other.DataType;
  SubType = other.SubType;
  DataSize = other.DataSize;
  Scale = other.Scale;
  Parent = other.Parent;
  Left = other.Left;
  Right = other.Right;
  Arguments = other.Arguments;
}

void TExpToken::AssignValue(const TExpToken& other) {
  if (&other == this) return;
  CopyValueBytes(other);
  IsNull = other.IsNull;
  Clipped = other.Clipped;
  DataType = other.DataType;
  SubType = other.SubType;
  DataSize = other.DataSize;
  Scale = other.Scale;
}

bool TExpToken::SameAs(const TExpToken& other) const {
  if (Kind != other.Kind || Code != other.Code) return false;
  if (CompareShortText(ColumnName, other.ColumnName) != 0) return false;
  if (CompareShortText(TableName, other.TableName) != 0) return false;
  if (CompareLength != other.CompareLength || CaseInsensitive != other.CaseInsensitive || Reserved != other.Reserved ||
      DataType != other.DataType || SubType != other.SubType || DataSize != other.DataSize || Scale != other.Scale) {
    return false;
  }
  if (Kind != tkConstant) return true;
  if (IsNull != other.IsNull) return false;
  if (DataSize <= 0) return true;
  if (DataSize > DataCapacity || DataSize > other.DataCapacity) return false;
  return std::memcmp(Data, other.Data, static_cast<std::size_t>(DataSize)) == 0;
}

TExpToken* TExpToken::GetArgument(std::size_t index) const {
  return index < Arguments.size() ? Arguments[index] : nullptr;
}

void TExpToken::SetArgument(std::size_t index, TExpToken* token) {
  if (index >= Arguments.size()) Arguments.resize(index + 1, nullptr);
  Arguments[index] = token;
}

void TExpToken::ClearValue() {
  if (Data == nullptr) AllocData(1);
  const std::int32_t count = std::min(std::max(DataSize, 8), DataCapacity);
  std::memset(Data, 0, static_cast<std::size_t>(count));
}

void TExpToken::SetNullValue() {
  ClearValue();
  IsNull = true;
}

void TExpToken::SetText(const char* text, std::size_t length) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  if (Data != nullptr && bytes >= Data && bytes <= Data + DataCapacity) {
    // The text lies in this token's own buffer, which resizing may move.
    const std::string copy(text, length);
    SetText(copy.data(), copy.size());
    return;
  }
  SetDataSize(static_cast<std::int64_t>(length) + 1);
  std::memcpy(Data, text, length);
  Data[length] = 0;
  IsNull = false;
}

}  // namespace pictova::db
