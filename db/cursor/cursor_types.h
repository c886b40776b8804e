#pragma once
// Types shared by the table cursor and its callers: result codes of
// navigation, index numbers, key buffers, record header offsets, the
// handlers of maintenance work and the causes of data loss.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pictova::db {

// Navigation answers these as results; everything else is raised.
inline constexpr int crOK = 0;
inline constexpr int crBeginningOfTable = 8705;
inline constexpr int crEndOfTable = 8706;
inline constexpr int crNoCurrentRecord = 8709;

// Index numbers: 0 primary, 1..30 secondary, 31 the text index.
inline constexpr std::uint8_t PrimaryIndex = 0;
inline constexpr std::uint8_t TextIndex = 31;
// No index: natural (record number) order.
inline constexpr std::uint8_t NaturalOrder = 255;
// The active index while a table is being opened.
inline constexpr std::uint8_t OpeningIndex = 128;

// A key of any index fits one key buffer.
inline constexpr std::size_t KeyBufferSize = 4106;
using TKeyBuffer = std::array<std::uint8_t, KeyBufferSize>;

// Record buffer header: status, record number word, record ID, hash.
inline constexpr std::size_t RecordHeaderSize = 25;
inline constexpr std::size_t RecordNumberWordOffset = 1;
inline constexpr std::size_t RecordIDWordOffset = 5;
inline constexpr std::size_t RecordHashWordOffset = 9;
// Record status written while a table is being rewritten.
inline constexpr std::uint8_t rsKeptActive = 3;

// Text-index keys: marker byte, field number (2), word (61), record ID (4).
inline constexpr std::int32_t TextKeySize = 68;
inline constexpr std::int32_t TextKeyWordOffset = 3;
inline constexpr std::int32_t TextKeyWordSize = 61;

// Page and block header sizes.
inline constexpr std::int32_t IndexPageHeaderSize = 13;
inline constexpr std::int32_t BlobBlockHeaderSize = 18;

// Open BLOBs of one cursor at a time.
inline constexpr int MaxOpenBlobs = 128;
// BLOB open modes.
inline constexpr std::uint8_t bomRead = 1;
inline constexpr std::uint8_t bomWrite = 2;
inline constexpr std::uint8_t bomRecord = 3;

// Depth limit of an index descent.
inline constexpr int MaxIndexLevels = 64;

// Causes of data loss handed to a data-lost handler.
enum TDataLostCause : std::uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4,
};

// Handlers of maintenance work. Each runs on the cursor's thread and may
// throw; the cursor then stops the work and passes the error on.
using TCursorRepairProgressEvent = void (*)(void* owner, const std::string& message, int percent);
using TCursorLogEvent = void (*)(void* owner, const std::string& message);
using TCursorProgressEvent = void (*)(void* owner, int percent);
// `stopAsking` and `continueWork` come in with the caller's values and may
// be changed.
using TCursorDataLostEvent = void (*)(void* owner, TDataLostCause cause, const std::string& context, bool& stopAsking,
                                      bool& continueWork);

// The class library's silent abort: ends an operation without a message
// (an error handler's answer "abort").
class EAbort : public std::runtime_error {
 public:
  EAbort();
};

}  // namespace pictova::db
