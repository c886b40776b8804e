#include "db/sql/sql_result_pool.h"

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

template <typename T>
void AppendBytes(std::string& key, const T& value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void AppendText(std::string& key, const std::string& text) {
  AppendBytes(key, text.size());
  key += text;
}

// The set's 256 bits as four words: a text of '0' and '1' would cost a
// character for each bit on every statement made.
void AppendCharSet(std::string& key, const TCharSet& set) {
  const TCharSet low(~0ULL);
  for (std::size_t word = 0; word < set.size() / 64; ++word) {
    AppendBytes(key, static_cast<std::uint64_t>(((set >> (word * 64)) & low).to_ullong()));
  }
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

std::string TResultTablePool::KeyOf(const TSqlTableDefinition& definition) {
  if (definition.Encrypted || definition.StopWords.has_value()) return {};
  std::string key;
  key.reserve(definition.Fields.size() * TFieldDescriptor::Size +
              (definition.Indexes.size() + 1) * TIndexDescriptor::Size + 64);
  AppendBytes(key, definition.Fields.size());
  for (const TFieldDescriptor& field : definition.Fields) AppendBytes(key, field.Bytes);
  AppendBytes(key, definition.Indexes.size());
  for (const TIndexDescriptor& index : definition.Indexes) AppendBytes(key, index.Bytes);
  AppendBytes(key, definition.TextIndex.Bytes);
  AppendBytes(key, definition.Locale);
  AppendBytes(key, definition.UserMajorVersion);
  AppendBytes(key, definition.UserMinorVersion);
  AppendBytes(key, definition.BlobBlockSize);
  AppendBytes(key, definition.IndexPageSize);
  AppendBytes(key, definition.LastAutoIncValue);
  AppendText(key, definition.Description);
  AppendCharSet(key, definition.SpaceChars);
  AppendCharSet(key, definition.IncludeChars);
  return key;
}

std::unique_ptr<TSqlCursor> TResultTablePool::Take(const std::string& key, TDataDirectory* memory) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->Memory != memory || it->Key != key) continue;
    std::unique_ptr<TSqlCursor> cursor = std::move(it->Cursor);
    session_.CloseDirectory(it->Memory);
    entries_.erase(it);
    if (cursor->IsAlive() && cursor->IsOpen()) return cursor;
    return nullptr;
  }
  return nullptr;
}

bool TResultTablePool::Park(const std::string& key, std::unique_ptr<TSqlCursor>& cursor, TDataDirectory* memory) {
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
  } catch (const std::exception&) {
    return false;
  }
  if (entries_.size() >= kMaxParked) {
    Free(entries_.front());
    entries_.erase(entries_.begin());
  }
  entries_.push_back(TEntry{key, std::move(cursor), memory});
  return true;
}

}  // namespace pictova::db
