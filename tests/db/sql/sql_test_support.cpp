/*
 * Helpers shared by the SQL tests. TValue prints values and compares them loosely across kinds,
 * and Field and Index build descriptors. TSqlFixture opens an engine, a session and a directory
 * for each test. It runs a statement by packing parameters into one byte buffer with a descriptor
 * each (AddParam), executing, and reading every visible field of each result record back into
 * TValues (ReadValue). Run turns engine errors into test failures, TryRun and Fail hand them back,
 * and RunNamed first rewrites :name parameters to ?.
 */
#include "sql_test_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <regex>
#include <sstream>

#include "db/core/bcd.h"
#include "db/core/checked_arithmetic.h"
#include "db/core/expressions/exp_token.h"
#include "db/core/field_types.h"

namespace pictova::db::sql_test {

std::string TValue::Show() const {
  std::ostringstream out;
  switch (Kind) {
    case vkNull: return "NULL";
    case vkInteger:
    case vkLarge:
    case vkSmall: out << Integer; break;
    case vkBoolean: return Integer != 0 ? "TRUE" : "FALSE";
    case vkFloat:
    // Seventeen significant digits tell any two doubles apart, so a mismatch message never shows
    // two different values alike.
    case vkTimestamp: out << std::setprecision(17) << Float; break;
    case vkText:
    case vkMemo: out << "'" << Text << "'"; break;
    case vkBlob: out << "<" << Bytes.size() << " bytes>"; break;
  }
  return out.str();
}

// NULL equals only NULL. Integer kinds, Boolean among them, compare exactly. A real against a real
// or an integer compares as doubles within a relative 1e-9 of the larger magnitude: 1.0 and
// 1.0000000005 are equal, 1.0 and 1.00001 are not. Text and memo compare by text, blobs by bytes,
// and any other pairing is unequal.
bool operator==(const TValue& a, const TValue& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
  const auto numeric = [](const TValue& v) {
    return v.Kind == TValue::vkInteger || v.Kind == TValue::vkLarge || v.Kind == TValue::vkSmall ||
           v.Kind == TValue::vkBoolean;
  };
  if (numeric(a) && numeric(b)) return a.Integer == b.Integer;
  const auto real = [&](const TValue& v) { return v.Kind == TValue::vkFloat || v.Kind == TValue::vkTimestamp; };
  if ((real(a) || numeric(a)) && (real(b) || numeric(b))) {
    const double x = real(a) ? a.Float : static_cast<double>(a.Integer);
    const double y = real(b) ? b.Float : static_cast<double>(b.Integer);
    // The x == y test covers cases where the tolerance is zero or the difference is NaN, such as
    // two zeros or two equal infinities.
    return x == y || std::abs(x - y) <= 1e-9 * std::max(std::abs(x), std::abs(y));
  }
  const auto text = [](const TValue& v) { return v.Kind == TValue::vkText || v.Kind == TValue::vkMemo; };
  if (text(a) && text(b)) return a.Text == b.Text;
  if (a.Kind == TValue::vkBlob && b.Kind == TValue::vkBlob) return a.Bytes == b.Bytes;
  return false;
}

std::ostream& operator<<(std::ostream& out, const TValue& value) { return out << value.Show(); }

TFieldDescriptor Field(const std::string& name, std::uint8_t type, std::uint8_t subtype, std::uint16_t size,
                       bool required) {
  TFieldDescriptor field;
  field.SetName(name);
  field.SetDataType(type);
  field.SetSubtype(subtype);
  field.SetDeclaredSize(size);
  field.SetRequired(required);
  return field;
}

// Each pair is (field number, descending). The whole index is flagged descending when any field
// is, so {{3, true}} gives a descending index.
TIndexDescriptor Index(const std::string& name, const std::vector<std::pair<std::int16_t, bool>>& fields, bool unique,
                       bool caseInsensitive) {
  TIndexDescriptor index;
  index.SetName(name);
  index.SetUnique(unique);
  index.SetCaseInsensitive(caseInsensitive);
  index.SetFieldCount(static_cast<std::uint8_t>(fields.size()));
  bool descending = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    index.SetFieldNumber(static_cast<int>(i), fields[i].first);
    index.SetFieldDescending(static_cast<int>(i), fields[i].second);
    descending = descending || fields[i].second;
  }
  index.SetDescending(descending);
  return index;
}

