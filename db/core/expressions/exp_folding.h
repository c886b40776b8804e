#pragma once
// Constant folding: before a verified tree filters records, the cursor's
// filter code and the SQL engine make a folded copy of it. Every subtree
// that refers to no column is evaluated once and replaced by a constant of
// the type its context needs, and string comparisons that a fixed prefix
// decides become optimised compares (kind 3) an index can serve.
//
// Folding never changes a result: a constant that does not convert exactly
// to its counterpart's type keeps its own (wider) type, so a folded constant
// may be of another type than the column it is compared with (optimisers
// check DataType before they build keys from it). The filter options are
// the exception by design: a filter's trailing "*" asks for a prefix match
// and its case-insensitive option for a comparison without case.
//
// The input tree keeps its shape; its nodes hold the values of the
// evaluations made while folding. A folded constant's Origin refers to the
// input subtree it came from, so the input tree must outlive any use of
// Origin. Errors of the evaluations pass on as the evaluator raises them.

#include <cstdint>
#include <string_view>

#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_tree.h"
#include "db/core/locale_id.h"

namespace pictova::db {

// noPartialCompare and caseInsensitive are filter options; the SQL engine
// passes true and false.
TTokenTree FoldConstantSubtrees(TExpToken* tree, TExpColumnReader* reader, bool noPartialCompare, bool caseInsensitive,
                                TLocaleID locale);

// Evaluates the subtree (no record) into a new constant of the target's
// type when the value converts exactly.
TTokenTree EvaluateToConstant(const TExpToken& target, TExpToken& subtree, TExpColumnReader* reader, TLocaleID locale);

// Converts a value to another type, clamping into the target's range (and
// raising the overflow flag). False for a pair it does not convert. The
// result buffer holds at least 34 bytes.
bool ConvertConstantValue(std::uint8_t fromType, const std::uint8_t* value, std::uint8_t toType, bool& overflow,
                          std::uint8_t* result, int targetScale);

// True when the text's only unescaped wildcards form one run at its end
// (abc*, abc**), or the text is nothing but wildcards.
bool HasOnlyTrailingWildcard(std::string_view text, char wildcard, char escape);

}  // namespace pictova::db
