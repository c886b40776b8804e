/*
 * Turns an engine error code and its context into the text shown to the user. ErrorMessageTable
 * holds one entry per code: a template with %s or %u placeholders and the ordered list of context
 * items that fill them. FormatErrorMessage finds the entry, replaces each placeholder with the
 * matching item's text from ItemText, and then cuts the result to a fixed byte limit at a UTF-8
 * character boundary with CutText. A code with no entry yields a fixed fallback text.
 */
#include "db/storage/error_messages.h"

#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

// The largest message in bytes; FormatErrorMessage cuts anything longer.
constexpr std::size_t kMaxMessageLength = 254;

// Cuts at a character boundary: a UTF-8 continuation byte never starts the
// cut-off part.
std::string CutText(std::string text, std::size_t limit) {
  // Because text is longer than limit here, text[cut] below is always a valid index.
  if (text.size() <= limit) return text;
  // Walks back from the limit past continuation bytes. For limit 4 and "abc" followed by the two
  // bytes of "é" at indices 3 and 4, text[4] is a continuation byte so cut becomes 3, and the
  // result is "abc".
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// Returns an empty string for an item that none of the cases handle.
std::string ItemText(TErrorContextItem item, const TEngineErrorContext& context) {
  switch (item) {
    case ctxTable: return context.TableName;
    case ctxDatabase: return context.DatabaseName;
    case ctxField: return context.FieldName;
    case ctxIndex: return context.IndexName;
    case ctxMessage: return context.MessageText;
    case ctxLine: return std::to_string(static_cast<std::uint32_t>(context.Line));
    case ctxColumn: return std::to_string(static_cast<std::uint32_t>(context.Column));
    case ctxOSError: return std::to_string(static_cast<std::uint32_t>(context.OSErrorCode));
  }
  return {};
}

}  // namespace

