/*
 * Copies, frees, compares, searches and rewrites trees of TExpToken nodes that link down through
 * Left, Right and Arguments and back up through Parent. Every walk takes Left, then Right, then
 * each argument in order. ReferencesColumn and the Contains tests, except ContainsConstant, stop
 * descending at any node whose kind is not an operator, predicate or function, so columns and
 * constants end a search. Ownership moves as TTokenTree, whose deleter calls FreeTokenTree. Code
 * that builds or relinks nodes calls LinkChildren afterwards, so each child's Parent matches the
 * link that holds it.
 */
#include "db/core/expressions/exp_tree.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "db/core/field_types.h"
#include "db/core/path_names.h"

namespace pictova::db {

namespace {

// Kinds whose operands can hold further nodes; the queries that consult this treat a node of any
// other kind as a leaf.
bool SearchesOperands(std::uint8_t kind) {
  return kind == tkUnary || kind == tkBinary || kind == tkCompare || kind == tkPredicate || kind == tkFunction;
}

// The test only ever receives non-null tokens and runs in walk order; the first true result ends
// the search.
template <class Test>
bool AnyOperand(const TExpToken& token, Test test) {
  if (token.Left != nullptr && test(token.Left)) return true;
  if (token.Right != nullptr && test(token.Right)) return true;
  for (const TExpToken* argument : token.Arguments) {
    if (argument != nullptr && test(argument)) return true;
  }
  return false;
}

}  // namespace

void FreeTokenTree(TExpToken*& root) {
  if (root == nullptr) return;
  // Most trees a statement frees are single values: no walk for them.
  if (root->Left == nullptr && root->Right == nullptr && root->Arguments.empty()) {
    TExpToken* node = root;
    root = nullptr;
    delete node;
    return;
  }
  // A statement frees several small trees: their pending nodes fit on the
  // stack, and only a wide tree takes the list from the heap.
  std::array<TExpToken*, 32> near;
  // With 40 pending nodes, 32 sit in near and the other 8 in far.
  std::size_t nearCount = 0;
  std::vector<TExpToken*> far;
  const auto push = [&](TExpToken* node) {
    if (nearCount < near.size()) {
      near[nearCount++] = node;
    } else {
      far.push_back(node);
    }
  };
  push(root);
  // The caller's reference is cleared before any node is deleted.
  root = nullptr;
  while (nearCount > 0 || !far.empty()) {
    TExpToken* node;
    // Each node of a tree is reached exactly once, so the order of deletion does not matter; far
    // is drained first.
    if (!far.empty()) {
      node = far.back();
      far.pop_back();
    } else {
      node = near[--nearCount];
    }
    if (node->Left != nullptr) push(node->Left);
    if (node->Right != nullptr) push(node->Right);
    for (TExpToken*& argument : node->Arguments) {
      if (argument != nullptr) push(argument);
      // The argument slot is cleared once its token is queued, so only the pending list refers to
      // it when the node is deleted.
      argument = nullptr;
    }
    delete node;
  }
}

void LinkChildren(TExpToken& node) {
  if (node.Left != nullptr) node.Left->Parent = &node;
  if (node.Right != nullptr) node.Right->Parent = &node;
  for (TExpToken* argument : node.Arguments) {
    if (argument != nullptr) argument->Parent = &node;
  }
}

TTokenTree NewTokenTree() { return TTokenTree(new TExpToken); }

TTokenTree NewTrueConstant() {
  TTokenTree constant = NewTokenTree();
  constant->Name = "TRUE";
  constant->Kind = tkConstant;
  constant->DataType = fldBoolean;
  constant->DataSize = 2;
  constant->Set<std::uint16_t>(1);
  return constant;
}

TTokenTree CopyTokenTree(const TExpToken* root) {
  if (root == nullptr) return nullptr;
  TTokenTree copy = NewTokenTree();
  copy->Assign(*root);
  // The links Assign shared with the original are replaced one by one, so
  // that the copy never frees a token of the original.
  copy->Left = nullptr;
  copy->Right = nullptr;
  copy->Parent = nullptr;
  // The argument list gets the original's length, all null, before recursion fills it. A null
  // argument stays null because copying nullptr gives nullptr.
  copy->Arguments.assign(root->Arguments.size(), nullptr);
  // The links are nulled first so that if a later copy throws, copy's deleter frees only the
  // subtrees already copied into it.
  copy->Left = CopyTokenTree(root->Left).release();
  copy->Right = CopyTokenTree(root->Right).release();
  for (std::size_t i = 0; i < root->Arguments.size(); ++i) {
    copy->Arguments[i] = CopyTokenTree(root->Arguments[i]).release();
  }
  // Recursive copies come back with a null Parent; they are pointed at their new parent here.
  LinkChildren(*copy);
  return copy;
}

bool SameTokenTrees(const TExpToken* a, const TExpToken* b) {
  // Two nulls match and one null does not. Children are compared before SameAs judges the node
  // itself.
  if (a == nullptr || b == nullptr) return a == b;
  if (!SameTokenTrees(a->Left, b->Left)) return false;
  if (!SameTokenTrees(a->Right, b->Right)) return false;
  if (a->Arguments.size() != b->Arguments.size()) return false;
  for (std::size_t i = 0; i < a->Arguments.size(); ++i) {
    if (!SameTokenTrees(a->Arguments[i], b->Arguments[i])) return false;
  }
  return a->SameAs(*b);
}

bool ReferencesColumn(const TExpToken* root) {
  if (root == nullptr) return false;
  if (root->Kind == tkColumn) return true;
  if (!SearchesOperands(root->Kind)) return false;
  return AnyOperand(*root, [](const TExpToken* t) { return ReferencesColumn(t); });
}

// Codes are tested as a closed range: every code from ecSum to ecStdDev counts as an aggregate.
bool IsAggregateCode(std::uint8_t code) { return code >= ecSum && code <= ecStdDev; }

bool IsComparisonCode(std::uint8_t code) { return code >= ecEqual && code <= ecLessEqual; }

bool ReferencesNonAggregateColumn(const TExpToken* root) {
  if (root == nullptr) return false;
  if (root->Kind == tkColumn) return true;
  if (!SearchesOperands(root->Kind)) return false;
  // An aggregate stops the search below it. COUNT(Price) + 1 therefore has no non-aggregate
  // column, while Price + COUNT(Price) has one.
  if (root->Kind == tkFunction && IsAggregateCode(root->Code)) return false;
  return AnyOperand(*root, [](const TExpToken* t) { return ReferencesNonAggregateColumn(t); });
}

bool ContainsConstant(const TExpToken* root) {
  if (root == nullptr) return false;
  if (root->Kind == tkConstant) return true;
  // This test descends into operands of any kind, not only operators and functions.
  return AnyOperand(*root, [](const TExpToken* t) { return ContainsConstant(t); });
}

bool ContainsNotOperator(const TExpToken* root) {
  if (root == nullptr) return false;
  if (root->Kind == tkUnary && root->Code == ecNot) return true;
  if (!SearchesOperands(root->Kind)) return false;
  return AnyOperand(*root, [](const TExpToken* t) { return ContainsNotOperator(t); });
}

bool ContainsTextSearch(const TExpToken* root) {
  if (root == nullptr) return false;
  if (root->Kind == tkFunction && root->Code == ecTextSearch) return true;
  if (!SearchesOperands(root->Kind)) return false;
  return AnyOperand(*root, [](const TExpToken* t) { return ContainsTextSearch(t); });
}

bool ContainsAggregate(const TExpToken* root) {
  if (root == nullptr) return false;
  if (root->Kind == tkFunction && IsAggregateCode(root->Code)) return true;
  if (!SearchesOperands(root->Kind)) return false;
  return AnyOperand(*root, [](const TExpToken* t) { return ContainsAggregate(t); });
}

// Depth-first with no kind filter, so a column under any node is found. The result points into the
// tree and may be changed.
TExpToken* FindFirstColumnToken(TExpToken* root) {
  if (root == nullptr) return nullptr;
  if (root->Kind == tkColumn) return root;
  if (TExpToken* found = FindFirstColumnToken(root->Left)) return found;
  if (TExpToken* found = FindFirstColumnToken(root->Right)) return found;
  for (TExpToken* argument : root->Arguments) {
    if (TExpToken* found = FindFirstColumnToken(argument)) return found;
  }
  return nullptr;
}

const TExpToken* LastTokenInText(const TExpToken* root) {
  if (root == nullptr) return nullptr;
  if (root->Kind == tkUnary && root->Left != nullptr) return LastTokenInText(root->Left);
  // Only unary, binary and compare nodes are looked through; for any other node the node itself is
  // the answer.
  if (root->Kind != tkBinary && root->Kind != tkCompare) return root;
  const TExpToken* left = LastTokenInText(root->Left);
  const TExpToken* right = LastTokenInText(root->Right);
  // With no Left, the right side's token is used, or the operator itself when there is no Right
  // either.
  if (left == nullptr) return right != nullptr ? right : root;
  if (right == nullptr) return left;
  if (left->Line != right->Line) return left->Line > right->Line ? left : right;
  return left->Column > right->Column ? left : right;
}

int TokenTreeHeight(const TExpToken* root, int limit) {
  if (root == nullptr) return 0;
  // At limit 0 a node counts as 1 without looking below it, so the result is at most limit + 1. A
  // chain of five nodes with limit 2 gives 3.
  if (limit <= 0) return 1;
  int tallest = 0;
  auto measure = [&](const TExpToken* child) {
    if (child != nullptr && tallest <= limit) tallest = std::max(tallest, TokenTreeHeight(child, limit - 1));
  };
  measure(root->Left);
  measure(root->Right);
  for (const TExpToken* argument : root->Arguments) measure(argument);
  return tallest + 1;
}

void ReverseCompareOperator(TExpToken& token) {
  switch (token.Code) {
    case ecGreater: token.Code = ecLess; break;
    case ecLess: token.Code = ecGreater; break;
    case ecGreaterEqual: token.Code = ecLessEqual; break;
    case ecLessEqual: token.Code = ecGreaterEqual; break;
    // Codes other than the four ordering ones, = and <> included, are left unchanged.
    default: break;
  }
}

void SwapOperands(TExpToken& token) { std::swap(token.Left, token.Right); }

void MirrorComparison(TExpToken& token) {
  ReverseCompareOperator(token);
  SwapOperands(token);
}

void ExchangeTokens(TExpToken& a, TExpToken& b) {
  TExpToken* parentA = a.Parent;
  TExpToken* parentB = b.Parent;
  TExpToken** slotA = nullptr;
  TExpToken** slotB = nullptr;
  // Only a parent's Left and Right links are searched. A token held in its parent's Arguments
  // keeps that slot, though its Parent field is still exchanged.
  if (parentA != nullptr)
    slotA = parentA->Left == &a ? &parentA->Left : parentA->Right == &a ? &parentA->Right : nullptr;
  if (parentB != nullptr)
    slotB = parentB->Left == &b ? &parentB->Left : parentB->Right == &b ? &parentB->Right : nullptr;
  if (slotA != nullptr) *slotA = &b;
  if (slotB != nullptr) *slotB = &a;
  // When both tokens share one parent, its Left and Right simply swap. The subtrees below a and b
  // move with them.
  a.Parent = parentB;
  b.Parent = parentA;
}

void AppendAndCondition(TTokenTree& condition, TTokenTree extra) {
  if (!condition) {
    condition = std::move(extra);
    return;
  }
  TTokenTree node = NewTokenTree();
  node->Name = "AND";
  node->Kind = tkBinary;
  node->Code = ecAnd;
  node->DataType = fldBoolean;
  node->DataSize = 2;
  // After release, node alone owns both trees until the final move puts node back into condition.
  node->Left = condition.release();
  node->Right = extra.release();
  LinkChildren(*node);
  condition = std::move(node);
}

void AppendAndCondition(TExpToken*& condition, TExpToken* extra) {
  // The raw pointer is wrapped so the owning overload does the joining. The reference stays null
  // meanwhile, then receives the joined tree.
  TTokenTree held(condition);
  condition = nullptr;
  AppendAndCondition(held, TTokenTree(extra));
  condition = held.release();
}

std::uint8_t AggregateNameToCode(std::string_view name) {
  static constexpr std::pair<std::string_view, std::uint8_t> kNames[] = {
      {"SUM", ecSum}, {"RUNSUM", ecRunSum}, {"AVG", ecAvg},    {"STDDEV", ecStdDev},
      {"MIN", ecMin}, {"MAX", ecMax},       {"COUNT", ecCount}};
  for (const auto& [text, code] : kNames) {
    // Tries the seven names in turn; a CompareShortText result of 0 counts as a match. A name that
    // matches none, the empty name included, gives 0.
    if (CompareShortText(name, text) == 0) return code;
  }
  return 0;
}

}  // namespace pictova::db
