#pragma once
// The process's table of held byte ranges, one list per file identity.
//
// The kernel's open-file-description locks keep two handles of one file
// apart, but not two requests through the same handle, and unlocking part of
// a range would split it. This table refuses any overlap, whoever holds it,
// and releases only a range exactly as it was taken, so sessions of one
// process exclude each other as processes do. Not thread-safe: the POSIX
// layer calls it under its own mutex.

#include <cstdint>
#include <map>
#include <vector>

namespace pictova::db {

struct TFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const TFileIdentity&) const = default;
};

class TRangeLockTable {
 public:
  // Ranges are [offset, offset + length) with length > 0 and no overflow.
  bool IsFree(const TFileIdentity& file, std::int64_t offset, std::int64_t length) const;
  void Add(const TFileIdentity& file, std::intptr_t owner, std::int64_t offset, std::int64_t length);
  // True when the owner held exactly that range, which is then removed.
  bool Remove(const TFileIdentity& file, std::intptr_t owner, std::int64_t offset, std::int64_t length);
  void RemoveOwner(const TFileIdentity& file, std::intptr_t owner);

 private:
  struct THeldRange {
    std::intptr_t owner;
    std::int64_t offset;
    std::int64_t length;
  };
  std::map<TFileIdentity, std::vector<THeldRange>> held_;
};

}  // namespace pictova::db
