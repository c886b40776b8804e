// Import and export of delimited text: one line per record, a delimiter
// between values, dates, times and numbers through the caller's formats.
//
// Export writes a staged file (staged_file.h) that takes the target's name
// only once it is whole and flushed, replacing an existing file: a failed
// or killed export leaves the old file as it was and nothing beside it.
// Strings and memos are written in double quotes, and so is any other value
// or header name whose text holds the delimiter; NULLs and BLOBs other
// than memos are written as nothing. Import reads lines ended by CR LF, LF
// or CR, and quoted values that hold delimiters and line breaks; a memo or
// BLOB column takes the value's text whole. Errors of the file itself name
// the file and the cause.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "db/core/field_convert.h"
#include "db/core/format_texts.h"
#include "db/core/import_parser.h"
#include "db/core/os_errors.h"
#include "db/core/os_layer.h"
#include "db/core/path_names.h"
#include "db/cursor/cursor_internal.h"
#include "db/cursor/cursor_progress.h"
#include "db/cursor/staged_file.h"
#include "db/storage/commit_list.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"
#include "db/storage/rollback_journal.h"

namespace pictova::db {

namespace {

constexpr std::size_t ChunkSize = 65528;
constexpr std::size_t OutputLimit = 65527;
// The most text one record of an import may take up.
constexpr std::size_t MaxRecordText = std::size_t{1} << 30;
// Values of fields other than BLOBs are read from at most this many
// characters.
constexpr std::size_t MaxValueText = 512;
constexpr std::size_t ValueBufferSize = 1024;

bool IsDateTimeType(std::uint8_t type) { return type == fldDate || type == fldTime || type == fldTimestamp; }
bool IsNumberType(std::uint8_t type) { return type == fldFloat || type == fldBcd; }
bool IsMemo(const TFieldDescriptor& field) { return field.DataType() == fldBlob && field.Subtype() == fldstMemo; }

void AppendQuoted(std::string& out, const char* text, std::size_t length) {
  out += '"';
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '"') out += '"';
    out += text[i];
  }
  out += '"';
}

// A name the engine keeps for its own files: the lock file, and any name
// with the extension of a table's files, their backups, upgrades and
// temporary copies, a rollback journal or a commit list.
bool IsEngineFileName(const TDataEngine& engine, const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (CompareShortText(name, engine.LockFileName) == 0) return true;
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  const std::string extension = name.substr(dot);
  for (const std::string* own :
       {&engine.TableDataExtension, &engine.TableIndexExtension, &engine.TableBlobExtension,
        &engine.TableDataBackupExtension, &engine.TableIndexBackupExtension, &engine.TableBlobBackupExtension,
        &engine.TableDataUpgradeExtension, &engine.TableIndexUpgradeExtension, &engine.TableBlobUpgradeExtension,
        &engine.TableDataTempExtension, &engine.TableIndexTempExtension, &engine.TableBlobTempExtension}) {
    if (CompareShortText(extension, *own) == 0) return true;
  }
  return CompareShortText(extension, JournalExtension) == 0 || CompareShortText(extension, CommitListExtension) == 0;
}

}  // namespace

void TDataCursor::RaiseWithText(std::uint16_t code, const std::string& text, const std::string& field) const {
  TEngineErrorContext context;
  context.TableName = GetDisplayTableName();
  context.DatabaseName = directory_.GetDisplayName();
  context.FieldName = field;
  context.MessageText = text.substr(0, std::min<std::size_t>(text.size(), 255));
  Engine().RaiseError(code, std::move(context));
}

// Export.

