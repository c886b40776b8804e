#include "db/sql/sql_source_table.h"

#include "db/core/path_names.h"
#include "db/sql/sql_query.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"

namespace pictova::db {

namespace {

std::string DirectoryPart(const std::string& name) {
  const std::size_t at = name.find_last_of("\\:");
  if (at == std::string::npos) return {};
  return RemoveTrailingBackslashes(name.substr(0, name[at] == ':' ? at + 1 : at));
}

}  // namespace

TSourceTable::TSourceTable(TDataQuery& query) : query_(query) {}

TSourceTable::~TSourceTable() {
  record_.clear();
  cursor_.reset();
  // By pointer only: the database may be gone already with its session's.
  if (directory_ != nullptr) query_.GetSession().CloseDirectory(directory_);
}

void TSourceTable::SetTableName(const std::string& name) {
  if (IsOpen()) return;
  std::string normalized = name;
  for (char& c : normalized) {
    if (c == '/') c = '\\';
  }
  if (normalized == nameSet_) return;
  nameSet_ = normalized;
  TDataDirectory& own = query_.GetDirectory();
  tableName_ = ExtractFileBaseName(normalized, own.Engine().TableDataExtension);
  if (ContainsPathDelimiter(normalized)) {
    const std::string folder = DirectoryPart(normalized);
    databaseName_ = IsMemoryDatabaseName(folder) ? std::string("Memory") : folder;
  } else {
    databaseName_ = own.IsMemoryDatabase() ? std::string("Memory") : own.Directory();
  }
  if (correlationName_.empty()) correlationName_ = tableName_;
}

void TSourceTable::SetCorrelationName(const std::string& name) {
  if (IsOpen() || name == correlationName_) return;
  correlationName_ = name;
}

void TSourceTable::OpenCursor(bool writable) {
  TDataDirectory& own = query_.GetDirectory();
  TDataSession& session = own.Session();
  if (directory_ == nullptr) {
    directory_ = IsMemoryDatabaseName(databaseName_) ? session.OpenDirectory("Memory", "", own.OpenFlags, false)
                                                     : session.OpenDirectory("", databaseName_, own.OpenFlags, false);
  }
  cursor_ = std::make_unique<TSqlCursor>(*directory_, tableName_);
  TSqlOpenFlags flags;
  flags.ReadOnly = !writable;
  flags.Exclusive = Exclusive;
  flags.EngineCursor = true;
  cursor_->SetOpenFlags(flags);
  cursor_->Open();
  record_.clear();
}

void TSourceTable::AllocRecordBuffer() { record_.assign(static_cast<std::size_t>(cursor_->RecordSize()), 0); }

int TSourceTable::FindField(const std::string& name) const {
  if (cursor_ == nullptr || !cursor_->IsOpen()) return 0;
  return cursor_->FieldNumberOf(name);
}

int TSourceTable::GetFirstField(std::string& name) const {
  const int count = cursor_->FieldCount();
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& field = cursor_->TableField(n);
    if (TSqlCursor::IsHiddenField(field)) continue;
    name = field.Name();
    return n;
  }
  name.clear();
  return 0;
}

TExpCursor* TSourceTable::SourceCursor() { return cursor_ != nullptr ? cursor_->AsExpCursor() : nullptr; }

}  // namespace pictova::db
