/*
 * Turns the numeric codes of a query plan into the words printed in its text; each function is one
 * switch, and a code outside its cases yields an empty string.
 */
#include "db/core/plan_words.h"

namespace pictova::db {

std::string OptimizationLevelText(int level) {
  switch (level) {
    case 0: return "UN-OPTIMIZED";
    case 1: return "PARTIALLY-OPTIMIZED";
    case 2: return "OPTIMIZED";
    default: return {};
  }
}

std::string JoinTypeText(int joinType) {
  switch (joinType) {
    case 0: return "CARTESIAN JOIN";
    case 1: return "INNER JOIN";
    case 2: return "LEFT OUTER JOIN";
    default: return {};
  }
}

// These codes start at 1, so 0 gives an empty text.
std::string SetOperationText(int operation) {
  switch (operation) {
    case 1: return "UNION";
    case 2: return "UNION ALL";
    case 3: return "INTERSECT";
    case 4: return "INTERSECT ALL";
    case 5: return "EXCEPT";
    case 6: return "EXCEPT ALL";
    default: return {};
  }
}

}  // namespace pictova::db
