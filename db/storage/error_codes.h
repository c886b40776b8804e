/*
 * Defines the engine's numeric error codes as 16-bit constants, one per failure the storage,
 * cursor and SQL layers can report. Each value is the key that FormatErrorMessage looks up in
 * ErrorMessageTable, where an entry pairs it with a text and the context items that fill that
 * text. The codes rise in groups: navigation, corruption, file input and output, size limits,
 * value rules, definitions, locking, rights, operating system errors, streams, SQL, table files,
 * compression and locales. A code without a table entry is reported as "An unknown error
 * occurred".
 */
#pragma once
// The engine's error codes, by the names the storage, cursor and SQL layers
// raise them with. The texts live in error_messages.cpp.

#include <cstdint>

namespace pictova::db {

// Cursor movement and record lookup; FormatErrorMessage stops at the first entry with a matching
// code, so every value must stay distinct.
inline constexpr std::uint16_t errBeginningOfTable = 8705;
inline constexpr std::uint16_t errEndOfTable = 8706;
inline constexpr std::uint16_t errRecordChanged = 8708;
inline constexpr std::uint16_t errNoCurrentRecord = 8709;
inline constexpr std::uint16_t errRecordNotFound = 8710;
inline constexpr std::uint16_t errEndOfBlob = 8711;
// Damaged buffers or headers found while reading a table.
inline constexpr std::uint16_t errHeaderCorrupt = 8961;
inline constexpr std::uint16_t errRecordBuffersCorrupt = 8962;
inline constexpr std::uint16_t errBlobBuffersCorrupt = 8963;
inline constexpr std::uint16_t errPageBuffersCorrupt = 8965;
// Failed reads and writes of a table or backup file; the texts name the file through the table
// context item.
inline constexpr std::uint16_t errReadError = 9217;
inline constexpr std::uint16_t errWriteError = 9218;
// Size limits on records, tables, databases, filters, indexes, fields and BLOBs.
inline constexpr std::uint16_t errMaxRecordSize = 9477;
inline constexpr std::uint16_t errTableFull = 9479;
inline constexpr std::uint16_t errDatabaseFull = 9480;
inline constexpr std::uint16_t errTooManyFilters = 9482;
inline constexpr std::uint16_t errIndexLimits = 9487;
inline constexpr std::uint16_t errFieldLimits = 9492;
inline constexpr std::uint16_t errTooManyBlobs = 9494;
inline constexpr std::uint16_t errBlobFieldsOrBlockSize = 9498;
// Key and value rules that a record must meet; their texts take the field or index name first and
// then the table.
inline constexpr std::uint16_t errDuplicateKey = 9729;
inline constexpr std::uint16_t errBelowMinimum = 9730;
inline constexpr std::uint16_t errAboveMaximum = 9731;
inline constexpr std::uint16_t errValueRequired = 9732;
// Invalid definitions of fields, indexes and BLOBs, and a wrong password.
inline constexpr std::uint16_t errInvalidField = 9985;
inline constexpr std::uint16_t errPrimaryIndexExists = 9993;
inline constexpr std::uint16_t errInvalidBlobOffset = 9998;
inline constexpr std::uint16_t errInvalidFieldDefinition = 10000;
inline constexpr std::uint16_t errInvalidDefaultOrLimit = 10006;
inline constexpr std::uint16_t errIndexNameMissing = 10010;
inline constexpr std::uint16_t errInvalidPassword = 10015;
inline constexpr std::uint16_t errInvalidIndexName = 10022;
inline constexpr std::uint16_t errInvalidIndexField = 10023;
inline constexpr std::uint16_t errInvalidKeySize = 10026;
inline constexpr std::uint16_t errIndexExists = 10027;
inline constexpr std::uint16_t errInvalidBlobLength = 10029;
inline constexpr std::uint16_t errInvalidBlobHandle = 10030;
inline constexpr std::uint16_t errTableInUse = 10031;
inline constexpr std::uint16_t errInvalidFieldName = 10038;
inline constexpr std::uint16_t errInvalidFilterHandle = 10050;
inline constexpr std::uint16_t errFilterError = 10051;
// Locks on the lock file, tables, transactions and records; the lock-file and transaction texts
// take the database name rather than the table.
inline constexpr std::uint16_t errLockFileReadLock = 10221;
inline constexpr std::uint16_t errLockFileReadUnlock = 10222;
inline constexpr std::uint16_t errLockFileWriteLock = 10223;
inline constexpr std::uint16_t errLockFileWriteUnlock = 10224;
inline constexpr std::uint16_t errTableReadLock = 10225;
inline constexpr std::uint16_t errTableReadUnlock = 10226;
inline constexpr std::uint16_t errTableWriteLock = 10227;
inline constexpr std::uint16_t errTableWriteUnlock = 10228;
inline constexpr std::uint16_t errTransactionLock = 10229;
inline constexpr std::uint16_t errTransactionUnlock = 10230;
inline constexpr std::uint16_t errLockFileDamaged = 10231;
inline constexpr std::uint16_t errTableLock = 10241;
inline constexpr std::uint16_t errTableUnlock = 10242;
inline constexpr std::uint16_t errExclusiveRequired = 10253;
inline constexpr std::uint16_t errRecordLock = 10258;
inline constexpr std::uint16_t errPasswordRequired = 10498;
inline constexpr std::uint16_t errInvalidBlobField = 10753;
// Operating system failures on table files; errUnknownOSError's text also prints the operating
// system error number.
inline constexpr std::uint16_t errFileNotFound = 11010;
inline constexpr std::uint16_t errTooManyOpenFiles = 11012;
inline constexpr std::uint16_t errAccessDenied = 11013;
inline constexpr std::uint16_t errInvalidFileHandle = 11014;
inline constexpr std::uint16_t errOutOfMemory = 11016;
inline constexpr std::uint16_t errDeviceAccessDenied = 11023;
inline constexpr std::uint16_t errFileMoved = 11025;
inline constexpr std::uint16_t errUnknownOSError = 11047;
// Import, export, stream, trigger and SQL failures; their texts end with the context message text.
inline constexpr std::uint16_t errImport = 11309;
inline constexpr std::uint16_t errExport = 11310;
inline constexpr std::uint16_t errLoadStream = 11312;
inline constexpr std::uint16_t errSaveStream = 11313;
inline constexpr std::uint16_t errTrigger = 11314;
inline constexpr std::uint16_t errSqlParse = 11949;
inline constexpr std::uint16_t errSqlExecution = 11950;
inline constexpr std::uint16_t errWrongTableVersion = 12035;
inline constexpr std::uint16_t errInvalidTableFile = 12036;
inline constexpr std::uint16_t errInvalidIndexFieldName = 12292;
inline constexpr std::uint16_t errTableExists = 13060;
// Compression errors carry no context item, so their texts are fixed.
inline constexpr std::uint16_t errCompress = 15001;
inline constexpr std::uint16_t errUncompress = 15002;
inline constexpr std::uint16_t errLocaleNotAvailable = 15878;

}  // namespace pictova::db
