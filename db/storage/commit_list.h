#pragma once
// TCommitList: the commit point of a commit over several tables. Before any
// of the tables changes, a list naming the journal of each table that will
// change is written beside them under a name of its own (16 hexadecimal
// digits and CommitListExtension) and made durable; each of those journals
// names the list. Removing the list commits them all at once: a journal
// whose list still exists is rolled back, one whose list is gone belongs to
// a commit that went through and is only removed.
//
// List file: the 8-byte signature, the count of names (2 bytes,
// little-endian), each journal's file name without folder (a length byte
// and the name), CRC-32 of the bytes before it.
//
// The list object belongs to the database's commit; it never outlives it.
// Failures raise EVellumEngineError with the list's file name.

#include <string>
#include <vector>

#include "db/storage/data_engine.h"

namespace pictova::db {

class TDataDirectoryLocks;

inline constexpr char CommitListExtension[] = ".jcl";

class TCommitList {
 public:
  // `folder` ends in "/".
  TCommitList(TDataEngine& engine, std::string folder);
  TCommitList(const TCommitList&) = delete;
  TCommitList& operator=(const TCommitList&) = delete;

  // Writes a new list naming the journals (file names without folder) and
  // makes it and its folder entry durable.
  void Create(const std::vector<std::string>& journalNames);
  bool Exists() const { return !name_.empty(); }
  // The list's file name without folder.
  const std::string& Name() const { return name_; }
  // The commit point.
  void Remove();

  // Once a journal that named the list was rolled back or removed: removes
  // the list when none of the journals it names still names it. Never
  // raises; in doubt the list stays.
  static void RemoveIfDone(TDataEngine& engine, const std::string& folder, const std::string& listName);
  // Removes the lists of the folder that no journal names, left by writers
  // that died before their first journal: only when the write lock of
  // every table a list names can be had at once (a live writer holds them
  // from before it writes its list until it removes it). Never raises.
  static void RemoveStray(TDataEngine& engine, const std::string& folder, TDataDirectoryLocks& locks);

 private:
  TDataEngine& engine_;
  std::string folder_;
  std::string name_;
};

}  // namespace pictova::db
