#pragma once
// TSortedRuns: rows of a result too many to sort in memory, written in
// sorted runs to an unnamed scratch file of the session's private folder,
// then merged into the result's bulk fill. The result's records then lie
// in the order its index reads them, so reading it back walks its blocks
// in sequence. Rows of equal keys keep their arrival order: runs are
// written in arrival order, each sorted stably, and a tie goes to the
// earlier run.
//
// Ownership: the scratch file is the object's; it goes when the object
// does (the file has no name, so nothing is left behind by a failure).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db/core/os_layer.h"

namespace pictova::db {

class TSqlCursor;

class TSortedRuns {
 public:
  // Failures go to `raise` with a text naming the cause; it must not
  // return.
  using TRaise = std::function<void(const std::string& text)>;
  explicit TSortedRuns(TRaise raise) : raise_(std::move(raise)) {}
  ~TSortedRuns();
  TSortedRuns(const TSortedRuns&) = delete;
  TSortedRuns& operator=(const TSortedRuns&) = delete;

  // Creates the scratch file in `folder`; false when it cannot be made
  // (the caller stores its rows another way).
  bool Open(const std::string& folder);
  // One run: `rows` (`rowSize` bytes each) in the order `order` gives, as
  // the result's record layout holds them. Raises on a write failure.
  void WriteRun(const std::uint8_t* rows, std::size_t rowSize,
                const std::vector<std::pair<std::uint64_t, std::uint32_t>>& order);
  // Appends every run's rows to the result's bulk fill in the order of its
  // active index, reading them back in buffers of about `memory` bytes in
  // all. Raises on a read failure.
  void Merge(TSqlCursor& result, std::size_t rowSize, std::size_t memory);

 private:
  struct TRun {
    std::int64_t offset = 0;
    std::size_t rows = 0;
  };
  void Write(const std::uint8_t* bytes, std::size_t count);
  [[noreturn]] void Fail(bool writing, int osError) const;

  TRaise raise_;
  std::string folder_;
  TFileHandle handle_ = InvalidFileHandle;
  std::int64_t written_ = 0;
  std::vector<TRun> runs_;
};

}  // namespace pictova::db
