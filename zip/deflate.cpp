#include "zip/deflate.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "zip/bit_writer.h"
#include "zip/block_writers.h"
#include "zip/crc32.h"
#include "zip/encryption.h"
#include "zip/exceptions.h"
#include "zip/input_window.h"
#include "zip/lz_stream.h"
#include "zip/stream.h"

namespace pictova::zip {

namespace {

constexpr std::int32_t kUnlimited = 2147483647;

int RoundedPercent(std::int64_t part, std::int64_t whole) {
  if (whole <= 0) return 0;
  std::int64_t pct = (part * 200 + whole) / (whole * 2);
  return static_cast<int>(pct > 100 ? 100 : pct);
}

void WriteNotice(const std::string& log_file) {
  TFileStream log(log_file, fmCreate);
  static const char kText[] = "DEFLATING STREAM...\r\nNeed to recompile the app with UseLogging turned on\r\n";
  log.WriteBuffer(kText, sizeof(kText) - 1);
}

}  // namespace

std::uint32_t DeflateStored(TStream* source, TZaDeflateHelper& settings, TStream* dest) {
  const bool crc = (settings.Options() & dfoUseAdler32) == 0;
  std::uint32_t sum = crc ? 0xFFFFFFFFu : 1u;
  std::int64_t size = settings.StreamSize();
  if (size <= 0) size = source->Size() - source->Position();
  std::vector<std::uint8_t> piece(65535 + 5);
  std::int64_t done = 0;
  // An empty input still needs its final block to be a deflate stream.
  do {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(size - done, 65535));
    const bool last = done + n >= size;
    piece[0] = last ? 1 : 0;
    piece[1] = static_cast<std::uint8_t>(n);
    piece[2] = static_cast<std::uint8_t>(n >> 8);
    piece[3] = static_cast<std::uint8_t>(~n);
    piece[4] = static_cast<std::uint8_t>(~n >> 8);
    source->ReadBuffer(piece.data() + 5, n);
    sum = crc ? ZaCrc32Update(sum, piece.data() + 5, n) : ZaAdler32Update(sum, piece.data() + 5, n);
    dest->WriteBuffer(piece.data(), n + 5);
    done += n;
    if (settings.OnProgressStep() && settings.StreamSize() > 0) {
      settings.OnProgressStep()(RoundedPercent(done, settings.StreamSize()));
    }
  } while (done < size);
  return crc ? ~sum : sum;
}