std::int32_t TDataCursor::ExportTable(const std::string& fileName, char delimiter, bool /*progress*/, bool withHeaders,
                                      char decimalSeparator, const std::string& timeFormat,
                                      const std::string& dateFormat, std::int32_t /*reserved*/,
                                      const TFieldDescriptor* const* fields, int fieldCount) {
  if (fieldCount <= 0 || fields == nullptr) RaiseWithText(errExport, "No fields specified for export data");
  for (int i = 0; i < fieldCount; ++i) {
    if (fields[i] == nullptr) RaiseWithText(errExport, "No fields specified for export data");
  }
  // The reader passes over blanks, takes a quote to open a quoted value
  // and a line break to end the line: no file with such a delimiter reads
  // back.
  if (delimiter == ' ' || delimiter == '"' || delimiter == '\'' || delimiter == '\r' || delimiter == '\n' ||
      delimiter == '\0') {
    RaiseWithText(errExport, "The delimiter cannot be a blank, a quote or a line break");
  }
  // A number's text is a sign, digits, the separator and an exponent
  // letter with its own sign and digits: a separator that is one of those
  // makes texts no reader can split back into one number.
  if (std::string_view("+-0123456789eE").find(decimalSeparator) != std::string_view::npos) {
    RaiseWithText(errExport, "The decimal separator cannot be a sign, a digit or an exponent letter");
  }
  // A date or time whose text the same formats cannot read back would come
  // back from IMPORT as another value, or not at all.
  for (int i = 0; i < fieldCount; ++i) {
    const std::string fault = DateTimeFormatFault(fields[i]->DataType(), dateFormat, timeFormat);
    if (!fault.empty()) RaiseWithText(errExport, fault, fields[i]->Name());
  }
  // Replacing one of the engine's files would lose a table.
  if (IsEngineFileName(Engine(), fileName)) {
    RaiseWithText(errExport, "The file '" + fileName + "' is one of the database engine's files");
  }
  TStagedFile file(fileName, [&](const std::string& text) { RaiseWithText(errExport, text); });
  file.Create();
  std::string out;
  const auto flushIfFull = [&] {
    if (out.size() <= OutputLimit) return;
    file.Write(out.data(), out.size());
    out.clear();
  };
  if (withHeaders) {
    for (int i = 0; i < fieldCount; ++i) {
      if (i > 0) out += delimiter;
      const std::string name = fields[i]->Name();
      if (name.find(delimiter) != std::string::npos) {
        AppendQuoted(out, name.data(), name.size());
      } else {
        out += name;
      }
    }
    out += "\r\n";
  }
  TProgressSteps progress(GetProgressStep(), [&](int percent) { DoProgress(percent); });
  const std::int64_t total = GetRecordCount();
  std::int64_t written = 0;
  std::vector<std::uint8_t> record(recordSize_, 0);
  std::vector<std::uint8_t> bytes;
  char value[ValueBufferSize];
  SetToBegin();
  while (GetNextRecord(record.data()) == crOK) {
    for (int i = 0; i < fieldCount; ++i) {
      const TFieldDescriptor& field = *fields[i];
      const std::uint8_t type = field.DataType();
      // A BLOB other than a memo holds no text: it is written as nothing.
      const bool empty = FieldIsNull(field, record.data()) || (type == fldBlob && !IsMemo(field));
      if (!empty) {
        if (type == fldBlob) {
          ReadBlobValue(field, record.data(), bytes);
          // A memo holding a zero byte has no text form that reads back.
          if (std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) != bytes.end()) {
            RaiseWithText(errExport, "Error exporting data value", field.Name());
          }
          AppendQuoted(out, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        } else {
          std::memset(value, 0, sizeof value);
          const std::uint8_t* slot = FieldSlot(field, record.data());
          const std::size_t size = field.FieldNumber() == RecordIDFieldNumber ? 4 : field.PhysicalSize();
          if (field.FieldNumber() == RecordIDFieldNumber) {
            std::memcpy(value, record.data() + RecordIDWordOffset, 4);
          } else if (field.FieldNumber() != RecordHashFieldNumber) {
            std::memcpy(value, slot + 1, std::min(size, sizeof value - 1));
          }
          bool done = true;
          if (IsNumberType(type)) {
            done = FormatNumberFieldText(value, sizeof value, type, decimalSeparator);
          } else if (IsDateTimeType(type)) {
            done = FormatDateTimeFieldText(value, sizeof value, type, dateFormat, timeFormat);
          } else if (type != fldString) {
            done = ConvertFieldValueChecked(type, size, fldString, MaxValueText + 1, 0, value) == cvConverted;
          }
          if (!done) RaiseWithText(errExport, "Error exporting data value", field.Name());
          const std::size_t length = strnlen(value, sizeof value);
          // A number, date or time whose text holds the delimiter (its
          // decimal or date separator, a minus sign) is quoted too, so
          // that it reads back as one value.
          if (type == fldString || std::memchr(value, delimiter, length) != nullptr) {
            AppendQuoted(out, value, length);
          } else {
            out.append(value, length);
          }
        }
      }
      out += i + 1 < fieldCount ? std::string(1, delimiter) : std::string("\r\n");
      flushIfFull();
    }
    ++written;
    progress.Update(written, total);
  }
  if (!out.empty()) file.Write(out.data(), out.size());
  file.Commit();
  progress.Finish();
  return static_cast<std::int32_t>(std::min<std::int64_t>(written, 0x7FFFFFFF));
}