// Replaces each ":name" (a colon, a letter, then letters, digits or underscores) with '?' and
// appends the name in order of appearance, so a repeated name appears twice. "a = :lo and b < :hi"
// becomes "a = ? and b < ?" with names {lo, hi}. A colon not followed by a letter is copied as it
// is.
std::string PositionalText(const std::string& text, std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ':' && i + 1 < text.size() && (std::isalpha(static_cast<unsigned char>(text[i + 1])) != 0)) {
      std::size_t end = i + 1;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '_')) ++end;
      names.push_back(text.substr(i + 1, end - i - 1));
      out += '?';
      // The loop's ++i then lands on the first character after the name.
      i = end - 1;
      continue;
    }
    out += text[i];
  }
  return out;
}

// When inMemoryFiles_ is set and /dev/shm exists, root_ becomes a fresh directory made there. The
// folders are created before the session takes PrivateFolder as its private directory and opens
// Folder as the "Data" database.
void TSqlFixture::SetUp() {
  if (inMemoryFiles_ && std::filesystem::is_directory("/dev/shm")) {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/dev/shm/pictova-sql-XXXXXX";
    if (mkdtemp(pattern) != nullptr) root_ = pattern;
  }
  std::filesystem::create_directories(Folder());
  std::filesystem::create_directories(PrivateFolder());
  engine_ = std::make_unique<TDataEngine>();
  engine_->Activate("vellum.lck");
  session_ = engine_->CreateSession();
  session_->SetPrivateDir(PrivateFolder());
  database_ = session_->OpenDirectory("Data", Folder(), false);
}

// The session is freed before the engine is deactivated. root_ is removed only when it is
// non-empty.
void TSqlFixture::TearDown() {
  if (session_ != nullptr) engine_->FreeSession(session_);
  engine_->Deactivate();
  engine_.reset();
  if (!root_.empty()) std::filesystem::remove_all(root_);
}

// Statements run after this call use the "Memory" directory that replaces database_.
void TSqlFixture::UseMemoryDatabase() {
  session_->CloseDirectory(database_);
  database_ = session_->OpenDirectory("Memory", "", false);
}

// Indexes fill the definition's slots in order; the first is the primary and the rest count as
// secondaries. With no indexes, a default primary index and zero secondaries are used.
void TSqlFixture::CreateTable(const std::string& table, const std::vector<TFieldDescriptor>& fields,
                              const std::vector<TIndexDescriptor>& indexes) {
  auto cursor = std::make_unique<TDataCursor>(*database_);
  cursor->SetTableName(table);
  TTableDefinition definition;
  definition.Fields = fields;
  for (std::size_t i = 0; i < indexes.size(); ++i) definition.Indexes[i] = indexes[i];
  if (indexes.empty()) definition.Indexes[0] = DefaultPrimaryIndexDescriptor();
  definition.SecondaryCount = indexes.empty() ? 0 : static_cast<int>(indexes.size()) - 1;
  definition.Options.UserMajorVersion = 1;
  cursor->CreateTable(definition, false);
}

