/*
 * Holds a table component's field and index definitions, and converts them to and from the
 * engine's field and index descriptors. A field definition gets its type before its size:
 * SetDataType resets the size to the type's default, and SetSize checks it with CheckFieldSize
 * once a type is known. An index definition keeps a ';'-separated field list, a descending subset
 * and option bits, and its setters keep these three consistent. ReadIndexDescriptor and
 * BuildIndexDescriptor turn key field names into field numbers and back through a field
 * collection, so the field definitions must be filled first. When a descriptor setter refuses a
 * text, the code raises an engine error and does not store a shortened value.
 */
#include "db/components/vellum_field_defs.h"

#include <algorithm>

#include "db/components/component_texts.h"
#include "db/components/cursor_link.h"
#include "db/components/database_error.h"
#include "db/components/dataset.h"
#include "db/components/vellum_engine.h"
#include "db/core/field_types.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

// Pseudo-field names for the engine's record id and record hash key parts. KeyFieldName and
// BuildIndexDescriptor map them to and from lnkRecordIDField and lnkRecordHashField in place of a
// field number.
constexpr char RecordIDName[] = "RecordID";
constexpr char RecordHashName[] = "RecordHash";

// Joins the names with ';' and adds no trailing separator: {"A","B"} gives "A;B", and an empty
// vector gives an empty string.
std::string JoinFieldList(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ';';
    text += name;
  }
  return text;
}

// A text that does not fit its descriptor slot is refused, never cut.
[[noreturn]] void RaiseInvalidDefinition(std::uint16_t code, const std::string& fieldName) {
  // The context carries the field or index name so that the engine error can name it. Because the
  // function is declared [[noreturn]], it relies on RaiseError never returning.
  TEngineErrorContext context;
  context.FieldName = fieldName;
  TVellumEngine::Current().DataEngine().RaiseError(code, std::move(context));
}

}  // namespace

// Example: ftString with size 0 fails because its range is 1-512, ftBCD with 0 passes, and
// ftInteger with 4 fails because every type outside the listed ones must have size 0.
void CheckFieldSize(TFieldType type, int size) {
  bool valid = false;
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftBytes:
    case ftVarBytes: valid = size >= 1 && size <= 512; break;
    case ftBCD: valid = size >= 0 && size <= 32; break;
    default: valid = size == 0; break;
  }
  if (!valid) DatabaseError(txtInvalidFieldSize);
}

// Field definitions.

void TVellumFieldDef::SetDataType(TFieldType type) {
  dataType_ = type;
  // Any size set before the type is lost here, which is why Add sets the type before the size.
  size_ = DefaultFieldSize(type);
}

void TVellumFieldDef::SetSize(int size) {
  size_ = size;
  // With no type yet, or with size 0, nothing is checked, so the setters can run in any order. A
  // size is validated only against a known type.
  if (dataType_ != ftUnknown && size != 0) CheckFieldSize(dataType_, size);
}

void TVellumFieldDef::SetRequired(bool required) {
  // Goes through SetAttributes so that only the faRequired bit changes and the other attribute
  // bits stay as they were.
  SetAttributes(required ? (attributes_ | faRequired) : (attributes_ & ~faRequired));
}

// Copies every stored value except the owning collection reference, so the copy stays in its own
// collection.
void TVellumFieldDef::Assign(const TVellumFieldDef& source) {
  name_ = source.name_;
  fieldNo_ = source.fieldNo_;
  size_ = source.size_;
  dataType_ = source.dataType_;
  attributes_ = source.attributes_;
  defaultValue_ = source.defaultValue_;
  minValue_ = source.minValue_;
  maxValue_ = source.maxValue_;
  description_ = source.description_;
  charCase_ = source.charCase_;
  compression_ = source.compression_;
}

// Takes only number, name, type, size and attributes from the dataset model, and the size is not
// passed through CheckFieldSize. The texts, char case and compression keep their current values.
void TVellumFieldDef::Assign(const TFieldDef& source) {
  fieldNo_ = source.FieldNo;
  name_ = source.Name;
  dataType_ = source.DataType;
  size_ = source.Size;
  attributes_ = source.Attributes;
}

// Precision is always written as 0 and InternalCalcField as false, since this definition holds
// neither value.
void TVellumFieldDef::AssignTo(TFieldDef& destination) const {
  destination.FieldNo = fieldNo_;
  destination.Name = name_;
  destination.DataType = dataType_;
  destination.Size = size_;
  destination.Precision = 0;
  destination.Attributes = attributes_;
  destination.InternalCalcField = false;
}

TVellumFieldDef& TVellumFieldDefs::AddFieldDef() {
  // The new item refers back to this collection. Its values keep their defaults (ftUnknown, size
  // 0) for the caller to fill.
  items_.push_back(std::make_unique<TVellumFieldDef>(*this));
  return *items_.back();
}

