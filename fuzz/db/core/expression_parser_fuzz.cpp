// Filter and statement expression texts: parse, verify against a table
// whose column types follow their names, fold, evaluate on one row (the
// folded tree must give the unfolded tree's value), write back as text and
// parse that again, and pass through the flat form.
// The first byte chooses the parser flags; the rest is the text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "db/core/engine_error_hook.h"
#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_flat_form.h"
#include "db/core/expressions/exp_folding.h"
#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_text.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"

using namespace pictova::db;

namespace {

// Columns are typed by the first letter of their name; every value is a
// fixed one of that type.
class TFuzzTable : public TExpColumnBinder, public TExpColumnReader {
 public:
  bool BindColumn(TExpToken& column) override {
    if (column.ColumnName.empty()) return false;
    switch (column.ColumnName[0] | 0x20) {
      case 'i': Type(column, fldInteger, 0, 4); break;
      case 's': Type(column, fldSmallInt, 0, 2); break;
      case 'w': Type(column, fldWord, 0, 2); break;
      case 'l': Type(column, fldLargeInt, 0, 8); break;
      case 'f': Type(column, fldFloat, 0, 8); break;
      case 'm': Type(column, fldBlob, fldstMemo, 8); break;
      case 'b': Type(column, fldBoolean, 0, 2); break;
      case 'd': Type(column, fldDate, 0, 4); break;
      case 't': Type(column, fldTimestamp, 0, 8); break;
      case 'h': Type(column, fldTime, 0, 4); break;
      case 'n': Type(column, fldString, 0, 21); break;
      default: return false;
    }
    return true;
  }
  bool GetColumnValue(const void*, TExpToken& column) override {
    column.IsNull = (column.ColumnName.size() % 5) == 0;
    switch (column.DataType) {
      case fldInteger: column.Set<std::int32_t>(42); break;
      case fldSmallInt: column.Set<std::int16_t>(-7); break;
      case fldWord: column.Set<std::uint16_t>(65535); break;
      case fldLargeInt: column.Set<std::int64_t>(1LL << 40); break;
      case fldFloat: column.Set<double>(2.5); break;
      case fldBoolean: column.Set<std::uint16_t>(1); break;
      case fldDate: column.Set<std::int32_t>(732000); break;
      case fldTimestamp: column.Set<double>(732000.0 * 86400000 + 1234); break;
      case fldTime: column.Set<std::int32_t>(3600000); break;
      default: column.SetText("Text value", 10); break;
    }
    return true;
  }

 private:
  static void Type(TExpToken& column, std::uint8_t type, std::uint8_t subType, std::int32_t size) {
    column.DataType = type;
    column.SubType = subType;
    column.DataSize = size;
  }
};

// The text writer shows a LIKE's escape character without its keyword, a
// CAST's DECIMAL as DECIMAL(0,scale) and its FLOAT without a precision: such
// trees do not read back alike.
bool ReadsBackAlike(const TExpToken* token) {
  if (token == nullptr) return true;
  if (token->Kind == tkPredicate && (token->Code == ecLike || token->Code == ecNotLike) && token->Arguments.size() > 2)
    return false;
  if (token->Kind == tkFunction && token->Code == ecCast &&
      (token->DataType == fldBcd || (token->DataType == fldFloat && token->Arguments.size() > 1)))
    return false;
  if (!ReadsBackAlike(token->Left) || !ReadsBackAlike(token->Right)) return false;
  for (const TExpToken* argument : token->Arguments) {
    if (!ReadsBackAlike(argument)) return false;
  }
  return true;
}

// RAND and the clock functions give another value at every evaluation.
bool ChangesBetweenCalls(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("rand") != std::string::npos || lower.find("current_") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0] & (pfAggregates | pfStar | pfPredicates | pfParameters | pfQualifiedNames);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  TFuzzTable table;
  TTokenTree tree;
  try {
    TExpressionParser parser(nullptr);
    parser.ContextName = FilterContextName;
    parser.ErrorCode = experrFilterParse;
    if ((data[0] & 0x80) != 0) {
      tree = parser.ParseFilterExpression(text);
    } else {
      parser.SetText(text, 1, 1);
      parser.NextToken();
      tree = parser.ParseExpression(flags);
    }
  } catch (const EEngineError&) {
    return 0;
  }
  // Its text must read back as the same tree.
  const std::string written = ExpressionToText(tree.get());
  if (ReadsBackAlike(tree.get())) {
    TExpressionParser parser(nullptr);
    parser.SetText(written, 1, 1);
    parser.NextToken();
    TTokenTree again = parser.ParseExpression((data[0] & 0x80) != 0 ? pfPredicates : flags);
    if (!SameTokenTrees(tree.get(), again.get())) __builtin_trap();
  }
  // The flat form keeps everything but table names (and empty arguments).
  TTokenTree plain = CopyTokenTree(tree.get());
  bool complete = true;
  std::vector<TExpToken*> pending{plain.get()};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    node->TableName.clear();
    if (node->Left != nullptr) pending.push_back(node->Left);
    if (node->Right != nullptr) pending.push_back(node->Right);
    for (TExpToken* argument : node->Arguments) {
      if (argument == nullptr)
        complete = false;
      else
        pending.push_back(argument);
    }
  }
  if (complete) {
    std::vector<std::uint8_t> flat;
    SaveTokenTreeToBuffer(*plain, flat);
    TTokenTree loaded = LoadTokenTreeFromBuffer(flat.data(), flat.size());
    if (!SameTokenTrees(plain.get(), loaded.get())) __builtin_trap();
  }
  try {
    TExpressionVerifier verifier(nullptr);
    verifier.ErrorCode = experrFilterParse;
    verifier.SetColumnCallback(&table);
    verifier.VerifyExpression(*tree, true, (data[0] & 0x40) != 0);
    TTokenTree folded = FoldConstantSubtrees(tree.get(), &table, (data[0] & 1) != 0, (data[0] & 2) != 0, 0);
    // Without the filter options folding never changes a value.
    TTokenTree plainFolded = FoldConstantSubtrees(tree.get(), &table, true, false, 0);
    EvaluateExpression(*tree, nullptr, 0, &table);
    const std::string value = ConstantValueText(*tree);
    const bool isNull = tree->IsNull;
    if (folded) EvaluateExpression(*folded, nullptr, 0, &table);
    ExpressionToText(folded.get());
    if (plainFolded && !ChangesBetweenCalls(text)) {
      EvaluateExpression(*plainFolded, nullptr, 0, &table);
      if (ConstantValueText(*plainFolded) != value || plainFolded->IsNull != isNull) __builtin_trap();
    }
  } catch (const std::exception&) {
    // Type errors, oversized values and floating-point errors are answers.
  }
  return 0;
}
