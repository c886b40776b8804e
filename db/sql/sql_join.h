#pragma once
// TJoin: one join from a source table to a target table of a statement.
// While the statement runs, a join shows its target only the records that
// match the current source row. Where the condition makes a target column
// equal to a value of the source row, the candidates come from one index
// look-up per source row (an index on that column, few source rows) or from
// a hash table of the target's records built once per run (no index, or
// many source rows for the target's size; a prepared statement's next run
// uses it again while the target is unchanged); either way each
// candidate is tested with the whole condition, so the rows are the ones a
// filter gives. Otherwise the join puts a filter on its target's cursor,
// built from the join condition for the first source row of the run and
// evaluated again for every later one.
//
// Ownership: the source table's join list owns the join; the join owns its
// condition tree and the filter it put on the target's cursor (dropped when
// the join goes or the run restarts). Source and target are references to
// tables of the same query; re-rooting a join tree swaps them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "db/core/expressions/exp_tree.h"

namespace pictova::db {

class TSourceTable;
class TSqlCursor;
struct TFieldDescriptor;
struct THashStamp;
class TFilter;
using TSqlFilter = TFilter;

class TJoin {
 public:
  TJoin(TSourceTable& source, std::uint8_t type, TTokenTree condition, TSourceTable& target);
  ~TJoin();

  // A hash side whose records take at most this many bytes is kept for the
  // statement's next run, for every statement of the process (tests lower
  // it); the old limit is answered.
  static constexpr std::size_t kDefaultKeptHashLimit = std::size_t{16} << 20;
  static std::size_t SetKeptHashLimit(std::size_t bytes);
  static std::size_t KeptHashLimit();
  TJoin(const TJoin&) = delete;
  TJoin& operator=(const TJoin&) = delete;

  TSourceTable* Source;
  // jtCartesian (no condition), jtInner, jtLeftOuter; jtRightOuter only
  // until the join structure is normalised.
  std::uint8_t Type;
  TSourceTable* Target;
  TTokenTree Condition;
  // The level the condition reached on the target when last measured.
  std::uint8_t OptimizeLevel = 0;
  // The target's rows (or those of the tables below it) depend on the rows
  // of the source's earlier joins: a condition below reads their tables.
  // Set for each walk over the joined rows.
  bool ReadsEarlierJoins = false;
  // The target's own row condition was written into this run's plan.
  bool TargetConditionWritten = false;

  // The condition compares a column of the table.
  bool ReferencesTable(const TSourceTable& table) const;
  // Every comparison of the condition mirrored (the join now runs the
  // other way).
  void MirrorConditions();

  // Positions the target on its first record for the current source row;
  // false when none matches (a LEFT OUTER join still answers true, with the
  // target's columns NULL).
  bool First();
  // Builds the target's filter for the first source row of a run, or
  // evaluates it again for the current one.
  void ApplyFilter();
  void DropFilter();
  // A copy of the tree that the target can filter on: what comes from
  // other tables becomes constants linked to the expressions they came
  // from.
  TTokenTree RewriteCondition(TExpToken* tree) const;
  void WriteTargetConditionPlan();

  // The target's candidates while a look-up or hash run is on (the target's
  // Probe is this join): the hash run hands out copies of its records, and
  // every candidate must pass Matches.
  // The target's candidate for a source row is one unique index look-up.
  bool FindsOne() const { return run_ == rmFind; }
  bool HandsCandidates() const { return hash_ != nullptr || (run_ == rmFind && !scanAll_) || listing_; }
  // A find run's one candidate for the current source row was handed out:
  // the target has no further record for it.
  bool CandidatesTaken() const { return run_ == rmFind && !scanAll_ && !pending_; }
  // Back to the first candidate of the current source row.
  void RestartCandidates();
  bool NextCandidate(std::uint8_t* record);
  bool Matches();

