#pragma once
// The flat form of an expression tree: a tree written depth first into one
// byte buffer (each node's record, then its left, right and argument
// subtrees). A node record is 19 items, each a 32-bit little-endian length
// and that many bytes: Name, Kind, Code, OptimizeLevel, ColumnName,
// FieldNumber, DataSize, the value, IsNull, CompareLength, CaseInsensitive,
// Reserved, DataType, SubType, Scale, LeftOffset, RightOffset, the argument
// count and ArgumentsOffset. The offsets only say whether a part is present.
// TableName, positions, estimates and references are not part of it, and an
// empty argument entry is not written (such a tree does not read back).
//
// The reader checks every length against the buffer and the limits of the
// token's fields and throws std::invalid_argument for a buffer that is not a
// tree it could have written (nothing is read outside the buffer).
//
// Peers of version 40500 or lower number the kinds differently; the
// downgrade and upgrade renumber a tree in place for them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/core/expressions/exp_tree.h"

namespace pictova::db {

// Replaces the buffer's contents; returns the total size. Sets the offset
// fields of every node.
std::int32_t SaveTokenTreeToBuffer(TExpToken& root, std::vector<std::uint8_t>& buffer);
TTokenTree LoadTokenTreeFromBuffer(const std::uint8_t* data, std::size_t size);

// 4 becomes 12, 5 becomes 4, 6 becomes 5, 7 becomes 6, 8 becomes 10.
void DowngradeTokenKinds(TExpToken* root);
// 4 becomes 5, 5 becomes 6, 6 becomes 7, 10 becomes 8, 12 becomes 4.
void UpgradeTokenKinds(TExpToken* root);

}  // namespace pictova::db
