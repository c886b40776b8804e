// Raising engine errors: the last-error context under the error lock, and
// the thread's pending operating-system error.

#include <new>

#include "db/core/os_errors.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"
#include "db/storage/error_messages.h"

namespace pictova::db {

namespace {

// Loader threads fail side by side: each keeps the error of its own last
// failing file call until its own next raise.
thread_local std::int32_t tPendingOSError = 0;
// This is copied into the next raised context and reset to 0 together with the OS error.
thread_local std::int32_t tPendingSocketError = 0;

// Context names hold at most 255 bytes; a longer one loses its tail at a
// character boundary.
std::string CutName(std::string text) {
  // Texts of 255 bytes or fewer are returned unchanged.
  if (text.size() <= 255) return text;
  std::size_t cut = 255;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

}  // namespace

// Every text passes through CutName. The thread's pending OS and socket errors are attached, the
// engine's last-error context is replaced under errorLock_, and the exception is thrown, so this
// never returns.
void TDataEngine::RaiseError(std::uint16_t code, TEngineErrorContext context) {
  TEngineErrorContext stored;
  stored.ErrorCode = code;
  stored.OSErrorCode = tPendingOSError;
  stored.SocketErrorCode = tPendingSocketError;
  stored.ServerAddress = CutName(std::move(context.ServerAddress));
  stored.UserName = CutName(std::move(context.UserName));
  stored.DatabaseName = CutName(std::move(context.DatabaseName));
  stored.TableName = CutName(std::move(context.TableName));
  stored.FieldName = CutName(std::move(context.FieldName));
  stored.IndexName = CutName(std::move(context.IndexName));
  stored.MessageText = CutName(std::move(context.MessageText));
  stored.ProcedureName = CutName(std::move(context.ProcedureName));
  stored.EventName = CutName(std::move(context.EventName));
  stored.Line = context.Line;
  stored.Column = context.Column;
  // The pending errors are cleared before throwing, so this thread's next raise reports 0 unless a
  // new NoteOSError comes first.
  tPendingOSError = 0;
  tPendingSocketError = 0;

  TCriticalSectionGuard guard(errorLock_);
  ClearErrorContext();
  SetErrorContext(stored);
  // The exception copies the context while the lock is still held, so two
  // threads failing at once never mix their contexts.
  throw EVellumEngineError(lastError_, FormatErrorMessage(code, lastError_));
}

// Only the table name is set; every other text stays empty and Line and Column stay 0.
void TDataEngine::RaiseError(std::uint16_t code, const std::string& tableName) {
  TEngineErrorContext context;
  context.TableName = tableName;
  RaiseError(code, std::move(context));
}

void TDataEngine::RaiseError(std::uint16_t code, const std::string& serverAddress, const std::string& userName,
                             const std::string& databaseName, const std::string& tableName,
                             const std::string& fieldName, const std::string& indexName,
                             const std::string& messageText, const std::string& procedureName,
                             const std::string& eventName, std::int32_t line, std::int32_t column) {
  TEngineErrorContext context;
  context.ServerAddress = serverAddress;
  context.UserName = userName;
  context.DatabaseName = databaseName;
  context.TableName = tableName;
  context.FieldName = fieldName;
  context.IndexName = indexName;
  context.MessageText = messageText;
  context.ProcedureName = procedureName;
  context.EventName = eventName;
  context.Line = line;
  context.Column = column;
  RaiseError(code, std::move(context));
}

// The table name comes before the database name here. Server, user, procedure and event are passed
// as empty.
void TDataEngine::RaiseError(std::uint16_t code, const std::string& tableName, const std::string& databaseName,
                             const std::string& fieldName, const std::string& indexName,
                             const std::string& messageText, std::int32_t line, std::int32_t column) {
  RaiseError(code, {}, {}, databaseName, tableName, fieldName, indexName, messageText, {}, {}, line, column);
}

// Records the platform error for this thread's next raise and returns the matching engine code, so
// the caller can raise it or return it negated.
std::uint16_t TDataEngine::NoteOSError() {
  const int osError = OSGetLastError();
  tPendingOSError = osError;
  return OSErrorToEngineError(osError);
}

// The message is filled from the last raised context, read under errorLock_.
std::string TDataEngine::GetErrorMessage(std::uint16_t code) const {
  TCriticalSectionGuard guard(errorLock_);
  return FormatErrorMessage(code, lastError_);
}

std::uint32_t TDataEngine::GetExceptionErrorCode(const std::exception& error) {
  if (const auto* engineError = dynamic_cast<const EVellumEngineError*>(&error)) return engineError->ErrorCode();
  // Any exception that is not an engine exception is reported as errUnknownOSError.
  return errUnknownOSError;
}

TEngineErrorContext TDataEngine::LastErrorContext() const {
  TCriticalSectionGuard guard(errorLock_);
  // A copy is returned under the lock, so the caller gets one consistent context even if another
  // thread raises at the same time.
  return lastError_;
}

void TDataEngine::SetErrorContext(const TEngineErrorContext& context) {
  TCriticalSectionGuard guard(errorLock_);
  lastError_ = context;
}

void TDataEngine::ClearErrorContext() {
  TCriticalSectionGuard guard(errorLock_);
  lastError_ = TEngineErrorContext{};
}

}  // namespace pictova::db
