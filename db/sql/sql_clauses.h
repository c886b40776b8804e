#pragma once
// The clause records of a parsed statement: one select-list column, one
// column of an INSERT column list or UPDATE SET, one value, one ORDER BY or
// GROUP BY item and one JOIN ... ON clause. Each keeps the query it belongs
// to and owns the expression trees it holds. Names and texts are at most
// 255 bytes (the parser refuses longer names).

#include <cstdint>
#include <string>

#include "db/core/expressions/exp_tree.h"
#include "db/core/recycled_objects.h"

namespace pictova::db {

class TDataQuery;
class TSourceTable;

// Aggregate kinds of a result column.
inline constexpr std::uint8_t akNone = 0;
inline constexpr std::uint8_t akSum = 1;
inline constexpr std::uint8_t akRunSum = 2;
inline constexpr std::uint8_t akMin = 3;
inline constexpr std::uint8_t akMax = 4;
inline constexpr std::uint8_t akAvg = 5;
inline constexpr std::uint8_t akStdDev = 6;
inline constexpr std::uint8_t akCount = 8;

// One select-list column.
struct TResultField : TRecycled<TResultField> {
  explicit TResultField(TDataQuery& query) : Query(query) {}

  TDataQuery& Query;
  TSourceTable* SourceTable = nullptr;
  std::string ColumnName;
  std::string TableName;  // qualifier of a plain column
  TTokenTree Expression;
  TTokenTree AliasToken;
  std::string AliasName;
  bool AliasIsDefault = true;
  bool Computed = false;
  // An expression over aggregates, evaluated on the finished group row.
  bool PostAggregate = false;
  // A column made for an aggregate inside a post-aggregate expression.
  bool Hidden = false;
  bool CountStar = false;
  std::string Text;
  std::int16_t SourceFieldNumber = 0;
  std::int16_t ResultFieldNumber = 0;
  std::string ResultName;
  std::uint8_t AggregateKind = akNone;
  std::uint8_t ArgumentType = 0;
  std::uint8_t ArgumentSubType = 0;
  std::int32_t ArgumentSize = 0;
  std::uint8_t ArgumentScale = 0;
  std::uint8_t ResultType = 0;
  std::uint8_t ResultSubType = 0;
  std::int32_t ResultSize = 0;
  std::uint8_t ResultScale = 0;
  // Result field numbers of the auxiliary columns of AVG and STDDEV.
  std::int16_t CountColumn = 0;
  std::int16_t SumColumn = 0;

  // Also the alias while none is written, except for "*".
  void SetColumnName(const std::string& name) {
    ColumnName = name;
    if (AliasIsDefault && name != "*") AliasName = name;
  }
};

// A column of an INSERT column list or of UPDATE ... SET; "*" stands for
// every column of the table. Neither "*" nor a column it stood for has a
// token of its own until an error is raised at it (every statement would
// make them): Line and Column are the star's, and the rest describes the
// column.
struct TUpdateField : TRecycled<TUpdateField> {
  explicit TUpdateField(TDataQuery& query) : Query(query) {}

  TDataQuery& Query;
  std::string ColumnName;
  std::string TableName;
  TTokenTree Token;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  TSourceTable* Target = nullptr;
  std::int16_t FieldNumber = 0;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::int32_t DataSize = 0;
  std::uint8_t Scale = 0;
};

// A value of VALUES or of SET.
struct TUpdateValue : TRecycled<TUpdateValue> {
  explicit TUpdateValue(TDataQuery& query) : Query(query) {}

  TDataQuery& Query;
  // The value as written: Text when set (a value taken from a SELECT's
  // column), else the span of the statement's text the value came from,
  // which is made into text only for an error message.
  std::string Text;
  std::size_t TextStart = 0;
  std::size_t TextLength = 0;
  TTokenTree Expression;
};

// An ORDER BY or GROUP BY item: a column name or a select-list position.
struct TOrderByField : TRecycled<TOrderByField> {
  explicit TOrderByField(TDataQuery& query) : Query(query) {}

  TDataQuery& Query;
  std::string ColumnName;
  std::string TableName;
  // The position written (0 for a name).
  std::int32_t ColumnNumber = 0;
  // The result column it designates, once resolved.
  std::int16_t ResultFieldNumber = 0;
  bool Descending = false;
  std::string Text;
  TTokenTree Token;
};

using TGroupByField = TOrderByField;

// Join types.
inline constexpr std::uint8_t jtCartesian = 0;
inline constexpr std::uint8_t jtInner = 1;
inline constexpr std::uint8_t jtLeftOuter = 2;
inline constexpr std::uint8_t jtRightOuter = 3;

// A JOIN ... ON clause.
struct TJoinExpression : TRecycled<TJoinExpression> {
  explicit TJoinExpression(TDataQuery& query) : Query(query) {}

  TDataQuery& Query;
  std::uint8_t JoinType = jtInner;
  TSourceTable* Table = nullptr;
  TTokenTree Condition;
};

}  // namespace pictova::db
