#pragma once
// The evaluator: computes the value of a typed expression tree for one
// record. The value of every node is written into the node itself (Data,
// DataSize, IsNull), so the result is read from the root afterwards.
//
// Logic is two-valued: comparisons and predicates are always true or false
// (a boolean result is always 0 or 1); NULL comes from NULL columns and
// constants and travels through arithmetic and most functions. A NULL text
// reads as the empty text wherever a text is compared, joined or measured.
// Numbers keep their stored width; mixed arithmetic uses the widest form
// (32-bit, 64-bit, double, or currency for BCD); integer operators wrap.
//
// The record buffer and the reader are handed to the reader for every column
// token. The locale (0 for none) serves every text comparison, case mapping
// and LIKE match. A tree is evaluated by one thread at a time; different
// trees may be evaluated on different threads.
//
// Failures: a column without a reader, or an IN sub-query without its
// statement, raises engine error 11949; a text result beyond
// MaxExpressionValueSize raises 11950; a negative square root or an
// overflowing float computation raises EInvalidOp or EOverflow; the IN
// sub-query and TEXTSEARCH calls pass on what the cursor and statement raise.
// Division or MOD by zero and impossible conversions give NULL.

#include <cstdint>

#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_token.h"
#include "db/core/locale_id.h"

namespace pictova::db {

void EvaluateExpression(TExpToken& tree, const void* recordBuffer, TLocaleID locale, TExpColumnReader* reader);

// The steps, on operands already evaluated.
void EvaluateUnaryOperator(std::uint8_t code, const TExpToken& operand, TExpToken& result);
void EvaluateBinaryOperator(std::uint8_t code, const TExpToken& left, const TExpToken& right, TLocaleID locale,
                            TExpToken& result);
void CompareStringsWithOptions(std::uint8_t code, std::uint32_t compareLength, bool caseInsensitive, TLocaleID locale,
                               TExpToken& result, const TExpToken& right, const TExpToken& left);
// The function step for a node of kind 8.
void EvaluateFunction(TExpToken& token, const void* recordBuffer, TLocaleID locale, TExpColumnReader* reader);
void EvaluateExtract(const TExpToken& source, TExpToken& token);
void EvaluateCustomFunction(TExpToken& token, const void* recordBuffer, TLocaleID locale, TExpColumnReader* reader);

// Copies a value into a token of another type (CAST, IF, IFNULL, COALESCE,
// CASE); a value that does not convert makes the target NULL.
void AssignConvertedValue(TExpToken& target, const TExpToken& source);

double FloatFromFieldBuffer(std::uint8_t type, const std::uint8_t* buffer);
std::int32_t IntegerFromFieldBuffer(std::uint8_t type, const std::uint8_t* buffer);
std::int32_t SignOfInteger(std::int64_t value);
// NormalizeBoolean (field_types.h) makes every boolean result 0 or 1.
// Whether a condition value is true: non-zero in its own width.
bool IsTrueValue(const TExpToken& token);

// Raises engine error 11950 when a value of that many bytes may not be made.
void CheckValueSizeAt(const TExpToken& token, std::int64_t size);

}  // namespace pictova::db