namespace {

// Skipping through runs without matches: it starts after this many
// searches in a row found nothing, then skips one more position every
// kSkipGrowth searches, up to kLongestSkip positions between searches.
constexpr std::uint32_t kSkipAfterMisses = 256;
constexpr std::uint32_t kSkipGrowth = 4;
constexpr std::uint32_t kLongestSkip = 31;
constexpr std::int32_t kSkippingChainLength = 256;

// The main loop over one window whose heads and chains hold entries of type T.
template <typename T>
void QueueAndWriteBlocks(bool static_only, bool choose, TZaDeflateHelper& settings, TZaDfInputWindow& window,
                         TZaDfLZStream& lz, TZaDfOutBitStream& out) {
  // The window's hot state lives here; the window gets the position back
  // before a block is written (the queue reads it).
  TZaDfInputWindow::TCursor at = window.Cursor();
  bool block_due = false;
  // Literals queued in this block since the last match. Once a run has
  // been skipped through, a match found after positions passed unsearched
  // may begin among them; it then takes them back.
  std::uint32_t skipped_literals = 0;
  bool skipped = false;
  auto write_block = [&](bool final) {
    window.Sync(at);
    if (static_only) {
      WriteStaticBlock(lz, out, final);
    } else {
      WriteDynamicBlock(lz, out, final, choose);
    }
    lz.Clear();
    skipped_literals = 0;
    block_due = false;
  };
  // Never queue into a full queue: its block goes out first.
  auto queue_literal = [&](std::uint8_t byte) {
    if (lz.IsFull()) write_block(false);
    block_due = lz.AddLiteral(byte);
    ++skipped_literals;
  };
  // Queued with the cursor one past the match's first byte; answers how many
  // bytes from there on it covers (fewer when it took literals back).
  auto queue_match = [&](TZaDfMatch m) {
    std::uint32_t ahead = m.length;
    if (skipped) {
      const std::uint8_t* const start = window.Here(at) - 1;
      const std::int64_t before_candidate = at.cur - 1 - static_cast<std::int64_t>(m.distance);
      // A longest match keeps three bytes ahead, so the cursor still moves on.
      std::uint32_t most = std::min({skipped_literals, lz.ItemCount(), at.max_match - 3});
      if (before_candidate < most) most = static_cast<std::uint32_t>(std::max<std::int64_t>(before_candidate, 0));
      std::uint32_t back = 0;
      while (back < most && start[-1 - std::int64_t{back}] == start[-1 - std::int64_t{back} - m.distance]) ++back;
      lz.DropLastLiterals(back);
      m.length = std::min(m.length + back, at.max_match);
      ahead = m.length - back;
      skipped = false;
    }
    skipped_literals = 0;
    if (lz.IsFull()) write_block(false);
    block_due = lz.AddLenDist(m.length, m.distance);
    return ahead;
  };

  // The settings stay in locals; only the first-kilobyte rule changes them.
  auto ample = static_cast<std::uint32_t>(settings.AmpleLength());
  auto max_lazy = static_cast<std::uint32_t>(settings.MaxLazyLength());
  TZaDfMatch pending;
  bool have_pending = false;
  bool first_kilobyte_rule_spent = false;
  // Data that holds no matches (photos, anything already compressed) is
  // searched at every few positions once a long run has found nothing;
  // the positions passed are still inserted, so later data finds them.
  // Any match goes back to searching every position. A deep search
  // (maximum deflation) looks everywhere.
  const bool skip_runs = settings.ChainLength() <= kSkippingChainLength;
  std::uint32_t misses = 0;
  while (TZaDfInputWindow::KeyLength(at) == 3) {
    if (!first_kilobyte_rule_spent && lz.QueuedInputSize() >= 1024) {
      first_kilobyte_rule_spent = true;
      // Text-like input (no zero byte, no early match) gets a deeper search.
      if (lz.QueuedInputSize() == 1024 && settings.OptionLetter() == 'n' && !lz.HadZeroLiteral()) {
        settings.SetAmpleLength(settings.AmpleLength() * 2);
        settings.SetMaxLazyLength(settings.MaxLazyLength() * 2);
        settings.SetChainLength(settings.ChainLength() * 2);
        window.SetChainLength(settings.ChainLength());
        at.chain_length = settings.ChainLength();
        ample = static_cast<std::uint32_t>(settings.AmpleLength());
        max_lazy = static_cast<std::uint32_t>(settings.MaxLazyLength());
      }
    }
    if (block_due) write_block(false);

    TZaDfMatch m;
    bool better =
        window.template FindLongestMatch<T>(at, ample, m, have_pending ? pending.length : 0, misses < kSkipAfterMisses);
    // A 3-byte match far back rarely pays for its distance bits.
    if (better && m.length == 3 && m.distance > 4096) better = false;
    if (better) {
      misses = 0;
      if (have_pending) queue_literal(pending.literal);
      pending = m;
      have_pending = true;
      window.AdvanceByOne(at);
      if (pending.length >= max_lazy) {
        const std::uint32_t ahead = queue_match(pending);
        window.template Advance<T>(at, ahead - 1, ahead - 1);
        have_pending = false;
      }
    } else if (have_pending) {
      const std::uint32_t ahead = queue_match(pending);
      window.template Advance<T>(at, ahead - 1, ahead - 2);
      have_pending = false;
    } else {
      queue_literal(m.literal);
      window.AdvanceByOne(at);
      if (skip_runs && first_kilobyte_rule_spent && ++misses > kSkipAfterMisses) {
        const std::uint32_t step = std::min((misses - kSkipAfterMisses) / kSkipGrowth + 1, kLongestSkip);
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(step, at.end - at.cur));
        const std::uint8_t* bytes = window.Here(at);
        if (block_due || !lz.AddLiteralsWithinBlock(bytes, n)) {
          for (std::uint32_t i = 0; i < n; ++i) {
            if (block_due) write_block(false);
            queue_literal(bytes[i]);
          }
        } else {
          skipped_literals += n;
        }
        skipped = true;
        window.template Advance<T>(at, n, n);
      }
    }
  }
  window.Sync(at);
  if (have_pending) {
    ZaAssert(pending.length == 3, "DeflateStaticDynamic: previous match should be length 3");
    queue_match(pending);  // three bytes ahead still
  } else {
    while (window.BytesLeft() > 0) {
      const std::uint8_t byte = window.GetNextByte();
      at = window.Cursor();
      queue_literal(byte);
    }
  }
  write_block(true);
}

}  // namespace

