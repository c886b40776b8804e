#include "db/storage/engine_error.h"

namespace pictova::db {

std::string FormatEngineExceptionText(std::uint32_t code, const std::string& messageText) {
  return "Vellum Engine Error # " + std::to_string(code) + " " + messageText;
}

EVellumEngineError::EVellumEngineError(const TEngineErrorContext& context, const std::string& messageText)
    : std::runtime_error(FormatEngineExceptionText(context.ErrorCode, messageText)),
      context_(context),
      errorMessage_(messageText) {}

}  // namespace pictova::db
