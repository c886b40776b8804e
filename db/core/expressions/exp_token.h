#pragma once
// TExpToken: one node of an expression tree (a filter, a column or condition
// of a statement, an INSERT or UPDATE value, a default or range value).
//
// Ownership: a token owns Left, Right and every token in Arguments, and
// nothing else; Parent, Origin, Source and Query are references. The
// destructor frees only the token's own value buffer and list: whole trees
// are freed with FreeTokenTree (exp_tree.h), or held in a TTokenTree.
// Assign copies the operand links as references, so a token filled by Assign
// shares the other's operands until the caller replaces them. Assign and
// AssignValue copy the bytes the value occupies, not stale bytes past it.
//
// The value buffer (Data, DataCapacity bytes, always followed by one hidden
// zero byte so that a text in it is always terminated) holds at least 1,016
// bytes: asking for 1 to 1,016 bytes sets exactly 1,016, a larger size grows
// it to that size (new bytes zeroed) and never shrinks it. Values use the
// field encodings of field_types.h; a string's DataSize counts its
// terminating zero. A string longer than 512 bytes, and every BLOB, leaves
// the tree as a BLOB-like value: type 3, subtype 22, handed out as a
// TExpBlobReference. Values of one tree are written by one thread at a time.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/core/field_types.h"
#include "db/core/recycled_objects.h"