  // Hashing the source side instead: where the source is the smaller side
  // of an INNER equi-join whose target the usual run would hash (a SELECT
  // whose rows may come in any order, the target joined to nothing
  // further), the source's records (those its filters and row condition
  // pass) are hashed by the key's value as the target's key takes it, and
  // the target is walked once, each of its records picking the source
  // records it joins. The joined rows are the usual run's, in the target's
  // order. False, with nothing started, where the usual walk serves.
  bool StartSourceHash();
  // The first (next) joined row of such a run, into both tables' record
  // buffers.
  bool FirstBySourceHash();
  bool NextBySourceHash();

 private:
  struct THashSide;
  enum : std::uint8_t { rmNone, rmFilter, rmSeek, rmFind, rmHash, rmSourceHash };

  bool NextHashCandidate(std::uint8_t* record);
  bool NextListedCandidate(std::uint8_t* record);
  // The whole condition evaluated for the current candidate.
  bool ProbeTrue();
  // Chooses how the target is read for this run; false: by filter.
  bool StartProbe();
  // The rewritten condition and its key equality (target column = value)
  // for this run: the kept one when it was made for this join, else a new
  // rewrite. Null when no equality of a stored column serves.
  TExpToken* TakeKeyProbe(TTokenTree& tree, bool& reused, bool& keyAssigned);
  // Gives a probe TakeKeyProbe took back to the kept one, for the run that
  // follows instead.
  void ReturnKeyProbe(TTokenTree tree, TExpToken* equality, bool reused, bool keyAssigned);
  // The index whose first field is the key column, unique ones first; -1
  // for none.
  int ChooseKeyIndex(const TExpToken& equality) const;
  // Whether the target's records can be hashed by the key column.
  bool HashableKey(const TFieldDescriptor& key) const;
  // Whether the key column's value is read straight from a target record's
  // bytes (an integral column of the key's own type and size), as the
  // reader would give it.
  bool KeyReadDirect(const TFieldDescriptor& key) const;
  // Shapes `token` to read the key column of the target's records.
  void ShapeKeyReader(TExpToken& token) const;
  void AdoptKeyProbe(TTokenTree tree, TExpToken& equality, bool reused);
  void DropKeyProbe();
  // The join's plan lines, as the target's filter would give them.
  void WriteProbePlan();
  bool BuildHash(int field);
  // Makes the last run's side this run's when its records serve it (a side
  // of the source's records or the target's, as `source` says); otherwise
  // false, with a side to fill in `fill` (the last one's memory).
  bool ReuseKeptHash(bool source, bool stamped, const THashStamp& before, std::unique_ptr<THashSide>& fill);
  // A filled side made this run's, kept for later runs when the table was
  // the same before and after it was read.
  void FinishHash(std::unique_ptr<THashSide> hash, TSqlCursor& cursor, int field, bool stamped,
                  const THashStamp& before);
  // The linked constants evaluated for the current source row.
  void EvaluateLinked();
  void ProbeSourceRow();
  bool BuildSourceHash();
  // The hashed source records the current target record's key picks.
  void PickSourceCandidates();
  // Tops the target's records read ahead up to the ring's size; false
  // when none is left.
  bool ReadAhead();
  // The next target record read ahead, into the target's record buffer,
  // with its source candidates; false at the end of the target.
  bool NextReadAhead();
  // The next of them that joins the target record, into the source's
  // record buffer.
  bool NextSourcePair();
  // A find run's look-up by the key copied straight from the source row;
  // false when the run or the key does not allow it.
  bool ProbeByCopiedKey();
  bool KeyUsable() const;
  // Whether each look-up may take the key's bytes straight from the source
  // record (see directKey_).
  bool CanCopyKey(const TFieldDescriptor& key) const;
  // The look-up key copied from the source record; false when the general
  // evaluation must serve (a NULL, no record buffer, no value assigned yet).
  bool CopyKeyFromSource();

