/*
 * Implements the traditional PKWARE stream cipher and a write-only stream that applies it.
 * InitKeys sets the keys from the password, and CreateHeader must run before EncodeBuffer. Each
 * encrypted byte also advances the keys by its plain value, so data must pass through once and in
 * order. TZaDfEncryptStream writes the header to its destination when constructed, then encrypts a
 * copy of each written buffer.
 */
#include "zip/encryption.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "zip/crc32.h"
#include "zip/exceptions.h"

namespace pictova::zip {

void TZaZipEncryptEngine::RandomBytes(void* buffer, std::size_t count) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    // getrandom may return fewer bytes than asked, so the loop repeats until all are filled; an
    // interrupted call is retried.
    ssize_t n = ::getrandom(p, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(std::string("Cannot obtain random bytes: ") + std::strerror(errno), errno);
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

void TZaZipEncryptEngine::UpdateKeys(std::uint8_t plain) {
  keys_[0] = ZaCrc32Byte(keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = ZaCrc32Byte(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
}

std::uint8_t TZaZipEncryptEngine::EncryptByte(std::uint8_t plain) {
  // The key byte depends only on keys_[2] and is taken before UpdateKeys runs. The keys therefore
  // advance by the plain byte, not the cipher byte.
  std::uint32_t t = (keys_[2] & 0xFFFF) | 2;
  std::uint8_t key_byte = static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
  UpdateKeys(plain);
  return static_cast<std::uint8_t>(plain ^ key_byte);
}

void TZaZipEncryptEngine::InitKeys(const std::string& password) {
  // These are the cipher's fixed starting keys; an empty password leaves them unchanged.
  keys_[0] = 305419896u;
  keys_[1] = 591751049u;
  keys_[2] = 878082192u;
  for (char ch : password) UpdateKeys(static_cast<std::uint8_t>(ch));
}

void TZaZipEncryptEngine::CreateHeader(THeader& header, const std::string& password, std::uint32_t check_value) {
  ZaAssert(!password.empty(), "TZaZipEncryptEngine.CreateHeader: need a passphrase");
  InitKeys(password);
  // The first pass turns the random bytes into a password-dependent sequence. The keys are then
  // reset, so the header's own encryption starts from the password state.
  RandomBytes(header.data(), 10);
  for (int i = 0; i < 10; ++i) header[static_cast<std::size_t>(i)] = EncryptByte(header[static_cast<std::size_t>(i)]);
  InitKeys(password);
  for (int i = 0; i < 10; ++i) header[static_cast<std::size_t>(i)] = EncryptByte(header[static_cast<std::size_t>(i)]);
  // The check bytes are bits 16..23 and then 24..31 of check_value. For 0x12345678 they are 0x34,
  // then 0x12. After these 12 bytes the keys are ready for the entry's data.
  header[10] = EncryptByte(static_cast<std::uint8_t>(check_value >> 16));
  header[11] = EncryptByte(static_cast<std::uint8_t>(check_value >> 24));
  ready_ = true;
}

void TZaZipEncryptEngine::CreateHeader(std::uint8_t* header, const std::string& password, std::uint32_t check_value) {
  THeader made{};
  CreateHeader(made, password, check_value);
  // Exactly 12 bytes are written to header.
  std::memcpy(header, made.data(), made.size());
}

void TZaZipEncryptEngine::EncodeBuffer(void* buffer, std::size_t count) {
  ZaAssert(ready_, "TZaZipEncryptEngine.EncodeBuffer: must call CreateHeader first");
  auto* p = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < count; ++i) p[i] = EncryptByte(p[i]);
}

TZaDfEncryptStream::TZaDfEncryptStream(TStream* destination, const std::string& password, std::uint32_t check_value)
    : destination_(destination) {
  TZaZipEncryptEngine::THeader header{};
  engine_.CreateHeader(header, password, check_value);
  destination_->WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
}

std::int64_t TZaDfEncryptStream::Read(void*, std::int64_t) {
  throw EAssertionFailed("TZaDfEncryptStream.Read: the stream is write-only");
}

std::int64_t TZaDfEncryptStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // The scratch buffer only grows and is reused across writes; the caller's buffer is never
  // encrypted in place.
  if (scratch_.size() < static_cast<std::size_t>(count)) scratch_.resize(static_cast<std::size_t>(count));
  std::memcpy(scratch_.data(), buffer, static_cast<std::size_t>(count));
  engine_.EncodeBuffer(scratch_.data(), static_cast<std::size_t>(count));
  return destination_->Write(scratch_.data(), count);
}

// Seeking and resizing act on the destination only; the cipher keys are not touched.
std::int64_t TZaDfEncryptStream::Seek(std::int64_t offset, int origin) { return destination_->Seek(offset, origin); }

void TZaDfEncryptStream::SetSize(std::int64_t size) { destination_->SetSize(size); }

}  // namespace pictova::zip