// The Items list of each entry is in the same order as the placeholders in its text, because
// FormatErrorMessage pairs them strictly by position.
const std::vector<TErrorMessageEntry>& ErrorMessageTable() {
  // Never destroyed: a database closed by a static's destructor at exit
  // may still report an error.
  static const std::vector<TErrorMessageEntry>& table = *new const std::vector<TErrorMessageEntry>{
      {errBeginningOfTable, "Beginning of table '%s' unexpectedly encountered", {ctxTable}},
      {errEndOfTable, "End of table '%s' unexpectedly encountered", {ctxTable}},
      {errRecordChanged,
       "Record has been changed or deleted by another user, session, or table cursor in the table '%s'",
       {ctxTable}},
      {errNoCurrentRecord, "No current record in the table '%s'", {ctxTable}},
      {errRecordNotFound, "Record not found in the table '%s'", {ctxTable}},
      {errEndOfBlob, "End of BLOB field in the table '%s' reached prematurely", {ctxTable}},
      {errHeaderCorrupt, "Header information corrupt in the table '%s'", {ctxTable}},
      {errRecordBuffersCorrupt, "Data record buffers corrupt in the table '%s'", {ctxTable}},
      {errBlobBuffersCorrupt, "BLOB block buffers corrupt in the table '%s'", {ctxTable}},
      {errPageBuffersCorrupt, "Index page buffers corrupt in the table '%s'", {ctxTable}},
      {errReadError, "Error reading from the table or backup file '%s'", {ctxTable}},
      {errWriteError, "Error writing to the table or backup file '%s'", {ctxTable}},
      {errMaxRecordSize, "Maximum record size exceeded in the table '%s'", {ctxTable}},
      {errTableFull, "The table '%s' is full and cannot contain any more data", {ctxTable}},
      {errDatabaseFull, "The database '%s' is full and cannot contain any more tables", {ctxDatabase}},
      {errTooManyFilters, "Too many filters defined for the table '%s'", {ctxTable}},
      {errIndexLimits,
       "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an "
       "index exceeded in the table '%s'",
       {ctxTable}},
      {errFieldLimits, "Maximum or minimum limits on number of fields exceeded in the table '%s'", {ctxTable}},
      {errTooManyBlobs, "Too many BLOBs opened in the table '%s'", {ctxTable}},
      {errBlobFieldsOrBlockSize, "Too many BLOB fields or invalid BLOB block size specified for the table '%s'",
       {ctxTable}},
      {errDuplicateKey, "Duplicate key found in the index '%s' of the table '%s'", {ctxIndex, ctxTable}},
      {errBelowMinimum, "The value for the field '%s' in the table '%s' is below the minimum allowable value",
       {ctxField, ctxTable}},
      {errAboveMaximum, "The value for the field '%s' in the table '%s' is above the maximum allowable value",
       {ctxField, ctxTable}},
      {errValueRequired, "A value must be provided for the field '%s' in the table '%s'", {ctxField, ctxTable}},
      {errInvalidField, "Invalid field number or name '%s' specified for the table '%s'", {ctxField, ctxTable}},
      {errPrimaryIndexExists, "A primary index is already defined for the table '%s' and cannot be added again",
       {ctxTable}},
      {errInvalidBlobOffset, "Invalid BLOB offset into the table '%s' specified", {ctxTable}},
      {errInvalidFieldDefinition, "Invalid field definition specified for the field '%s' in the table '%s'",
       {ctxField, ctxTable}},
      {errInvalidDefaultOrLimit,
       "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'",
       {ctxField, ctxTable}},
      {errIndexNameMissing, "The secondary index name is missing or not specified for the table '%s'", {ctxTable}},
      {errInvalidPassword, "Password provided for the table '%s' is invalid", {ctxTable}},
      {errInvalidIndexName, "Invalid secondary index name '%s' specified for the table '%s'", {ctxIndex, ctxTable}},
      {errInvalidIndexField, "Invalid field number '%s' specified in the index '%s' for the table '%s'",
       {ctxField, ctxIndex, ctxTable}},
      {errInvalidKeySize, "Invalid key size specified in the index '%s' for the table '%s'", {ctxIndex, ctxTable}},
      {errIndexExists, "The secondary index '%s' already exists for the table '%s'", {ctxIndex, ctxTable}},
      {errInvalidBlobLength, "Invalid BLOB length in the table '%s'", {ctxTable}},
      {errInvalidBlobHandle, "Invalid BLOB handle for the table '%s' specified", {ctxTable}},
      {errTableInUse, "The table '%s' is already in use", {ctxTable}},
      {errInvalidFieldName, "Invalid or duplicate field name '%s' specified for the table '%s'", {ctxField, ctxTable}},
      {errInvalidFilterHandle, "Invalid filter handle specified for the table '%s'", {ctxTable}},
      {errFilterError, "Filter error for the table '%s' - %s at line %u, column %u",
       {ctxTable, ctxMessage, ctxLine, ctxColumn}},
      {errLockFileReadLock, "Cannot read lock the lock file for the database '%s'", {ctxDatabase}},
      {errLockFileReadUnlock, "Cannot read unlock the lock file for the database '%s'", {ctxDatabase}},
      {errLockFileWriteLock, "Cannot write lock the lock file for the database '%s'", {ctxDatabase}},
      {errLockFileWriteUnlock, "Cannot write unlock the lock file for the database '%s'", {ctxDatabase}},
      {errTableReadLock, "Cannot read lock the table '%s'", {ctxTable}},
      {errTableReadUnlock, "Cannot read unlock the table '%s'", {ctxTable}},
      {errTableWriteLock, "Cannot write lock the table '%s'", {ctxTable}},
      {errTableWriteUnlock, "Cannot write unlock the table '%s'", {ctxTable}},
      {errTransactionLock, "Transaction cannot lock the database '%s'", {ctxDatabase}},
      {errTransactionUnlock, "Transaction cannot unlock the database '%s'", {ctxDatabase}},
      {errLockFileDamaged,
       "The lock file '%s' of the database '%s' is damaged; close every program that uses the database: the next "
       "one to open it rebuilds the lock file (if not, delete it)",
       {ctxTable, ctxDatabase}},
      {errTableLock, "Cannot lock the table '%s'", {ctxTable}},
      {errTableUnlock, "Cannot unlock the table or record in the table '%s'", {ctxTable}},
      {errExclusiveRequired, "The table '%s' must be opened exclusively", {ctxTable}},
      {errRecordLock, "Cannot lock record in the table '%s'", {ctxTable}},
      {errPasswordRequired, "Insufficient rights to the table '%s', a password is required", {ctxTable}},
      {errInvalidBlobField, "Invalid BLOB field '%s' specified for the table '%s'", {ctxField, ctxTable}},
      {errFileNotFound, "Table or backup file '%s' does not exist", {ctxTable}},
      {errTooManyOpenFiles, "Too many operating system files open while attempting to open the table '%s'",
       {ctxTable}},
      {errAccessDenied, "Access denied to table or backup file '%s'", {ctxTable}},
      {errInvalidFileHandle, "Invalid operating system file handle for the table '%s'", {ctxTable}},
      {errOutOfMemory, "There is insufficient operating system memory available for the current operation", {}},
      {errDeviceAccessDenied, "Access denied to logical operating system device for the table '%s'", {ctxTable}},
      {errFileMoved, "The table or backup file '%s' has been moved", {ctxTable}},
      {errUnknownOSError, "An unknown operating system error %u occurred with the table or backup file '%s'",
       {ctxOSError, ctxTable}},
      {errImport, "An error occurred during the import into the table '%s' - %s", {ctxTable, ctxMessage}},
      {errExport, "An error occurred during the export from the table '%s' - %s", {ctxTable, ctxMessage}},
      {errLoadStream, "An error occurred during the loading of a stream into the table '%s' - %s",
       {ctxTable, ctxMessage}},
      {errSaveStream, "An error occurred during the saving of the table '%s' to a stream - %s",
       {ctxTable, ctxMessage}},
      {errTrigger, "An error occurred during a trigger on the table '%s' - %s", {ctxTable, ctxMessage}},
      {errSqlParse, "SQL parsing error - %s at line %u, column %u", {ctxMessage, ctxLine, ctxColumn}},
      {errSqlExecution, "SQL execution error - %s", {ctxMessage}},
      {errWrongTableVersion, "The table '%s' is not the correct version", {ctxTable}},
      {errInvalidTableFile, "The table or backup file '%s' is not valid", {ctxTable}},
      {errInvalidIndexFieldName, "Invalid field '%s' specified for the index '%s' in the table '%s'",
       {ctxField, ctxIndex, ctxTable}},
      {errTableExists, "The table '%s' already exists", {ctxTable}},
      {errCompress, "Error compressing data", {}},
      {errUncompress, "Error uncompressing data", {}},
      {errLocaleNotAvailable, "The locale support for the table '%s' is not available or installed", {ctxTable}},
  };
  // The table is never destroyed, so the reference stays valid for the whole run of the program.
  return table;
}

