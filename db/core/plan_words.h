#pragma once
// The words of the query plan text; any other value gives an empty text.

#include <string>

namespace pictova::db {

std::string OptimizationLevelText(int level);  // 0 UN-OPTIMIZED, 1 PARTIALLY-OPTIMIZED, 2 OPTIMIZED
std::string JoinTypeText(int joinType);         // 0 CARTESIAN, 1 INNER, 2 LEFT OUTER JOIN
std::string SetOperationText(int operation);    // 1 UNION ... 6 EXCEPT ALL

}  // namespace pictova::db
