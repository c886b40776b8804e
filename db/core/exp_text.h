#pragma once
// An expression tree written back as SQL text, for plan texts and generated
// column names. Each token contributes the text it was written with (its
// Name); operators get blanks around them, and parentheses wherever the
// tree's grouping differs from what the operators' precedence would give,
// so the text parses back into the same tree.

#include <string>

#include "db/core/exp_token.h"

namespace pictova::db {

// No tree gives an empty text.
std::string ExpressionToText(const TExpToken* tree);

// A value as an SQL literal: 'text' (quotes doubled), numbers, TRUE or
// FALSE, dates and times as quoted SQL texts, NULL.
std::string ConstantValueText(const TExpToken& constant);

}  // namespace pictova::db
