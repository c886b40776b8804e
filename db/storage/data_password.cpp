/*
 * Keeps one password's text, its MD5 digest and a cipher context keyed from that digest through
 * the engine. The two digest methods use that context to decrypt and compare, or to encrypt, a
 * table header's 16-byte digest. ReleaseContext and WipeText run before any replacement and on
 * destruction.
 */
#include "db/storage/data_password.h"

#include <cstring>

#include "db/storage/data_engine.h"

namespace pictova::db {

TDataPassword::TDataPassword(TDataEngine& engine, TDataSession* session) : engine_(engine), session_(session) {}

TDataPassword::~TDataPassword() {
  ReleaseContext();
  WipeText();
}

void TDataPassword::ReleaseContext() {
  // Only an owned context (nonzero size) is freed; a context borrowed through Assign is just
  // dropped.
  if (contextSize_ > 0) FreeCipherContext(context_, contextSize_);
  context_ = nullptr;
  contextSize_ = 0;
}

void TDataPassword::WipeText() {
  // Writing through a volatile pointer keeps the compiler from optimising away the zeroing before
  // clear.
  volatile char* bytes = text_.data();
  for (std::size_t i = 0; i < text_.size(); ++i) bytes[i] = 0;
  text_.clear();
}

void TDataPassword::SetPassword(const std::string& text) {
  ReleaseContext();
  WipeText();
  text_ = text;
  MD5DigestString(text_, digest_);
  std::uint32_t size = 0;
  void* context = nullptr;
  engine_.CryptoInit(digest_.data(), static_cast<std::uint32_t>(digest_.size()), size, context);
  context_ = context;
  contextSize_ = size;
}

bool TDataPassword::MatchesEncryptedDigest(const std::uint8_t* encryptedDigest) const {
  if (context_ == nullptr) return false;
  std::uint8_t copy[16];
  std::memcpy(copy, encryptedDigest, sizeof copy);
  engine_.DecryptBuffer(context_, copy, sizeof copy);
  return std::memcmp(copy, digest_.data(), sizeof copy) == 0;
}

std::array<std::uint8_t, 16> TDataPassword::MakeEncryptedDigest() const {
  std::array<std::uint8_t, 16> result{};
  std::memcpy(result.data(), digest_.data(), result.size());
  if (context_ != nullptr) engine_.EncryptBuffer(context_, result.data(), static_cast<std::uint32_t>(result.size()));
  return result;
}

void TDataPassword::Assign(const TDataPassword& other) {
  if (&other == this) return;
  ReleaseContext();
  WipeText();
  text_ = other.text_;
  digest_ = other.digest_;
  context_ = other.context_;
  // Size 0 marks the context as borrowed, so ReleaseContext on this object never frees the other
  // password's context.
  contextSize_ = 0;
}

}  // namespace pictova::db
