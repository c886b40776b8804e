// Expression benchmarks, each beside its anchor in the same run:
// - parse, verify and fold a WHERE condition of 200 characters against
//   sqlite3_prepare_v2 of "SELECT count(*) FROM t WHERE" the same condition;
// - a folded comparison evaluated on each of 1,000,000 in-memory records
//   against SQLite's "SELECT count(*) FROM t WHERE" on 1,000,000 rows of an
//   in-memory table.
// Prints, after the table, each pair's speed ratio (anchor time / ours).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_folding.h"
#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"

namespace {

using namespace pictova::db;

constexpr int kRows = 1000000;

// The 200-character condition, the same text in both dialects.
const char kCondition[] =
    "(Qty > 10 AND Qty <= 500 + 20 * 3) OR (Price BETWEEN 2.5 AND 99.75 AND Name LIKE 'Sm%') "
    "OR (Name IN ('Jones', 'Smith', 'Brown') AND Qty <> 42) OR UPPER(Name) = 'WHITE' OR Price * 2 > 1000.5 + 250";
// sizeof includes the terminating null, hence the - 1; the assertion keeps the condition text
// between 195 and 205 characters.
static_assert(sizeof(kCondition) - 1 >= 195 && sizeof(kCondition) - 1 <= 205);

// Only the record-filtering pair uses this condition, with one column and no constant subtree.
const char kComparison[] = "Qty > 500";

// name holds at most 15 characters plus the terminator; the longest generated name, Smythe, needs
// 7 bytes.
struct TRecord {
  std::int32_t qty;
  double price;
  char name[16];
};

// Columns of the benchmark table, read straight from a record.
class TRecordColumns : public TExpColumnBinder, public TExpColumnReader {
 public:
  // Sets a column's type, size and field number from its name and returns false for any other
  // name; the field number chosen here is what GetColumnValue later switches on.
  bool BindColumn(TExpToken& column) override {
    if (column.ColumnName == "Qty") {
      column.DataType = fldInteger;
      column.DataSize = 4;
      column.FieldNumber = 1;
    } else if (column.ColumnName == "Price") {
      column.DataType = fldFloat;
      column.DataSize = 8;
      column.FieldNumber = 2;
    } else if (column.ColumnName == "Name") {
      column.DataType = fldString;
      column.DataSize = 16;
      column.FieldNumber = 3;
    } else {
      return false;
    }
    return true;
  }
  // buffer is the record pointer passed to EvaluateExpression; for Name, the bytes up to and
  // including the null are copied and DataSize is set to that count, so Smythe gives 7.
  bool GetColumnValue(const void* buffer, TExpToken& column) override {
    const auto& record = *static_cast<const TRecord*>(buffer);
    switch (column.FieldNumber) {
      case 1: column.Set(record.qty); break;
      case 2: column.Set(record.price); break;
      // Field 3 and any number not listed above both take the string path.
      default: {
        const std::size_t length = std::strlen(record.name);
        std::memcpy(column.Data, record.name, length + 1);
        column.DataSize = static_cast<std::int32_t>(length + 1);
        break;
      }
    }
    return true;
  }
};

const std::vector<TRecord>& Records() {
  // Built once from seed 5 and shared by our filter and SQLite's table fill, so both sides count
  // over the same 1,000,000 rows.
  static const std::vector<TRecord> records = [] {
    static const char* const kNames[] = {"Smith", "Jones", "Brown", "White", "Green", "Smythe"};
    std::mt19937 random(5);
    std::vector<TRecord> rows(kRows);
    for (TRecord& row : rows) {
      row.qty = static_cast<std::int32_t>(random() % 1000);
      // Prices run from 0.00 to 999.99 in steps of one cent.
      row.price = static_cast<double>(random() % 100000) / 100;
      std::snprintf(row.name, sizeof row.name, "%s", kNames[random() % 6]);
    }
    return rows;
  }();
  return records;
}

// Reads the first token before parsing the predicate, verifies the tree against columns so its
// names are bound, and returns the tree that FoldConstantSubtrees produces.
TTokenTree PrepareOurs(const char* condition, TRecordColumns& columns) {
  TExpressionParser parser(nullptr);
  parser.ContextName = StatementContextName;
  parser.SetText(condition, 1, 1);
  parser.NextToken();
  TTokenTree tree = parser.ParseExpression(pfPredicates);
  TExpressionVerifier verifier(nullptr);
  verifier.SetColumnCallback(&columns);
  verifier.VerifyExpression(*tree, true, true);
  return FoldConstantSubtrees(tree.get(), &columns, true, false, 0);
}

// filled is false for the prepare benchmark, which needs only the schema; the fill runs inside one
// BEGIN and COMMIT, and SQLITE_STATIC is passed because the static Records vector outlives the
// statement.
sqlite3* OpenSqlite(bool filled) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t(Qty INTEGER, Price REAL, Name TEXT)", nullptr, nullptr, nullptr);
  if (!filled) return db;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr);
  for (const TRecord& row : Records()) {
    sqlite3_bind_int(insert, 1, row.qty);
    sqlite3_bind_double(insert, 2, row.price);
    sqlite3_bind_text(insert, 3, row.name, -1, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return db;
}

void BM_PrepareCondition_Ours(benchmark::State& state) {
  TRecordColumns columns;
  for (auto _ : state) {
    // Parsing, verifying and folding the full condition all happen inside the timed loop.
    TTokenTree folded = PrepareOurs(kCondition, columns);
    benchmark::DoNotOptimize(folded.get());
  }
}

void BM_PrepareCondition_SQLite(benchmark::State& state) {
  sqlite3* db = OpenSqlite(false);
  const std::string sql = std::string("SELECT count(*) FROM t WHERE ") + kCondition;
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    // Prepare and finalize both run inside the timing on every round.
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    benchmark::DoNotOptimize(statement);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
}

void BM_FilterRecords_Ours(benchmark::State& state) {
  TRecordColumns columns;
  TTokenTree folded = PrepareOurs(kComparison, columns);
  const std::vector<TRecord>& records = Records();
  for (auto _ : state) {
    std::int64_t count = 0;
    for (const TRecord& record : records) {
      // Evaluation writes its result into the root token, which is then read as a 16-bit unsigned
      // value and added to count.
      EvaluateExpression(*folded, &record, 0, &columns);
      count += folded->Get<std::uint16_t>();
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_FilterRecords_SQLite(benchmark::State& state) {
  sqlite3* db = OpenSqlite(true);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, (std::string("SELECT count(*) FROM t WHERE ") + kComparison).c_str(), -1, &count, nullptr);
  for (auto _ : state) {
    // One step yields the single count row, and reset rewinds the prepared statement for the next
    // round, so it is prepared only once.
    sqlite3_step(count);
    benchmark::DoNotOptimize(sqlite3_column_int64(count, 0));
    sqlite3_reset(count);
  }
  sqlite3_finalize(count);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_PrepareCondition_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareCondition_SQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterRecords_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterRecords_SQLite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each pair sets our time beside SQLite's, and the printed ratio is the anchor's time divided by
  // ours.
  return pictova::bench::RunWithSpeedRatios(argc, argv, {
      {"BM_PrepareCondition_Ours", "BM_PrepareCondition_SQLite"},
      {"BM_FilterRecords_Ours", "BM_FilterRecords_SQLite"},
  });
}