namespace {

// Each parameter is one flag byte followed by its value, and Offset records where that flag byte
// sits. Integer takes 4 bytes, Small 2, Large 8, Boolean 2 holding 0 or 1, and Float and Timestamp
// 8. Text is stored null-terminated with Size set to its length plus one, so "abc" gives 4.
void AddParam(const TValue& value, std::vector<std::uint8_t>& data, TParamDescriptor& descriptor) {
  descriptor.Offset = static_cast<std::uint16_t>(data.size());
  const auto put = [&](const void* bytes, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    data.insert(data.end(), p, p + size);
  };
  // A null writes only the flag byte 0, with no value bytes and Size 0.
  data.push_back(value.IsNull() ? 0 : 1);
  switch (value.Kind) {
    case TValue::vkNull:
      // Untyped: suits any column.
      descriptor.DataType = 0;
      descriptor.Size = 0;
      break;
    case TValue::vkInteger: {
      const auto v = static_cast<std::int32_t>(value.Integer);
      descriptor.DataType = fldInteger;
      descriptor.Size = 4;
      put(&v, 4);
      break;
    }
    case TValue::vkSmall: {
      const auto v = static_cast<std::int16_t>(value.Integer);
      descriptor.DataType = fldSmallInt;
      descriptor.Size = 2;
      put(&v, 2);
      break;
    }
    case TValue::vkLarge:
      descriptor.DataType = fldLargeInt;
      descriptor.Size = 8;
      put(&value.Integer, 8);
      break;
    case TValue::vkBoolean: {
      const std::uint16_t v = value.Integer != 0 ? 1 : 0;
      descriptor.DataType = fldBoolean;
      descriptor.Size = 2;
      put(&v, 2);
      break;
    }
    case TValue::vkFloat:
      descriptor.DataType = fldFloat;
      descriptor.Size = 8;
      put(&value.Float, 8);
      break;
    case TValue::vkTimestamp:
      descriptor.DataType = fldTimestamp;
      descriptor.Size = 8;
      put(&value.Float, 8);
      break;
    case TValue::vkText:
      descriptor.DataType = fldString;
      descriptor.Size = static_cast<std::uint16_t>(value.Text.size() + 1);
      put(value.Text.c_str(), value.Text.size() + 1);
      break;
    case TValue::vkBlob:
    case TValue::vkMemo: {
      descriptor.DataType = fldBlob;
      descriptor.SubType = value.Kind == TValue::vkMemo ? fldstMemo : fldstGraphic;
      // The reference points into the TValue's own text or bytes. It stays valid because Execute's
      // params vector outlives the statement's run.
      TExpBlobReference reference{};
      if (value.Kind == TValue::vkMemo) {
        reference.Length = static_cast<std::uint32_t>(value.Text.size());
        reference.Data = value.Text.data();
      } else {
        reference.Length = static_cast<std::uint32_t>(value.Bytes.size());
        reference.Data = reinterpret_cast<const char*>(value.Bytes.data());
      }
      put(&reference, sizeof reference);
      break;
    }
  }
}

// A field that is not a blob is read into a zeroed scratch buffer, while blobs go through the blob
// calls. Date and Time come back as 32-bit integers, and BCD as a double through currency. An
// unknown type yields a placeholder text naming its type number.
TValue ReadValue(TDataCursor& cursor, int position, std::vector<std::uint8_t>& record) {
  const TFieldDescriptor& field = cursor.FieldByNumber(position);
  bool isNull = true;
  std::vector<std::uint8_t> value(1100, 0);
  cursor.GetFieldData(position, record.data(), isNull, field.DataType() == fldBlob ? nullptr : value.data());
  if (isNull) return TValue::Null();
  // memcpy into a typed local avoids reading a misaligned value straight from the byte buffer.
  const auto load = [&](auto v) {
    std::memcpy(&v, value.data(), sizeof v);
    return v;
  };
  switch (field.DataType()) {
    case fldString: return TValue::Str(reinterpret_cast<const char*>(value.data()));
    case fldSmallInt: return TValue::Int(load(std::int16_t{}));
    case fldWord: return TValue::Int(load(std::uint16_t{}));
    case fldInteger:
    case fldDate:
    case fldTime: return TValue::Int(load(std::int32_t{}));
    case fldLargeInt: return TValue::Large(load(std::int64_t{}));
    case fldBoolean: return TValue::Bool(load(std::uint16_t{}) != 0);
    case fldFloat: return TValue::Real(load(double{}));
    case fldTimestamp: return TValue::Stamp(load(double{}));
    case fldBcd: return TValue::Real(CurrencyToFloat(BcdToCurrency(load(TBcd{}))));
    case fldBlob: {
      std::int32_t size = 0;
      // The blob is opened for reading, its bytes are read only when its size is positive, and it
      // is freed again. The memo subtype becomes Memo text and any other subtype becomes a Blob.
      cursor.OpenBlob(position, record.data(), false, bomRead, false, size);
      TBytes bytes(static_cast<std::size_t>(size));
      if (size > 0) cursor.ReadBlob(position, record.data(), false, size, bytes.data(), 0);
      cursor.FreeBlob(position, record.data(), false);
      if (field.Subtype() == fldstMemo) return TValue::Memo(std::string(bytes.begin(), bytes.end()));
      return TValue::Blob(bytes);
    }
    default: return TValue::Str("<type " + std::to_string(field.DataType()) + ">");
  }
}

}  // namespace

void TSqlFixture::Execute(TQueryStatement& statement, const std::vector<TValue>& params, TDataCursor*& cursor,
                          bool generatePlan) {
  std::vector<std::uint8_t> data;
  std::vector<TParamDescriptor> descriptors(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) AddParam(params[i], data, descriptors[i]);
  // The trailing byte keeps the buffer non-empty even when there are no parameters. The plan text
  // is discarded.
  data.push_back(0);
  std::string plan;
  statement.Execute(cursor, static_cast<int>(params.size()), false, false, false, plan, generatePlan, data.data(), 1023,
                    descriptors.data());
}

// Timings such as " in 0.0123 seconds" become " in <time> seconds", so plans from different runs
// compare equal.
std::string TSqlFixture::PlanText(const std::string& text) {
  TQueryStatement statement(*database_);
  statement.Prepare(text);
  TDataCursor* cursor = nullptr;
  std::string plan;
  std::uint8_t none = 0;
  statement.Execute(cursor, 0, false, false, false, plan, true, &none, 1023, nullptr);
  return std::regex_replace(plan, std::regex(" in [0-9.eE+-]+ seconds"), " in <time> seconds");
}

