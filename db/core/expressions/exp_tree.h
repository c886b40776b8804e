#pragma once
// Operations on whole expression trees of TExpToken nodes: copying,
// freeing, comparing and inspecting them, and the small rewrites the filter
// optimiser and the SQL engine use. None of them evaluates a tree.
//
// Trees handed between owners travel as TTokenTree (a unique pointer whose
// deleter frees the whole tree). Walks recurse over the tree's height, which
// the parser keeps within MaxExpressionDepth; FreeTokenTree walks without
// recursion, so even a tree built by hand of any height can be freed.

#include <cstdint>
#include <memory>
#include <string_view>

#include "db/core/expressions/exp_token.h"

namespace pictova::db {

// Height of the tallest tree the parser builds.
inline constexpr int MaxExpressionDepth = 1000;

// Frees the tree rooted at the token and clears the caller's reference; no
// tree is a no-op.
void FreeTokenTree(TExpToken*& root);

struct TTokenTreeDeleter {
  void operator()(TExpToken* root) const { FreeTokenTree(root); }
};
using TTokenTree = std::unique_ptr<TExpToken, TTokenTreeDeleter>;

// A new empty token held as a tree.
TTokenTree NewTokenTree();
// A new constant TRUE (a boolean 1, at no position) held as a tree.
TTokenTree NewTrueConstant();
// Points the Parent of the node's operands and arguments at the node.
void LinkChildren(TExpToken& node);

// Deep copy: every node assigned, operands and arguments replaced by copies
// (an empty argument stays empty); the copies' Parent links point into the
// copy (the root's to nothing). No tree gives no copy.
TTokenTree CopyTokenTree(const TExpToken* root);

bool SameTokenTrees(const TExpToken* a, const TExpToken* b);

bool ReferencesColumn(const TExpToken* root);
// As ReferencesColumn, but the arguments of aggregates are not searched.
bool ReferencesNonAggregateColumn(const TExpToken* root);
bool ContainsConstant(const TExpToken* root);
bool ContainsNotOperator(const TExpToken* root);
bool ContainsTextSearch(const TExpToken* root);
bool ContainsAggregate(const TExpToken* root);
TExpToken* FindFirstColumnToken(TExpToken* root);
// The token of the subtree that stands last in the text (error positions).
const TExpToken* LastTokenInText(const TExpToken* root);
// Height of the tree (a lone token is 1); counting stops past the limit.
int TokenTreeHeight(const TExpToken* root, int limit);

bool IsAggregateCode(std::uint8_t code);
bool IsComparisonCode(std::uint8_t code);

// = and <> stay, > and < swap, >= and <= swap.
void ReverseCompareOperator(TExpToken& token);
void SwapOperands(TExpToken& token);
// Both: 5 < Price becomes Price > 5.
void MirrorComparison(TExpToken& token);
// Exchanges the places of two tokens in their parents' Left or Right links
// and their Parent references.
void ExchangeTokens(TExpToken& a, TExpToken& b);
// Takes the extra condition (ownership passes); with a condition already in
// place, a new AND node joins the two.
void AppendAndCondition(TTokenTree& condition, TTokenTree extra);
// The same for a condition held by a plain reference (the tree owns the
// extra condition afterwards).
void AppendAndCondition(TExpToken*& condition, TExpToken* extra);

// "SUM" 21, "RUNSUM" 22, "AVG" 26, "STDDEV" 27, "MIN" 24, "MAX" 25,
// "COUNT" 23 (any case); 0 for anything else.
std::uint8_t AggregateNameToCode(std::string_view name);

}  // namespace pictova::db
