#pragma once
// TDataPassword: one table password a session knows, with its MD5 digest
// and the cipher context keyed from that digest.
//
// A password made with SetPassword owns its context (and wipes it when
// freed); one made with Assign only borrows the other's context, which must
// outlive it (sessions free their passwords only when they end). The text
// is kept in memory only, for lookups by text, and wiped when replaced or
// freed; it is never written anywhere.
//
// Table encryption is the file format's Blowfish-CBC with a key made from
// the password alone (no salt, no stretching): it keeps casual readers out
// of a table file and is not strong protection.

#include <array>
#include <cstdint>
#include <string>

#include "db/core/md5.h"

namespace pictova::db {

class TDataEngine;
class TDataSession;

class TDataPassword {
 public:
  TDataPassword(TDataEngine& engine, TDataSession* session);
  ~TDataPassword();
  TDataPassword(const TDataPassword&) = delete;
  TDataPassword& operator=(const TDataPassword&) = delete;

  // Stores the text and its digest and keys a new context with the digest
  // (through the engine's crypto-initialise hook, whose errors pass on).
  void SetPassword(const std::string& text);
  // Decrypts a copy of a table header's 16-byte encrypted digest with this
  // password's context and compares it with this password's digest.
  bool MatchesEncryptedDigest(const std::uint8_t* encryptedDigest) const;
  // This password's digest enciphered with its own context, as a table
  // header stores it.
  std::array<std::uint8_t, 16> MakeEncryptedDigest() const;
  bool TextEquals(const std::string& text) const { return text_ == text; }
  // Copies text, digest and the context reference (not ownership).
  void Assign(const TDataPassword& other);

  TDataSession* Session() const { return session_; }
  const std::string& Text() const { return text_; }
  const TMD5Digest& Digest() const { return digest_; }
  void* Context() const { return context_; }
  std::uint32_t ContextSize() const { return contextSize_; }

 private:
  void ReleaseContext();
  void WipeText();

  TDataEngine& engine_;
  TDataSession* session_;
  std::string text_;
  TMD5Digest digest_{};
  void* context_ = nullptr;
  std::uint32_t contextSize_ = 0;  // 0: the context is borrowed
};

}  // namespace pictova::db
