#include "db/sql/sql_result_pool.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "db/sql/sql_cursor.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_session.h"

namespace pictova::db {

namespace {

// Enough for the few result shapes a catalogue repeats, little memory.
constexpr std::size_t kMaxParked = 8;

std::mutex& PoolsLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_map<const TDataDirectory*, TResultTablePool*>& Pools() {
  static std::unordered_map<const TDataDirectory*, TResultTablePool*> pools;
  return pools;
}

// Walks a definition's key bytes in one order, for making a key and for
// matching a parked table's key against a definition without making one.
template <class Sink>
void WalkKey(const TSqlTableDefinition& definition, Sink& sink) {
  const auto bytes = [&](const auto& value) { sink(&value, sizeof value); };
  // A set's 256 bits as the words that hold them: keys live only in this
  // process, and a text of '0' and '1' would cost a character for each bit.
  static_assert(sizeof(TCharSet) * 8 == TCharSet().size());
  const auto charSet = [&](const TCharSet& set) { sink(&set, sizeof set); };
  bytes(definition.Fields.size());
  for (const TFieldDescriptor& field : definition.Fields) bytes(field.Bytes);
  bytes(definition.Indexes.size());
  for (const TIndexDescriptor& index : definition.Indexes) bytes(index.Bytes);
  bytes(definition.TextIndex.Bytes);
  bytes(definition.Locale);
  bytes(definition.UserMajorVersion);
  bytes(definition.UserMinorVersion);
  bytes(definition.BlobBlockSize);
  bytes(definition.IndexPageSize);
  bytes(definition.LastAutoIncValue);
  bytes(definition.Description.size());
  sink(definition.Description.data(), definition.Description.size());
  charSet(definition.SpaceChars);
  charSet(definition.IncludeChars);
}

bool KeyMatches(const std::string& key, const TSqlTableDefinition& definition) {
  std::size_t at = 0;
  bool same = true;
  const auto compare = [&](const void* bytes, std::size_t size) {
    if (!same) return;
    same = size <= key.size() - at && std::memcmp(key.data() + at, bytes, size) == 0;
    at += size;
  };
  WalkKey(definition, compare);
  return same && at == key.size();
}

}  // namespace

struct TResultTablePool::TEntry {
  std::string Key;
  std::unique_ptr<TSqlCursor> Cursor;
  TDataDirectory* Memory = nullptr;
};

TResultTablePool::TResultTablePool(TDataDirectory& database) : database_(database), session_(database.Session()) {}

TResultTablePool* TResultTablePool::Of(TDataDirectory& database, bool make) {
  // Found and made under one hold, so a database never gets two pools.
  std::lock_guard<std::mutex> guard(PoolsLock());
  const auto it = Pools().find(&database);
  if (it != Pools().end()) return it->second;
  if (!make) return nullptr;
  std::unique_ptr<TResultTablePool> pool(new TResultTablePool(database));
  database.AddStatement(pool.get());
  Pools()[&database] = pool.get();
  return pool.release();
}

TResultTablePool::~TResultTablePool() {
  {
    std::lock_guard<std::mutex> guard(PoolsLock());
    Pools().erase(&database_);
  }
  database_.RemoveStatement(this);
  for (TEntry& entry : entries_) Free(entry);
}

void TResultTablePool::Free(TEntry& entry) {
  // As a query frees its result: the cursor (and with it the table), then
  // its use of the database, which may be gone already with its session's.
  entry.Cursor.reset();
  if (entry.Memory != nullptr) session_.CloseDirectory(entry.Memory);
  entry.Memory = nullptr;
}

bool TResultTablePool::Parkable(const TSqlTableDefinition& definition) {
  return !definition.Encrypted && !definition.StopWords.has_value();
}

std::string TResultTablePool::KeyOf(const TSqlTableDefinition& definition) {
  if (!Parkable(definition)) return {};
  std::string key;
  key.reserve(definition.Fields.size() * TFieldDescriptor::Size +
              (definition.Indexes.size() + 1) * TIndexDescriptor::Size + 64);
  const auto append = [&](const void* bytes, std::size_t size) { key.append(static_cast<const char*>(bytes), size); };
  WalkKey(definition, append);
  return key;
}

std::unique_ptr<TSqlCursor> TResultTablePool::Take(const TSqlTableDefinition& definition, TDataDirectory* memory,
                                                   std::string& key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->Memory != memory || !KeyMatches(it->Key, definition)) continue;
    // The parked key is the definition's: it goes on with the table.
    key = std::move(it->Key);
    std::unique_ptr<TSqlCursor> cursor = std::move(it->Cursor);
    session_.CloseDirectory(it->Memory);
    entries_.erase(it);
    if (cursor->IsAlive() && cursor->IsOpen()) return cursor;
    return nullptr;
  }
  key = KeyOf(definition);
  return nullptr;
}

bool TResultTablePool::Park(std::string& key, std::unique_ptr<TSqlCursor>& cursor, TDataDirectory* memory) {
  if (key.empty() || cursor == nullptr || memory == nullptr || !cursor->IsAlive() || !cursor->IsOpen() ||
      memory->InTransaction()) {
    return false;
  }
  try {
    // The next statement finds the table as a new one: no rows, no edit,
    // filter or range, the primary index, no handlers, a result's settings.
    cursor->Cancel();
    TSqlOpenFlags flags;
    flags.Exclusive = true;
    flags.TemporaryFiles = true;
    flags.ResultTable = true;
    flags.EngineCursor = false;
    cursor->SetOpenFlags(flags);
    cursor->SetProgressHandler(nullptr, nullptr);
    cursor->SetDataLostHandler(nullptr, nullptr);
    cursor->SetRepairProgressHandler(nullptr, nullptr);
    cursor->SetLogHandler(nullptr, nullptr);
    cursor->SetKeepRecordIDs(false);
    cursor->DropFilter(nullptr);
    // Emptying sets the position and range bounds anew: a range needs
    // resetting first only when one was set or no emptying follows.
    const bool empty = cursor->TableRecordCount() == 0;
    if (empty || cursor->RangeActive()) cursor->ResetRange();
    cursor->SetIndexName("");
    if (!empty) cursor->EmptyExclusive();
    // A parked table waits empty: the memory its last rows took goes.
    cursor->ReleaseSpareMemory();
  } catch (const std::exception&) {
    return false;
  }
  if (entries_.size() >= kMaxParked) {
    Free(entries_.front());
    entries_.erase(entries_.begin());
  }
  entries_.push_back(TEntry{std::move(key), std::move(cursor), memory});
  return true;
}

void TResultTablePool::NoteOutgrown(const std::string& key, const std::string& text) {
  if (key.empty() || Outgrown(key, text)) return;
  if (outgrown_.size() >= kMaxParked) outgrown_.erase(outgrown_.begin());
  outgrown_.emplace_back(key, text);
}

bool TResultTablePool::Outgrown(const std::string& key, const std::string& text) const {
  return std::any_of(outgrown_.begin(), outgrown_.end(),
                     [&](const auto& entry) { return entry.first == key && entry.second == text; });
}

}  // namespace pictova::db
