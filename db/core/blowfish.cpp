/*
 * Blowfish in CBC mode over a caller-owned context. BlowfishInit loads the published tables, folds
 * the key into the P-array, then overwrites the P-array and all four S-boxes with a running chain
 * of encipherments. EncryptCBC and DecryptCBC each handle one 8-byte block as two big-endian
 * halves and move Chain forward, so blocks must be passed in stream order. BlowfishResetCBC
 * restarts the chain from IV.
 */
#include "db/core/blowfish.h"

#include <cstring>

#include "db/core/blowfish_tables.h"

namespace pictova::db {

namespace {

// The round function: the four bytes of x, from the most significant, index S[0] to S[3], combined
// as add, xor, add modulo 2^32.
inline std::uint32_t Round(const TBlowfishContext& context, std::uint32_t x) {
  return ((context.S[0][x >> 24] + context.S[1][(x >> 16) & 0xFF]) ^ context.S[2][(x >> 8) & 0xFF]) +
         context.S[3][x & 0xFF];
}

// Sixteen rounds, two per pass, so no swap is needed between rounds; the closing swap and P[16],
// P[17] finish the block.
void EncipherHalves(const TBlowfishContext& context, std::uint32_t& left, std::uint32_t& right) {
  std::uint32_t l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= context.P[i];
    r ^= Round(context, l);
    r ^= context.P[i + 1];
    l ^= Round(context, r);
  }
  left = r ^ context.P[17];
  right = l ^ context.P[16];
}

// The same network with the P-array in reverse order (17 down to 2, then P[1], P[0]), undoing
// EncipherHalves exactly.
void DecipherHalves(const TBlowfishContext& context, std::uint32_t& left, std::uint32_t& right) {
  std::uint32_t l = left, r = right;
  for (int i = 17; i > 1; i -= 2) {
    l ^= context.P[i];
    r ^= Round(context, l);
    r ^= context.P[i - 1];
    l ^= Round(context, r);
  }
  left = r ^ context.P[0];
  right = l ^ context.P[1];
}

std::uint32_t LoadBigEndian(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void StoreBigEndian(std::uint32_t word, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(word >> 24);
  p[1] = static_cast<std::uint8_t>(word >> 16);
  p[2] = static_cast<std::uint8_t>(word >> 8);
  p[3] = static_cast<std::uint8_t>(word);
}

}  // namespace

bool BlowfishInit(TBlowfishContext& context, const void* key, std::size_t keyLength, const void* iv) {
  if (key == nullptr || keyLength == 0) return false;
  std::memcpy(context.S, kBlowfishInitialS, sizeof context.S);
  std::memcpy(context.P, kBlowfishInitialP, sizeof context.P);
  if (iv != nullptr) {
    std::memcpy(context.IV, iv, 8);
  } else {
    std::memset(context.IV, 0, 8);
  }
  std::memcpy(context.Chain, context.IV, 8);

  const auto* keyBytes = static_cast<const std::uint8_t*>(key);
  std::size_t position = 0;
  // Key bytes are taken cyclically: a 5-byte key k0..k4 gives words k0k1k2k3, k4k0k1k2 and so on,
  // so at most 72 bytes are read.
  for (std::uint32_t& p : context.P) {
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      word = word << 8 | keyBytes[position];
      position = (position + 1) % keyLength;
    }
    p ^= word;
  }
  // left and right carry from each encipherment into the next, across the P loop and into the
  // S-box loop, each using the tables as updated so far.
  std::uint32_t left = 0, right = 0;
  for (int i = 0; i < 18; i += 2) {
    EncipherHalves(context, left, right);
    context.P[i] = left;
    context.P[i + 1] = right;
  }
  for (auto& box : context.S) {
    for (int i = 0; i < 256; i += 2) {
      EncipherHalves(context, left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
  return true;
}

void BlowfishEncryptCBC(TBlowfishContext& context, const void* plainBlock, void* cipherBlock) {
  std::uint8_t block[8];
  std::memcpy(block, plainBlock, 8);
  for (int i = 0; i < 8; ++i) block[i] ^= context.Chain[i];
  std::uint32_t left = LoadBigEndian(block), right = LoadBigEndian(block + 4);
  EncipherHalves(context, left, right);
  // The ciphertext becomes the chaining value first; the plaintext was already copied, so the
  // output may be the input buffer.
  StoreBigEndian(left, context.Chain);
  StoreBigEndian(right, context.Chain + 4);
  std::memcpy(cipherBlock, context.Chain, 8);
}

void BlowfishDecryptCBC(TBlowfishContext& context, const void* cipherBlock, void* plainBlock) {
  std::uint8_t kept[8];
  // Kept before the output is written, because the output may be this same buffer and the
  // ciphertext is still needed as the next chaining value.
  std::memcpy(kept, cipherBlock, 8);
  std::uint32_t left = LoadBigEndian(kept), right = LoadBigEndian(kept + 4);
  DecipherHalves(context, left, right);
  std::uint8_t block[8];
  StoreBigEndian(left, block);
  StoreBigEndian(right, block + 4);
  for (int i = 0; i < 8; ++i) block[i] ^= context.Chain[i];
  std::memcpy(plainBlock, block, 8);
  std::memcpy(context.Chain, kept, 8);
}

void BlowfishResetCBC(TBlowfishContext& context) { std::memcpy(context.Chain, context.IV, 8); }

}  // namespace pictova::db