// Searches the table linearly and uses the first entry whose code matches.
std::string FormatErrorMessage(std::uint16_t code, const TEngineErrorContext& context) {
  const auto& table = ErrorMessageTable();
  const TErrorMessageEntry* entry = nullptr;
  for (const TErrorMessageEntry& candidate : table) {
    if (candidate.Code == code) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return "An unknown error occurred";

  // Placeholders are filled in order; a "%" that starts no placeholder
  // stays as it is, and filled-in texts are never scanned again.
  std::string result;
  // Counts placeholders as they are met, including any beyond the entry's Items; such placeholders
  // are replaced with nothing.
  std::size_t item = 0;
  for (const char* p = entry->Text; *p != '\0'; ++p) {
    // Reading p[1] is in bounds, since p[0] is '%' and not the terminator. The %s and %u
    // placeholders are filled in the same way, through ItemText. For errDuplicateKey with index
    // "ByName" and table "Customers", the result is "Duplicate key found in the index 'ByName' of
    // the table 'Customers'".
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) {
      if (item < entry->Items.size()) result += ItemText(entry->Items[item], context);
      ++item;
      // Skips the placeholder letter, so the letter is never copied into the result.
      ++p;
    } else {
      result += *p;
    }
  }
  // Cuts the whole message, fill-in texts included, to at most kMaxMessageLength bytes.
  return CutText(std::move(result), kMaxMessageLength);
}

}  // namespace pictova::db
