#pragma once
// The conditions of a filter tree that an index can answer, as the filter
// walk and the cursor's optimiser both see them: which column a condition
// tests (a column, or UPPER/LOWER of one compared without case), which
// constants it compares with, and in which form. One description, so the
// optimiser never promises an index for a condition the walk would have to
// test record by record.

#include <cstdint>
#include <vector>

#include "db/core/expressions/exp_token.h"

namespace pictova::db {

struct TFieldDescriptor;

struct TConditionShape {
  // The column token of the tested field.
  TExpToken* Column = nullptr;
  // Compared without case: served only by an index with that option.
  bool CaseInsensitive = false;
  // ecEqual (=, IN, the prefix compare), ecBetween, or an order comparison.
  std::uint8_t Code = 0;
  // <>, NOT IN, NOT BETWEEN: the records that fail the positive form.
  bool Negated = false;
  // Characters of a prefix compare (0: the whole value).
  std::uint32_t PartialLength = 0;
  // The constants: one value, the listed values, or the low and high bound.
  std::vector<const TExpToken*> Values;
};

// True, with the shape, for a comparison, optimised compare, IN list or
// BETWEEN of one column with constants whose records an index of the
// column can give exactly; false for anything else.
bool DescribeCondition(const TExpToken& node, TConditionShape& shape);

// Whether the constant is a value of the field's type that its key bytes
// hold whole (a text no longer than the field, a prefix within it).
bool ConstantFitsField(const TExpToken& value, const TFieldDescriptor& field, std::uint32_t partialLength);

}  // namespace pictova::db
