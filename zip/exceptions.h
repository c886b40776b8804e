#pragma once
// Every failure of the archive writer is one of these exceptions.
//
// The EZa family carries the number of its message (ErrorCode) so callers
// and the item-failure event can tell failures apart without parsing text.
// The stream errors stand for the platform's file and stream failures; the
// deflate family has no code. EAssertionFailed marks misuse of an internal
// interface and never a bad input.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pictova::zip {

class EZaException : public std::runtime_error {
 public:
  // Message taken from the numbered table (empty when it has no such code).
  explicit EZaException(std::int32_t code);
  // A direct text with error code 0 ("Full Path Required", ...).
  explicit EZaException(const std::string& text, std::int32_t code = 0);
  std::int32_t ErrorCode() const { return code_; }

 private:
  std::int32_t code_;
};

#define PICTOVA_ZA_EXCEPTION(Name, Base, Code) \
  class Name : public Base {                   \
   public:                                     \
    Name() : Base(Code) {}                     \
  };

PICTOVA_ZA_EXCEPTION(EZaDuplicateName, EZaException, 7)
PICTOVA_ZA_EXCEPTION(EZaFileNotFound, EZaException, 25)
PICTOVA_ZA_EXCEPTION(EZaNoArchive, EZaException, 27)
PICTOVA_ZA_EXCEPTION(EZaUserAbort, EZaException, 9)
PICTOVA_ZA_EXCEPTION(EZaNoSuchDirectory, EZaException, 19)
PICTOVA_ZA_EXCEPTION(EZaUnhandledType, EZaException, 35)
PICTOVA_ZA_EXCEPTION(EZaSpanningNotSupported, EZaException, 36)

class EZaZipException : public EZaException {
 public:
  using EZaException::EZaException;
};

PICTOVA_ZA_EXCEPTION(EZaZipInvalid, EZaZipException, 28)
PICTOVA_ZA_EXCEPTION(EZaZipNoExtraction, EZaZipException, 3)
PICTOVA_ZA_EXCEPTION(EZaZipNoInsertion, EZaZipException, 5)
PICTOVA_ZA_EXCEPTION(EZaZipSpanOverwrite, EZaZipException, 15)
PICTOVA_ZA_EXCEPTION(EZaReadError, EZaZipException, 29)

#undef PICTOVA_ZA_EXCEPTION

// Work-stream (swap file) failures; their texts carry the values involved.
class EZaVMSInvalidOrigin : public EZaZipException {
 public:
  explicit EZaVMSInvalidOrigin(int origin);
};
class EZaVMSErrorOpenSwap : public EZaZipException {
 public:
  explicit EZaVMSErrorOpenSwap(const std::string& swap_name);
};
class EZaVMSSeekFail : public EZaZipException {
 public:
  explicit EZaVMSSeekFail(const std::string& swap_name);
};
class EZaVMSReadFail : public EZaZipException {
 public:
  EZaVMSReadFail(int count, const std::string& swap_name);
};
class EZaVMSWriteFail : public EZaZipException {
 public:
  EZaVMSWriteFail(int count, const std::string& swap_name);
};

// Deflate encoder family (no error code).
class EZaAbortProgress : public std::runtime_error {
 public:
  EZaAbortProgress();
};
class EZaInternalDeflateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EZaDeflateError : public std::runtime_error {
 public:
  explicit EZaDeflateError(const std::string& inner);
};

// The platform's stream and file errors.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFilerError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EReadError : public EFilerError {
 public:
  using EFilerError::EFilerError;
};
class EWriteError : public EFilerError {
 public:
  using EFilerError::EFilerError;
};
// An operating-system I/O failure; ErrorCode is the errno value.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(const std::string& text, int error_code)
      : std::runtime_error(text), error_code_(error_code) {}
  int ErrorCode() const { return error_code_; }

 private:
  int error_code_;
};

// Internal consistency check that failed: misuse of an internal interface.
class EAssertionFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

inline void ZaAssert(bool condition, const char* text) {
  if (!condition) throw EAssertionFailed(text);
}

// "<what> \"<path>\": <strerror(errno)>" for the stream errors above.
std::string ZaOsErrorText(const std::string& what, const std::string& path, int err);

}  // namespace pictova::zip