  TSqlFilter* filter_ = nullptr;
  std::uint8_t run_ = rmNone;
  // The condition as the target's filter would test it, its constants
  // re-evaluated for each source row.
  TTokenTree probe_;
  std::vector<TExpToken*> linked_;
  // A rewrite that no later run can make differently (the key equality
  // alone, its value a column of the key's type, re-read for every source
  // row anyway) waits for the next run with the condition, source and
  // target it was made for; MirrorConditions drops it.
  bool probeKeepable_ = false;
  TExpToken* probeEquality_ = nullptr;
  TTokenTree keptProbe_;
  TExpToken* keptEquality_ = nullptr;
  const TExpToken* keptCondition_ = nullptr;
  const TSourceTable* keptSource_ = nullptr;
  const TSourceTable* keptTarget_ = nullptr;
  // The kept probe's key constant already held a copied value's attributes.
  bool keptKeyAssigned_ = false;
  TExpToken* keyColumn_ = nullptr;
  TExpToken* keyValue_ = nullptr;
  // The key equality is the whole condition (integral column): a candidate
  // picked by the key matches without being tested.
  bool keyDecides_ = false;
  std::uint8_t savedIndex_ = 0;
  // The unique index a find run looks its records up in.
  std::uint8_t lookUpIndex_ = 0;
  // A find run walking every record switched the cursor to that index.
  bool switched_ = false;
  std::vector<std::uint8_t> keyRecord_;
  // A find run whose key is a stored integral column of another table, of
  // the key column's type and size: each source row's value is copied from
  // that table's record buffer into the key record (and the key constant)
  // without evaluating the column. keyAssigned_: the constant holds the
  // attributes a value of that column gives it.
  bool directKey_ = false;
  bool keyAssigned_ = false;
  TSourceTable* directSource_ = nullptr;
  std::size_t directOffset_ = 0;
  // The value's field in the source's record buffer and the key's field in
  // the key record, both fixed for the run.
  const std::uint8_t* directSlot_ = nullptr;
  std::uint8_t* keySlot_ = nullptr;
  std::size_t keyOffset_ = 0;
  std::size_t keySize_ = 0;
  // A unique index's one record for the current source row.
  std::vector<std::uint8_t> found_;
  bool foundValid_ = false;
  bool pending_ = false;
  // The row's value picks no key: every record is a candidate.
  bool scanAll_ = false;
  std::unique_ptr<THashSide> hash_;
  // A seek run under a SELECT lists each source row's records of the key
  // (one index descent under one table read) rather than setting a key
  // range on the cursor; listing_: the current row's records are listed.
  bool listable_ = false;
  bool listing_ = false;
  std::vector<std::uint8_t> listed_;
  std::size_t listedAt_ = 0;
  // The last run's hash side, emptied, its memory kept for the next run.
  std::unique_ptr<THashSide> keptHash_;
  // A source hash run: the target's key read from its record buffer (an
  // integral key of its own size straight from its bytes, else through
  // targetKey_), and the current target record's candidates (a chain, then
  // the source records whose key picks no chain).
  bool targetDirect_ = false;
  const std::uint8_t* targetSlot_ = nullptr;
  std::size_t targetKeySize_ = 0;
  TTokenTree targetKey_;
  bool targetKeyNull_ = false;
  std::int32_t sourceAt_ = -1;
  std::int32_t sourceLast_ = -1;
  // Where the target's key is read straight from its records and they have
  // no BLOB (read through the cursor's own record), a source hash run reads
  // the target a few records ahead: each record read picks its chain at
  // once and asks for the chain's first source record, which is in the
  // cache by the time the record's turn comes (the larger side's keys
  // picking at random among many source records otherwise wait for memory
  // on every record). A ring of records, `aheadCount_` of them from
  // `aheadAt_`, with their chains and whether their key is NULL.
  struct TAheadChain {
    std::int32_t first;
    std::int32_t last;
    bool keyNull;
  };
  bool readAhead_ = false;
  std::vector<std::uint8_t> aheadRecords_;
  std::vector<TAheadChain> aheadChains_;
  std::size_t aheadAt_ = 0;
  std::size_t aheadCount_ = 0;
  bool aheadEnded_ = false;
  std::size_t looseAt_ = 0;
};

}  // namespace pictova::db
