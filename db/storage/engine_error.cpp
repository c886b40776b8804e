/*
 * Builds the engine exception: its what() text joins the code with the message, and its OS error
 * code turns the stored platform number into an engine code.
 */
#include "db/storage/engine_error.h"

#include "db/core/os_errors.h"

namespace pictova::db {

std::string FormatEngineExceptionText(std::uint32_t code, const std::string& messageText) {
  return "Vellum Engine Error # " + std::to_string(code) + " " + messageText;
}

EVellumEngineError::EVellumEngineError(const TEngineErrorContext& context, const std::string& messageText)
    : std::runtime_error(FormatEngineExceptionText(context.ErrorCode, messageText)),
      context_(context),
      errorMessage_(messageText) {}

std::uint32_t EVellumEngineError::OSErrorCode() const {
  // A platform number of 0 is not mapped, so "no OS error" reads as 0.
  return context_.OSErrorCode == 0 ? 0 : OSErrorToEngineError(context_.OSErrorCode);
}

}  // namespace pictova::db
