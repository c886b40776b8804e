#pragma once
// The Blowfish block cipher (Schneier, 1993) in cipher-block-chaining mode:
// the engine's default cipher for encrypted tables.
//
// A context belongs to one caller, who must not use it from two threads at
// once; its chaining value changes with every block until BlowfishResetCBC.
// Blocks are 8 bytes, read and written as two big-endian 32-bit halves, so
// results agree with the published test vectors. Input and output may be
// the same buffer. Nothing here throws or allocates.

#include <cstddef>
#include <cstdint>

namespace pictova::db {

// 4,184 bytes: IV, chaining value, the four S-boxes, the P-array.
struct TBlowfishContext {
  std::uint8_t IV[8];
  std::uint8_t Chain[8];
  std::uint32_t S[4][256];
  std::uint32_t P[18];
};
static_assert(sizeof(TBlowfishContext) == 4184);

// Runs the key schedule; the IV (8 bytes, or null for zeros) becomes both
// the IV and the chaining value. Keys longer than 72 bytes contribute their
// first 72 bytes. False, with the context untouched, for an empty key.
bool BlowfishInit(TBlowfishContext& context, const void* key, std::size_t keyLength, const void* iv);
// plain XOR chaining value, enciphered; the result is the new chaining value.
void BlowfishEncryptCBC(TBlowfishContext& context, const void* plainBlock, void* cipherBlock);
// Deciphered, XOR chaining value; the ciphertext is the new chaining value.
void BlowfishDecryptCBC(TBlowfishContext& context, const void* cipherBlock, void* plainBlock);
// The chaining value starts again from the IV.
void BlowfishResetCBC(TBlowfishContext& context);

}  // namespace pictova::db
