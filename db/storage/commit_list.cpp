#include "db/storage/commit_list.h"

#include <zlib.h>

#include <cstring>
#include <iterator>
#include <random>

#include "db/core/path_names.h"
#include "db/storage/engine_file.h"
#include "db/storage/error_codes.h"
#include "db/storage/lock_scheme.h"
#include "db/storage/rollback_journal.h"

namespace pictova::db {

namespace {

constexpr std::uint8_t ListSignature[8] = {'V', 'L', 'M', 'C', 'O', 'M', 'T', '1'};

std::uint32_t Checksum(const std::uint8_t* bytes, std::size_t length) {
  return static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(length)));
}

std::string UniqueName() {
  static constexpr char Digits[] = "0123456789abcdef";
  std::random_device device;
  const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  std::string name;
  for (int shift = 60; shift >= 0; shift -= 4) name += Digits[(value >> shift) & 0xF];
  return name + CommitListExtension;
}

// The journal names a list holds; false when it cannot be read whole.
bool ReadListNames(TDataEngine& engine, const std::string& path, std::vector<std::string>& names) {
  TEngineFile list(engine);
  list.SetFileName(path);
  list.ReadOnly = true;
  list.Open();
  const std::int64_t size = list.GetSize();
  if (size < 14 || size > 65536 * 257) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  {
    TAccessGuard guard(list);
    list.Seek(0, 0);
    list.Read(bytes.data(), size);
  }
  if (std::memcmp(bytes.data(), ListSignature, sizeof ListSignature) != 0) return false;
  const std::size_t end = bytes.size() - 4;
  std::uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= static_cast<std::uint32_t>(bytes[end + static_cast<std::size_t>(i)]) << (8 * i);
  if (Checksum(bytes.data(), end) != stored) return false;
  const std::size_t count = bytes[8] | (static_cast<std::size_t>(bytes[9]) << 8);
  std::size_t at = 10;
  for (std::size_t i = 0; i < count; ++i) {
    if (at >= end || at + 1 + bytes[at] > end) return false;
    names.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 1), bytes[at]);
    at += 1 + bytes[at];
  }
  return at == end;
}

// Whether a journal still names the list. One cut short in its header
// names nothing, but without its table's write lock it may be a live
// writer's, half written: `cutNames` says what to take it for.
bool JournalNamesList(TDataEngine& engine, const std::string& path, const std::string& listName, bool cutNames) {
  if (!engine.FileExists(path, false)) return false;
  // Another table's writer may be opening its journal this moment: a look
  // that holds it would keep that writer out.
  TJournalHeader header;
  const int found = PeekJournalHeader(engine, path, header);
  if (found < 0) engine.RaiseError(errReadError, path);
  // A wiped journal is an earlier commit's; a writer of this list that
  // wrote over it would have left its own header there.
  if (found == 0) return cutNames && !IsRetiredJournal(engine, path);
  return header.CommitList == listName;
}

}  // namespace

TCommitList::TCommitList(TDataEngine& engine, std::string folder) : engine_(engine), folder_(std::move(folder)) {}

void TCommitList::Create(const std::vector<std::string>& journalNames) {
  std::string name = UniqueName();
  while (engine_.FileExists(folder_ + name, false)) name = UniqueName();
  std::vector<std::uint8_t> bytes(std::begin(ListSignature), std::end(ListSignature));
  bytes.push_back(static_cast<std::uint8_t>(journalNames.size()));
  bytes.push_back(static_cast<std::uint8_t>(journalNames.size() >> 8));
  for (const std::string& journal : journalNames) {
    bytes.push_back(static_cast<std::uint8_t>(journal.size()));
    bytes.insert(bytes.end(), journal.begin(), journal.end());
  }
  const std::uint32_t crc = Checksum(bytes.data(), bytes.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));

  TEngineFile list(engine_);
  list.SetFileName(folder_ + name);
  list.CreateNew();
  name_ = name;
  try {
    {
      TAccessGuard guard(list);
      list.Seek(0, 0);
      list.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    list.Flush();
  } catch (...) {
    list.Close();
    engine_.DeleteFile(folder_ + name_, false);
    name_.clear();
    throw;
  }
}

void TCommitList::Remove() {
  if (name_.empty()) return;
  const std::string path = folder_ + name_;
  const std::int32_t result = engine_.DeleteFile(path, false);
  if (result < 0) engine_.RaiseError(static_cast<std::uint16_t>(-result), path);
  name_.clear();
}

void TCommitList::RemoveIfDone(TDataEngine& engine, const std::string& folder, const std::string& listName) {
  const std::string path = folder + listName;
  try {
    if (!engine.FileExists(path, false)) return;
    std::vector<std::string> names;
    // A list that cannot be read was cut short before any journal named
    // it: nothing waits for it.
    if (ReadListNames(engine, path, names)) {
      for (const std::string& journal : names) {
        if (JournalNamesList(engine, folder + journal, listName, true)) return;
      }
    }
    engine.DeleteFile(path, false);
  } catch (const std::exception&) {
    // The list stays; it costs a few bytes and misleads nobody.
  }
}

void TCommitList::RemoveStray(TDataEngine& engine, const std::string& folder, TDataDirectoryLocks& locks) {
  if (locks.LockingDisabled()) return;
  std::vector<std::string> lists;
  try {
    engine.ListFiles(false, folder + "*" + CommitListExtension, lists, true);
  } catch (const std::exception&) {
    return;
  }
  for (const std::string& listName : lists) {
    std::vector<TDataTableLocks*> taken;
    try {
      std::vector<std::string> names;
      // A writer keeps its list open, and no other process can open it,
      // until it is whole: one that opens cut short belongs to a writer
      // that died before any journal named it.
      bool removable = true;
      if (!ReadListNames(engine, folder + listName, names)) names.clear();
      const std::string journalExtension = JournalExtension;
      for (const std::string& journal : names) {
        if (!removable) break;
        const std::string table = StripFileExtension(journal, journalExtension);
        if (table.size() == journal.size()) {
          removable = false;
          break;
        }
        TDataTableLocks* slot = locks.GetTableLocks(table);
        if (!slot->TryWriteLock()) {
          removable = false;
          break;
        }
        taken.push_back(slot);
      }
      if (removable) {
        for (const std::string& journal : names) {
          removable = removable && !JournalNamesList(engine, folder + journal, listName, false);
        }
      }
      if (removable) engine.DeleteFile(folder + listName, false);
    } catch (const std::exception&) {
      // The list stays.
    }
    for (TDataTableLocks* slot : taken) {
      try {
        slot->WriteUnlock(false);
      } catch (const std::exception&) {
        // Released with the lock file's handle at the latest.
      }
    }
  }
}

}  // namespace pictova::db
