#pragma once
// An expression tree written back as SQL text, for plan texts and generated
// column names. Each token contributes the text it was written with (its
// Name); operators get blanks around them, and parentheses wherever the
// tree's grouping differs from what the operators' precedence would give,
// so the text parses back into the same tree. Three forms read as plan
// texts have always shown them and do not parse back alike: a LIKE's escape
// character follows the pattern without the word ESCAPE, a sub-query stands
// as its bare statement text, and a CAST's type is written from its type,
// size and scale (DECIMAL(0,2) for any DECIMAL(p,2); FLOAT without its
// precision).

#include <string>

#include "db/core/expressions/exp_token.h"

namespace pictova::db {

// No tree gives an empty text.
std::string ExpressionToText(const TExpToken* tree);

// A value as an SQL literal: 'text' (quotes doubled), numbers, TRUE or
// FALSE, dates and times as quoted SQL texts, NULL.
std::string ConstantValueText(const TExpToken& constant);

}  // namespace pictova::db
