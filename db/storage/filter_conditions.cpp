/*
 * Turns one node of a filter's expression tree into a TConditionShape when it compares one column,
 * or UPPER/LOWER of one, with constants. It also checks whether such a constant fits a field's key
 * bytes. DescribeCondition reads the left operand of a comparison or optimised compare, and the
 * first argument of an IN or BETWEEN predicate, through TestedColumn. ConstantFitsField then
 * checks each value against the index field's descriptor.
 */
#include "db/storage/filter_conditions.h"

#include <cstring>

#include "db/core/expressions/exp_tree.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "db/storage/field_descriptor.h"

namespace pictova::db {

namespace {

// The column a condition's operand tests. With the node's case mark the
// operand is UPPER or LOWER of a column (or, for an optimised compare, the
// column itself, compared without case). LOWER orders texts otherwise than
// the upper-cased keys of an index without case: it serves equality only.
TExpToken* TestedColumn(TExpToken* operand, bool caseMark, std::uint8_t kind, bool& caseInsensitive,
                        bool& lowerCase) {
  caseInsensitive = false;
  lowerCase = false;
  if (operand == nullptr) return nullptr;
  if (operand->Kind == tkColumn) {
    // A bare column with the case mark counts only for an optimised compare. Elsewhere the case
    // mark needs UPPER or LOWER around the column.
    if (caseMark && kind != tkCompare) return nullptr;
    caseInsensitive = caseMark;
    return operand->FieldNumber != 0 ? operand : nullptr;
  }
  if (!caseMark || !IsUpperOrLowerOfColumn(operand)) return nullptr;
  caseInsensitive = true;
  lowerCase = operand->Code == ecLower;
  TExpToken* column = operand->GetArgument(0);
  return column != nullptr && column->FieldNumber != 0 ? column : nullptr;
}

bool IsConstant(const TExpToken* token) { return token != nullptr && token->Kind == tkConstant; }

}  // namespace

bool DescribeCondition(const TExpToken& node, TConditionShape& shape) {
  // On a false return the shape may still hold a column or values set before the refusal, so
  // callers must ignore it.
  shape = TConditionShape();
  bool lowerCase = false;
  if ((node.Kind == tkBinary && IsComparisonCode(node.Code)) || (node.Kind == tkCompare)) {
    if (node.Kind == tkCompare && node.Code != ecEqual && node.Code != ecNotEqual) return false;
    shape.Column = TestedColumn(node.Left, node.CaseInsensitive, node.Kind, shape.CaseInsensitive, lowerCase);
    if (shape.Column == nullptr || !IsConstant(node.Right)) return false;
    shape.Values.push_back(node.Right);
    // Only the optimised compare carries a prefix length. A 3-character compare sets 3, while a
    // binary = sets 0.
    shape.PartialLength = node.Kind == tkCompare ? node.CompareLength : 0;
    switch (node.Code) {
      case ecEqual: shape.Code = ecEqual; break;
      case ecNotEqual:
        shape.Code = ecEqual;
        shape.Negated = true;
        break;
      default:
        // NULL against an order comparison follows typing rules of the
        // evaluator the keys do not mirror.
        if (lowerCase || node.Right->IsNull) return false;
        shape.Code = node.Code;
        break;
    }
    return true;
  }
  if (node.Kind != tkPredicate) return false;
  switch (node.Code) {
    case ecInList:
    case ecNotInList:
      shape.Code = ecEqual;
      shape.Negated = node.Code == ecNotInList;
      // Argument 0 is the tested operand, so at least one listed value is needed. For example, x
      // IN (1, 2, 3) has four arguments and gives Values {1, 2, 3}.
      if (node.Arguments.size() < 2) return false;
      for (std::size_t i = 1; i < node.Arguments.size(); ++i) {
        if (!IsConstant(node.Arguments[i])) return false;
        shape.Values.push_back(node.Arguments[i]);
      }
      break;
    case ecBetween:
    case ecNotBetween:
      shape.Code = ecBetween;
      shape.Negated = node.Code == ecNotBetween;
      if (node.Arguments.size() != 3 || !IsConstant(node.Arguments[1]) || !IsConstant(node.Arguments[2])) {
        return false;
      }
      if (node.Arguments[1]->IsNull || node.Arguments[2]->IsNull) return false;
      shape.Values = {node.Arguments[1], node.Arguments[2]};
      break;
    default: return false;
  }
  // Passing the predicate kind refuses a bare column with the case mark here.
  shape.Column = TestedColumn(node.GetArgument(0), node.CaseInsensitive, node.Kind, shape.CaseInsensitive, lowerCase);
  if (shape.Column == nullptr) return false;
  // With LOWER, only IN and NOT IN survive; BETWEEN is refused.
  if (lowerCase && shape.Code != ecEqual) return false;
  return true;
}

bool ConstantFitsField(const TExpToken& value, const TFieldDescriptor& field, std::uint32_t partialLength) {
  if (value.Kind != tkConstant || value.IsNull || value.Data == nullptr) return false;
  const std::uint8_t type = field.DataType();
  if (type == fldString) {
    if (field.Subtype() == fldstWide || value.DataType != fldString || value.IsBlobLike()) return false;
    // One byte of the physical size is not counted as text. A field of size 21 takes texts up to
    // 20 characters and refuses a prefix of 25.
    const std::size_t capacity = field.PhysicalSize() > 0 ? field.PhysicalSize() - 1u : 0u;
    const std::size_t length = std::strlen(value.Text());
    return length <= capacity && partialLength <= capacity;
  }
  // Other types need the constant's type to equal the field's exactly, with no prefix; no
  // conversion is tried.
  if (partialLength != 0 || value.DataType != type) return false;
  switch (type) {
    case fldDate:
    case fldBoolean:
    case fldSmallInt:
    case fldInteger:
    case fldFloat:
    case fldBcd:
    case fldTime:
    case fldTimestamp:
    case fldWord:
    case fldLargeInt: return true;
    default: return false;
  }
}

}  // namespace pictova::db
