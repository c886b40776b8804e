#pragma once
// Traditional PKWARE zip encryption (write side only).
//
// TZaZipEncryptEngine holds the three cipher keys of one entry. CreateHeader
// makes the 12-byte encryption header: ten random bytes (from getrandom,
// never a generator other code could reseed) and the two check bytes, and
// leaves the keys ready for the entry's data.
// TZaDfEncryptStream wraps a destination stream (not owned): it writes the
// header at construction and encrypts every write, leaving the caller's
// buffer unchanged. Reading is refused.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/stream.h"

namespace pictova::zip {

class TZaZipEncryptEngine : public TObject {
 public:
  using THeader = std::array<std::uint8_t, 12>;

  void InitKeys(const std::string& password);
  void CreateHeader(THeader& header, const std::string& password, std::uint32_t check_value);
  // The same into 12 bytes at `header`.
  void CreateHeader(std::uint8_t* header, const std::string& password, std::uint32_t check_value);
  void EncodeBuffer(void* buffer, std::size_t count);
  bool Ready() const { return ready_; }

  // Fills `buffer` from the kernel's random source; raises EInOutError when
  // none can be had.
  static void RandomBytes(void* buffer, std::size_t count);

 private:
  std::uint8_t EncryptByte(std::uint8_t plain);
  void UpdateKeys(std::uint8_t plain);

  std::uint32_t keys_[3] = {0, 0, 0};
  bool ready_ = false;
};

class TZaDfEncryptStream : public TStream {
 public:
  TZaDfEncryptStream(TStream* destination, const std::string& password, std::uint32_t check_value);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t size) override;

 private:
  TStream* destination_;
  TZaZipEncryptEngine engine_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace pictova::zip
