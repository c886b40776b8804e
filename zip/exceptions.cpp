/*
 * Builds exception messages. Numbered ones come from ZaErrorText, work-stream failures fill their
 * numbered text through ZaFormat, and OS errors append strerror.
 */
#include "zip/exceptions.h"

#include <cstring>

#include "zip/messages.h"

namespace pictova::zip {

// The code picks the message and is also kept for ErrorCode.
EZaException::EZaException(std::int32_t code)
    : std::runtime_error(ZaErrorText(code)), code_(code) {}

EZaException::EZaException(const std::string& text, std::int32_t code)
    : std::runtime_error(text), code_(code) {}

EZaVMSInvalidOrigin::EZaVMSInvalidOrigin(int origin)
    : EZaZipException(ZaFormat(ZaErrorText(201), std::to_string(origin)), 201) {}

EZaVMSErrorOpenSwap::EZaVMSErrorOpenSwap(const std::string& swap_name)
    : EZaZipException(ZaFormat(ZaErrorText(202), swap_name), 202) {}

EZaVMSSeekFail::EZaVMSSeekFail(const std::string& swap_name)
    : EZaZipException(ZaFormat(ZaErrorText(203), swap_name), 203) {}

EZaVMSReadFail::EZaVMSReadFail(int count, const std::string& swap_name)
    : EZaZipException(ZaFormat(ZaErrorText(204), std::to_string(count), swap_name), 204) {}

EZaVMSWriteFail::EZaVMSWriteFail(int count, const std::string& swap_name)
    : EZaZipException(ZaFormat(ZaErrorText(205), std::to_string(count), swap_name), 205) {}

// Uses message 9 like EZaUserAbort, but derives from runtime_error and has no error code.
EZaAbortProgress::EZaAbortProgress() : std::runtime_error(ZaErrorText(9)) {}

EZaDeflateError::EZaDeflateError(const std::string& inner)
    : std::runtime_error("Archive deflate error. (Internal cause: " + inner + ")") {}

std::string ZaOsErrorText(const std::string& what, const std::string& path, int err) {
  std::string text = what + " \"" + path + "\"";
  // err 0 means there is no OS cause, so only the quoted path is given. ("Cannot open", "/a/b",
  // ENOENT) gives "Cannot open \"/a/b\": " followed by the system's text for ENOENT.
  if (err != 0) text += std::string(": ") + std::strerror(err);
  return text;
}

}  // namespace pictova::zip
