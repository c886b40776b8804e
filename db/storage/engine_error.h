#pragma once
// EVellumEngineError, the engine's one exception, and the context it
// carries: an engine error code, the names of the objects involved and the
// operating-system error behind a file failure.
//
// Only TDataEngine::RaiseError creates one in the engine (it fills the
// context under the engine's error lock); the exception owns copies of every
// text, so it stays valid after the engine's context changes. what() is
// "Vellum Engine Error # <code> <message text of the code>".

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pictova::db {

// The context of the last raise (and of each exception): texts of at most
// 255 bytes each, in this order.
struct TEngineErrorContext {
  std::uint16_t ErrorCode = 0;
  std::int32_t OSErrorCode = 0;      // the platform's own error number (errno), 0 when none
  std::int32_t SocketErrorCode = 0;  // always 0: no remote sessions
  std::string ServerAddress;
  std::string UserName;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string MessageText;
  std::string ProcedureName;
  std::string EventName;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

class EVellumEngineError : public std::runtime_error {
 public:
  // `messageText` is the code's filled message (GetErrorMessage).
  EVellumEngineError(const TEngineErrorContext& context, const std::string& messageText);

  std::uint32_t ErrorCode() const { return context_.ErrorCode; }
  const TEngineErrorContext& Context() const { return context_; }
  // The code's filled message without the "Vellum Engine Error # n " prefix.
  const std::string& ErrorText() const { return errorMessage_; }

  // The context one item at a time, as the component layer names them.
  // OSErrorCode is the engine code of the failed platform call (11010 ...
  // 11047), 0 when none; Context().OSErrorCode keeps the platform's own
  // number. ErrorMessage is the detail text (a parse or trigger message).
  std::uint32_t OSErrorCode() const;
  std::uint32_t ServerErrorCode() const { return static_cast<std::uint32_t>(context_.SocketErrorCode); }
  const std::string& ErrorRemoteName() const { return context_.ServerAddress; }
  const std::string& ErrorUserName() const { return context_.UserName; }
  const std::string& ErrorDatabaseName() const { return context_.DatabaseName; }
  const std::string& ErrorTableName() const { return context_.TableName; }
  const std::string& ErrorFieldName() const { return context_.FieldName; }
  const std::string& ErrorIndexName() const { return context_.IndexName; }
  const std::string& ErrorMessage() const { return context_.MessageText; }
  const std::string& ErrorProcedureName() const { return context_.ProcedureName; }
  const std::string& ErrorEventName() const { return context_.EventName; }
  std::int32_t ErrorLine() const { return context_.Line; }
  std::int32_t ErrorColumn() const { return context_.Column; }

 private:
  TEngineErrorContext context_;
  std::string errorMessage_;
};

// "Vellum Engine Error # %u %s" filled with the code and the text.
std::string FormatEngineExceptionText(std::uint32_t code, const std::string& messageText);

}  // namespace pictova::db
