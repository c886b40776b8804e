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
  const std::string& ErrorMessage() const { return errorMessage_; }

 private:
  TEngineErrorContext context_;
  std::string errorMessage_;
};

// "Vellum Engine Error # %u %s" filled with the code and the text.
std::string FormatEngineExceptionText(std::uint32_t code, const std::string& messageText);

}  // namespace pictova::db