TVellumFieldDef& TVellumFieldDefs::Add(int fieldNo, const std::string& name, TFieldType type, int size,
                                       bool required, const std::string& defaultValue, const std::string& minValue,
                                       const std::string& maxValue, const std::string& description,
                                       TFieldCharCase charCase, std::uint8_t compression) {
  // Checked before anything is built, so an empty name leaves the collection unchanged.
  if (name.empty()) DatabaseError(txtFieldNameMissing);
  // The definition is completed before it is appended. A size error from SetSize therefore raises
  // before push_back, and the unique_ptr frees the partial item.
  auto def = std::make_unique<TVellumFieldDef>(*this);
  def->SetFieldNo(fieldNo);
  def->SetName(name);
  // The type must come before the size: SetDataType overwrites the size with the type's default,
  // and SetSize needs the type to check against.
  def->SetDataType(type);
  def->SetSize(size);
  def->SetRequired(required);
  def->SetDefaultValue(defaultValue);
  def->SetMinValue(minValue);
  def->SetMaxValue(maxValue);
  def->SetDescription(description);
  def->SetCharCase(charCase);
  def->SetCompression(compression);
  items_.push_back(std::move(def));
  return *items_.back();
}

// Searches linearly with a case-insensitive SameText match. When names repeat, the first match
// wins; -1 means no match.
int TVellumFieldDefs::IndexOf(const std::string& name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (SameText(items_[i]->Name(), name)) return static_cast<int>(i);
  }
  return -1;
}

TVellumFieldDef& TVellumFieldDefs::Find(const std::string& name) const {
  const int index = IndexOf(name);
  // DatabaseErrorFmt raises, so the indexing below runs only with a non-negative index.
  if (index < 0) DatabaseErrorFmt(txtFieldNotFound, {name});
  return *items_[static_cast<std::size_t>(index)];
}

void TVellumFieldDefs::Update() {
  // Without a dataset there is nothing to bring up to date.
  if (dataSet_ == nullptr) return;
  // The flag is set on the dataset's field definitions before their Update runs.
  dataSet_->FieldDefs().SetUpdated(updated_);
  dataSet_->FieldDefs().Update();
}

// Index definitions.

std::string TVellumIndexDef::DisplayName() const {
  // Only an unnamed primary index gets the display text; a named primary index shows its name.
  if (name_.empty() && (options_ & ixPrimary) != 0) return txtPrimaryIndexName;
  return name_;
}

// An expression index reports no fields, which keeps it out of the name matching in
// GetIndexForFields.
std::string TVellumIndexDef::Fields() const { return (options_ & ixExpression) != 0 ? std::string() : fields_; }

void TVellumIndexDef::SetFields(const std::string& fields) {
  // After this call ixExpression is always clear. The flag is cleared when the list changes or
  // when it is set, and in any other case it was already clear.
  if (fields != fields_ || (options_ & ixExpression) != 0) options_ &= static_cast<TIndexOptions>(~ixExpression);
  fields_ = fields;
}

void TVellumIndexDef::SetDescFields(const std::string& fields) {
  descFields_ = fields;
  // A non-empty descending list turns on ixDescending. An empty list leaves the option as it was,
  // so clearing the list does not clear the flag.
  if (!fields.empty()) options_ |= ixDescending;
}

void TVellumIndexDef::SetOptions(TIndexOptions options) {
  // Unchanged options return early, so the default descending list below is applied only on a real
  // change.
  if (options == options_) return;
  options_ = options;
  // Turning on ixDescending with no descending list makes every key field descending: fields "A;B"
  // give descFields "A;B".
  if ((options & ixDescending) != 0 && descFields_.empty()) descFields_ = fields_;
}

void TVellumIndexDef::Assign(const TVellumIndexDef& source) {
  name_ = source.name_;
  fields_ = source.fields_;
  descFields_ = source.descFields_;
  options_ = source.options_;
  compression_ = source.compression_;
}

TVellumIndexDef& TVellumIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options,
                                       const std::string& descFields, std::uint8_t compression) {
  // Names are compared with SameText, so "Idx" and "IDX" clash. The check runs before anything is
  // built, so a failure leaves the collection unchanged.
  if (FindByName(name) != nullptr) DatabaseErrorFmt(txtDuplicateIndexName, {name});
  auto def = std::make_unique<TVellumIndexDef>();
  def->SetName(name);
  // Fields come before descending fields, and both come before options, because SetDescFields may
  // turn on ixDescending and the SetOptions call below must keep that bit.
  def->SetFields(fields);
  def->SetDescFields(descFields);
  // The caller's options are ORed with any ixDescending bit that SetDescFields set. Example:
  // options ixUnique with descFields "B" give ixUnique|ixDescending.
  def->SetOptions(static_cast<TIndexOptions>(options | (def->Options() & ixDescending)));
  def->SetCompression(compression);
  items_.push_back(std::move(def));
  return *items_.back();
}

