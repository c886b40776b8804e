// The cursor object: life cycle, table names, opening and closing, the
// bracket around every operation that reads the table, change detection,
// the checks, and the table and header information.

#include <algorithm>

#include "db/core/path_names.h"
#include "db/cursor/bulk_table_builder.h"
#include "db/cursor/index_tree.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_password.h"
#include "db/storage/data_session.h"
#include "db/storage/engine_file.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_header.h"
#include "db/storage/old_table_header.h"

namespace pictova::db {

namespace {

// Caps the name CheckedTableName keeps after trimming and after dropping the folder and extension.
// A 61-character base is rejected, while a 60-character one passes.
constexpr std::size_t MaxTableNameLength = 60;

}  // namespace

// Only the space character is stripped, so tabs and other blanks stay. An empty or all-space text
// gives an empty string. For example, "  ab c " gives first 2 and last 5, so substr(2, 4) returns
// "ab c".
std::string TrimText(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Equality follows whatever rules CompareShortText applies: a zero result counts as the same text.
bool SameText(const std::string& a, const std::string& b) { return CompareShortText(a, b) == 0; }

// The index tree is built holding this cursor, and the cursor is registered with its directory.
// The stop word list is kept sorted, and a duplicate added to it is ignored.
TDataCursor::TDataCursor(TDataDirectory& directory)
    : directory_(directory), tree_(std::make_unique<TIndexTree>(*this)) {
  stopWords_.SetSorted(true);
  stopWords_.SetDuplicates(dupIgnore);
  directory_.AddCursor(this);
}

// A destructor must not throw, so the close and table release are attempted and their
// std::exception failures are dropped. The cursor is unregistered from its directory whether or
// not Close succeeded.
TDataCursor::~TDataCursor() {
  try {
    Close(true);
  } catch (const std::exception&) {
    // A cursor being freed cannot report; the table keeps what it wrote.
  }
  directory_.RemoveCursor(this);
}

TDataEngine& TDataCursor::Engine() const { return directory_.Engine(); }

TDataSession* TDataCursor::GetSession() { return &directory_.Session(); }

bool TDataCursor::IsRemote() { return GetSession()->IsServerSession(); }

// Zero is the no-error code, so a call with it returns without raising.
void TDataCursor::RaiseError(std::uint16_t code) const {
  if (code != 0) Raise(code);
}

// The error context carries the display name of the table rather than its file name. The field and
// index names are filled only when the caller passes them.
void TDataCursor::Raise(std::uint16_t code, const std::string& field, const std::string& index) const {
  TEngineErrorContext context;
  context.TableName = GetDisplayTableName();
  context.DatabaseName = directory_.GetDisplayName();
  context.FieldName = field;
  context.IndexName = index;
  Engine().RaiseError(code, std::move(context));
}

// Names.

// A table name without folder and data-file extension; 12036 when longer
// than a table name may be.
std::string TDataCursor::CheckedTableName(const std::string& name) const {
  // The length is checked on the trimmed base name. The error context reports that base, because a
  // failing SetTableName has not yet stored any name on the cursor.
  const std::string base = ExtractFileBaseName(TrimText(name), Engine().TableDataExtension);
  if (base.size() > MaxTableNameLength) {
    TEngineErrorContext context;
    context.TableName = base;
    context.DatabaseName = directory_.GetDisplayName();
    Engine().RaiseError(errInvalidTableFile, std::move(context));
  }
  return base;
}

void TDataCursor::SetTableName(const std::string& name) {
  // A table name can only be changed while the cursor is closed, or errTableInUse is raised. The
  // display name has no such check.
  CheckClosed();
  tableName_ = CheckedTableName(name);
}

void TDataCursor::SetDisplayTableName(const std::string& name) { displayName_ = CheckedTableName(name); }

// When no display name was set, errors and reports use the table name.
std::string TDataCursor::GetDisplayTableName() const { return displayName_.empty() ? tableName_ : displayName_; }

// Opening and closing.

void TDataCursor::Open() {
  // Opening an open cursor does nothing. The active index is set to OpeningIndex so that
  // RecoverFromChange, if a change is seen while opening, refreshes counters but does not apply
  // ranges or filters yet.
  if (open_) return;
  FreeFieldDescriptors();
  active_ = TActiveIndex();
  active_.Number = OpeningIndex;
  try {
    table_ = directory_.OpenTable(tableName_, displayName_, !(OpenOnly || UpgradeMode), Uncounted, EngineCursor,
                                  ResultTable, TemporaryFiles, Exclusive);
    // From here Close has a table to give back, so a later failure in the catch below releases it.
    open_ = true;
    // A read-only table forces ReadOnly. A table without locking does too, and it also makes the
    // lock calls elsewhere in this file return at once.
    if (table_->IsReadOnly()) ReadOnly = true;
    noLocking_ = table_->IsNoLocking();
    if (noLocking_) ReadOnly = true;
    locale_ = table_->GetLocaleID();
    Engine().GetLocaleSortTable(locale_, sortTable_);
    // The size is narrowed to 16 bits. recordSize_ starts equal to it and sizes the four record
    // buffers.
    tableRecordSize_ = static_cast<std::uint16_t>(table_->GetPhysicalRecordSize());
    recordSize_ = tableRecordSize_;
    // These counters are the baseline that CountersChanged compares against, so they must be taken
    // before any read.
    StoreFileCounters();
    LoadFieldDescriptors();
    AllocateRecordBuffers();
    // A new page is made as SetEmptyPosition's clearing leaves one: its
    // area's bytes are never read before entries are copied in.
    page_ = table_->NewCursorPage(NaturalOrder);
    positionIndex_ = NaturalOrder;
    // The page's stamp is kept as it was when the page was made empty.
    clearedCopy_ = page_->ChangeStamp();
    // The cursor starts at ordinal and entry 1 in natural order. Its range spans records 1 to the
    // record count but is inactive, with no visible-record bitmap.
    ordinal_ = 1;
    entry_ = 1;
    physical_ = 0;
    rangeFirst_ = 1;
    rangeLast_ = table_->GetRecordCount();
    rangeActive_ = false;
    visible_.BitmapNavigation = false;
    visible_.Count = 0;
    atBeginning_ = false;
    atEnd_ = false;
    // Recreated indexes invalidate the stored definitions. The range end is read again after they
    // are reset.
    if (table_->IndexRecreated()) {
      ResetIndexDefinitions();
      rangeLast_ = table_->GetRecordCount();
    }
    // An OpenOnly cursor skips the root checks and positioning, and keeps OpeningIndex as its
    // active index.
    if (OpenOnly) return;
    // Every record has a key in every index: an index without a root while
    // the table holds records would let a write bypass a unique key. (The
    // engine's own temporary tables defer their keys while they fill.)
    if (!TemporaryFiles && table_->GetRecordCount() > 0) {
      // The loop runs up to and including GetIndexCount. For example, a count of 2 checks the
      // roots of indexes 0, 1 and 2.
      for (int index = 0; index <= table_->GetIndexCount(); ++index) {
        if (table_->GetIndexRootPage(index) == 0) Raise(errHeaderCorrupt);
      }
      // The text index holds keys only for words: without a root while the
      // records hold words, new words would start a tree of their own and
      // searches would miss the old ones.
      if (HasTextIndex() && table_->GetIndexRootPage(TextIndex) == 0 &&
          Operation([&] { return FirstRecordsHoldWords(); })) {
        Raise(errHeaderCorrupt);
      }
    }
    // Engine cursors that are not append-only start in natural order. All others start on the
    // primary index.
    SetActiveIndex(EngineCursor && !AppendOnly ? NaturalOrder : PrimaryIndex);
    Operation([&] { ApplyRangeAndFilters(); });
    // opening_ is true only while SetToBegin positions the cursor for the first time. The catch
    // clears it as well.
    opening_ = true;
    SetToBegin();
    opening_ = false;
  } catch (...) {
    // Any failure while opening leaves the cursor fully closed, with its table freed, before the
    // original exception is rethrown.
    opening_ = false;
    try {
      Close(true);
    } catch (const std::exception&) {
      // The open's own error is the one reported.
    }
    throw;
  }
}

void TDataCursor::Close(bool freeTable) {
  // A closed cursor holding no table returns at once, so a second Close, or the destructor after
  // an explicit Close, does nothing.
  if (!open_ && table_ == nullptr) return;
  // Cleanup continues past failures. Only the first failure, in the order unlock, text parameters,
  // table close, is rethrown, and only after every field has been reset.
  std::exception_ptr failure;
  if (editLocked_ != 0) {
    try {
      // The edit lock is released before anything else and is forgotten even if the unlock fails.
      UnlockRecord(editLocked_);
    } catch (...) {
      failure = std::current_exception();
    }
    editLocked_ = 0;
  }
  FreeAllBlobs(true);
  linked_ = nullptr;
  visible_.Reset();
  rangeActive_ = false;
  knownRecord_.Number = 0;
  lookedUp_.Number = 0;
  knownFirst_.Known = false;
  knownKeyCount_.Known = false;
  current_.clear();
  editImage_.clear();
  newImage_.clear();
  spare_.clear();
  // Its memory goes with the table; the file it came from may go too.
  keptWindow_ = TKeptWindow{};
  keptRecords_ = TKeptRecords{};
  keptRecordsBatch_ = 0;
  keptRecordsNext_ = 0;
  recordsAhead_ = {};
  walkPlaces_ = {};
  walkPlacesSpare_ = {};
  walk_ = {};
  places_ = {};
  page_.reset();
  if (bulkMemory_) bulkMemory_->SparePages.clear();
  clearedCopy_ = 0;
  scratch_.reset();
  ordinal_ = 0;
  entry_ = 0;
  physical_ = 0;
  unplaced_ = false;
  rangeFirst_ = 0;
  rangeLast_ = 0;
  visible_.Count = 0;
  atBeginning_ = false;
  atEnd_ = false;
  // The tree and the look-ups hold positions in this table, so they are cleared with it.
  tree_->Forget();
  ForgetLookUps();
  if (table_ != nullptr) {
    // Changed text index parameters are written back only by a writable cursor, and only while it
    // still holds the table.
    if (textParamsChanged_ && !ReadOnly) {
      try {
        WriteTextIndexParams();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    // table_ is cleared before CloseTable, so the cursor no longer points at the table even when
    // CloseTable throws.
    TDataTable* table = table_;
    table_ = nullptr;
    // An Uncounted cursor drops its pointer without calling CloseTable.
    if (!Uncounted) {
      try {
        directory_.CloseTable(table, freeTable, false, EngineCursor, ResultTable);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
  }
  textParamsChanged_ = false;
  textParamsLoaded_ = false;
  stopWords_.Clear();
  spaceChars_.reset();
  includeChars_.reset();
  locale_ = 0;
  sortTable_.fill(0);
  FreeFieldDescriptors();
  active_ = TActiveIndex();
  // The event handlers are cleared on every close, so they must be set again after reopening.
  repairProgress_ = nullptr;
  repairProgressOwner_ = nullptr;
  log_ = nullptr;
  logOwner_ = nullptr;
  progress_ = nullptr;
  progressOwner_ = nullptr;
  dataLost_ = nullptr;
  dataLostOwner_ = nullptr;
  open_ = false;
  if (failure) std::rethrow_exception(failure);
}

// Each of the four buffers is zero-filled to recordSize_. The cached record numbers are reset
// because the old buffer contents no longer belong to any record.
void TDataCursor::AllocateRecordBuffers() {
  knownRecord_.Number = 0;
  lookedUp_.Number = 0;
  current_.assign(recordSize_, 0);
  editImage_.assign(recordSize_, 0);
  newImage_.assign(recordSize_, 0);
  spare_.assign(recordSize_, 0);
}

// Operation brackets and change detection.

inline bool TDataCursor::StartOperation() {
  // Operations call one another; only the outermost checks and releases.
  if (operationDepth_++ > 0) return false;
  // Every call raises operationDepth_, so each Begin must be paired with an EndOperation. Only the
  // outermost call reaches this block. On failure the depth increase is undone before the
  // exception continues.
  try {
    // A failed commit whose files could not be put back at once is put
    // back before anything is read.
    if (table_ != nullptr && table_->HasPendingRecovery()) {
      table_->RecoverPending();
      Reinitialize();
    }
    // With strict detection, every outermost operation takes the read lock, which reinitializes on
    // any change, and reports false.
    if (directory_.Session().StrictChangeDetection()) {
      ReadLockTable();
      return false;
    }
    return CheckForChanges();
  } catch (...) {
    EndOperationAfterFailure();
    throw;
  }
}

// This discards CheckForChanges' answer. BeginCheckedOperation returns it to the caller.
void TDataCursor::BeginOperation() { StartOperation(); }

bool TDataCursor::BeginCheckedOperation() { return StartOperation(); }

void TDataCursor::EndOperation() {
  // Nested ends only lower the depth. The outermost end releases the read lock unless the table is
  // exclusive, unlocked or absent.
  if (operationDepth_ > 0 && --operationDepth_ > 0) return;
  if (Exclusive || noLocking_ || table_ == nullptr) return;
  table_->EndRead();
}

// This is used while an exception is already unwinding. A second std::exception from EndOperation
// would replace the first, so it is dropped.
void TDataCursor::EndOperationAfterFailure() {
  try {
    EndOperation();
  } catch (const std::exception&) {
    // The failure already on its way is the one reported.
  }
}

TDataCursor::TScanSteps::TScanSteps(TDataCursor& cursor, std::int32_t records) : cursor_(cursor) {
  // A scan is cut into batches so the read lock is released and taken again between them. For
  // example, 10000 records with a TableMaxReadLockCount of 4 give steps of 2500. Three records
  // with the same count give 0, raised to 1, so each record gets its own operation.
  const std::int32_t divisor = std::max<std::int32_t>(1, cursor.Engine().TableMaxReadLockCount);
  step_ = std::max<std::int32_t>(1, records / divisor);
}

TDataCursor::TScanSteps::~TScanSteps() {
  // A scan left by an exception still ends its open operation, without throwing.
  if (open_) cursor_.EndOperationAfterFailure();
}

void TDataCursor::TScanSteps::Next() {
  // left_ counts the records remaining in the current batch. With step 3, the first call begins an
  // operation and leaves 2, the next two calls bring it to 0, and the fourth call ends that
  // operation and begins a new one.
  if (open_ && left_ > 0) {
    --left_;
    return;
  }
  End();
  cursor_.BeginOperation();
  open_ = true;
  left_ = step_ - 1;
}

void TDataCursor::TScanSteps::End() {
  // Ending twice is harmless, because open_ is cleared before EndOperation runs.
  if (!open_) return;
  open_ = false;
  cursor_.EndOperation();
}

void TDataCursor::ReadLockTable() {
  if (Exclusive || noLocking_) return;
  // BeginRead reports whether the table changed. A changed table, moved counters or an active
  // callback filter each cause a full reinitialize.
  const bool changed = table_->BeginRead();
  // A callback's answers may change at any time: its filter is asked again
  // at every start of a read.
  if (changed || CountersChanged() || HasActiveCallbackFilter()) Reinitialize();
}

bool TDataCursor::CheckForChanges() {
  // The result is true only when locking applies, no other session wrote, and the counters are
  // unchanged. It is false when checks are suppressed, when the read lock was taken, or after a
  // reinitialize.
  if (SuppressChangeCheck) return false;
  // Another session of this process keeps its own copy of the table, so its
  // commits never miss a block read here: the shared files' write
  // generation shows them, and they are taken in as a change by another
  // process would be. The read lock goes back at the end of the operation.
  // Exclusive or unlocked, the counters are not compared.
  const bool checked = !Exclusive && !noLocking_ && table_ != nullptr;
  if (checked && table_->WrittenByAnotherSession()) {
    ReadLockTable();
    return false;
  }
  if (CountersChanged()) {
    Reinitialize();
    return false;
  }
  return checked;
}

bool TDataCursor::ReadLockAndCheckChanges() {
  // Unlike ReadLockTable, this returns BeginRead's answer and leaves any reinitialize to the
  // caller.
  if (Exclusive || noLocking_ || table_ == nullptr) return false;
  const bool changed = table_->BeginRead();
  return changed;
}

bool TDataCursor::CountersChanged() {
  // No table means nothing can have changed.
  if (table_ == nullptr) return false;
  // Only a rollback or a failed write's undo can move a table this cursor
  // alone changes; the counters would also move at every commit.
  if (Exclusive || noLocking_) return undoCounter_ != table_->GetUndoCount();
  return dataCounter_ != table_->GetDataChangeCount() || indexCounter_ != table_->GetIndexChangeCount() ||
         blobCounter_ != table_->GetBlobChangeCount();
}

void TDataCursor::StoreFileCounters() {
  // A table without blob fields stores a zero blob counter.
  dataCounter_ = table_->GetDataChangeCount();
  indexCounter_ = table_->GetIndexChangeCount();
  blobCounter_ = table_->GetBlobFieldCount() > 0 ? table_->GetBlobChangeCount() : 0;
  undoCounter_ = table_->GetUndoCount();
}

// Reinitialize also resettles the position. ReinitializeAtBegin skips that and goes to the first
// record.
void TDataCursor::Reinitialize() { RecoverFromChange(); }

void TDataCursor::ReinitializeAtBegin() {
  RecoverFromChange(false);
  SetToBegin();
}

void TDataCursor::RecoverFromChange(bool settle) {
  // Counters are stored first, so the rebuild is measured against the state it reads. A
  // TTableChanged during the rebuild retries it. The fourth failure, attempt 3, raises
  // errPageBuffersCorrupt.
  for (int attempt = 0;; ++attempt) {
    try {
      StoreFileCounters();
      ForgetLookUps();
      knownFirst_.Known = false;
      // While the cursor is still opening, only the counters and the cached look-ups are
      // refreshed.
      if (active_.Number == OpeningIndex) return;
      ApplyRangeAndFilters();
      if (settle) Resettle();
      return;
    } catch (const TTableChanged&) {
      if (attempt >= 3) Raise(errPageBuffersCorrupt);
    }
  }
}

void TDataCursor::Refresh() {
  // Taking and dropping the read lock picks up other writers' changes, through ReadLockTable's
  // reinitialize, without a lasting lock.
  ReadLockTable();
  EndOperation();
}

void TDataCursor::WriteLockTable() {
  if (Exclusive || noLocking_) return;
  // As with reading, a change seen when the write lock is taken rebuilds the cursor's view before
  // the write.
  const bool changed = table_->BeginWrite();
  if (changed || CountersChanged()) Reinitialize();
}

void TDataCursor::WriteUnlockTable() {
  if (Exclusive || noLocking_) return;
  table_->EndWrite();
}

void TDataCursor::FlushTable(bool force, bool dataChanged, bool indexChanged, bool blobChanged) {
  // A shared or forced flush writes the buffers. An exclusive table only marks its headers
  // changed. The counters are stored again either way, so this cursor's own write is not later
  // seen as a foreign change. The flags reach FlushBuffers with blob before index.
  if (!Exclusive || force) {
    table_->FlushBuffers(false, dataChanged, false, blobChanged, indexChanged);
  } else {
    table_->MarkHeadersChanged(dataChanged, indexChanged, blobChanged);
  }
  StoreFileCounters();
}

// Checks.

void TDataCursor::CheckExclusive() {
  if (!Exclusive) Raise(errExclusiveRequired);
}

void TDataCursor::CheckWritable() {
  // A damaged lock file is reported first, because it may be why the table is read-only.
  if (!ReadOnly) return;
  // The cause the user can mend, rather than a bare "access denied".
  directory_.RaiseIfLockFileDamaged();
  Raise(errAccessDenied);
}

void TDataCursor::CheckClosed() {
  if (open_) Raise(errTableInUse);
}

void TDataCursor::CommitPendingTransaction() {
  // Result tables that are not engine cursors leave pending transactions alone.
  if (ResultTable && !EngineCursor) return;
  directory_.CommitPending();
}

// Table and header information.

std::int32_t TDataCursor::GetRecordSize() const { return table_ != nullptr ? table_->GetPhysicalRecordSize() : 0; }
// These counts read zero while the cursor holds no table.
int TDataCursor::GetFieldCount() const { return table_ != nullptr ? table_->GetFieldCount() : 0; }
int TDataCursor::GetBlobFieldCount() const { return table_ != nullptr ? table_->GetBlobFieldCount() : 0; }
std::int32_t TDataCursor::GetTableRecordCount() const { return table_ != nullptr ? table_->GetRecordCount() : 0; }

std::int32_t TDataCursor::GetPhysicalRecordCount() const {
  return table_ != nullptr ? table_->GetRecordSlotCount() : 0;
}

std::int32_t TDataCursor::GetIndexPageCount() const { return table_ != nullptr ? table_->GetIndexPageCount() : 0; }

std::int32_t TDataCursor::GetBlobBlockCount() const {
  // A table without blob fields reports zero blocks without asking the table.
  return table_ != nullptr && table_->GetBlobFieldCount() > 0 ? table_->GetBlobBlockCount() : 0;
}

// The header comes from the open table or from the file's first bytes. Closed, this may prompt for
// a password. The description is a length byte followed by its text, capped at 100 characters, so
// a length byte of 120 yields 100 characters.
TDataCursor::TClosedHeader TDataCursor::ReadClosedHeader() {
  std::uint8_t header[FileHeaderSize];
  TClosedHeader values;
  GetDataHeader(header, values.Options.Password);
  TTableOptions& options = values.Options;
  options.LocaleID = static_cast<TLocaleID>(GetHeaderInt32(header, datahdr::LocaleID));
  options.UserMajorVersion = GetHeaderUInt16(header, datahdr::UserMajorVersion);
  options.UserMinorVersion = GetHeaderUInt16(header, datahdr::UserMinorVersion);
  options.LastAutoIncValue = GetHeaderInt32(header, datahdr::LastAutoIncValue);
  options.BlobBlockSize = static_cast<std::uint32_t>(GetHeaderInt32(header, datahdr::BlobBlockSize));
  options.IndexPageSize = static_cast<std::uint32_t>(GetHeaderInt32(header, datahdr::IndexPageSize));
  const std::size_t length = std::min<std::size_t>(header[datahdr::Description], 100);
  options.Description.assign(reinterpret_cast<const char*>(header + datahdr::Description + 1), length);
  options.Encrypted = header[datahdr::Encrypted] != 0;
  double stored;
  std::memcpy(&stored, header + datahdr::LastUpdate, sizeof stored);
  // The stored time is shifted by LastUpdateBias.
  values.LastUpdated = stored + LastUpdateBias;
  return values;
}

std::int32_t TDataCursor::GetLastAutoIncValue() {
  // Each of these getters uses the open table when it can. Closed, each call reads and checks the
  // file header again.
  return open_ ? table_->GetLastAutoIncValue() : ReadClosedHeader().Options.LastAutoIncValue;
}

std::uint32_t TDataCursor::GetBlobBlockSize() {
  return open_ ? table_->GetBlobBlockSize() : ReadClosedHeader().Options.BlobBlockSize;
}

// The usable bytes are the block size less its header. GetIndexPageDataSize works the same way for
// index pages.
std::uint32_t TDataCursor::GetBlobBlockDataSize() { return GetBlobBlockSize() - BlobBlockHeaderSize; }

std::uint32_t TDataCursor::GetIndexPageSize() {
  return open_ ? table_->GetIndexPageSize() : ReadClosedHeader().Options.IndexPageSize;
}

std::uint32_t TDataCursor::GetIndexPageDataSize() { return GetIndexPageSize() - IndexPageHeaderSize; }

TLocaleID TDataCursor::GetTableLocale() { return open_ ? table_->GetLocaleID() : ReadClosedHeader().Options.LocaleID; }

std::uint16_t TDataCursor::GetUserMajorVersion() {
  return open_ ? table_->GetUserMajorVersion() : ReadClosedHeader().Options.UserMajorVersion;
}

std::uint16_t TDataCursor::GetUserMinorVersion() {
  return open_ ? table_->GetUserMinorVersion() : ReadClosedHeader().Options.UserMinorVersion;
}

std::string TDataCursor::GetTableDescription() {
  return open_ ? table_->GetDescription() : ReadClosedHeader().Options.Description;
}

double TDataCursor::GetLastUpdated() { return open_ ? table_->GetLastUpdated() : ReadClosedHeader().LastUpdated; }

bool TDataCursor::IsEncrypted() { return open_ ? table_->IsEncrypted() : ReadClosedHeader().Options.Encrypted; }

std::string TDataCursor::GetTablePassword() {
  return open_ ? table_->GetPasswordText() : ReadClosedHeader().Options.Password;
}

int TDataCursor::GetProgressStep() { return GetSession()->GetProgressPercentStep(); }

std::int64_t TDataCursor::ReadClosedDataFileStart(std::uint8_t* buffer, std::int64_t size) {
  // The table object is built only to derive the data file name, with Temporary set as it would be
  // when opening. The file is opened read-only.
  TDataTable names(directory_, tableName_);
  names.Temporary = TemporaryFiles;
  TEngineFile file(Engine());
  file.SetFileName(names.DataFileName());
  file.InMemory = directory_.IsMemoryDatabase();
  file.ReadOnly = true;
  file.Open();
  std::int64_t read = 0;
  try {
    TAccessGuard guard(file);
    file.Seek(0, 0);
    // The count read may be less than size for a short file. Callers check it against the header
    // sizes they need.
    read = file.Read(buffer, size, true);
  } catch (...) {
    // The file is closed on both the failing and the normal path.
    file.Close();
    throw;
  }
  file.Close();
  return read;
}

void TDataCursor::RaiseTableVersion(std::uint8_t version) {
  // A version the engine knows but cannot use is told apart from bytes that are not a table at
  // all.
  Raise(TDataEngine::IsKnownTableVersion(version) ? errWrongTableVersion : errInvalidTableFile);
}

void TDataCursor::GetDataHeader(std::uint8_t* header, std::string& password) {
  // The password is cleared first, so an unencrypted table, or an open one whose password the
  // session lacks, returns empty. The open path never prompts.
  password.clear();
  TDataSession& session = *GetSession();
  if (open_) {
    table_->GetDataHeader(header);
    if (header[datahdr::Encrypted] != 0) {
      const TDataPassword* found = session.FindPasswordByDigest(header + datahdr::PasswordDigest);
      if (found != nullptr) password = found->Text();
    }
    return;
  }
  std::uint8_t start[FileHeaderSize] = {};
  const std::int64_t read = ReadClosedDataFileStart(start, static_cast<std::int64_t>(FileHeaderSize));
  // The file must reach past the version byte before that byte is read.
  if (read <= static_cast<std::int64_t>(HeaderVersionOffset)) Raise(errInvalidTableFile);
  const std::uint8_t version = start[HeaderVersionOffset];
  if (IsOldTableVersion(version)) {
    // An older table keeps a short header of its own: converted, it
    // describes the table, which can then be renamed or deleted.
    if (read < static_cast<std::int64_t>(OldDataHeaderSize)) Raise(errInvalidTableFile);
    std::string oldPassword;
    if (!ConvertOldDataHeader(start, Engine().SignatureDigest().data(), header, oldPassword)) Raise(errHeaderCorrupt);
    if (header[datahdr::Encrypted] == 0) return;
    // Its password stands in its header: the session must know it.
    while (session.FindPassword(oldPassword) == nullptr) {
      // The session is asked until it knows the password. If DoPassword returns false,
      // errPasswordRequired is raised.
      if (!session.DoPassword()) Raise(errPasswordRequired);
    }
    password = oldPassword;
    return;
  }
  // Any version other than the old ones or the current one is rejected, before the full header
  // length is checked.
  if (version != CurrentTableVersion) RaiseTableVersion(version);
  if (read < static_cast<std::int64_t>(FileHeaderSize)) Raise(errInvalidTableFile);
  std::memcpy(header, start, FileHeaderSize);
  TMD5Digest digest;
  std::memcpy(digest.data(), header + HeaderDigestOffset, digest.size());
  // The header must carry either this engine's signature digest or the default one.
  if (!SameDigest(digest, Engine().SignatureDigest()) && !SameDigest(digest, TDataEngine::DefaultSignatureDigest())) {
    Raise(errInvalidTableFile);
  }
  if (header[datahdr::Encrypted] == 0) return;
  const TDataPassword* found = session.FindPasswordByDigest(header + datahdr::PasswordDigest);
  // The password is looked up by its digest in the header, prompting until found or refused.
  while (found == nullptr) {
    if (!session.DoPassword()) Raise(errPasswordRequired);
    found = session.FindPasswordByDigest(header + datahdr::PasswordDigest);
  }
  password = found->Text();
}

// Handlers.

void TDataCursor::SetRepairProgressHandler(void* owner, TCursorRepairProgressEvent handler) {
  // The owner is stored with the handler and passed back as the first argument of each event.
  // Close clears both.
  repairProgressOwner_ = owner;
  repairProgress_ = handler;
}

void TDataCursor::SetLogHandler(void* owner, TCursorLogEvent handler) {
  logOwner_ = owner;
  log_ = handler;
}

void TDataCursor::SetProgressHandler(void* owner, TCursorProgressEvent handler) {
  progressOwner_ = owner;
  progress_ = handler;
}

void TDataCursor::SetDataLostHandler(void* owner, TCursorDataLostEvent handler) {
  dataLostOwner_ = owner;
  dataLost_ = handler;
}

void TDataCursor::DoRepairProgress(const std::string& message, int percent) {
  if (repairProgress_ != nullptr) repairProgress_(repairProgressOwner_, message, percent);
}

void TDataCursor::DoLog(const std::string& text) {
  // Log text is cut to at most 255 characters before it reaches the handler.
  if (log_ != nullptr) log_(logOwner_, text.substr(0, std::min<std::size_t>(text.size(), 255)));
}

void TDataCursor::DoProgress(int percent) {
  if (progress_ != nullptr) progress_(progressOwner_, percent);
}

void TDataCursor::DoDataLost(TDataLostCause cause, const std::string& context, bool& stopAsking, bool& continueWork) {
  // Without a handler, stopAsking and continueWork keep the values the caller set.
  if (dataLost_ != nullptr) dataLost_(dataLostOwner_, cause, context, stopAsking, continueWork);
}

// Forwarding.

void TDataCursor::RenameTableFiles(TDataDirectory& target, bool toBackup, const std::string& newName) {
  // Files are renamed under the table name, never the display name.
  directory_.RenameTable(tableName_, target, toBackup, newName);
}

// These calls go through table_ and need an open cursor.
void TDataCursor::BackupIndexFile(TDataDirectory& target) { table_->BackupIndexFile(target); }

void TDataCursor::RestoreIndexFile(TDataDirectory& source, bool keepCurrent, bool deleteBackup) {
  table_->RestoreIndexFile(source, keepCurrent, deleteBackup);
}

void TDataCursor::DiscardBuffers() {
  table_->DiscardBuffers(false, true, true);
}

}  // namespace pictova::db
