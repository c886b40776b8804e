// Validation of the table statements: the target's cursor (not opened), the
// complete table definition of CREATE TABLE, CREATE INDEX and ALTER TABLE
// (field and index descriptors, names resolved), and the folder check of
// the file of EXPORT and IMPORT. Every fault is the parse error at the
// offending text, raised before anything is written.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "db/core/path_names.h"
#include "db/sql/sql_cursor.h"
#include "db/sql/sql_query.h"
#include "db/sql/sql_query_internal.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_directory.h"

namespace pictova::db {

namespace {

// Quoted in the fault raised when a name setter returns false, for column names, the index name
// and a renamed column alike.
constexpr std::size_t kMaxNameLength = 60;
constexpr std::size_t kMaxFieldTextLength = 100;

// The system columns an index may name.
std::int16_t SystemFieldNumber(const std::string& name) {
  // A return of 0 means the name is not a system column; IndexDescriptorOf treats that as
  // unresolved and raises a column-expected fault.
  if (CompareShortText(name, "RecordID") == 0) return kRecordIDField;
  if (CompareShortText(name, "RecordHash") == 0) return kRecordHashField;
  return 0;
}

// Position of a column in a descriptor list (any case), -1 when none.
int FieldPosition(const std::vector<TFieldDescriptor>& fields, const std::string& name) {
  // A linear scan in which the first match wins, so the position returned is the list's own order,
  // not the field number.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (CompareShortText(fields[i].Name(), name) == 0) return static_cast<int>(i);
  }
  return -1;
}

// The field number of a column in a descriptor list (any case), 0 when none.
std::int16_t FieldNumberIn(const std::vector<TFieldDescriptor>& fields, const std::string& name) {
  const int position = FieldPosition(fields, name);
  // A result of 0 doubles as "not found", which lets callers chain a second lookup such as
  // SystemFieldNumber.
  return position < 0 ? std::int16_t{0} : fields[static_cast<std::size_t>(position)].FieldNumber();
}

// Inside `root` (both resolved), compared component by component.
bool LiesInside(const std::filesystem::path& path, const std::filesystem::path& root) {
  // Walks root's components with path's iterator in step, so "/db" does not accept "/db2/f": "db2"
  // differs from "db" as a whole component. An empty root component, such as the one left by a
  // trailing separator, is skipped, yet p still advances with it. A path equal to root also
  // returns true; CheckFileName excludes that case itself.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

void TDataQuery::FreeFieldDescriptors() { Clauses().fieldDescriptors_.clear(); }

// The optional text index is reset with the list, so a rebuilt definition never keeps a stale one.
void TDataQuery::FreeIndexDescriptors() {
  Clauses().indexDescriptors_.clear();
  Clauses().textIndexDescriptor_.reset();
}

TFieldDescriptor TDataQuery::FieldDescriptorOf(const TCreateField& field) const {
  TExpressionVerifier& verifier = Verifier();
  const TExpToken& at = *field.Token;
  // Each text setter returns false when it refuses a text. The fault is raised at the column's own
  // token, so the message names the column whichever of its texts was too long.
  const auto text = [&](bool stored, const std::string& what, std::size_t limit) {
    if (!stored) {
      verifier.RaiseAtToken(at, what + " of column " + field.ColumnName + " is longer than " + std::to_string(limit) +
                                    " characters");
    }
  };
  TFieldDescriptor descriptor;
  // Set from the parsed item: CREATE TABLE numbers columns 1..n before calling, and ALTER
  // overwrites the number of an added column afterwards.
  descriptor.SetFieldNumber(field.FieldNumber);
  text(descriptor.SetName(field.ColumnName), "Name", kMaxNameLength);
  text(descriptor.SetDescription(field.Description), "Description", kMaxFieldTextLength);
  descriptor.SetDataType(field.DataType);
  descriptor.SetSubtype(field.SubType);
  // A size is kept only for string and byte types and a scale only for BCD; every other type keeps
  // the values of a freshly constructed descriptor.
  if (field.DataType == fldString || field.DataType == fldBytes || field.DataType == fldVarBytes) {
    descriptor.SetDeclaredSize(field.Size);
  }
  if (field.DataType == fldBcd) descriptor.SetScale(field.Scale);
  descriptor.SetRequired(field.Required);
  descriptor.SetCharCase(field.CharCase);
  text(descriptor.SetMinValue(field.MinValue), "Minimum", kMaxFieldTextLength);
  text(descriptor.SetMaxValue(field.MaxValue), "Maximum", kMaxFieldTextLength);
  text(descriptor.SetDefaultValue(field.DefaultValue), "Default", kMaxFieldTextLength);
  descriptor.SetCompressionLevel(field.Compression);
  descriptor.SetCalculated(false);
  return descriptor;
}

// resolve maps a column name to its field number, or 0 when the name is unknown; system names are
// tried next, and a name still unresolved faults at that column's token.
TIndexDescriptor TDataQuery::IndexDescriptorOf(const TCreateIndex& index,
                                               const std::function<std::int16_t(const std::string&)>& resolve) const {
  TExpressionVerifier& verifier = Verifier();
  TIndexDescriptor descriptor;
  if (!descriptor.SetName(index.Name)) {
    verifier.RaiseAt(index.Line, index.Column,
                     "Index name " + index.Name + " is longer than " + std::to_string(kMaxNameLength) + " characters");
  }
  // With a limit of N key columns, the fault points at Fields[N], the first column past the limit.
  if (index.Fields.size() > static_cast<std::size_t>(MaxIndexKeyFields)) {
    verifier.RaiseAtToken(*index.Fields[MaxIndexKeyFields]->Token,
                          "An index can have at most " + std::to_string(MaxIndexKeyFields) + " columns");
  }
  descriptor.SetUnique(index.Unique);
  descriptor.SetCaseInsensitive(index.NoCase);
  descriptor.SetCompression(index.Compression);
  descriptor.SetFieldCount(static_cast<std::uint8_t>(index.Fields.size()));
  bool descending = false;
  for (std::size_t i = 0; i < index.Fields.size(); ++i) {
    const TCreateIndexField& column = *index.Fields[i];
    std::int16_t number = resolve(column.ColumnName);
    if (number == 0) number = SystemFieldNumber(column.ColumnName);
    if (number == 0) verifier.RaiseKindExpected(*column.Token, {tkColumn});
    descriptor.SetFieldNumber(static_cast<int>(i), number);
    descriptor.SetFieldDescending(static_cast<int>(i), column.Descending);
    // The index as a whole counts as descending when any one of its key columns is.
    descending = descending || column.Descending;
  }
  descriptor.SetDescending(descending);
  return descriptor;
}

TIndexDescriptor TDataQuery::TextIndexDescriptorOf(
    const std::function<std::int16_t(const std::string&)>& resolve) const {
  // Needs a text-index clause; both callers check textIndex_ before calling. Names are resolved
  // and counts checked exactly as for other indexes.
  TIndexDescriptor descriptor = IndexDescriptorOf(*ReadClauses().textIndex_, resolve);
  // Name, uniqueness, case and compression are fixed here whatever the clause wrote.
  descriptor.SetName(TextIndexName);
  descriptor.SetUnique(false);
  descriptor.SetCaseInsensitive(false);
  descriptor.SetCompression(icFull);
  return descriptor;
}

void TDataQuery::ValidateTargetTable() {
  OpenResultCursor();
  // Other target statements only need the cursor; EXPORT and IMPORT also check where their file
  // lies.
  if (kind_ == skExportTable || kind_ == skImportTable) CheckFileName();
}

void TDataQuery::ValidateCreateTable() {
  FreeFieldDescriptors();
  FreeIndexDescriptors();
  OpenResultCursor();
  TExpressionVerifier& verifier = Verifier();
  // The fault points at the first column past MaxTableColumns, i.e.
  // createFields_[MaxTableColumns].
  if (Clauses().createFields_.size() > static_cast<std::size_t>(MaxTableColumns)) {
    verifier.RaiseAtToken(*Clauses().createFields_[MaxTableColumns]->Token,
                          "A table can have at most " + std::to_string(MaxTableColumns) + " columns");
  }
  for (std::size_t i = 0; i < Clauses().createFields_.size(); ++i) {
    TCreateField& field = *Clauses().createFields_[i];
    // Field numbers follow text order starting at 1, which byPosition below relies on.
    field.FieldNumber = static_cast<std::int16_t>(i + 1);
    Clauses().fieldDescriptors_.push_back(FieldDescriptorOf(field));
  }
  const auto byPosition = [&](const std::string& name) {
    // Position plus one equals the field number set above, e.g. the third column gives 3, and an
    // unknown name gives -1 + 1 = 0, the "none" that IndexDescriptorOf expects.
    return static_cast<std::int16_t>(FieldPosition(Clauses().fieldDescriptors_, name) + 1);
  };
  // The primary key written, as a column option or a clause, is the
  // primary index wherever it stands; the other definitions follow in text
  // order as secondary indexes.
  std::vector<const TCreateIndex*> ordered;
  // A second primary key, whether written as a column option or as a clause, faults at its own
  // text.
  for (const auto& index : Clauses().createIndexes_) {
    if (!index->PrimaryKey) continue;
    if (!ordered.empty()) verifier.RaiseAt(index->Line, index->Column, "Duplicate primary key not allowed");
    ordered.push_back(index.get());
  }
  for (const auto& index : Clauses().createIndexes_) {
    if (!index->PrimaryKey) ordered.push_back(index.get());
  }
  // MaxTableIndexes counts the primary index, so the message reports one fewer secondary indexes.
  if (ordered.size() > static_cast<std::size_t>(MaxTableIndexes)) {
    const TCreateIndex& extra = *ordered[MaxTableIndexes];
    verifier.RaiseAt(extra.Line, extra.Column,
                     "A table can have at most " + std::to_string(MaxTableIndexes - 1) + " secondary indexes");
  }
  for (const TCreateIndex* index : ordered)
    Clauses().indexDescriptors_.push_back(IndexDescriptorOf(*index, byPosition));
  // A table without any written key still gets an index 0, the default primary one.
  if (Clauses().indexDescriptors_.empty()) Clauses().indexDescriptors_.push_back(DefaultPrimaryIndexDescriptor());
  if (Clauses().textIndex_ != nullptr) {
    Clauses().textIndexDescriptor_ = std::make_unique<TIndexDescriptor>(TextIndexDescriptorOf(byPosition));
  }
}

// The target's cursor for reading its definition: not counted as a user of
// the table, not exclusive.
void TDataQuery::OpenTargetForDefinition() {
  // Both lists are cleared so that CREATE INDEX and ALTER TABLE fill them anew from the target's
  // definition.
  FreeFieldDescriptors();
  FreeIndexDescriptors();
  OpenResultCursor();
  TSqlOpenFlags flags;
  flags.Uncounted = true;
  result_->SetOpenFlags(flags);
}

void TDataQuery::ValidateCreateIndex() {
  OpenTargetForDefinition();
  result_->Open();
  TCursorUse closing(*result_);
  TSqlCursor& table = *result_;
  const auto byTable = [&](const std::string& name) {
    return static_cast<std::int16_t>(table.FieldNumberOf(name));
  };
  // Only the first parsed index is used, and the list must hold at least one. Names resolve to the
  // open table's own field numbers.
  Clauses().indexDescriptors_.push_back(IndexDescriptorOf(*Clauses().createIndexes_.front(), byTable));
}

void TDataQuery::ValidateAlterTable() {
  OpenTargetForDefinition();
  // Under IF EXISTS a missing table ends validation with empty descriptor lists and nothing
  // opened.
  if (Clauses().ifExists_ && !TargetExists()) return;
  result_->Open();
  TCursorUse closing(*result_);
  const TSqlTableDefinition current = result_->ReadDefinition();
  // A given setting marks the structure as changed even when it equals the table's value; an
  // absent one is filled from the table so the rebuilt definition keeps it.
  const auto setting = [&](bool given, auto& value, const auto& tableValue) {
    if (given) {
      Clauses().structureChanged_ = true;
    } else {
      value = tableValue;
    }
  };
  if (encryptionGiven_) {
    Clauses().structureChanged_ = true;
  } else {
    encrypted_ = current.Encrypted;
    password_ = current.Password;
  }
  setting(localeGiven_, locale_, current.Locale);
  setting(Clauses().indexPageSizeGiven_, Clauses().indexPageSize_, current.IndexPageSize);
  setting(Clauses().blobBlockSizeGiven_, Clauses().blobBlockSize_, current.BlobBlockSize);
  setting(Clauses().descriptionGiven_, Clauses().description_, current.Description);
  setting(Clauses().userMajorVersionGiven_, Clauses().userMajorVersion_, current.UserMajorVersion);
  setting(Clauses().userMinorVersionGiven_, Clauses().userMinorVersion_, current.UserMinorVersion);
  if (Clauses().stopWordsGiven_ || Clauses().spaceCharsGiven_ || Clauses().includeCharsGiven_)
    Clauses().structureChanged_ = true;
  Clauses().fieldDescriptors_ = current.Fields;
  std::int16_t highest = 0;
  // Added columns are numbered above the current highest, e.g. with fields 1, 2 and 5 the next two
  // ADDs get 6 and 7, whatever positions they take.
  for (const TFieldDescriptor& field : Clauses().fieldDescriptors_) highest = std::max(highest, field.FieldNumber());
  ApplyColumnItems(Clauses().fieldDescriptors_, highest);
  Clauses().indexDescriptors_ = current.Indexes;
  // Index items resolve names against the columns as edited, so a column added in this statement
  // can be keyed.
  ApplyIndexItems(Clauses().fieldDescriptors_, !result_->HasDefaultPrimaryIndex());
  // The table's text index is carried over unless the statement defines a new one.
  Clauses().textIndexDescriptor_ = std::make_unique<TIndexDescriptor>(current.TextIndex);
  if (Clauses().textIndex_ != nullptr) {
    *Clauses().textIndexDescriptor_ = TextIndexDescriptorOf(
        [&](const std::string& name) { return FieldNumberIn(Clauses().fieldDescriptors_, name); });
    Clauses().structureChanged_ = true;
  }
}

// ADD, REDEFINE and DROP column items in text order; each sees what the
// ones before it did.
void TDataQuery::ApplyColumnItems(std::vector<TFieldDescriptor>& fields, std::int16_t& highest) {
  TExpressionVerifier& verifier = Verifier();
  for (const auto& item : Clauses().createFields_) {
    const TCreateField& field = *item;
    const int position = FieldPosition(fields, field.ColumnName);
    // ADD on an existing name is skipped under IF NOT EXISTS and faults otherwise.
    if (field.Add) {
      if (position >= 0) {
        if (field.IfNotExists) continue;
        verifier.RaiseAtToken(*field.Token, "Duplicate " + field.ColumnName + " column not allowed");
      }
      if (fields.size() >= static_cast<std::size_t>(MaxTableColumns)) {
        verifier.RaiseAtToken(*field.Token, "A table can have at most " + std::to_string(MaxTableColumns) + " columns");
      }
      Clauses().structureChanged_ = true;
      TFieldDescriptor added = FieldDescriptorOf(field);
      added.SetFieldNumber(++highest);
      // At is 1-based: with 3 columns, At=2 inserts before the old second column, while At=0 or
      // At=9 appends at the end.
      if (field.At != 0 && field.At <= fields.size() + 1) {
        fields.insert(fields.begin() + (field.At - 1), added);
      } else {
        fields.push_back(added);
      }
      continue;
    }
    // REDEFINE or DROP of an unknown column is skipped under IF EXISTS and otherwise faults as a
    // column expected.
    if (position < 0) {
      if (field.IfExists) continue;
      verifier.RaiseKindExpected(*field.Token, {tkColumn});
    }
    if (field.Drop) {
      Clauses().structureChanged_ = true;
      fields.erase(fields.begin() + position);
      continue;
    }
    // The column is taken out and put back, by default at its old position; its field number never
    // changes.
    TFieldDescriptor changed = fields[static_cast<std::size_t>(position)];
    fields.erase(fields.begin() + position);
    std::size_t place = static_cast<std::size_t>(position);
    if (field.At != 0) {
      // After the removal, a too-large At clamps to the end, e.g. 4 columns leave 3 and At=10
      // gives place 3.
      place = std::min<std::size_t>(field.At - 1, fields.size());
      Clauses().structureChanged_ = true;
    }
    // Built from the whole item, so an over-long text faults even when that part is not being
    // changed; only the parts marked as given are copied below.
    const TFieldDescriptor given = FieldDescriptorOf(field);
    const auto replace = [&](bool was, auto apply) {
      if (!was) return;
      apply();
      Clauses().structureChanged_ = true;
    };
    // Size and scale travel with the type; a size outside string and byte types, or a scale
    // outside BCD, comes across as the default values.
    replace(field.TypeGiven, [&] {
      changed.SetDataType(given.DataType());
      changed.SetSubtype(given.Subtype());
      changed.SetDeclaredSize(given.DeclaredSize());
      changed.SetScale(given.Scale());
    });
    replace(!field.NewColumnName.empty(), [&] {
      // The new name is checked at its own token rather than at the column's.
      if (!changed.SetName(field.NewColumnName)) {
        verifier.RaiseAtToken(*field.NewToken, "Name of column " + field.NewColumnName + " is longer than " +
                                                   std::to_string(kMaxNameLength) + " characters");
      }
    });
    replace(field.DescriptionGiven, [&] { changed.SetDescription(given.Description()); });
    replace(field.CharCaseGiven, [&] { changed.SetCharCase(given.CharCase()); });
    replace(field.NullabilityGiven, [&] { changed.SetRequired(given.Required()); });
    replace(field.DefaultValueGiven, [&] { changed.SetDefaultValue(given.DefaultValue()); });
    replace(field.MinValueGiven, [&] { changed.SetMinValue(given.MinValue()); });
    replace(field.MaxValueGiven, [&] { changed.SetMaxValue(given.MaxValue()); });
    replace(field.CompressionGiven, [&] { changed.SetCompressionLevel(given.CompressionLevel()); });
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(place), changed);
  }
}

// The primary key items in text order: each rewrites the primary index; an
// ADD over a user-defined primary index is refused unless a DROP came first.
void TDataQuery::ApplyIndexItems(const std::vector<TFieldDescriptor>& fields, bool userPrimary) {
  // Every index item marks the structure as changed. Each writes the primary index at the front,
  // which the current definition must already hold.
  const auto byNumber = [&](const std::string& name) { return FieldNumberIn(fields, name); };
  bool dropped = false;
  for (const auto& item : Clauses().createIndexes_) {
    const TCreateIndex& index = *item;
    Clauses().structureChanged_ = true;
    if (index.Drop) {
      Clauses().indexDescriptors_.front() = DefaultPrimaryIndexDescriptor();
      dropped = true;
      continue;
    }
    // userPrimary is known before the loop, so only a DROP earlier in this same statement allows
    // ADD over a user-defined key.
    if (index.Add && userPrimary && !dropped) {
      Verifier().RaiseAt(index.Line, index.Column, "Cannot REDEFINE an existing primary index using the ADD keyword");
    }
    Clauses().indexDescriptors_.front() = IndexDescriptorOf(index, byNumber);
  }
}

// The file of EXPORT and IMPORT lies in one of the folders the statement
// allows (the database's folder by default): "..", absolute paths elsewhere
// and links that lead out are refused. Names are relative to the first
// allowed folder.
void TDataQuery::CheckFileName() {
  namespace fs = std::filesystem;
  std::vector<std::string> roots = owner_.FileFolders;
  const TDataDirectory& database = GetDirectory();
  // The database's folder is the fallback only when no folders were listed and the database lives
  // on disk in a known folder; with no folder at all, every name is refused.
  if (roots.empty() && !database.IsMemoryDatabase() && !database.Directory().empty()) {
    roots.push_back(database.Directory());
  }
  const std::string name = NormalizePathDelimiters(Clauses().fileName_);
  bool inside = !name.empty() && !roots.empty();
  const fs::path written(name);
  // Any ".." component refuses the name before resolution, even one that would stay inside.
  for (const fs::path& part : written) {
    if (part == "..") inside = false;
  }
  // Cleared so that a name refused before resolution leaves no earlier path; a resolved name is
  // kept even when the folder test then fails.
  Clauses().filePath_.clear();
  if (inside) {
    std::error_code error;
    // An absolute name is taken as is and must fall under some allowed folder; a relative one is
    // joined to the first folder.
    const fs::path full = written.is_absolute() ? written : fs::path(roots.front()) / written;
    // weakly_canonical resolves links and dot components in the existing prefix, so a link leading
    // out resolves to its target and fails the folder test; any error refuses the name.
    const fs::path resolved = fs::weakly_canonical(full, error);
    Clauses().filePath_ = resolved.string();
    inside = !error && std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
      std::error_code rootError;
      const fs::path resolvedRoot = fs::weakly_canonical(fs::path(root), rootError);
      // Each folder is resolved too, so a folder that is itself a link compares by its target; a
      // name that resolves to the folder itself is refused.
      return !rootError && resolved != resolvedRoot && LiesInside(resolved, resolvedRoot);
    });
  }
  if (inside) return;
  Verifier().RaiseAt(Clauses().fileLine_, Clauses().fileColumn_,
                     "The file " + Clauses().fileName_ + " lies outside the folders allowed for EXPORT and IMPORT");
}

}  // namespace pictova::db
