#pragma once
// TZaDeflateHelper: the settings (and results) of one Deflate run.
//
// Ample, chain and maximum lazy lengths below 4 are stored as 4, except -1
// which means unlimited. Changing any of them, or the options, sets the
// option letter to '?'. Choosing a letter ('0', '2', 'f', 'n', 's', 'x')
// sets them together.

#include <cstdint>
#include <functional>
#include <string>

#include "zip/object.h"

namespace pictova::zip {

// Option bits. Bits 0..2 choose the block kind: exactly 1, 2 or 4 forces
// stored, static or dynamic blocks; any other value lets the encoder choose
// per block.
inline constexpr std::uint32_t dfoStoredBlocks = 1;
inline constexpr std::uint32_t dfoStaticBlocks = 2;
inline constexpr std::uint32_t dfoDynamicBlocks = 4;
inline constexpr std::uint32_t dfoBlockKindMask = 7;
inline constexpr std::uint32_t dfoLazyMatching = 8;
inline constexpr std::uint32_t dfoDeflate64 = 16;
inline constexpr std::uint32_t dfoUseAdler32 = 32;

// Progress callback: a percentage of the input consumed. May throw to stop.
using TZaProgressStep = std::function<void(int percent)>;

class TZaDeflateHelper : public TObject {
 public:
  TZaDeflateHelper() = default;
  // Copies every setting.
  void Assign(const TZaDeflateHelper& other);

  std::int32_t AmpleLength() const { return ample_; }
  void SetAmpleLength(std::int32_t value);
  std::int32_t ChainLength() const { return chain_; }
  void SetChainLength(std::int32_t value);
  std::int32_t MaxLazyLength() const { return max_lazy_; }
  void SetMaxLazyLength(std::int32_t value);
  std::uint32_t Options() const { return options_; }
  void SetOptions(std::uint32_t value);
  char OptionLetter() const { return letter_; }
  void SetOptionLetter(char letter);

  std::uint32_t CheckValue() const { return check_value_; }
  void SetCheckValue(std::uint32_t value) { check_value_ = value; }
  const std::string& Passphrase() const { return passphrase_; }
  void SetPassphrase(const std::string& value) { passphrase_ = value; }
  std::int64_t StreamSize() const { return stream_size_; }
  void SetStreamSize(std::int64_t value) { stream_size_ = value; }
  std::int32_t WindowSize() const { return window_size_; }
  void SetWindowSize(std::int32_t value) { window_size_ = value; }
  const std::string& LogFile() const { return log_file_; }
  void SetLogFile(const std::string& value) { log_file_ = value; }
  const TZaProgressStep& OnProgressStep() const { return progress_; }
  void SetOnProgressStep(TZaProgressStep step) { progress_ = std::move(step); }

  // Results of the last run.
  std::int64_t NormalSize() const { return normal_size_; }
  void SetNormalSize(std::int64_t value) { normal_size_ = value; }
  std::int64_t CompressedSize() const { return compressed_size_; }
  void SetCompressedSize(std::int64_t value) { compressed_size_ = value; }

 private:
  static std::int32_t Limited(std::int32_t value) { return (value < 4 && value != -1) ? 4 : value; }

  std::int32_t ample_ = 8;
  std::int32_t chain_ = 32;
  std::uint32_t check_value_ = 0xFFFFFFFFu;
  std::int32_t max_lazy_ = 16;
  TZaProgressStep progress_;
  std::uint32_t options_ = 15;
  std::string passphrase_;
  std::int64_t stream_size_ = 0;
  std::int32_t window_size_ = 32768;
  char letter_ = 'n';
  std::string log_file_;
  std::int64_t normal_size_ = 0;
  std::int64_t compressed_size_ = 0;
};

}  // namespace pictova::zip