// Fields are numbered from 1 upward until FieldByNumber throws. Fields flagged at
// CursorFieldOffset and names starting "Sys__" are skipped, and columns get the kept names in the
// same order. The cursor is then rewound and every record is read.
std::vector<TRow> TSqlFixture::ReadRows(TDataCursor& cursor, std::vector<std::string>* columns) {
  std::vector<int> positions;
  for (int position = 1;; ++position) {
    const TFieldDescriptor* field = nullptr;
    try {
      field = &cursor.FieldByNumber(position);
    } catch (const EVellumEngineError&) {
      break;
    }
    if (field->Bytes[TFieldDescriptor::CursorFieldOffset] != 0) continue;
    // rfind with position 0 is a prefix test.
    if (field->Name().rfind("Sys__", 0) == 0) continue;
    positions.push_back(position);
    if (columns != nullptr) columns->push_back(field->Name());
  }
  std::vector<TRow> rows;
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == crOK) {
    TRow row;
    for (int position : positions) row.push_back(ReadValue(cursor, position, record));
    rows.push_back(std::move(row));
  }
  return rows;
}

// An engine error comes back as a TFailure holding code, text, line and column, and result keeps
// whatever was filled before the error. Any other exception is rethrown after the statement is
// freed.
std::optional<TFailure> TSqlFixture::TryRun(const std::string& text, const std::vector<TValue>& params,
                                            TResult& result) {
  auto* statement = new TQueryStatement(*database_);
  try {
    statement->Prepare(text);
    TDataCursor* cursor = nullptr;
    Execute(*statement, params, cursor);
    result.RowsAffected = statement->RowsAffected();
    if (cursor != nullptr) {
      result.Rows = ReadRows(*cursor, &result.Columns);
      result.Live = statement->Query()->LiveResult();
    }
  } catch (const EVellumEngineError& error) {
    delete statement;
    return TFailure{error.ErrorCode(), error.ErrorText(), error.ErrorLine(), error.ErrorColumn()};
  } catch (...) {
    delete statement;
    throw;
  }
  delete statement;
  return std::nullopt;
}

// RequestLive and the row limit must be set before Prepare. An engine error is recorded as a test
// failure naming the statement, and the partly filled result is returned so the test carries on.
TResult TSqlFixture::Run(const std::string& text, const std::vector<TValue>& params, bool requestLive,
                         std::int32_t maxRowCount) {
  TResult result;
  auto* statement = new TQueryStatement(*database_);
  try {
    statement->RequestLive = requestLive;
    statement->SetMaxRowCount(maxRowCount);
    statement->Prepare(text);
    TDataCursor* cursor = nullptr;
    Execute(*statement, params, cursor);
    result.RowsAffected = statement->RowsAffected();
    if (cursor != nullptr) {
      result.Rows = ReadRows(*cursor, &result.Columns);
      result.Live = statement->Query()->LiveResult();
    }
  } catch (const EVellumEngineError& error) {
    delete statement;
    ADD_FAILURE() << text << "\n  raised " << error.ErrorCode() << ": " << error.ErrorText();
    return result;
  }
  delete statement;
  return result;
}

TResult TSqlFixture::RunNamed(const std::string& text, const std::map<std::string, TValue>& params) {
  std::vector<std::string> names;
  const std::string positional = PositionalText(text, names);
  std::vector<TValue> values;
  // at() throws std::out_of_range for a name without a value. A repeated name supplies its value
  // at each place it appears.
  for (const std::string& name : names) values.push_back(params.at(name));
  return Run(positional, values);
}

// The statement is only parsed when prepare is false. Errors raised by Prepare, Parse or the check
// callback become test failures, and the trace adds the text to failures reported inside check.
void TSqlFixture::Check(const std::string& text, bool prepare,
                        const std::function<void(const TQueryStatement&)>& check) {
  SCOPED_TRACE(text);
  auto* statement = new TQueryStatement(*database_);
  try {
    if (prepare) {
      statement->Prepare(text);
    } else {
      statement->Parse(text);
    }
    check(*statement);
  } catch (const EVellumEngineError& error) {
    ADD_FAILURE() << "raised " << error.ErrorCode() << ": " << error.ErrorText();
  }
  delete statement;
}

TFailure TSqlFixture::Fail(const std::string& text, const std::vector<TValue>& params) {
  TResult result;
  std::optional<TFailure> failure = TryRun(text, params, result);
  // A statement that succeeds is itself a failure here, and the empty TFailure returned in that
  // case carries no code.
  if (!failure) {
    ADD_FAILURE() << text << "\n  was not refused";
    return {};
  }
  return *failure;
}

}  // namespace pictova::db::sql_test
