/*
 * Implements the setters of the Deflate settings object. The three tuning lengths pass through
 * Limited and then ChangeTuning, so any real change to them or to the options marks the preset
 * letter '?'. SetOptionLetter instead applies one of six presets at once. Assign copies every
 * setting and result field, including the progress callback and the passphrase.
 */
#include "zip/deflate_helper.h"

namespace pictova::zip {

namespace {

// Any change of a tuning value leaves the settings without a letter.
template <typename T>
void ChangeTuning(T& field, T value, char& letter) {
  // An equal value leaves the letter alone, so setting a preset's own value again keeps its
  // letter.
  if (value != field) {
    field = value;
    letter = '?';
  }
}

}  // namespace

void TZaDeflateHelper::Assign(const TZaDeflateHelper& o) {
  ample_ = o.ample_;
  chain_ = o.chain_;
  check_value_ = o.check_value_;
  max_lazy_ = o.max_lazy_;
  progress_ = o.progress_;
  options_ = o.options_;
  passphrase_ = o.passphrase_;
  stream_size_ = o.stream_size_;
  window_size_ = o.window_size_;
  letter_ = o.letter_;
  log_file_ = o.log_file_;
  normal_size_ = o.normal_size_;
  compressed_size_ = o.compressed_size_;
}

void TZaDeflateHelper::SetAmpleLength(std::int32_t value) { ChangeTuning(ample_, Limited(value), letter_); }

void TZaDeflateHelper::SetChainLength(std::int32_t value) { ChangeTuning(chain_, Limited(value), letter_); }

void TZaDeflateHelper::SetMaxLazyLength(std::int32_t value) { ChangeTuning(max_lazy_, Limited(value), letter_); }

void TZaDeflateHelper::SetOptions(std::uint32_t value) { ChangeTuning(options_, value, letter_); }

void TZaDeflateHelper::SetOptionLetter(char letter) {
  // Upper-case letters are folded, so 'N' selects the same preset as 'n'.
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  if (letter == letter_) return;
  std::uint32_t options = options_;
  std::int32_t ample, chain, lazy;
  switch (letter) {
    // '0' clears bits 0..3 and keeps only stored blocks, which turns lazy matching off. The other
    // presets OR bits into the current options, so bits 4 and above (Deflate64, Adler32) survive
    // every preset.
    case '0': options = (options & ~0xFu) | 1; ample = 8; chain = 32; lazy = 16; break;
    case '2': options |= 0xF; ample = 8; chain = 32; lazy = 16; break;
    case 'f': options |= 0x7; ample = 4; chain = 32; lazy = 6; break;
    case 'n': options |= 0xF; ample = 16; chain = 32; lazy = 24; break;
    case 's': options |= 0x7; ample = 4; chain = 4; lazy = 4; break;
    case 'x': options |= 0xF; ample = 64; chain = 4096; lazy = 258; break;
    // An unknown letter, '?' included, changes nothing at all.
    default: return;
  }
  // Preset values are stored directly without going through Limited, and the letter is written
  // last so it sticks.
  options_ = options;
  ample_ = ample;
  chain_ = chain;
  max_lazy_ = lazy;
  letter_ = letter;
}

}  // namespace pictova::zip
