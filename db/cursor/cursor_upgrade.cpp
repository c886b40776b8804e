// Upgrading a table of an older format version, and the conversion of an
// older table's constraint texts.

#include "db/core/format_texts.h"
#include "db/core/path_names.h"
#include "db/core/sql_texts.h"
#include "db/cursor/cursor_internal.h"
#include "db/storage/data_engine.h"
#include "db/storage/file_header.h"
#include "db/storage/format_settings.h"
#include "db/storage/old_table_header.h"

namespace pictova::db {

namespace {

// Turns any std::exception thrown by the parser into false, so a text that fails to parse keeps
// the unconverted copy set at the start of ConvertOldConstraintText.
template <class Parse>
bool Try(Parse&& parse) {
  try {
    parse();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Checks run in a fixed order before anything is read: directory writable, table closed, exclusive
// and writable; then the start of the closed data file is read for its version byte. A version
// equal to or above the current one is only logged and the call returns normally; any older
// version raises.
void TDataCursor::UpgradeTable(std::uint8_t /*serverFirst*/, std::uint8_t /*serverSecond*/) {
  directory_.CheckWritable(tableName_);
  CheckClosed();
  CheckExclusive();
  CheckWritable();
  std::uint8_t header[OldDataHeaderSize] = {};
  const std::int64_t size = static_cast<std::int64_t>(OldDataHeaderSize);
  // A data file shorter than the old header cannot hold a version byte, so it is refused as an
  // invalid table file.
  if (ReadClosedDataFileStart(header, size) < size) Raise(errInvalidTableFile);
  const std::uint8_t version = header[HeaderVersionOffset];
  const std::string name = GetDisplayTableName();
  if (version == CurrentTableVersion) {
    DoLog(name + " is already at the highest " + "table version of " +
          TDataEngine::GetTableVersionText(CurrentTableVersion) + ", upgrade aborted");
    return;
  }
  if (version > CurrentTableVersion) {
    DoLog(name + " is already at a higher " + "table version then the current engine version" + ", upgrade aborted");
    return;
  }
  // The older versions' record values, index files and BLOB blocks cannot
  // be read faithfully here; the table is refused before anything is
  // written, with the answer every other path gives such a file.
  RaiseTableVersion(version);
}

// `converted` starts as a copy of `text`, so an empty text, an unknown data type or a text no
// parser accepts passes through unchanged.
void TDataCursor::ConvertOldConstraintText(const std::string& text, std::uint8_t dataType, std::string& converted) {
  converted = text;
  if (text.empty()) return;
  const TFormatSettings& settings = ProcessFormatSettings();
  TDateTime value = 0;
  // Both helpers write the shared `value`, which is read only after the helper returned true.
  const auto asDate = [&] { return Try([&] { value = ParseDateByFormat(text, settings.ShortDateFormat); }); };
  const auto asTime = [&] { return Try([&] { value = ParseTimeByFormat(text, settings.LongTimeFormat); }); };
  switch (dataType) {
    case fldDate:
      if (SameText(text, "DATE")) {
        converted = "CURRENT_DATE";
      } else if (asDate()) {
        converted = FormatSqlDate(value);
      }
      break;
    case fldTime:
      if (SameText(text, "TIME")) {
        converted = "CURRENT_TIME";
      } else if (asTime()) {
        converted = FormatSqlTime(tmf24Hour, value);
      }
      break;
    // Keywords are tried first, then a full date-time, then a date alone, then a time alone; the
    // first that succeeds decides the format, so a text the date-time parser rejects may still
    // become an SQL date.
    case fldTimestamp:
      if (SameText(text, "NOW")) {
        converted = "CURRENT_TIMESTAMP";
      } else if (SameText(text, "DATE")) {
        converted = "CURRENT_DATE";
      } else if (SameText(text, "TIME")) {
        converted = "CURRENT_TIME";
      } else if (Try([&] {
                   value = ParseDateTimeByFormat(text, settings.ShortDateFormat, settings.LongTimeFormat);
                 })) {
        converted = FormatSqlDateTime(tmf24Hour, value);
      } else if (asDate()) {
        converted = FormatSqlDate(value);
      } else if (asTime()) {
        converted = FormatSqlTime(tmf24Hour, value);
      }
      break;
    // The process's decimal separator decides how the old text is read; the SQL text is written in
    // SQL form.
    case fldFloat: {
      double number = 0;
      if (Try([&] { number = FormatTextToFloat(text, settings.DecimalSeparator); })) converted = SqlFloatToStr(number);
      break;
    }
    case fldBcd: {
      TCurrency currency = 0;
      if (Try([&] { currency = FormatTextToCurrency(text, settings.DecimalSeparator); })) {
        converted = SqlCurrToStr(currency);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace pictova::db