TVellumIndexDef* TVellumIndexDefs::FindByName(const std::string& name) const {
  for (const auto& item : items_) {
    if (SameText(item->Name(), name)) return item.get();
  }
  return nullptr;
}

TVellumIndexDef& TVellumIndexDefs::Find(const std::string& name) const {
  TVellumIndexDef* def = FindByName(name);
  if (def == nullptr) DatabaseErrorFmt(txtIndexNotFound, {name});
  return *def;
}

TVellumIndexDef* TVellumIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) {
  // Refreshes the list through Updater first, so the search sees the table's current indexes.
  Update();
  const auto candidate = [&](const TVellumIndexDef& def) {
    // Descending and expression indexes are never chosen. With caseInsensitive set, only
    // ixCaseInsensitive indexes qualify; otherwise an index's case option does not matter.
    if ((def.Options() & (ixDescending | ixExpression)) != 0) return false;
    return !caseInsensitive || (def.Options() & ixCaseInsensitive) != 0;
  };
  // First pass: the whole field list must match, compared case-insensitively.
  for (const auto& item : items_) {
    if (candidate(*item) && SameText(item->Fields(), fields)) return item.get();
  }
  for (const auto& item : items_) {
    if (!candidate(*item)) continue;
    const std::string own = item->Fields();
    // Second pass: the index list must begin with the requested list and go on at a field
    // boundary. Example: for "A;B", an index on "A;B;C" matches, but "A;BC" is skipped because the
    // character after the prefix is 'C', not ';'.
    if (own.size() < fields.size() || !SameText(std::string_view(own).substr(0, fields.size()), fields)) continue;
    if (own.size() == fields.size() || own[fields.size()] == ';') return item.get();
  }
  return nullptr;
}

TVellumIndexDef& TVellumIndexDefs::FindIndexForFields(const std::string& fields) {
  // Asks without requiring a case-insensitive index.
  TVellumIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt(txtNoIndexForFields, {fields});
  return *def;
}

void TVellumIndexDefs::MoveToFront(int index) {
  // Index 0 is already in front and out-of-range indexes are ignored, so this call never raises.
  if (index <= 0 || index >= Count()) return;
  // The owning pointer is moved out before erase, so the definition object is not destroyed and
  // references to it stay valid.
  auto item = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
  items_.insert(items_.begin(), std::move(item));
}

void TVellumIndexDefs::Update() {
  // Does nothing when no Updater is set.
  if (Updater) Updater();
}

// Descriptor conversions.

TFieldDefValues ReadFieldDescriptor(const TFieldDescriptor& descriptor) {
  TFieldDefValues values;
  values.FieldNo = descriptor.FieldNumber();
  values.Name = descriptor.Name();
  // The engine's type code and subtype together choose the component type.
  values.DataType = FieldTypeOf(descriptor.DataType(), descriptor.Subtype());
  const std::uint8_t code = descriptor.DataType();
  // Only string and byte codes carry a declared size, and BCD carries its scale in Size. Every
  // other type keeps Size 0, which is what CheckFieldSize requires for it.
  if (code == fldString || code == fldBytes || code == fldVarBytes) {
    values.Size = descriptor.DeclaredSize();
  } else if (code == fldBcd) {
    values.Size = descriptor.Scale();
  }
  values.Required = descriptor.Required();
  values.DefaultValue = descriptor.DefaultValue();
  values.MinValue = descriptor.MinValue();
  values.MaxValue = descriptor.MaxValue();
  values.Description = descriptor.Description();
  // The stored char-case byte is cast directly, so TFieldCharCase must number its values as the
  // descriptor does.
  values.CharCase = static_cast<TFieldCharCase>(descriptor.CharCase());
  values.Compression = descriptor.CompressionLevel();
  return values;
}