namespace pictova::db {

class TExpQuery;
class TExpSource;

// Token kinds.
inline constexpr std::uint8_t tkUnary = 1;
inline constexpr std::uint8_t tkBinary = 2;
inline constexpr std::uint8_t tkCompare = 3;
inline constexpr std::uint8_t tkPredicate = 4;
inline constexpr std::uint8_t tkColumn = 5;
inline constexpr std::uint8_t tkConstant = 6;
inline constexpr std::uint8_t tkReserved = 7;
inline constexpr std::uint8_t tkFunction = 8;

// Operator and function codes.
inline constexpr std::uint8_t ecEqual = 3;
inline constexpr std::uint8_t ecNotEqual = 4;
inline constexpr std::uint8_t ecGreater = 5;
inline constexpr std::uint8_t ecLess = 6;
inline constexpr std::uint8_t ecGreaterEqual = 7;
inline constexpr std::uint8_t ecLessEqual = 8;
inline constexpr std::uint8_t ecNot = 9;
inline constexpr std::uint8_t ecAnd = 10;
inline constexpr std::uint8_t ecOr = 11;
inline constexpr std::uint8_t ecNegate = 15;
inline constexpr std::uint8_t ecPlusSign = 16;
inline constexpr std::uint8_t ecAdd = 17;
inline constexpr std::uint8_t ecSubtract = 18;
inline constexpr std::uint8_t ecMultiply = 19;
inline constexpr std::uint8_t ecDivide = 20;
inline constexpr std::uint8_t ecSum = 21;
inline constexpr std::uint8_t ecRunSum = 22;
inline constexpr std::uint8_t ecCount = 23;
inline constexpr std::uint8_t ecMin = 24;
inline constexpr std::uint8_t ecMax = 25;
inline constexpr std::uint8_t ecAvg = 26;
inline constexpr std::uint8_t ecStdDev = 27;
inline constexpr std::uint8_t ecLike = 28;
inline constexpr std::uint8_t ecInList = 29;
inline constexpr std::uint8_t ecInSubQuery = 30;
inline constexpr std::uint8_t ecUpper = 31;
inline constexpr std::uint8_t ecLower = 32;
inline constexpr std::uint8_t ecBetween = 33;
inline constexpr std::uint8_t ecNotBetween = 34;
inline constexpr std::uint8_t ecNotLike = 35;
inline constexpr std::uint8_t ecNotInList = 36;
inline constexpr std::uint8_t ecNotInSubQuery = 37;
inline constexpr std::uint8_t ecSubstring = 38;
inline constexpr std::uint8_t ecReplace = 39;
inline constexpr std::uint8_t ecPosition = 40;
inline constexpr std::uint8_t ecOccurs = 41;
inline constexpr std::uint8_t ecLTrim = 42;
inline constexpr std::uint8_t ecRTrim = 43;
inline constexpr std::uint8_t ecAllTrim = 44;
inline constexpr std::uint8_t ecLength = 45;
inline constexpr std::uint8_t ecLeft = 46;
inline constexpr std::uint8_t ecRight = 47;
inline constexpr std::uint8_t ecRepeat = 48;
inline constexpr std::uint8_t ecConcat = 49;
inline constexpr std::uint8_t ecCast = 50;
inline constexpr std::uint8_t ecExtractYear = 51;
inline constexpr std::uint8_t ecExtractMonth = 52;
inline constexpr std::uint8_t ecExtractWeek = 53;
inline constexpr std::uint8_t ecExtractDay = 54;
inline constexpr std::uint8_t ecExtractDayOfWeek = 55;
inline constexpr std::uint8_t ecExtractDayOfYear = 56;
inline constexpr std::uint8_t ecExtractHour = 57;
inline constexpr std::uint8_t ecExtractMinute = 58;
inline constexpr std::uint8_t ecExtractSecond = 59;
inline constexpr std::uint8_t ecExtractMSecond = 60;
inline constexpr std::uint8_t ecYearsFromMSecs = 61;
inline constexpr std::uint8_t ecDaysFromMSecs = 62;
inline constexpr std::uint8_t ecHoursFromMSecs = 63;
inline constexpr std::uint8_t ecMinsFromMSecs = 64;
inline constexpr std::uint8_t ecSecsFromMSecs = 65;
inline constexpr std::uint8_t ecMSecsFromMSecs = 66;
inline constexpr std::uint8_t ecIf = 67;
inline constexpr std::uint8_t ecCoalesce = 68;
inline constexpr std::uint8_t ecIfNull = 69;
inline constexpr std::uint8_t ecAbs = 70;
inline constexpr std::uint8_t ecRound = 71;
inline constexpr std::uint8_t ecMod = 72;
inline constexpr std::uint8_t ecAcos = 73;
inline constexpr std::uint8_t ecAsin = 74;
inline constexpr std::uint8_t ecAtan = 75;
inline constexpr std::uint8_t ecAtan2 = 76;
inline constexpr std::uint8_t ecCeiling = 77;
inline constexpr std::uint8_t ecCos = 78;
inline constexpr std::uint8_t ecCot = 79;
inline constexpr std::uint8_t ecDegrees = 80;
inline constexpr std::uint8_t ecExp = 81;
inline constexpr std::uint8_t ecFloor = 82;
inline constexpr std::uint8_t ecLog = 83;
inline constexpr std::uint8_t ecLog10 = 84;
inline constexpr std::uint8_t ecPi = 85;
inline constexpr std::uint8_t ecPower = 86;
inline constexpr std::uint8_t ecRadians = 87;
inline constexpr std::uint8_t ecRand = 88;
inline constexpr std::uint8_t ecSign = 89;
inline constexpr std::uint8_t ecSin = 90;
inline constexpr std::uint8_t ecSqrt = 91;
inline constexpr std::uint8_t ecTan = 92;
inline constexpr std::uint8_t ecTruncate = 93;
inline constexpr std::uint8_t ecTextSearch = 94;
inline constexpr std::uint8_t ecTextOccurs = 95;
inline constexpr std::uint8_t ecLastAutoInc = 96;
inline constexpr std::uint8_t ecIdentCurrent = 97;
inline constexpr std::uint8_t ecCustomFunction = 98;
inline constexpr std::uint8_t ecCurrentDate = 99;
inline constexpr std::uint8_t ecCurrentTime = 100;
inline constexpr std::uint8_t ecCurrentTimestamp = 101;
inline constexpr std::uint8_t ecCurrentGuid = 102;
inline constexpr std::uint8_t ecNullIf = 105;
inline constexpr std::uint8_t ecCase = 106;
inline constexpr std::uint8_t ecWhenList = 107;
inline constexpr std::uint8_t ecThenList = 108;

// The parts EXTRACT names, in the order of ecExtractYear to ecExtractMSecond.
inline constexpr const char* ExtractPartNames[] = {"YEAR",      "MONTH", "WEEK",   "DAY",    "DAYOFWEEK",
                                                   "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};
static_assert(std::size(ExtractPartNames) == ecExtractMSecond - ecExtractYear + 1);

// Buffer sizes of values.
inline constexpr std::int32_t MinTokenDataCapacity = 1016;
inline constexpr std::int32_t InitialTokenDataSize = 513;
// Largest string DataSize that still leaves the tree as a string.
inline constexpr std::int32_t MaxStringDataSize = 513;
// Largest value any token may hold (texts made by "+", CONCAT, REPEAT,
// REPLACE, custom functions). Larger results are an engine error.
inline constexpr std::int64_t MaxExpressionValueSize = 64 * 1024 * 1024;

// How a BLOB-like value leaves the tree: the 32-bit text length (without
// its terminating zero) directly followed by a pointer into the token's
// buffer, which stays valid until the token's value changes. The pointer
// takes the machine's width, so the reference is 12 bytes, unaligned.
#pragma pack(push, 1)
struct TExpBlobReference {
  std::uint32_t Length;
  const char* Data;
};
#pragma pack(pop)
static_assert(sizeof(TExpBlobReference) == 4 + sizeof(const char*));

// Freed tokens are kept per thread for the next ones made.
class TExpToken : public TRecycled<TExpToken, 256> {
 public:
  TExpToken();
  ~TExpToken();
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  std::int32_t DataCapacity = 0;
  std::string Name;
  std::uint8_t Kind = 0;
  std::uint8_t Code = 0;
  std::uint8_t OptimizeLevel = 0;
  std::int32_t EstimatedRecords = 0;
  std::int64_t EstimatedCost = 0;
  std::int32_t AndDepth = 0;
  std::string ColumnName;  // at most 255 bytes
  std::int16_t FieldNumber = 0;
  std::string TableName;  // at most 255 bytes
  TExpSource* Source = nullptr;
  TExpQuery* Query = nullptr;
  std::uint8_t* Data = nullptr;
  bool IsNull = false;
  bool Clipped = false;
  std::uint32_t CompareLength = 0;
  bool CaseInsensitive = false;
  bool Reserved = false;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::int32_t DataSize = 0;
  std::uint8_t Scale = 0;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  TExpToken* Parent = nullptr;
  TExpToken* Left = nullptr;
  TExpToken* Right = nullptr;
  TExpToken* Origin = nullptr;
  std::vector<TExpToken*> Arguments;
  std::int32_t LeftOffset = 0;
  std::int32_t RightOffset = 0;
  std::int32_t ArgumentsOffset = 0;
  std::int32_t WritePosition = 0;
  std::int32_t ReadPosition = 0;

  // Sizes the buffer by the rule above; 0 frees it. A size beyond
  // MaxExpressionValueSize throws std::length_error (callers check first).
  void AllocData(std::int64_t size);
  // When the size differs from DataSize, or the buffer is smaller than it:
  // sizes the buffer and sets DataSize.
  // The buffer never drops below its minimum here.
  void SetDataSize(std::int64_t size);

  std::uint8_t EffectiveDataType() const;
  std::uint8_t EffectiveSubType() const;
  std::int32_t EffectiveDataSize() const;
  // Writes EffectiveDataSize bytes: the value, or for a BLOB-like value its
  // TExpBlobReference.
  void GetValueData(std::uint8_t* destination) const;
  bool IsBlobLike() const;

  void Assign(const TExpToken& other);
  void AssignValue(const TExpToken& other);
  bool SameAs(const TExpToken& other) const;

  TExpToken* GetArgument(std::size_t index) const;
  void SetArgument(std::size_t index, TExpToken* token);
  std::size_t ArgumentCount() const { return Arguments.size(); }

  // The value, read and written in its stored width.
  template <class T>
  T Get() const {
    T value;
    std::memcpy(&value, Data, sizeof value);
    return value;
  }
  template <class T>
  void Set(T value) {
    std::memcpy(Data, &value, sizeof value);
  }
  // The value as a zero-terminated text; a NULL value reads as "".
  const char* Text() const { return IsNull ? "" : reinterpret_cast<const char*>(Data); }
  // Zeroes the value's bytes (at least 8, never past the buffer).
  void ClearValue();
  // Makes the value NULL with zeroed bytes.
  void SetNullValue();
  // Stores a text (its size = length + 1) and clears IsNull.
  void SetText(const char* text, std::size_t length);

 private:
  void CopyValueBytes(const TExpToken& other);
};

}  // namespace pictova::db
