#pragma once
// The deflate encoder's entry points (RFC 1951 output).
//
// Deflate compresses aSource from its current position to its end into
// aDest and returns the checksum (CRC-32, or RFC 1950 with option bit 5) of
// the bytes read. aHelper may be null (defaults); when given, its
// NormalSize and CompressedSize receive the bytes read and written. With a
// passphrase the output is encrypted behind a 12-byte header. A short write
// of the encoder becomes EZaDeflateError; progress handlers may throw
// (EZaAbortProgress) to stop. The source must be seekable.

#include <cstdint>

#include "zip/deflate_helper.h"

namespace pictova::zip {

class TStream;

std::uint32_t Deflate(TStream* aSource, TStream* aDest, TZaDeflateHelper* aHelper);

// The LZ77 main loop with static (static_only) or dynamic blocks, chosen per
// block when `choose` is set. `settings` is the run's private copy; the
// first-kilobyte rule may change it. Unless the chain length asks for a deep
// search (over 256), long runs without matches are searched at every few
// positions only; every position still goes into the hash chains, and a
// match found there reaches back over the positions passed.
std::uint32_t DeflateStaticDynamic(bool static_only, bool choose, TStream* source, TZaDeflateHelper& settings,
                                   TStream* dest);

// Stored deflate blocks only (pieces of at most 65,535 bytes).
std::uint32_t DeflateStored(TStream* source, TZaDeflateHelper& settings, TStream* dest);

}  // namespace pictova::zip