// Import.

std::int32_t TDataCursor::ImportTable(const std::string& fileName, char delimiter, bool /*progress*/,
                                      bool withHeaders, char decimalSeparator, const std::string& timeFormat,
                                      const std::string& dateFormat, std::int32_t /*reserved*/,
                                      const TFieldDescriptor* const* fields, int fieldCount) {
  std::int32_t appended = 0;
  try {
    appended = ImportLines(fileName, delimiter, withHeaders, decimalSeparator, timeFormat, dateFormat, fields,
                           fieldCount);
  } catch (...) {
    FreeAllBlobs(true);
    UndoAfterFailure([&] { Reinitialize(); });
    throw;
  }
  Reinitialize();
  return appended;
}

std::int32_t TDataCursor::ImportLines(const std::string& fileName, char delimiter, bool withHeaders,
                                      char decimalSeparator, const std::string& timeFormat,
                                      const std::string& dateFormat, const TFieldDescriptor* const* fields,
                                      int fieldCount) {
  CheckWritable();
  TImportParser parser(this);
  parser.Delimiter = delimiter;
  parser.ErrorCode = errImport;
  parser.TableName = GetDisplayTableName();
  parser.DatabaseName = directory_.GetDisplayName();
  parser.ContextName = ImportContextName;
  if ((fieldCount <= 0 || fields == nullptr) && !withHeaders) parser.RaiseError("No fields specified");

  // The table field of each column (null: the column is skipped).
  std::vector<const TFieldDescriptor*> columns;
  const auto tableFieldOf = [&](const TFieldDescriptor* field) -> const TFieldDescriptor* {
    if (field == nullptr || field->Calculated()) return nullptr;
    const std::int16_t number = field->FieldNumber();
    if (number == RecordIDFieldNumber || number == RecordHashFieldNumber) return nullptr;
    return TableField(number);
  };
  if (!withHeaders) {
    for (int i = 0; i < fieldCount; ++i) columns.push_back(tableFieldOf(fields[i]));
  }

  const TFileHandle handle = OSOpenFile(fileName, true, false, false, false);
  if (handle == InvalidFileHandle) RaiseWithText(errImport, FileErrorText(false, fileName, OSGetLastError()));
  struct TCloser {
    TFileHandle Handle;
    ~TCloser() { OSCloseFile(Handle); }
  } closer{handle};
  const std::int64_t size = OSSeekFile(handle, 0, osSeekFromEnd);
  if (size < 0 || OSSeekFile(handle, 0, osSeekFromStart) != 0) {
    RaiseWithText(errImport, FileErrorText(false, fileName, OSGetLastError()));
  }

  TProgressSteps progress(GetProgressStep(), [&](int percent) { DoProgress(percent); });
  std::vector<std::uint8_t> record(recordSize_, 0);
  InitRecordDefaults(record.data());
  std::vector<const TFieldDescriptor*> headerColumns;
  bool headerPending = withHeaders;
  bool lineHasItems = false;
  std::size_t column = 0;
  std::int32_t appended = 0;
  std::int32_t line = 1;
  std::int64_t readTotal = 0;
  bool endOfFile = false;
  std::string text;
  char value[ValueBufferSize];

  const auto startLine = [&] {
    FreeAllBlobs(true);
    InitRecordDefaults(record.data());
    headerColumns.clear();
    lineHasItems = false;
    column = 0;
  };
  const auto storeValue = [&](const TFieldDescriptor& field, const std::string& item) {
    if (field.DataType() == fldBlob) {
      if (item.empty()) return;
      if (item.size() > 0x7FFFFFF0u) parser.RaiseInvalidExpression();
      std::int32_t opened = 0;
      OpenBlob(field.FieldNumber(), record.data(), true, bomWrite, false, opened);
      TruncateBlob(field.FieldNumber(), record.data(), true, 0);
      WriteBlob(field.FieldNumber(), record.data(), true, static_cast<std::int32_t>(item.size()), item.data(), 0);
      return;
    }
    // An empty value leaves the field's default, also in quotes.
    if (item.empty()) return;
    std::memset(value, 0, sizeof value);
    std::memcpy(value, item.data(), std::min(item.size(), MaxValueText));
    const std::uint8_t type = field.DataType();
    bool done = true;
    if (IsNumberType(type)) {
      done = ParseNumberFieldText(value, sizeof value, type, field.Scale(), decimalSeparator);
    } else if (IsDateTimeType(type)) {
      done = ParseDateTimeFieldText(value, sizeof value, type, dateFormat, timeFormat);
    } else {
      // A number the column cannot hold is refused as a text that is none.
      done = ConvertFieldValueChecked(fldString, strnlen(value, sizeof value) + 1, type, field.PhysicalSize(),
                                      field.Scale(), value) == cvConverted;
    }
    if (!done) parser.RaiseInvalidExpression();
    WriteFieldValue(field, record.data(), value, false);
  };
  const auto endLine = [&] {
    if (headerPending) {
      if (headerColumns.empty()) parser.RaiseError("No fields specified");
      columns = headerColumns;
      headerPending = false;
    } else if (lineHasItems) {
      AppendRecord(record.data(), false, true, false, false, false);
      ++appended;
    }
    startLine();
  };

  for (;;) {
    // The rest of an unfinished line stays at the front; a line longer than
    // what was read makes the next read larger.
    const std::size_t want = std::max(ChunkSize, text.size());
    if (text.size() + want > MaxRecordText) parser.RaiseInvalidExpression();
    const std::size_t kept = text.size();
    text.resize(kept + want);
    const std::int64_t got = OSReadFile(handle, text.data() + kept, static_cast<std::int64_t>(want));
    if (got < 0) RaiseWithText(errImport, FileErrorText(false, fileName, OSGetLastError()));
    text.resize(kept + static_cast<std::size_t>(got));
    readTotal += got;
    endOfFile = got == 0 || readTotal >= size;
    parser.MoreToCome = !endOfFile;
    parser.SetLine(text, line);
    // A zero byte ends the scanner's text: it is no part of delimited text.
    if (parser.TextLength() < text.size()) {
      parser.SetLine(std::string_view(text).substr(parser.TextLength()), line);
      parser.NextToken();
      parser.RaiseInvalidExpression();
    }
    std::size_t consumed = 0;
    bool needMore = false;
    startLine();
    while (!needMore) {
      const int type = parser.NextToken();
      if (type == itIncomplete || (type == itEnd && !endOfFile)) {
        needMore = true;
      } else if (type == itEnd) {
        if (headerPending ? !headerColumns.empty() : lineHasItems) endLine();
        break;
      } else if (type == itValue || type == itSingleQuoted || type == itDoubleQuoted) {
        lineHasItems = true;
        if (headerPending) {
          headerColumns.push_back(tableFieldOf(&FieldByName(parser.TokenString())));
        } else {
          if (column >= columns.size()) parser.RaiseError("Invalid number of fields");
          if (columns[column] != nullptr) storeValue(*columns[column], parser.TokenString());
        }
      } else if (type == static_cast<unsigned char>(delimiter) && type != 13 && type != 10) {
        lineHasItems = true;
        ++column;
      } else {
        // A line end: CR LF, LF or CR. A CR at the very end of what was read
        // may still have its LF to come.
        if (type == 13) {
          const std::size_t at = parser.ScanPosition();
          if (at >= parser.TextLength() && !endOfFile) {
            needMore = true;
            break;
          }
          if (at < parser.TextLength() && text[at] == '\n') parser.NextToken();
        }
        endLine();
        parser.NextLine();
        consumed = parser.ScanPosition();
        line = parser.CurrentLine();
      }
    }
    progress.Update(readTotal, size);
    if (!needMore) break;
    text.erase(0, consumed);
    if (endOfFile) break;
  }
  progress.Finish();
  return appended;
}

}  // namespace pictova::db