std::uint32_t DeflateStaticDynamic(bool static_only, bool choose, TStream* source, TZaDeflateHelper& settings,
                                   TStream* dest) {
  const bool deflate64 = (settings.Options() & dfoDeflate64) != 0;
  TZaDfInputWindow window(source, settings.StreamSize(), settings.WindowSize(), settings.ChainLength(), deflate64,
                          (settings.Options() & dfoUseAdler32) == 0, settings.OnProgressStep());
  TZaDfOutBitStream out(dest);
  TZaDfLZStream lz(&window, deflate64);
  if (window.Narrow()) {
    QueueAndWriteBlocks<std::uint16_t>(static_only, choose, settings, window, lz, out);
  } else {
    QueueAndWriteBlocks<std::uint32_t>(static_only, choose, settings, window, lz, out);
  }
  out.Finish();
  return window.Checksum();
}

std::uint32_t Deflate(TStream* aSource, TStream* aDest, TZaDeflateHelper* aHelper) {
  ZaAssert(aSource != nullptr, "Deflate: aSource stream cannot be nil");
  ZaAssert(aDest != nullptr, "Deflate: aDest stream cannot be nil");
  TZaDeflateHelper settings;
  if (aHelper != nullptr) settings.Assign(*aHelper);
  ZaAssert((settings.Options() & dfoBlockKindMask) != 0, "Deflate: aHelper.Options must enable some kind of archiving");
  const std::int64_t source_start = aSource->Position();
  const std::int64_t dest_start = aDest->Position();

  if (!settings.OnProgressStep()) {
    settings.SetStreamSize(0);
  } else if (settings.StreamSize() == -1) {
    settings.SetStreamSize(aSource->Size());
  }
  if ((settings.Options() & dfoLazyMatching) == 0) settings.SetMaxLazyLength(0);
  if (settings.AmpleLength() == -1) settings.SetAmpleLength(kUnlimited);
  if (settings.MaxLazyLength() == -1) settings.SetMaxLazyLength(kUnlimited);
  if (settings.ChainLength() == -1) settings.SetChainLength(kUnlimited);
  if (!settings.LogFile().empty()) WriteNotice(settings.LogFile());

  std::unique_ptr<TZaDfEncryptStream> encrypt;
  TStream* out = aDest;
  if (!settings.Passphrase().empty()) {
    encrypt = std::make_unique<TZaDfEncryptStream>(aDest, settings.Passphrase(), settings.CheckValue());
    out = encrypt.get();
  }
  std::uint32_t checksum;
  try {
    switch (settings.Options() & dfoBlockKindMask) {
      case dfoStoredBlocks: checksum = DeflateStored(aSource, settings, out); break;
      case dfoStaticBlocks: checksum = DeflateStaticDynamic(true, false, aSource, settings, out); break;
      case dfoDynamicBlocks: checksum = DeflateStaticDynamic(false, false, aSource, settings, out); break;
      default: checksum = DeflateStaticDynamic(false, true, aSource, settings, out); break;
    }
  } catch (const EZaInternalDeflateError& e) {
    throw EZaDeflateError(e.what());
  }
  if (aHelper != nullptr) {
    aHelper->SetNormalSize(aSource->Position() - source_start);
    aHelper->SetCompressedSize(aDest->Position() - dest_start);
  }
  return checksum;
}

}  // namespace pictova::zip
