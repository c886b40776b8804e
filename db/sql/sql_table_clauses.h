#pragma once
// The clause records of the table statements: one column of CREATE TABLE or
// one ADD, REDEFINE or DROP column item of ALTER TABLE, one index definition
// (a PRIMARY KEY or UNIQUE column option, a table's primary key clause, the
// index of CREATE INDEX, an ALTER TABLE primary key item, the text index)
// and one column of an index. Each keeps the query it belongs to and owns
// the tokens it holds; the tokens give the positions errors are raised at.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/core/expressions/exp_tree.h"
#include "db/storage/index_descriptor.h"

namespace pictova::db {

class TDataQuery;

// Character case of a column's values.
inline constexpr std::uint8_t ccNoChange = 0;
inline constexpr std::uint8_t ccLower = 1;
inline constexpr std::uint8_t ccUpper = 2;

struct TCreateField {
  explicit TCreateField(TDataQuery& query) : Query(query) {}

  TDataQuery& Query;
  std::string ColumnName;
  // REDEFINE's new name (empty: the name stays).
  std::string NewColumnName;
  std::int16_t FieldNumber = 0;
  // A type was written (always for CREATE TABLE and ADD).
  bool TypeGiven = false;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  // Characters for strings (without the terminating byte), bytes for the
  // byte types.
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::string Description;
  bool DescriptionGiven = false;
  bool Required = false;
  bool NullabilityGiven = false;
  std::uint8_t CharCase = ccNoChange;
  bool CharCaseGiven = false;
  std::uint8_t Compression = 0;
  bool CompressionGiven = false;
  std::string MinValue;
  bool MinValueGiven = false;
  std::string MaxValue;
  bool MaxValueGiven = false;
  std::string DefaultValue;
  bool DefaultValueGiven = false;
  bool Add = false;
  bool Redefine = false;
  bool Drop = false;
  // Position the column moves to, from 1 (0: none).
  std::uint16_t At = 0;
  bool IfExists = false;
  bool IfNotExists = false;
  std::string Text;
  TTokenTree Token;
  TTokenTree NewToken;
};

struct TCreateIndexField {
  explicit TCreateIndexField(TDataQuery& query) : Query(query) {}

  TDataQuery& Query;
  std::string ColumnName;
  bool Descending = false;
  std::string Text;
  TTokenTree Token;
};

struct TCreateIndex {
  explicit TCreateIndex(TDataQuery& query) : Query(query) {}

  TDataQuery& Query;
  std::string Name;
  std::vector<std::unique_ptr<TCreateIndexField>> Fields;
  bool Unique = false;
  bool NoCase = false;
  // Written as PRIMARY KEY (a column option or a primary key clause).
  bool PrimaryKey = false;
  // icNone, icDuplicates (DUPBYTE), icTrailing (TRAILBYTE) or icFull.
  std::uint8_t Compression = icNone;
  bool Add = false;
  bool Redefine = false;
  bool Drop = false;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

}  // namespace pictova::db