TFieldDescriptor BuildFieldDescriptor(const TVellumFieldDef& def, int fieldNo) {
  TFieldDescriptor descriptor;
  // Each setter answers false when its text does not fit, and every such refusal raises with the
  // field's name.
  if (!descriptor.SetName(def.Name())) RaiseInvalidDefinition(errInvalidFieldName, def.Name());
  // The number is taken from the caller's fieldNo, not from def.FieldNo().
  descriptor.SetFieldNumber(static_cast<std::int16_t>(fieldNo));
  const TEngineFieldType engine = EngineTypeOf(def.DataType());
  descriptor.SetDataType(engine.Code);
  descriptor.SetSubtype(engine.Subtype);
  switch (def.DataType()) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString: descriptor.SetDeclaredSize(static_cast<std::uint16_t>(def.Size())); break;
    // A GUID field gets a fixed declared size whatever def.Size() holds.
    case ftGuid: descriptor.SetDeclaredSize(38); break;
    // For BCD the definition's size is the scale, which matches how ReadFieldDescriptor reads it
    // back.
    case ftBCD: descriptor.SetScale(static_cast<std::uint8_t>(def.Size())); break;
    default: break;
  }
  descriptor.SetRequired(def.Required());
  // The checks short-circuit, so once one text is refused the rest are not set. All three share
  // one error code.
  if (!descriptor.SetDefaultValue(def.DefaultValue()) || !descriptor.SetMinValue(def.MinValue()) ||
      !descriptor.SetMaxValue(def.MaxValue()))
    RaiseInvalidDefinition(errInvalidDefaultOrLimit, def.Name());
  if (!descriptor.SetDescription(def.Description())) RaiseInvalidDefinition(errInvalidFieldDefinition, def.Name());
  descriptor.SetCharCase(static_cast<std::uint8_t>(def.CharCase()));
  descriptor.SetCompressionLevel(def.Compression());
  return descriptor;
}

namespace {

// Maps a key part's number to a name: first the two pseudo-fields, then 1-based positions in
// fieldDefs. Example: number 3 gives the name of Items(2), while 0 or a number beyond Count()
// gives an empty name, which the caller skips.
std::string KeyFieldName(std::int16_t number, const TVellumFieldDefs& fieldDefs) {
  if (number == lnkRecordIDField) return RecordIDName;
  if (number == lnkRecordHashField) return RecordHashName;
  if (number < 1 || number > fieldDefs.Count()) return {};
  return fieldDefs.Items(number - 1).Name();
}

}  // namespace

TIndexDefValues ReadIndexDescriptor(const TIndexDescriptor& descriptor, bool primary,
                                    const TVellumFieldDefs& fieldDefs) {
  TIndexDefValues values;
  values.Name = descriptor.Name();
  if (primary) values.Options |= ixPrimary;
  if (descriptor.Descending()) values.Options |= ixDescending;
  if (descriptor.CaseInsensitive()) values.Options |= ixCaseInsensitive;
  if (descriptor.Unique()) values.Options |= ixUnique;
  std::vector<std::string> fields;
  std::vector<std::string> descending;
  // Reads at most MaxIndexKeyFields parts even when FieldCount is larger. An unknown number is
  // dropped from both lists, so each name stays paired with its descending flag.
  for (int i = 0; i < descriptor.FieldCount() && i < MaxIndexKeyFields; ++i) {
    const std::string name = KeyFieldName(descriptor.FieldNumber(i), fieldDefs);
    if (name.empty()) continue;
    fields.push_back(name);
    if (descriptor.FieldDescending(i)) descending.push_back(name);
  }
  values.Fields = JoinFieldList(fields);
  values.DescFields = JoinFieldList(descending);
  values.Compression = descriptor.Compression();
  return values;
}

TIndexDescriptor BuildIndexDescriptor(const std::string& name, const std::string& fields, TIndexOptions options,
                                      const std::string& descFields, std::uint8_t compression,
                                      const TVellumFieldDefs& fieldDefs) {
  TIndexDescriptor descriptor;
  if (!descriptor.SetName(name)) RaiseInvalidDefinition(errInvalidIndexName, name);
  descriptor.SetDescending((options & ixDescending) != 0);
  descriptor.SetCaseInsensitive((options & ixCaseInsensitive) != 0);
  descriptor.SetUnique((options & ixUnique) != 0);
  const std::vector<std::string> names = SplitFieldNames(fields);
  const std::vector<std::string> descending = SplitFieldNames(descFields);
  int count = 0;
  for (const std::string& field : names) {
    // Only the first MaxIndexKeyFields names become key parts.
    if (count == MaxIndexKeyFields) break;
    std::int16_t number = 0;
    if (SameText(field, RecordIDName)) {
      number = lnkRecordIDField;
    } else if (SameText(field, RecordHashName)) {
      number = lnkRecordHashField;
    } else {
      // Find raises "Field '%s' not found" for an unknown name, so every stored number belongs to
      // a defined field.
      number = static_cast<std::int16_t>(fieldDefs.Find(field).FieldNo());
    }
    descriptor.SetFieldNumber(count, number);
    // A field is descending when descFields names it, compared with SameText. A name in descFields
    // that is not a key field has no effect.
    const bool down =
        std::any_of(descending.begin(), descending.end(), [&](const std::string& d) { return SameText(d, field); });
    descriptor.SetFieldDescending(count, down);
    ++count;
  }
  // The count is written after the loop, so it covers exactly the parts set above.
  descriptor.SetFieldCount(static_cast<std::uint8_t>(count));
  descriptor.SetCompression(compression);
  return descriptor;
}

}  // namespace pictova::db
